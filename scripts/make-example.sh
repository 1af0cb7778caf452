#!/usr/bin/env bash
# Regenerates the example filesets with quiva-simulate, building the simulator
# first when needed: example/example.{bed,bim,fam} (case/control), example/trait.*
# (a quantitative trait with the covariate file trait.cov) and example/covar.*
# (case/control with the covariate file covar.cov). The simulator is deterministic, so the
# files come out byte for byte as committed.
#
#   scripts/make-example.sh           rewrite example/ and print the planted pair's tables
#   scripts/make-example.sh --check   regenerate into a temporary folder and compare with example/
#
# QUIVA_BUILD_DIR names the build folder (default: build).
set -euo pipefail

if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ "$1" != "--check" ]; }; then
  echo "usage: $0 [--check]" >&2
  exit 1
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUIVA_BUILD_DIR:-$root/build}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target quiva-simulate >/dev/null
simulate="$build/tools/quiva-simulate"

# The planted pair: SNPs 17 and 68, odds ratio 2 per unit of the product of their
# genotype codes, plus a main effect of odds ratio 1.1 per minor allele at each.
generate() {
  "$simulate" --out "$1" --subjects 1000 --cases 500 --snps 100 --chromosomes 5 \
    --missing 0.02 --close-fraction 0.05 --prevalence 0.03 \
    --main 17:1.1 --main 68:1.1 --interact 17:68:2 --seed 5 --report-pairs
}

# A quantitative trait: 0.4 per unit of the product of SNPs 17 and 68, 0.2 per
# minor allele of SNP 17, 0.3 per decade of age, noise of variance 1.
generateTrait() {
  "$simulate" --out "$1" --subjects 1000 --snps 100 --chromosomes 5 --missing 0.02 --close-fraction 0.05 \
    --trait --trait-missing 0.01 --covariates 3 --covariate-missing 0.02 --age-effect 0.3 \
    --main 17:0.2 --interact 17:68:0.4 --seed 6
}

# Case/control with covariates: the odds of being a case grow by 1.3 per decade of age.
generateCovar() {
  "$simulate" --out "$1" --subjects 1000 --cases 500 --snps 100 --chromosomes 5 --missing 0.02 \
    --close-fraction 0.05 --prevalence 0.03 --covariates 3 --covariate-missing 0.02 --age-effect 1.3 \
    --interact 17:68:2 --seed 7
}

if [ "${1:-}" = "--check" ]; then
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  generate "$scratch/example" >/dev/null
  generateTrait "$scratch/trait" >/dev/null
  generateCovar "$scratch/covar" >/dev/null
  for ext in bed bim fam; do
    cmp "$scratch/example.$ext" "$root/example/example.$ext"
    cmp "$scratch/trait.$ext" "$root/example/trait.$ext"
    cmp "$scratch/covar.$ext" "$root/example/covar.$ext"
  done
  cmp "$scratch/trait.cov" "$root/example/trait.cov"
  cmp "$scratch/covar.cov" "$root/example/covar.cov"
  echo "example/ matches the simulator's output"
else
  mkdir -p "$root/example"
  generate "$root/example/example"
  generateTrait "$root/example/trait"
  generateCovar "$root/example/covar"
fi
