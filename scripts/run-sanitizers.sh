#!/usr/bin/env bash
# Builds quiva and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ (Debug) and runs the whole test suite there. The end-to-end
# tests run the sanitized binary, so its reports fail them too. Any report
# fails the run: undefined behaviour halts the program, and a leak makes
# LeakSanitizer end it with status 23.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

build=build-asan
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUIVA_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
