#!/bin/sh
# The kernel units' symbols, read from built objects or static libraries:
# - no weak (inline, template or COMDAT) function is defined in two units
#   compiled for different instruction sets: the linker keeps one copy for
#   every caller, so an AVX-512 copy could run on a processor with AVX2 only;
# - no function is named alike in two units of different instruction sets
#   (each width's forms live in a namespace of their own), so a profile tells
#   the AVX2 and AVX-512 copies of a shared body apart.
# A unit's instruction set is the suffix of its source file's name (_mmx,
# _sse, _sse2, _sse3, _avx2, _avx512; none for portable code), as the build
# names them. Prints each clash and fails if there is one.
# Usage: scripts/check-kernel-symbols.sh FILE...   (NM: the nm to use)
set -u
nm=${NM:-nm}
if [ $# -eq 0 ]; then
    echo "check-kernel-symbols: no objects or libraries given"
    exit 1
fi

# "unit<TAB>type<TAB>symbol" for every defined symbol; `nm -A` names an
# archive's member as archive:member.
report=$(for file in "$@"; do
    if ! "$nm" -A --defined-only "$file" 2>/dev/null; then
        echo "check-kernel-symbols: $nm cannot read $file" >&2
        echo "NM-FAILED"
    fi
done | awk '
    $0 == "NM-FAILED" { failed = 1; next }
    NF >= 3 {
        unit = $1; sub(/:[^:]*$/, "", unit); sub(/^.*[:\/]/, "", unit)
        printf "%s\t%s\t%s\n", unit, $(NF - 1), $NF
    }
    END { if (failed) print "NM-FAILED" }' | awk -F '\t' '
    $0 == "NM-FAILED" { bad = 1; next }
    function isa(unit) {
        if (unit ~ /_avx512\./) return "avx512"
        if (unit ~ /_avx2\./) return "avx2"
        if (unit ~ /_sse3\./) return "sse3"
        if (unit ~ /_sse2\./) return "sse2"
        if (unit ~ /_sse\./) return "sse"
        if (unit ~ /_mmx\./) return "mmx"
        return "plain"
    }
    {
        set = isa($1); type = $2; symbol = $3
        weak = type == "W"
        code = type ~ /^[tTW]$/
        # Compiler-made local labels are no names; the thunks of 32-bit
        # position-independent code (__x86.get_pc_thunk.*) are the
        # same two instructions in every unit, whatever its instruction set;
        # and the sanitizers give every unit local constructors and
        # destructors of one name (_sub_I_NNNNN_N, _sub_D_NNNNN_N).
        if (symbol ~ /^\./ || symbol ~ /^__x86\.get_pc_thunk\./ || (symbol ~ /^_sub_[ID]_[0-9]+_[0-9]+$/ && type ~ /^[tb]$/)) next
        if (weak) {
            if ((symbol, "weak") in firstSet && firstSet[symbol, "weak"] != set && !((symbol, "weakSeen") in told)) {
                print "check-kernel-symbols: weak symbol " symbol " in " firstUnit[symbol, "weak"] " and " $1
                told[symbol, "weakSeen"] = 1; bad = 1
            }
            if (!((symbol, "weak") in firstSet)) { firstSet[symbol, "weak"] = set; firstUnit[symbol, "weak"] = $1 }
        }
        if (code && set != "plain") {
            if ((symbol, "code") in firstSet && firstSet[symbol, "code"] != set && !((symbol, "codeSeen") in told)) {
                print "check-kernel-symbols: " symbol " named alike in " firstUnit[symbol, "code"] " and " $1
                told[symbol, "codeSeen"] = 1; bad = 1
            }
            if (!((symbol, "code") in firstSet)) { firstSet[symbol, "code"] = set; firstUnit[symbol, "code"] = $1 }
        }
        ++symbols
    }
    END {
        if (!symbols) { print "check-kernel-symbols: no symbols read"; bad = 1 }
        if (!bad) print "check-kernel-symbols: " symbols " symbols, each instruction set'"'"'s its own"
        exit bad
    }')
status=$?
# Demangled where c++filt is there.
if command -v c++filt >/dev/null 2>&1; then
    printf '%s\n' "$report" | c++filt
else
    printf '%s\n' "$report"
fi
exit $status
