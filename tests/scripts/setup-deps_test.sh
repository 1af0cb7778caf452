#!/usr/bin/env bash
# scripts/setup-deps.sh against stand-ins for id, dpkg-query, apt-get and
# sudo: what it installs, and that without root and sudo it prints the
# apt-get command instead of failing on a missing sudo.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-ins: FAKE_UID is the user id, FAKE_INSTALLED the installed
# packages; apt-get and sudo write their arguments to $work/calls.
mkdir "$work/bin" "$work/sudo"
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$FAKE_UID"
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for pkg in $FAKE_INSTALLED; do [ "$pkg" = "$3" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_CALLS"
STUB
cat >"$work/sudo/sudo" <<'STUB'
#!/bin/sh
echo "sudo" >>"$FAKE_CALLS"
exec "$@"
STUB
chmod +x "$work"/bin/* "$work/sudo/sudo"
ln -s "$(command -v grep)" "$work/bin/grep"

needed="cmake make g++ libboost-math-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev"
failed=0
# expect NAME UID INSTALLED SUDO STATUS STDERR CALLS GROUP...: runs the script
# and compares its exit status, standard error and the stand-ins' calls.
expect() {
  local name=$1 uid=$2 installed=$3 sudo=$4 status=$5 stderr=$6 calls=$7
  shift 7
  local path="$work/bin"
  [ "$sudo" = yes ] && path="$path:$work/sudo"
  : >"$work/calls"
  local actual=0
  env -i PATH="$path" FAKE_UID="$uid" FAKE_INSTALLED="$installed" FAKE_CALLS="$work/calls" \
    "$BASH" "$script" "$@" >"$work/out" 2>"$work/err" || actual=$?
  if [ "$actual" != "$status" ] || [ "$(cat "$work/err")" != "$stderr" ] || [ "$(cat "$work/calls")" != "$calls" ] ||
    [ -s "$work/out" ]; then
    echo "FAILED: $name (status $actual)" >&2
    echo "--- stderr:" >&2 && cat "$work/err" >&2
    echo "--- calls:" >&2 && cat "$work/calls" >&2
    failed=$((failed + 1))
  fi
}

notRoot="setup-deps.sh: not root and no sudo; install these Debian packages, then run again:"
expect "not root, no sudo: the command to run" 1000 "" no 1 "$notRoot
  apt-get install $needed" ""
expect "not root, no sudo, with groups" 1000 "$needed" no 1 "$notRoot
  apt-get install plink1.9 time snakemake python3" "" benchmark workflow
expect "everything there: nothing to do" 1000 "$needed valgrind" no 0 "" "" valgrind
expect "as root" 0 "cmake g++ libboost-math-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev" no 0 "" \
  "apt-get update -qq
apt-get install -y -qq make
apt-get install -y -qq --no-install-recommends plink1.9 time" benchmark
expect "with sudo" 1000 "$needed" yes 0 "" "sudo
apt-get update -qq
sudo
apt-get install -y -qq --no-install-recommends valgrind" valgrind
expect "an unknown group" 0 "$needed" no 1 \
  "setup-deps.sh: unknown group: gpu (known: workflow, plot, fuzz, valgrind, benchmark, plink, slurm, emulation, statsmodels, realdata)" "" gpu

[ "$failed" -eq 0 ] && echo "setup-deps_test: passed"
[ "$failed" -eq 0 ]
