#!/usr/bin/env bash
# End-to-end benchmark: quiva beside PLINK 1.9 on the same simulated fileset.
#
# Makes the standard fileset with the project's simulator (4,000 subjects,
# half cases, 2,000 SNPs, 1% missing genotypes), runs each test family's scan
# with one thread beside the matching PLINK 1.9 command with --threads 1,
# alternating, and prints pairs per second, peak memory and the ratio
# quiva/PLINK. Then the default scan on 1, 2, ... threads.
#
#   scripts/benchmark.sh [--rounds N] [--snps M] [--slow-snps M] [--memory]
#
# --snps sets the SNPs of the fast scans (default 2000), --slow-snps those of
# the regression scans (default 600); the pairs are all pairs of those SNPs.
# The thread scaling runs on 5,000 SNPs of 4,000 subjects. --memory also
# measures the peak memory of a -mem1 window of 10^5 SNPs by 10^4 subjects
# (a 250 MB fileset) against its packed bytes plus bit-planes.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
snps=2000
slowSnps=600
memory=0
while [ $# -gt 0 ]; do
  case "$1" in
    --memory) memory=1; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --snps) snps=$2; shift 2 ;;
    --slow-snps) slowSnps=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--snps M] [--slow-snps M] [--memory]" >&2; exit 1 ;;
  esac
done

scripts/setup-deps.sh
if ! command -v plink1.9 >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq plink1.9 >/dev/null
fi
if ! command -v /usr/bin/time >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq time >/dev/null
fi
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

# Seconds and peak resident kilobytes of one command, as "seconds kilobytes".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/time.txt"
}

pairsOf() { echo $(( $1 * ($1 - 1) / 2 )); }

printf '%-22s %12s %10s %14s %10s %8s\n' "scan" "quiva pairs/s" "quiva MB" "PLINK pairs/s" "PLINK MB" "ratio"
row() {  # name, SNP count, fileset, quiva options, PLINK options
  local name=$1 count=$2 fileset=$3 quivaOptions=$4 plinkOptions=$5
  local pairs best_q=999999 best_p=999999 mem_q=0 mem_p=0
  pairs=$(pairsOf "$count")
  # PLINK takes the same first SNPs through a list of their identifiers.
  local list="$work/$(basename "$fileset").$count.snps"
  head -n "$count" "$fileset.bim" | cut -f2 > "$list"
  for _ in $(seq "$rounds"); do
    read -r tq mq < <(measure build/quiva -so -snp1 1 "$count" -snp2 1 "$count" $quivaOptions -o "$work/q.out" "$fileset.bed")
    read -r tp mp < <(measure plink1.9 --bfile "$fileset" --extract "$list" --allow-no-sex --threads 1 $plinkOptions --out "$work/plink")
    best_q=$(echo "$tq $best_q" | awk '{print ($1 < $2) ? $1 : $2}')
    best_p=$(echo "$tp $best_p" | awk '{print ($1 < $2) ? $1 : $2}')
    mem_q=$mq; mem_p=$mp
  done
  lastRate=$(awk -v pairs="$pairs" -v tq="$best_q" 'BEGIN { print pairs / ((tq < 0.01) ? 0.01 : tq) }')
  awk -v n="$name" -v pairs="$pairs" -v tq="$best_q" -v tp="$best_p" -v mq="$mem_q" -v mp="$mem_p" 'BEGIN {
    tq = (tq < 0.01) ? 0.01 : tq; tp = (tp < 0.01) ? 0.01 : tp;
    printf "%-22s %12.0f %10.1f %14.0f %10.1f %8.2f\n", n, pairs / tq, mq / 1024, pairs / tp, mp / 1024, tp / tq }'
}

lastRate=0
row "joint effects" "$snps" "$std" "-je" "--fast-epistasis joint-effects"
defaultScanRate=$lastRate
if build/quiva -afe 2>&1 | grep -q "Unrecognised"; then :; else
  row "adjusted fast epistasis" "$snps" "$std" "-afe" "--fast-epistasis"
  row "afe case-only" "$snps" "$std" "-afe -afe-co-only" "--fast-epistasis case-only"
fi
if build/quiva -lr 2>&1 | grep -q "Unrecognised"; then :; else
  row "logistic" "$slowSnps" "$std" "-lr" "--epistasis"
  if [ -f "$qt.bed" ]; then row "linear" "$slowSnps" "$qt" "-lin" "--epistasis"; fi
fi

big="$work/big"
[ -f "$big.bed" ] || "$sim" --out "$big" --subjects 4000 --cases 2000 --snps 5000 --missing 0.01 --chromosomes 10 \
  --seed 3 >/dev/null
echo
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

# The counting kernel of each processor level up to the machine's (QUIVA_CPU
# caps it) beside the bare loops of that level that do nothing but the
# AND-popcounts a table needs per word index (nine with missing genotypes,
# four without), second SNPs streamed as in a scan; then the default scan
# above against the bare nine-AND-popcount loop of the highest level.
cmake --build build -j"$(nproc)" --target quiva_bench >/dev/null
echo
echo "Counting kernel, pairs per second (medians of 5 repetitions; 4,000 subjects, 2,000 second SNPs):"
build/bench/quiva_bench --benchmark_filter='BM_(CountTables|Bare(Nine|Four)AndPopcounts)/.*/2000$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, -v scan="$defaultScanRate" '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "items_per_second") column = i; next }
    /_median/ { name = $1; gsub(/"|_median|\/2000/, "", name); rate[name] = $column
      split(name, part, "/"); if (!(part[2] in seen)) { seen[part[2]] = 1; levels[++n] = part[2] } }
    END {
      for (k = 1; k <= n; ++k) {
        l = levels[k]
        printf "  %-9s 1%% missing: kernel %5.2fM, bare 9 AND-popcounts %5.2fM, ratio %.2f;", l,
          rate["BM_CountTables/" l "/missing"] / 1e6, rate["BM_BareNineAndPopcounts/" l] / 1e6,
          rate["BM_CountTables/" l "/missing"] / rate["BM_BareNineAndPopcounts/" l]
        printf "  none missing: kernel %5.2fM, bare 4 %5.2fM, ratio %.2f\n",
          rate["BM_CountTables/" l "/complete"] / 1e6, rate["BM_BareFourAndPopcounts/" l] / 1e6,
          rate["BM_CountTables/" l "/complete"] / rate["BM_BareFourAndPopcounts/" l]
      }
      if (n > 0 && scan > 0) printf "  default scan (joint effects above) %.2fM pairs/s: %.2f of the bare 9 AND-popcount loop at %s (goal 0.60)\n",
        scan / 1e6, scan / rate["BM_BareNineAndPopcounts/" levels[n]], levels[n]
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
fi
