// quiva-plot: draws a quiva results file as one self-contained SVG picture.
//
//   quiva-plot results.out [--column NAME] [--top N] [-o out.svg]
//
// Left, a genome-by-genome map: one dot per results row at (SNP1 position,
// SNP2 position), chromosomes laid end to end by their largest position seen
// in the file, a boundary line where each chromosome starts. Right, a circle
// of the chromosomes with a link for each of the N most significant pairs
// (default 50). Both are coloured by -log10 p of one p-value column, by
// default the first whose name ends in "_P"; "NA" and "nan" values are grey.
// A p-value of 0 is drawn in the top colour (its -log10 is infinite) and does
// not stretch the scale.
//
// The SVG names its parts for scripts that read it: every dot has class
// "pair", every chromosome one element of class "boundary", every link class
// "link", and the colour scale carries its range in data-min and data-max.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quiva::plot {
namespace {

constexpr const char* usageText =
    "Usage: quiva-plot results.out [--column NAME] [--top N] [-o out.svg]\n"
    "Writes an SVG picture of a quiva results file: a genome-by-genome map of the\n"
    "pairs and a circular plot of the N most significant pairs (default 50), both\n"
    "coloured by -log10 p of the column NAME (default: the first column ending in _P).\n"
    "The picture goes to out.svg, by default the results name with its extension\n"
    "replaced by .svg.\n";

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "quiva-plot: " << message << "\n";
  std::exit(1);
}

struct Options {
  std::string resultsFileName;
  std::string column;
  std::string outputFileName;
  std::size_t top = 50;
};

std::string defaultOutputName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > start) return name.substr(0, dot) + ".svg";
  return name + ".svg";
}

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(std::string("missing value after ") + argv[i]);
      return argv[++i];
    };
    if (argument == "-h" || argument == "--help") {
      std::cout << usageText;
      std::exit(0);
    } else if (argument == "--column") {
      options.column = value();
    } else if (argument == "-o") {
      options.outputFileName = value();
    } else if (argument == "--top") {
      const std::string text = value();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.top);
      if (error != std::errc() || end != text.data() + text.size()) fail("--top needs a whole number: " + text);
    } else if (argument.size() > 1 && argument[0] == '-') {
      std::cerr << usageText;
      fail("unknown option " + std::string(argument));
    } else if (options.resultsFileName.empty()) {
      options.resultsFileName = argument;
    } else {
      fail("more than one results file: " + std::string(argument));
    }
  }
  if (options.resultsFileName.empty()) {
    std::cerr << usageText;
    std::exit(1);
  }
  if (options.outputFileName.empty()) options.outputFileName = defaultOutputName(options.resultsFileName);
  return options;
}

// ---------------------------------------------------------------------------
// The results file

struct Pair {
  std::uint32_t chromosome1, chromosome2;
  std::uint64_t bp1, bp2;
  /// -log10 p; NaN for NA, infinity for p = 0.
  double score;
};

struct Results {
  std::string column;
  std::vector<Pair> pairs;
};

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

