#!/bin/sh
# scripts/check-kernel-symbols.sh on small units of its own: each width's
# body in a namespace of its own passes; an inline function shared by an
# AVX2 and an AVX-512 unit (one weak copy for both) and a body named alike
# in both (internal, but one name in a profile) each fail, naming it.
# Usage: kernel_symbols_test.sh CXX
set -u
cxx=${1:?usage: kernel_symbols_test.sh CXX}
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-kernel-symbols.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "kernel_symbols_test: $*"; exit 1; }

# unit FILE WIDTH OPEN CLOSE: the width's entry over a body kept out of
# line, declared between OPEN and CLOSE.
unit() {
    printf '%s\n__attribute__((noinline)) int Twice(int x) { return x + x; }\n%s\nint Entry_%s(int x) { return %sTwice(x) + 1; }\n' \
        "$3" "$4" "$2" "$5" >"$dir/$1.cpp"
    "$cxx" -O2 -c "$dir/$1.cpp" -o "$dir/$1.cpp.o" || fail "cannot compile $1.cpp"
}
run() { "$check" "$dir/$1_avx2.cpp.o" "$dir/$1_avx512.cpp.o" "$dir/plain.cpp.o"; }
printf 'int Plain(int x) { return x; }\n' >"$dir/plain.cpp"
"$cxx" -O2 -c "$dir/plain.cpp" -o "$dir/plain.cpp.o" || fail "cannot compile plain.cpp"

for w in avx2 avx512; do
    unit own_$w $w "namespace quorvane::$w { namespace {" "} }" "quorvane::$w::"
    unit alike_$w $w "namespace quorvane { namespace {" "} }" "quorvane::"
    unit weak_$w $w "namespace quorvane { inline" "}" "quorvane::"
done

run own >/dev/null || fail "bodies in namespaces of their own were refused: $(run own)"
out=$(run alike) && fail "a body named alike in two widths passed"
echo "$out" | grep -q 'Twice.* named alike in alike_avx2.cpp.o and alike_avx512.cpp.o' ||
    fail "the body named alike is not named: $out"
out=$(run weak) && fail "a weak function shared by two widths passed"
echo "$out" | grep -q 'weak symbol .*Twice.* in weak_avx2.cpp.o and weak_avx512.cpp.o' ||
    fail "the shared weak function is not named: $out"
echo "kernel_symbols_test: ok"
