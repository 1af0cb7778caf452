#!/usr/bin/env bash
# quiva on real genotypes (scripts/real-fileset.sh: 1000 Genomes Europeans,
# chromosomes 21 and 22): every test family, with and without covariates and
# the per-SNP summary, writes the same results file, screen, log and summary
# at every processor level this machine has, on one thread and on three, and
# with the second window read from file, stored packed and stored decoded.
# Every results field is a number, NA or a Y/N flag (no nan, no inf),
# and every scan writes rows. BOOST against PLINK 1.9 on the same fileset is
# part of scripts/test-boost.sh.
#
#   scripts/test-real-data.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
if [ ! -x "$build/quiva" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/real-fileset.sh "$work/data" >/dev/null

levels=()
for level in portable avx2 avx512; do
  QUIVA_CPU=$level "$build/quiva" --version >/dev/null 2>&1 && levels+=("$level")
done

# Each scan: its options (the fileset is added last). The slow families scan
# windows of the 2,000 SNPs; the windows cross from chromosome 21 to 22.
scans=(
  "-je-th 0.001"
  "-je -je-th 0.01 -je-cellmin 0 -awu -awu-th 0.01 -afe -afe-th 0.01 -wz -wz-th 0.01 -boost -boost-th 0.01 -filter-any"
  "-afe -afe-th 0.05 -afe-co-only -gap 50000"
  "-je -je-th 0.05 -dprime -rsq -filter-any"
  "-lr -lr-th 0.05 -snp1 1700 1900 -snp2 1750 2000"
  "-lr -lr-th 0.05 -lr-covar eur.cov -snp1 1780 1860 -snp2 1800 1900"
  "-lin -lin-th 0.05 -snp1 1 400 -snp2 1600 2000"
  "-lin -lin-th 0.05 -lin-covar eur.cov -snp1 1 400 -snp2 1600 2000"
)
ways=("-threads 1" "-threads 3" "-threads 3 -mem0" "-threads 1 -mem2" "-threads 3 -mem2")

failed=0
cd "$work/data"
for scan in "${scans[@]}"; do
  reference=""
  for level in "${levels[@]}"; do
    for way in "${ways[@]}"; do
      # shellcheck disable=SC2086
      if ! QUIVA_CPU=$level "$build/quiva" $scan $way -snp-summary run.snps -o run.out -log run.log eur.bed \
          >run.screen 2>run.err; then
        echo "FAILED: quiva $scan $way at $level: $(cat run.err)"
        failed=$((failed + 1))
        continue
      fi
      # The run's own options and times are the only lines allowed to differ.
      grep -v -e '^Command line: ' -e '^Start time: ' -e '^Run time: ' -e '^Threads: ' -e '^Memory: ' \
        run.log >run.log.kept || true
      grep -v -e '^Run time: ' -e '^Threads: ' -e '^Memory: ' run.screen >run.screen.kept || true
      signature=$(cat run.out run.snps run.log.kept run.screen.kept | md5sum)
      if [ -z "$reference" ]; then
        reference=$signature
        rows=$(($(wc -l <run.out) - 1))
        if [ "$rows" -lt 10 ]; then
          echo "FAILED: quiva $scan wrote $rows rows"
          failed=$((failed + 1))
        fi
        odd=$(awk 'NR > 1 { for (i = 9; i <= NF; ++i) if ($i !~ /^-?[0-9.]+(e[-+][0-9]+)?$/ && $i !~ /^(NA|Y|N)$/) { print $i; exit } }' run.out)
        if [ -n "$odd" ]; then
          echo "FAILED: quiva $scan wrote the field $odd"
          failed=$((failed + 1))
        fi
        echo "ok: $scan ($rows rows)"
      elif [ "$signature" != "$reference" ]; then
        echo "FAILED: quiva $scan $way at $level differs from the first run"
        failed=$((failed + 1))
      fi
    done
  done
done
[ "$failed" -eq 0 ] || { echo "test-real-data: $failed runs failed" >&2; exit 1; }
echo "test-real-data: ${#scans[@]} scans agree at ${levels[*]} in ${#ways[@]} ways each"
