"""Reading the split files of quiva-split: one line "i a b c d" per piece."""


class SplitError(Exception):
    pass


def read_split(path):
    """The pieces of a split file: {i: [a, b, c, d]}, numbered 1 to k."""
    pieces = {}
    try:
        with open(path, encoding="utf-8") as split:
            for number, line in enumerate(split, 1):
                fields = line.split()
                if not fields:
                    continue
                if len(fields) != 5 or not all(field.isdigit() for field in fields):
                    raise SplitError('%s, line %d: expected "i a b c d"' % (path, number))
                values = [int(field) for field in fields]
                if values[0] in pieces:
                    raise SplitError("%s names piece %d twice" % (path, values[0]))
                pieces[values[0]] = values[1:]
    except OSError as error:
        raise SplitError("cannot read %s: %s" % (path, error.strerror))
    if sorted(pieces) != list(range(1, len(pieces) + 1)):
        raise SplitError("%s does not number its pieces 1 to %d" % (path, len(pieces)))
    return pieces
