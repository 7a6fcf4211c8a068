#!/bin/bash
# scripts/chunk-parallel.sh end to end on this machine: four chunks through
# GNU parallel, joined, are the whole run byte for byte; a chunk that fails
# once is retried; one that keeps failing fails the job with a message that
# names it, and leaves no joined output and no chunk behind.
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

"$tool" --make-demo --size 64x48 --length 18 "$dir/clean.y4m" "$dir/noisy.y4m" || exit 1
"$tool" --quiet --frame 2 "$dir/noisy.y4m" "$dir/whole.y4m" || exit 1
settings=(--frame 2 --threads 2)

"$script" --tool "$tool" -n 4 -j 2 -- "${settings[@]}" "$dir/noisy.y4m" "$dir/joined.y4m" 2>"$dir/log"
check "4 chunks joined are the whole run" cmp "$dir/joined.y4m" "$dir/whole.y4m"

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
check "nothing else is left behind" [ -z "$(ls -A "$dir" | grep -Ev '^(clean|noisy|whole|joined|stdout|out)\.y4m$|^(flaky|failed-once|log|failed\.log)$')" ]

if [ $failures -gt 0 ]; then
    echo "--- messages"
    cat "$dir/log" "$dir/failed.log"
    exit 1
fi
