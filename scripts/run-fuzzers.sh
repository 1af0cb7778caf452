#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ in build-fuzz/ (clang 14, ASan and
# UBSan) and runs each for the given number of seconds (default 30), all at
# once. First every input a fuzzer has ever found (fuzz/regressions/<name>/)
# and the seed corpus (fuzz/corpus/<name>/) are replayed. Any crash, hang,
# leak or sanitizer report fails the run, and the input behind it is copied
# to fuzz/regressions/<name>/ to be kept as a regression case.
#
#   scripts/run-fuzzers.sh [seconds] [name...]
#
# The corpus a run grows is kept in build-fuzz/corpus/<name>/ for the next
# run; the logs are build-fuzz/logs/<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

scripts/setup-deps.sh fuzz
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIVA_FUZZING=ON -DQUIVA_BUILD_TESTS=OFF -DQUIVA_BUILD_BENCHMARKS=OFF >/dev/null

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" _fuzzer.cpp)
    names+=("$name")
  done
fi
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14

# Runs one harness: replay, then fuzzing. Returns non-zero on any finding.
fuzzOne() {
  local name=$1
  local binary=build-fuzz/fuzz/fuzz_$name
  local corpus=build-fuzz/corpus/$name
  local artifacts=build-fuzz/artifacts/$name
  local log=build-fuzz/logs/$name.log
  local options=(-timeout=10 -rss_limit_mb=2048 -max_len=4096 -artifact_prefix="$artifacts/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  mkdir -p "$corpus" "$artifacts" "fuzz/regressions/$name"
  rm -f "$artifacts"/*
  local status=0
  {
    "$binary" "${options[@]}" -runs=0 "fuzz/regressions/$name" "fuzz/corpus/$name" &&
      timeout -k 10 $((seconds + 300)) "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus" "fuzz/corpus/$name" "fuzz/regressions/$name"
  } >"$log" 2>&1 || status=$?
  local found=0
  for artifact in "$artifacts"/*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "fuzz/regressions/$name/"
    echo "fuzz_$name: kept $(basename "$artifact") in fuzz/regressions/$name/"
    found=1
  done
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $status -ne 0 ] || [ $found -ne 0 ]; then
    echo "fuzz_$name: FAILED (status $status); the end of $log:"
    tail -n 40 "$log"
    return 1
  fi
  echo "fuzz_$name: ${runs:-0} inputs in ${seconds} s, no finding"
}

mkdir -p build-fuzz/logs
pids=()
for name in "${names[@]}"; do
  fuzzOne "$name" &
  pids+=($!)
done
passed=0
failed=0
for pid in "${pids[@]}"; do
  if wait "$pid"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzzers: $passed passed, $failed failed"
[ $failed -eq 0 ]
