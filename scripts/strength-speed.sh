#!/bin/sh
# The speed of --strength auto against ffmpeg's hqdn3d pipeline at its best
# setting, on the same noisy file, run alternately: for every clean clip in
# DIR and every sigma, Gaussian noise added (bench/y4m_noise, the report's
# seeds), the clip played 8 times over (256 frames), then ROUNDS rounds of
#   the tool, --strength auto (measuring the first frames, then filtering),
#   the tool with auto's choice given as options (filtering alone),
#   ffmpeg with hqdn3d at the setting HQDN3D.tsv names for that clip and
#   sigma (scripts/strength-hqdn3d.sh's output),
# each reading and writing Y4M files on THREADS threads (the tool's
# --threads, ffmpeg's -filter_threads). Prints the median frames per second
# of each, their ratio, the median processor time per frame (user and
# system, milliseconds) of auto and of hqdn3d, and the load average before
# and after the clip. On a shared machine the wall figures follow the load;
# the processor times less so.
# Usage: scripts/strength-speed.sh DIR HQDN3D.tsv [BUILD_DIR] > speed.tsv
#   SIGMAS (default "3 5"), THREADS (default 4), ROUNDS (default 7) may be
#   set.
set -eu
dir=$1
table=$2
build=${3:-build/native}
tool=$build/src/cli/quorvane
noise=$build/bench/y4m_noise
sigmas=${SIGMAS:-3 5}
threads=${THREADS:-4}
rounds=${ROUNDS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall and processor seconds (user and system) of one run: "wall cpu".
seconds() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
    awk '{print $1, $2 + $3}' "$work/time"
}
# Median frames per second of the wall times, and median processor
# milliseconds per frame.
median_fps() { cut -d ' ' -f 1 "$1" | sort -g | awk '{v[NR] = $1} END {print 256 / v[int((NR + 1) / 2)]}'; }
median_cpu() { cut -d ' ' -f 2 "$1" | sort -g | awk '{v[NR] = $1} END {print 1000 * v[int((NR + 1) / 2)] / 256}'; }
load() { cut -d ' ' -f 1 /proc/loadavg; }
printf 'clip\tsigma\thqdn3d_setting\tauto_fps\tauto_options_fps\thqdn3d_fps\tauto_over_hqdn3d\tauto_cpu_ms\thqdn3d_cpu_ms\tload_before\tload_after\n'
for clean in "$dir"/*.y4m; do
    clip=$(basename "$clean" .y4m)
    seed=100
    for sigma in 0.5 1 2 3 4 5 6 8; do   # the report's seeds: 101 for 0.5, ...
        seed=$((seed + 1))
        case " $sigmas " in *" $sigma "*) ;; *) continue ;; esac
        setting=$(awk -v c="$clip" -v s="$sigma" '$1 == c && $2 == s {print $6}' "$table")
        [ -n "$setting" ] || continue
        "$noise" "$sigma" "$seed" < "$clean" > "$work/noisy.y4m"
        header=$(head -n 1 "$work/noisy.y4m" | wc -c)
        { head -n 1 "$work/noisy.y4m"
          for i in 1 2 3 4 5 6 7 8; do tail -c +$((header + 1)) "$work/noisy.y4m"; done; } > "$work/long.y4m"
        options=$("$tool" --measure --json "$work/long.y4m" | sed 's/.*"options": "\([^"]*\)".*/\1/')
        before=$(load)
        : > "$work/auto" && : > "$work/options" && : > "$work/hq"
        round=0
        while [ "$round" -lt "$rounds" ]; do
            round=$((round + 1))
            seconds "$tool" -q --threads "$threads" --strength auto "$work/long.y4m" "$work/out.y4m" >> "$work/auto"
            seconds ffmpeg -loglevel error -y -threads 1 -filter_threads "$threads" -i "$work/long.y4m" \
                -vf "hqdn3d=$setting" -pix_fmt yuv420p -f yuv4mpegpipe -strict -1 "$work/out.y4m" >> "$work/hq"
            # shellcheck disable=SC2086
            seconds "$tool" -q --threads "$threads" $options "$work/long.y4m" "$work/out.y4m" >> "$work/options"
        done
        a=$(median_fps "$work/auto") o=$(median_fps "$work/options") h=$(median_fps "$work/hq")
        printf '%s\t%s\t%s\t%.0f\t%.0f\t%.0f\t%.2f\t%.2f\t%.2f\t%s\t%s\n' "$clip" "$sigma" "$setting" "$a" "$o" "$h" \
            "$(echo "$a $h" | awk '{print $1 / $2}')" "$(median_cpu "$work/auto")" "$(median_cpu "$work/hq")" \
            "$before" "$(load)"
    done
done
