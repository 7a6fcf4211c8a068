#!/usr/bin/env bash
# The plug-in through a real Windows loader. Two pairs of runs:
#   win32: the product quorvane.auf (i686) under 32-bit Wine  <->  the i386 Linux build
#   win64: the x86-64 Windows build under wine64              <->  the native Linux build
# Each run is tests/windows/plugin_host, which loads the plug-in by file name,
# checks its record, drives init, update, process, the settings window, flush
# and exit at SIMD levels 1, 2 (64-bit builds: 3) and 0, and prints a hash of
# every input and output frame. A run passes when its exit code is 0; a pair
# passes when both runs print the same hashes. The same two Windows builds
# are then held to the golden frames (plugin_host --golden, tests/data/golden):
# every output frame against the table of the processor's reciprocal
# estimate, which each run measures itself (under 32-bit Wine through
# qemu-i386, the exact estimate's table). quorvane.auf is also checked
# from the outside (scripts/check-plugin.sh), and the unit tests of the
# Windows-specific code (the SSE probe's exception guard, the settings window)
# run under both Wines.
#
# Usage: scripts/windows-tests.sh
# Environment (optional): JOBS, parallel compile jobs (default 4);
# QUORVANE_WINE_HOME, where the two Wine prefixes live (default
# ~/.cache/quorvane-wine; made on first use, about 20 s each).
#
# Wine runs without a display: the prefixes select Wine's null graphics
# driver, under which windows, controls and fonts exist and messages flow.
#
# The i386 Linux program is executed directly, the way scripts/run32.sh runs
# the 32-bit Wine loader: natively where the kernel runs 32-bit code, through
# the qemu-i386 binfmt entry (which run32.sh registers) where it cannot. Both
# sides of the pair then run on the same processor model. Forcing qemu-i386
# on a machine whose Wine runs natively would not compare: qemu 7.2 computes
# the SSE reciprocal estimate (rcpss/rcpps) exactly, where processors return
# a 12-bit estimate, and the filter's quotients are built on that estimate.
#
# Where 32-bit code is emulated (an enabled binfmt_misc entry runs i386 ELF
# programs through qemu, as scripts/run32.sh sets up), the win32 pair runs
# with QUORVANE_THREADS=1: 32-bit Wine under qemu-i386 cannot run a second
# thread at all (the emulator dies in Wine's fault handler as soon as a
# program calls CreateThread, whatever the program), so the plug-in must stay
# on the host's thread there. The i386 Linux side runs on the engine's
# threads all the same (qemu-i386 runs 32-bit Linux threads well), so that
# the 32-bit threaded path is tested: it runs the 4-thread pass that the
# Wine side leaves out (with one line saying so), whose hash lines repeat
# its level 2 pass's, and which it checks against that pass itself. The
# pair is compared on the distinct hash lines of each, which name every
# frame by level, clip, settings and number. The win64 pair runs natively
# and keeps every pass on the engine's threads.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-4}
wine_home=${QUORVANE_WINE_HOME:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/quorvane-wine}
out=build/windows-tests
failures=()
start=$SECONDS

say() { printf 'windows-tests: %s\n' "$*"; }
fail() {
    failures+=("$1")
    say "FAILED: $1"
}

# ---- Wine ---------------------------------------------------------------------
export WINEDEBUG=-all
# No crash debugger: a program that crashes ends at once with a failing
# exit code instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
prefix32=$wine_home/prefix32
prefix64=$wine_home/prefix64
wine64=/usr/lib/wine/wine64

# Packages, the binfmt entry if 32-bit code needs one, the 32-bit prefix.
WINEPREFIX=$prefix32 scripts/run32.sh --setup || { say "cannot set up 32-bit Wine"; exit 1; }
if [ ! -f "$prefix64/system.reg" ]; then
    say "creating 64-bit prefix $prefix64"
    mkdir -p "$wine_home"
    WINEPREFIX=$prefix64 WINEARCH=win64 "$wine64" wineboot -i >/dev/null 2>&1
    [ -d "$prefix64/drive_c/windows/system32" ] || { say "cannot create $prefix64"; exit 1; }
