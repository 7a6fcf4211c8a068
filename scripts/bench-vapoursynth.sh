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
# the source, Denoise and vspipe's writing. SETTINGS (default frame=3) are
# Denoise's arguments, threads=N among them.
#
#   scripts/bench-vapoursynth.sh [FRAMES] [BUILD_DIR] [ROUNDS] [SETTINGS]
#   (defaults: 180, build/native, 3, frame=3)
#
# Needs vspipe on the path (or VSPIPE) and the plug-in built (pkg-config
# finds vapoursynth). Each configuration runs ROUNDS times in turn; the
# table gives the medians.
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
skip=$((frames / 3))

steady() {   # the steady frames per second of the stream on stdin
    "$meter" "$skip" | awk '{ print $3 }'
}
run_tool() { "$tool" --quiet --frame 3 "$clip" - | steady; }
run_vs() {   # denoise=1|0
    "$vspipe" -c y4m -a input="$small" -a plugin="$plugin" -a size=1920x1080 -a settings="$settings" \
        -a denoise="$1" "$script" - 2>>"$dir/vspipe.log" | steady
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$dir/tool" && : >"$dir/vs" && : >"$dir/source"
for round in $(seq "$rounds"); do
    run_tool >>"$dir/tool"
    run_vs 1 >>"$dir/vs"
    run_vs 0 >>"$dir/source"
    echo "round $round: tool $(tail -1 "$dir/tool") fps, vspipe + Denoise $(tail -1 "$dir/vs") fps," \
        "vspipe source alone $(tail -1 "$dir/source") fps"
done
t=$(median <"$dir/tool")
v=$(median <"$dir/vs")
s=$(median <"$dir/source")
echo "1920x1080 4:2:0 8-bit, radius 3, $(nproc) cores, $frames frames, medians of $rounds rounds:"
awk -v t="$t" -v v="$v" -v s="$s" -v settings="$settings" 'BEGIN {
    printf "  tool                   %7.2f fps\n", t
    printf "  vspipe + Denoise(" settings ") %7.2f fps   time per frame %.3f of the tool'\''s\n", v, t / v
    printf "  vspipe, source alone   %7.2f fps\n", s
}'
