#!/usr/bin/env bash
# quiva on processors this machine is not: the same binary under QEMU's
# user-mode emulation of three processor models, with the CPUID each
# reports, so that quiva and the C library choose their code as they would
# there. qemu64 is baseline x86-64 (no POPCNT, no SSE4), Nehalem has POPCNT
# and SSE4.2 but no AVX, Haswell has AVX2, FMA and BMI2 (QEMU emulates no
# AVX-512). On each, quiva must choose the level the model has (QUIVA_CPU
# above it refused, as on a real processor without it), run without an
# illegal instruction, and write the results, summary, screen and log of a
# native run at that level, byte for byte, for every test family on real
# genotypes (scripts/real-fileset.sh) and on a simulated fileset with
# missing genotypes (scripts/sim-fileset.sh), also on three threads.
#
#   scripts/test-processors.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
scripts/setup-deps.sh emulation >/dev/null
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-simulate" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/real-fileset.sh "$work" >/dev/null
scripts/sim-fileset.sh "$work" "$build"
cd "$work"

# Each scan: its options, ending in the fileset. Windows keep the emulated
# runs short.
scans=(
  "-je -je-th 0.05 -awu -afe -wz -boost -boost-th 0.05 -dprime -rsq -filter-any -snp1 1 120 -snp2 1 400 eur.bed"
  "-afe -afe-th 0.05 -afe-co-only -snp1 1 300 -snp2 1 600 eur.bed"
  "-lr -lr-th 0.2 -snp1 1700 1740 -snp2 1750 2000 eur.bed"
  "-lr -lr-th 0.5 -lr-covar eur.cov -snp1 1780 1790 -snp2 1800 1850 eur.bed"
  "-lin -lin-th 0.5 -snp1 1 40 -snp2 1600 2000 eur.bed"
  "-lin -lin-th 0.5 -lin-covar eur.cov -snp1 1 20 -snp2 1600 2000 eur.bed"
  "-je -je-th 0.5 -je-cellmin 1 -afe -afe-th 0.5 -boost -boost-th 0.5 -filter-any sim.bed"
  "-je -je-th 0.5 -je-cellmin 1 -threads 3 -mem0 sim.bed"
  "-lr -lr-th 0.5 -lr-covar sim.cov sim.bed"
  "-lin -lin-th 0.5 -lin-covar sim.cov -threads 3 trait.bed"
)
# model, and the level quiva must choose on it
models=("qemu64 portable" "Nehalem portable" "Haswell avx2")

# The run's time, its command line and its output names are all that may differ.
kept() { grep -v -e '^Command line: ' -e '^Start time: ' -e '^Run time: ' -e '^Output file: ' -e '^Log file: ' \
  -e '^SNP summary file: ' "$1" || true; }

failed=0
for entry in "${models[@]}"; do
  read -r model level <<<"$entry"
  emulate=(qemu-x86_64 -cpu "$model")
  # The highest level it accepts is the one it chooses: each level's kernels
  # are picked by the same check.
  highest=""
  for probe in portable avx2 avx512; do
    QUIVA_CPU=$probe "${emulate[@]}" "$build/quiva" --version >/dev/null 2>&1 && highest=$probe
  done
  if [ "$highest" != "$level" ]; then
    echo "FAILED: $model: quiva runs up to ${highest:-no level}, not $level"
    failed=$((failed + 1))
    continue
  fi
  for scan in "${scans[@]}"; do
    # shellcheck disable=SC2086
    QUIVA_CPU=$level "$build/quiva" $scan -snp-summary n.snps -o n.out -log n.log >n.screen 2>n.err || true
    # shellcheck disable=SC2086
    "${emulate[@]}" "$build/quiva" $scan -snp-summary e.snps -o e.out -log e.log >e.screen 2>e.err \
      && status=0 || status=$?
    if [ "$status" -ne 0 ] || [ "$(grep -v '^qemu-x86_64: warning' e.err)" != "$(cat n.err)" ]; then
      echo "FAILED: $model: quiva $scan: exit status $status: $(grep -v '^qemu-x86_64: warning' e.err | head -3)"
      failed=$((failed + 1))
    elif [ "$(wc -l <n.out)" -lt 5 ]; then
      echo "FAILED: quiva $scan wrote $(($(wc -l <n.out) - 1)) rows"
      failed=$((failed + 1))
    elif ! cmp -s n.out e.out || ! cmp -s n.snps e.snps || [ "$(kept n.log)" != "$(kept e.log)" ] \
        || [ "$(kept n.screen)" != "$(kept e.screen)" ]; then
      echo "FAILED: $model: quiva $scan differs from the native run at $level"
      failed=$((failed + 1))
    fi
  done
  echo "ok: $model ($level): ${#scans[@]} scans"
done
[ "$failed" -eq 0 ] || { echo "test-processors: $failed checks failed" >&2; exit 1; }
echo "test-processors: every emulated processor writes what the native runs of its level write"
