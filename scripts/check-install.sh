#!/bin/bash
# Installs a build of the tool into a temporary prefix (cmake --install) and
# checks what a user gets: the tool and the chunk runner in bin/, the manual
# page in share/man/man1, rendering without warnings, and the bash
# completion, which completes the options; then the library as a program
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
page=$prefix/share/man/man1/quorvane.1
completion=$prefix/share/bash-completion/completions/quorvane

check "bin/quorvane runs" "$bin/quorvane" --version
check "bin/quorvane-chunks runs" bash -c '"$1" --help >/dev/null' _ "$bin/quorvane-chunks"
check "share/man/man1/quorvane.1 is there" [ -f "$page" ]
rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$prefix/man-warnings")
check "man -l renders the page without warnings" [ ! -s "$prefix/man-warnings" ]
check "the page has its sections" grep -q "^SYNOPSIS" <<<"$rendered"
check "the page names every option of --help" bash -c '
    for o in $("$1" --help | grep -o -- "--[a-z0-9-]*" | sort -u); do
        grep -q -- "$o" <<<"$2" || { echo "missing from the page: $o"; exit 1; }
    done' _ "$bin/quorvane" "$rendered"
[ -s "$prefix/man-warnings" ] && cat "$prefix/man-warnings"
check "share/bash-completion/completions/quorvane is there" [ -f "$completion" ]
check "the completion completes options" bash -c '
    source "$1"
    COMP_WORDS=(quorvane --thr); COMP_CWORD=1
    _quorvane
    [ "${COMPREPLY[*]}" = --threads ]' _ "$completion"

# The library: its files, its exports, and the example built against it.
check "the library, its header, quorvane.pc and the example (scripts/check-library.sh)" \
    scripts/check-library.sh "$build" "$prefix"

[ $failures -eq 0 ]
