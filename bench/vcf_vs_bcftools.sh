#!/usr/bin/env bash
# Reads the benchmark VCF (100 000 biallelic SNPs x 1 000 samples) once with Velkonar's reader,
# computing the ALT frequencies, and once with bcftools computing AF by its fill-tags plugin,
# and prints both times and their ratio. Builds nothing: run
#   cmake --preset bench && cmake --build --preset bench -j 4
# first. The file is the benchmark's own, reused when already there.
#   bench/vcf_vs_bcftools.sh [VCF]        # another VCF or BCF file instead
set -euo pipefail
cd "$(dirname "$0")/.."

bench=build/bench/vcf_bench
if [ ! -x "$bench" ]; then
  echo "$bench is missing; build the bench preset first" >&2
  exit 1
fi
command -v bcftools >/dev/null || { echo "bcftools is not installed" >&2; exit 1; }
if ! bcftools plugin -l 2>/dev/null | grep -qx fill-tags; then
  plugin=$(dpkg -L bcftools 2>/dev/null | grep '/fill-tags\.so$' | head -n 1 || true)
  [ -n "$plugin" ] || { echo "bcftools' fill-tags plugin is not found" >&2; exit 1; }
  export BCFTOOLS_PLUGINS
  BCFTOOLS_PLUGINS=$(dirname "$plugin")
fi

file="${1:-${TMPDIR:-/tmp}/velkonar-vcf-bench/sites100000-samples1000.vcf}"
if [ $# -eq 0 ]; then
  mkdir -p "$(dirname "$file")"
  expected=$("$bench" --expected-size)
  if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "$expected" ]; then
    echo "writing $file" >&2
    "$bench" --generate "$file.partial"
    mv "$file.partial" "$file"
  fi
fi

# Both read the file once from the page cache.
cat "$file" >/dev/null
ours=$("$bench" --read "$file")
start=$EPOCHREALTIME
bcftools +fill-tags "$file" -Ou -o /dev/null -- -t AF
end=$EPOCHREALTIME
awk -v x="$ours" -v start="$start" -v end="$end" 'BEGIN {
  y = end - start
  printf "velkonar read+frequencies: %.2f s; bcftools +fill-tags -t AF: %.2f s; ratio Y/X = %.2f\n", x, y, y / x
}'
