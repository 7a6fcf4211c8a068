#!/bin/sh
# The folders of src/ are layers: a file includes only from its own folder
# and from the folders of lower layers. Prints every include that goes
# sideways or up, and fails if there is one.
# Usage: scripts/check-layers.sh
set -u
cd "$(dirname "$0")/../src"

# A folder's layer; folders of one layer may not include each other.
layer() {
    case $1 in
        engine/dispatch) echo 0 ;;
        engine/lifecycle) echo 1 ;;
        engine/temporal | engine/chroma) echo 2 ;;
        engine/luma) echo 3 ;;   # the column planes hand the temporal sweeps their columns
        engine/driver) echo 4 ;;
        plugin | library) echo 5 ;;   # the plug-in and the library: the engine's two faces
        cli | vapoursynth) echo 6 ;;  # the tool and the VapourSynth plug-in, clients of the library
        *) echo "" ;;
    esac
}

status=0
for file in $(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort); do
    from=$(dirname "$file")
    from_layer=$(layer "$from")
    if [ -z "$from_layer" ]; then
        echo "check-layers: $from is no known layer ($file)"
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
