/*
 * Draws scored pairs as one SVG text: a title, a panel with the smallest p of each SNP, a square
 * map of the pairs with labels, a colour bar with its legend, and a circle of links. `makeSvg`
 * builds a Writer, whose constructor works out what the parts share (the colour scale, two orders
 * of the pairs, the threshold scores); `write` then appends part after part to the one stream
 * `svg`. SVG paints later elements over earlier ones, so the order of calls and loops decides what
 * stays visible. The genome must be laid out beforehand, as positions come from it.
 */
#include "Picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "ColourScale.h"
#include "Svg.h"

namespace quiva::plot {
namespace {

// The layout in pixels, with y growing downwards. Some values depend on each other: circleY is the
// middle of the map's height, 262 + 560 / 2 = 542, and the bar starts level with the map.
constexpr double width = 1480, height = 890;
// Left edge and width must equal mapLeft and mapSize: the panel places its SNPs with `mapX`, so
// that each stands straight above its column in the map.
constexpr double panelLeft = 80, panelTop = 96, panelWidth = 560, panelHeight = 130;
constexpr double mapLeft = 80, mapTop = 262, mapSize = 560;
constexpr double barX = 676, barY = 262, barWidth = 16, barHeight = 280;
constexpr double circleX = 1150, circleY = 542, circleRadius = 240;
constexpr double smallestMark = 2, largestMark = 6;

// Written as UTF-8 bytes, to match the encoding that `write` declares in the XML header.
constexpr const char* times = "\xc3\x97";      // multiplication sign
constexpr const char* separator = "   \xc2\xb7   ";  // middle dot
constexpr const char* thresholdColour = "#555555";
constexpr const char* bonferroniColour = "#c0181f";

std::string locationText(std::uint32_t chromosome, std::uint64_t bp) {
  return "chr " + chromosomeName(chromosome) + ":" + groupedNumber(bp);
}

// The hover text of a pair, in three lines: the ids, the places, the p-value. It is returned
// unescaped, so callers pass it through `escapeXml` before it goes into the SVG.
std::string pairTitle(const Pair& pair, const std::string& column) {
  return pair.id1 + " " + times + " " + pair.id2 + "\n" + locationText(pair.chromosome1, pair.bp1) + " " + times + " " +
         locationText(pair.chromosome2, pair.bp2) + "\n" + column + " = " + pair.pText;
}

// Unescaped like `pairTitle`; it names the partner with which the SNP reached its smallest p.
std::string snpTitle(const SnpBest& snp, const std::string& column) {
  return snp.id + " (" + locationText(snp.chromosome, snp.bp) + ")\nsmallest " + column + " = " + snp.pText + ", with " +
         snp.partnerId;
}

/// The width of a text in pixels, near enough for placing labels.
double textWidth(std::string_view text, double fontSize) {
  std::size_t characters = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are left out,
  // so the two-byte multiplication sign counts once. "rs12 × rs34" has 11 characters, at font size
  // 11 about 0.58 * 11 * 11 = 70 pixels.
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return 0.58 * fontSize * static_cast<double>(characters);
}

// A rectangle in picture coordinates, so `top` is the smaller y and `bottom` the larger.
struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box& other) const {
    // Strict comparisons: boxes that only share an edge do not overlap.
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  bool inside(const Box& frame) const {
    // Here a shared edge is allowed, so a label may touch the frame.
    return left >= frame.left && right <= frame.right && top >= frame.top && bottom <= frame.bottom;
  }
};

// Holds the state of one picture while it is written. The constructor prepares the shared values,
// after which the parts only read them and append to `svg`; coordinates are worked out on the spot
// from the genome and the layout constants.
class Writer {
 public:
  explicit Writer(const Picture& picture)
      : picture(picture), results(picture.results), genome(picture.genome), scale(scoresOf(picture.results)) {
    // Weakest first, NA before all, so that the strongest pairs end on top.
    drawOrder.resize(results.pairs.size());
    for (std::size_t i = 0; i < drawOrder.size(); ++i) drawOrder[i] = i;
    std::stable_sort(drawOrder.begin(), drawOrder.end(), [&](std::size_t a, std::size_t b) {
      const double sa = results.pairs[a].score, sb = results.pairs[b].score;
      // NaN compares false with everything, which would leave the sort without a consistent order.
      // This line puts NaN before each number and treats two NaNs as equal, so the stable sort
      // keeps their row order.
      if (std::isnan(sa) || std::isnan(sb)) return std::isnan(sa) && !std::isnan(sb);
      return sa < sb;
    });
    // The strongest first; of equal ones the earlier row.
    for (std::size_t i = 0; i < results.pairs.size(); ++i) {
      // Pairs without a p-value never enter `strongest`, so they get neither labels nor links, and
      // the sort below needs no NaN case.
      if (!std::isnan(results.pairs[i].score)) strongest.push_back(i);
    }
    std::stable_sort(strongest.begin(), strongest.end(),
                     [&](std::size_t a, std::size_t b) { return results.pairs[a].score > results.pairs[b].score; });
    // A threshold of 1 or more would give a score of zero or less, and one of 0 an infinite score;
    // neither can be drawn, so the score stays empty. A threshold of 0.0001 gives 4.
    if (picture.thresholdP && *picture.thresholdP > 0 && *picture.thresholdP < 1) {
      thresholdScore = -std::log10(*picture.thresholdP);
    }
    // Zero tested pairs would divide by zero. The p and its score are set together, so code that
    // finds one may read the other, and `*picture.pairsTested` as well.
    if (picture.pairsTested && *picture.pairsTested > 0) {
      bonferroniP = bonferroniAlpha / static_cast<double>(*picture.pairsTested);
      bonferroniScore = -std::log10(*bonferroniP);
    }
  }

