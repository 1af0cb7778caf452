#!/usr/bin/env bash
# Runs two quiva binaries on the same cases and compares everything they
# leave: standard output, standard error, exit status and every file of the
# run's directory (results, log, the inputs themselves). Lines that hold the
# time of a run ("Start time: ", "Run time: ") are left out of the comparison.
# Meant for changes that must not change behaviour.
#
#   scripts/compare-runs.sh REFERENCE_QUIVA CANDIDATE_QUIVA [BENCH_DIR]
#
# The cases: option and input errors, parameter files, one scan per test
# family on the example filesets, and, when BENCH_DIR holds the benchmark
# filesets (std, qt, stdc, qtc as scripts/benchmark.sh makes them), one scan
# per family on those. Exit status 1 when any case differs.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
reference=$(realpath "$1")
candidate=$(realpath "$2")
bench=${3:-}
repo=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/fixture" "$work/results"

# The fixture: the example filesets under short names, and files for the error cases.
fixture=$work/fixture
for set in example covar trait; do
  for ext in bed bim fam; do cp "$repo/example/$set.$ext" "$fixture/$set.$ext"; done
done
cp "$repo/example/covar.cov" "$repo/example/trait.cov" "$fixture/"
cp "$repo/example/example.bed" "$fixture/nofam.bed"
cp "$repo/example/example.bim" "$fixture/nofam.bim"
head -c 1000 "$repo/example/example.bed" >"$fixture/short.bed"
cp "$repo/example/example.bim" "$fixture/short.bim"
cp "$repo/example/example.fam" "$fixture/short.fam"
printf 'FAM1 IND1 0 0 1 1\n' >"$fixture/one.fam"
cp "$repo/example/example.bim" "$fixture/one.bim"
head -c 28 "$repo/example/example.bed" >"$fixture/one.bed"
head -n 3 "$repo/example/example.bim" >"$fixture/bad.bim"
printf 'x\n' >>"$fixture/bad.bim"
cp "$repo/example/example.bed" "$fixture/bad.bed"
cp "$repo/example/example.fam" "$fixture/bad.fam"
printf -- '-je -je-th 0.001\n-snp1 1 30 -snp2 1 30\n# a comment -awu\n-o pf.out\n' >"$fixture/good.pf"
printf -- '-je\n-bogus 3\n' >"$fixture/bad.pf"
printf -- '-max abc\n' >"$fixture/badvalue.pf"
printf -- '-i example.bed -awu -awu-so' >"$fixture/noend.pf"
awk 'NR == 1 {print; next} {$3 = "-9"; print}' "$repo/example/covar.cov" >"$fixture/allmissing.cov"

