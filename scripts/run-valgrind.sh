#!/usr/bin/env bash
# Runs the end-to-end tests (but the two splits into 100 pieces, below) with
# every run of the quiva binary under valgrind memcheck (build-valgrind/,
# RelWithDebInfo). Any memcheck report, a leak
# included, fails the run: quiva then exits 99, which fails its test, and the
# report in build-valgrind/valgrind-logs/ fails this script even where a test
# does not look at the exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh valgrind

build=build-valgrind
logs=$PWD/$build/valgrind-logs
wrapper="valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,possible"
wrapper+=";--track-fds=no;-q;--log-file=$logs/%p.log"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVA_BUILD_BENCHMARKS=OFF \
  "-DQUIVA_TEST_WRAPPER=$wrapper" >/dev/null
cmake --build "$build" -j"$(nproc)" --target e2e_tests >/dev/null

rm -rf "$logs"
mkdir -p "$logs"
status=0
# The splits into 100 pieces repeat under valgrind what the smaller splits
# already run there (about a fifth of this script's time on 2 cores); they
# run natively with the whole suite.
ctest --test-dir "$build" -L '^e2e$' -E 'SplitTest\.PiecesComputeEveryPairOnceInTheOrderOfOneScan/100' \
  -j"$(nproc)" --output-on-failure || status=$?

reports=0
for log in "$logs"/*.log; do
  [ -s "$log" ] || continue
  reports=$((reports + 1))
  echo "valgrind report $log:"
  cat "$log"
done
runs=$(find "$logs" -name '*.log' | wc -l)
echo "valgrind: $runs runs of quiva, $reports with a report"
if [ "$runs" -eq 0 ]; then
  echo "valgrind: no run of quiva went through valgrind" >&2
  exit 1
fi
[ $status -eq 0 ] && [ $reports -eq 0 ]
