#!/bin/bash
# Our process call against ffmpeg's hqdn3d, one thread each, on the same
# 1440x1080 frames, in one run: prints each time per frame and our time over
# hqdn3d's, each side's time the best of three. Usage:
# scripts/bench-vs-hqdn3d.sh [frames]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-60}
command -v ffmpeg >/dev/null || {
    [ "$(id -u)" = 0 ] || { echo "bench-vs-hqdn3d: needs ffmpeg" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ffmpeg >/dev/null
}
[ -x build/native/bench/quorvane_bench ] || {
    cmake --preset native >/dev/null
    cmake --build build/native -j"$(nproc)" --target quorvane_bench quorvane >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1440x1080:rate=25,noise=alls=10:allf=t" \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$work/clip.yuv"

seconds() {  # command... -> wall seconds of the best of three runs
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        best=$(echo "$start $end ${best:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
    done
    echo "$best"
}
raw=(-hide_banner -loglevel error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv420p -s 1440x1080 -i "$work/clip.yuv")
t_null=$(seconds ffmpeg "${raw[@]}" -vf null -f null -)
t_hqdn3d=$(seconds ffmpeg "${raw[@]}" -vf hqdn3d -f null -)
hqdn3d_ms=$(echo "$t_hqdn3d $t_null $frames" | awk '{printf "%.2f", ($1 - $2) * 1000 / $3}')
echo "hqdn3d: $hqdn3d_ms ms per frame (ffmpeg's decoding of the raw frames subtracted)"

# Our whole process call, stepping forward (one new frame loaded per call),
# and the pair call the tool steps through a clip with (per frame): the best
# of three repetitions, as hqdn3d's time is the best of three runs.
json=$(build/native/bench/quorvane_bench --benchmark_format=json --benchmark_min_time=1 \
    --benchmark_repetitions=3 \
    --benchmark_filter='BM_Process(Frame/w:1440/h:1080/radius:[13]/anime:[01]/level:3|Pair/w:1440/h:1080)' 2>/dev/null)
echo "$json" | python3 -c '
import json, sys
hq = float(sys.argv[1])
best = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration":
        continue
    ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
    if "frame_ms" in b:
        ms = b["frame_ms"]
    name = b.get("run_name", b["name"])
    best[name] = min(ms, best.get(name, ms))
for name, ms in best.items():
    print("%-60s %7.2f ms  %.2f x hqdn3d" % (name, ms, ms / hq))
' "$hqdn3d_ms"

# The whole tool on the same frames, one thread, Y4M in and out.
if [ -x build/native/src/cli/quorvane ]; then
    ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 1440x1080 -r 25 -i "$work/clip.yuv" \
        -f yuv4mpegpipe -y "$work/clip.y4m"
    for r in 1 3; do
        t=$(seconds build/native/src/cli/quorvane --threads 1 --quiet --frame $r "$work/clip.y4m" "$work/out.y4m")
        echo "$t $frames $hqdn3d_ms $r" | awk '{ms = $1 * 1000 / $2; printf "quorvane tool, radius %d, 1 thread: %.2f ms per frame  %.2f x hqdn3d\n", $4, ms, ms / $3}'
    done
fi
