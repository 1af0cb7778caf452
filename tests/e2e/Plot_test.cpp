// quiva-plot: the structure of its SVG picture (one mark per results row with
// its hover text, one boundary per chromosome of the .bim at its length, the
// strongest pairs named, each SNP's smallest p-value, the run's threshold and
// Bonferroni lines, a colour scale that reads also when every value is the
// same) and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/E2e.h"
#include "support/Gzip.h"

#ifdef QUIVA_PLOT_BINARY

namespace quiva::test {
namespace {

// Runs the quiva-plot program as a child process in a temporary directory and checks its SVG as
// plain text, with string searches and regular expressions instead of an XML parser. The
// parameterised test first makes a real scan and works out, from the results table alone, what the
// picture must show; the helpers at the top do that reading and counting. Other tests write small
// results, .bim and log files by hand, so that the right answer can be read off the input. The
// checks lean on the order of attributes within an SVG element, so a change of that order in the
// tool shows up here. All of it is built only where QUIVA_PLOT_BINARY is defined.
const std::string exampleBed = std::string(QUIVA_SOURCE_DIR) + "/example/example.bed";

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Splits on any run of white space, so it reads both results files and .bim files. A blank line
// becomes an empty row, and callers that index fields need input without one.
std::vector<std::vector<std::string>> tableOf(const std::string& text) {
  std::vector<std::vector<std::string>> table;
  std::istringstream lines(text);
  std::string line, field;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    table.emplace_back();
    while (fields >> field) table.back().push_back(field);
  }
  return table;
}

// The number in the first `name="..."` of the text. The name goes into the pattern as it stands,
// so a caller can pin the element by putting an earlier attribute in front: `class="threshold"
// data-p` reads the data-p that directly follows that class. When nothing matches, the test is
// marked failed and the NaN returned also fails the caller's comparison, since NaN equals nothing.
double attribute(const std::string& svg, const std::string& name) {
  const std::regex pattern(name + "=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(svg, match, pattern)) {
    ADD_FAILURE() << "no " << name;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::stod(match[1]);
}

/// Every match of `pattern` in `svg`, as its groups.
std::vector<std::vector<std::string>> matchesOf(const std::string& svg, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::vector<std::string>> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), expression); it != std::sregex_iterator(); ++it) {
    std::vector<std::string> groups;
    // Group 0 is the whole match and is left out, so found[i][0] is the first parenthesised group.
    for (std::size_t k = 1; k < it->size(); ++k) groups.push_back((*it)[k]);
    found.push_back(groups);
  }
  return found;
}

// A pattern without groups still counts: each match then adds an empty list.
std::size_t countMatches(const std::string& svg, const std::string& pattern) {
  return matchesOf(svg, pattern).size();
}

