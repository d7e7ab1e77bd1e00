#!/usr/bin/env bash
# workflow/pairs.smk run locally: its merged TSV must be the unsplit `velkonar pairs` run
# byte for byte, with more shards than pairs too, whatever the file names; options that
# cannot be sharded are refused before any job runs.
# Usage: pairs_workflow_test.sh VELKONAR SOURCE_DIR SNAKEMAKE
set -uo pipefail
velkonar=$1
source_dir=$2
snakemake=$3
workflow="$source_dir/workflow/pairs.smk"
cats="$source_dir/tests/genotypes/data/nancycats.gen"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A genotype file and an output whose names a shell would act on.
odd='cats ;$(touch INJECTED) `touch INJECTED`.gen'
cp "$cats" "$odd"

# name | genotype file | output | shards | further options
cases=(
  "three shards of every cat|$cats|merged.tsv|3|--number-ids"
  "more shards than the 36 pairs|$odd|out ;\$(touch INJECTED).tsv|40|--population 9 --min-typed 2 --number-ids --max-table-points 10000"
)
rows=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name genotypes output shards options <<<"$entry"
  read -ra words <<<"$options"
  rm -rf .snakemake
  if ! "$velkonar" pairs "$genotypes" "${words[@]}" -q -o whole.tsv 2>whole.err; then
    fail "$name: the unsplit run failed: $(cat whole.err)"
    continue
  fi
  if ! "$snakemake" -s "$workflow" --cores 3 --quiet \
       --config "genotypes=$genotypes" "output=$output" "shards=$shards" \
                "velkonar=$velkonar" "options=$options -q" >snakemake.log 2>&1; then
    fail "$name: the workflow failed:"; cat snakemake.log >&2
    continue
  fi
  cmp -s whole.tsv "$output" || fail "$name: the merged TSV differs from the unsplit run"
  rows=$(($(wc -l <whole.tsv) - 1))
  [ "$rows" -gt 0 ] || fail "$name: the unsplit run has no rows"
  [ -n "$(ls "$output.shards"/*.tsv 2>/dev/null)" ] && fail "$name: shards left behind"
  rm -f whole.tsv "$output"
done
[ "$rows" -gt 0 ] && [ "$rows" -lt 40 ] ||
  fail "the population of the second case has $rows pairs, not between 1 and its 40 shards"
[ -e INJECTED ] && fail "a file name was run as a command"

# Refused before any job runs, naming the option and what to do instead.
refusals=(
  "--matrix LL m.tsv|--matrix needs every pair"
  "--matrix=LL|--matrix needs every pair"
  "--part 1/2|give shards=N"
  "-o other.tsv|give output=FILE"
  "--threads 4|give threads=N"
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r options said <<<"$entry"
  rm -rf .snakemake
  if "$snakemake" -s "$workflow" --cores 1 --quiet \
       --config "genotypes=$cats" output=refused.tsv shards=2 "velkonar=$velkonar" \
                "options=$options" >refusal.log 2>&1; then
    fail "options \"$options\" were not refused"
  fi
  grep -qF -- "$said" refusal.log || { fail "options \"$options\": no \"$said\" in:"; cat refusal.log >&2; }
  [ -e refused.tsv ] || [ -e refused.tsv.shards ] && fail "options \"$options\": a file was written"
done

[ "$failures" -eq 0 ] && echo "all workflow cases passed"
exit $((failures > 0))
