#!/usr/bin/python3
"""Runs one piece of a split quiva scan and records how it was made.

    run_piece.py --split split.txt --piece I --quiva PATH --fileset A.bed [--fileset2 B.bed]
                 --results piece.out --log piece.log [--snp-summary piece.snps]
                 --record piece.json [-- QUIVA OPTIONS...]

The windows come from line I of the split file (quiva-split's "i a b c d").
The record, written only after quiva has ended with status 0, holds the whole
command line, the windows and the size and modification time of every input
file (the filesets and any covariate file); merge.py compares them between
pieces. Only the Python standard library is used.
"""

import argparse
import json
import os
import subprocess
import sys

from split_file import SplitError, read_split

# Options whose value is a file that quiva reads.
FILE_OPTIONS = ("-lr-covar", "-lin-covar")


def fail(message):
    print("run_piece.py: " + message, file=sys.stderr)
    sys.exit(1)


def fileset_files(bed):
    if not bed:
        return []
    stem = bed[:-4] if len(bed) >= 4 else ""
    return [bed, stem + ".bim", stem + ".fam"]


def input_files(options, bed1, bed2):
    files = fileset_files(bed1) + fileset_files(bed2)
    for k, option in enumerate(options[:-1]):
        if option in FILE_OPTIONS:
            files.append(options[k + 1])
    return files


def describe_inputs(files):
    described = []
    for path in files:
        try:
            status = os.stat(path)
        except OSError as error:
            fail("cannot read %s: %s" % (path, error.strerror))
        described.append({"path": path, "size": status.st_size, "mtime_ns": status.st_mtime_ns})
    return described


def main():
    parser = argparse.ArgumentParser(description="Runs one piece of a split quiva scan.")
    parser.add_argument("--split", required=True)
    parser.add_argument("--piece", type=int, required=True)
    parser.add_argument("--quiva", required=True)
    parser.add_argument("--fileset", required=True)
    parser.add_argument("--fileset2", default="")
    parser.add_argument("--results", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--snp-summary", default="", help="the piece's per-SNP summary (quiva -snp-summary)")
    parser.add_argument("--record", required=True)
    parser.add_argument("options", nargs="*", help="quiva options, after --")
    args = parser.parse_args()

    try:
        pieces = read_split(args.split)
    except SplitError as error:
        fail(str(error))
    if args.piece not in pieces:
        fail("%s has no piece %d" % (args.split, args.piece))
    a, b, c, d = pieces[args.piece]
    command = [args.quiva] + args.options
    command += ["-snp1", str(a), str(b), "-snp2", str(c), str(d), "-o", args.results, "-log", args.log]
    if args.snp_summary:
        command += ["-snp-summary", args.snp_summary]
    command += [args.fileset] + ([args.fileset2] if args.fileset2 else [])

    files = input_files(args.options, args.fileset, args.fileset2)
    before = describe_inputs(files)
    for stale in (args.record, args.results, args.log, args.snp_summary):
        if stale and os.path.exists(stale):
            os.remove(stale)
    status = subprocess.run(command, stdout=subprocess.DEVNULL, check=False).returncode
    if status != 0:
        fail("piece %d: quiva ended with status %d" % (args.piece, status))
    if describe_inputs(files) != before:
        fail("piece %d: an input file changed while quiva ran" % args.piece)

    beside_record = os.path.dirname(os.path.abspath(args.record))
    record = {
        "piece": args.piece,
        "pieces": len(pieces),
        "windows": [a, b, c, d],
        "command": command,
        "inputs": before,
        "results": os.path.relpath(args.results, beside_record),
        "log": os.path.relpath(args.log, beside_record),
    }
    if args.snp_summary:
        record["snp_summary"] = os.path.relpath(args.snp_summary, beside_record)
    temporary = args.record + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(record, out, indent=1)
        out.write("\n")
    os.replace(temporary, args.record)


if __name__ == "__main__":
    main()
