#!/usr/bin/env bash
# End-to-end benchmark: quiva beside PLINK 1.9 on the same simulated fileset.
#
# Makes the standard fileset with the project's simulator (4,000 subjects,
# half cases, 2,000 SNPs, 1% missing genotypes), runs each test family's scan
# with one thread beside the matching PLINK 1.9 command with --threads 1,
# alternating, once per processor level this machine supports (QUIVA_CPU),
# and prints pairs per second, peak memory and the ratio quiva/PLINK per
# level, with the default scan beside the bare AND-popcount loop of the same
# level. Then the scan that writes every pair with a plain and a compressed
# (.gz) results file, and the default scan on 1, 2, ... threads.
#
#   scripts/benchmark.sh [--rounds N] [--snps M] [--slow-snps M] [--covariate-snps M] [--memory]
#
# --snps sets the SNPs of the fast scans (default 2000), --slow-snps those of
# the regression scans (default 600), --covariate-snps those of the logistic
# scans with covariates (default 200); the pairs are all pairs of those SNPs.
# The regression tests also run on twins of the standard filesets with two
# simulated covariates, with and without them (PLINK's --epistasis ignores
# covariates), and on 1, 2, ... threads.
# The thread scaling runs on 5,000 SNPs of 4,000 subjects. --memory also
# measures the peak memory of a -mem1 window of 10^5 SNPs by 10^4 subjects
# (a 250 MB fileset) against its packed bytes plus bit-planes, and of a
# threaded scan that writes every pair (-rsq -max 0, 40 subjects x 6,000
# SNPs, 8 threads, a 1.35 GB results file), whose rows in flight are bounded.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
snps=2000
slowSnps=600
covariateSnps=200
memory=0
while [ $# -gt 0 ]; do
  case "$1" in
    --memory) memory=1; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --snps) snps=$2; shift 2 ;;
    --slow-snps) slowSnps=$2; shift 2 ;;
    --covariate-snps) covariateSnps=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--snps M] [--slow-snps M] [--covariate-snps M] [--memory]" >&2; exit 1 ;;
  esac
done

scripts/setup-deps.sh benchmark
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target quiva quiva-simulate >/dev/null

work=build/benchmark
mkdir -p "$work"
sim=build/tools/quiva-simulate
std="$work/std"
if [ ! -f "$std.bed" ]; then
  "$sim" --out "$std" --subjects 4000 --cases 2000 --snps 2000 --missing 0.01 --chromosomes 10 \
    --interact 10:20:2 --seed 11 >/dev/null
fi
qt="$work/qt"
if "$sim" --help 2>&1 | grep -q -- '--trait' && [ ! -f "$qt.bed" ]; then
  "$sim" --out "$qt" --subjects 4000 --snps 2000 --missing 0.01 --chromosomes 10 --trait \
    --interact 10:20:0.3 --seed 12 >/dev/null
fi

# The regression filesets' twins with two covariates (age and noise), in
# <fileset>.cov.
stdCovar="$work/std-covar"
[ -f "$stdCovar.cov" ] || "$sim" --out "$stdCovar" --subjects 4000 --cases 2000 --snps 2000 --missing 0.01 \
  --chromosomes 10 --interact 10:20:2 --covariates 2 --seed 11 >/dev/null
qtCovar="$work/qt-covar"
[ -f "$qtCovar.cov" ] || "$sim" --out "$qtCovar" --subjects 4000 --snps 2000 --missing 0.01 --chromosomes 10 --trait \
  --interact 10:20:0.3 --covariates 2 --seed 12 >/dev/null

# Seconds and peak resident kilobytes of one command, as "seconds kilobytes".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time.txt"
}

pairsOf() { echo $(( $1 * ($1 - 1) / 2 )); }

# The processor levels this machine runs (QUIVA_CPU caps quiva's kernels).
levels=()
for level in portable avx2 avx512; do
  QUIVA_CPU=$level build/quiva --version >/dev/null 2>&1 && levels+=("$level")
