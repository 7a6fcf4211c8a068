#!/bin/bash
# The GStreamer element against the tool on the same frames: 1920x1080 8-bit
# 4:2:0, radius 3, all cores, file to nothing. The tool reads a Y4M file and
# writes to /dev/null; the element runs in
#   filesrc ! rawvideoparse ! queue ! quorvane frame=3 ! fakesink
# on the same frames without their Y4M headers (the queue reads ahead, as
# the tool's reader does). Each round runs both, alternately; the table gives
# every round, the medians and the element's time over the tool's.
#
#   scripts/bench-gst.sh [FRAMES] [BUILD_DIR] [ROUNDS]   (defaults: 120, build/native, 5)
#
# Both include reading and converting the frames; the element also copies
# each picture in (upstream's buffers go back at once) and sets up the
# pipeline (about 0.1 s with a warm registry).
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
tool_times=()
element_times=()
printf "%-6s %10s %10s\n" round "tool s" "element s"
for round in $(seq 1 "$rounds"); do
    t=$(seconds "$tool" --quiet --frame 3 "$dir/ball-1920x1080-$frames.y4m" /dev/null)
    e=$(seconds gst-launch-1.0 -q filesrc location="$raw" \
        ! rawvideoparse format=i420 width=1920 height=1080 framerate=25/1 ! queue ! quorvane frame=3 ! fakesink)
    tool_times+=("$t")
    element_times+=("$e")
    printf "%-6s %10s %10s\n" "$round" "$t" "$e"
done
median() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mt=$(median "${tool_times[@]}")
me=$(median "${element_times[@]}")
awk -v t="$mt" -v e="$me" -v n="$frames" 'BEGIN {
    printf "median %10.2f %10.2f\n", t, e
    printf "%d frames: tool %.1f fps, element %.1f fps; element time / tool time = %.3f\n", n, n / t, n / e, e / t
}'