fi

null_graphics() {  # prefix command...
    local prefix=$1
    shift
    [ -f "$prefix/.quorvane-null-graphics" ] && return 0
    WINEPREFIX=$prefix "$@" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
        touch "$prefix/.quorvane-null-graphics"
}
# 32-bit code through qemu: the test of scripts/run32.sh (an enabled
# binfmt_misc entry for i386 ELF programs whose interpreter is qemu's).
emulated32() {
    local entry
    for entry in /proc/sys/fs/binfmt_misc/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [ -f "$entry" ] || continue
        grep -qx enabled "$entry" 2>/dev/null || continue
        grep -q '^interpreter .*qemu' "$entry" 2>/dev/null || continue
        grep -q '^magic 7f454c4601010100000000000000000002000300' "$entry" 2>/dev/null && return 0
    done
    return 1
}
# The environment of the win32 pair's runs (see the header).
threads32=()
if emulated32; then
    threads32=(env QUORVANE_THREADS=1)
    say "32-bit code is emulated: the win32 pair runs on one thread"
fi

null_graphics "$prefix32" scripts/run32.sh || { say "cannot select the null graphics driver in $prefix32"; exit 1; }
null_graphics "$prefix64" "$wine64" || { say "cannot select the null graphics driver in $prefix64"; exit 1; }

# ---- builds -------------------------------------------------------------------
unit_tests=(dispatch_tests settings_tests windows_tests)

build() {  # preset targets...: plugin_host depends on the plug-in
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null || return 1
    cmake --build "build/$preset" -j"$jobs" --target "$@" 2>&1 |
        grep -Ev '^\[ *[0-9]+%\]|^(Scanning|Consolidate|Built target)'
    return "${PIPESTATUS[0]}"
}
for preset in native i386 win32 win64; do
    say "building $preset"
    case $preset in
        win*) targets=(plugin_host "${unit_tests[@]}") ;;
        *) targets=(plugin_host) ;;
    esac
    build "$preset" "${targets[@]}" || { say "build of $preset failed"; exit 1; }
done

plugin_of() {  # preset file-name
    find "build/$1" -name "$2" -not -path '*/CMakeFiles/*' | head -n 1
}

scripts/check-plugin.sh "$(plugin_of win32 quorvane.auf)" || fail "quorvane.auf from the outside"

# ---- runs ---------------------------------------------------------------------
mkdir -p "$out"

# run name directory command...: runs in directory; stdout to $out/name.out.
run() {
    local name=$1 dir=$2
    shift 2
    local t0=$SECONDS rc
    (cd "$dir" && timeout 300 "$@") >"$out/$name.out" 2>"$out/$name.err"
    rc=$?
    # 32-bit Wine under qemu-i386 now and then hangs or dies before the
    # program prints its first line (its wineserver gone: "wineserver
    # crashed"). Such a run tested nothing; it runs once more, with a line
    # saying so. A program that hangs by itself hangs again and fails.
    if [ $rc -ne 0 ] && [ ! -s "$out/$name.out" ] && [[ $name == win32* ]]; then
        say "$name: exit $rc before any output ($(tr -d '\r' <"$out/$name.err" | tail -n 1)); once more"
        WINEPREFIX=$prefix32 /usr/lib/wine/wineserver -k >/dev/null 2>&1
        (cd "$dir" && timeout 300 "$@") >"$out/$name.out" 2>"$out/$name.err"
        rc=$?
    fi
    # plugin_host ends with its count of checks, GoogleTest with its count of tests.
    local summary
    summary=$(grep -a -E '^(passed|FAILED): |^\[  PASSED  \]' "$out/$name.out" | tr -d '\r' | tail -n 1)
    say "$name: exit $rc in $((SECONDS - t0)) s${summary:+ ($summary)}"
    if [ $rc -ne 0 ]; then
        grep -a -E '^FAILED|Failure|^\[  FAILED' "$out/$name.out" | head -n 20 | sed 's/^/    /'
        fail "$name exits with $rc (output in $out/$name.out)"
    fi
}

