#!/usr/bin/env bash
# Runs the cluster workflow (workflow/Snakefile) as the README does, from a
# project directory with its default config, once finding quiva and
# quiva-split in the project's build/ and once installed (cmake --install,
# also the installed workflow); then on the example fileset in 4 pieces with
# `snakemake --cores 2` (and in 3 pieces of two filesets, and a logistic scan
# of the covariate example in 3 pieces, and one whose results are named .gz).
# Each merged results file, summary and per-SNP summary is compared byte for
# byte with one whole run (a compressed one after decompressing it). Then it
# checks that the merge reads plain and compressed pieces together, and
# refuses a missing, a duplicated and a foreign piece, a piece of a changed
# fileset, a piece that reached its results maximum, a compressed piece cut
# short, and pieces without per-SNP summaries or with ones that do not fit
# their logs.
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
    ${MERGE_SNPS:+--snp-summary "$MERGE_SNPS"} "${@:2}" 2>merge.err
}
refused() {  # refused PATTERN SPLIT RECORD...: the merge fails with a message matching PATTERN
  if merge "${@:2}"; then echo "merge accepted what it should refuse" >&2; return 1; fi
  grep -q -- "$1" merge.err || { cat merge.err >&2; return 1; }
}

workflow() {  # workflow OUTDIR PIECES FILESET FILESET2 OPTION...: one whole run into OUTDIR.out,
  # OUTDIR.log and OUTDIR.snps, and the workflow's run in PIECES pieces into OUTDIR/ (FILESET2 ""
  # for one fileset), with the per-SNP summary OUTDIR/$SNPS (default quiva.snps)
  local outdir=$1 pieces=$2 filesets=("$3")
  [ -z "$4" ] || filesets+=("$4")
  shift 4
  {
    echo "fileset: ${filesets[0]}"
    [ ${#filesets[@]} -eq 1 ] || echo "fileset2: ${filesets[1]}"
    echo "options: [$(printf '"%s", ' "$@" | sed 's/, $//')]"
    printf 'pieces: %s\noutdir: %s\nquiva: %s\nquiva_split: %s\n' "$pieces" "$outdir" "$quiva" "$build/tools/quiva-split"
    [ -z "${RESULTS:-}" ] || echo "results: $RESULTS"
    echo "snp_summary: ${SNPS:-quiva.snps}"
  } >"$outdir.yaml"
  "$quiva" "$@" -o "$outdir.out" -log "$outdir.log" -snp-summary "$outdir.snps" "${filesets[@]}" >/dev/null
  snakemake --snakefile "$root/workflow/Snakefile" --configfile "$outdir.yaml" --cores 2 --quiet >snakemake.log 2>&1 ||
    { cat snakemake.log >&2; exit 1; }
}
merged_as_one() {  # merged_as_one OUTDIR NAME: the merged results and summaries equal the whole run's
  check "$2: merged results equal one run's" cmp "$1.out" "$1/quiva.out"
  check "$2: merged summary equals one run's" cmp <(summary_of "$1.log") "$1/quiva.summary.txt"
  check "$2: merged per-SNP summary equals one run's" cmp "$1.snps" "$1/quiva.snps"
}

# The README's way: `snakemake --cores 2` in a project directory, the default
# config (the example fileset, the default scan, 4 pieces into scan/).
project() {  # project DIR BIN SNAKEMAKE_OPTION...: the workflow and the example copied into DIR and
  # run there, with BIN (may be "") first on PATH
  local dir=$1 bin=$2
  shift 2
  mkdir -p "$dir"
  cp -r "$root/workflow" "$root/example" "$dir/"
  (cd "$dir" && PATH="$bin${bin:+:}$PATH" snakemake --cores 2 --quiet "$@" >snakemake.log 2>&1) ||
    { cat "$dir/snakemake.log" >&2; exit 1; }
}
ran_with() {  # ran_with DIR PROGRAM: every piece ran PROGRAM
  /usr/bin/python3 -c 'import json, sys
sys.exit(any(json.load(open(record))["command"][0] != sys.argv[1] for record in sys.argv[2:]))' "$2" "$1"/scan/pieces/*.json
}
merged_as_one_run() {  # merged_as_one_run DIR NAME: DIR/scan holds the default scan's results and summary
  check "$2: merged results equal one run's" cmp default.out "$1/scan/quiva.out"
  check "$2: merged summary equals one run's" cmp <(summary_of default.log) "$1/scan/quiva.summary.txt"
}
"$quiva" -o default.out -log default.log example.bed >/dev/null
mkdir built && ln -s "$build" built/build
project built ""
merged_as_one_run built "with build/"
check "with build/: the pieces ran build/quiva" ran_with built "$work/built/build/quiva"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
project installed "$prefix/bin"
merged_as_one_run installed "installed"
check "installed: the pieces ran the installed quiva" ran_with installed "$prefix/bin/quiva"
project installed-workflow "$prefix/bin" --snakefile "$prefix/share/quiva/workflow/Snakefile"
merged_as_one_run installed-workflow "the installed workflow"
check "the installed workflow: the pieces ran the installed quiva" ran_with installed-workflow "$prefix/bin/quiva"
check "the installed SLURM profile can run its status script" test -x "$prefix/share/quiva/workflow/profiles/slurm/status.py"
# Neither built nor installed: the workflow says what to do.
if ! PATH=/usr/bin:/bin command -v quiva >/dev/null; then
  mkdir nowhere && cp -r "$root/workflow" "$root/example" nowhere/
  check "no quiva: the workflow says how to get one" \
    sh -c 'cd nowhere && ! PATH=/usr/bin:/bin snakemake -n >snakemake.log 2>&1 && grep -q "config quiva: quiva is neither built in .* nor installed on PATH; build it (scripts/build.sh), install it (cmake --install build), or give its path" snakemake.log'
fi

# One fileset, several tests: the joint effects and adjusted Wu thresholds are
# raised so that rows come from every piece (268 rows over 4,950 pairs).
options=(-je -je-th 0.05 -je-cellmin 1 -awu -awu-th 0.01 -afe -wz -lin -dprime -rsq -filter-any)
workflow one 4 example.bed "" "${options[@]}"
check "four pieces" test "$(wc -l <one/split.txt)" -eq 4
check "every piece has rows" test "$(for i in 1 2 3 4; do [ "$(wc -l <one/pieces/piece-$i.out)" -gt 1 ] && echo y; done | wc -l)" -eq 4
merged_as_one one "one fileset"

# The same scan with compressed results: pieces and merged file gzip-compressed.
RESULTS=quiva.out.gz SNPS=quiva.snps.gz workflow packed 4 example.bed "" "${options[@]}"
check "compressed: every piece is compressed" gzip -t packed/pieces/piece-{1,2,3,4}.{out,snps}.gz
check "compressed: merged results equal one run's" cmp packed.out <(gzip -dc packed/quiva.out.gz)
check "compressed: merged summary equals one run's" cmp <(summary_of packed.log) packed/quiva.summary.txt
check "compressed: merged per-SNP summary equals one run's" cmp packed.snps <(gzip -dc packed/quiva.snps.gz)

# Two filesets (the second a copy under another name), three pieces.
cp example.bed second.bed && cp example.bim second.bim && cp example.fam second.fam
workflow two 3 example second -je -je-th 0.01 -awu -filter-any  # filesets by their prefixes
merged_as_one two "two filesets"

# Logistic regression without and with covariates, every pair written, three
# pieces: each fit may start from the estimates of the pairs before it.
cp "$root"/example/covar.{bed,bim,fam,cov} .
workflow lr 3 covar.bed "" -lr -lr-th 1 -lr -lr-th 1 -lr-covar covar.cov
merged_as_one lr "logistic"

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

# Plain and compressed pieces merge into either form.
check "plain and compressed pieces together" merge one/split.txt $p/piece-{1,2}.json packed/pieces/piece-{3,4}.json
check "plain and compressed pieces: the rows of one run" cmp one.out merged.out
/usr/bin/python3 "$root/workflow/scripts/merge.py" --split one/split.txt --results merged.out.gz --summary merged.txt \
  $p/piece-{1,2,3,4}.json
check "plain pieces merged into a compressed file" cmp one.out <(gzip -dc merged.out.gz)
mkdir cut && cp packed/pieces/piece-2.{json,log,out.gz} cut/
truncate -s -20 cut/piece-2.out.gz
rm -f merged.out
check "a compressed piece cut short" refused "cut/piece-2.out.gz is damaged or cut short" one/split.txt \
  $p/piece-1.json cut/piece-2.json $p/piece-{3,4}.json
check "nothing written after a refusal" test ! -e merged.out -a ! -e merged.out.tmp

# Per-SNP summaries: plain and compressed pieces merge into one; pieces
# without them, and one that does not fit its log, are refused.
export MERGE_SNPS=merged.snps
check "plain and compressed per-SNP summaries together" merge one/split.txt $p/piece-{1,2}.json packed/pieces/piece-{3,4}.json
check "plain and compressed per-SNP summaries: the whole run's" cmp one.snps merged.snps
rm merged.snps
for i in 1 2 3 4; do run_piece bare "$i" one/split.txt example.bed "${options[@]}"; done
check "pieces without per-SNP summaries" refused "wrote no per-SNP summary" one/split.txt bare/piece-{1,2,3,4}.json
mkdir tampered && cp $p/piece-2.{json,log,out} tampered/ && cp $p/piece-2.snps tampered/
sed -i '3s/^\(1 [0-9]* [0-9]* [^ ]* [0-9]*\) \([0-9]*\)/\1 9\2/' tampered/piece-2.snps
check "a per-SNP summary that does not fit its log" refused "tampered/piece-2.snps does not hold the pairs its log reports" \
  one/split.txt $p/piece-1.json tampered/piece-2.json $p/piece-{3,4}.json
cp $p/piece-2.snps tampered/ && sed -i '3s/ rs[0-9]* / rs0 /' tampered/piece-2.snps
check "pieces that describe a SNP otherwise" refused "the pieces describe set 1 SNP 15 otherwise" \
  one/split.txt $p/piece-1.json tampered/piece-2.json $p/piece-{3,4}.json
check "nothing written after a refused per-SNP summary" test ! -e merged.snps -a ! -e merged.snps.tmp
unset MERGE_SNPS

echo "test-workflow: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