/// The SVG's text as a browser shows it.
std::string unescaped(std::string text) {
  // The ampersand comes last. Decoded first, the text "&amp;lt;" would turn into "&lt;" and then
  // wrongly into "<".
  for (const auto& [entity, character] :
       std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

// The multiplication sign in UTF-8, written as bytes so that it does not depend on the encoding of
// the source file.
const std::string times = "\xc3\x97";

// Fields stay text as the results file spells them, because the hover text and data-p are compared
// with that spelling and not with a reformatted number.
struct Row {
  std::string snp1, chr1, id1, bp1, snp2, chr2, id2, bp2, p;
};

struct Expected {
  std::size_t rows = 0;
  std::set<std::string> chromosomes;
  // The range of -log10(p) over the rows that have a p-value; both stay 0 when there is none.
  double low = 0, high = 0;
  std::size_t notAvailable = 0;
  /// The first row of the smallest p-value.
  Row top;
  /// Each SNP's smallest p-value, as written.
  std::map<std::string, std::string> snpBest;
};

/// What the picture of `results` must show for the p-value column `column`.
Expected expectedFor(const std::string& results, const std::string& column) {
  // The text needs at least its header line, since front() of an empty table is undefined.
  const auto table = tableOf(results);
  const auto& header = table.front();
  auto index = [&](const std::string& name) {
    // A name that the header lacks gives header.size(), one past the last field, so callers must
    // ask only for columns that exist.
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  Expected expected;
  bool any = false;
  for (std::size_t r = 1; r < table.size(); ++r) {
    const auto& f = table[r];
    const Row row{f[index("SNP1")], f[index("CHR1")], f[index("ID1")], f[index("BP1")], f[index("SNP2")],
                  f[index("CHR2")], f[index("ID2")], f[index("BP2")], f[index(column)]};
    ++expected.rows;
    // Chromosomes are collected before the NA check: a pair without a p-value is still drawn and
    // still needs its place on the axes.
    expected.chromosomes.insert(row.chr1);
    expected.chromosomes.insert(row.chr2);
    if (row.p == "NA") {
      ++expected.notAvailable;
      continue;
    }
    // A p-value of 0 would give an infinite score here, so this helper suits only results without
    // one.
    const double score = -std::log10(std::stod(row.p));
    // This must come before `high` is updated, as it compares with the best score so far. The
    // strict comparison keeps the earlier row on a tie.
    if (!any || score > expected.high) expected.top = row;
    expected.low = any ? std::min(expected.low, score) : score;
    expected.high = any ? std::max(expected.high, score) : score;
    any = true;
    // Both SNPs of a pair go into one map by their number, which is right only where the two
    // numbers count the same fileset.
    for (const std::string& snp : {row.snp1, row.snp2}) {
      auto [it, added] = expected.snpBest.try_emplace(snp, row.p);
      // Compares as numbers but keeps the text: "9e-06" beats "1e-05", although it sorts after it
      // as a string.
      if (!added && std::stod(row.p) < std::stod(it->second)) it->second = row.p;
    }
  }
  return expected;
}

// Puts a comma wherever the number of digits still to come is a multiple of three. For "1234567"
// that is before index 1 (6 left) and index 4 (3 left), giving "1,234,567"; the i > 0 test keeps
// "123" from becoming ",123".
std::string grouped(const std::string& digits) {
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

/// The largest position of each chromosome code in a .bim.
std::map<std::string, std::string> bimLengths(const std::string& bim) {
  std::map<std::string, std::string> lengths;
  for (const auto& fields : tableOf(bim)) {
    // The first sight of a chromosome creates an empty string, which the next line takes as "no
    // length yet". The keys are the codes as the .bim writes them, so X stays "X" here while the
    // picture uses 23.
    std::string& length = lengths[fields[0]];
    if (length.empty() || std::stoull(fields[3]) > std::stoull(length)) length = fields[3];
  }
  return lengths;
}

struct PlotCase {
  const char* name;
  std::vector<std::string> plotOptions;
  /// The column the picture should use.
  const char* column;
  // How many pairs get a link and how many a name, which the cases set through --top and --labels
  // or leave to the tool's defaults.
  std::size_t links;
  std::size_t labels;
  /// The run's p-value threshold of the column.
  double threshold;
};

// Makes GoogleTest print a case by its name in failure messages, and not as the raw bytes of the
// struct.
void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

// Serves both TEST_P and TEST_F. The TEST_F tests have no parameter, so they must not call
// GetParam().
class PlotTest : public E2eTest, public testing::WithParamInterface<PlotCase> {};

TEST_P(PlotTest, DrawsEveryWrittenPairOnItsChromosomes) {
  // 268 rows on all five chromosomes; adjusted Wu passes rows whose joint
  // effects columns are NA.
  const RunResult scan = run({"-je", "-je-th", "0.05", "-je-cellmin", "1", "-awu", "-awu-th", "0.01", "-filter-any",
                              "-so", "-o", "scan.out", exampleBed});
  // Fatal, because without the scan there is no table to derive any expectation from.
  ASSERT_EQ(scan.exitStatus, 0) << scan.err;
  std::vector<std::string> arguments = {"scan.out"};
  arguments.insert(arguments.end(), GetParam().plotOptions.begin(), GetParam().plotOptions.end());
  const RunResult plot = runProgram(arguments, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  // Without -o the picture takes the name of the results file with .svg in place of its extension.
  const std::string output =
      std::find(arguments.begin(), arguments.end(), "-o") == arguments.end() ? "scan.svg" : "picture.svg";
  const std::string svg = file(output);
  const Expected expected = expectedFor(file("scan.out"), GetParam().column);
  // Pins the scan itself, so that a change in quiva's results is reported as such and not as a
  // fault of the picture.
  ASSERT_EQ(expected.rows, 268u);
  ASSERT_EQ(expected.chromosomes.size(), 5u);

  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  // The last 7 characters are the closing tag and its newline, which shows that the picture was
  // written to its end.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(countOf(svg, "<circle class=\"pair\""), expected.rows);
  EXPECT_EQ(countOf(svg, "class=\"boundary\""), expected.chromosomes.size());
  for (const std::string& chromosome : expected.chromosomes) {
    // The total above could also be reached with one chromosome drawn twice and another left out;
    // this excludes that.
    EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"" + chromosome + "\""), 1u) << chromosome;
  }
  EXPECT_EQ(countOf(svg, "class=\"link\""), GetParam().links);
  // The axes come from the .bim of the fileset that the log names.
  const auto lengths = bimLengths(readFile(std::string(QUIVA_SOURCE_DIR) + "/example/example.bim"));
  for (const auto& [chromosome, length] : lengths) {
    EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"" + chromosome + "\" data-length=\"" + length + "\""), 1u)
        << chromosome;
  }
  EXPECT_NE(svg.find("data-column=\"" + std::string(GetParam().column) + "\""), std::string::npos);
  // The tool writes the range with 17 digits: it reads back exactly.
  EXPECT_DOUBLE_EQ(attribute(svg, "data-min"), expected.low);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-max"), expected.high);
  // NA values are drawn grey.
  const std::regex greyMark("<circle class=\"pair\"[^>]*fill=\"#b0b0b0\"");
  // Counts only pair marks. [^>]* cannot leave the element, so a grey fill elsewhere in the
  // picture does not add to it.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::sregex_iterator(svg.begin(), svg.end(), greyMark),
                                                   std::sregex_iterator())),
            expected.notAvailable);
  // Self-contained: nothing is fetched.
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(countOf(svg, "http"), 1u) << "only the SVG namespace";
  // A number that came out as nan or inf would stand right after a quote, bracket, space, comma or
  // minus sign; asking for one of these keeps letters inside longer words from matching.
  EXPECT_EQ(countMatches(svg, "[\"> ,(-](nan|inf)"), 0u);

  // Every mark says on hover what it is: the strongest pair's IDs, positions and p.
  EXPECT_EQ(countMatches(svg, "<circle class=\"pair\"[^>]*><title>"), expected.rows);
  EXPECT_EQ(countMatches(svg, "<path class=\"link\"[^>]*><title>"), GetParam().links);
  const Row& top = expected.top;
  // Three lines of hover text: the two IDs, the two places with grouped digits, and the column
  // with p as the results file writes it, for example "a × b", "chr 1:1,234 × chr 2:56,789",
  // "JE_CC_P = 1e-05".
  const std::string topTitle = top.id1 + " " + times + " " + top.id2 + "\nchr " + top.chr1 + ":" + grouped(top.bp1) +
                               " " + times + " chr " + top.chr2 + ":" + grouped(top.bp2) + "\n" + GetParam().column +
                               " = " + top.p;
  // The picture is unescaped first so that IDs with characters such as & compare as the results
  // file has them.
  EXPECT_NE(unescaped(svg).find("<title>" + topTitle + "</title></circle>"), std::string::npos) << topTitle;

  // The strongest pairs are named, the strongest first.
  const auto labels = matchesOf(svg, "<g class=\"label\" data-rank=\"([0-9]+)\">[\\s\\S]*?<text[^>]*>([^<]*)</text></g>");
  // Fatal, since labels[0] is read next.
  ASSERT_EQ(labels.size(), GetParam().labels);
  EXPECT_EQ(labels[0][0], "1");
  EXPECT_EQ(unescaped(labels[0][1]), top.id1 + " " + times + " " + top.id2);

  // Each SNP of a row with a p-value, at its smallest p-value.
  const auto snps = matchesOf(svg, "<circle class=\"snp\" data-set=\"([12])\" data-snp=\"([0-9]+)\" data-p=\"([^\"]*)\"[^>]*><title>");
  EXPECT_EQ(snps.size(), expected.snpBest.size());
  for (const auto& snp : snps) {
    // One fileset was scanned against itself, so all its SNPs belong to set 1, whichever column of
    // the results they came from.
    EXPECT_EQ(snp[0], "1");
    // at() throws for a SNP that the results do not have; together with the equal sizes above,
    // this leaves no SNP missing or made up.
    EXPECT_EQ(snp[2], expected.snpBest.at(snp[1])) << "SNP " << snp[1];
  }

  // The run's threshold of the column, and Bonferroni over the 4,950 pairs it computed.
  EXPECT_DOUBLE_EQ(attribute(svg, "class=\"threshold\" data-p"), GetParam().threshold);
  // 0.05 / 4950 is about 1.01e-05. EXPECT_DOUBLE_EQ allows only a few units in the last place, so
  // the tool has to write the value with nearly all its digits.
  EXPECT_DOUBLE_EQ(attribute(svg, "class=\"bonferroni\" data-p"), 0.05 / 4950);
}

