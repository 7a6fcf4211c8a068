#!/bin/bash
# The VapourSynth plug-in against the tool on the same frames: 1920x1080
# 8-bit 4:2:0, radius 3, all cores. Both outputs are piped on to
# bench/y4m_rate, which gives the steady rate after the first third of the
# frames. The plug-in's frames come from the test's Python source (a blank
# clip whose frames are filled from the file), read into memory before
# vspipe starts, so that the source costs next to nothing and the rates
# compare the tool's reading, filtering and writing with Denoise's
# requests, filtering and vspipe's writing. The source alone is measured
# too (vspipe without Denoise).
#
#   scripts/bench-vapoursynth.sh [FRAMES] [BUILD_DIR] [ROUNDS]   (defaults: 180, build/native, 3)
#
# Needs vspipe on the path (or VSPIPE) and the plug-in built (pkg-config
# finds vapoursynth). Each configuration runs ROUNDS times in turn; the
# table gives the medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-180}
build=$(realpath "${2:-$root/build/native}")
rounds=${3:-3}
vspipe=${VSPIPE:-vspipe}
command -v "$vspipe" >/dev/null || { echo "bench-vapoursynth: vspipe is not on the path"; exit 1; }
tool="$build/src/cli/quorvane"
meter="$build/bench/y4m_rate"
plugin="$build/src/vapoursynth/libquorvane_vs.so"
cmake --build "$build" -j4 --target quorvane y4m_rate quorvane_vs >/dev/null
dir="$build/bench-vapoursynth"
mkdir -p "$dir"
clip="$dir/noisy-1920x1080-$frames.y4m"
if [ ! -f "$clip" ]; then
    "$tool" --make-demo --size 1920x1080 --length "$frames" --sigma 3 "$dir/clean.y4m" "$clip.part.y4m"
    mv "$clip.part.y4m" "$clip"
    rm -f "$dir/clean.y4m"
fi
skip=$((frames / 3))
export QUORVANE_VS_TEST_DIR="$root/tests/vapoursynth"

steady() {   # the steady frames per second of the stream on stdin
    "$meter" "$skip" | awk '{ print $3 }'
}
run_tool() { "$tool" --quiet --frame 3 "$clip" - | steady; }
run_vs() {   # denoise=1|0
    "$vspipe" -c y4m -a input="$clip" -a plugin="$plugin" -a settings=frame=3 -a denoise="$1" \
        -a preload=1 "$QUORVANE_VS_TEST_DIR/denoise.vpy" - 2>>"$dir/vspipe.log" | steady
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
awk -v t="$t" -v v="$v" -v s="$s" 'BEGIN {
    printf "  tool                   %7.2f fps\n", t
    printf "  vspipe + Denoise       %7.2f fps   time per frame %.3f of the tool'\''s\n", v, t / v
    printf "  vspipe, preloaded source alone %7.2f fps\n", s
}'