  // Meant to be called once per Writer: `svg` only grows, so a second call would append a second
  // document to the first.
  std::string write() {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
        << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
        << "\" font-family=\"Liberation Sans, Arial, Helvetica, sans-serif\" data-pairs=\"" << results.pairs.size()
        << "\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    writeTitle();
    writeSnpPanel();
    writeMap();
    // After the map, so that names and their leader lines lie over the marks.
    writeLabels();
    writeColourScale();
    writeCircle();
    svg << "</svg>\n";
    return svg.str();
  }

 private:
  // Static because it runs in the initializer list, to build `scale`, while the Writer is still
  // being constructed. NaN and infinite scores go along; the scale sorts them out.
  static std::vector<double> scoresOf(const Results& results) {
    std::vector<double> scores;
    scores.reserve(results.pairs.size());
    for (const Pair& pair : results.pairs) scores.push_back(pair.score);
    return scores;
  }

  double mapX(std::uint32_t chromosome, std::uint64_t bp) const {
    return mapLeft + genome.locate(chromosome, bp) * mapSize;
  }
  // Turned upside down, as genome positions grow upwards on this axis while SVG's y grows
  // downwards: a place at 0.25 of the genome lies at 262 + 560 - 140 = 682.
  double mapY(std::uint32_t chromosome, std::uint64_t bp) const {
    return mapTop + mapSize - genome.locate(chromosome, bp) * mapSize;
  }
  // An offset in pixels from the start of the axis, not a coordinate. Callers add it to a left
  // edge or subtract it from a bottom edge, so the same value serves both axes.
  double chromosomeStart(const Chromosome& c) const {
    return static_cast<double>(c.offset) / static_cast<double>(genome.getTotal()) * mapSize;
  }
  double chromosomeWidth(const Chromosome& c) const {
    return static_cast<double>(c.length) / static_cast<double>(genome.getTotal()) * mapSize;
  }
  // False without a Bonferroni score and for NaN; a score exactly on the line counts as beyond it,
  // and so does an infinite one.
  bool beyondBonferroni(double score) const { return bonferroniScore && score >= *bonferroniScore; }

  void writeTitle() {
    svg << "<text x=\"" << num(mapLeft) << "\" y=\"34\" font-size=\"20\" font-weight=\"bold\">"
        << escapeXml(results.fileName) << ": " << results.pairs.size()
        << (results.pairs.size() == 1 ? " pair" : " pairs") << ", by -log10 " << escapeXml(results.column)
        << "</text>\n";
    std::vector<std::string> notes;
    if (!picture.axesNote.empty()) notes.push_back(picture.axesNote);
    // A set `thresholdScore` implies that `picture.thresholdP` holds a value, so reading it here
    // needs no test of its own.
    if (thresholdScore) notes.push_back("run threshold p = " + shortNumber(*picture.thresholdP));
    if (bonferroniP) {
      notes.push_back("Bonferroni " + shortNumber(bonferroniAlpha) + " / " + groupedNumber(*picture.pairsTested) +
                      " pairs tested = " + shortNumber(*bonferroniP));
    }
    std::string line;
    // The separator goes before each note but the first, so leaving notes out never leaves a stray
    // one. Escaping waits until the whole line is joined.
    for (const std::string& note : notes) line += (line.empty() ? "" : separator) + note;
    svg << "<text x=\"" << num(mapLeft) << "\" y=\"58\" font-size=\"13\" fill=\"#444444\">" << escapeXml(line)
        << "</text>\n";
  }