template <typename T>
bool parseInteger(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

/// -log10 of a p-value column's text: NaN for NA or nan.
std::optional<double> parseScore(std::string_view text) {
  if (text == "NA" || text == "nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
  const std::string copy(text);
  char* end = nullptr;
  const double p = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !(p >= 0 && p <= 1)) return std::nullopt;
  if (p == 0) return std::numeric_limits<double>::infinity();
  return -std::log10(p);
}

Results readResults(const Options& options) {
  std::ifstream file(options.resultsFileName, std::ios::binary);
  if (!file) fail("cannot read " + options.resultsFileName);
  std::string line;
  if (!std::getline(file, line)) fail(options.resultsFileName + " is empty, not a quiva results file");
  const std::vector<std::string_view> header = splitFields(line);
  auto find = [&](std::string_view name) -> std::size_t {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) fail(options.resultsFileName + " has no column " + std::string(name));
    return static_cast<std::size_t>(it - header.begin());
  };
  const std::size_t chr1 = find("CHR1"), bp1 = find("BP1"), chr2 = find("CHR2"), bp2 = find("BP2");

  Results results;
  results.column = options.column;
  if (results.column.empty()) {
    for (std::string_view name : header) {
      if (name.size() > 2 && name.substr(name.size() - 2) == "_P") {
        results.column = name;
        break;
      }
    }
    if (results.column.empty()) fail(options.resultsFileName + " has no p-value column (a name ending in _P)");
  }
  const std::size_t scoreColumn = find(results.column);

  std::uint64_t lineNumber = 1;
  while (std::getline(file, line)) {
    ++lineNumber;
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) continue;
    auto where = [&] { return " in " + options.resultsFileName + ", line " + std::to_string(lineNumber); };
    if (fields.size() != header.size()) fail("a row of another length than the header" + where());
    Pair pair{};
    if (!parseInteger(fields[chr1], pair.chromosome1) || !parseInteger(fields[chr2], pair.chromosome2) ||
        !parseInteger(fields[bp1], pair.bp1) || !parseInteger(fields[bp2], pair.bp2)) {
      fail("a chromosome or position that is not a whole number" + where());
    }
    const std::optional<double> score = parseScore(fields[scoreColumn]);
    if (!score) fail("a p-value that is not a number from 0 to 1" + where());
    pair.score = *score;
    results.pairs.push_back(pair);
  }
  return results;
}

// ---------------------------------------------------------------------------
// Chromosome layout and colours

struct Chromosome {
  std::uint32_t code;
  std::uint64_t length;
  /// Start on the genome axis: the lengths of the chromosomes before it.
  std::uint64_t offset;
};

class Genome {
 public:
  explicit Genome(const std::vector<Pair>& pairs) {
    std::map<std::uint32_t, std::uint64_t> longest;
    for (const Pair& pair : pairs) {
      std::uint64_t& a = longest[pair.chromosome1];
      a = std::max(a, pair.bp1);
      std::uint64_t& b = longest[pair.chromosome2];
      b = std::max(b, pair.bp2);
    }
    for (const auto& [code, length] : longest) {
      // A chromosome seen only at position 0 still gets a width.
      chromosomes.push_back({code, std::max<std::uint64_t>(length, 1), total});
      total += std::max<std::uint64_t>(length, 1);
    }
  }
  /// Position on the genome axis, from 0 to 1.
  double locate(std::uint32_t code, std::uint64_t bp) const {
    for (const Chromosome& c : chromosomes) {
      if (c.code == code) return static_cast<double>(c.offset + bp) / static_cast<double>(total);
    }
    return 0;
  }
  const std::vector<Chromosome>& getChromosomes() const { return chromosomes; }
  std::uint64_t getTotal() const { return total; }

 private:
  std::vector<Chromosome> chromosomes;
  std::uint64_t total = 0;
};

std::string chromosomeName(std::uint32_t code) {
  switch (code) {
    case 23: return "X";
    case 24: return "Y";
    case 25: return "XY";
    case 26: return "MT";
    default: return std::to_string(code);
  }
}

/// The viridis colour map, sampled at nine points and interpolated.
std::string colourAt(double t) {
  static constexpr std::array<std::array<double, 3>, 9> anchors{{{68, 1, 84},
                                                                {71, 44, 122},
                                                                {59, 81, 139},
                                                                {44, 113, 142},
                                                                {33, 144, 141},
                                                                {39, 173, 129},
                                                                {92, 200, 99},
                                                                {170, 220, 50},
                                                                {253, 231, 37}}};
  t = std::clamp(t, 0.0, 1.0) * (anchors.size() - 1);
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(t), anchors.size() - 2);
  const double f = t - static_cast<double>(i);
  char text[8];
  const auto channel = [&](int k) {
    return static_cast<int>(std::lround(anchors[i][k] + (anchors[i + 1][k] - anchors[i][k]) * f));
  };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(0), channel(1), channel(2));
  return text;
}

