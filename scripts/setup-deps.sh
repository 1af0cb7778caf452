#!/usr/bin/env bash
# Installs the Debian packages the build needs; quick when they are present.
# Optional groups add the packages of the tools around quiva (without Debian's
# recommended extras, which for Snakemake run to hundreds of packages):
#   scripts/setup-deps.sh workflow   also Snakemake, for workflow/ and its test
#   scripts/setup-deps.sh plot       also Chromium, to render quiva-plot's SVG in its test
#   scripts/setup-deps.sh fuzz       also clang 14 with libFuzzer and the symbolizer, for fuzz/
#   scripts/setup-deps.sh valgrind   also valgrind, for scripts/run-valgrind.sh
set -euo pipefail
needed=(cmake g++ libboost-math-dev libgtest-dev libgmock-dev libbenchmark-dev)
extras=()
for group in "$@"; do
  case "$group" in
    workflow) extras+=(snakemake python3) ;;
    plot) extras+=(chromium fonts-liberation python3) ;;
    fuzz) extras+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    valgrind) extras+=(valgrind) ;;
    *) echo "setup-deps.sh: unknown group: $group (known: workflow, plot, fuzz, valgrind)" >&2; exit 1 ;;
  esac
done

missingOf() {
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}
mapfile -t missing < <(missingOf "${needed[@]}")
mapfile -t missingExtras < <(missingOf "${extras[@]}")
if [ $((${#missing[@]} + ${#missingExtras[@]})) -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missingExtras[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missingExtras[@]}"
  fi
fi
