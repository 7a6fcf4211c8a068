#!/bin/sh
# One end-to-end run of the test host under valgrind memcheck: every stage of
# the process call on a small clip, at both kernel levels; any error fails.
set -eu
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || scripts/install-deps.sh all
[ -x build/native/tests/pipeline/pipeline_tests ] || {
    cmake --preset native >/dev/null
    cmake --build build/native -j"$(nproc)" --target pipeline_tests >/dev/null
}
exec valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --track-origins=yes --quiet \
    build/native/tests/pipeline/pipeline_tests --gtest_filter='PipelineTest.CacheHistoryNeverChangesAResult'
