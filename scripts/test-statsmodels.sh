#!/usr/bin/env bash
# quiva's regression tests against statsmodels (Debian's python3-statsmodels),
# a general-purpose implementation of the same models: for every pair of a
# scan that writes every pair, the logistic (-lr) and linear (-lin) models
# with and without covariates are fitted again by statsmodels (Logit by
# Newton's method to 1e-12, OLS), M3 without and M4 with the product of the
# genotype codes, on the subjects quiva uses (both genotypes known, a status
# or trait, every covariate). Each number quiva prints must agree: the
# interaction coefficient and standard error within 1e-4 relative (quiva's
# Newton's method stops at 1e-6), the chi-square or F statistic within 1e-5
# (relative, absolute below 1), the p-value within 1e-4 relative; the
# logistic test's standard error is the one its chi-square implies,
# |b| / sqrt(chi-square). A pair quiva writes as NA must be one that
# statsmodels cannot fit either (a design of lower rank, no convergence or a
# standard error above 50). Filesets: the real genotypes of
# scripts/real-fileset.sh (a window of strongly linked SNPs of chromosome 21)
# and a simulated fileset with missing genotypes, missing covariate values
# and a quantitative trait (scripts/sim-fileset.sh).
#
#   scripts/test-statsmodels.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
scripts/setup-deps.sh statsmodels >/dev/null
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-simulate" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/real-fileset.sh "$work" >/dev/null
scripts/sim-fileset.sh "$work" "$build"
cd "$work"

cat >compare.py <<'PYTHON'
import sys, math, warnings
import numpy as np
import statsmodels.api as sm
from scipy import stats

warnings.simplefilter("ignore")
prefix, results, kind, covfile = sys.argv[1], sys.argv[2], sys.argv[3], (sys.argv[4] if len(sys.argv) > 4 else "")

fam = [l.split() for l in open(prefix + ".fam")]
n = len(fam)
pheno = np.array([float(r[5]) for r in fam])
bim = [l.split() for l in open(prefix + ".bim")]
bed = open(prefix + ".bed", "rb").read()
block = (n + 3) // 4
decode = np.array([2, 3, 1, 0])  # 00 two first alleles, 01 missing, 10 one, 11 none
cache = {}
def codes(snp):
    if snp not in cache:
        raw = np.frombuffer(bed, dtype=np.uint8, count=block, offset=3 + (snp - 1) * block)
        bits = np.stack([(raw >> (2 * k)) & 3 for k in range(4)], axis=1).reshape(-1)[:n]
        cache[snp] = decode[bits]
    return cache[snp]
cov = None
if covfile:
    rows = [l.split() for l in open(covfile)][1:]
    cov = np.array([[float(v) for v in r[2:]] for r in rows])
    cov[cov == -9] = np.nan

def fit(y, x):
    if kind == "lr":
        m = sm.Logit(y, x).fit(method="newton", tol=1e-12, maxiter=200, disp=0)
        return -m.llf, m.params, m.bse, m.mle_retvals.get("converged", False)
    m = sm.OLS(y, x).fit()
    return m.ssr, m.params, m.bse, True

worst = {"coef": 0.0, "se": 0.0, "stat": 0.0, "p": 0.0}
counts = {"compared": 0, "NA in both": 0, "ill-conditioned": 0}
bad = 0
def rel(a, b, floor):
    return abs(a - b) / max(abs(b), floor)
