#!/usr/bin/env bash
# Writes DIR/eur.bed, .bim, .fam and DIR/eur.cov: a fileset of real genotypes
# for the checks that quiva's numbers hold on data it did not simulate. The
# genotypes are the EUR_test fileset of Debian's bio-eagle-examples: 379
# Europeans of the 1000 Genomes Project by 2,000 SNPs of chromosomes 21 and
# 22, with the linkage and the allele frequencies of real data (many rare
# variants, long runs of SNPs in strong linkage). Its subjects are all
# controls, so the copy takes sex as the status (female = case): a phenotype
# that no SNP of these autosomes affects. The covariate file holds each
# subject's allele counts at two SNPs of chromosome 22, as a study adjusts
# for a known locus.
#
#   scripts/real-fileset.sh DIR
set -euo pipefail
dir=${1:?usage: scripts/real-fileset.sh DIR}
examples=/usr/share/doc/bio-eagle/examples
"$(dirname "$0")/setup-deps.sh" realdata
for part in bed bim fam; do
  [ -f "$examples/EUR_test.$part.gz" ] || { echo "real-fileset.sh: $examples/EUR_test.$part.gz is missing" >&2; exit 1; }
done
mkdir -p "$dir"
gzip -dc "$examples/EUR_test.bed.gz" >"$dir/eur.bed"
gzip -dc "$examples/EUR_test.bim.gz" >"$dir/eur.bim"
gzip -dc "$examples/EUR_test.fam.gz" | awk '{ $6 = $5; print }' >"$dir/eur.fam"
# Allele counts from the .bed itself: two bits per subject, SNP-major.
/usr/bin/python3 - "$dir" <<'PYTHON'
import sys
d = sys.argv[1]
subjects = [line.split()[:2] for line in open(f"{d}/eur.fam")]
snps = [line.split()[1] for line in open(f"{d}/eur.bim")]
bed = open(f"{d}/eur.bed", "rb").read()
block = (len(subjects) + 3) // 4
columns = []
for snp in ("rs4419320", "rs79553865"):
    k = snps.index(snp)
    data = bed[3 + k * block: 3 + (k + 1) * block]
    codes = [(data[i // 4] >> (2 * (i % 4))) & 3 for i in range(len(subjects))]
    # 00 two first alleles, 10 one, 11 none, 01 missing.
    columns.append([{0: "2", 2: "1", 3: "0", 1: "-9"}[c] for c in codes])
with open(f"{d}/eur.cov", "w") as out:
    out.write("FID IID locus1 locus2\n")
    for i, (fid, iid) in enumerate(subjects):
        out.write(f"{fid} {iid} {columns[0][i]} {columns[1][i]}\n")
PYTHON
