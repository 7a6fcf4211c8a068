#!/bin/bash
# Frames per second of the command-line tool on a 1440x1080 8-bit 4:2:0
# clip, with one thread and with all cores, at radius 1 and 3, and the
# speed-up over one thread. The output is piped on to bench/y4m_rate, which
# times the frames as they arrive, so the figures are reading, converting,
# filtering and handing the frames on, as in a pipeline to an encoder.
#
#   scripts/bench-cli.sh [FRAMES] [BUILD_DIR] [ROUNDS]   (defaults: 1920, build/native, 3)
#
# All cores filter FRAMES frames, one thread a quarter of them: each engine
# faults its memory in on its first frames, and the frame buffers in flight
# (several hundred with all cores) are taken once before they are reused, so
# a short clip measures start-up rather than the rate a long clip runs at.
# The clip (2.3 MB a frame, in the build tree) is 96 generated frames played
# over and over (generating is slow); the seams cost nothing in speed.
#
# On a shared machine one run of a configuration can be 20 % or more off the
# next, so each radius is measured ROUNDS times, one thread and all cores in
# turn, and the table gives every round and their medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-1920}
build=${2:-$root/build/native}
rounds=${3:-3}
tool="$build/src/cli/quorvane"
meter="$build/bench/y4m_rate"
dir="$build/bench-cli"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset native -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target quorvane y4m_rate >/dev/null
mkdir -p "$dir"
if [ ! -f "$dir/noisy-96.y4m" ]; then
    "$tool" --make-demo --size 1440x1080 --length 96 --sigma 3 "$dir/clean-96.y4m" "$dir/noisy-96.y4m"
fi
header=$(head -1 "$dir/noisy-96.y4m" | wc -c)

clip="$dir/clip-1440x1080-$frames.y4m"
if [ ! -f "$clip" ]; then
    {
        head -1 "$dir/noisy-96.y4m"
        for _ in $(seq $(( (frames + 95) / 96 ))); do tail -c +$((header + 1)) "$dir/noisy-96.y4m"; done
    } >"$clip.part"
    mv "$clip.part" "$clip"
fi

# Two rates per configuration, from one run whose output is piped on to
# y4m_rate, as it would be to an encoder: the whole run (frames over its
# time, the start included: each engine faults in its 226 MiB, and the frame
# buffers in flight are taken for the first time), and the steady rate a
# long clip runs at, over the frames after the first third.
rates() {   # frames, tool options... -> "whole steady" frames per second
    local n=$1
    shift
    "$tool" --quiet "$@" --frames "$n" "$clip" - | "$meter" $((n / 3)) | awk '{ print $2, $3 }'
}

cores=$(nproc)
echo "quorvane on 1440x1080 4:2:0 8-bit, $cores cores ($((frames / 4)) frames on one thread, $frames on all), $rounds rounds"
echo "| radius | round | 1 thread | $cores threads | speed-up | per thread | steady: 1 thread | $cores threads | per thread |"
echo "|---|---|---|---|---|---|---|---|---|"
for radius in 1 3; do
    results=""
    for round in $(seq "$rounds"); do
        read -r one oneSteady < <(rates $((frames / 4)) --frame "$radius" --threads 1)
        read -r all allSteady < <(rates "$frames" --frame "$radius" --threads 0)
        results+="$round $one $all $oneSteady $allSteady"$'\n'
    done
    # Each column's median (of the per-round values, ratios included).
    printf '%s' "$results" | awk -v r="$radius" -v n="$cores" '
        function row(label, one, all, os, as) {
            printf "| %d | %s | %.2f fps | %.2f fps | %.2fx | %.2f | %.2f fps | %.2f fps | %.2f |\n",
                   r, label, one, all, all / one, all / one / n, os, as, as / os / n
        }
        function median(a, k,   i, j, t) {
            for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        }
        NF == 5 {
            k++; one[k] = $2; all[k] = $3; os[k] = $4; as[k] = $5
            speed[k] = $3 / $2; steady[k] = $5 / $4
            row($1, $2, $3, $4, $5)
        }
        END {
            printf "| %d | median | %.2f fps | %.2f fps | %.2fx | %.2f | %.2f fps | %.2f fps | %.2f |\n",
                   r, median(one, k), median(all, k), median(speed, k), median(speed, k) / n,
                   median(os, k), median(as, k), median(steady, k) / n
        }'
done
