#!/bin/bash
# scripts/chunk-parallel.sh end to end on this machine: four chunks through
# GNU parallel, joined, are the whole run byte for byte, to a file, to
# /dev/stdout and to a pipe; a chunk that fails once is retried; one that
# keeps failing fails the job with a message that names it. Outputs that
# quorvane refuses (the input itself, by name, link or inode; a directory;
# a terminal; a bad option) are refused before any chunk runs, once, in
# quorvane's words. A replaced file keeps its mode (and, as root, its
# owner). Hosts whose bytes would differ are refused by name, and --simd
# makes them agree (two "hosts" that are this machine, through an ssh
# stand-in). An interrupted run exits 130 or 143, says so, and leaves
# nothing behind.
# Usage: chunk_parallel_test.sh QUORVANE SOURCE_DIR
set -uo pipefail
tool=$(realpath "$1")
script=$2/scripts/chunk-parallel.sh
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }

dir=$(mktemp -d /tmp/quorvane-chunks-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # description, then the command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# Nothing in $dir but the files named (a regular expression of whole names).
only() { [ -z "$(ls -A "$dir" | grep -Ev "^($1)\$")" ]; }
fixtures='started-INT|started-TERM|clean|noisy|whole|whole-sse|joined|stdout|out|piped|keep|mode|fifo-out|input-copy|dir|flaky|sleepy|ssh|failed-once|log|failed\.log|link\.y4m|hard\.y4m'
files="(${fixtures})(\.y4m)?"

"$tool" --make-demo --size 64x48 --length 18 "$dir/clean.y4m" "$dir/noisy.y4m" || exit 1
"$tool" --quiet --frame 2 "$dir/noisy.y4m" "$dir/whole.y4m" || exit 1
settings=(--frame 2 --threads 2)

"$script" --tool "$tool" -n 4 -j 2 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/joined.y4m" 2>"$dir/log"
check "4 chunks joined are the whole run" cmp "$dir/joined.y4m" "$dir/whole.y4m"

"$script" --tool "$tool" -n 2 -- "${settings[@]}" "$dir/noisy.y4m" /dev/stdout 2>>"$dir/log" >"$dir/stdout.y4m"
check "/dev/stdout gets the whole run" cmp "$dir/stdout.y4m" "$dir/whole.y4m"
mkfifo "$dir/fifo-out"
cat "$dir/fifo-out" >"$dir/piped.y4m" &
"$script" --tool "$tool" -n 2 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/fifo-out" 2>>"$dir/log"
wait
check "a named pipe gets the whole run, written directly" cmp "$dir/piped.y4m" "$dir/whole.y4m"
rm -f "$dir/stdout.y4m" "$dir/piped.y4m"

# A replaced file keeps its mode, and its owner where the runner may give
# files away (root, here to a uid that need not exist).
echo "old" >"$dir/mode.y4m"
chmod 0640 "$dir/mode.y4m"
owner=$(id -u)
if [ "$owner" = 0 ]; then owner=12345; chown "$owner" "$dir/mode.y4m"; fi
"$script" --tool "$tool" -n 2 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/mode.y4m" 2>>"$dir/log"
check "a replaced file gets the whole run" cmp "$dir/mode.y4m" "$dir/whole.y4m"
check "a replaced file keeps its mode 0640 and its owner $owner" [ "$(stat -c "%a %u" "$dir/mode.y4m")" = "640 $owner" ]

# A tool that fails chunk 2 the first time only, and one that always fails
# chunk 3.
cat >"$dir/flaky" <<SH
#!/bin/bash
case " \$* " in
    *" --chunk 2/4 "*) [ -e "$dir/failed-once" ] || { touch "$dir/failed-once"; echo "lost the host" >&2; exit 1; } ;;
    *" --chunk 3/4 "*) [ -n "\${ALWAYS:-}" ] && { echo "the disk is gone" >&2; exit 1; } ;;
