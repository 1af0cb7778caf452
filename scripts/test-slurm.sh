#!/usr/bin/env bash
# Runs the workflow through its SLURM profile (workflow/profiles/slurm) on a
# one-node cluster started on this machine: MUNGE with a fresh key, slurmctld
# and slurmd on 127.0.0.1 with a generated slurm.conf, all under a temporary
# directory and stopped at the end, also when a check fails. The example scan
# in 4 pieces, each piece a SLURM job, must merge into the results file and
# summary of one whole run, byte for byte. The profile's status script must
# report finished, failed, cancelled and unknown jobs, and a piece that SLURM
# cancels must end the workflow instead of leaving it waiting.
#
#   scripts/test-slurm.sh [BUILD_DIR]    (default build/, built when missing)
#
# Skips (status 0, with a message) only when SLURM and MUNGE are not installed
# and cannot be installed, or when not run as root (slurmd needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")

if [ "$(id -u)" -ne 0 ]; then
  echo "test-slurm: skipped: slurmd must run as root to start jobs" >&2
  exit 0
fi
commands=(munged slurmctld slurmd sbatch scontrol squeue scancel sinfo snakemake)
if ! scripts/setup-deps.sh slurm workflow; then
  missing=()
  for command in "${commands[@]}"; do command -v "$command" >/dev/null || missing+=("$command"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test-slurm: skipped: the Debian packages slurm-wlm, munge and snakemake cannot be installed here" \
      "(missing: ${missing[*]})" >&2
    exit 0
  fi
fi
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-split" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi

work=$(mktemp -d)
daemons=()
stop_cluster() {
  local status=$?
  if [ ${#daemons[@]} -gt 0 ]; then
    # Jobs first, while the controller can still end them.
    squeue --noheader --format=%i 2>/dev/null | xargs -r scancel 2>/dev/null || true
    for _ in $(seq 50); do [ -z "$(squeue --noheader 2>/dev/null)" ] && break; sleep 0.2; done
    for ((k = ${#daemons[@]} - 1; k >= 0; k--)); do kill "${daemons[k]}" 2>/dev/null || true; done
    for pid in "${daemons[@]}"; do
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
      kill -9 "$pid" 2>/dev/null || true
    done
  fi
  if [ "$status" -ne 0 ]; then
    for log in "$work"/cluster/*.log; do
      [ -f "$log" ] && { echo "--- ${log##*/}:" >&2; tail -n 20 "$log" >&2; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_cluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The cluster: one node of 4 CPUs, jobs run as root on this machine.
cluster=$work/cluster
mkdir -m 700 "$cluster" "$cluster/munge"
mkdir "$cluster/state" "$cluster/spool"
if command -v mungekey >/dev/null; then
  mungekey --create --keyfile="$cluster/munge/munge.key"
else
  dd if=/dev/urandom of="$cluster/munge/munge.key" bs=1024 count=1 status=none
fi
chmod 600 "$cluster/munge/munge.key"
socket=$cluster/munge/munge.socket
# --force: the socket lies under /tmp, which everyone may write.
munged --foreground --force --key-file="$cluster/munge/munge.key" --socket="$socket" \
  --pid-file="$cluster/munge/munged.pid" --seed-file="$cluster/munge/munged.seed" \
  --log-file="$cluster/munged.log" >>"$cluster/munged.log" 2>&1 &
daemons+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "test-slurm: munged did not start" >&2; exit 1; }

read -r controllerPort nodePort < <(/usr/bin/python3 -c 'import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
host=$(hostname -s 2>/dev/null || uname -n | cut -d. -f1)
export SLURM_CONF=$cluster/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=quivatest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controllerPort
SlurmdPort=$nodePort
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
MailProg=/bin/true
# No cgroups in a container: processes tracked through /proc, no task binding.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=quivanode NodeAddr=127.0.0.1 NodeHostname=$host CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=debug Nodes=quivanode Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -c -f "$SLURM_CONF" >"$cluster/slurmctld.stdout" 2>&1 &
daemons+=($!)
slurmd -D -N quivanode -f "$SLURM_CONF" >"$cluster/slurmd.stdout" 2>&1 &
daemons+=($!)
for _ in $(seq 150); do
  [ "$(sinfo --noheader --nodes=quivanode --format=%t 2>/dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo --noheader --nodes=quivanode --format=%t 2>/dev/null)" = idle ] ||
  { echo "test-slurm: the node did not come up" >&2; sinfo >&2 || true; exit 1; }

passed=0
failed=0
check() {  # check NAME COMMAND...: COMMAND must succeed
  if "${@:2}"; then passed=$((passed + 1)); else echo "FAILED: $1" >&2; failed=$((failed + 1)); fi
}
status=$root/workflow/profiles/slurm/status.py
settled() {  # settled JOBID: the status script's answer once the job is no longer running
  local answer
  for _ in $(seq 150); do
    answer=$("$status" "$1")
    [ "$answer" != running ] && break
    sleep 0.2
  done
  echo "$answer"
}
submit() { sbatch --parsable --time=5 --mem=10 --output=/dev/null "$@"; }

# The status script against jobs of each end.
check "status: a finished job" test "$(settled "$(submit --wrap true)")" = success
check "status: a failed job" test "$(settled "$(submit --wrap false)")" = failed
check "status: a job SLURM does not know" test "$("$status" 99999999)" = failed
scontrol update PartitionName=debug State=DOWN
waiting=$(submit --wrap true)
check "status: a waiting job" test "$("$status" "$waiting")" = running
scancel "$waiting"
check "status: a cancelled job" test "$(settled "$waiting")" = failed

# The README's way: a project directory with the workflow and the example,
# snakemake --profile workflow/profiles/slurm.
project=$work/project
mkdir "$project"
cp -r "$root/workflow" "$root/example" "$project/"
cd "$project"
options=(-je -je-th 0.05 -je-cellmin 1 -awu -awu-th 0.01 -afe -wz -lin -dprime -rsq -filter-any)
scan_config() {  # scan_config OUTDIR: the config of the example scan in 4 pieces into OUTDIR
  echo "fileset: example/example.bed"
  echo "options: [$(printf '"%s", ' "${options[@]}" | sed 's/, $//')]"
  printf 'pieces: 4\nmem_mb: 100\nruntime_minutes: 5\noutdir: %s\n' "$1"
  printf 'quiva: %s\nquiva_split: %s\n' "$build/quiva" "$build/tools/quiva-split"
}
profile_run() {  # profile_run OUTDIR: the scan through the profile, its messages into OUTDIR.log
  scan_config "$1" >"$1.yaml"
  # CI=true: Snakemake asks for the jobs' states every second, not every 10.
  CI=true timeout 300 snakemake --profile workflow/profiles/slurm --configfile "$1.yaml" >"$1.log" 2>&1
}

# A piece that SLURM ends (here cancelled while it waits) fails the workflow.
profile_run cancelled &
workflowPid=$!
for _ in $(seq 150); do [ "$(squeue --noheader | wc -l)" -ge 4 ] && break; sleep 0.2; done
squeue --noheader --format=%i | xargs -r scancel
cancelledStatus=0
wait "$workflowPid" || cancelledStatus=$?
check "a cancelled piece ends the workflow with an error" test "$cancelledStatus" -ne 0 -a "$cancelledStatus" -ne 124
check "the workflow names the failed piece" grep -q "Error in rule piece" cancelled.log
check "no merge after a cancelled piece" test ! -e cancelled/quiva.out
scontrol update PartitionName=debug State=UP

# The scan in 4 jobs, merged, against one whole run.
"$build/quiva" "${options[@]}" -o whole.out -log whole.log example/example.bed >/dev/null
rm -rf slurm-logs
profile_run scan || { cat scan.log >&2; exit 1; }
check "merged results equal one run's" cmp whole.out scan/quiva.out
check "merged summary equals one run's" \
  cmp <(sed -n '/^\(Test \)\?Statistic: /,/^Number of SNP pairs with results: /p' whole.log) scan/quiva.summary.txt
jobs_ran() {  # every piece ran as a SLURM job of this cluster that completed, its output in slurm-logs/
  local i log job
  for i in 1 2 3 4; do
    log=$(ls slurm-logs/piece-"$i"-*.out 2>/dev/null) || return 1
    [ "$(echo "$log" | wc -l)" -eq 1 ] || return 1
    job=${log##*-}
    job=${job%.out}
    scontrol show job --oneliner "$job" | grep -q "JobState=COMPLETED .*NodeList=quivanode" || return 1
  done
}
check "each piece ran as a SLURM job on the node" jobs_ran

echo "test-slurm: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
