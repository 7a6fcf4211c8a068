#!/bin/sh
# Runs the filter over a grid of settings on every clean clip in DIR with
# Gaussian noise of several known sigmas added (bench/y4m_noise), and prints
# one line per run: clip, sigma, frame, w3dy, w3dc, anime, PSNR of Y, Cb, Cr.
# The luma depends on frame, w3dy and anime only and the chroma on frame and
# w3dc only, so each run steps both strengths together.
# Usage: scripts/strength-grid.sh DIR [BUILD_DIR] > grid.tsv
#   SIGMAS (default "0.5 1 2 3 4 5 6 8"), PAIRS, FRAMES, ANIME (default
#   "0 1"), FIRST_SEED (the noise of the n-th sigma has seed FIRST_SEED + n)
#   and JOBS (default 2) may be set.
set -eu
dir=$1
build=${2:-build/native}
shift 2 2>/dev/null || shift $#
tool=$(realpath "$build/src/cli/quorvane")
noise=$(realpath "$build/bench/y4m_noise")
sigmas=${SIGMAS:-0.5 1 2 3 4 5 6 8}
jobs=${JOBS:-2}
if [ "${1:-}" != --run ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# w3dy:w3dc pairs, up to well past where the gain stops (PAIRS), at the
# radii FRAMES.
pairs=${PAIRS:-0:0 4:4 8:8 12:12 16:16 20:20 24:30 28:40 32:60 40:80 48:120 64:160}
frames=${FRAMES:-1 2 3}
animes=${ANIME:-0 1}
first_seed=${FIRST_SEED:-0}

# One run, as a job of xargs: clip sigma frame w3dy:w3dc anime.
if [ "${1:-}" = --run ]; then
    shift
    clean=$dir/$1.y4m
    noisy=$WORK/$1-$2.y4m
    out=$(mktemp "$WORK/out-XXXXXX")
    y=${4%%:*} c=${4##*:}
    flag=
    [ "$5" = 1 ] && flag=--anime
    "$tool" -q --threads 2 --frame "$3" --w3dy "$y" --w3dc "$c" $flag "$noisy" "$out.y4m"
    set -- "$1" "$2" "$3" "$y" "$c" "$5" $("$tool" --psnr "$clean" "$out.y4m")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$9" "${11}" "${13}"
    rm -f "$out" "$out.y4m"
    exit 0
fi
export WORK="$work"

printf 'clip\tsigma\tframe\tw3dy\tw3dc\tanime\ty\tcb\tcr\n'
for clean in "$dir"/*.y4m; do
    clip=$(basename "$clean" .y4m)
    seed=$first_seed
    for sigma in $sigmas; do
        seed=$((seed + 1))
        "$noise" "$sigma" "$seed" < "$clean" > "$work/$clip-$sigma.y4m"
        set -- $("$tool" --psnr "$clean" "$work/$clip-$sigma.y4m")
        printf '%s\t%s\tnoisy\t-\t-\t-\t%s\t%s\t%s\n' "$clip" "$sigma" "$3" "$5" "$7"
        for frame in $frames; do
            for pair in $pairs; do
                for anime in $animes; do echo "$clip $sigma $frame $pair $anime"; done
            done
        done | xargs -P "$jobs" -n 5 "$0" "$dir" "$build" --run | sort -t "$(printf '\t')" -k3,3n -k4,4n -k6,6n
        rm -f "$work/$clip-$sigma.y4m"
    done
done
