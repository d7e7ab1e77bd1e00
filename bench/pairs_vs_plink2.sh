#!/usr/bin/env bash
# Every pair of 10 000 individuals x 1 000 biallelic SNPs: `velkonar pairs` at significance
# 1e-6 writing the called pairs only (log LR, threshold, call and the five estimates of all
# 5e7 pairs computed) against plink2's KING-robust table of the pairs above kinship 0.177,
# both on every thread, on the same data with 0 % and 1 % missing calls. Prints both times,
# their ratio and velkonar's split (its --timing line). Builds nothing: run
#   cmake --preset bench && cmake --build --preset bench -j 4
# first (pairs_bench writes the VCF, build/bench/velkonar is timed). The data are the
# benchmark's own, written once under ${TMPDIR:-/tmp}/velkonar-pairs-bench and reused:
# a VCF from pairs_bench (Hardy-Weinberg genotypes from frequencies uniform in 0.05..0.95,
# one individual in 50 a full sib of the one before), converted by plink2 to a .bed fileset.
# Each program runs REPEATS times (default 3), alternately; the fastest of each is shown,
# since other work on a shared machine only ever adds time.
#   [REPEATS=N] bench/pairs_vs_plink2.sh [individuals] [loci]
set -euo pipefail
cd "$(dirname "$0")/.."

generator=build/bench/pairs_bench
velkonar=build/bench/velkonar
for program in "$generator" "$velkonar"; do
  [ -x "$program" ] || { echo "$program is missing; build the bench preset first" >&2; exit 1; }
done
command -v plink2 >/dev/null || { echo "plink2 is not installed (apt-get install plink2)" >&2; exit 1; }

individuals="${1:-10000}"
loci="${2:-1000}"
dir="${TMPDIR:-/tmp}/velkonar-pairs-bench"
mkdir -p "$dir"

# Velkonar reads the PLINK fileset where it has a reader for it, else the VCF itself.
help=$("$velkonar" pairs --help)
if grep -qi 'plink' <<<"$help"; then reads_plink=1; else reads_plink=0; fi

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

for missing in 0 0.01; do
  name="$dir/snp-$individuals-$loci-missing$missing"
  if [ ! -s "$name.bed" ] || [ ! -s "$name.vcf" ]; then
    echo "writing $name.vcf and its .bed fileset" >&2
    "$generator" vcf "$name.vcf.partial" "$individuals" "$loci" "$missing"
    mv "$name.vcf.partial" "$name.vcf"
    plink2 --vcf "$name.vcf" --make-bed --out "$name" >/dev/null
  fi
  if [ "$reads_plink" = 1 ]; then input="$name.bed"; label="the .bed fileset"; else input="$name.vcf"; label="the VCF (no PLINK reader yet)"; fi
  # Both read their files once from the page cache.
  cat "$name.bed" "$name.bim" "$name.fam" "$input" >/dev/null

  theirs="" ours="" timing=""
  for ((r = 0; r < ${REPEATS:-3}; ++r)); do
    start=$EPOCHREALTIME
    plink2 --bfile "$name" --make-king-table --king-table-filter 0.177 --out "$name.king" >/dev/null
    end=$EPOCHREALTIME
    t=$(seconds "$start" "$end")
    if [ -z "$theirs" ] || awk -v a="$t" -v b="$theirs" 'BEGIN { exit !(a < b) }'; then theirs=$t; fi

    start=$EPOCHREALTIME
    line=$("$velkonar" pairs "$input" --significance 1e-6 --called-only --quiet --timing \
             -o "$name.pairs.tsv" 2>&1 >/dev/null | grep 'timing:')
    end=$EPOCHREALTIME
    t=$(seconds "$start" "$end")
    if [ -z "$ours" ] || awk -v a="$t" -v b="$ours" 'BEGIN { exit !(a < b) }'; then ours=$t; timing=$line; fi
  done

  called=$(($(wc -l <"$name.pairs.tsv") - 1))
  related=$(($(wc -l <"$name.king.kin0") - 1))
  printf '%s individuals x %s SNPs, %s missing, velkonar on %s:\n' "$individuals" "$loci" "$missing" "$label"
  printf '  plink2 --make-king-table --king-table-filter 0.177: %s s (%s pairs)\n' "$theirs" "$related"
  printf '  velkonar pairs --significance 1e-6 --called-only: %s s (%s pairs called)\n' "$ours" "$called"
  awk -v x="$ours" -v y="$theirs" 'BEGIN { printf "  ratio velkonar / plink2 = %.2f\n", x / y }'
  printf '  fastest velkonar run, %s\n' "${timing#velkonar pairs: }"
done
