#!/bin/sh
# The folders of src/ are layers, in the order of the README's table of
# folders: a file includes only from its own folder and from folders listed
# above it. Prints every include that goes sideways or up, and every source
# folder the table does not list, and fails if there is one.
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

# A folder's place in the table (0 at the top), empty if it is not there.
layer() {
    n=0
    for folder in $order; do
        [ "$folder" = "$1" ] && { echo $n; return; }
        n=$((n + 1))
    done
}

cd "$src" || exit 1
status=0
for file in $(find . \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort); do
    from=$(dirname "$file")
    from_layer=$(layer "$from")
    if [ -z "$from_layer" ]; then
        echo "check-layers: $from is not in the README's table of folders ($file)"
        status=1
        continue
    fi
    for included in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        [ -f "$included" ] || continue   # include/, or a file beside this one
        to=$(dirname "$included")
        [ "$to" = "$from" ] && continue
        to_layer=$(layer "$to")
        if [ -z "$to_layer" ] || [ "$to_layer" -ge "$from_layer" ]; then
            echo "check-layers: $file includes $included ($from may not include $to)"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "check-layers: every include goes down a layer"
exit $status
