#!/usr/bin/env bash
# Checks quiva's BOOST test pair for pair against PLINK 1.9's
# --fast-epistasis boost on simulated filesets: one with missing genotypes
# and SNPs on chromosome 23 (X, which PLINK leaves out), and one of rare
# variants whose empty genotype rows and columns lower the degrees of
# freedom, some of them monomorphic; and on real genotypes
# (scripts/real-fileset.sh: 1000 Genomes Europeans, chromosomes 21 and 22,
# strong linkage and rare variants). Every pair both write must have the same
# degrees of freedom, the statistic within PLINK's printed digits (or within
# 1e-9 near 0, where a statistic is the difference of terms about the size of
# the subject count and the order of summing decides its last digits) and the
# p-value within its four. What differs by design (README) is counted apart:
# PLINK writes a pair whose Kirkwood bound reaches the threshold even when its
# p-value does not, where quiva writes the pairs whose p-value does (so at a
# threshold below 1 PLINK may write more pairs, never fewer; quiva's p-value
# from the run at threshold 1 tells which are above the threshold, as PLINK's
# four digits round some to the threshold itself); PLINK writes
# "nan" for a pair without degrees of freedom, which quiva never passes; a
# statistic that rounding makes negative is 0 with p-value 1 in quiva and
# keeps its sign with p-value 0 in PLINK; at a threshold of 1 PLINK leaves
# out a pair whose statistic is exactly 0; and it leaves out chromosome 23.
#
#   scripts/test-boost.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
scripts/setup-deps.sh plink
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-simulate" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$build/tools/quiva-simulate" --out common --subjects 1000 --snps 150 --missing 0.02 --chromosomes 23 \
  --interact 3:4:3 --interact 10:90:2.5 --seed 21 >/dev/null
"$build/tools/quiva-simulate" --out rare --subjects 300 --snps 80 --missing 0.05 --maf-min 0.0005 --maf-max 0.05 \
  --interact 1:2:2 --seed 22 >/dev/null
"$root/scripts/real-fileset.sh" "$work" >/dev/null

failed=0
for fileset in common rare eur; do
  for threshold in 1 0.01; do
    plink1.9 --bfile "$fileset" --fast-epistasis boost --epi1 "$threshold" --threads 1 --out "plink-$fileset" \
      >/dev/null 2>&1 || { echo "test-boost: PLINK failed on $fileset" >&2; exit 1; }
    "$build/quiva" -so -boost -boost-th "$threshold" -max 0 -o "quiva-$fileset-$threshold.out" "$fileset.bed" >/dev/null
    if /usr/bin/python3 - "plink-$fileset.epi.cc" "quiva-$fileset-$threshold.out" "$threshold" "quiva-$fileset-1.out" \
        <<'PYTHON'; then
import sys
plink_file, quiva_file, threshold, every_pair_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
exact_p = {}
with open(every_pair_file) as rows:
    next(rows)
    for row in rows:
        fields = row.split()
        exact_p[(fields[2], fields[6])] = float(fields[10])
plink = {}
with open(plink_file) as rows:
    next(rows)
    for row in rows:
        chr1, id1, chr2, id2, stat, df, p = row.split()
        plink[(id1, id2)] = (stat, df, p)
names = ["same", "PLINK's negative rounding", "PLINK above threshold", "PLINK nan", "quiva 0", "chromosome 23"]
counts = dict.fromkeys(names + ["different", "unexplained"], 0)


def close(a, b, digits, floor=1e-12):
    return abs(a - b) <= 0.5 * 10 ** (1 - digits) * abs(b) + floor


with open(quiva_file) as rows:
    next(rows)
    for row in rows:
        fields = row.split()
        stat, df, p = fields[8], fields[9], fields[10]
        theirs = plink.pop((fields[2], fields[6]), None)
        if theirs is None:
            if "23" in (fields[1], fields[5]):
                counts["chromosome 23"] += 1
            elif float(stat) == 0 and threshold >= 1:
                counts["quiva 0"] += 1
            else:
                counts["unexplained"] += 1
                print("only quiva:", row.strip())
        elif df != theirs[1] or not close(float(stat), float(theirs[0]), 6, 1e-9):
            counts["different"] += 1
            print("differs:", row.strip(), "PLINK:", " ".join(theirs))
        elif float(theirs[0]) < 0 and float(stat) < 1e-9 and float(p) == 1:
            counts["PLINK's negative rounding"] += 1
        elif close(float(p), float(theirs[2]), 4):
            counts["same"] += 1
        else:
            counts["different"] += 1
            print("differs:", row.strip(), "PLINK:", " ".join(theirs))
for key, (stat, df, p) in plink.items():
    if stat == "nan":
        counts["PLINK nan"] += 1
    elif threshold < 1 and (exact_p.get(key, 0) > threshold or float(stat) < 0):
        counts["PLINK above threshold"] += 1
    else:
        counts["unexplained"] += 1
        print("only PLINK:", *key, stat, df, p)
print(f"  threshold {sys.argv[3]}: " + ", ".join(f"{name} {n}" for name, n in counts.items()))
sys.exit(1 if counts["different"] or counts["unexplained"] or not counts["same"] else 0)
PYTHON
      echo "ok: $fileset at threshold $threshold"
    else
      echo "FAILED: $fileset at threshold $threshold"
      failed=$((failed + 1))
    fi
  done
done
[ "$failed" -eq 0 ] || { echo "test-boost: $failed comparisons failed" >&2; exit 1; }
echo "test-boost: quiva's BOOST test agrees with PLINK 1.9's"