done
top=${levels[${#levels[@]}-1]}
echo "Processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores;" \
  "AVX-512: $(grep -qw avx512f /proc/cpuinfo && echo yes || echo no); quiva levels: ${levels[*]}"

# Every row runs PLINK and quiva at each level in turn, round after round,
# and keeps the best time of each; the tables are printed at the end.
declare -A qTime qMem pTime pMem rowPairs
rowNames=()
row() {  # name, SNP count, fileset, quiva options, PLINK options
  local name=$1 count=$2 fileset=$3 quivaOptions=$4 plinkOptions=$5 level tq mq tp mp
  rowNames+=("$name")
  rowPairs[$name]=$(pairsOf "$count")
  # PLINK takes the same first SNPs through a list of their identifiers.
  local list="$work/$(basename "$fileset").$count.snps"
  head -n "$count" "$fileset.bim" | cut -f2 > "$list"
  pTime[$name]=999999
  for level in "${levels[@]}"; do qTime[$name,$level]=999999; done
  for _ in $(seq "$rounds"); do
    read -r tp mp < <(measure plink1.9 --bfile "$fileset" --extract "$list" --allow-no-sex --threads 1 $plinkOptions --out "$work/plink")
    pTime[$name]=$(echo "$tp ${pTime[$name]}" | awk '{print ($1 < $2) ? $1 : $2}'); pMem[$name]=$mp
    for level in "${levels[@]}"; do
      read -r tq mq < <(QUIVA_CPU=$level measure build/quiva -so -snp1 1 "$count" -snp2 1 "$count" $quivaOptions -o "$work/q.out" "$fileset.bed")
      qTime[$name,$level]=$(echo "$tq ${qTime[$name,$level]}" | awk '{print ($1 < $2) ? $1 : $2}'); qMem[$name,$level]=$mq
    done
  done
}

subjectsFileset() {  # subjects: the standard fileset's twin with another number of subjects
  local f="$work/n$1"
  [ -f "$f.bed" ] || "$sim" --out "$f" --subjects "$1" --cases $(( $1 / 2 )) --snps "$snps" --missing 0.01 \
    --chromosomes 10 --interact 10:20:2 --seed 11 >/dev/null
  echo "$f"
}

row "joint effects" "$snps" "$std" "-je" "--fast-epistasis joint-effects"
row "adjusted fast epistasis" "$snps" "$std" "-afe" "--fast-epistasis"
row "afe case-only" "$snps" "$std" "-afe -afe-co-only" "--fast-epistasis case-only"
row "boost" "$snps" "$std" "-boost" "--fast-epistasis boost"
row "afe, every pair written" "$snps" "$std" "-afe -afe-th 1 -max 0" "--fast-epistasis --epi1 1"
row "logistic" "$slowSnps" "$std" "-lr" "--epistasis"
row "linear" "$slowSnps" "$qt" "-lin" "--epistasis"
row "logistic, 2 covariates" "$covariateSnps" "$stdCovar" "-lr -lr-covar $stdCovar.cov" "--epistasis"
row "logistic, same fileset" "$slowSnps" "$stdCovar" "-lr" "--epistasis"
row "linear, 2 covariates" "$slowSnps" "$qtCovar" "-lin -lin-covar $qtCovar.cov" "--epistasis"
row "linear, same fileset" "$slowSnps" "$qtCovar" "-lin" "--epistasis"
row "joint effects, 1,000" "$snps" "$(subjectsFileset 1000)" "-je" "--fast-epistasis joint-effects"
row "joint effects, 16,000" "$snps" "$(subjectsFileset 16000)" "-je" "--fast-epistasis joint-effects"

for level in "${levels[@]}"; do
  echo
  echo "Level $level (QUIVA_CPU=$level), one thread, best of $rounds:"
  printf '  %-24s %13s %9s %13s %9s %7s\n' "scan" "quiva pairs/s" "quiva MB" "PLINK pairs/s" "PLINK MB" "ratio"
  for name in "${rowNames[@]}"; do
    awk -v n="$name" -v pairs="${rowPairs[$name]}" -v tq="${qTime[$name,$level]}" -v tp="${pTime[$name]}" \
      -v mq="${qMem[$name,$level]}" -v mp="${pMem[$name]}" 'BEGIN {
      tq = (tq < 0.01) ? 0.01 : tq; tp = (tp < 0.01) ? 0.01 : tp;
      printf "  %-24s %13.0f %9.1f %13.0f %9.1f %7.2f\n", n, pairs / tq, mq / 1024, pairs / tp, mp / 1024, tp / tq }'
  done
  # What covariates cost: each covariate row against quiva without them on
  # the same fileset, from the same run.
  for test in logistic linear; do
    awk -v t="$test" -v tc="${qTime[$test, 2 covariates,$level]}" -v pc="${rowPairs[$test, 2 covariates]}" \
      -v tn="${qTime[$test, same fileset,$level]}" -v pn="${rowPairs[$test, same fileset]}" 'BEGIN {
      tc = (tc < 0.01) ? 0.01 : tc; tn = (tn < 0.01) ? 0.01 : tn;
      printf "  %s with 2 covariates: %.3f of quiva without them on the same fileset\n", t, (pc / tc) / (pn / tn) }'
  done
done

# What a compressed results file costs: the scan that writes every pair,
# plain and to a .gz name, alternating, best of the rounds.
plainTime=999999
packedTime=999999
for _ in $(seq "$rounds"); do
  for form in out out.gz; do
    read -r t _ < <(measure build/quiva -so -snp1 1 "$snps" -snp2 1 "$snps" -afe -afe-th 1 -max 0 \
      -o "$work/rows.$form" "$std.bed")
    if [ "$form" = out ]; then plainTime=$(echo "$t $plainTime" | awk '{print ($1 < $2) ? $1 : $2}')
    else packedTime=$(echo "$t $packedTime" | awk '{print ($1 < $2) ? $1 : $2}'); fi
  done
done
awk -v tp="$plainTime" -v tz="$packedTime" -v sp="$(stat -c %s "$work/rows.out")" -v sz="$(stat -c %s "$work/rows.out.gz")" 'BEGIN {
  printf "\nafe, every pair written: plain %.2f s (%.0f MB), .gz %.2f s (%.0f MB, %.0f%%), compression %.0f MB/s\n",
    tp, sp / 1e6, tz, sz / 1e6, 100 * sz / sp, sp / 1e6 / ((tz - tp < 0.01) ? 0.01 : tz - tp) }'
