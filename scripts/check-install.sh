#!/bin/bash
# Installs a build of the tool into a temporary prefix (cmake --install) and
# checks what a user gets: the tool and the chunk runner in bin/, their
# manual pages in share/man/man1, rendering without warnings, and their bash
# completions, which complete the options; then the library as a program
# apart from the project uses it (scripts/check-library.sh).
# Usage: scripts/check-install.sh [BUILD_DIR]   (default build/native)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}

prefix=$(mktemp -d /tmp/quorvane-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "check-install: cmake --install failed"; exit 1; }

failures=0
check() {  # description, then the command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
bin=$prefix/bin
completions=$prefix/share/bash-completion/completions

check "bin/quorvane runs" "$bin/quorvane" --version
check "bin/quorvane-chunks runs" bash -c '"$1" --help >/dev/null && "$1" --version >/dev/null' _ "$bin/quorvane-chunks"
if command -v parallel >/dev/null; then
    check "bin/quorvane-chunks runs the quorvane beside it, off the PATH" bash -c '
        "$1/quorvane" --make-demo --size 32x32 --length 4 "$2/clean.y4m" "$2/noisy.y4m" &&
            "$1/quorvane" --quiet "$2/noisy.y4m" "$2/whole.y4m" &&
            PATH=/usr/bin:/bin "$1/quorvane-chunks" -n 2 "$2/noisy.y4m" "$2/joined.y4m" 2>/dev/null &&
            cmp "$2/joined.y4m" "$2/whole.y4m"' _ "$bin" "$prefix"
fi

# Each page: there, rendered by man -l without warnings, with its sections,
# naming every option its command's --help lists.
for command in quorvane quorvane-chunks; do
    page=$prefix/share/man/man1/$command.1
    check "share/man/man1/$command.1 is there" [ -f "$page" ]
    rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$prefix/man-warnings")
    check "man -l renders $command.1 without warnings" [ ! -s "$prefix/man-warnings" ]
    [ -s "$prefix/man-warnings" ] && cat "$prefix/man-warnings"
    check "$command.1 has its sections" grep -q "^SYNOPSIS" <<<"$rendered"
    check "$command.1 names every option of --help" bash -c '
        for o in $("$1" --help | grep -o -- "--[a-z0-9-]*" | sort -u); do
            grep -q -- "$o" <<<"$2" || { echo "missing from the page: $o"; exit 1; }
        done' _ "$bin/$command" "$rendered"
done

# Each completion: there, and completing an option from its first letters
# (the runner's also quorvane's options after --, from the file beside it).
completes() {  # file, function, expected, then the words, the last one completed
    local file=$1 function=$2 expected=$3
    shift 3
    bash -c '
        source "$1"
        COMP_WORDS=("${@:4}"); COMP_CWORD=$(($# - 4))
        "$2"
        [ "${COMPREPLY[*]}" = "$3" ] || { echo "completed to \"${COMPREPLY[*]}\", not \"$3\""; exit 1; }' \
        _ "$file" "$function" "$expected" "$@"
}
check "share/bash-completion/completions/quorvane is there" [ -f "$completions/quorvane" ]
check "the completion completes options" completes "$completions/quorvane" _quorvane --threads quorvane --thr
check "share/bash-completion/completions/quorvane-chunks is there" [ -f "$completions/quorvane-chunks" ]
check "the runner's completion completes its options" \
    completes "$completions/quorvane-chunks" _quorvane_chunks --simd quorvane-chunks --si
check "the runner's completion completes quorvane's options after --" \
    completes "$completions/quorvane-chunks" _quorvane_chunks --threads quorvane-chunks -S host -- --thr

# The library: its files, its exports, and the example built against it.
check "the library, its header, quorvane.pc and the example (scripts/check-library.sh)" \
    scripts/check-library.sh "$build" "$prefix"

[ $failures -eq 0 ]