struct ColourScale {
  double low = 0, high = 0;
  bool any = false;

  explicit ColourScale(const std::vector<Pair>& pairs) {
    for (const Pair& pair : pairs) {
      if (!std::isfinite(pair.score)) continue;
      low = any ? std::min(low, pair.score) : pair.score;
      high = any ? std::max(high, pair.score) : pair.score;
      any = true;
    }
  }
  std::string colour(double score) const {
    if (std::isnan(score)) return "#b0b0b0";
    if (std::isinf(score) || high <= low) return colourAt(std::isinf(score) ? 1.0 : 0.5);
    return colourAt((score - low) / (high - low));
  }
};

// ---------------------------------------------------------------------------
// The picture

std::string escapeXml(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

/// Short coordinates: two decimals are finer than a pixel.
std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string fullPrecision(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

constexpr double mapLeft = 80, mapTop = 70, mapSize = 560;
constexpr double circleX = 1090, circleY = 350, circleRadius = 250;
constexpr double width = 1400, height = 720;

void writeMap(std::ostream& svg, const Results& results, const Genome& genome, const ColourScale& scale,
              const std::vector<std::size_t>& drawOrder) {
  svg << "<g id=\"map\">\n";
  svg << "<rect x=\"" << num(mapLeft) << "\" y=\"" << num(mapTop) << "\" width=\"" << num(mapSize)
      << "\" height=\"" << num(mapSize) << "\" fill=\"#ffffff\" stroke=\"#333333\"/>\n";
  for (const Chromosome& c : genome.getChromosomes()) {
    const double at = static_cast<double>(c.offset) / static_cast<double>(genome.getTotal()) * mapSize;
    const double middle =
        (static_cast<double>(c.offset) + static_cast<double>(c.length) / 2) / static_cast<double>(genome.getTotal()) *
        mapSize;
    // One element per chromosome: its start on both axes.
    svg << "<path class=\"boundary\" data-chr=\"" << c.code << "\" d=\"M" << num(mapLeft + at) << ','
        << num(mapTop) << "V" << num(mapTop + mapSize) << "M" << num(mapLeft) << ',' << num(mapTop + mapSize - at)
        << "H" << num(mapLeft + mapSize) << "\" stroke=\"#999999\" stroke-width=\"1\" fill=\"none\"/>\n";
    svg << "<text x=\"" << num(mapLeft + middle) << "\" y=\"" << num(mapTop + mapSize + 18)
        << "\" text-anchor=\"middle\" font-size=\"12\">" << escapeXml(chromosomeName(c.code)) << "</text>\n";
    svg << "<text x=\"" << num(mapLeft - 8) << "\" y=\"" << num(mapTop + mapSize - middle + 4)
        << "\" text-anchor=\"end\" font-size=\"12\">" << escapeXml(chromosomeName(c.code)) << "</text>\n";
  }
  svg << "<text x=\"" << num(mapLeft + mapSize / 2) << "\" y=\"" << num(mapTop + mapSize + 42)
      << "\" text-anchor=\"middle\" font-size=\"14\">SNP1 position (chromosome)</text>\n";
  svg << "<text transform=\"translate(" << num(mapLeft - 44) << ',' << num(mapTop + mapSize / 2)
      << ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">SNP2 position (chromosome)</text>\n";
  for (std::size_t index : drawOrder) {
    const Pair& pair = results.pairs[index];
    const double x = mapLeft + genome.locate(pair.chromosome1, pair.bp1) * mapSize;
    const double y = mapTop + mapSize - genome.locate(pair.chromosome2, pair.bp2) * mapSize;
    svg << "<circle class=\"pair\" cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"3\" fill=\""
        << scale.colour(pair.score) << "\"/>\n";
  }
  svg << "</g>\n";
}

/// Angle on the circle (radians, clockwise from the top) of a genome position;
/// a small gap separates the chromosomes.
class CircleLayout {
 public:
  explicit CircleLayout(const Genome& genome) : genome(genome) {
    const std::size_t count = genome.getChromosomes().size();
    gap = count > 1 ? 0.02 : 0.0;
    span = 2 * std::numbers::pi - gap * static_cast<double>(count);
  }
  double angle(std::size_t chromosomeIndex, std::uint64_t bp) const {
    const Chromosome& c = genome.getChromosomes()[chromosomeIndex];
    return gap * static_cast<double>(chromosomeIndex) +
           static_cast<double>(c.offset + bp) / static_cast<double>(genome.getTotal()) * span;
  }
  std::size_t indexOf(std::uint32_t code) const {
    const auto& all = genome.getChromosomes();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].code == code) return i;
    }
    return 0;
  }
  static double x(double angle, double radius) { return circleX + radius * std::sin(angle); }
  static double y(double angle, double radius) { return circleY - radius * std::cos(angle); }

 private:
  const Genome& genome;
  double gap = 0;
  double span = 0;
};

