#!/usr/bin/python3
"""Merges the pieces of a split quiva scan into one results file and one summary.

    merge.py --split split.txt --results merged.out --summary merged.summary.txt PIECE.json...

Each PIECE.json is the record that run_piece.py wrote beside a piece's results
and log. The merged results file is the header row once and then every
piece's rows in piece order: byte for byte the results file of one whole run.
The summary is the statistics' summary blocks as one whole run prints them,
with the totals of the pieces added up, and "Number of SNP pairs with results: ".

The merge refuses, and writes nothing:
  - a piece of the split that is missing, or one given twice;
  - a piece whose windows are not those of its line of the split file;
  - pieces run with other options (their command lines compared without
    -snp1, -snp2, -o and -log) or on other input files (other names, sizes or
    modification times);
  - a piece whose run stopped at its results maximum ("-max", one million by
    default, applies to each piece) or did not finish;
  - a piece whose results file does not hold the rows its log reports.
Only the Python standard library is used.
"""

import argparse
import json
import os
import sys

from split_file import SplitError, read_split

MAXIMUM_MESSAGE = "Total number of results have exceeded the maximum allowed("
SUMMED = (
    "Total SNP pairs calculated: ",
    "Total SNP pair statistics passing threshold: ",
    "Number of SNP pairs with results: ",
)
SUMMARY_START = ("Test Statistic: ", "Statistic: ")
RESULTS_LINE = "Number of SNP pairs with results: "
# Options of a piece's command line that differ between pieces, with their
# number of values.
PIECE_OPTIONS = {"-snp1": 2, "-snp2": 2, "-o": 1, "-log": 1}


class MergeError(Exception):
    pass


def without_piece_options(command):
    """The command line without the options that differ from piece to piece."""
    kept = []
    k = 0
    while k < len(command):
        values = PIECE_OPTIONS.get(command[k]) if k > 0 else None
        if values is None:
            kept.append(command[k])
            k += 1
        else:
            k += 1 + values
    return kept


def read_record(path):
    try:
        with open(path, encoding="utf-8") as file:
            record = json.load(file)
    except (OSError, ValueError) as error:
        raise MergeError("cannot read the piece record %s: %s" % (path, error))
    for key in ("piece", "windows", "command", "inputs", "results", "log"):
        if key not in record:
            raise MergeError("%s is not a piece record (no %s)" % (path, key))
    base = os.path.dirname(path)
    record["path"] = path
    record["results"] = os.path.join(base, record["results"])
    record["log"] = os.path.join(base, record["log"])
    return record


