#!/bin/bash
# Denoise through vspipe gives the tool's bytes: every layout and a few
# depths, field orders, ranges and settings, with the frames asked for in
# order (vspipe), all at once in a shuffled order (from several threads) and
# one at a time from the last; each frame keeps its input's properties;
# and bad arguments are refused with a message that names them.
# Usage: vspipe_test.sh QUORVANE PLUGIN TEST_DIR   (VSPIPE overrides vspipe)
set -uo pipefail
tool=$(realpath "$1")
plugin=$(realpath "$2")
here=$(realpath "$3")
vspipe=${VSPIPE:-vspipe}
command -v "$vspipe" >/dev/null || { echo "vspipe is not on the path: skipped"; exit 77; }
export QUORVANE_VS_TEST_DIR=$here

dir=$(mktemp -d /tmp/quorvane-vs-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$tool" --make-demo --size 64x48 --length 9 --seed 3 "$dir/clean.y4m" "$dir/noisy.y4m" || exit 1

# chroma bits interlacing range settings order
cases="
420  8  p limited -                                                   in
420  8  p limited frame=3                                             shuffled
420  10 t limited frame=2,w3dy=12,w3dc=5,anime=1                      in
420  10 t limited frame=2,w3dy=12,w3dc=5,anime=1                      shuffled
422  12 b limited frame=2,gain_y=10,ofs_y=-5,gain_cb=20,gain_cr=-30,hue=15,gamma=8 in
422  12 b limited frame=3,hue=-20                                     reversed
422  8  p full    frame=1,w3dc=0                                      shuffled
444  8  p full    frame=3,threads=1                                   shuffled
444  16 t limited frame=3,anime=1,threads=2                           in
mono 16 p full    w3dy=40                                             in
mono 8  b limited frame=2                                             shuffled
420  8  p limited strength=medium                                     in
422  8  p full    strength=strong,w3dy=10                             shuffled
"
variants=$(awk 'NF { print $1 "-" $2 "-" $3 "-" $4 }' <<<"$cases" | sort -u)
# shellcheck disable=SC2086
python3 "$here/y4m_variant.py" "$dir/noisy.y4m" "$dir" $variants || exit 1

while read -r chroma bits interlacing range settings order; do
    [ -n "$chroma" ] || continue
    [ "$settings" = - ] && settings=
    what="$chroma $bits-bit I$interlacing $range [$settings] $order"
    input="$dir/$chroma-$bits-$interlacing-$range.y4m"
    options=()
    for item in ${settings//,/ }; do
        name=${item%%=*}
        value=${item#*=}
        if [ "$name" = anime ]; then options+=(--anime); else options+=("--${name//_/-}" "$value"); fi
    done
    "$tool" --quiet "${options[@]}" "$input" "$dir/expected.y4m" || { fail "$what: the tool failed"; continue; }
    if ! "$vspipe" -c y4m -a input="$input" -a plugin="$plugin" -a settings="$settings" -a order="$order" \
        "$here/denoise.vpy" "$dir/out.y4m" 2>"$dir/log"; then
        fail "$what: vspipe failed"
        cat "$dir/log"
        continue
    fi
    # vspipe writes a header of its own; the frames must be the tool's.
    if cmp -s <(tail -n +2 "$dir/expected.y4m") <(tail -n +2 "$dir/out.y4m"); then
        echo "ok: $what"
    else
        fail "$what: the frames differ from the tool's"
    fi
done <<<"$cases"

"$vspipe" -a plugin="$plugin" "$here/props.vpy" --info >"$dir/props.log" 2>&1 || {
    fail "frame properties"
    cat "$dir/props.log"
}

"$vspipe" -a plugin="$plugin" "$here/refused.vpy" --info >"$dir/refused.log" 2>&1 || {
    fail "bad arguments"
    cat "$dir/refused.log"
}

[ $failures -eq 0 ]
