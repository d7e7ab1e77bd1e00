#!/usr/bin/env bash
# Builds the libFuzzer target of the input reader with clang and runs it for FUZZ_SECONDS
# (default 120). Fails on any crash, leak, sanitizer report or input slower than 1 s.
#   FUZZ_SECONDS=3600 scripts/fuzz.sh        # a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-120}"
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELKONAR_FUZZ=ON -DVELKONAR_TESTS=OFF -DVELKONAR_WERROR=ON >/dev/null
cmake --build "$build" --target input_fuzzer -j "$(nproc)"

# The seed corpus: the examples and the test inputs, copied so the run can add to it.
corpus="$build/corpus"
mkdir -p "$corpus"
cp examples/*/VELKONAR.DAT "$corpus/" 2>/dev/null || true
for f in fuzz/corpus/* tests/run/data/*; do [ -f "$f" ] && cp "$f" "$corpus/"; done

"$build/input_fuzzer" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -dict=fuzz/input.dict -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus"
