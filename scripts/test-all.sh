#!/bin/bash
# Runs every test of the project on every target, installing what it needs:
#   native x86-64 Linux          all tests
#   install                      cmake --install into a temporary prefix:
#                                the tool, its manual page, its completion
#   native with ASan and UBSan   all tests
#   native with TSan             the engine's threads: the thread pool, every
#                                thread count's frames, the call orders, and
#                                the tool's runner
#   32-bit Linux, qemu-i386      all tests but the heavy ones (small frames)
#   32-bit and 64-bit Windows    the plug-in checked from the outside, and
#                                loaded by a Windows test host under Wine
# Every target with tests also holds the plug-in's frames to the golden
# frames (tests/data/golden).
#   valgrind memcheck            one end-to-end run of the test host
#   fuzz                         the Y4M reader under libFuzzer, 60 seconds
#   bench                        the quick benchmark (figures only)
# Usage: scripts/test-all.sh [step ...]   (default: every step)
# QUORVANE_JOBS sets the build and test jobs (default: one per core).
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${QUORVANE_JOBS:-$(nproc)}
passed=0
failed=0
failed_steps=()

run_step() {
    local name=$1
    shift
    local start=$SECONDS
    echo "=== $name"
    if "$@"; then
        passed=$((passed + 1))
        echo "=== $name: passed in $((SECONDS - start)) s"
    else
        failed=$((failed + 1))
        failed_steps+=("$name")
        echo "=== $name: FAILED after $((SECONDS - start)) s"
    fi
}

build() {  # preset [targets...]
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null &&
        cmake --build "build/$preset" -j"$jobs" "$@" 2>&1 | grep -Ev '^\[ *[0-9]+%\]|^(Scanning|Consolidate|Built target)'
    return "${PIPESTATUS[0]}"
}

step_native() { build native && ctest --preset native -j"$jobs"; }
step_install() { build native && scripts/check-install.sh build/native; }
step_sanitize() { build sanitize && ctest --preset sanitize -j"$jobs"; }
step_tsan() {
    build tsan --target driver_tests pipeline_tests robustness_tests cli_tests || return 1
    local t=build/tsan/tests
    export TSAN_OPTIONS=halt_on_error=1
    $t/driver/driver_tests --gtest_filter='ThreadPool*:ThreadCount*' &&
        $t/pipeline/pipeline_tests --gtest_filter='EngineThreads*' &&
        $t/robustness/robustness_tests --gtest_filter='ThreadLifecycle*' &&
        $t/cli/cli_tests --gtest_filter='ParallelRunner*:*LargeOutput*'
}
step_i386() { build i386 && ctest --preset i386 -j"$jobs"; }
step_win32() { build win32 --target quorvane_plugin && scripts/check-plugin.sh build/win32/src/quorvane.auf; }
step_windows() { scripts/windows-tests.sh; }
step_valgrind() { scripts/valgrind-check.sh; }
step_fuzz() { scripts/fuzz-y4m.sh 60; }
step_bench() { scripts/bench-quick.sh; }

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(native install sanitize tsan i386 win32 windows valgrind fuzz bench)

scripts/install-deps.sh all || exit 1
for s in "${steps[@]}"; do
    case "$s" in
        windows) [ -x scripts/windows-tests.sh ] || continue ;;
        valgrind) [ -x scripts/valgrind-check.sh ] || continue ;;
    esac
    run_step "$s" "step_$s"
done

[ $failed -gt 0 ] && echo "failed steps: ${failed_steps[*]}"
echo "test-all: $passed passed, $failed failed"
[ $failed -eq 0 ]