// The thresholds repeat the scan's options, 0.05 for -je-th and 0.01 for -awu-th, so the AWU case
// shows that the line belongs to the chosen column. 50 links and 10 labels are what the tool draws
// when --top and --labels are not given.
const PlotCase plotCases[] = {
    // The first column whose name ends in _P.
    {"DefaultColumn", {}, "JE_CC_P", 50, 10, 0.05},
    {"ChosenColumn", {"--column", "AWU_CO_P", "-o", "picture.svg"}, "AWU_CO_P", 50, 10, 0.01},
    {"FewerLinksAndLabels", {"--top", "7", "--labels", "3", "--column", "JE_CO_P"}, "JE_CO_P", 7, 3, 0.05},
};

// The generator turns the case name into the suffix of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Columns, PlotTest, testing::ValuesIn(plotCases),
                         [](const testing::TestParamInfo<PlotCase>& info) { return info.param.name; });

TEST_F(PlotTest, LaysOutChromosomesSeenInEitherColumn) {
  // X (23) appears only as CHR2; a p-value of 0 does not stretch the scale.
  writeFile(dir.file("hand.out"),
            "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 T_P\n"
            "1 1 a 100 5 23 e 900 0.01\n"
            "2 1 b 300 6 2 f 50 0\n"
            "3 2 c 80 7 2 g 60 NA\n"
            "4 2 d 40 8 23 h 20 1e-05\n");
  // --top is set above the number of rows, so the limit cannot be the reason when a pair lacks its
  // link.
  const RunResult plot = runProgram({"hand.out", "--top", "100"}, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  const std::string svg = file("hand.svg");
  EXPECT_EQ(countOf(svg, "<circle class=\"pair\""), 4u);
  // Chromosomes 1, 2 and 23: the axes take the union of CHR1 and CHR2.
  EXPECT_EQ(countOf(svg, "class=\"boundary\""), 3u);
  EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"23\""), 1u);
  // The NA pair gets no link.
  EXPECT_EQ(countOf(svg, "class=\"link\""), 3u);
  // The finite scores are 2 (p = 0.01) and 5 (p = 1e-05). The pair with p = 0 has an infinite one
  // and stays out of the range, but it keeps its link.
  EXPECT_DOUBLE_EQ(attribute(svg, "data-min"), 2.0);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-max"), 5.0);
  // Code 23 is used in the data attributes, while the reader sees X.
  EXPECT_NE(svg.find(">X</text>"), std::string::npos);
}

