#!/bin/bash
# Denoises one clip in chunks (quorvane --chunk K/N) run by GNU parallel, on
# this machine or on ssh hosts, and joins the chunks in order into one Y4M:
# the same bytes as one whole run. Installed as quorvane-chunks.
#
# Before any chunk runs, quorvane itself checks the options, the input and
# the output (quorvane --check), so that everything it refuses is refused
# once, in its words; and with several hosts, each host's quorvane says what
# its bytes depend on (quorvane --fingerprint), so that chunks that would
# not join into one run's bytes are never made. The output is written as
# quorvane writes it: a file under a temporary name beside it, put in place
# when complete with the mode and owner of the file it replaces; a pipe, a
# device or an open descriptor directly.
set -euo pipefail

me=$(basename "$0")
version=0.1.0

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
      --simd LEVEL     run every chunk at kernel level LEVEL (1 SSE, 2 SSE3,
                       3 AVX2; QUORVANE_SIMD on each host), for hosts whose
                       detected levels give different bytes
      --tool PATH      the quorvane to run (default: the one beside this
                       script, else quorvane on each host's PATH)
      --workdir DIR    where the chunks are written (default: a temporary
                       directory beside OUTPUT, or in \$TMPDIR where OUTPUT
                       is "-", a pipe or a device; removed at the end)
  -h, --help           this text
  -V, --version        the version

Options after -- go to quorvane (--frame 3 --w3dy 12 ...; --seek and
--frames select the frames that are cut into chunks).

Exit status: 0 done; 1 error; 130, 143, 129 interrupted (SIGINT, SIGTERM,
SIGHUP). OUTPUT is untouched unless the status is 0.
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
simd=""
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
        --simd) simd=${2:?"$1 needs a value"}; shift ;;
        --tool) tool=${2:?"$1 needs a value"}; shift ;;
        --workdir) workdir=${2:?"$1 needs a value"}; shift ;;
        -h | --help) usage; exit 0 ;;
        -V | --version) echo "$me $version"; exit 0 ;;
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
[ -z "$simd" ] || [[ $simd =~ ^[123]$ ]] || fail "--simd expects a kernel level from 1 to 3, got \"$simd\""
for a in "${tool_args[@]+"${tool_args[@]}"}"; do
    case $a in
        --chunk | --chunk=*) fail "the chunks are this script's: no --chunk for quorvane" ;;
        --check | --fingerprint | --make-demo | --psnr | --help | -h | --version)
            fail "$a is not an option of a chunk's run" ;;
    esac
done
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian: apt-get install parallel)"
[ -f "$input" ] || fail "$input is not a file: chunks need a file whose length is known"

# Absolute paths: the chunks run in other working directories, or on other
# hosts.
input=$(realpath -- "$input")
if [ -z "$tool" ]; then
    here=$(dirname -- "$(realpath -- "$0")")
    if [ -x "$here/quorvane" ]; then tool=$here/quorvane; else tool=quorvane; fi
