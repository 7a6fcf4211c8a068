#!/bin/bash
# Checks the installed library as a program written apart from the project
# uses it: the exported symbols (quorvane_* only, from the shared library
# and from anything linked with the static one), the soname, the header
# and quorvane.pc; then builds examples/denoise.c with
# `pkg-config --cflags --libs quorvane` (and once against the static
# library), runs it on clips the tool also filters and compares the bytes:
# 8 and 10 bits, 4:2:0 and 4:4:4, progressive and interlaced, and a clip
# shorter than the temporal window.
# Usage: scripts/check-library.sh [BUILD_DIR [PREFIX]]
#   PREFIX: where the build is installed already (default: a temporary one)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/native}
work=$(mktemp -d /tmp/quorvane-library.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=${2:-}
if [ -z "$prefix" ]; then
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "check-library: cmake --install failed"; exit 1; }
fi

failures=0
check() {  # description, then the command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
pc=$(find "$prefix" -name quorvane.pc | head -1)
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_PATH=$(dirname "$pc")
only_quorvane() {  # a shared object's defined dynamic symbols: quorvane_* alone (and, with
                   # std_too, the standard library's template instances, which
                   # keep their default visibility wherever they are compiled)
    local other
    other=$(nm -D --defined-only "$1" | awk '{ print $3 }' | grep -v '^quorvane_')
    [ "${2:-}" = std_too ] && other=$(echo "$other" | c++filt | grep -v -E '^([^ (]+ )?std::|^(typeinfo|typeinfo name|vtable) for std::' |
        grep -v '^$')
    [ -z "$other" ] || { echo "exported beyond the API from $1:"; echo "$other" | head -20; return 1; }
}

check "quorvane.pc is installed" [ -n "$pc" ]
check "the header quorvane/quorvane.h is installed" [ -f "$prefix/include/quorvane/quorvane.h" ]
check "the host's records (host_abi.h) are not installed" [ ! -e "$prefix/include/quorvane/host_abi.h" ]
check "libquorvane.so has the soname libquorvane.so.0" \
    bash -c 'readelf -d "$1" | grep -q "SONAME.*\[libquorvane.so.0\]"' _ "$libdir/libquorvane.so"
check "libquorvane.a is installed" [ -f "$libdir/libquorvane.a" ]
check "libquorvane.so exports only quorvane_* symbols" only_quorvane "$libdir/libquorvane.so"
# The whole static library in a shared object of a caller's: its hidden
# objects add nothing to what that object exports.
g++ -shared -o "$work/whole.so" -Wl,--whole-archive "$libdir/libquorvane.a" -Wl,--no-whole-archive -lpthread
check "a shared object holding all of libquorvane.a exports no symbol of the project's but quorvane_*" \
    only_quorvane "$work/whole.so" std_too

cflags=$(pkg-config --cflags quorvane) && libs=$(pkg-config --libs quorvane)
check "pkg-config knows quorvane" [ -n "$libs" ]
# shellcheck disable=SC2086
check "examples/denoise.c builds with pkg-config (C99, no warnings)" \
    gcc -std=c99 -Wall -Wextra -pedantic -Werror examples/denoise.c $cflags $libs -Wl,-rpath,"$libdir" \
        -o "$work/denoise"
static_libs=$(pkg-config --static --libs quorvane | sed "s|-lquorvane|$libdir/libquorvane.a|")
# shellcheck disable=SC2086
check "examples/denoise.c builds against the static library" \
    gcc -std=c99 -Wall -Werror examples/denoise.c $cflags $static_libs -o "$work/denoise-static"
check "the static build needs no libquorvane.so" \
    bash -c '! ldd "$1" | grep -q libquorvane' _ "$work/denoise-static"

tool=$build/src/cli/quorvane
"$tool" --make-demo --size 70x46 --length 9 --sigma 3 "$work/clean.y4m" "$work/noisy.y4m" >/dev/null 2>&1
"$tool" --make-demo --size 64x32 --length 3 --sigma 3 "$work/clean3.y4m" "$work/short.y4m" >/dev/null 2>&1

# A variant of an 8-bit 4:2:0 clip: at BITS (samples scaled up, low bits
# made from the position), 4:4:4 (chroma repeated), interlaced; as Y4M for
# the tool and raw frames for the example.
variant() {  # source.y4m bits chroma(420|444) interlaced(0|1) out.y4m out.raw
    python3 - "$@" <<'PY'
import sys
src, bits, chroma, interlaced, out_y4m, out_raw = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1", sys.argv[5], sys.argv[6]
data = open(src, "rb").read()
header, rest = data.split(b"\n", 1)
tokens = header.split(b" ")
w = int(next(t for t in tokens if t.startswith(b"W"))[1:]); h = int(next(t for t in tokens if t.startswith(b"H"))[1:])
cw, ch = (w + 1) // 2, (h + 1) // 2
size = w * h + 2 * cw * ch
frames = []
while rest:
    line, rest = rest.split(b"\n", 1)
    frames.append(rest[:size]); rest = rest[size:]
def plane_out(samples):
    if bits == 8: return bytes(samples)
    out = bytearray()
    for i, s in enumerate(samples):
        v = (s << (bits - 8)) | (i * 7 % (1 << (bits - 8)))
        out += bytes((v & 255, v >> 8))
    return bytes(out)
def chroma_out(plane):
    if chroma == "420": return plane
    full = []
    for y in range(h):
        row = plane[(y // 2) * cw:(y // 2 + 1) * cw]
        full += [row[x // 2] for x in range(w)]
    return full
colour = {"420": "420", "444": "444"}[chroma] + ("" if bits == 8 else "p%d" % bits)
head = b"YUV4MPEG2 W%d H%d F25:1 I%s A1:1 C%s\n" % (w, h, b"t" if interlaced else b"p", colour.encode())
with open(out_y4m, "wb") as y4m, open(out_raw, "wb") as raw:
    y4m.write(head)
    for f in frames:
        y, cb, cr = list(f[:w * h]), list(f[w * h:w * h + cw * ch]), list(f[w * h + cw * ch:])
        payload = plane_out(y) + plane_out(chroma_out(cb)) + plane_out(chroma_out(cr))
        y4m.write(b"FRAME\n" + payload); raw.write(payload)
PY
}
raw_of() {  # y4m -> its frames' payloads
    python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
header, rest = data.split(b"\n", 1)
out = bytearray()
for part in rest.split(b"FRAME\n")[1:]: out += part
open(sys.argv[2], "wb").write(out)' "$1" "$2"
}

compare() {  # source bits chroma interlaced radius
    local name="$3 $2-bit $([ "$4" = 1 ] && echo interlaced || echo progressive), radius $5, $(basename "$1" .y4m)"
    local base=$work/$2-$3-$4-$5-$(basename "$1" .y4m)
    local w h
    w=$(head -1 "$1" | grep -o ' W[0-9]*' | cut -c3-)
    h=$(head -1 "$1" | grep -o ' H[0-9]*' | cut -c3-)
    variant "$1" "$2" "$3" "$4" "$base.y4m" "$base.raw"
    "$tool" --quiet --frame "$5" "$base.y4m" "$base-tool.y4m" && raw_of "$base-tool.y4m" "$base-tool.raw"
    local flags=()
    [ "$4" = 1 ] && flags+=(--interlaced)
    "$work/denoise" "$w" "$h" "$3" "$2" "${flags[@]}" --radius "$5" "$base.raw" "$base-lib.raw" 2>/dev/null
    check "the example gives the tool's bytes: $name" cmp -s "$base-tool.raw" "$base-lib.raw"
}
compare "$work/noisy.y4m" 8 420 0 1
compare "$work/noisy.y4m" 8 420 1 3
compare "$work/noisy.y4m" 10 420 0 2
compare "$work/noisy.y4m" 10 420 1 1
compare "$work/noisy.y4m" 8 444 0 2
compare "$work/noisy.y4m" 10 444 1 3
compare "$work/short.y4m" 8 420 0 3
"$work/denoise-static" 64 32 420 8 --radius 3 "$work/8-420-0-3-short.raw" "$work/static.raw" 2>/dev/null
check "the static build gives the same bytes" cmp -s "$work/8-420-0-3-short-tool.raw" "$work/static.raw"

[ $failures -eq 0 ]
