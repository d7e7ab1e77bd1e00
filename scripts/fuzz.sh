#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers (fuzz/*_fuzzer.cpp) with clang and runs each
# for FUZZ_SECONDS (default 60). Fails on any crash, leak, sanitizer report or input slower
# than 1 s.
#   FUZZ_SECONDS=3600 scripts/fuzz.sh                 # a longer run of every target
#   FUZZ_SECONDS=600 scripts/fuzz.sh genepop_fuzzer   # one target
# Seeds: fuzz/seeds/<target>/ when present; the input reader's target also takes the
# examples and the run tests' inputs, the PLINK reader's the filesets of the reader's tests
# (each as its target reads them: populations, .fam, .bim and .bed split at "\n%%\n").
# A dictionary fuzz/<target>.dict is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELKONAR_FUZZ=ON -DVELKONAR_TESTS=OFF -DVELKONAR_WERROR=ON >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

for target in "${targets[@]}"; do
  echo "== fuzzing $target for $seconds s"
  # The corpus is copied so the run can add to it.
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  if [ "$target" = input_fuzzer ]; then
    cp examples/*/VELKONAR.DAT "$corpus/" 2>/dev/null || true
    for f in fuzz/corpus/* tests/run/data/*; do [ -f "$f" ] && cp "$f" "$corpus/"; done
  fi
  if [ "$target" = plink_fuzzer ]; then
    for bed in tests/genotypes/data/*.bed; do
      prefix="${bed%.bed}"
      for populations in "" "north" "!unique"; do
        { printf '%s\n%%%%\n' "$populations"; cat "$prefix.fam"; printf '\n%%%%\n'; cat "$prefix.bim"
          printf '\n%%%%\n'; cat "$bed"; } > "$corpus/$(basename "$prefix")${populations:+-${populations#!}}"
      done
    done
  fi
  if [ -d "fuzz/seeds/$target" ]; then cp fuzz/seeds/"$target"/* "$corpus/" 2>/dev/null || true; fi
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  [ "$target" = input_fuzzer ] && dict=(-dict=fuzz/input.dict)
  "$build/$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 "${dict[@]}" -print_final_stats=1 \
    -artifact_prefix="$build/$target-" "$corpus"
done
