#!/bin/bash
# The GStreamer element end to end: loaded from the build tree through
# GST_PLUGIN_PATH, its pictures are the tool's bytes for the same frames and
# settings, through rawvideoparse from a file (every format, progressive and
# interlaced) and from videotestsrc; a flushing seek starts a new stream; a
# caps change and a property change in a running stream; its latency; and
# cmake --install puts it where GStreamer finds it.
# Usage: gstreamer_test.sh QUORVANE GST_DRIVER PLUGIN_DIR BUILD_DIR
set -uo pipefail
tool=$(realpath "$1")
driver=$(realpath "$2")
plugin_dir=$(realpath "$3")
build_dir=$(realpath "$4")

for command in gst-launch-1.0 gst-inspect-1.0; do
    command -v $command >/dev/null || { echo "GStreamer's tools are not installed ($command): skipped"; exit 77; }
done
dir=$(mktemp -d /tmp/quorvane-gst-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
# A registry of this run's own, so that nothing cached elsewhere is loaded.
export GST_REGISTRY=$dir/registry.bin GST_PLUGIN_PATH=$plugin_dir
for element in rawvideoparse videotestsrc filesrc filesink tee queue appsink; do
    gst-inspect-1.0 --exists $element || { echo "GStreamer element $element is not installed: skipped"; exit 77; }
done

failures=0
check() {  # description, then the command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# The samples of the tool's output for a clip and tool options.
tool_payload() {  # input.y4m output.raw options...
    local in=$1 out=$2
    shift 2
    "$tool" --quiet "$@" "$in" "$dir/tool.y4m" && "$driver" payload "$dir/tool.y4m" "$out"
}

gst-inspect-1.0 quorvane >"$dir/inspect" 2>&1
check "gst-inspect-1.0 finds the element in the build tree" grep -q "Filter/Effect/Video" "$dir/inspect"
for property in frame w3dy w3dc gain-y ofs-y gain-cb gain-cr hue gamma anime threads strength; do
    check "gst-inspect-1.0 lists the property $property" grep -Eq "^  $property +:" "$dir/inspect"
done
check "frame shows its range and default" grep -Eq "Range: 1 - 3 Default: 1" "$dir/inspect"

# A clip of each format from videotestsrc (raw samples), as Y4M for the tool.
make_clip() {  # name gst-format y4m-colourspace interlace pattern frames [width height]
    local name=$1 format=$2 colourspace=$3 interlace=$4 pattern=$5 frames=$6 w=${7:-64} h=${8:-48}
    gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern="$pattern" \
        ! "video/x-raw,format=$format,width=$w,height=$h,framerate=25/1" ! filesink location="$dir/$name.src" &&
        "$driver" wrap "$dir/$name.src" "$w" "$h" "$colourspace" "$interlace" "$dir/$name.y4m"
}

# rawvideoparse ! quorvane ! filesink against the tool, a table of formats
# and settings: name, GStreamer format, Y4M colour space, interlacing,
# pattern, element properties (the tool's options are the same names).
cases=(
    "i420 I420 420jpeg p snow frame=2"
    "i420-10 I420_10LE 420p10 p snow frame=3 w3dy=14 gain-cb=20"
    "i420-12 I420_12LE 420p12 p ball frame=1 anime=true"
    "y42b Y42B 422 p snow frame=2 hue=10"
    "i422-10 I422_10LE 422p10 p snow frame=2"
    "y444 Y444 444 p snow frame=2 w3dc=3 gamma=-5"
    "y444-10 Y444_10LE 444p10 p snow frame=3 ofs-y=4"
    "y444-16 Y444_16LE 444p16 p snow frame=2"
    "gray8 GRAY8 mono p snow frame=2"
    "gray16 GRAY16_LE mono16 p snow frame=2"
    "i420-interlaced I420 420jpeg t ball frame=2 w3dy=12"
    "i420-10-interlaced-bff I420_10LE 420p10 b snow frame=2"
    "i420-medium I420 420jpeg p snow strength=medium"
    "y42b-strong-w3dy Y42B 422 p snow strength=strong w3dy=10"
)
for entry in "${cases[@]}"; do
    read -r name format colourspace interlace pattern props <<<"$entry"
    make_clip "$name" "$format" "$colourspace" "$interlace" "$pattern" 9 || { check "clip $name" false; continue; }
    options=()
    for p in $props; do
        case $p in anime=true) options+=(--anime) ;; *) options+=("--${p%%=*}" "${p#*=}") ;; esac
    done
    tool_payload "$dir/$name.y4m" "$dir/$name.expected" "${options[@]}"
    # shellcheck disable=SC2046
    gst-launch-1.0 -q filesrc location="$dir/$name.src" ! rawvideoparse $("$driver" parse-args "$dir/$name.y4m") \
        $([ "$format" = GRAY8 ] || [ "$format" = GRAY16_LE ] && echo colorimetry=2:0:0:0) \
        ! quorvane $props ! filesink location="$dir/$name.out" 2>"$dir/$name.log"
    check "rawvideoparse ! quorvane $props, $format ${interlace/p/progressive}: the tool's bytes" \
        cmp "$dir/$name.out" "$dir/$name.expected"
done

# Straight from videotestsrc (a moving ball): the source's frames go to a
# file beside the element, and the tool filters that file.
gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=ball ! "video/x-raw,format=I420,width=96,height=64,framerate=25/1" \
    ! tee name=t t. ! queue ! filesink location="$dir/ball.src" \
    t. ! queue ! quorvane frame=3 threads=2 ! filesink location="$dir/ball.out"
