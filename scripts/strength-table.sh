#!/bin/sh
# Every measurement of docs/strength.md in one go: the clips, the grid of
# settings, the fit of --strength auto's table (its motion columns too), the
# report runs (the meters' estimates, auto against the defaults), the
# summary tables and auto beside hqdn3d. Takes about two hours on 8 busy
# cores; needs ffmpeg and python3.
# Usage: scripts/strength-table.sh [WORK_DIR] [BUILD_DIR]
set -eu
here=$(dirname "$0")
work=${1:-/tmp/quorvane-strength}
build=${2:-build/native}
mkdir -p "$work/still" "$work/moving"
cmake --build "$build" -j4 --target quorvane y4m_noise
"$here/strength-clips.sh" "$work/clips" "$build"
for clip in demo board mandel board2 overlay; do ln -sf "$work/clips/$clip.y4m" "$work/still/"; done
for clip in boardpan1 boardpan2 board2pan mandelfast demoscroll; do ln -sf "$work/clips/$clip.y4m" "$work/moving/"; done
# The first fit, on the five first clips.
SIGMAS="0.5 1 2 3 4 5 6 8" "$here/strength-grid.sh" "$work/still" "$build" > "$work/grid.tsv"
SIGMAS="4 5 6 8" FIRST_SEED=3 FRAMES=3 PAIRS="80:200 96:240 128:320" \
    "$here/strength-grid.sh" "$work/still" "$build" | tail -n +2 >> "$work/grid.tsv"
"$here/strength-fit.py" "$work/grid.tsv" demo,board,mandel
# The motion columns: every clip at sigma 2, 3 and 5, anime on, and the
# motion each noisy clip measures (the grid's seeds).
SIGMAS="2 3 5" ANIME=1 PAIRS="8:8 12:12 16:16 20:20 24:30 32:60 40:80 48:120 64:160" \
    "$here/strength-grid.sh" "$work/clips" "$build" > "$work/motion-grid.tsv"
: > "$work/motion.tsv"
for clean in "$work"/clips/*.y4m; do
    seed=0
    for sigma in 2 3 5; do
        seed=$((seed + 1))
        "$build/bench/y4m_noise" "$sigma" "$seed" < "$clean" > "$work/noisy.y4m"
        echo "$(basename "$clean" .y4m) $sigma $("$build/src/cli/quorvane" --measure --json "$work/noisy.y4m" |
            sed 's/.*"motion": \([0-9.]*\),.*/\1/')" >> "$work/motion.tsv"
    done
done
rm -f "$work/noisy.y4m"
"$here/strength-motion-fit.py" "$work/motion-grid.tsv" "$work/motion.tsv" demo,board,mandel,boardpan2,mandelfast
# Motion columns for the chroma, tried the same way (radius 3 alone).
SIGMAS="2 3 5" ANIME=1 FRAMES=3 PAIRS="16:12 16:16 16:20 16:24 16:30 16:40 16:50 16:60 16:80 16:120" \
    "$here/strength-grid.sh" "$work/clips" "$build" > "$work/chroma-grid.tsv"
"$here/strength-chroma-fit.py" "$work/chroma-grid.tsv" "$work/motion.tsv" demo,board,mandel,boardpan2,mandelfast
# The report, its tables and hqdn3d.
"$here/strength-report.sh" "$work/clips" "$build" > "$work/report.tsv"
SIGMAS="1 2 3 5 8" "$here/strength-report.sh" "$work/clips/extra" "$build" | tail -n +2 >> "$work/report.tsv"
{ cat "$work/grid.tsv"; awk -F'\t' 'NR > 1 && $1 ~ /pan|fast|scroll/' "$work/motion-grid.tsv"; } > "$work/grid-all.tsv"
"$here/strength-summary.py" "$work/grid-all.tsv" "$work/report.tsv" demo,board,mandel,boardpan2,mandelfast
"$here/strength-hqdn3d.sh" "$work/clips" "$build" > "$work/hqdn3d.tsv"
cat "$work/hqdn3d.tsv"
"$here/strength-speed.sh" "$work/clips" "$work/hqdn3d.tsv" "$build"