# Each line is one case: the arguments as a shell would split them. $BENCH
# stands for the benchmark directory; those cases run only when it is given.
cases=$(cat <<'EOF'

-h
-help
--help
--version
-so
example.bed
-so example.bed
-je -je-th 0.001 -threads 2 example.bed
-je-th 0.001 example.bed
-awu -awu-th 0.001 example.bed
-awu-th 0.001 -awu example.bed
-awu-thcc 0.001 -awu example.bed
-je-cc-only -je example.bed
-je -je-cc-only example.bed
-je -je-co-only -je-thco 0.01 example.bed
-je -je example.bed
-je -je-cellmin 40 example.bed
-awu -awu-thcc 0.01 example.bed
-afe -afe-th 0.01 example.bed
-wz -wz-thco 0.01 example.bed
-wz -wz-so -afe -filter-any example.bed
-dprime -snp1 1 10 -snp2 11 20 example.bed
-rsq -snp1 1 10 -snp2 1 10 example.bed
-dprime -rsq -snp1 1 5 example.bed
-dprime -je -filter-any example.bed
-dprime -je -filter-all example.bed
-je -awu -afe -wz -dprime -rsq -filter-any -je-th 0.01 -awu-th 0.01 example.bed
-lr -lr-th 0.001 example.bed
-lr -lr-thcc 0.01 -snp1 1 20 covar.bed
-lr -lr-covar covar.cov -lr-th 0.01 covar.bed
-lr -lr-covar covar.cov -lr-covar-name age -lr-th 0.01 covar.bed
-lr -lr-covar covar.cov -lr-covar-number 2,3 -lr-covar-miss -9 -lr-th 0.01 covar.bed
-lr -lr-so -je example.bed
-lin -lin-th 0.01 trait.bed
-lin -lin-covar trait.cov -lin-th 0.01 trait.bed
-lin -lin-covar trait.cov -lin-covar-name age,pc1 -lin-thcc 0.01 trait.bed
-lin -lin-covar trait.cov -lin-covar-number 1 -lin-so -lin -lin-th 0.05 trait.bed
-lr -lr -lr-th 0.05 -lin -filter-any trait.bed
-mem0 -snp1 1 50 example.bed
-mem2 -snp2 20 60 example.bed
-mem1 -gap 0 -je-th 0.01 example.bed
-gap 1000000 -je-th 0.01 example.bed
-max 3 -je-th 0.01 example.bed
-max 0 -dprime example.bed
-max 1e6 example.bed
-threads 3 -je-th 0.01 -awu example.bed
-o run.out -log run.txt example.bed
-o noext example.bed
-o .out example.bed
-o dir.a/results example.bed
-i example.bed
-i example.bed -i2 example.bed
example.bed example.bed
example.bed covar.bed
-snp1 1 10 -snp2 1 10 example.bed covar.bed
example
-i example -je
good.pf
good.pf covar.bed
-pf good.pf
-pf good.pf example.bed -max 2
bad.pf example.bed
badvalue.pf example.bed
noend.pf
missing.pf
-pf
-pf missing.pf
-bogus example.bed
-threds 2 example.bed
--out x example.bed
--bfile example
-je-foo example.bed
-lr-thco 0.01 -lr example.bed
-rsq-th 0.1 example.bed
-max abc example.bed
-max -1 example.bed
-max 4294967296 example.bed
-snp1 1 example.bed
-snp1
-je-th abc example.bed
-je-th nan example.bed
-je-th 2 example.bed
-je-th 0 example.bed
-je-th -0.5 example.bed
-je-cellmin x example.bed
-lr-covar-miss q -lr example.bed
-threads x example.bed
-gap 1.5 example.bed
-snp1 0 5 example.bed
-snp1 5 3 example.bed
-snp1 1 101 example.bed
-snp2 101 0 example.bed
-snp2 0 0 example.bed
-snp1 90 0 -snp2 95 100 example.bed
-i data.txt
-i example.bed -i2 example.txt
example.bed covar.bed trait.bed
nothere.bed
nofam.bed
short.bed
one.bed
bad.bed
example.bed one.bed
example.bed short.bed
-o example.bed example.bed
-o example.bim example.bed
-log example.fam example.bed
-o same.out -log same.out example.bed
-log example.bed -x
-i example.bed -log example.bed -bogus
-o nodir/x.out example.bed
-log nodir/x.log example.bed
-lr -lr-covar nothere.cov covar.bed
-lr -lr-covar covar.cov -lr-covar-name nosuch covar.bed
-lr -lr-covar covar.cov -lr-covar-number 9 covar.bed
-lr -lr-covar allmissing.cov -lr-covar-name age covar.bed
-lin example.bed
-lr trait.bed
-je trait.bed
-lin -lin-covar example.bed trait.bed
$BENCH/std.bed -snp1 1 200 -o b-je.out
$BENCH/std.bed -awu -snp1 1 100 -o b-awu.out
$BENCH/std.bed -afe -snp1 1 100 -threads 4 -o b-afe.out
$BENCH/std.bed -wz -snp1 1 100 -o b-wz.out
$BENCH/std.bed -dprime -rsq -snp1 1 3 -max 0 -o b-ld.out
$BENCH/std.bed -lr -lr-th 0.001 -snp1 1 20 -snp2 1 300 -o b-lr.out
$BENCH/qt.bed -lin -lin-th 0.001 -snp1 1 20 -snp2 1 300 -o b-lin.out
$BENCH/stdc.bed -lr -lr-covar $BENCH/stdc.cov -lr-th 0.001 -snp1 1 10 -snp2 1 100 -o b-lrc.out
$BENCH/qtc.bed -lin -lin-covar $BENCH/qtc.cov -lin-th 0.001 -snp1 1 10 -snp2 1 300 -o b-linc.out
$BENCH/std.bed -mem0 -snp1 1 50 -o b-mem0.out
$BENCH/std.bed -mem2 -je -awu -filter-any -snp1 1 50 -threads 3 -o b-mem2.out
EOF
)

# Runs `binary` on one case in $work/run and keeps what it leaves in `store`.
runCase() {
  local binary=$1 store=$2
  shift 2
  rm -rf "$work/run"
  cp -r "$fixture" "$work/run"
  mkdir -p "$work/run/dir.a"
  ln -sfn "$binary" "$work/bin/quiva"
  local status=0
  (cd "$work/run" && "$work/bin/quiva" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null) || status=$?
  mkdir -p "$store"
  echo "$status" >"$store/exit-status"
  grep -v '^Run time: ' "$work/stdout" >"$store/stdout" || true
  cp "$work/stderr" "$store/stderr"
  (cd "$work/run" && find . -type f | sort) >"$store/files"
  while read -r name; do
    mkdir -p "$store/files.d/$(dirname "$name")"
    grep -av -e '^Start time: ' -e '^Run time: ' "$work/run/$name" >"$store/files.d/$name" || true
  done <"$store/files"
}

noOfCases=0
noOfDifferences=0
arguments=()
# shellcheck disable=SC2016 # $BENCH is a placeholder of the cases, not a variable
while IFS= read -r line; do
  if [[ $line == *'$BENCH'* ]]; then
    [[ -n $bench && -f $bench/std.bed ]] || continue
    line=${line//'$BENCH'/$bench}
  fi
  eval "arguments=($line)"
  noOfCases=$((noOfCases + 1))
  caseDir=$work/results/$noOfCases
  runCase "$reference" "$caseDir/reference" "${arguments[@]}"
  runCase "$candidate" "$caseDir/candidate" "${arguments[@]}"
  if diff -r "$caseDir/reference" "$caseDir/candidate" >"$caseDir/diff"; then
    echo "same    quiva $line (exit $(cat "$caseDir/reference/exit-status"))"
  else
    noOfDifferences=$((noOfDifferences + 1))
    echo "DIFFERS quiva $line"
    head -n 20 "$caseDir/diff" | sed 's/^/    /'
  fi
done <<<"$cases"

echo "$noOfCases cases, $noOfDifferences differ"
[[ $noOfDifferences -eq 0 ]]
