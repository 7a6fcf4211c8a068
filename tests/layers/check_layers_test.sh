#!/bin/sh
# scripts/check-layers.sh on a small tree of its own: includes down the
# table pass; an include up the table and a folder the table lacks each
# fail, naming what is wrong.
set -u
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "check_layers_test: $*"; exit 1; }

mkdir -p "$tree/src/low" "$tree/src/mid" "$tree/src/top"
cat >"$tree/README.md" <<'END'
| directory | subject |
|---|---|
| `include/x.h` | not a source folder |
| `src/low` | bottom |
| `src/mid` | middle |
| `src/top` | top |
END
echo '#include "low/a.h"' >"$tree/src/low/a.h"
echo '#include "low/a.h"' >"$tree/src/mid/b.h"
printf '#include "mid/b.h"\n#include "low/a.h"\n#include <vector>\n#include "x.h"\n' >"$tree/src/top/c.cpp"
"$check" "$tree/src" "$tree/README.md" >/dev/null || fail "a tree whose includes go down was refused"

echo '#include "top/c.cpp"' >>"$tree/src/mid/b.h"
out=$("$check" "$tree/src" "$tree/README.md") && fail "an upward include passed"
echo "$out" | grep -q 'mid/b.h includes top/c.cpp' || fail "the upward include is not named: $out"

echo '#include "low/a.h"' >"$tree/src/mid/b.h"
mkdir "$tree/src/stray" && echo '' >"$tree/src/stray/d.h"
out=$("$check" "$tree/src" "$tree/README.md") && fail "a folder outside the table passed"
echo "$out" | grep -q 'stray is not in' || fail "the stray folder is not named: $out"
rm -r "$tree/src/stray"

# The engine names no host record, not even in a comment.
mkdir "$tree/src/engine" && printf '| `src/engine` | engine |\n' >>"$tree/README.md"
echo '// one frame' >"$tree/src/engine/e.h"
"$check" "$tree/src" "$tree/README.md" >/dev/null || fail "an engine free of host records was refused"
echo '// one FrameInfo' >>"$tree/src/engine/e.h"
out=$("$check" "$tree/src" "$tree/README.md") && fail "an engine naming a host record passed"
echo "$out" | grep -q 'engine/e.h:2' || fail "the host record is not named: $out"
echo "check_layers_test: ok"