struct EqualValuesCase {
  const char* name;
  std::string rows;
  /// What the legend says of the values; empty for none.
  const char* note;
};

void PrintTo(const EqualValuesCase& c, std::ostream* os) { *os << c.name; }

class PlotEqualValuesTest : public E2eTest, public testing::WithParamInterface<EqualValuesCase> {};

// With a single value, smallest and largest coincide, and a colour scale from one to the other
// would have no width to divide by. Each case must still give a scale with low < high and no nan
// or inf in the file.
TEST_P(PlotEqualValuesTest, ColourBarStillReadsAsAScale) {
  writeFile(dir.file("same.out"), "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CC_P\n" + GetParam().rows);
  const RunResult plot = runProgram({"same.out"}, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  const std::string svg = file("same.svg");
  EXPECT_EQ(countMatches(svg, "[\"> ,(-](nan|inf)"), 0u);
  // The scale spans a range around the one value, with round ticks.
  const double low = attribute(svg, "data-scale-min"), high = attribute(svg, "data-scale-max");
  EXPECT_LT(low, high);
  // The case with only NA: there is no smallest value to report, so data-min must be absent and
  // the legend says so. The remaining checks need a p-value and are skipped.
  if (*GetParam().note == '\0') {
    EXPECT_EQ(svg.find("data-min"), std::string::npos);
    EXPECT_NE(svg.find(">no p-values</text>"), std::string::npos);
    return;
  }
  // A set, so that ticks which round to the same label count once: three ticks all reading "6.4"
  // would not pass.
  std::set<std::string> ticks;
  for (const auto& tick : matchesOf(svg, "<g class=\"tick\">.*?<text[^>]*>([^<]*)</text></g>")) ticks.insert(tick[0]);
  EXPECT_GE(ticks.size(), 3u);
  // 4.3e-07 gives 6.3665, which the legend rounds to the 6.37 looked for below.
  const double value = -std::log10(4.3e-07);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-min"), value);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-max"), value);
  EXPECT_LT(low, value);
  EXPECT_GT(high, value);
  EXPECT_NE(svg.find(std::string(GetParam().note) + "6.37</text>"), std::string::npos);
  // Every mark in the one colour of the middle of the scale, none grey.
  std::set<std::string> fills;
  // Collecting the fills in a set makes "all marks have one colour" the same as a size of 1.
  for (const auto& fill : matchesOf(svg, "<circle class=\"pair\"[^>]*fill=\"(#[0-9a-f]{6})\"")) fills.insert(fill[0]);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NE(*fills.begin(), "#b0b0b0");
}

