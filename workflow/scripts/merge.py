#!/usr/bin/python3
"""Merges the pieces of a split quiva scan into one results file and one summary.

    merge.py --split split.txt --results merged.out --summary merged.summary.txt
             [--snp-summary merged.snps] PIECE.json...

Each PIECE.json is the record that run_piece.py wrote beside a piece's results
and log. The merged results file is the header row once and then every
piece's rows in piece order: byte for byte the results file of one whole run.
Pieces may be plain or gzip-compressed (told by their first bytes); a merged
name ending in ".gz" is written compressed, its content the same. The rows are
copied in chunks, never held whole. The summary is the statistics' summary
blocks as one whole run prints them, with the totals of the pieces added up,
and "Number of SNP pairs with results: ". With --snp-summary the pieces'
per-SNP summaries (quiva -snp-summary, one row per SNP) become the one a
whole run writes: each SNP's pairs calculated and passing added up, its
smallest p-value kept with its partner (of equal values the lower partner
SNP number), the SNPs in fileset and SNP order. They too may be plain or
compressed, and are read row by row, never held whole.

The merge refuses, and writes nothing:
  - a piece of the split that is missing, or one given twice;
  - a piece whose windows are not those of its line of the split file;
  - pieces run with other options (their command lines compared without
    -snp1, -snp2, -o and -log) or on other input files (other names, sizes or
    modification times);
  - a piece whose run stopped at its results maximum ("-max", one million by
    default, applies to each piece) or did not finish;
  - a piece whose results file does not hold the rows its log reports, or a
    compressed one that is damaged or cut short;
  - with --snp-summary: a piece that wrote no per-SNP summary, one whose
    header differs from the first piece's, whose rows are not in SNP order or
    describe a SNP otherwise than another piece, or whose pairs do not add up
    to the totals of its log.
Only the Python standard library is used.
"""

import argparse
import gzip
import heapq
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
PIECE_OPTIONS = {"-snp1": 2, "-snp2": 2, "-o": 1, "-log": 1, "-snp-summary": 1}
# A per-SNP summary row: SET SNP CHR ID BP, then per statistic TESTED PASSED
# MIN_P BEST_SNP BEST_ID.
SNP_COLUMNS = 5
STATISTIC_COLUMNS = 5
TOTALS = ("Total SNP pairs calculated: ", "Total SNP pair statistics passing threshold: ")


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
    if "snp_summary" in record:
        record["snp_summary"] = os.path.join(base, record["snp_summary"])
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
        record["totals"] = test_totals(piece_summary)
    return [records[piece] for piece in sorted(records)], ("\n".join(summary) + "\n").encode("utf-8")


def test_totals(summary):
    """The pairs calculated and passing of each statistic with a threshold,
    in order, from a log's summary block (D' and r squared have no passing
    line and no per-SNP columns)."""
    totals = []
    for first, second in zip(summary, summary[1:]):
        if first.startswith(TOTALS[0]) and second.startswith(TOTALS[1]):
            totals.append((int(first[len(TOTALS[0]):]), int(second[len(TOTALS[1]):])))
    return totals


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


def snp_rows(record):
    """The rows of a piece's per-SNP summary after its header, as ((SET,
    SNP), fields); checks their order and width and, at the end, that they
    add up to twice the totals of the piece's log."""
    path = record["snp_summary"]
    width = SNP_COLUMNS + STATISTIC_COLUMNS * len(record["totals"])
    sums = [[0, 0] for _ in record["totals"]]
    last = None
    with open_results(path) as summary:
        read_piece(path, summary.readline)
        while True:
            line = read_piece(path, summary.readline)
            if not line:
                break
            fields = line.decode("utf-8", "replace").split()
            if not line.endswith(b"\n") or len(fields) != width:
                raise MergeError("%s is not a per-SNP summary of its log's statistics: %r" % (path, line[:80]))
            try:
                key = (int(fields[0]), int(fields[1]))
                for k, pair in enumerate(sums):
                    column = SNP_COLUMNS + STATISTIC_COLUMNS * k
                    pair[0] += int(fields[column])
                    pair[1] += int(fields[column + 1])
            except ValueError:
                raise MergeError("%s: a row that is not a per-SNP summary's: %r" % (path, line[:80]))
            if last is not None and key <= last:
                raise MergeError("%s: its SNPs are not in order at set %d SNP %d" % (path, key[0], key[1]))
            last = key
            yield key, fields
    for (calculated, passed), (tested, passing) in zip(record["totals"], sums):
        if tested != 2 * calculated or passing != 2 * passed:
            raise MergeError("%s does not hold the pairs its log reports (%d and %d pairs calculated and passing, "
                             "twice that expected over the SNPs; it has %d and %d)"
                             % (path, calculated, passed, tested, passing))


