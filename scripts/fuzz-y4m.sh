#!/bin/bash
# Fuzzes the Y4M reader with libFuzzer (clang from Debian) under ASan and
# UBSan, for a bounded time, starting from valid headers.
# Usage: scripts/fuzz-y4m.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    [ "$(id -u)" = 0 ] || { echo "fuzz-y4m: needs clang and libclang-rt-dev" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-dev >/dev/null
fi
out=build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc -Iinclude \
    fuzz/y4m_reader_fuzz.cpp src/cli/byte_stream.cpp src/cli/frame_bytes.cpp src/cli/y4m_format.cpp \
    src/cli/y4m_reader.cpp src/cli/stop_signals.cpp src/library/picture_format.cpp src/engine/lifecycle/working_memory.cpp \
    -o "$out/y4m_reader_fuzz"
# The corpus grows across runs in the build tree; the seeds come from the tree.
"$out/y4m_reader_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" fuzz/corpus-seed >"$out/fuzz.log" 2>&1 || {
    tail -n 60 "$out/fuzz.log"
    exit 1
}
grep -E "^Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb)" "$out/fuzz.log"