const EqualValuesCase equalValuesCases[] = {
    {"ThreePairs",
     "1 1 a 100 2 1 b 900 4.3e-07\n1 1 a 100 3 2 c 50 4.3e-07\n2 1 b 900 3 2 c 50 4.3e-07\n",
     "every pair: "},
    {"OnePair", "1 1 a 100 2 1 b 900 4.3e-07\n", "the one pair: "},
    {"OnlyNA", "1 1 a 100 2 1 b 900 NA\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Values, PlotEqualValuesTest, testing::ValuesIn(equalValuesCases),
                         [](const testing::TestParamInfo<EqualValuesCase>& info) { return info.param.name; });

/// The start on the map's x axis of each chromosome's boundary, by code.
std::map<std::string, double> boundaryStarts(const std::string& svg) {
  std::map<std::string, double> starts;
  for (const auto& b : matchesOf(svg, "class=\"boundary\" data-chr=\"([0-9]+)\" data-length=\"[0-9]+\" d=\"M([0-9.]+),")) {
    starts[b[0]] = std::stod(b[1]);
  }
  return starts;
}

// Lengths are the largest positions: 5000, 3000, 8000 and 4000. The SNP numbers in the results
// below follow the line order here (s1 is 1, s6 is 6), as the tool compares the two.
const std::string axesBim =
    "1 s1 0 1000 A G\n1 s2 0 5000 A G\n2 s3 0 100 A G\n2 s4 0 3000 A G\n5 s5 0 200 A G\n5 s6 0 8000 A G\n"
    "X s7 0 4000 A G\n";
// Rows on chromosomes 1 and 5 only.
const std::string axesResults =
    "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 T_P\n1 1 s1 1000 6 5 s6 8000 0.01\n2 1 s2 5000 5 5 s5 200 0.2\n";

// The results touch only chromosomes 1 and 5, so the boundaries of 2 and 23 can come only from the
// .bim.
TEST_F(PlotTest, LaysEveryChromosomeOfTheBimOutAtItsLength) {
  writeFile(dir.file("axes.bim"), axesBim);
  writeFile(dir.file("axes.out"), axesResults);
  // No axes.bed is ever written: given that name, the tool must take the .bim beside it.
  for (const char* bim : {"axes.bim", "axes.bed"}) {
    const RunResult plot = runProgram({"axes.out", "--bim", bim}, dir.path().string(), QUIVA_PLOT_BINARY);
    ASSERT_EQ(plot.exitStatus, 0) << plot.err;
    // With the .bim given there is nothing to warn about, although these results have no log.
    EXPECT_EQ(plot.err, "");
    const std::string svg = file("axes.svg");
    EXPECT_EQ(countOf(svg, "class=\"boundary\""), 4u) << bim;
    for (const auto& [chromosome, length] : bimLengths(axesBim)) {
      const std::string code = chromosome == "X" ? "23" : chromosome;
      EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"" + code + "\" data-length=\"" + length + "\""), 1u)
          << bim << ", chromosome " << chromosome;
    }
    // Each chromosome takes the axis in proportion to its length: 5000, 3000, 8000, 4000.
    const auto starts = boundaryStarts(svg);
    ASSERT_EQ(starts.size(), 4u);
    // Axis units per base, taken from the width of chromosome 1. Of 20000 bases in all, chromosome
    // 2 should start at 0.25 of the axis, 5 at 0.4 and 23 at 0.8.
    const double perBase = (starts.at("2") - starts.at("1")) / 5000;
    EXPECT_GT(perBase, 0);
    // The allowance is 0.01 axis units over the whole chromosome, divided by its length to match
    // the per-base figures; it leaves room for coordinates rounded in the SVG.
    EXPECT_NEAR((starts.at("5") - starts.at("2")) / 3000, perBase, 0.01 / 3000);
    EXPECT_NEAR((starts.at("23") - starts.at("5")) / 8000, perBase, 0.01 / 8000);
    EXPECT_NE(svg.find("axes.bim: 7 SNPs on 4 chromosomes"), std::string::npos);
  }
}

