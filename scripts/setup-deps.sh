#!/usr/bin/env bash
# Installs the Debian packages the build needs; quick when they are present.
# Optional groups add the packages of the tools around quiva (without Debian's
# recommended extras, which for Snakemake run to hundreds of packages):
#   scripts/setup-deps.sh workflow   also Snakemake, for workflow/ and its test
#   scripts/setup-deps.sh plot       also Chromium, to render quiva-plot's SVG in its test
#   scripts/setup-deps.sh fuzz       also clang 14 with libFuzzer and the symbolizer, for fuzz/
#   scripts/setup-deps.sh valgrind   also valgrind, for scripts/run-valgrind.sh
#   scripts/setup-deps.sh benchmark  also PLINK 1.9 and GNU time, for scripts/benchmark.sh
#   scripts/setup-deps.sh plink      also PLINK 1.9, for scripts/test-boost.sh
#   scripts/setup-deps.sh slurm      also SLURM and MUNGE, for scripts/test-slurm.sh
#   scripts/setup-deps.sh emulation  also QEMU's user-mode emulator, for scripts/test-processors.sh
#   scripts/setup-deps.sh statsmodels also statsmodels, for scripts/test-statsmodels.sh
#   scripts/setup-deps.sh realdata   also bio-eagle-examples, whose real genotypes
#                                    scripts/real-fileset.sh copies
# Without root and without sudo it installs nothing and prints the
# apt-get command that would install what is missing.
set -euo pipefail
needed=(cmake make g++ libboost-math-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev)
extras=()
for group in "$@"; do
  case "$group" in
    workflow) extras+=(snakemake python3) ;;
    plot) extras+=(chromium fonts-liberation python3) ;;
    fuzz) extras+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    valgrind) extras+=(valgrind) ;;
    benchmark) extras+=(plink1.9 time) ;;
    plink) extras+=(plink1.9) ;;
    slurm) extras+=(slurm-wlm munge) ;;
    emulation) extras+=(qemu-user) ;;
    statsmodels) extras+=(python3-statsmodels) ;;
    realdata) extras+=(bio-eagle-examples python3) ;;
    *) echo "setup-deps.sh: unknown group: $group (known: workflow, plot, fuzz, valgrind, benchmark, plink, slurm, emulation, statsmodels, realdata)" >&2; exit 1 ;;
  esac
done

missingOf() {
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}
mapfile -t missing < <(missingOf "${needed[@]}")
mapfile -t missingExtras < <(missingOf "${extras[@]}")
allMissing=("${missing[@]}" "${missingExtras[@]}")
if [ ${#allMissing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup-deps.sh: not root and no sudo; install these Debian packages, then run again:" >&2
      echo "  apt-get install ${allMissing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missingExtras[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missingExtras[@]}"
  fi
fi
