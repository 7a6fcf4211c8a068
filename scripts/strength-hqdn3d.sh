#!/bin/sh
# --strength auto against ffmpeg's hqdn3d at its best of a few settings, on
# every clean clip in DIR with Gaussian noise of sigma 3 and 5 added
# (bench/y4m_noise, the report's seeds): PSNR-Y of each, and their speed on
# the same noisy clip played 8 times over (256 frames), both on THREADS
# threads (the tool's --threads, ffmpeg's -filter_threads), the median of
# three runs each, reading and writing Y4M files.
# Prints: clip, sigma, noisy, auto, hqdn3d's best and its setting, frames
# per second of auto and of that hqdn3d.
# Usage: scripts/strength-hqdn3d.sh DIR [BUILD_DIR] > hqdn3d.tsv
#   SIGMAS (default "3 5"), THREADS (default 4) and SETTINGS (hqdn3d's
#   luma_spatial:chroma_spatial:luma_tmp:chroma_tmp, space-separated) may be
#   set.
set -eu
dir=$1
build=${2:-build/native}
tool=$build/src/cli/quorvane
noise=$build/bench/y4m_noise
sigmas=${SIGMAS:-3 5}
threads=${THREADS:-4}
settings=${SETTINGS:-2:1.5:3:2.25 3:2.25:4.5:3.375 4:3:6:4.5 6:4.5:9:6.75 8:6:12:9 10:7.5:15:11.25 12:9:18:13.5 16:12:24:18}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

psnr_y() { set -- $("$tool" --psnr "$1" "$2"); echo "$3"; }
hqdn3d() { ffmpeg -loglevel error -y -threads 1 -filter_threads "$threads" -i "$1" -vf "hqdn3d=$2" \
    -pix_fmt yuv420p -f yuv4mpegpipe -strict -1 "$3"; }
# Frames per second of a command over 256 frames, the median of 3 runs.
fps() {
    for run in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        echo "$start $end" | awk '{print 256 / ($2 - $1)}'
    done | sort -g | sed -n 2p
}
printf 'clip\tsigma\tnoisy\tauto\thqdn3d\thqdn3d_setting\tauto_fps\thqdn3d_fps\n'
for clean in "$dir"/*.y4m; do
    clip=$(basename "$clean" .y4m)
    seed=100
    for sigma in 0.5 1 2 3 4 5 6 8; do   # the report's seeds: 101 for 0.5, ...
        seed=$((seed + 1))
        case " $sigmas " in *" $sigma "*) ;; *) continue ;; esac
        "$noise" "$sigma" "$seed" < "$clean" > "$work/noisy.y4m"
        "$tool" -q --strength auto "$work/noisy.y4m" "$work/auto.y4m"
        auto=$(psnr_y "$clean" "$work/auto.y4m")
        best=0 best_setting=
        for s in $settings; do
            hqdn3d "$work/noisy.y4m" "$s" "$work/hq.y4m"
            p=$(psnr_y "$clean" "$work/hq.y4m")
            if awk -v a="$p" -v b="$best" 'BEGIN {exit !(a > b)}'; then best=$p best_setting=$s; fi
        done
        for i in 1 2 3 4 5 6 7 8; do tail -c +$(($(head -n 1 "$work/noisy.y4m" | wc -c) + 1)) "$work/noisy.y4m"; done \
            > "$work/frames"
        { head -n 1 "$work/noisy.y4m"; cat "$work/frames"; } > "$work/long.y4m"
        auto_fps=$(fps "$tool" -q --threads "$threads" --strength auto "$work/long.y4m" "$work/out.y4m")
        hq_fps=$(fps hqdn3d "$work/long.y4m" "$best_setting" "$work/out.y4m")
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%.0f\t%.0f\n' "$clip" "$sigma" "$(psnr_y "$clean" "$work/noisy.y4m")" \
            "$auto" "$best" "$best_setting" "$auto_fps" "$hq_fps"
    done
done
