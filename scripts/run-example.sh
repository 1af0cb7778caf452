#!/usr/bin/env bash
# Builds quiva and runs the default joint effects scan on the bundled example fileset.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
mkdir -p example-run
build/quiva -o example-run/example.out example/example.bed
echo "Results: example-run/example.out ($(($(wc -l < example-run/example.out) - 1)) pairs)"
echo "Log:     example-run/example.log"
