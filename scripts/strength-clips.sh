#!/bin/sh
# Makes the clean clips the strength measurements run on, 640 x 360 8-bit
# 4:2:0, 32 frames each, in DIR:
#   demo     the tool's demo clip (still background, moving shapes)
#   board    a photograph panned slowly (half a pixel per frame)
#   mandel   ffmpeg's mandelbrot source (a slow zoom into fine detail)
#   board2   another photograph, zoomed in slowly
#   overlay  a still photograph with an icon moving across it
# five that move more, for auto's motion columns:
#   boardpan1   board's photograph panned 1 pixel a frame (2 across, 1 down
#               before the halving)
#   boardpan2   the same, 2 pixels a frame (4 across, 2 down)
#   board2pan   board2's photograph panned 1.5 pixels a frame
#   mandelfast  the mandelbrot source zooming about seven times as fast
#   demoscroll  the demo clip scrolled 1.9 pixels across and 0.4 down a frame
# and for the meter in DIR/extra, and closer to camera footage in
# DIR/camera (below).
# The photographs are the two JPEG pictures of a circuit board that ship
# with the Rust documentation, where they are found; without them those
# clips are skipped.
# Usage: scripts/strength-clips.sh DIR [BUILD_DIR]
set -eu
dir=$1
build=${2:-build/native}
mkdir -p "$dir"
tool=$build/src/cli/quorvane
ff() { ffmpeg -loglevel error -y "$@"; }
y4m="-pix_fmt yuv420p -frames:v 32 -f yuv4mpegpipe"

"$tool" --make-demo --sigma 0 --length 32 "$dir/demo.y4m" /dev/null
ff -f lavfi -i "mandelbrot=size=640x360:rate=25" $y4m "$dir/mandel.y4m"

find_picture() {
    find / -xdev -path "*embedded-book/assets/$1" 2>/dev/null | head -n 1
}
board=$(find_picture f3.jpg)
board2=$(find_picture verify.jpeg)
icon=$(find / -xdev -path '*idlelib/Icons/idle_256.png' 2>/dev/null | head -n 1)
ff -f lavfi -i "mandelbrot=size=640x360:rate=25:end_pts=60" $y4m "$dir/mandelfast.y4m"
ff -i "$dir/demo.y4m" -vf "scroll=horizontal=0.003:vertical=0.001" $y4m "$dir/demoscroll.y4m"
if [ -n "$board" ]; then
    ff -loop 1 -i "$board" -vf "scale=1440:-2,crop=1280:720:x='40+n':y='20+n/2',scale=640:360:flags=bicubic" \
        $y4m "$dir/board.y4m"
    ff -loop 1 -i "$board" -vf "scale=1440:-2,crop=1280:720:x='40+2*n':y='20+n',scale=640:360:flags=bicubic" \
        $y4m "$dir/boardpan1.y4m"
    ff -loop 1 -i "$board" -vf "scale=1440:-2,crop=1280:720:x='40+4*n':y='20+2*n',scale=640:360:flags=bicubic" \
        $y4m "$dir/boardpan2.y4m"
fi
if [ -n "$board2" ]; then
    ff -loop 1 -i "$board2" \
        -vf "scale=2880:-2,zoompan=z='1.3+0.002*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=640x360:fps=25" \
        $y4m "$dir/board2.y4m"
    ff -loop 1 -i "$board2" -vf "scale=1600:-2,crop=1280:720:x='20+3*n':y='10+n',scale=640:360:flags=bicubic" \
        $y4m "$dir/board2pan.y4m"
    if [ -n "$icon" ]; then
        ff -loop 1 -i "$board2" -loop 1 -i "$icon" -filter_complex \
            "[0]scale=640:-2,crop=640:360[bg];[1]scale=96:96[fg];[bg][fg]overlay=x='40+6*n':y='120+2*n'" \
            $y4m "$dir/overlay.y4m"
    fi
fi
# For the meter at other depths and interlaced: board2 at 10 bits, and
# overlay, board, board2, mandel, demo and boardpan1 woven into
# top-field-first frames (16 of them), in DIR/extra.
mkdir -p "$dir/extra"
if [ -f "$dir/board2.y4m" ]; then
    ff -i "$dir/board2.y4m" -pix_fmt yuv420p10le -strict -1 -f yuv4mpegpipe "$dir/extra/board2-10bit.y4m"
fi
for clip in overlay board board2 mandel demo boardpan1; do
    [ -f "$dir/$clip.y4m" ] || continue
    ff -i "$dir/$clip.y4m" -vf "tinterlace=mode=interleave_top,setfield=tff" -pix_fmt yuv420p \
        -f yuv4mpegpipe "$dir/extra/$clip-interlaced.y4m"
done
# Closer to camera footage, in DIR/camera: a pan of 2 pixels a frame with
# the blur of an open shutter (three sub-frames a third of a frame apart,
# averaged), a camera zooming in and panning at once, the demo clip under a
# camera zooming in, and a still photograph with two things moving over it
# (the icon, and a patch of the other photograph going the other way).
mkdir -p "$dir/camera"
if [ -n "$board" ]; then
    ff -loop 1 -i "$board" -vf "scale=1440:-2,crop=1280:720:x='40+4*n/3':y='20+2*n/3',scale=640:360:flags=bicubic,tmix=frames=3,framestep=3" \
        $y4m "$dir/camera/boardblur.y4m"
fi
if [ -n "$board2" ]; then
    ff -loop 1 -i "$board2" \
        -vf "scale=2880:-2,zoompan=z='1.25+0.004*on':x='iw/2-(iw/zoom/2)-200+6*on':y='ih/2-(ih/zoom/2)+3*on':d=1:s=640x360:fps=25" \
        $y4m "$dir/camera/board2zoompan.y4m"
fi
ff -i "$dir/demo.y4m" \
    -vf "scale=1280:720:flags=bicubic,zoompan=z='1+0.006*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=640x360:fps=25" \
    $y4m "$dir/camera/demozoom.y4m"
if [ -n "$board" ] && [ -n "$board2" ] && [ -n "$icon" ]; then
    ff -loop 1 -i "$board" -loop 1 -i "$icon" -loop 1 -i "$board2" -filter_complex \
        "[0]scale=640:-2,crop=640:360[bg];[1]scale=80:80[a];[2]scale=640:-2,crop=160:120:200:100[b];[bg][a]overlay=x='30+5*n':y='60+3*n'[t];[t][b]overlay=x='440-4*n':y='200-n'" \
        $y4m "$dir/camera/boardobjects.y4m"
fi
ls "$dir"/*.y4m "$dir"/extra/*.y4m "$dir"/camera/*.y4m
