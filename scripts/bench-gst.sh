#!/bin/bash
# The GStreamer element against the tool on the same frames: 1920x1080 8-bit
# 4:2:0, radius 3, all cores, file to nothing. The tool reads a Y4M file and
# writes to /dev/null; the element runs in
#   filesrc blocksize=FRAME ! rawvideoparse ! queue ! quorvane frame=3 ! fakesink
# on the same frames without their Y4M headers (the queue reads ahead, as
# the tool's reader does; filesrc reads a frame at a time). Each round runs
# both on all the frames and on the first half, alternately; the table gives
# every round, the medians, the element's time over the tool's for the whole
# runs, and per frame once started: the second half's time (the whole run's
# less the first half's), which leaves out what a run pays once (setting up
# the pipeline, the engine's memory touched for the first time).
#
#   scripts/bench-gst.sh [FRAMES] [BUILD_DIR] [ROUNDS]   (defaults: 120, build/native, 5)
#
# Both include reading the frames; the element's pipeline also parses them
# (rawvideoparse copies each frame once, on its own thread). The load
# average before and after says how busy the machine was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-120}
build=${2:-$root/build/native}
rounds=${3:-5}
tool="$build/src/cli/quorvane"
driver="$build/tests/gstreamer/gst_driver"
dir="$build/bench-gst"

command -v gst-launch-1.0 >/dev/null || { echo "bench-gst: GStreamer's tools are not installed" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset native -B "$build" >/dev/null
fi
cmake --build "$build" -j4 --target quorvane gstquorvane gst_driver >/dev/null
export GST_PLUGIN_PATH=$build/src/gstreamer
mkdir -p "$dir"
raw="$dir/ball-1920x1080-$frames.raw"
if [ ! -f "$raw" ]; then
    gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern=ball \
        ! video/x-raw,format=I420,width=1920,height=1080,framerate=25/1 ! filesink location="$raw"
    "$driver" wrap "$raw" 1920 1080 420jpeg p "$dir/ball-1920x1080-$frames.y4m"
fi

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
frame_bytes=$((1920 * 1080 * 3 / 2))
half=$((frames / 2))
tool_run() { seconds "$tool" --quiet --frame 3 --frames "$1" "$dir/ball-1920x1080-$frames.y4m" /dev/null; }
element_run() {
    seconds gst-launch-1.0 -q filesrc location="$raw" blocksize="$frame_bytes" num-buffers="$1" \
        ! rawvideoparse format=i420 width=1920 height=1080 framerate=25/1 ! queue ! quorvane frame=3 ! fakesink
}
tool_times=()
element_times=()
tool_half=()
element_half=()
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-6s %10s %10s %14s %14s\n" round "tool s" "element s" "tool half s" "element half s"
for round in $(seq 1 "$rounds"); do
    t=$(tool_run "$frames")
    e=$(element_run "$frames")
    th=$(tool_run "$half")
    eh=$(element_run "$half")
    tool_times+=("$t")
    element_times+=("$e")
    tool_half+=("$th")
    element_half+=("$eh")
    printf "%-6s %10s %10s %14s %14s\n" "$round" "$t" "$e" "$th" "$eh"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mt=$(median "${tool_times[@]}")
me=$(median "${element_times[@]}")
mth=$(median "${tool_half[@]}")
meh=$(median "${element_half[@]}")
awk -v t="$mt" -v e="$me" -v th="$mth" -v eh="$meh" -v n="$frames" -v h="$half" 'BEGIN {
    printf "median %10.2f %10.2f %14.2f %14.2f\n", t, e, th, eh
    printf "%d frames: tool %.1f fps, element %.1f fps; element time / tool time = %.3f\n", n, n / t, n / e, e / t
    if (t > th && e > eh)
        printf "frames %d to %d: tool %.2f ms a frame, element %.2f ms; element / tool = %.3f\n", h + 1, n,
            1000 * (t - th) / (n - h), 1000 * (e - eh) / (n - h), (e - eh) / (t - th)
}'