def snp_summary_header(records):
    """The header row the pieces' per-SNP summaries share."""
    header = None
    for record in records:
        if "snp_summary" not in record:
            raise MergeError("%s: its piece wrote no per-SNP summary (run the pieces with it)" % record["path"])
        path = record["snp_summary"]
        with open_results(path) as summary:
            piece_header = read_piece(path, summary.readline)
        if not piece_header.endswith(b"\n") or not piece_header.startswith(b"SET SNP CHR ID BP"):
            raise MergeError("%s has no per-SNP summary header row" % path)
        if header is None:
            header = piece_header
        elif piece_header != header:
            raise MergeError("%s has another header row than the first piece's" % path)
    return header


def combine_snp(rows, statistics):
    """One SNP's row from the rows of the pieces that have it."""
    first = rows[0][1]
    for _, fields in rows[1:]:
        if fields[:SNP_COLUMNS] != first[:SNP_COLUMNS]:
            raise MergeError("the pieces describe set %s SNP %s otherwise: %s and %s"
                             % (first[0], first[1], " ".join(first[2:SNP_COLUMNS]), " ".join(fields[2:SNP_COLUMNS])))
    combined = list(first[:SNP_COLUMNS])
    for k in range(statistics):
        column = SNP_COLUMNS + STATISTIC_COLUMNS * k
        tested = sum(int(fields[column]) for _, fields in rows)
        passed = sum(int(fields[column + 1]) for _, fields in rows)
        best = None
        for _, fields in rows:
            if fields[column + 2] == "NA":
                continue
            try:
                candidate = (float(fields[column + 2]), int(fields[column + 3]), fields[column + 2:column + 5])
            except ValueError:
                raise MergeError("set %s SNP %s: a p-value or partner that is not a number: %s"
                                 % (first[0], first[1], " ".join(fields[column + 2:column + 5])))
            if best is None or candidate[:2] < best[:2]:
                best = candidate
        combined += [str(tested), str(passed)] + (best[2] if best else ["NA", "NA", "NA"])
    return combined


def write_snp_summary(records, header, file, compressed):
    out = gzip.GzipFile(filename="", mode="wb", fileobj=file, compresslevel=GZIP_LEVEL, mtime=0) if compressed else file
    out.write(header)
    statistics = (len(header.split()) - SNP_COLUMNS) // STATISTIC_COLUMNS
    lines = []
    group = []
    for row in heapq.merge(*(snp_rows(record) for record in records), key=lambda row: row[0]):
        if group and row[0] != group[0][0]:
            lines.append(" ".join(combine_snp(group, statistics)) + "\n")
            group = []
        group.append(row)
        if len(lines) >= 4096:
            out.write("".join(lines).encode("utf-8"))
            lines = []
    if group:
        lines.append(" ".join(combine_snp(group, statistics)) + "\n")
    out.write("".join(lines).encode("utf-8"))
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
    parser.add_argument("--snp-summary", default="", help="the merged per-SNP summary to write")
    parser.add_argument("records", nargs="+", help="the pieces' records (piece-I.json)")
    args = parser.parse_args()
    try:
        records, summary = merge(args.split, args.records)
        compressed = args.results.endswith(".gz")
        outputs = [(args.results, lambda file: write_results(records, file, compressed)),
                   (args.summary, lambda file: file.write(summary))]
        if args.snp_summary:
            header = snp_summary_header(records)
            outputs.append((args.snp_summary, lambda file: write_snp_summary(
                records, header, file, args.snp_summary.endswith(".gz"))))
        write_all(outputs)
    except MergeError as error:
        print("merge.py: %s" % error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