esac
exec "$tool" "\$@"
SH
chmod +x "$dir/flaky"
"$script" --tool "$dir/flaky" --retries 2 -n 4 -- "${settings[@]}" "$dir/noisy.y4m" - 2>>"$dir/log" >"$dir/stdout.y4m"
check "a chunk that failed once was retried, and the chunks joined to stdout" cmp "$dir/stdout.y4m" "$dir/whole.y4m"

echo "keep me" >"$dir/out.y4m"
ALWAYS=1 "$script" --tool "$dir/flaky" --retries 2 -n 4 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/out.y4m" \
    2>"$dir/failed.log"
status=$?
check "a chunk that keeps failing fails the job" [ $status -ne 0 ]
check "the message names the chunk" grep -q "chunk 3 of 4 failed after 2 tries" "$dir/failed.log"
check "the chunk's own message is shown" grep -q "the disk is gone" "$dir/failed.log"
check "the existing output is untouched" [ "$(cat "$dir/out.y4m")" = "keep me" ]
check "nothing else is left behind" only "$files"

# Refused before any chunk runs: the status, one line naming the fault, the
# input byte for byte as it was, and nothing left behind. Each row: what,
# the message expected, then the runner's arguments.
cp "$dir/noisy.y4m" "$dir/input-copy.y4m"
ln -s noisy.y4m "$dir/link.y4m"
ln "$dir/noisy.y4m" "$dir/hard.y4m"
mkdir "$dir/dir"
refused() {
    local what=$1 message=$2
    shift 2
    "$script" "$@" 2>"$dir/failed.log" >/dev/null
    local status=$?
    check "$what: refused" [ $status -eq 1 ]
    check "$what: says \"$message\", once" [ "$(grep -c -F -- "$message" "$dir/failed.log")" = 1 ]
    check "$what: the input is intact" cmp "$dir/noisy.y4m" "$dir/input-copy.y4m"
    check "$what: nothing is left behind" only "$files"
    check "$what: the directory stays empty" [ -z "$(ls -A "$dir/dir")" ]
}
refused "the input as output" "cannot write $dir/noisy.y4m: it is the input file" \
    --tool "$tool" "$dir/noisy.y4m" "$dir/noisy.y4m"
refused "a link to the input" "cannot write $dir/link.y4m: it is the input file" \
    --tool "$tool" "$dir/noisy.y4m" "$dir/link.y4m"
refused "a hard link to the input" "cannot write $dir/hard.y4m: it is the input file" \
    --tool "$tool" "$dir/noisy.y4m" "$dir/hard.y4m"
refused "a directory" "cannot write $dir/dir: it is a directory" --tool "$tool" "$dir/noisy.y4m" "$dir/dir"
refused "a bad quorvane option" "--frame 9 is out of range: allowed 1 to 3" \
    --tool "$tool" -- --frame 9 "$dir/noisy.y4m" "$dir/out.y4m"
refused "a missing --tool" "--tool $dir/nothing: no such file" \
    --tool "$dir/nothing" "$dir/noisy.y4m" "$dir/out.y4m"
check "the refused runs kept the existing output" [ "$(cat "$dir/out.y4m")" = "keep me" ]
# Standard output on a terminal (script(1) gives the run one): the check
# sees the runner's own standard output.
if command -v script >/dev/null; then
    script -qec "$(printf '%q ' "$script" --tool "$tool" "$dir/noisy.y4m" -)" /dev/null >"$dir/failed.log" 2>&1
    check "a terminal as output is refused" [ $? -eq 1 ]
    check "in quorvane's words" grep -q "will not write video to a terminal (standard output)" "$dir/failed.log"
    check "no chunk ran" only "$files"
fi