auf32=$(plugin_of win32 quorvane.auf)
auf64=$(plugin_of win64 quorvane.auf)
so32=$(plugin_of i386 quorvane.so)
so64=$(plugin_of native quorvane.so)
# The Windows hosts load the plug-in by its bare file name from the folder it
# sits in, as the video editor does.
WINEPREFIX=$prefix32 run win32 "$(dirname "$auf32")" \
    "${threads32[@]}" "$root/scripts/run32.sh" "$root/build/win32/tests/windows/plugin_host.exe" quorvane.auf
WINEPREFIX=$prefix64 WINEARCH=win64 run win64 "$(dirname "$auf64")" \
    "$wine64" "$root/build/win64/tests/windows/plugin_host.exe" quorvane.auf
# Wine takes the data folder's Unix path through its Z: drive.
WINEPREFIX=$prefix32 run win32-golden "$(dirname "$auf32")" \
    "${threads32[@]}" "$root/scripts/run32.sh" "$root/build/win32/tests/windows/plugin_host.exe" --golden "$root/tests/data/golden" quorvane.auf
WINEPREFIX=$prefix64 WINEARCH=win64 run win64-golden "$(dirname "$auf64")" \
    "$wine64" "$root/build/win64/tests/windows/plugin_host.exe" --golden "$root/tests/data/golden" quorvane.auf
for name in win32-golden win64-golden; do
    grep -a -E '^golden: (golden-rcp|cannot check)' "$out/$name.out" | tr -d '\r' | sed "s/^golden:/    $name:/"
done
run i386 . build/i386/tests/windows/plugin_host "$root/$so32"
run native . build/native/tests/windows/plugin_host "$root/$so64"
for t in "${unit_tests[@]}"; do
    WINEPREFIX=$prefix32 run "win32-$t" . "${threads32[@]}" scripts/run32.sh "build/win32/tests/${t%_tests}/$t.exe"
    WINEPREFIX=$prefix64 WINEARCH=win64 run "win64-$t" . "$wine64" "build/win64/tests/${t%_tests}/$t.exe"
done

# ---- comparisons --------------------------------------------------------------
# Each frame's line once: a pass one side leaves out (the 4-thread pass of
# 32-bit Wine under emulation) repeats lines of a pass both run, and a frame
# processed again from the cache repeats its own line; each run checks those
# repeats against the first itself.
hashes() { grep -a -E '^(input|frame) ' "$out/$1.out" | tr -d '\r' | sort -u; }

compare() {  # windows linux
    local differing total
    total=$(hashes "$1" | grep -c '^frame ')
    if [ "$total" -eq 0 ]; then
        fail "$1: no frames to compare"
        return
    fi
    if [ "$(hashes "$1" | wc -l)" -ne "$(hashes "$2" | wc -l)" ]; then
        fail "$1 and $2 print different numbers of hashes"
        return
    fi
    differing=$(diff <(hashes "$1") <(hashes "$2") | grep -c '^<')
    if [ "$differing" -eq 0 ]; then
        say "$1 = $2: all $total output frames byte-identical"
    else
        diff <(hashes "$1") <(hashes "$2") | head -n 8 | sed 's/^/    /'
        fail "$1 and $2 differ in $differing hash lines"
    fi
}
compare win32 i386
compare win64 native

say "done in $((SECONDS - start)) s"
if [ ${#failures[@]} -gt 0 ]; then
    say "${#failures[@]} failed: ${failures[*]}"
    exit 1
fi
say "passed"