void writeCircle(std::ostream& svg, const Results& results, const Genome& genome, const ColourScale& scale,
                 const std::vector<std::size_t>& drawOrder, std::size_t top) {
  const CircleLayout layout(genome);
  svg << "<g id=\"circle\">\n";
  const auto& chromosomes = genome.getChromosomes();
  for (std::size_t i = 0; i < chromosomes.size(); ++i) {
    const double from = layout.angle(i, 0);
    const double to = layout.angle(i, chromosomes[i].length);
    const bool large = to - from > std::numbers::pi;
    svg << "<path class=\"chr-arc\" data-chr=\"" << chromosomes[i].code << "\" d=\"M"
        << num(CircleLayout::x(from, circleRadius)) << ',' << num(CircleLayout::y(from, circleRadius)) << "A"
        << num(circleRadius) << ',' << num(circleRadius) << " 0 " << (large ? 1 : 0) << " 1 "
        << num(CircleLayout::x(to, circleRadius)) << ',' << num(CircleLayout::y(to, circleRadius))
        << "\" stroke=\"" << (i % 2 == 0 ? "#4d4d4d" : "#9a9a9a")
        << "\" stroke-width=\"12\" fill=\"none\"/>\n";
    const double middle = (from + to) / 2;
    svg << "<text x=\"" << num(CircleLayout::x(middle, circleRadius + 24)) << "\" y=\""
        << num(CircleLayout::y(middle, circleRadius + 24) + 4) << "\" text-anchor=\"middle\" font-size=\"12\">"
        << escapeXml(chromosomeName(chromosomes[i].code)) << "</text>\n";
  }
  // The most significant pairs, drawn last so that they lie on top.
  const std::size_t shown = std::min(top, drawOrder.size());
  for (std::size_t k = drawOrder.size() - shown; k < drawOrder.size(); ++k) {
    const Pair& pair = results.pairs[drawOrder[k]];
    const double a = layout.angle(layout.indexOf(pair.chromosome1), pair.bp1);
    const double b = layout.angle(layout.indexOf(pair.chromosome2), pair.bp2);
    const double inner = circleRadius - 8;
    svg << "<path class=\"link\" d=\"M" << num(CircleLayout::x(a, inner)) << ',' << num(CircleLayout::y(a, inner))
        << "Q" << num(circleX) << ',' << num(circleY) << ' ' << num(CircleLayout::x(b, inner)) << ','
        << num(CircleLayout::y(b, inner)) << "\" stroke=\"" << scale.colour(pair.score)
        << "\" stroke-width=\"2\" fill=\"none\" stroke-opacity=\"0.85\"/>\n";
  }
  svg << "<text x=\"" << num(circleX) << "\" y=\"" << num(circleY + circleRadius + 60)
      << "\" text-anchor=\"middle\" font-size=\"14\">The " << shown << " most significant pairs</text>\n";
  svg << "</g>\n";
}

