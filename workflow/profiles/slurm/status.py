#!/usr/bin/python3
"""Tells Snakemake how a job of the SLURM profile stands.

    status.py JOBID      (what sbatch --parsable printed: ID or ID;CLUSTER)

Prints one line, "running", "success" or "failed". Without it Snakemake learns
of a job's end only from a file the job writes as it ends, and waits forever
for a job that SLURM ended itself (time limit, memory, node failure, scancel).
The job's state comes from scontrol, which knows jobs that ended in the last
minutes (MinJobAge), else from sacct where accounting is kept. When the
controller does not answer, the job counts as running and Snakemake asks again.
Only the Python standard library is used.
"""

import subprocess
import sys

# States from which the job still moves on by itself.
RUNNING = {
    "PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "STOPPED", "RESIZING", "SIGNALING",
    "STAGE_OUT", "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD", "RESV_DEL_HOLD", "POWER_UP_NODE",
}
SUCCESS = "COMPLETED"


def query(command):
    """The command's standard output, or None when it fails."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None, ""
    return (done.stdout if done.returncode == 0 else None), done.stderr


def state_from_scontrol(job, clusters):
    """(state, forgotten): the state scontrol reports; forgotten when the
    controller answered that it has no such job."""
    output, errors = query(["scontrol"] + clusters + ["show", "job", "--oneliner", job])
    if output is None:
        return None, "Invalid job id" in errors
    for field in output.split():
        if field.startswith("JobState="):
            return field[len("JobState="):], False
    return None, False


def state_from_sacct(job, clusters):
    output, _ = query(["sacct"] + clusters + ["--jobs", job, "--allocations", "--noheader", "--parsable2",
                                              "--format", "State"])
    lines = (output or "").split()
    # "CANCELLED by 0" comes as its first word.
    return lines[0] if lines else None


def status(job_text):
    job, _, cluster = job_text.strip().partition(";")
    clusters = ["--clusters", cluster] if cluster else []
    state, forgotten = state_from_scontrol(job, clusters)
    if state is None:
        state = state_from_sacct(job, clusters)
    if state is None:
        # Forgotten by the controller and not in the accounting: lost.
        return "failed" if forgotten else "running"
    if state == SUCCESS:
        return "success"
    return "running" if state in RUNNING else "failed"


def main():
    if len(sys.argv) != 2:
        print("usage: status.py JOBID", file=sys.stderr)
        sys.exit(2)
    print(status(sys.argv[1]))


if __name__ == "__main__":
    main()
