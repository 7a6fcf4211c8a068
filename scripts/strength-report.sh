#!/bin/sh
# For every clean clip in DIR and every sigma: Gaussian noise of that sigma
# added (bench/y4m_noise, seeds of their own, not the grid's), then the
# meter's estimate (--measure --json), and the PSNR-Y of the noisy clip, of
# the defaults and of --strength auto, with auto's choice.
# Usage: scripts/strength-report.sh DIR [BUILD_DIR] > report.tsv
#   SIGMAS (default "0.5 1 2 3 4 5 6 8") may be set.
set -eu
dir=$1
build=${2:-build/native}
tool=$build/src/cli/quorvane
noise=$build/bench/y4m_noise
sigmas=${SIGMAS:-0.5 1 2 3 4 5 6 8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

psnr_y() { set -- $("$tool" --psnr "$1" "$2"); echo "$3"; }
printf 'clip\tsigma\tmeasured_y\tmeasured_cb\tmeasured_cr\tnoisy\tdefaults\tauto\tchoice\n'
for clean in "$dir"/*.y4m; do
    clip=$(basename "$clean" .y4m)
    seed=100
    for sigma in $sigmas; do
        seed=$((seed + 1))
        "$noise" "$sigma" "$seed" < "$clean" > "$work/noisy.y4m"
        json=$("$tool" --measure --json "$work/noisy.y4m")
        figures=$(echo "$json" | sed 's/.*"y": \([0-9.]*\), "cb": \([0-9.]*\), "cr": \([0-9.]*\).*/\1\t\2\t\3/')
        choice=$(echo "$json" | sed 's/.*"options": "\([^"]*\)".*/\1/')
        "$tool" -q "$work/noisy.y4m" "$work/defaults.y4m"
        "$tool" -q --strength auto "$work/noisy.y4m" "$work/auto.y4m"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$clip" "$sigma" "$figures" "$(psnr_y "$clean" "$work/noisy.y4m")" \
            "$(psnr_y "$clean" "$work/defaults.y4m")" "$(psnr_y "$clean" "$work/auto.y4m")" "$choice"
    done
done