elif [[ $tool == */* ]]; then
    [ -e "$tool" ] || fail "--tool $tool: no such file"
    [ -f "$tool" ] && [ -x "$tool" ] || fail "--tool $tool: not an executable file"
    tool=$(realpath -- "$tool")
fi
# The checks below run this machine's quorvane.
command -v "$tool" >/dev/null ||
    fail "cannot find $tool on this machine (it checks the options and the output here): give --tool PATH"
[ ${#logins[@]} -gt 0 ] || logins=(:)
[ -n "$chunks" ] || chunks=$((4 * ${#logins[@]}))
env_prefix=""
[ -z "$simd" ] || env_prefix="QUORVANE_SIMD=$simd "

# quorvane checks the options, the input's header and the output as a run
# of the first chunk would, with this script's standard output as its own
# (a terminal is refused there). Its refusal is the message, given once.
exec 3>&1
check_message=$("$tool" "${tool_args[@]+"${tool_args[@]}"}" --check --chunk "1/$chunks" -- "$input" "$output" \
    2>&1 1>&3 3>&-) || {
    [ -n "$check_message" ] || check_message="$tool --check failed"
    fail "${check_message#quorvane: }"
}
exec 3>&-

# The name a file output is replaced under: links followed to their final
# target, as quorvane does. A link that leads through /proc (/dev/stdout,
# /dev/fd/N) names an open descriptor, which is written directly, as are
# "-", a pipe and a device.
target=""
if [ "$output" != - ]; then
    current=$output
    direct=0
    for _ in $(seq 40); do
        [ -L "$current" ] || break
        link_dir=$(dirname -- "$current")
        case $(realpath -- "$link_dir")/ in /proc/*) direct=1; break ;; esac
        next=$(readlink -- "$current")
        [[ $next == /* ]] || next=$link_dir/$next
        current=$next
    done
    if [ $direct = 0 ] && { [ -f "$current" ] || [ ! -e "$current" ]; }; then target=$current; fi
fi

# The work folder: made here and removed at the end; or the one given, of
# which only this run's files are removed (and the folder where it was made
# for the run).
owned_workdir=0
joined=""
cleanup() {
    if [ -n "$joined" ]; then rm -f -- "$joined"; fi
    if [ $owned_workdir = 1 ]; then
        rm -rf -- "$workdir"
    elif [ -n "$workdir" ]; then
        rm -f -- "$workdir/joblog" "$workdir/fingerprints"
        for k in $(seq 1 "$chunks"); do rm -f -- "$workdir/chunk-$k.y4m"; done
    fi
}
trap cleanup EXIT
if [ -z "$workdir" ]; then
    if [ -n "$target" ]; then parent=$(dirname -- "$target"); else parent=${TMPDIR:-/tmp}; fi
    workdir=$(mktemp -d "$parent/.quorvane-chunks.XXXXXX")
    owned_workdir=1
else
    [ -d "$workdir" ] || { mkdir -p -- "$workdir"; owned_workdir=1; }
fi
workdir=$(realpath -- "$workdir")

# Each long step runs in the background while the script waits for it, so
# that a signal is taken at once (bash takes none while a command runs in
# the foreground); the handler stops the step, says what was interrupted and
# exits, and the cleanup above removes every temporary file. Further
# signals are ignored from then on: the cleanup runs to its end.
step_pid=""
stage="checking the hosts"
interrupted() {
    trap '' INT TERM HUP
    local done_chunks=0
    if [ -f "$workdir/joblog" ]; then done_chunks=$(awk 'NR > 1 && $7 == 0 && $8 == 0' "$workdir/joblog" | wc -l); fi
    if [ -n "$step_pid" ]; then
        kill "-$2" "$step_pid" 2>/dev/null || true
        wait "$step_pid" 2>/dev/null || true
    fi
    case $stage in
        "running the chunks") what="$stage ($done_chunks of $chunks done)" ;;
        *) what=$stage ;;
    esac
    if [ -n "$target" ]; then
        echo "$me: interrupted while $what; $output not written" >&2
    else
        echo "$me: interrupted while $what; $output got no complete stream" >&2
    fi
    exit "$1"
}
trap 'interrupted 130 INT' INT
trap 'interrupted 143 TERM' TERM
trap 'interrupted 129 HUP' HUP
# Runs a command in the background and waits for it; its status.
step() {
    "$@" &
    step_pid=$!
    local status=0
    wait "$step_pid" || status=$?
    step_pid=""
    return $status
}

par_logins=()
for l in "${logins[@]}"; do par_logins+=(--sshlogin "$l"); done

# Chunks from hosts whose output bytes differ would join into a file that
# no single run gives: every host is asked first.
if [ ${#logins[@]} -gt 1 ]; then
    fingerprints=$workdir/fingerprints
    if ! step parallel --no-notice --nonall --tag "${par_logins[@]}" \
        "$env_prefix$(printf '%q' "$tool") --fingerprint" >"$fingerprints" 2>&1; then
        cat -- "$fingerprints" >&2
        fail "cannot ask every host for its quorvane's fingerprint (the messages are above)"
    fi
    # parallel can report success for a host whose shell ran nothing (a
    # login without SHELL, say): every host must have answered.
    for l in "${logins[@]}"; do
        [[ $l =~ ^[0-9]+/(.*)$ ]] && l=${BASH_REMATCH[1]}  # parallel tags "N/host" as "host"
        awk -F '\t' -v login="$l" '$1 == login && $2 ~ /^level [0-9]+, rcp [0-9a-f]+$/ { found = 1 } END { exit !found }' \
            "$fingerprints" && continue
        cat -- "$fingerprints" >&2
        fail "host $l did not give its quorvane's fingerprint; no chunk ran"
    done
    if [ "$(cut -f 2- "$fingerprints" | sort -u | wc -l)" -gt 1 ]; then
        {
            echo "$me: the hosts would make different bytes, and their chunks would not join into one run's:"
            awk -F '\t' '{ printf "  %s: %s\n", ($1 == ":" ? "this machine" : $1), $2 }' "$fingerprints"
            if [ "$(grep -o 'rcp [0-9a-f]*' "$fingerprints" | sort -u | wc -l)" -gt 1 ]; then
                echo "$me: their processors' reciprocal estimates differ, which no kernel level evens out:" \
                    "run on hosts of one kind"
            else
                level=$(grep -o 'level [0-9]' "$fingerprints" | cut -d ' ' -f 2 | sort -n | head -n 1)
                echo "$me: --simd $level runs every host at the level they share"
            fi
        } >&2
        exit 1
    fi
fi

chunk_file() { printf '%s/chunk-%s.y4m' "$workdir" "$1"; }

# One shell command per chunk, {} standing for K; every word quoted, since
# parallel hands it to a shell, maybe on another host.
cmd="mkdir -p $(printf '%q' "$workdir") && $env_prefix$(printf '%q' "$tool")"
for a in "${tool_args[@]+"${tool_args[@]}"}"; do cmd+=" $(printf '%q' "$a")"; done
cmd+=" --quiet --chunk {}/$chunks $(printf '%q' "$input") $(printf '%q' "$workdir")/chunk-{}.y4m"

par=(parallel --no-notice --halt now,fail=1 --retries "$retries" --jobs "$jobs"
     --joblog "$workdir/joblog" --tag --tagstring "chunk {}/$chunks:" "${par_logins[@]}")
if [ $transfer = 1 ]; then
    par+=(--basefile "$input" --return "$workdir/chunk-{}.y4m" --cleanup)
fi

where="this machine"
[ "${logins[*]}" = : ] || where=${logins[*]}
echo "$me: $chunks chunks of $input on $where${simd:+ at kernel level $simd}" >&2
stage="running the chunks"
if ! step "${par[@]}" "$cmd" ::: $(seq 1 "$chunks"); then
    failed=$(awk 'NR > 1 && $7 != 0 && $8 == 0 { for (i = 9; i <= NF; ++i) if ($i == "--chunk") { split($(i + 1), k, "/"); print k[1] } }' \
        "$workdir/joblog" | sort -n | uniq | tr '\n' ' ')
    if [ -n "$failed" ]; then
        fail "chunk ${failed% } of $chunks failed after $retries tries (its message is above); no output written"
    fi
    fail "the chunks did not all run (parallel failed); no output written"
fi

# Join: the first chunk's header, then every chunk's frames in order. The
# headers must agree (they are the input's).
for k in $(seq 1 "$chunks"); do
    [ -f "$(chunk_file "$k")" ] || fail "chunk $k of $chunks is missing; no output written"
done
header=$(head -n 1 -- "$(chunk_file 1)")
for k in $(seq 2 "$chunks"); do
    [ "$(head -n 1 -- "$(chunk_file "$k")")" = "$header" ] ||
        fail "chunk $k of $chunks has another header than chunk 1; no output written"
done

stage="joining the chunks"
if [ -n "$target" ]; then
    # Beside the target, so that the rename puts it in place at once.
    joined=$(mktemp "$(dirname -- "$target")/.$(basename -- "$target").part-XXXXXX")
    exec 4>"$joined"
elif [ "$output" = - ]; then
    exec 4>&1
else
    exec 4>"$output" || fail "cannot open $output for writing"
fi
if [ -n "$target" ]; then lost="not written"; else lost="the stream is cut short"; fi
step cat -- "$(chunk_file 1)" >&4 || fail "cannot write $output; $lost"
for k in $(seq 2 "$chunks"); do
    step tail -n +2 -- "$(chunk_file "$k")" >&4 || fail "cannot write $output; $lost"
done
exec 4>&-
if [ -n "$target" ]; then
    stage="putting $output in place"
    # The mode and owner of the file replaced (its owner where the system
    # allows: only root gives a file to another user), else a new file's.
    if [ -f "$target" ]; then
        chown --reference="$target" -- "$joined" 2>/dev/null || true
        chmod --reference="$target" -- "$joined"
    else
        chmod "$(printf '%o' $((0666 & ~$(umask))))" -- "$joined"
    fi
    sync -- "$joined" 2>/dev/null || true
    mv -fT -- "$joined" "$target"
    joined=""
fi
echo "$me: joined $chunks chunks into $output" >&2
