#!/usr/bin/python3
"""Merges the pieces of a split quiva scan into one results file and one summary.

    merge.py --split split.txt --results merged.out --summary merged.summary.txt PIECE.json...

Each PIECE.json is the record that run_piece.py wrote beside a piece's results
and log. The merged results file is the header row once and then every
piece's rows in piece order: byte for byte the results file of one whole run.
Pieces may be plain or gzip-compressed (told by their first bytes); a merged
name ending in ".gz" is written compressed, its content the same. The rows are
copied in chunks, never held whole. The summary is the statistics' summary
blocks as one whole run prints them, with the totals of the pieces added up,
and "Number of SNP pairs with results: ".

The merge refuses, and writes nothing:
  - a piece of the split that is missing, or one given twice;
  - a piece whose windows are not those of its line of the split file;
  - pieces run with other options (their command lines compared without
    -snp1, -snp2, -o and -log) or on other input files (other names, sizes or
    modification times);
  - a piece whose run stopped at its results maximum ("-max", one million by
    default, applies to each piece) or did not finish;
  - a piece whose results file does not hold the rows its log reports, or a
    compressed one that is damaged or cut short.
Only the Python standard library is used.
"""

import argparse
import gzip
import json
import os
import sys
import zlib

from split_file import SplitError, read_split

MAXIMUM_MESSAGE = "Total number of results have exceeded the maximum allowed("
SUMMED = (
    "Total SNP pairs calculated: ",
    "Total SNP pair statistics passing threshold: ",
    "Number of SNP pairs with results: ",
)
SUMMARY_START = ("Test Statistic: ", "Statistic: ")
RESULTS_LINE = "Number of SNP pairs with results: "
GZIP_MAGIC = b"\x1f\x8b"
# Rows are copied in pieces of this size.
CHUNK = 1 << 20
# quiva's own level for results files: fast, and the rows still shrink to about 40%.
GZIP_LEVEL = 1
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
    """Checks the pieces against the split and each other by their records
    and logs; returns the records in piece order, each with the rows its log
    reports, and the merged summary."""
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
        record["rows"] = int(piece_summary[-1][len(RESULTS_LINE):])
    return [records[piece] for piece in sorted(records)], ("\n".join(summary) + "\n").encode("utf-8")


def open_results(path):
    """A piece's results file for reading, decompressed when it is gzip-compressed."""
    try:
        with open(path, "rb") as file:
            compressed = file.read(len(GZIP_MAGIC)) == GZIP_MAGIC
        return gzip.open(path, "rb") if compressed else open(path, "rb")
    except OSError as error:
        raise MergeError("cannot read %s: %s" % (path, error.strerror))


def read_piece(path, read):
    """READ's bytes, a damaged piece or a failed read refused."""
    try:
        return read()
    except (EOFError, zlib.error, gzip.BadGzipFile) as error:
        raise MergeError("%s is damaged or cut short: %s" % (path, error))
    except OSError as error:
        raise MergeError("cannot read %s: %s" % (path, error.strerror or error))


def copy_rows(record, out, header):
    """Writes the piece's rows to OUT, after the header row when HEADER is
    None; returns the header row. Refuses a piece whose header differs from
    HEADER or whose rows are not those its log reports."""
    path = record["results"]
    with open_results(path) as results:
        piece_header = read_piece(path, results.readline)
        if not piece_header.endswith(b"\n"):
            raise MergeError("%s has no header row" % path)
        if header is None:
            header = piece_header
            out.write(header)
        elif piece_header != header:
            raise MergeError("%s has another header row than the first piece's" % path)
        rows = 0
        last = b"\n"
        while True:
            chunk = read_piece(path, lambda: results.read(CHUNK))
            if not chunk:
                break
            rows += chunk.count(b"\n")
            last = chunk[-1:]
            out.write(chunk)
    if rows != record["rows"] or last != b"\n":
        raise MergeError("%s holds %d rows, its log reports %d" % (path, rows, record["rows"]))
    return header


def write_results(records, file, compressed):
    out = gzip.GzipFile(filename="", mode="wb", fileobj=file, compresslevel=GZIP_LEVEL, mtime=0) if compressed else file
    header = None
    for record in records:
        header = copy_rows(record, out, header)
    if compressed:
        out.close()


def write_all(outputs):
    """Writes each (PATH, WRITE) of OUTPUTS, WRITE called with a file object,
    into a temporary file beside PATH; only when all are written do they
    replace their PATHs. On any failure every temporary file is removed and
    the PATHs stay as they were."""
    temporaries = []
    try:
        for path, write in outputs:
            temporaries.append(path + ".tmp")
            try:
                with open(temporaries[-1], "wb") as file:
                    write(file)
            except OSError as error:
                raise MergeError("cannot write %s: %s" % (path, error.strerror or error))
    except BaseException:
        for temporary in temporaries:
            if os.path.exists(temporary):
                os.remove(temporary)
        raise
    for temporary, (path, _) in zip(temporaries, outputs):
        os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description="Merges the pieces of a split quiva scan.")
    parser.add_argument("--split", required=True, help="the split file of quiva-split")
    parser.add_argument("--results", required=True, help="the merged results file to write")
    parser.add_argument("--summary", required=True, help="the merged summary to write")
    parser.add_argument("records", nargs="+", help="the pieces' records (piece-I.json)")
    args = parser.parse_args()
    try:
        records, summary = merge(args.split, args.records)
        compressed = args.results.endswith(".gz")
        write_all([(args.results, lambda file: write_results(records, file, compressed)),
                   (args.summary, lambda file: file.write(summary))])
    except MergeError as error:
        print("merge.py: %s" % error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
