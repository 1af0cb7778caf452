#!/usr/bin/env bash
# Draws the example run's results with quiva-plot and renders the SVG in
# headless Chromium; the PNG must have the SVG's size and show a picture, not
# a blank page (many colours, a fair share of pixels that are not white).
#
#   scripts/test-plot.sh [BUILD_DIR]    (default build/, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build}")
scripts/setup-deps.sh plot
if [ ! -x "$build/quiva" ] || [ ! -x "$build/tools/quiva-plot" ]; then
  [ "$build" = "$root/build" ] || { echo "no quiva build in $build" >&2; exit 1; }
  scripts/build.sh >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example scan with raised thresholds: 268 pairs on all five chromosomes.
"$build/quiva" -je -je-th 0.05 -je-cellmin 1 -awu -awu-th 0.01 -filter-any -o "$work/example.out" \
  example/example.bed >/dev/null
"$build/tools/quiva-plot" "$work/example.out" -o "$work/example.svg"

size=$(sed -n 's/^<svg [^>]* width="\([0-9]*\)" height="\([0-9]*\)".*/\1,\2/p' "$work/example.svg")
[ -n "$size" ] || { echo "test-plot: the SVG has no width and height" >&2; exit 1; }
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" \
  --screenshot="$work/example.png" --window-size="$size" "file://$work/example.svg" >"$work/chromium.log" 2>&1 ||
  { cat "$work/chromium.log" >&2; exit 1; }

/usr/bin/python3 - "$work/example.png" "$size" <<'PYTHON'
"""Decodes an 8-bit RGB or RGBA PNG with zlib alone and judges it not blank."""
import struct
import sys
import zlib

path, size = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
chunks, k = {}, 8
while k < len(data):
    length, kind = struct.unpack(">I4s", data[k:k + 8])
    chunks.setdefault(kind, []).append(data[k + 8:k + 8 + length])
    k += 12 + length
width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
assert depth == 8 and colour_type in (2, 6), "unexpected PNG format %d/%d" % (depth, colour_type)
assert "%d,%d" % (width, height) == size, "PNG is %dx%d, the SVG %s" % (width, height, size)
channels = 3 if colour_type == 2 else 4
stride = width * channels
raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
assert len(raw) == height * (stride + 1), "IDAT does not hold the image"

colours, coloured = set(), 0
previous = bytearray(stride)
for y in range(height):
    kind = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if kind == 1:
        for i in range(channels, stride):
            row[i] = (row[i] + row[i - channels]) & 255
    elif kind == 2:
        row = bytearray((a + b) & 255 for a, b in zip(row, previous))
    elif kind == 3:
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            row[i] = (row[i] + ((left + previous[i]) >> 1)) & 255
    elif kind == 4:
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    pixels = [bytes(row[i:i + 3]) for i in range(0, stride, channels)]
    colours.update(pixels)
    coloured += sum(1 for pixel in pixels if pixel != b"\xff\xff\xff")
    previous = row
share = coloured / (width * height)
print("test-plot: %dx%d PNG, %d colours, %.1f%% of the pixels not white" % (width, height, len(colours), 100 * share))
assert len(colours) > 16, "the picture is nearly blank"
assert share > 0.02, "the picture is nearly blank"
PYTHON
echo "test-plot: 1 passed, 0 failed"