  /// Bands, boundaries or labels need the chromosomes' places along one axis.
  template <typename Each>
  void forChromosomes(Each each) const {
    const auto& chromosomes = genome.getChromosomes();
    for (std::size_t i = 0; i < chromosomes.size(); ++i) {
      each(i, chromosomes[i], chromosomeStart(chromosomes[i]), chromosomeWidth(chromosomes[i]));
    }
  }

  // Draws a dashed line across the panel with its text to the right of the frame, 4 pixels below
  // the line's y so that the letters look centred on it. `data-p` keeps p in full precision, while
  // the visible text may be shortened.
  void writeHorizontalLine(const char* kind, double p, double y, const char* colour, const std::string& text) {
    svg << "<g class=\"" << kind << "\" data-p=\"" << fullPrecision(p) << "\"><line x1=\"" << num(panelLeft)
        << "\" y1=\"" << num(y) << "\" x2=\"" << num(panelLeft + panelWidth) << "\" y2=\"" << num(y)
        << "\" stroke=\"" << colour << "\" stroke-width=\"1.2\" stroke-dasharray=\"5,3\"/><text x=\""
        << num(panelLeft + panelWidth + 6) << "\" y=\"" << num(y + 4) << "\" font-size=\"11\" fill=\"" << colour
        << "\">" << escapeXml(text)
        << "</text><title>" << escapeXml(text) << "</title></g>\n";
  }