TEST_F(PlotTest, TakesTheBimOfTheFilesetTheLogNames) {
  // A scan of SNPs 1 to 10, all on chromosome 1, run where the fileset lies.
  const std::filesystem::path runDir = dir.path() / "run";
  std::filesystem::create_directory(runDir);
  for (const char* extension : {".bed", ".bim", ".fam"}) {
    std::filesystem::copy_file(std::string(QUIVA_SOURCE_DIR) + "/example/example" + extension,
                               runDir / (std::string("ex") + extension));
  }
  // Runs inside the fileset's directory with a bare file name, so the log records "ex.bed" without
  // a path. That is what makes the lookup from another directory below worth testing.
  const RunResult scan = runQuiva({"-awu", "-awu-th", "1", "-snp1", "1", "10", "-snp2", "1", "10", "-so", "-o",
                                   "scan.out", "ex.bed"},
                                  runDir.string());
  ASSERT_EQ(scan.exitStatus, 0) << scan.err;
  // With only chromosome 1 in the results, the five boundaries expected below can only have come
  // from the .bim.
  ASSERT_EQ(expectedFor(file("run/scan.out"), "AWU_CC_P").chromosomes, std::set<std::string>{"1"});

  // From the run's directory, and from another, where the log's fileset
  // name is found beside the log.
  for (const auto& [where, results] : {std::pair{runDir.string(), std::string("scan.out")},
                                       std::pair{dir.path().string(), std::string("run/scan.out")}}) {
    const RunResult plot = runProgram({results}, where, QUIVA_PLOT_BINARY);
    ASSERT_EQ(plot.exitStatus, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    // The picture lies beside the results file and not in the working directory, so both rounds
    // read the same path.
    const std::string svg = file("run/scan.svg");
    EXPECT_EQ(countOf(svg, "class=\"boundary\""), 5u) << where;
    // A threshold of 1 passes every pair: no line for it.
    EXPECT_EQ(countOf(svg, "class=\"threshold\""), 0u);
    EXPECT_EQ(countOf(svg, "class=\"bonferroni\""), 1u);
  }

  // Without the .bim the axes span the results, and the tool says why.
  std::filesystem::remove(runDir / "ex.bim");
  const RunResult plot = runProgram({"scan.out"}, runDir.string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  EXPECT_EQ(plot.err, "quiva-plot: scan.log names the fileset ex.bed, whose .bim is not here (give it with --bim)\n"
                      "quiva-plot: no --bim and no fileset in scan.log: the axes span only the positions in the results\n");
  // One boundary instead of five: only chromosome 1 occurs in the results.
  EXPECT_EQ(countOf(file("run/scan.svg"), "class=\"boundary\""), 1u);
}

TEST_F(PlotTest, PutsTheSecondSNPsOnTheSecondFilesetsAxis) {
  writeFile(dir.file("a.bim"), "1 a1 0 100 A G\n1 a2 0 900 A G\n");
  writeFile(dir.file("b.bim"), "2 b1 0 300 A G\n3 b2 0 700 A G\n");
  writeFile(dir.file("two.out"), "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 T_P\n1 1 a1 100 1 2 b1 300 0.01\n"
                                 "2 1 a2 900 2 3 b2 700 0.02\n1 1 a1 100 2 3 b2 700 0.5\n");
  // These two lines are all the tool needs from a log to find both filesets, and only their .bim
  // files exist here.
  writeFile(dir.file("two.log"), "Input file: a.bed\nSecond input file: b.bed\n");
  const RunResult plot = runProgram({"two.out"}, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  const std::string svg = file("two.svg");
  EXPECT_EQ(countOf(svg, "class=\"boundary\""), 3u);
  // SNP 1 of each fileset is its own point: a1 at 0.01, b1 at 0.01; a2, b2 at 0.02.
  std::map<std::string, std::string> snps;
  // The set number is part of the key, because number 1 means a1 in the first fileset and b1 in
  // the second. The third row, with p = 0.5, must not replace the smaller values of a1 and b2.
  for (const auto& snp : matchesOf(svg, "<circle class=\"snp\" data-set=\"([12])\" data-snp=\"([0-9]+)\" data-p=\"([^\"]*)\"")) {
    snps[snp[0] + ":" + snp[1]] = snp[2];
  }
  EXPECT_EQ(snps, (std::map<std::string, std::string>{{"1:1", "0.01"}, {"1:2", "0.02"}, {"2:1", "0.01"}, {"2:2", "0.02"}}));
  EXPECT_NE(svg.find("a.bim and b.bim: 4 SNPs on 3 chromosomes"), std::string::npos);
}

TEST_F(PlotTest, ReadsTheThresholdsFromTheWorkflowsSummary) {
  // The merge's summary: the blocks without the parameters, so no fileset.
  writeFile(dir.file("scan.out"), "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 LR_P LR_COVAR_P\n1 1 a 100 2 1 b 900 1e-05 0.003\n");
  // Two blocks of the same test, told apart by the covariate line: the first belongs to LR_P
  // (0.001), the second to LR_COVAR_P (0.01). The second block's 7 pairs are those that passed the
  // first.
  const std::string summary =
      "Test Statistic: Logistic Regression\nP-value threshold for case/control results: 0.001\n"
      "Total SNP pairs calculated: 20000\nTotal SNP pair statistics passing threshold: 7\n\n"
      "Test Statistic: Logistic Regression\nCovariate file: c.cov (using all covariates, with missing value -9)\n"
      "P-value threshold for case/control results: 0.01\nTotal SNP pairs calculated: 7\n"
      "Total SNP pair statistics passing threshold: 1\n\nNumber of SNP pairs with results: 1\n";
  writeFile(dir.file("scan.summary.txt"), summary);
  writeFile(dir.file("other.txt"), summary);
  struct Case {
    std::vector<std::string> arguments;
    double threshold;
  };
  // The first two cases leave the tool to find scan.summary.txt by the name of the results file;
  // the third names a file that it would not find by itself.
  for (const Case& c : {Case{{"scan.out"}, 0.001}, Case{{"scan.out", "--column", "LR_COVAR_P"}, 0.01},
                        Case{{"scan.out", "--log", "other.txt"}, 0.001}}) {
    const RunResult plot = runProgram(c.arguments, dir.path().string(), QUIVA_PLOT_BINARY);
    ASSERT_EQ(plot.exitStatus, 0) << plot.err;
    // The message goes on with the name of the file that was read, which differs between the
    // cases, so only its start is compared.
    EXPECT_NE(plot.err.find("no --bim and no fileset in "), std::string::npos) << plot.err;
    const std::string svg = file("scan.svg");
    EXPECT_DOUBLE_EQ(attribute(svg, "class=\"threshold\" data-p"), c.threshold) << c.arguments.back();
    // 2.5e-06 in every case, also for the covariate column: the correction counts the 20000 pairs
    // that were calculated, not the 7 left after screening.
    EXPECT_DOUBLE_EQ(attribute(svg, "class=\"bonferroni\" data-p"), 0.05 / 20000);
  }
}

TEST_F(PlotTest, DrawsACompressedResultsFileAsItsPlainForm) {
  const std::vector<std::string> scan = {"-je", "-je-th", "0.05", "-je-cellmin", "1", "-so", exampleBed};
  // ASSERT_EQ leaves only this lambda when it fails; the test itself goes on.
  auto runScan = [&](const std::string& results) {
    std::vector<std::string> arguments = scan;
    arguments.insert(arguments.end(), {"-o", results});
    const RunResult result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  };
  auto plot = [&](const std::string& results) {
    const RunResult result = runProgram({results}, dir.path().string(), QUIVA_PLOT_BINARY);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "") << results;
  };
  // The picture's title holds the name of the results file, the one difference allowed. Swapping
  // it lets the rest be compared byte for byte; if the title is not found, the text stays as it
  // was and the comparison fails.
  auto withTitleOf = [](std::string svg, const std::string& from, const std::string& to) {
    const std::string title = "bold\">" + from + ": ";
    const std::size_t at = svg.find(title);
    if (at != std::string::npos) svg.replace(at, title.size(), "bold\">" + to + ": ");
    return svg;
  };
  runScan("plain.out");
  plot("plain.out");
  const std::string picture = file("plain.svg");
  // Shows that the log was found. Otherwise pictures that all lacked the threshold line would
  // agree with each other and prove nothing.
  ASSERT_NE(picture.find("class=\"threshold\""), std::string::npos);

  // quiva's own: the picture is named without the .gz, the log is that of
  // the name with it (packed.out.log).
  runScan("packed.out.gz");
  // Makes sure that quiva really wrote gzip data, and not plain text under a .gz name.
  ASSERT_FALSE(gunzip(file("packed.out.gz")).text.empty());
  plot("packed.out.gz");
  EXPECT_EQ(withTitleOf(file("packed.svg"), "packed.out.gz", "plain.out"), picture);

  // A results file compressed after its run: the log of the name without .gz.
  writeFile(dir.file("later.out.gz"), gzipped(file("plain.out")));
  std::filesystem::copy_file(dir.file("plain.log"), dir.file("later.log"));
  plot("later.out.gz");
  EXPECT_EQ(withTitleOf(file("later.svg"), "later.out.gz", "plain.out"), picture);

  // One cut short is refused.
  const std::string whole = file("packed.out.gz");
  // Ten bytes reach past gzip's 8-byte trailer into what stands before it, so the stream has no
  // proper end.
  writeFile(dir.file("cut.out.gz"), whole.substr(0, whole.size() - 10));
  const RunResult cut = runProgram({"cut.out.gz"}, dir.path().string(), QUIVA_PLOT_BINARY);
  EXPECT_EQ(cut.exitStatus, 1);
  EXPECT_EQ(cut.err, "quiva-plot: cannot read cut.out.gz to its end\n");
  // Rows read before the break must not leave a partial picture behind.
  EXPECT_FALSE(exists("cut.svg"));
}

struct PlotErrorCase {
  const char* name;
  std::string results;
  std::vector<std::string> arguments;
  // A part of the expected error text, looked for anywhere in the error output.
  const char* message;
  /// Written as r.bim when not empty.
  std::string bim = "";
};

void PrintTo(const PlotErrorCase& c, std::ostream* os) { *os << c.name; }

class PlotErrorTest : public E2eTest, public testing::WithParamInterface<PlotErrorCase> {};

TEST_P(PlotErrorTest, EndsWithStatusOneAndWritesNothing) {
  // Written for every case, even where the arguments name another file, so that a missing results
  // file is the fault only where the case intends it.
  writeFile(dir.file("r.out"), GetParam().results);
  if (!GetParam().bim.empty()) writeFile(dir.file("r.bim"), GetParam().bim);
  const RunResult plot = runProgram(GetParam().arguments, dir.path().string(), QUIVA_PLOT_BINARY);
  EXPECT_EQ(plot.exitStatus, 1);
  EXPECT_NE(plot.err.find(GetParam().message), std::string::npos) << plot.err;
  // Any picture of r.out would get this name, as no case passes -o.
  EXPECT_FALSE(exists("r.svg"));
}

const std::string header = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CC_P\n";
// Each case has a single fault. Cases about options or a missing file use the bare header, so the
// refusal cannot come from a row. The .bim cases differ from the results in one respect each: the
// name of SNP 1 (x for a), the position of SNP 2 (21 for 20), a SNP number beyond the last line (3
// of 2), and an unreadable chromosome code.
const PlotErrorCase plotErrorCases[] = {
    {"NoResultsFile", header, {}, "Usage: quiva-plot results.out"},
    {"MissingFile", header, {"none.out"}, "quiva-plot: cannot read none.out"},
    {"NoSuchColumn", header, {"r.out", "--column", "LR_P"}, "r.out has no column LR_P"},
    {"NoPValueColumn", "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 CASE_RSQ\n", {"r.out"}, "no p-value column"},
    {"ShortRow", header + "1 1 a 10 2 1 b 20\n", {"r.out"}, "another length than the header in r.out, line 2"},
    {"BadPosition", header + "1 1 a 1x 2 1 b 20 0.5\n", {"r.out"}, "not a whole number in r.out, line 2"},
    {"NegativePValue", header + "1 1 a 10 2 1 b 20 -1\n", {"r.out"}, "a p-value that is not a number from 0 to 1"},
    {"PValueAboveOne", header + "1 1 a 10 2 1 b 20 1.5\n", {"r.out"}, "a p-value that is not a number from 0 to 1"},
    {"UnknownOption", header, {"r.out", "--colour"}, "unknown option --colour"},
    {"LabelsNotANumber", header, {"r.out", "--labels", "ten"}, "--labels needs a whole number: ten"},
    {"MissingBim", header, {"r.out", "--bim", "none.bim"}, "quiva-plot: cannot read none.bim"},
    {"MissingLog", header, {"r.out", "--log", "none.log"}, "quiva-plot: cannot read none.log"},
    {"BimOfAnotherFileset", header + "1 1 a 10 2 1 b 20 0.5\n", {"r.out", "--bim", "r.bim"},
     "SNP 1 a in r.out, line 2, but SNP 1 of r.bim is x (chromosome, position or name differ): give the scanned "
     "fileset's .bim with --bim", "1 x 0 10 A G\n1 b 0 20 A G\n"},
    {"BimOfOtherPositions", header + "1 1 a 10 2 1 b 20 0.5\n", {"r.out", "--bim", "r.bim"},
     "SNP 2 b in r.out, line 2, but SNP 2 of r.bim is b", "1 a 0 10 A G\n1 b 0 21 A G\n"},
    {"BimOfFewerSNPs", header + "1 1 a 10 3 1 c 20 0.5\n", {"r.out", "--bim", "r.bim"},
     "SNP 3 c in r.out, line 2, but r.bim has 2 SNPs", "1 a 0 10 A G\n1 b 0 20 A G\n"},
    {"BimWithAnUnknownChromosome", header, {"r.out", "--bim", "r.bim"},
     "an unknown chromosome code chrQ in r.bim, line 2", "1 a 0 10 A G\nchrQ b 0 20 A G\n"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, PlotErrorTest, testing::ValuesIn(plotErrorCases),
                         [](const testing::TestParamInfo<PlotErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quiva::test

#endif  // QUIVA_PLOT_BINARY
