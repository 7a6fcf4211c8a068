#!/bin/sh
# Every measurement of docs/strength.md in one go: the clips, the grid of
# settings, the fit of --strength auto's table, the report runs (the meter's
# estimates, auto against the defaults) and the summary tables. Takes about
# an hour on 8 busy cores; needs ffmpeg and python3.
# Usage: scripts/strength-table.sh [WORK_DIR] [BUILD_DIR]
set -eu
here=$(dirname "$0")
work=${1:-/tmp/quorvane-strength}
build=${2:-build/native}
mkdir -p "$work"
cmake --build "$build" -j4 --target quorvane y4m_noise
"$here/strength-clips.sh" "$work/clips" "$build"
SIGMAS="0.5 1 2 3 4 5 6 8" "$here/strength-grid.sh" "$work/clips" "$build" > "$work/grid.tsv"
SIGMAS="4 5 6 8" FIRST_SEED=3 FRAMES=3 PAIRS="80:200 96:240 128:320" \
    "$here/strength-grid.sh" "$work/clips" "$build" | tail -n +2 >> "$work/grid.tsv"
"$here/strength-fit.py" "$work/grid.tsv" demo,board,mandel
"$here/strength-report.sh" "$work/clips" "$build" > "$work/report.tsv"
"$here/strength-report.sh" "$work/clips/extra" "$build" | tail -n +2 >> "$work/report.tsv"
"$here/strength-summary.py" "$work/grid.tsv" "$work/report.tsv" demo,board,mandel