rm -f "$work/rows.out" "$work/rows.out.gz"

big="$work/big"
[ -f "$big.bed" ] || "$sim" --out "$big" --subjects 4000 --cases 2000 --snps 5000 --missing 0.01 --chromosomes 10 \
  --seed 3 >/dev/null
echo
defaultScanRates=""
for level in "${levels[@]}"; do
  defaultScanRates+=" $level=$(awk -v p="${rowPairs[joint effects]}" -v t="${qTime[joint effects,$level]}" 'BEGIN { print p / ((t < 0.01) ? 0.01 : t) }')"
done

echo "Threads, default scan of $(pairsOf 5000) pairs ($(nproc) cores):"
single=""
for threads in 1 2 4 8; do
  [ "$threads" -gt "$(nproc)" ] && break
  # The best of the rounds, as for the scans above.
  t=999999
  for _ in $(seq "$rounds"); do
    read -r tr m < <(measure build/quiva -so -threads "$threads" -o "$work/q.out" "$big.bed")
    t=$(echo "$tr $t" | awk '{print ($1 < $2) ? $1 : $2}')
  done
  [ -z "$single" ] && single=$t
  awk -v n="$threads" -v t="$t" -v s="$single" -v m="$m" 'BEGIN {
    t = (t < 0.01) ? 0.01 : t; printf "  %d threads: %.2f s, speed-up %.2f (goal %.2f), %.1f MB\n", n, t, s / t, 0.75 * n, m / 1024 }'
done

# The regression tests with covariates on 1, 2, ... threads: the linear test
# over all SNPs of its fileset, the logistic one over --covariate-snps.
for scan in "linear:$qtCovar:$snps:-lin -lin-covar $qtCovar.cov" \
  "logistic:$stdCovar:$covariateSnps:-lr -lr-covar $stdCovar.cov"; do
  IFS=: read -r name fileset count options <<<"$scan"
  echo
  echo "Threads, $name with 2 covariates, $(pairsOf "$count") pairs:"
  single=""
  for threads in 1 2 4 8; do
    [ "$threads" -gt "$(nproc)" ] && break
    t=999999
    for _ in $(seq "$rounds"); do
      read -r tr m < <(measure build/quiva -so -threads "$threads" -snp1 1 "$count" -snp2 1 "$count" $options \
        -o "$work/q.out" "$fileset.bed")
      t=$(echo "$tr $t" | awk '{print ($1 < $2) ? $1 : $2}')
    done
    [ -z "$single" ] && single=$t
    awk -v n="$threads" -v t="$t" -v s="$single" 'BEGIN {
      t = (t < 0.01) ? 0.01 : t; printf "  %d threads: %.2f s, speed-up %.2f\n", n, t, s / t }'
  done