void writeColourScale(std::ostream& svg, const Results& results, const ColourScale& scale) {
  const double x = mapLeft + mapSize + 30, y = mapTop, barHeight = mapSize / 2;
  svg << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int i = 0; i <= 8; ++i) {
    svg << "<stop offset=\"" << num(i / 8.0) << "\" stop-color=\"" << colourAt(i / 8.0) << "\"/>";
  }
  svg << "</linearGradient></defs>\n";
  svg << "<g id=\"colour-scale\" data-column=\"" << escapeXml(results.column) << '"';
  if (scale.any) {
    svg << " data-min=\"" << fullPrecision(scale.low) << "\" data-max=\"" << fullPrecision(scale.high) << '"';
  }
  svg << ">\n";
  svg << "<rect x=\"" << num(x) << "\" y=\"" << num(y) << "\" width=\"16\" height=\"" << num(barHeight)
      << "\" fill=\"url(#scale)\" stroke=\"#333333\"/>\n";
  const std::string high = scale.any ? shortNumber(scale.high) : "-";
  const std::string low = scale.any ? shortNumber(scale.low) : "-";
  svg << "<text x=\"" << num(x + 22) << "\" y=\"" << num(y + 10) << "\" font-size=\"12\">" << high << "</text>\n";
  svg << "<text x=\"" << num(x + 22) << "\" y=\"" << num(y + barHeight) << "\" font-size=\"12\">" << low
      << "</text>\n";
  svg << "<text transform=\"translate(" << num(x + 8) << ',' << num(y + barHeight + 20)
      << ")\" text-anchor=\"middle\" font-size=\"12\">-log10 p</text>\n";
  const bool anyNA = std::any_of(results.pairs.begin(), results.pairs.end(),
                                 [](const Pair& pair) { return std::isnan(pair.score); });
  if (anyNA) {
    svg << "<circle cx=\"" << num(x + 8) << "\" cy=\"" << num(y + barHeight + 40) << "\" r=\"3\" fill=\""
        << scale.colour(std::numeric_limits<double>::quiet_NaN()) << "\"/>\n";
    svg << "<text x=\"" << num(x + 16) << "\" y=\"" << num(y + barHeight + 44) << "\" font-size=\"12\">NA</text>\n";
  }
  svg << "</g>\n";
}

std::string makeSvg(const Options& options, const Results& results) {
  const Genome genome(results.pairs);
  const ColourScale scale(results.pairs);
  // Least significant first, NA before all, so the strongest pairs end on top.
  std::vector<std::size_t> drawOrder(results.pairs.size());
  for (std::size_t i = 0; i < drawOrder.size(); ++i) drawOrder[i] = i;
  std::stable_sort(drawOrder.begin(), drawOrder.end(), [&](std::size_t a, std::size_t b) {
    const double sa = results.pairs[a].score, sb = results.pairs[b].score;
    if (std::isnan(sa) || std::isnan(sb)) return std::isnan(sa) && !std::isnan(sb);
    return sa < sb;
  });

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
      << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
      << "\" font-family=\"sans-serif\" data-pairs=\"" << results.pairs.size() << "\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg << "<text x=\"" << num(mapLeft) << "\" y=\"34\" font-size=\"18\">" << escapeXml(options.resultsFileName)
      << ": " << results.pairs.size() << (results.pairs.size() == 1 ? " pair" : " pairs") << ", coloured by -log10 "
      << escapeXml(results.column) << "</text>\n";
  writeMap(svg, results, genome, scale, drawOrder);
  writeColourScale(svg, results, scale);
  writeCircle(svg, results, genome, scale, drawOrder, options.top);
  svg << "</svg>\n";
  return svg.str();
}

int run(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  const Results results = readResults(options);
  const std::string svg = makeSvg(options, results);
  std::ofstream file(options.outputFileName, std::ios::binary | std::ios::trunc);
  file << svg;
  file.close();
  if (!file) fail("cannot write " + options.outputFileName);
  return 0;
}

}  // namespace
}  // namespace quiva::plot

int main(int argc, char** argv) { return quiva::plot::run(argc, argv); }
