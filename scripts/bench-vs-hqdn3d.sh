#!/bin/bash
# Our filter against ffmpeg's hqdn3d on the same noisy 1440x1080 frames, each
# pair of measures taken alternately in one run (ROUNDS rounds, medians):
#
#   1. the process call, radius 3, at the wide level: 1 thread and 8 threads
#      (BM_ProcessFrameThreads), against hqdn3d per frame with 1 and with 8
#      slice threads (ffmpeg's decoding of the raw frames subtracted);
#   2. the tool on all cores, radius 3, 240 frames from a Y4M file to a Y4M
#      file, against ffmpeg's hqdn3d pipeline with its default threads on
#      the same file;
#   3. with --4k: the tool on 3840x2160 frames, radius 3, 8 threads: frames
#      per second over the whole run and in the steady state, and peak
#      memory.
#
# With --host, instead: the plug-in in a host's flow (bench/host_flow: the
# exported table's process call on 1 and 8 threads, each call fetching its
# frames from a Y4M file through the host's fetch function, the fetches'
# time taken out; steady from the 11th call on) against hqdn3d with 1 and 8
# slice threads on the same 80 frames of real footage (the golden vtest
# clip at 360x240, played forward and back, scaled to 1440x1080, with
# fresh noise on every frame), and the first calls after init and after an
# update against the steady call.
#
# Usage: scripts/bench-vs-hqdn3d.sh [--4k | --host]
# Environment: ROUNDS (default 5), FRAMES (the tool's clip, default 240).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
frames=${FRAMES:-240}
uhd=0 host=0
[ "${1:-}" = --4k ] && uhd=1
[ "${1:-}" = --host ] && host=1
command -v ffmpeg >/dev/null || {
    [ "$(id -u)" = 0 ] || { echo "bench-vs-hqdn3d: needs ffmpeg" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ffmpeg >/dev/null
}
[ -x /usr/bin/time ] || {
    [ "$(id -u)" = 0 ] || { echo "bench-vs-hqdn3d: needs /usr/bin/time" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends time >/dev/null
}
cmake --preset native >/dev/null
cmake --build build/native -j"${QUORVANE_JOBS:-$(nproc)}" --target quorvane_bench quorvane host_flow >/dev/null
bench=build/native/bench/quorvane_bench
tool=build/native/src/cli/quorvane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_clip() {  # size frames file
    ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$1:rate=25,noise=alls=10:allf=t" \
        -frames:v "$2" -pix_fmt yuv420p -y "$3"
}
# Real footage for the host's flow: the golden vtest frames (the host's YC
# pixels) as 8-bit video-range 4:4:4, forward then back, scaled up.
make_footage() {  # frames file
    python3 -c '
import array, sys
w, h, n = 360, 240, 7
data = array.array("h", open(sys.argv[1], "rb").read())
if sys.byteorder != "little":
    data.byteswap()
px = w * h
def sample(v, base, num, den):
    return max(0, min(255, base + (2 * v * num + den) // (2 * den)))
frames = []
for f in range(n):
    yc = data[f * px * 3:(f + 1) * px * 3]
    frames.append(bytes(sample(yc[3 * i], 16, 219, 4096) for i in range(px)) +
                  bytes(sample(yc[3 * i + 1], 128, 112, 2048) for i in range(px)) +
                  bytes(sample(yc[3 * i + 2], 128, 112, 2048) for i in range(px)))
sys.stdout.buffer.write(b"".join(frames[i] for i in list(range(n)) + list(range(n - 2, 0, -1))))
' tests/data/golden/vtest_360x240.yc >"$work/vtest.yuv"
    ffmpeg -hide_banner -loglevel error -stream_loop -1 -f rawvideo -pix_fmt yuv444p -s 360x240 -r 25 \
        -i "$work/vtest.yuv" -vf "scale=1440:1080:flags=lanczos,noise=alls=6:allf=t,format=yuv420p" \
        -frames:v "$1" -y "$2"
}
if [ "$host" = 1 ]; then
    make_footage 80 "$work/clip.y4m"
    hq_frames=80
else
    make_clip 1440x1080 "$frames" "$work/clip.y4m"
    hq_frames=60
fi
ffmpeg -hide_banner -loglevel error -i "$work/clip.y4m" -frames:v "$hq_frames" -f rawvideo -y "$work/clip.yuv"

wall() {  # command... -> wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{print $2 - $1}'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
# hqdn3d's milliseconds per frame on the 60 raw frames with N slice threads.
hqdn3d_ms() {
    local raw=(-hide_banner -loglevel error -threads 1 -filter_threads "$1" -f rawvideo -pix_fmt yuv420p
        -s 1440x1080 -i "$work/clip.yuv")
    local t_null t_filter
    t_null=$(wall ffmpeg "${raw[@]}" -vf null -f null -)
    t_filter=$(wall ffmpeg "${raw[@]}" -vf hqdn3d -f null -)
    echo "$t_filter $t_null $hq_frames" | awk '{printf "%.3f", ($1 - $2) * 1000 / $3}'
}
# Our process call's milliseconds per frame on N threads.
ours_ms() {
    "$bench" --benchmark_min_time=0.5 --benchmark_format=json \
        --benchmark_filter="BM_ProcessFrameThreads/w:1440/h:1080/radius:3/threads:$1/" 2>/dev/null |
        python3 -c 'import json, sys; b = json.load(sys.stdin)["benchmarks"][0]; print("%.3f" % b["real_time"])'
}

if [ "$host" = 1 ]; then
    # host_flow's result lines: "result threads=N key=value ...".
    field() { awk -v t="threads=$1" -v k="$2=" '$1 == "result" && $2 == t {
        for (i = 3; i <= NF; i++) if (index($i, k) == 1) print substr($i, length(k) + 1) }' "$3"; }
    : >"$work/host"
    for ((i = 0; i < rounds; i++)); do
        build/native/bench/host_flow "$work/clip.y4m" --threads 1,8 >"$work/round"
        h1=$(hqdn3d_ms 1) h8=$(hqdn3d_ms 8)
        for t in 1 8; do
            hq=$h1
            [ "$t" = 8 ] && hq=$h8
            echo "$t $(field "$t" steady_ms "$work/round") $(field "$t" first_ms "$work/round")" \
                "$(field "$t" update_first_ms "$work/round") $(field "$t" first10_ms "$work/round") $hq" >>"$work/host"
        done
    done
    hcol() { awk -v t="$1" -v c="$2" '$1 == t {print $c}' "$work/host" | median; }
    echo "the plug-in in a host's flow, 1440x1080 real footage, radius 3, 80 frames, ms per call"
    echo "(medians of $rounds alternating rounds; steady from the 11th call, the fetches taken out):"
    for t in 1 8; do
        steady=$(hcol "$t" 2) first=$(hcol "$t" 3) update=$(hcol "$t" 4) first10=$(hcol "$t" 5) hq=$(hcol "$t" 6)
        printf '  %d thread(s): steady %6.2f ms   hqdn3d, %d slice thread(s) %6.2f ms   ratio %.2f\n' \
            "$t" "$steady" "$t" "$hq" "$(echo "$steady $hq" | awk '{print $1 / $2}')"
        printf '    first call after init %6.2f ms (%.2fx steady), calls 1-10 %6.2f ms a call,' \
            "$first" "$(echo "$first $steady" | awk '{print $1 / $2}')" "$first10"
        printf ' first call after an update %6.2f ms (%.2fx steady)\n' \
            "$update" "$(echo "$update $steady" | awk '{print $1 / $2}')"
    done
    exit 0
fi

: >"$work/call"
for ((i = 0; i < rounds; i++)); do
    echo "$(ours_ms 1) $(ours_ms 8) $(hqdn3d_ms 1) $(hqdn3d_ms 8)" >>"$work/call"
done
col() { awk -v c="$1" '{print $c}' "$work/call" | median; }
ours1=$(col 1) ours8=$(col 2) hq1=$(col 3) hq8=$(col 4)
echo "per frame, 1440x1080, radius 3 (medians of $rounds alternating rounds):"
printf '  process call, 1 thread  %7.2f ms   hqdn3d, 1 thread        %7.2f ms   ratio %.2f\n' "$ours1" "$hq1" \
    "$(echo "$ours1 $hq1" | awk '{print $1 / $2}')"
printf '  process call, 8 threads %7.2f ms   hqdn3d, 8 slice threads %7.2f ms   ratio %.2f\n' "$ours8" "$hq8" \
    "$(echo "$ours8 $hq8" | awk '{print $1 / $2}')"
printf '  process call, 8 threads against 1: %.2f x as fast\n' "$(echo "$ours1 $ours8" | awk '{print $1 / $2}')"

# The tool and ffmpeg's pipeline, file to file, alternately.
: >"$work/tool"
for ((i = 0; i < rounds; i++)); do
    t_tool=$(wall "$tool" -q --frame 3 "$work/clip.y4m" "$work/out.y4m")
    t_ffmpeg=$(wall ffmpeg -hide_banner -loglevel error -i "$work/clip.y4m" -vf hqdn3d -f yuv4mpegpipe -y "$work/ref.y4m")
    echo "$t_tool $t_ffmpeg" >>"$work/tool"
done
tool_s=$(awk '{print $1}' "$work/tool" | median)
ffmpeg_s=$(awk '{print $2}' "$work/tool" | median)
echo "$frames frames of 1440x1080 from a file, radius 3, all cores (medians of $rounds alternating rounds):"
echo "$tool_s $ffmpeg_s $frames" | awk '{printf "  quorvane %.1f fps   ffmpeg hqdn3d %.1f fps   ratio %.2f\n", $3 / $1, $3 / $2, $2 / $1}'

if [ "$uhd" = 1 ]; then
    # The steady rate leaves out the start (the engine's memory, the first
    # window): the extra frames of a whole run over a short one, per second
    # of extra time, from alternating runs of both.
    rm -f "$work/clip.y4m" "$work/out.y4m" "$work/ref.y4m"
    make_clip 3840x2160 120 "$work/uhd.y4m"
    : >"$work/uhd"
    for ((i = 0; i < 3; i++)); do
        /usr/bin/time -f "%e %M" -o "$work/uhd.time" "$tool" -q --threads 8 --frame 3 "$work/uhd.y4m" "$work/uhd-out.y4m"
        t_short=$(wall "$tool" -q --threads 8 --frame 3 --frames 24 "$work/uhd.y4m" "$work/uhd-short.y4m")
        echo "$(cat "$work/uhd.time") $t_short" >>"$work/uhd"
    done
    t_whole=$(awk '{print $1}' "$work/uhd" | median)
    t_start=$(awk '{print $3}' "$work/uhd" | median)
    echo "120 frames of 3840x2160, radius 3, 8 threads (medians of 3 alternating runs):"
    echo "  quorvane $(echo "$t_whole" | awk '{printf "%.1f", 120 / $1}') fps in all," \
        "$(echo "$t_whole $t_start" | awk '{printf "%.1f", 96 / ($1 - $2)}') fps steady (120 frames against 24)," \
        "peak memory $(awk '{print $2}' "$work/uhd" | median | awk '{printf "%.0f", $1 / 1024}') MiB"
fi
