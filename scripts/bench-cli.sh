#!/bin/bash
# Frames per second of the command-line tool on a 1440x1080 8-bit 4:2:0
# clip, with one thread and with all cores, at radius 1 and 3, and the
# speed-up over one thread. The output goes to /dev/null, so the figures are
# reading, converting and filtering.
#
#   scripts/bench-cli.sh [FRAMES] [BUILD_DIR]     (defaults: 288, build/native)
#
# The clip is 96 generated frames played three times over (generating is
# slow); the seams cost nothing in speed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-288}
build=${2:-$root/build/native}
tool="$build/src/cli/quorvane"
dir="$build/bench-cli"
clip="$dir/clip-1440x1080.y4m"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset native -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target quorvane >/dev/null
mkdir -p "$dir"
if [ ! -f "$dir/noisy-96.y4m" ]; then
    "$tool" --make-demo --size 1440x1080 --length 96 --sigma 3 "$dir/clean-96.y4m" "$dir/noisy-96.y4m"
fi
header=$(head -1 "$dir/noisy-96.y4m" | wc -c)
copies=$(( (frames + 95) / 96 ))
{
    head -1 "$dir/noisy-96.y4m"
    for _ in $(seq "$copies"); do tail -c +$((header + 1)) "$dir/noisy-96.y4m"; done
} >"$clip"

seconds() {   # tool options...
    local start end
    start=$(date +%s.%N)
    "$tool" --quiet "$@" --frames "$frames" "$clip" /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

cores=$(nproc)
echo "quorvane on 1440x1080 4:2:0 8-bit, $frames frames, $cores cores"
echo "| radius | 1 thread | $cores threads | speed-up |"
echo "|---|---|---|---|"
for radius in 1 3; do
    one=$(seconds --frame "$radius" --threads 1)
    all=$(seconds --frame "$radius" --threads 0)
    awk -v r="$radius" -v f="$frames" -v one="$one" -v all="$all" \
        'BEGIN { printf "| %d | %.2f fps | %.2f fps | %.2fx |\n", r, f / one, f / all, one / all }'
done
