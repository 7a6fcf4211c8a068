#!/bin/bash
# The VapourSynth plug-in against the tool on the same frames: 1920x1080
# 8-bit 4:2:0, radius 3, all cores. Both outputs are piped on to
# bench/y4m_rate, which gives the steady rate after the first third of the
# frames.
#
# The frames come from VapourSynth: the test's Python source reads a
# 480x270 demo clip (a blank clip whose frames are filled under Python's
# lock, cheap at that size) and resize.Bicubic scales it to 1920x1080. vspipe
# writes them to a file once, which the tool reads; Denoise gets them
# straight from the scaler. The source alone is measured too (vspipe without
# Denoise). The rates compare the tool's reading, filtering and writing with
# the source, Denoise and vspipe's writing. A second pair of runs takes a
# source that costs nothing, one constant frame from std.BlankClip, given to
# the tool as a file too: Denoise's own cost over the tool's. SETTINGS
# (default frame=3) are Denoise's arguments, threads=N among them.
#
#   scripts/bench-vapoursynth.sh [FRAMES] [BUILD_DIR] [ROUNDS] [SETTINGS]
#   (defaults: 180, build/native, 3, frame=3)
#
# Needs vspipe on the path (or VSPIPE) and the plug-in built (pkg-config
# finds vapoursynth). Each configuration runs ROUNDS times in turn; the
# table gives the medians, and the load average before and after says how
# busy the machine was. The constant frames measure what Denoise adds to the
# engine's own time; with the scaled frames the source's own work (about
# half the tool's processor time, on VapourSynth's threads) competes with
# the engine's threads for the cores as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-180}
build=$(realpath "${2:-$root/build/native}")
rounds=${3:-3}
settings=${4:-frame=3}
vspipe=${VSPIPE:-vspipe}
command -v "$vspipe" >/dev/null || { echo "bench-vapoursynth: vspipe is not on the path"; exit 1; }
tool="$build/src/cli/quorvane"
meter="$build/bench/y4m_rate"
plugin="$build/src/vapoursynth/libquorvane_vs.so"
cmake --build "$build" -j4 --target quorvane y4m_rate quorvane_vs >/dev/null
dir="$build/bench-vapoursynth"
mkdir -p "$dir"
small="$dir/noisy-480x270-$frames.y4m"
clip="$dir/scaled-1920x1080-$frames.y4m"
export QUORVANE_VS_TEST_DIR="$root/tests/vapoursynth"
script="$QUORVANE_VS_TEST_DIR/denoise.vpy"
if [ ! -f "$clip" ]; then
    "$tool" --make-demo --size 480x270 --length "$frames" --sigma 3 "$dir/clean.y4m" "$small"
    rm -f "$dir/clean.y4m"
    "$vspipe" -c y4m -a input="$small" -a plugin="$plugin" -a size=1920x1080 -a denoise=0 "$script" "$clip.part" \
        2>>"$dir/vspipe.log"
    mv "$clip.part" "$clip"
fi
blank="$dir/blank-1920x1080-$frames.y4m"
if [ ! -f "$blank" ]; then
    "$vspipe" -c y4m -a input="$small" -a plugin="$plugin" -a size=1920x1080 -a blank=1 -a denoise=0 "$script" \
        "$blank.part" 2>>"$dir/vspipe.log"
    mv "$blank.part" "$blank"
fi
skip=$((frames / 3))

steady() {   # the steady frames per second of the stream on stdin
    "$meter" "$skip" | awk '{ print $3 }'
}
run_tool() { "$tool" --quiet --frame 3 "$1" - | steady; }
run_vs() {   # denoise=1|0 blank=0|1
    "$vspipe" -c y4m -a input="$small" -a plugin="$plugin" -a size=1920x1080 -a settings="$settings" \
        -a denoise="$1" -a blank="$2" "$script" - 2>>"$dir/vspipe.log" | steady
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$dir/tool" && : >"$dir/vs" && : >"$dir/source" && : >"$dir/tool-blank" && : >"$dir/vs-blank"
for round in $(seq "$rounds"); do
    run_tool "$clip" >>"$dir/tool"
    run_vs 1 0 >>"$dir/vs"
    run_vs 0 0 >>"$dir/source"
    run_tool "$blank" >>"$dir/tool-blank"
    run_vs 1 1 >>"$dir/vs-blank"
    echo "round $round: tool $(tail -1 "$dir/tool") fps, vspipe + Denoise $(tail -1 "$dir/vs") fps," \
        "vspipe source alone $(tail -1 "$dir/source") fps; constant frames: tool $(tail -1 "$dir/tool-blank")" \
        "fps, vspipe + Denoise $(tail -1 "$dir/vs-blank") fps"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(median <"$dir/tool")
v=$(median <"$dir/vs")
s=$(median <"$dir/source")
tb=$(median <"$dir/tool-blank")
vb=$(median <"$dir/vs-blank")
echo "1920x1080 4:2:0 8-bit, radius 3, $(nproc) cores, $frames frames, medians of $rounds rounds:"
awk -v t="$t" -v v="$v" -v s="$s" -v tb="$tb" -v vb="$vb" -v settings="$settings" 'BEGIN {
    printf "  tool                   %7.2f fps\n", t
    printf "  vspipe + Denoise(" settings ") %7.2f fps   time per frame %.3f of the tool'\''s\n", v, t / v
    printf "  vspipe, source alone   %7.2f fps\n", s
    printf "  constant frames: tool %7.2f fps, vspipe + Denoise %7.2f fps, time per frame %.3f of the tool'\''s\n", tb, vb, tb / vb
}'
