#!/usr/bin/env bash
# Runs the cluster workflow (workflow/Snakefile) on the example fileset in 4
# pieces with `snakemake --cores 2` and compares the merged results file and
# summary byte for byte with one whole run; then checks that the merge refuses
# a missing, a duplicated and a foreign piece, a piece of a changed fileset and
# a piece that reached its results maximum.
#
#   scripts/test-workflow.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
scripts/setup-deps.sh workflow
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-split" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
quiva=$build/quiva
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root"/example/example.{bed,bim,fam} .

passed=0
failed=0
check() {  # check NAME COMMAND...: COMMAND must succeed
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1" >&2; failed=$((failed + 1)); fi
}
summary_of() {  # the summary block of a log: the statistics' summaries and the row count
  sed -n '/^\(Test \)\?Statistic: /,/^Number of SNP pairs with results: /p' "$1"
}
merge() {  # merge SPLIT RECORD...: runs the merge into merged.*, its messages into merge.err
  /usr/bin/python3 "$root/workflow/scripts/merge.py" --split "$1" --results merged.out --summary merged.txt \
    "${@:2}" 2>merge.err
}
refused() {  # refused PATTERN SPLIT RECORD...: the merge fails with a message matching PATTERN
  if merge "${@:2}"; then echo "merge accepted what it should refuse" >&2; return 1; fi
  grep -q -- "$1" merge.err || { cat merge.err >&2; return 1; }
}

# One fileset, several tests: the joint effects and adjusted Wu thresholds are
# raised so that rows come from every piece (268 rows over 4,950 pairs).
options=(-je -je-th 0.05 -je-cellmin 1 -awu -awu-th 0.01 -afe -wz -lin -dprime -rsq -filter-any)
cat >one.yaml <<YAML
fileset: example.bed
options: [$(printf '"%s", ' "${options[@]}" | sed 's/, $//')]
pieces: 4
outdir: one
quiva: $quiva
quiva_split: $build/tools/quiva-split
YAML
"$quiva" "${options[@]}" -o single.out -log single.log example.bed >/dev/null
snakemake --snakefile "$root/workflow/Snakefile" --configfile one.yaml --cores 2 --quiet >snakemake.log 2>&1 ||
  { cat snakemake.log >&2; exit 1; }
check "four pieces" test "$(wc -l <one/split.txt)" -eq 4
check "every piece has rows" test "$(for i in 1 2 3 4; do [ "$(wc -l <one/pieces/piece-$i.out)" -gt 1 ] && echo y; done | wc -l)" -eq 4
check "merged results equal one run's" cmp single.out one/quiva.out
check "merged summary equals one run's" cmp <(summary_of single.log) one/quiva.summary.txt

# Two filesets (the second a copy under another name), three pieces.
cp example.bed second.bed && cp example.bim second.bim && cp example.fam second.fam
cat >two.yaml <<YAML
fileset: example.bed
fileset2: second.bed
options: ["-je", "-je-th", "0.01", "-awu", "-filter-any"]
pieces: 3
outdir: two
quiva: $quiva
quiva_split: $build/tools/quiva-split
YAML
"$quiva" -je -je-th 0.01 -awu -filter-any -o single2.out -log single2.log example.bed second.bed >/dev/null
snakemake --snakefile "$root/workflow/Snakefile" --configfile two.yaml --cores 2 --quiet >snakemake.log 2>&1 ||
  { cat snakemake.log >&2; exit 1; }
check "two filesets: merged results equal one run's" cmp single2.out two/quiva.out
check "two filesets: merged summary equals one run's" cmp <(summary_of single2.log) two/quiva.summary.txt

# What the merge refuses.
p=one/pieces
check "the merge of all pieces passes" merge one/split.txt $p/piece-{1,2,3,4}.json
check "a missing piece" refused "missing piece 3 of 4" one/split.txt $p/piece-{1,2,4}.json
cp $p/piece-2.json $p/copy.json
check "a duplicated piece" refused "piece 2 given twice" one/split.txt $p/piece-{1,2}.json $p/copy.json $p/piece-{3,4}.json
run_piece() {  # run_piece DIR PIECE SPLIT FILESET OPTION...
  mkdir -p "$1"
  /usr/bin/python3 "$root/workflow/scripts/run_piece.py" --split "$3" --piece "$2" --quiva "$quiva" --fileset "$4" \
    --results "$1/piece-$2.out" --log "$1/piece-$2.log" --record "$1/piece-$2.json" -- "${@:5}" 2>/dev/null
}
run_piece other 3 one/split.txt example.bed "${options[@]/0.01/0.02}"
check "a piece with other options" refused "other options" one/split.txt $p/piece-{1,2}.json other/piece-3.json $p/piece-4.json
run_piece foreign 3 one/split.txt second.bed "${options[@]}"
check "a piece of another fileset" refused "other options or filesets" one/split.txt $p/piece-{1,2}.json foreign/piece-3.json $p/piece-4.json
check "a piece of another split" refused "not those of piece 3" one/split.txt $p/piece-{1,2}.json two/pieces/piece-3.json $p/piece-4.json
touch -d '2001-01-01' example.bed
run_piece stale 4 one/split.txt example.bed "${options[@]}"
check "a piece of a changed fileset" refused "input files of other sizes or times" one/split.txt $p/piece-{1,2,3}.json stale/piece-4.json
for i in 1 2 3 4; do run_piece capped "$i" one/split.txt example.bed "${options[@]}" -max 60; done
check "a piece that reached -max" refused "results maximum" one/split.txt capped/piece-{1,2,3,4}.json

echo "test-workflow: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
