#!/bin/bash
# The main job: build the command-line tool and denoise a clip.
#
#   scripts/demo.sh [--sigma S] [--strongest] [INPUT [OUTPUT]] [-- TOOL OPTIONS]
#   scripts/demo.sh --table [--size WxH]
#
# Without INPUT it generates a demo clip (moving content with known clean
# frames plus Gaussian noise of S 8-bit units, fixed seed), filters it and
# reports the PSNR of the noisy and of the filtered clip against the clean
# one. With a Y4M INPUT it denoises that file; any other video file goes
# through ffmpeg (installed if missing), converted to the nearest pixel format
# the tool takes (RGB to 4:4:4, 4:1:1 to 4:2:0, 9 bits to 10, ...). --strongest uses the strongest
# settings (--frame 3 --w3dy 20 --w3dc 20); options after -- go to the tool.
# --table measures the PSNR gain at sigma 2, 3, 5 and 10 for the default and
# the strongest settings and prints it as a Markdown table. --size sets the
# generated clip's frame size (default 640x360).
#
# QUORVANE_JOBS=N caps the build jobs and the tool's threads (default: every
# core), as for scripts/test-all.sh.
#
# On a fresh Debian 12 machine run as root: it installs cmake, g++ and make
# (and ffmpeg only for non-Y4M input) with apt-get, skipping what is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUORVANE_BUILD_DIR:-$root/build/native}"   # another build tree for the tool, if set
work="$build/demo"
tool="$build/src/cli/quorvane"
strongest=(--frame 3 --w3dy 20 --w3dc 20)
jobs=${QUORVANE_JOBS:-$(nproc)}
# The tool's own default is every core; a cap comes first, so that a
# --threads after -- still wins.
threads=()
[ -n "${QUORVANE_JOBS:-}" ] && threads=(--threads "$QUORVANE_JOBS")

sigma=3
size=640x360
table=0
settings=()
paths=()
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sigma) sigma=${2:?--sigma needs a value}; shift 2 ;;
        --strongest) settings=("${strongest[@]}"); shift ;;
        --table) table=1; shift ;;
        --size) size=${2:?--size needs WIDTHxHEIGHT}; shift 2 ;;
        -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --) shift; extra=("$@"); break ;;
        -*) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
        *) paths+=("$1"); shift ;;
    esac
done

say() { echo "demo: $*" >&2; }

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" != 0 ]; then
        say "missing packages: ${missing[*]} (run as root to install them)"
        exit 1
    fi
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

build_tool() {
    install_packages cmake g++ make
    local options=()
    # The tests need GoogleTest's sources; the tool does not.
    [ -d /usr/src/googletest ] || options+=(-DQUORVANE_BUILD_TESTS=OFF)
    if [ ! -f "$build/CMakeCache.txt" ]; then
        say "configuring $build"
        cmake --preset native -B "$build" "${options[@]}" >/dev/null
    fi
    say "building the tool"
    cmake --build "$build" -j"$jobs" --target quorvane >/dev/null
}

# The pixel format the tool takes that is nearest to the source's: its chroma
# layout where the tool has it (4:2:0, 4:2:2, 4:4:4, grey), RGB and palettes
# as 4:4:4, the other subsamplings (4:1:1, 4:1:0, 4:4:0) as 4:2:0, and its
# depth rounded up to 8, 10, 12 or 16 bits. yuv420p when ffprobe cannot tell.
y4m_pix_fmt() {
    local source fmt
    source=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$1" | head -n 1)
    fmt=$(ffprobe -v error -show_pixel_formats -of compact | awk -F'|' -v want="$source" '
        { delete f; for (i = 2; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] } }
        f["name"] == want {
            d = f["bit_depth"] + 0
            depth = d <= 8 ? "" : d <= 10 ? "10le" : d <= 12 ? "12le" : "16le"
            if (f["nb_components"] <= 2 && f["flags:palette"] != 1) { print "gray" depth; exit }
            w = f["log2_chroma_w"]; h = f["log2_chroma_h"]
            layout = f["flags:rgb"] == 1 || f["flags:palette"] == 1 || (w == 0 && h == 0) ? "444" \
                     : w == 1 && h == 0 ? "422" : "420"
            print "yuv" layout "p" depth; exit
        }')
    echo "${fmt:-yuv420p}"
}

