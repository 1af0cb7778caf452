#!/usr/bin/env bash
# Writes, beside scripts/real-fileset.sh's real genotypes, a simulated
# fileset for the checks against other programs and processors: DIR/sim
# (600 subjects by 60 SNPs, 3% missing genotypes, one planted interaction),
# DIR/sim.cov (age and a covariate with missing values, -9) and DIR/trait
# (sim's genotypes with a quantitative trait, some of it missing).
#
#   scripts/sim-fileset.sh DIR BUILD_DIR    (BUILD_DIR holds tools/quiva-simulate)
set -euo pipefail
dir=${1:?usage: scripts/sim-fileset.sh DIR BUILD_DIR}
build=${2:?usage: scripts/sim-fileset.sh DIR BUILD_DIR}
mkdir -p "$dir"
cd "$dir"
"$build/tools/quiva-simulate" --out sim --subjects 600 --snps 60 --missing 0.03 --interact 3:4:3 --seed 9 >/dev/null
awk 'BEGIN { print "FID IID age pc1" }
  { print $1, $2, 20 + (NR * 37) % 45, (NR % 29 == 4) ? -9 : 0.125 * ((NR * 53) % 17) - 1 }' sim.fam >sim.cov
awk '{ $6 = (NR % 11 == 3) ? -9 : 0.25 * (NR % 23) - 2; print }' sim.fam >trait.fam
cp sim.bed trait.bed
cp sim.bim trait.bim
