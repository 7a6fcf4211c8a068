#!/bin/sh
# The folders of src/ are layers, in the order of the README's table of
# folders: a file includes only from its own folder and from folders listed
# above it. Prints every include that goes sideways or up, and every source
# folder the table does not list, and fails if there is one. The engine
# (src/engine) also never names the host's records: the plug-in's adapter
# (src/plugin) reads them into the engine's own calls.
# Usage: scripts/check-layers.sh [SOURCE_DIR README]   (default: src, README.md)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$root/src}
readme=${2:-$root/README.md}

# The table's src/ folders, top first: "| `src/engine/luma` | ..." rows.
order=$(sed -n 's/^| `src\/\([^`]*\)` |.*/\1/p' "$readme")
if [ -z "$order" ]; then
    echo "check-layers: no table of src/ folders in $readme"
    exit 1
fi

cd "$src" || exit 1
# Every source file, then every quoted include that names a file under src/
# ("file<TAB>included"), judged in one pass.
files=$(find . \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
{
    for file in $files; do printf 'F\t%s\n' "$file"; done
    # shellcheck disable=SC2086
    grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files /dev/null |
        sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/I\t\1\t\2/p' |
        while IFS="$(printf '\t')" read -r kind file included; do
            # Only files under src/: include/ and a file beside this one aside.
            [ -f "$included" ] && printf '%s\t%s\t%s\n' "$kind" "$file" "$included"
        done
} | awk -F '\t' -v order="$order" '
    function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
    BEGIN { n = split(order, folders, "\n"); for (i = 1; i <= n; ++i) rank[folders[i]] = i }
    $1 == "F" {
        from = dir($2)
        if (!(from in rank)) { print "check-layers: " from " is not in the README'"'"'s table of folders (" $2 ")"; bad = 1 }
        next
    }
    {
        from = dir($2); to = dir($3)
        if (from == to || !(from in rank)) next
        if (!(to in rank) || rank[to] >= rank[from]) {
            print "check-layers: " $2 " includes " $3 " (" from " may not include " to ")"; bad = 1
        }
    }
    END {
        if (!bad) print "check-layers: every include goes down a layer"
        exit bad
    }'
status=$?

# The host's records and their header, by name, anywhere in the engine.
if [ -d engine ]; then
    named=$(grep -rnE '\<(FilterTable|FrameInfo|HostFunctions)\>|host_abi\.h' engine)
    if [ -n "$named" ]; then
        echo "$named" | sed 's/^/check-layers: the engine names the host'"'"'s records: /'
        status=1
    else
        echo "check-layers: the engine names none of the host's records"
    fi
fi
exit $status
