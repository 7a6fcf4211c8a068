#!/bin/sh
# Quick benchmark: the whole process call and its stages at 1440x1080,
# radius 1 and 3, in a few seconds. Figures only; nothing is asserted.
set -eu
cd "$(dirname "$0")/.."
[ -x build/native/bench/quorvane_bench ] || {
    cmake --preset native >/dev/null
    cmake --build build/native -j"$(nproc)" --target quorvane_bench >/dev/null
}
exec build/native/bench/quorvane_bench \
    --benchmark_filter='BM_StageBreakdown/w:1440/h:1080/radius:[13]/anime:0|BM_ProcessFrame/w:(1440/h:1080|720/h:480)/radius:[13]/anime:0/level:[03]|BM_ProcessPair/w:(1440/h:1080|720/h:480)/radius:[13]/anime:0' \
    --benchmark_min_time=0.3 "$@"