  void writeSnpPanel() {
    const auto& snps = picture.snps;
    double top = 0;
    for (const SnpBest& snp : snps) {
      // An infinite score (p = 0) would stretch the axis without end, so it has no say in the
      // height.
      if (std::isfinite(snp.score)) top = std::max(top, snp.score);
    }
    // The lines show even when no SNP reaches them: how far off they are.
    if (thresholdScore) top = std::max(top, *thresholdScore);
    if (bonferroniScore) top = std::max(top, *bonferroniScore);
    // Leaves 8 percent of air above the highest point or line: 5 becomes 5.4, with ticks at 0, 2
    // and 4. The floor of 1 keeps the division in `y` away from zero when nothing has a positive
    // score.
    top = std::max(1.0, top * 1.08);
    std::vector<double> ticks = niceTicks(0, top, 4);
    // Scores above `top`, which can only be infinite ones, are cut to it and land on the upper
    // edge.
    auto y = [&](double score) {
      return panelTop + panelHeight - std::min(score, top) / top * panelHeight;
    };

    svg << "<g id=\"snp-panel\" data-snps=\"" << snps.size() << "\">\n";
    svg << "<text x=\"" << num(panelLeft) << "\" y=\"" << num(panelTop - 10)
        << "\" font-size=\"14\">Smallest " << escapeXml(results.column) << " of each SNP over its written pairs</text>\n";
    // Background, bands, axis, lines, marks, frame: each covers what came before, so the bands
    // must not move below the marks and the frame stays whole at the end.
    svg << "<rect x=\"" << num(panelLeft) << "\" y=\"" << num(panelTop) << "\" width=\"" << num(panelWidth)
        << "\" height=\"" << num(panelHeight) << "\" fill=\"#ffffff\"/>\n";
    forChromosomes([&](std::size_t i, const Chromosome&, double start, double size) {
      if (i % 2 == 1) {
        svg << "<rect x=\"" << num(panelLeft + start) << "\" y=\"" << num(panelTop) << "\" width=\"" << num(size)
            << "\" height=\"" << num(panelHeight) << "\" fill=\"#f0f0f0\"/>\n";
      }
    });
    for (double tick : ticks) {
      svg << "<line x1=\"" << num(panelLeft - 4) << "\" y1=\"" << num(y(tick)) << "\" x2=\"" << num(panelLeft)
          << "\" y2=\"" << num(y(tick)) << "\" stroke=\"#333333\"/><text x=\"" << num(panelLeft - 7) << "\" y=\""
          << num(y(tick) + 4) << "\" text-anchor=\"end\" font-size=\"11\">" << shortNumber(tick) << "</text>\n";
    }
    svg << "<text transform=\"translate(" << num(panelLeft - 44) << ',' << num(panelTop + panelHeight / 2)
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">-log10 p</text>\n";
    if (thresholdScore) {
      writeHorizontalLine("threshold", *picture.thresholdP, y(*thresholdScore), thresholdColour,
                          "run threshold p = " + shortNumber(*picture.thresholdP));
    }
    if (bonferroniScore) {
      writeHorizontalLine("bonferroni", *bonferroniP, y(*bonferroniScore), bonferroniColour,
                          "Bonferroni p = " + shortNumber(*bonferroniP));
    }
    std::vector<std::size_t> order(snps.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Weakest first, so that the strongest SNP ends on top where marks crowd; equal scores keep
    // their order in `picture.snps`.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return snps[a].score < snps[b].score; });
    for (std::size_t i : order) {
      const SnpBest& snp = snps[i];
      svg << "<circle class=\"snp\" data-set=\"" << snp.set << "\" data-snp=\"" << snp.snp << "\" data-p=\""
          << escapeXml(snp.pText) << "\" cx=\"" << num(mapX(snp.chromosome, snp.bp)) << "\" cy=\""
          << num(y(snp.score)) << "\" r=\"" << num(scale.size(snp.score, smallestMark - 0.5, largestMark - 1.5))
          << "\" fill=\"" << scale.colour(snp.score) << "\"><title>" << escapeXml(snpTitle(snp, results.column))
          << "</title></circle>\n";
    }
    svg << "<rect x=\"" << num(panelLeft) << "\" y=\"" << num(panelTop) << "\" width=\"" << num(panelWidth)
        << "\" height=\"" << num(panelHeight) << "\" fill=\"none\" stroke=\"#333333\"/>\n";
    svg << "</g>\n";
  }

  // Paints the square from back to front: background, checkerboard, chromosome boundaries with
  // their names, the pairs, and the frame. SNP1 gives x and SNP2 gives y, so a pair is drawn once
  // and not mirrored across the diagonal.
  void writeMap() {
    svg << "<g id=\"map\">\n";
    svg << "<rect x=\"" << num(mapLeft) << "\" y=\"" << num(mapTop) << "\" width=\"" << num(mapSize)
        << "\" height=\"" << num(mapSize) << "\" fill=\"#ffffff\"/>\n";
    // A checkerboard of chromosome pairs, so that a mark's pair of chromosomes reads at a glance.
    forChromosomes([&](std::size_t i, const Chromosome&, double x, double w) {
      forChromosomes([&](std::size_t j, const Chromosome&, double y, double h) {
        if ((i + j) % 2 == 1) {
          // A rect is given by its upper edge. The cell starts y pixels above the map's bottom and
          // is h high, so its upper edge lies y + h above that bottom.
          svg << "<rect x=\"" << num(mapLeft + x) << "\" y=\"" << num(mapTop + mapSize - y - h) << "\" width=\""
              << num(w) << "\" height=\"" << num(h) << "\" fill=\"#f3f3f3\"/>\n";
        }
      });
    });
    // Far below zero, so that the first chromosome always gets its name.
    double lastLabel = -1e9;
    forChromosomes([&](std::size_t, const Chromosome& c, double at, double size) {
      // One element per chromosome: its start on both axes, its length from the .bim.
      svg << "<path class=\"boundary\" data-chr=\"" << c.code << "\" data-length=\"" << c.length << "\" d=\"M"
          << num(mapLeft + at) << ',' << num(mapTop) << "V" << num(mapTop + mapSize) << "M" << num(mapLeft) << ','
          << num(mapTop + mapSize - at) << "H" << num(mapLeft + mapSize)
          << "\" stroke=\"#bbbbbb\" stroke-width=\"0.8\" fill=\"none\"/>\n";
      const double middle = at + size / 2;
      // Names of short chromosomes would run into each other: every other one.
      if (middle - lastLabel < 14) return;
      lastLabel = middle;
      const std::string name = escapeXml(chromosomeName(c.code));
      svg << "<text x=\"" << num(mapLeft + middle) << "\" y=\"" << num(mapTop + mapSize + 16)
          << "\" text-anchor=\"middle\" font-size=\"11\">" << name << "</text>\n";
      svg << "<text x=\"" << num(mapLeft - 6) << "\" y=\"" << num(mapTop + mapSize - middle + 4)
          << "\" text-anchor=\"end\" font-size=\"11\">" << name << "</text>\n";
    });
    svg << "<text x=\"" << num(mapLeft + mapSize / 2) << "\" y=\"" << num(mapTop + mapSize + 38)
        << "\" text-anchor=\"middle\" font-size=\"13\">SNP1 position (chromosome)</text>\n";
    svg << "<text transform=\"translate(" << num(mapLeft - 44) << ',' << num(mapTop + mapSize / 2)
        << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">SNP2 position (chromosome)</text>\n";
    // `drawOrder` holds every row, NA pairs included; these come first, in the colour for missing
    // values and at the smallest size.
    for (std::size_t index : drawOrder) {
      const Pair& pair = results.pairs[index];
      const bool strong = beyondBonferroni(pair.score);
      // Pairs on or beyond the Bonferroni line get a black ring, the others a thin white edge that
      // keeps overlapping marks apart.
      svg << "<circle class=\"pair\" cx=\"" << num(mapX(pair.chromosome1, pair.bp1)) << "\" cy=\""
          << num(mapY(pair.chromosome2, pair.bp2)) << "\" r=\""
          << num(scale.size(pair.score, smallestMark, largestMark)) << "\" fill=\"" << scale.colour(pair.score)
          << "\" stroke=\"" << (strong ? "#000000" : "#ffffff") << "\" stroke-width=\"" << (strong ? "1.2" : "0.5")
          << "\"><title>" << escapeXml(pairTitle(pair, results.column)) << "</title></circle>\n";
    }
    svg << "<rect x=\"" << num(mapLeft) << "\" y=\"" << num(mapTop) << "\" width=\"" << num(mapSize)
        << "\" height=\"" << num(mapSize) << "\" fill=\"none\" stroke=\"#333333\"/>\n";
    svg << "</g>\n";
  }

  /// The strongest pairs named beside their marks, each label where it
  /// covers no label placed before it.
  void writeLabels() {
    // Bounded by the pairs that have a p-value, so asking for more labels than that is harmless.
    const std::size_t count = std::min(picture.labels, strongest.size());
    constexpr double fontSize = 11;
    // Drawn in by 2 pixels, so that no label touches the map's border.
    const Box frame{mapLeft + 2, mapTop + 2, mapLeft + mapSize - 2, mapTop + mapSize - 2};
    std::vector<Box> placed;
    svg << "<g id=\"labels\">\n";
    // Strongest first: the best pair chooses among all places, and later ones must avoid the
    // labels already in `placed`. Labels avoid each other, not the marks.
    for (std::size_t rank = 0; rank < count; ++rank) {
      const Pair& pair = results.pairs[strongest[rank]];
      const std::string text = pair.id1 + " " + times + " " + pair.id2;
      const double w = textWidth(text, fontSize);
      const double x = mapX(pair.chromosome1, pair.bp1), y = mapY(pair.chromosome2, pair.bp2);
      Box chosen{};
      bool found = false;
      // Tries the four corners around the mark, right before left and above before below, at the
      // shortest distance first, and takes the first box that fits.
      for (double reach : {9.0, 22.0, 38.0, 56.0}) {
        for (auto [dx, dy] : {std::pair{1.0, -1.0}, {1.0, 1.0}, {-1.0, -1.0}, {-1.0, 1.0}}) {
          const double left = dx > 0 ? x + reach * 0.8 : x - reach * 0.8 - w;
          const double baseline = dy < 0 ? y - reach * 0.6 : y + reach * 0.6 + fontSize;
          // The box reaches from one font size above the baseline to 2 pixels below it. For a mark
          // at (300, 500), reach 9 to the upper right gives left 307.2 and baseline 494.6, so the
          // box runs from y 483.6 to 496.6.
          const Box box{left, baseline - fontSize, left + w, baseline + 2};
          if (!box.inside(frame)) continue;
          if (std::any_of(placed.begin(), placed.end(), [&](const Box& b) { return b.overlaps(box); })) continue;
          chosen = box;
          found = true;
          break;
        }
        // The inner `break` ends only the corner loop; without this one, a longer reach could
        // replace the nearer place just found.
        if (found) break;
      }
      if (!found) {
        // Crowded: the first place inside the map, even over another label.
        const double left = std::clamp(x + 7, frame.left, frame.right - w);
        const double top = std::clamp(y - 6 - fontSize, frame.top, frame.bottom - fontSize - 2);
        chosen = {left, top, left + w, top + fontSize + 2};
      }
      placed.push_back(chosen);
      // The leader line ends at the point of the box nearest the mark in x, on the lower edge when
      // the label is above the mark and on the upper edge otherwise.
      const double anchorX = std::clamp(x, chosen.left, chosen.right);
      const double anchorY = chosen.bottom < y ? chosen.bottom : chosen.top;
      // The stroke is painted before the fill, so the text gets a white halo that keeps it
      // readable over marks and boundaries. The baseline is the box's bottom less the 2 pixels
      // added for it above.
      svg << "<g class=\"label\" data-rank=\"" << rank + 1 << "\"><title>" << escapeXml(pairTitle(pair, results.column))
          << "</title><line x1=\"" << num(x) << "\" y1=\"" << num(y) << "\" x2=\"" << num(anchorX) << "\" y2=\""
          << num(anchorY) << "\" stroke=\"#333333\" stroke-width=\"0.7\"/><text x=\"" << num(chosen.left)
          << "\" y=\"" << num(chosen.bottom - 2) << "\" font-size=\"" << num(fontSize)
          << "\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\">"
          << escapeXml(text) << "</text></g>\n";
    }
    svg << "</g>\n";
  }

  // The y of a score on the bar, with the low end at the bottom. On a scale from 4 to 8, a score
  // of 5 lies at 262 + 280 - 70 = 472. It does not clamp, so callers pass scores within the range.
  double barAt(double score) const {
    return barY + barHeight - (score - scale.getLow()) / (scale.getHigh() - scale.getLow()) * barHeight;
  }

  void writeBarMark(const char* kind, double score, const char* colour) {
    // A threshold outside the scale would be drawn off the bar, so it gets no mark; its legend
    // line is written all the same.
    if (score < scale.getLow() || score > scale.getHigh()) return;
    svg << "<line class=\"" << kind << "\" x1=\"" << num(barX - 5) << "\" y1=\"" << num(barAt(score)) << "\" x2=\""
        << num(barX + barWidth + 5) << "\" y2=\"" << num(barAt(score)) << "\" stroke=\"" << colour
        << "\" stroke-width=\"2\"/>\n";
  }

  void writeColourScale() {
    // The gradient runs from the bottom (y1 = 1) to the top (y2 = 0), so offset 0, the weakest
    // colour, lies at the low end, as `barAt` expects.
    svg << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
    // Nine stops sample `colourAt`, the function that also colours the marks, and the viewer
    // blends between them.
    for (int i = 0; i <= 8; ++i) {
      svg << "<stop offset=\"" << num(i / 8.0) << "\" stop-color=\"" << colourAt(i / 8.0) << "\"/>";
    }
    svg << "</linearGradient></defs>\n";
    svg << "<g id=\"colour-scale\" data-column=\"" << escapeXml(results.column) << '"';
    // Without finite scores the data range is only a pair of zeros, so it is not written; the
    // scale itself still has its default range of 0 to 1.
    if (scale.hasValues()) {
      svg << " data-min=\"" << fullPrecision(scale.getDataLow()) << "\" data-max=\""
          << fullPrecision(scale.getDataHigh()) << '"';
    }
    svg << " data-scale-min=\"" << fullPrecision(scale.getLow()) << "\" data-scale-max=\""
        << fullPrecision(scale.getHigh()) << "\">\n";
    svg << "<rect x=\"" << num(barX) << "\" y=\"" << num(barY) << "\" width=\"" << num(barWidth) << "\" height=\""
        << num(barHeight) << "\" fill=\"url(#scale)\" stroke=\"#333333\"/>\n";
    if (scale.hasValues()) {
      for (double tick : niceTicks(scale.getLow(), scale.getHigh(), 5)) {
        svg << "<g class=\"tick\"><line x1=\"" << num(barX + barWidth) << "\" y1=\"" << num(barAt(tick)) << "\" x2=\""
            << num(barX + barWidth + 4) << "\" y2=\"" << num(barAt(tick)) << "\" stroke=\"#333333\"/><text x=\""
            << num(barX + barWidth + 7) << "\" y=\"" << num(barAt(tick) + 4) << "\" font-size=\"11\">"
            << shortNumber(tick) << "</text></g>\n";
      }
    }
    if (thresholdScore) writeBarMark("threshold-mark", *thresholdScore, thresholdColour);
    if (bonferroniScore) writeBarMark("bonferroni-mark", *bonferroniScore, bonferroniColour);

    // The legend under the bar, one line after the other.
    double y = barY + barHeight + 22;
    const double x = barX;
    svg << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"12\">-log10 p</text>\n";
    if (!scale.hasValues()) {
      y += 18;
      svg << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"11\">no p-values</text>\n";
    } else if (scale.allEqual()) {
      y += 18;
      svg << "<path class=\"equal-value\" d=\"M" << num(barX - 5) << ',' << num(barAt(scale.getDataLow())) << "H"
          << num(barX + barWidth + 5) << "\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
      svg << "<text class=\"equal-value\" x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"11\">"
          << (results.pairs.size() == 1 ? "the one pair: " : "every pair: ") << shortNumber(scale.getDataLow())
          << "</text>\n";
    }
    y += 24;
    svg << "<g class=\"size-legend\">";
    double dotX = x + 4;
    for (double t : {0.0, 0.5, 1.0}) {
      // The same radii as in the map, 2, 4 and 6. Each step moves on by the dot's diameter plus 6,
      // so the dots stand at x 680, 690 and 704 and the text starts at 722.
      const double r = smallestMark + (largestMark - smallestMark) * t;
      svg << "<circle cx=\"" << num(dotX) << "\" cy=\"" << num(y - 4) << "\" r=\"" << num(r) << "\" fill=\""
          << colourAt(t) << "\"/>";
      dotX += 2 * r + 6;
    }
    svg << "<text x=\"" << num(dotX) << "\" y=\"" << num(y) << "\" font-size=\"11\">smaller p</text></g>\n";
    auto legendLine = [&](const char* colour, const std::string& text) {
      y += 20;
      svg << "<line x1=\"" << num(x) << "\" y1=\"" << num(y - 4) << "\" x2=\"" << num(x + 22) << "\" y2=\""
          << num(y - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/><text x=\"" << num(x + 28)
          << "\" y=\"" << num(y) << "\" font-size=\"11\">" << escapeXml(text) << "</text>\n";
    };
    if (thresholdScore) legendLine(thresholdColour, "run threshold");
    if (bonferroniScore) legendLine(bonferroniColour, "Bonferroni (ringed)");
    // Looks at the scores themselves, as `scale` ignores NaN and cannot tell whether there was
    // one.
    const bool anyNA = std::any_of(results.pairs.begin(), results.pairs.end(),
                                   [](const Pair& pair) { return std::isnan(pair.score); });
    if (anyNA) {
      y += 20;
      svg << "<circle cx=\"" << num(x + 4) << "\" cy=\"" << num(y - 4) << "\" r=\"" << num(smallestMark)
          << "\" fill=\"" << missingColour << "\"/><text x=\"" << num(x + 14) << "\" y=\"" << num(y)
          << "\" font-size=\"11\">NA</text>\n";
    }
    svg << "</g>\n";
  }

  /// Angle on the circle (radians, clockwise from the top) of a genome
  /// position; a small gap separates the chromosomes.
  double angle(std::uint32_t code, std::uint64_t bp) const {
    const std::size_t index = genome.indexOf(code);
    const std::size_t count = genome.getChromosomes().size();
    const double gap = count > 1 ? 0.015 : 0.0;
    // There are as many gaps as chromosomes, the last one between the end of the last and the
    // start of the first. Two chromosomes leave 2π - 0.03 to share by length; a single one has no
    // neighbour and gets the whole turn.
    const double span = 2 * std::numbers::pi - gap * static_cast<double>(count);
    const Chromosome& c = genome.getChromosomes()[index];
    return gap * static_cast<double>(index) +
           static_cast<double>(c.offset + bp) / static_cast<double>(genome.getTotal()) * span;
  }
  // Sine for x and minus cosine for y put angle 0 at the top and turn clockwise: 0 gives (1150,
  // 302) at radius 240, a quarter turn gives (1390, 542).
  static double circleAtX(double a, double radius) { return circleX + radius * std::sin(a); }
  static double circleAtY(double a, double radius) { return circleY - radius * std::cos(a); }

  /// Dark and light by turns; an odd last one, which meets the first, between them.
  std::string arcColour(std::size_t index) const {
    const std::size_t count = genome.getChromosomes().size();
    // With 23 chromosomes, index 22 would be dark like index 0 beside it. An even count alternates
    // all the way round, and a single chromosome has no neighbour.
    if (count > 1 && count % 2 == 1 && index == count - 1) return "#737373";
    return index % 2 == 0 ? "#4d4d4d" : "#9a9a9a";
  }

  void writeCircle() {
    svg << "<g id=\"circle\">\n";
    double lastLabel = -1e9;
    for (const Chromosome& c : genome.getChromosomes()) {
      const double from = angle(c.code, 0), to = angle(c.code, c.length);
      // Two points on a circle are joined by a short and a long arc; SVG needs this flag to take
      // the long one when a chromosome fills more than half a turn.
      const bool large = to - from > std::numbers::pi;
      svg << "<path class=\"chr-arc\" data-chr=\"" << c.code << "\" d=\"M" << num(circleAtX(from, circleRadius))
          << ',' << num(circleAtY(from, circleRadius)) << "A" << num(circleRadius) << ',' << num(circleRadius)
          << " 0 " << (large ? 1 : 0) << " 1 " << num(circleAtX(to, circleRadius)) << ','
          << num(circleAtY(to, circleRadius)) << "\" stroke=\"" << arcColour(genome.indexOf(c.code))
          << "\" stroke-width=\"12\" fill=\"none\"/>\n";
      const double middle = (from + to) / 2;
      // The angle times the radius of the names, 262, is the distance along the circle in pixels.
      // Names closer than 16 to the last one written are left out; the arc is already drawn.
      if ((middle - lastLabel) * (circleRadius + 22) < 16) continue;
      lastLabel = middle;
      svg << "<text x=\"" << num(circleAtX(middle, circleRadius + 22)) << "\" y=\""
          << num(circleAtY(middle, circleRadius + 22) + 4) << "\" text-anchor=\"middle\" font-size=\"11\">"
          << escapeXml(chromosomeName(c.code)) << "</text>\n";
    }
    // The strongest drawn last, so that they lie on top.
    const std::size_t shown = std::min(picture.links, strongest.size());
    // Counts down from shown - 1 to 0. The test comes before the decrement, so the unsigned index
    // ends the loop at 0 instead of wrapping, also when `shown` is 0.
    for (std::size_t k = shown; k-- > 0;) {
      const Pair& pair = results.pairs[strongest[k]];
      const double a = angle(pair.chromosome1, pair.bp1), b = angle(pair.chromosome2, pair.bp2);
      // The arcs are 12 wide around radius 240, so their inner edge is at 234; links end at 232,
      // just clear of it.
      const double inner = circleRadius - 8;
      // A quadratic curve with the circle's centre as control point: each link bends inwards, and
      // ends that lie close together give a narrow loop instead of a line along the rim.
      svg << "<path class=\"link\" d=\"M" << num(circleAtX(a, inner)) << ',' << num(circleAtY(a, inner)) << "Q"
          << num(circleX) << ',' << num(circleY) << ' ' << num(circleAtX(b, inner)) << ','
          << num(circleAtY(b, inner)) << "\" stroke=\"" << scale.colour(pair.score) << "\" stroke-width=\""
          << num(scale.size(pair.score, 1, 3.5)) << "\" fill=\"none\" stroke-opacity=\"0.85\"><title>"
          << escapeXml(pairTitle(pair, results.column)) << "</title></path>\n";
    }
    // Names the number drawn, not the number asked for, which may be larger than the pairs with a
    // p-value.
    svg << "<text x=\"" << num(circleX) << "\" y=\"" << num(circleY + circleRadius + 56)
        << "\" text-anchor=\"middle\" font-size=\"14\">The " << shown
        << (shown == 1 ? " most significant pair" : " most significant pairs") << "</text>\n";
    svg << "</g>\n";
  }

  // References, not copies: the picture must outlive the Writer.
  const Picture& picture;
  const Results& results;
  const Genome& genome;
  // Initialized from the constructor's `picture` before the body runs, and constant afterwards, so
  // all parts share one range.
  const ColourScale scale;
  std::ostringstream svg;
  // Both orders hold row numbers in `results.pairs`, which itself is never rearranged.
  std::vector<std::size_t> drawOrder;
  /// Pairs with a p-value, the strongest first.
  std::vector<std::size_t> strongest;
  // Thresholds as -log10 p, ready to compare with scores. Empty means that no line, mark, note or
  // legend entry is written for them.
  std::optional<double> thresholdScore;
  std::optional<double> bonferroniP, bonferroniScore;
};

}  // namespace

// The Writer lives only for this expression, so `picture` outlasts the references it holds, and
// each call starts with an empty stream.
std::string makeSvg(const Picture& picture) { return Writer(picture).write(); }

}  // namespace quiva::plot