with open(results) as lines:
    next(lines)
    for line in lines:
        f = line.split()
        s1, s2 = int(f[0]), int(f[4])
        g1, g2 = codes(s1), codes(s2)
        keep = (g1 != 3) & (g2 != 3)
        if kind == "lr":
            keep &= (pheno == 1) | (pheno == 2)
            y = (pheno == 2).astype(float)
        else:
            keep &= np.isfinite(pheno) & (pheno != -9)
            y = pheno
        if cov is not None:
            keep &= ~np.isnan(cov).any(axis=1)
        a, b = g1[keep].astype(float), g2[keep].astype(float)
        base = [np.ones(keep.sum()), a, b]
        extra = [cov[keep, k] for k in range(cov.shape[1])] if cov is not None else []
        x3 = np.column_stack(base + extra)
        x4 = np.column_stack(base + [a * b] + extra)
        yk = y[keep]
        full_rank = np.linalg.matrix_rank(x4) == x4.shape[1] and np.linalg.matrix_rank(x3) == x3.shape[1]
        try:
            l3, _, _, c3 = fit(yk, x3) if full_rank else (None, None, None, False)
            l4, p4, se4, c4 = fit(yk, x4) if full_rank else (None, None, None, False)
            ok = full_rank and c3 and c4 and np.all(np.isfinite(se4)) and se4[3] < 50
        except Exception:
            ok = False
        if f[8] == "NA":
            if ok:
                bad += 1
                print("quiva NA, statsmodels fits:", line.strip(), p4[3], se4[3])
            else:
                counts["NA in both"] += 1
            continue
        if not ok:
            counts["ill-conditioned"] += 1
            continue
        if kind == "lr":
            stat = 2 * (l3 - l4)
            p = stats.chi2.sf(stat, 1)
        else:
            nu = x4.shape[0] - x4.shape[1]
            stat = (l3 - l4) / (l4 / nu)
            p = stats.f.sf(stat, 1, nu)
        # The logistic test's standard error is the one its chi-square implies: |b| / sqrt(chi-square).
        se = abs(p4[3]) / math.sqrt(stat) if kind == "lr" else se4[3]
        if kind == "lr" and f[9] == "NA":
            f[9] = "inf"
        d = {"coef": rel(float(f[8]), p4[3], 1e-3), "se": rel(float(f[9]), se, 1e-3),
             "stat": abs(float(f[10]) - stat) / max(stat, 1.0), "p": rel(float(f[11]), p, 1e-3)}
        for k in d:
            worst[k] = max(worst[k], d[k])
        # six printed digits, plus what a Newton tolerance of 1e-6 leaves
        if d["coef"] > 1e-4 or d["se"] > 1e-4 or d["stat"] > 1e-5 or d["p"] > 1e-4:
            bad += 1
            print("differs:", line.strip(), "statsmodels:", p4[3], se, stat, p)
        counts["compared"] += 1
print(f"  {kind}{' with covariates' if cov is not None else ''}: " + ", ".join(f"{k} {v}" for k, v in counts.items())
      + "; largest differences: " + ", ".join(f"{k} {v:.1e}" for k, v in worst.items()))
sys.exit(1 if bad or counts["compared"] < 100 else 0)
PYTHON

failed=0
# fileset, covariate file, window
for run in "eur eur.cov -snp1 1700 1730 -snp2 1731 1800" "sim sim.cov" "trait sim.cov"; do
  read -r fileset covariates window <<<"$run"
  for test in lr lin; do
    [ "$test" = lr ] && [ "$fileset" = trait ] && continue
    [ "$test" = lin ] && [ "$fileset" = sim ] && continue
    for withCovariates in no yes; do
      options=(-"$test" -"$test"-th 1 -max 0)
      [ "$withCovariates" = yes ] && options+=(-"$test"-covar "$covariates")
      # shellcheck disable=SC2086
      "$build/quiva" -so "${options[@]}" $window -o quiva.out "$fileset.bed" >/dev/null
      if /usr/bin/python3 compare.py "$fileset" quiva.out "$test" "$([ "$withCovariates" = yes ] && echo "$covariates")"; then
        echo "ok: $fileset ${options[*]}"
      else
        echo "FAILED: $fileset ${options[*]}"
        failed=$((failed + 1))
      fi
    done
  done
done
[ "$failed" -eq 0 ] || { echo "test-statsmodels: $failed comparisons failed" >&2; exit 1; }
echo "test-statsmodels: quiva's regression tests agree with statsmodels"
