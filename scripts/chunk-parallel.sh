#!/bin/bash
# Denoises one clip in chunks (quorvane --chunk K/N) run by GNU parallel, on
# this machine or on ssh hosts, and joins the chunks in order into one Y4M:
# the same bytes as one whole run. Installed as quorvane-chunks.
set -euo pipefail

me=$(basename "$0")

usage() {
    cat <<EOF
usage: $me [options] [-- quorvane options] INPUT.y4m OUTPUT.y4m

Runs quorvane --chunk K/N for K = 1 .. N with GNU parallel and joins the
chunks in order into OUTPUT ("-" for stdout). OUTPUT appears only when every
chunk is done; a chunk that still fails after its retries fails the job.

  -n, --chunks N       number of chunks (default: 4 per host)
  -S, --sshlogin LOGIN run chunks on this ssh host (repeatable; ":" is this
                       machine; parallel's syntax, e.g. 2/user@host)
  -j, --jobs N         chunks at once on each host (default 1: a chunk uses
                       all of a host's cores)
      --retries N      tries of a chunk, on another host where there is one
                       (default 3)
      --transfer       copy INPUT to each ssh host and the chunks back;
                       without it, INPUT and the chunk directory must have
                       the same path on every host (shared storage)
      --tool PATH      the quorvane to run (default: the one beside this
                       script, else quorvane on each host's PATH)
      --workdir DIR    where the chunks are written (default: a temporary
                       directory beside OUTPUT, removed at the end)
  -h, --help           this text

Options after -- go to quorvane (--frame 3 --w3dy 12 ...; --seek and
--frames select the frames that are cut into chunks).
EOF
}

fail() {
    echo "$me: $*" >&2
    exit 1
}

chunks=""
jobs=1
retries=3
transfer=0
tool=""
workdir=""
logins=()
tool_args=()
paths=()
while [ $# -gt 0 ]; do
    case $1 in
        -n | --chunks) chunks=${2:?"$1 needs a value"}; shift ;;
        -S | --sshlogin) logins+=("${2:?"$1 needs a value"}"); shift ;;
        -j | --jobs) jobs=${2:?"$1 needs a value"}; shift ;;
        --retries) retries=${2:?"$1 needs a value"}; shift ;;
        --transfer) transfer=1 ;;
        --tool) tool=${2:?"$1 needs a value"}; shift ;;
        --workdir) workdir=${2:?"$1 needs a value"}; shift ;;
        -h | --help) usage; exit 0 ;;
        --)
            shift
            # quorvane's options, then the two paths.
            while [ $# -gt 2 ]; do tool_args+=("$1"); shift; done
            paths+=("$@")
            break ;;
        -?*) fail "unknown option $1 (see --help)" ;;
        *) paths+=("$1") ;;
    esac
    shift
done
[ ${#paths[@]} -eq 2 ] || fail "expected an input and an output (see --help)"
input=${paths[0]}
output=${paths[1]}
for n in "$jobs" "$retries" ${chunks:+"$chunks"}; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || fail "expected a positive integer, got \"$n\""
done
for a in "${tool_args[@]+"${tool_args[@]}"}"; do
    case $a in --chunk | --chunk=*) fail "the chunks are this script's: no --chunk for quorvane" ;; esac
done
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian: apt-get install parallel)"
[ -f "$input" ] || fail "$input is not a file: chunks need a file whose length is known"
[ "$output" = - ] || [ -d "$(dirname -- "$output")" ] || fail "no directory for $output"

# Absolute paths: the chunks run in other working directories, or on other
# hosts.
input=$(realpath -- "$input")
if [ -z "$tool" ]; then
    here=$(dirname -- "$(realpath -- "$0")")
    if [ -x "$here/quorvane" ]; then tool=$here/quorvane; else tool=quorvane; fi
elif [[ $tool == */* ]]; then
    tool=$(realpath -- "$tool")
fi
[ ${#logins[@]} -gt 0 ] || logins=(:)
[ -n "$chunks" ] || chunks=$((4 * ${#logins[@]}))

owned_workdir=0
if [ -z "$workdir" ]; then
    parent=$(dirname -- "$output")
    [ "$output" = - ] && parent=.
    workdir=$(mktemp -d "$parent/.quorvane-chunks.XXXXXX")
    owned_workdir=1
else
    mkdir -p -- "$workdir"
fi
workdir=$(realpath -- "$workdir")
joined=""
cleanup() {
    [ -n "$joined" ] && rm -f -- "$joined"
    if [ $owned_workdir = 1 ]; then rm -rf -- "$workdir"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

chunk_file() { printf '%s/chunk-%s.y4m' "$workdir" "$1"; }

# One shell command per chunk, {} standing for K; every word quoted, since
# parallel hands it to a shell, maybe on another host.
cmd="mkdir -p $(printf '%q' "$workdir") && $(printf '%q' "$tool")"
for a in "${tool_args[@]+"${tool_args[@]}"}"; do cmd+=" $(printf '%q' "$a")"; done
cmd+=" --quiet --chunk {}/$chunks $(printf '%q' "$input") $(printf '%q' "$workdir")/chunk-{}.y4m"

par=(parallel --no-notice --halt now,fail=1 --retries "$retries" --jobs "$jobs"
     --joblog "$workdir/joblog" --tag --tagstring "chunk {}/$chunks:")
for l in "${logins[@]}"; do par+=(--sshlogin "$l"); done
if [ $transfer = 1 ]; then
    par+=(--basefile "$input" --return "$workdir/chunk-{}.y4m" --cleanup)
fi

where="this machine"
[ "${logins[*]}" = : ] || where=${logins[*]}
echo "$me: $chunks chunks of $input on $where" >&2
if ! "${par[@]}" "$cmd" ::: $(seq 1 "$chunks"); then
    failed=$(awk 'NR > 1 && $7 != 0 && $8 == 0 { for (i = 9; i <= NF; ++i) if ($i == "--chunk") { split($(i + 1), k, "/"); print k[1] } }' \
        "$workdir/joblog" | sort -n | uniq | tr '\n' ' ')
    if [ -n "$failed" ]; then
        fail "chunk ${failed% } of $chunks failed after $retries tries (its message is above); no output written"
    fi
    fail "the chunks did not all run (parallel failed); no output written"
fi

# Join: the first chunk's header, then every chunk's frames in order. The
# headers must agree (they are the input's).
header=$(head -n 1 -- "$(chunk_file 1)")
for k in $(seq 1 "$chunks"); do
    [ -f "$(chunk_file "$k")" ] || fail "chunk $k of $chunks is missing; no output written"
    [ "$(head -n 1 -- "$(chunk_file "$k")")" = "$header" ] ||
        fail "chunk $k of $chunks has another header than chunk 1; no output written"
done
join_chunks() {
    cat -- "$(chunk_file 1)"
    for k in $(seq 2 "$chunks"); do tail -n +2 -- "$(chunk_file "$k")"; done
}
if [ "$output" = - ]; then
    join_chunks
else
    # A link to the output is followed, so that the link stays.
    target=$(realpath -m -- "$output")
    joined=$(mktemp "$(dirname -- "$target")/.$(basename -- "$target").part-XXXXXX")
    join_chunks >"$joined" || fail "cannot write $output"
    chmod "$(printf '%o' $((0666 & ~$(umask))))" -- "$joined"
    mv -f -- "$joined" "$target"
    joined=""
fi
echo "$me: joined $chunks chunks into $output" >&2