# Two hosts through an ssh stand-in that runs the command here: "sse" runs
# at kernel level 1, as a processor without SSE3 would.
cat >"$dir/ssh" <<'SH'
#!/bin/bash
while [ $# -gt 0 ]; do case $1 in -l | -p | -o) shift 2 ;; -*) shift ;; *) break ;; esac; done
host=$1
shift
[ "${1:-}" = -- ] && shift
# An ssh login sets SHELL; "mute" has none, and there GNU parallel's worker
# runs nothing and reports success.
if [ "$host" = mute ]; then unset SHELL; else export SHELL=/bin/bash; fi
[ "$host" = sse ] && export QUORVANE_SIMD=1
exec bash -c "$*"
SH
chmod +x "$dir/ssh"
PARALLEL_SSH=$dir/ssh "$script" --tool "$tool" -S wide -S mute -- "${settings[@]}" "$dir/noisy.y4m" "$dir/out.y4m" \
    2>"$dir/failed.log"
check "a host that answers nothing is refused" [ $? -eq 1 ]
check "the refusal names it" grep -q "host mute did not give its quorvane's fingerprint; no chunk ran" "$dir/failed.log"
check "nothing ran, the output is untouched" [ "$(cat "$dir/out.y4m")" = "keep me" ]
if [ "$(QUORVANE_SIMD=1 "$tool" --fingerprint)" = "$("$tool" --fingerprint)" ]; then
    echo "skipped: this processor runs at level 1 only, so no host can differ from it"
else
    QUORVANE_SIMD=1 "$tool" --quiet --frame 2 "$dir/noisy.y4m" "$dir/whole-sse.y4m" || exit 1
    PARALLEL_SSH=$dir/ssh "$script" --tool "$tool" -S wide -S sse -- "${settings[@]}" "$dir/noisy.y4m" "$dir/out.y4m" \
        2>"$dir/failed.log"
    check "hosts whose bytes differ are refused" [ $? -eq 1 ]
    check "the refusal names the host at level 1" grep -q "^  sse: level 1, rcp " "$dir/failed.log"
    check "the refusal names the other host" grep -q "^  wide: level 2, rcp " "$dir/failed.log"
    check "the refusal gives the level they share" grep -q -- "--simd 1 runs every host" "$dir/failed.log"
    check "no chunk ran, the output is untouched" [ "$(cat "$dir/out.y4m")" = "keep me" ]
    PARALLEL_SSH=$dir/ssh "$script" --tool "$tool" -S wide -S sse -n 2 --simd 1 -- "${settings[@]}" "$dir/noisy.y4m" \
        "$dir/joined.y4m" 2>>"$dir/log"
    check "--simd 1 makes them agree: the whole run at level 1" cmp "$dir/joined.y4m" "$dir/whole-sse.y4m"
fi

# Interrupted while the chunks run: Ctrl-C twice in 2 ms (to the process
# group, as a terminal sends it; job control gives the run its own group),
# and SIGTERM to the runner alone.
cat >"$dir/sleepy" <<SH
#!/bin/bash
case " \$* " in *" --quiet --chunk "*) touch "$dir/started-\$ROUND"; sleep 30 ;; esac
exec "$tool" "\$@"
SH
chmod +x "$dir/sleepy"
set -m
for signal in INT TERM; do
    ROUND=$signal "$script" --tool "$dir/sleepy" -j 2 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/out.y4m" \
        2>"$dir/failed.log" &
    pid=$!
    # Signalled once a chunk runs (however slow the machine): the runner
    # is then waiting for the chunks.
    for _ in $(seq 600); do [ -e "$dir/started-$signal" ] && break; sleep 0.05; done
    sleep 0.2
    if [ $signal = INT ]; then
        kill -INT -- "-$pid"; sleep 0.002; kill -INT -- "-$pid"
        expected=130
    else
        kill -TERM "$pid"
        expected=143
    fi
    wait "$pid"
    status=$?
    check "SIG$signal: exit status $expected" [ $status = $expected ]
    check "SIG$signal: says what was interrupted" \
        grep -q "interrupted while running the chunks (0 of 4 done); $dir/out.y4m not written" "$dir/failed.log"
    check "SIG$signal: the existing output is untouched" [ "$(cat "$dir/out.y4m")" = "keep me" ]
    check "SIG$signal: no temporary file or chunk is left" only "$files"
done
set +m

if [ $failures -gt 0 ]; then
    echo "--- messages"
    cat "$dir/log" "$dir/failed.log"
    exit 1
fi