done

# The counting kernel of each processor level up to the machine's (QUIVA_CPU
# caps it) beside the bare loops of that level that do nothing but the
# AND-popcounts a table needs per word index (nine with missing genotypes,
# four without), second SNPs streamed as in a scan: with the level's plain
# bit count, and also with nibble lookups (vpshufb) at AVX2 and carry-save
# adders at the portable level, the faster of the two being the yardstick;
# then the default scan above against the bare nine-AND-popcount loop of
# each level.
cmake --build build -j"$(nproc)" --target quiva_bench >/dev/null
echo
echo "Counting kernel, pairs per second (medians of 5 repetitions; 4,000 subjects, 2,000 second SNPs):"
build/bench/quiva_bench --benchmark_filter='BM_(CountTables|Bare(Nine|Four)(AndPopcounts|Lookups|CarrySave))/.*/2000$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, -v scans="$defaultScanRates" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "items_per_second") column = i; next }
    /_median/ { name = $1; gsub(/"|_median|\/2000/, "", name); split(name, part, "/")
      key = name; sub(/(Lookups|CarrySave)\//, "AndPopcounts/", key)
      if ($column > rate[key]) rate[key] = $column
      if (!(part[2] in seen)) { seen[part[2]] = 1; levels[++n] = part[2] } }
    function of(kind, level, suffix) { return rate["BM_" kind "/" level suffix] }
    END {
      for (k = 1; k <= n; ++k) {
        l = levels[k]
        printf "  %-9s 1%% missing: kernel %5.2fM, bare 9 AND-popcounts %5.2fM, ratio %.2f;", l,
          of("CountTables", l, "/missing") / 1e6, of("BareNineAndPopcounts", l) / 1e6,
          of("CountTables", l, "/missing") / of("BareNineAndPopcounts", l)
        printf "  none missing: kernel %5.2fM, bare 4 %5.2fM, ratio %.2f\n",
          of("CountTables", l, "/complete") / 1e6, of("BareFourAndPopcounts", l) / 1e6,
          of("CountTables", l, "/complete") / of("BareFourAndPopcounts", l)
      }
      split(scans, pairs, " ")
      for (k in pairs) { split(pairs[k], kv, "="); scan[kv[1]] = kv[2] }
      for (k = 1; k <= n; ++k) if (scan[levels[k]] > 0)
        printf "  %-9s default scan (joint effects above) %.2fM pairs/s: %.2f of the bare 9 AND-popcount loop (goal 0.60)\n",
          levels[k], scan[levels[k]] / 1e6, scan[levels[k]] / of("BareNineAndPopcounts", levels[k])
    }'

if [ "$memory" = 1 ]; then
  mem="$work/mem"
  [ -f "$mem.bed" ] || "$sim" --out "$mem" --subjects 10000 --cases 5000 --snps 100000 --missing 0.01 \
    --chromosomes 22 --seed 4 >/dev/null
  read -r t m < <(measure build/quiva -so -mem1 -snp1 1 2 -o "$work/q.out" "$mem.bed")
  # Packed bytes: 2,500 per SNP; planes: 6 planes of ceil(5000 / 64) words per SNP.
  awk -v m="$m" 'BEGIN { packed = 1e5 * 2500; planes = 1e5 * 6 * 79 * 8;
    printf "\n-mem1 window of 10^5 SNPs x 10^4 subjects: peak %.1f MB, packed + planes %.1f MB, ratio %.3f (goal 1.2)\n",
      m / 1024, (packed + planes) / 1048576, m * 1024 / (packed + planes) }'

  rows="$work/rows"
  [ -f "$rows.bed" ] || "$sim" --out "$rows" --subjects 40 --snps 6000 --seed 3 >/dev/null
  read -r t m < <(measure build/quiva -so -rsq -max 0 -threads 8 -o "$work/rows.out" "$rows.bed")
  rm -f "$work/rows.out"
  awk -v m="$m" -v t="$t" 'BEGIN {
    printf "-rsq -max 0 on 40 subjects x 6,000 SNPs, 8 threads: peak %.1f MB in %.1f s (goal below 200 MB)\n", m / 1024, t }'
fi