# "psnr y 38.214 cb ... all 38.955 frames 48" -> "38.214 38.955"
psnr() { "$tool" --psnr "$1" "$2" | awk '{print $3, $9}'; }

denoise_demo() {   # sigma, then tool options; prints "noisyY noisyAll filteredY filteredAll"
    local s=$1; shift
    mkdir -p "$work"
    "$tool" --make-demo --sigma "$s" --size "$size" "$work/clean.y4m" "$work/noisy-$s.y4m"
    "$tool" --quiet "${threads[@]}" "$@" "$work/noisy-$s.y4m" "$work/filtered-$s.y4m"
    echo "$(psnr "$work/clean.y4m" "$work/noisy-$s.y4m") $(psnr "$work/clean.y4m" "$work/filtered-$s.y4m")"
}

build_tool

if [ $table -eq 1 ]; then
    echo "| sigma (8-bit) | noisy PSNR-Y | default: PSNR-Y | gain | strongest: PSNR-Y | gain |"
    echo "|---|---|---|---|---|---|"
    for s in 2 3 5 10; do
        read -r ny _ dy _ < <(denoise_demo "$s" "${extra[@]}")
        read -r _ _ sy _ < <(denoise_demo "$s" "${strongest[@]}" "${extra[@]}")
        awk -v s="$s" -v n="$ny" -v d="$dy" -v t="$sy" \
            'BEGIN { printf "| %s | %.2f dB | %.2f dB | %+.2f dB | %.2f dB | %+.2f dB |\n", s, n, d, d - n, t, t - n }'
    done
    exit 0
fi

if [ ${#paths[@]} -eq 0 ]; then
    say "denoising the generated demo clip ($size, 48 frames, noise sigma $sigma)"
    read -r ny na fy fa < <(denoise_demo "$sigma" "${settings[@]}" "${extra[@]}")
    awk -v ny="$ny" -v na="$na" -v fy="$fy" -v fa="$fa" 'BEGIN {
        printf "noisy    against clean: PSNR-Y %.2f dB, all planes %.2f dB\n", ny, na
        printf "filtered against clean: PSNR-Y %.2f dB, all planes %.2f dB\n", fy, fa
        printf "gain: %+.2f dB luma, %+.2f dB all planes\n", fy - ny, fa - na
    }'
    say "clips in $work: clean.y4m, noisy-$sigma.y4m, filtered-$sigma.y4m"
    exit 0
fi

input=${paths[0]}
[ -r "$input" ] || { say "cannot read $input"; exit 1; }
base=$(basename "$input")
stem=${base%.*}
if head -c 10 "$input" | grep -q '^YUV4MPEG2'; then
    output=${paths[1]:-$work/$stem.denoised.y4m}
    mkdir -p "$(dirname "$output")"
    "$tool" "${threads[@]}" "${settings[@]}" "${extra[@]}" "$input" "$output"
else
    install_packages ffmpeg
    output=${paths[1]:-$work/$stem.denoised.mkv}
    mkdir -p "$(dirname "$output")"
    pix_fmt=$(y4m_pix_fmt "$input")
    say "decoding $input as $pix_fmt"
    # The video goes through the tool as Y4M; the audio is copied from the input.
    ffmpeg -nostdin -loglevel error -i "$input" -pix_fmt "$pix_fmt" -f yuv4mpegpipe -strict -1 - |
        "$tool" "${threads[@]}" "${settings[@]}" "${extra[@]}" - - |
        ffmpeg -nostdin -loglevel error -y -i - -i "$input" -map 0:v -map '1:a?' -c:v libx264 -crf 14 -c:a copy "$output"
fi
say "wrote $output"