"$driver" wrap "$dir/ball.src" 96 64 420jpeg p "$dir/ball.y4m"
tool_payload "$dir/ball.y4m" "$dir/ball.expected" --frame 3
check "videotestsrc ! quorvane frame=3: the tool's bytes, every picture out at EOS" cmp "$dir/ball.out" "$dir/ball.expected"

# A flushing seek to frame 11 after four pictures: the four are the whole
# run's, and from the seek on the element filters frames 11.. as a stream of
# their own.
make_clip seek I420 420jpeg p snow 20 && "$driver" slice "$dir/seek.y4m" 11 "$dir/seek-tail.y4m"
tool_payload "$dir/seek.y4m" "$dir/seek.whole" --frame 2
tool_payload "$dir/seek-tail.y4m" "$dir/seek.tail" --frame 2
head -c $((4 * 64 * 48 * 3 / 2)) "$dir/seek.whole" >"$dir/seek.expected"
cat "$dir/seek.tail" >>"$dir/seek.expected"
# shellcheck disable=SC2046
"$driver" seek "filesrc location=$dir/seek.src ! rawvideoparse $("$driver" parse-args "$dir/seek.y4m") \
    ! quorvane frame=2 ! appsink name=sink" 11 4 "$dir/seek.out"
check "a flushing seek to frame 11: the tool's bytes for frames 11.. as a clip" cmp "$dir/seek.out" "$dir/seek.expected"

# A caps change: a clip of another size and format follows in the same
# stream; the first clip's held pictures go out before it.
make_clip first I420 420jpeg p snow 7 && make_clip second Y444_10LE 444p10 b snow 6 80 32
tool_payload "$dir/first.y4m" "$dir/first.expected" --frame 2
tool_payload "$dir/second.y4m" "$dir/second.expected" --frame 2
cat "$dir/first.expected" "$dir/second.expected" >"$dir/caps.expected"
# The element holds radius + 1 pictures (it filters two per call), and its
# latency says so.
"$driver" stream "$dir/caps.out" "frame=2" "$dir/first.y4m" held:3 latency:120000000 "$dir/second.y4m"
check "a caps change: each clip the tool's bytes, timestamps kept, latency of 3 frames as held" \
    cmp "$dir/caps.out" "$dir/caps.expected"

# Properties changed after 8 pictures in, with 6 out (radius 2): pictures
# from the 7th on have the new settings, with windows across the change.
"$driver" slice "$dir/seek.y4m" 0 8 "$dir/head.y4m" && "$driver" slice "$dir/seek.y4m" 8 "$dir/rest.y4m"
tool_payload "$dir/seek.y4m" "$dir/old.raw" --frame 2
tool_payload "$dir/seek.y4m" "$dir/new.raw" --frame 3 --w3dy 16 --seek 6
head -c $((6 * 64 * 48 * 3 / 2)) "$dir/old.raw" >"$dir/change.expected"
cat "$dir/new.raw" >>"$dir/change.expected"
"$driver" stream "$dir/change.out" "frame=2" "$dir/head.y4m" set:w3dy=16 set:frame=3 latency:160000000 "$dir/rest.y4m"
check "a property change takes effect from the next picture out; latency follows the radius" \
    cmp "$dir/change.out" "$dir/change.expected"

# Streams the element cannot take end with an error that says why. (The
# timeout: gst-launch-1.0 itself now and then waits on after an error in
# preroll, having printed it.)
refused() {  # expected message, then the caps after videotestsrc
    local message=$1 caps=$2
    ! timeout 20 gst-launch-1.0 videotestsrc num-buffers=3 ! "$caps" ! quorvane ! fakesink >"$dir/refused.log" 2>&1 &&
        grep -q "$message" "$dir/refused.log"
}
check "interlace-mode=mixed is refused by name" \
    refused "an interlace mode other than progressive or interleaved" "video/x-raw,format=I420,width=64,height=48,interlace-mode=mixed"
check "NV12 does not link" refused "can't handle caps" "video/x-raw,format=NV12,width=64,height=48"
"$driver" stream "$dir/short.out" "" short:"$dir/first.y4m" 2>"$dir/short.log"
check "a picture smaller than its caps is an error" grep -q "smaller than its caps" "$dir/short.log"

# cmake --install into a temporary prefix: the plug-in lands in the prefix's
# GStreamer plug-in folder and loads from there with its library.
prefix=$dir/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pluginsdir=$(pkg-config --variable=pluginsdir gstreamer-1.0 2>/dev/null)
gstprefix=$(pkg-config --variable=prefix gstreamer-1.0 2>/dev/null)
installed=$prefix/${pluginsdir#"$gstprefix"/}
check "cmake --install puts libgstquorvane.so in ${installed#"$prefix"/}" test -f "$installed/libgstquorvane.so"
GST_REGISTRY=$dir/registry-installed.bin GST_PLUGIN_PATH=$installed gst-inspect-1.0 quorvane >"$dir/inspect-installed" 2>&1
check "the installed element loads through GST_PLUGIN_PATH" grep -q "$installed/libgstquorvane.so" "$dir/inspect-installed"

if [ $failures -ne 0 ]; then
    echo "$failures checks failed; the logs:"
    tail -n 5 "$dir"/*.log 2>/dev/null
    exit 1
fi
echo "all checks passed"