def read_bytes(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError as error:
        raise MergeError("cannot read %s: %s" % (path, error.strerror))


def summary_of(log, name):
    """The summary block of a log: its lines from the first statistic's
    summary to "Number of SNP pairs with results: "."""
    lines = log.split("\n")
    start = next((k for k, line in enumerate(lines) if line.startswith(SUMMARY_START)), None)
    end = next((k for k, line in enumerate(lines) if line.startswith(RESULTS_LINE)), None)
    if start is None or end is None or end < start:
        raise MergeError("%s: the run did not finish (its log has no summaries)" % name)
    return lines[start:end + 1]


def report_value(log, label):
    for line in log.split("\n"):
        if line.startswith(label):
            return line[len(label):]
    return None


def check_log_windows(record, log):
    """The windows in the log's parameter report are those of the record."""
    a, b, c, d = record["windows"]
    expected = {
        "Start SNP of first SNP window: ": str(a),
        "End SNP of first SNP window: ": str(b),
        "Start SNP of second SNP window: ": str(c),
        "End SNP of second SNP window: ": str(d),
    }
    for label, value in expected.items():
        if report_value(log, label) != value:
            raise MergeError("%s: its log is not that of windows %d-%d and %d-%d" % (record["log"], a, b, c, d))


def add_summaries(total, summary, name):
    if total is None:
        return list(summary)
    if len(total) != len(summary):
        raise MergeError("%s: its summary has other statistics than the first piece's" % name)
    merged = []
    for mine, theirs in zip(total, summary):
        label = next((label for label in SUMMED if mine.startswith(label)), None)
        if label is None or not theirs.startswith(label):
            if mine != theirs:
                raise MergeError("%s: its summary differs from the first piece's: %r, %r" % (name, theirs, mine))
            merged.append(mine)
            continue
        try:
            merged.append(label + str(int(mine[len(label):]) + int(theirs[len(label):])))
        except ValueError:
            raise MergeError("%s: a total that is not a whole number: %r" % (name, theirs))
    return merged


def merge(split_path, record_paths):
    try:
        split = read_split(split_path)
    except SplitError as error:
        raise MergeError(str(error))
    records = {}
    for path in record_paths:
        record = read_record(path)
        piece = record["piece"]
        if piece not in split:
            raise MergeError("%s is piece %s, but %s has pieces 1 to %d" % (path, piece, split_path, len(split)))
        if piece in records:
            raise MergeError("piece %d given twice: %s and %s" % (piece, records[piece]["path"], path))
        if list(record["windows"]) != split[piece]:
            raise MergeError("%s: windows %s are not those of piece %d in %s, %s"
                             % (path, record["windows"], piece, split_path, split[piece]))
        records[piece] = record
    missing = [piece for piece in split if piece not in records]
    if missing:
        raise MergeError("missing piece%s %s of %d" % ("s" if len(missing) > 1 else "",
                                                        ", ".join(str(piece) for piece in missing), len(split)))

    first = records[1]
    header = None
    rows = []
    summary = None
    for piece in sorted(records):
        record = records[piece]
        name = record["path"]
        if without_piece_options(record["command"]) != without_piece_options(first["command"]):
            raise MergeError("%s was run with other options or filesets than %s:\n  %s\n  %s"
                             % (name, first["path"], " ".join(without_piece_options(record["command"])),
                                " ".join(without_piece_options(first["command"]))))
        if record["inputs"] != first["inputs"]:
            raise MergeError("%s was run on input files of other sizes or times than %s" % (name, first["path"]))
        log = read_bytes(record["log"]).decode("utf-8", "replace")
        if MAXIMUM_MESSAGE in log:
            raise MergeError("%s: the run stopped at its results maximum (-max applies to each piece); "
                             "run the pieces again with a larger -max or -max 0" % name)
        check_log_windows(record, log)
        piece_summary = summary_of(log, name)
        summary = add_summaries(summary, piece_summary, name)

        results = read_bytes(record["results"])
        line_end = results.find(b"\n")
        if line_end < 0:
            raise MergeError("%s has no header row" % record["results"])
        piece_header, piece_rows = results[:line_end + 1], results[line_end + 1:]
        if header is None:
            header = piece_header
        elif piece_header != header:
            raise MergeError("%s has another header row than the first piece's" % record["results"])
        reported = int(piece_summary[-1][len(RESULTS_LINE):])
        if piece_rows.count(b"\n") != reported or (piece_rows and not piece_rows.endswith(b"\n")):
            raise MergeError("%s holds %d rows, its log reports %d" % (record["results"], piece_rows.count(b"\n"),
                                                                        reported))
        rows.append(piece_rows)
    return header + b"".join(rows), ("\n".join(summary) + "\n").encode("utf-8")


def write_atomically(path, content):
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(content)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description="Merges the pieces of a split quiva scan.")
    parser.add_argument("--split", required=True, help="the split file of quiva-split")
    parser.add_argument("--results", required=True, help="the merged results file to write")
    parser.add_argument("--summary", required=True, help="the merged summary to write")
    parser.add_argument("records", nargs="+", help="the pieces' records (piece-I.json)")
    args = parser.parse_args()
    try:
        results, summary = merge(args.split, args.records)
    except MergeError as error:
        print("merge.py: %s" % error, file=sys.stderr)
        sys.exit(1)
    write_atomically(args.results, results)
    write_atomically(args.summary, summary)


if __name__ == "__main__":
    main()
