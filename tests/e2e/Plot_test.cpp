// quiva-plot: the structure of its SVG picture (one mark per results row, one
// boundary per chromosome, a colour scale spanning the column's -log10 p) and
// its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/E2e.h"

#ifdef QUIVA_PLOT_BINARY

namespace quiva::test {
namespace {

const std::string exampleBed = std::string(QUIVA_SOURCE_DIR) + "/example/example.bed";

std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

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

double attribute(const std::string& svg, const std::string& name) {
  const std::regex pattern(name + "=\"([^\"]*)\"");
  std::smatch match;
  if (!std::regex_search(svg, match, pattern)) {
    ADD_FAILURE() << "no " << name;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::stod(match[1]);
}

struct Expected {
  std::size_t rows = 0;
  std::set<std::string> chromosomes;
  double low = 0, high = 0;
  std::size_t notAvailable = 0;
};

/// What the picture of `results` must show for the p-value column `column`.
Expected expectedFor(const std::string& results, const std::string& column) {
  const auto table = tableOf(results);
  const auto& header = table.front();
  auto index = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  Expected expected;
  bool any = false;
  for (std::size_t r = 1; r < table.size(); ++r) {
    ++expected.rows;
    expected.chromosomes.insert(table[r][index("CHR1")]);
    expected.chromosomes.insert(table[r][index("CHR2")]);
    const std::string& p = table[r][index(column)];
    if (p == "NA") {
      ++expected.notAvailable;
      continue;
    }
    const double score = -std::log10(std::stod(p));
    expected.low = any ? std::min(expected.low, score) : score;
    expected.high = any ? std::max(expected.high, score) : score;
    any = true;
  }
  return expected;
}

struct PlotCase {
  const char* name;
  std::vector<std::string> plotOptions;
  /// The column the picture should use.
  const char* column;
  std::size_t links;
};

void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

class PlotTest : public E2eTest, public testing::WithParamInterface<PlotCase> {};

TEST_P(PlotTest, DrawsEveryWrittenPairOnItsChromosomes) {
  // 268 rows on all five chromosomes; adjusted Wu passes rows whose joint
  // effects columns are NA.
  const RunResult scan = run({"-je", "-je-th", "0.05", "-je-cellmin", "1", "-awu", "-awu-th", "0.01", "-filter-any",
                              "-so", "-o", "scan.out", exampleBed});
  ASSERT_EQ(scan.exitStatus, 0) << scan.err;
  std::vector<std::string> arguments = {"scan.out"};
  arguments.insert(arguments.end(), GetParam().plotOptions.begin(), GetParam().plotOptions.end());
  const RunResult plot = runProgram(arguments, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  const std::string output =
      std::find(arguments.begin(), arguments.end(), "-o") == arguments.end() ? "scan.svg" : "picture.svg";
  const std::string svg = file(output);
  const Expected expected = expectedFor(file("scan.out"), GetParam().column);
  ASSERT_EQ(expected.rows, 268u);
  ASSERT_EQ(expected.chromosomes.size(), 5u);

  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(countOf(svg, "<circle class=\"pair\""), expected.rows);
  EXPECT_EQ(countOf(svg, "class=\"boundary\""), expected.chromosomes.size());
  for (const std::string& chromosome : expected.chromosomes) {
    EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"" + chromosome + "\""), 1u) << chromosome;
  }
  EXPECT_EQ(countOf(svg, "class=\"link\""), GetParam().links);
  EXPECT_NE(svg.find("data-column=\"" + std::string(GetParam().column) + "\""), std::string::npos);
  // The tool writes the range with 17 digits: it reads back exactly.
  EXPECT_DOUBLE_EQ(attribute(svg, "data-min"), expected.low);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-max"), expected.high);
  // NA values are drawn grey.
  const std::regex greyMark("<circle class=\"pair\"[^>]*fill=\"#b0b0b0\"");
  EXPECT_EQ(static_cast<std::size_t>(std::distance(std::sregex_iterator(svg.begin(), svg.end(), greyMark),
                                                   std::sregex_iterator())),
            expected.notAvailable);
  // Self-contained: nothing is fetched.
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(countOf(svg, "http"), 1u) << "only the SVG namespace";
}

const PlotCase plotCases[] = {
    // The first column whose name ends in _P.
    {"DefaultColumn", {}, "JE_CC_P", 50},
    {"ChosenColumn", {"--column", "AWU_CO_P", "-o", "picture.svg"}, "AWU_CO_P", 50},
    {"FewerLinks", {"--top", "7", "--column", "JE_CO_P"}, "JE_CO_P", 7},
};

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
  const RunResult plot = runProgram({"hand.out", "--top", "100"}, dir.path().string(), QUIVA_PLOT_BINARY);
  ASSERT_EQ(plot.exitStatus, 0) << plot.err;
  const std::string svg = file("hand.svg");
  EXPECT_EQ(countOf(svg, "<circle class=\"pair\""), 4u);
  EXPECT_EQ(countOf(svg, "class=\"boundary\""), 3u);
  EXPECT_EQ(countOf(svg, "class=\"boundary\" data-chr=\"23\""), 1u);
  EXPECT_EQ(countOf(svg, "class=\"link\""), 4u);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-min"), 2.0);
  EXPECT_DOUBLE_EQ(attribute(svg, "data-max"), 5.0);
  EXPECT_NE(svg.find(">X</text>"), std::string::npos);
}

struct PlotErrorCase {
  const char* name;
  std::string results;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const PlotErrorCase& c, std::ostream* os) { *os << c.name; }

class PlotErrorTest : public E2eTest, public testing::WithParamInterface<PlotErrorCase> {};

TEST_P(PlotErrorTest, EndsWithStatusOneAndWritesNothing) {
  writeFile(dir.file("r.out"), GetParam().results);
  const RunResult plot = runProgram(GetParam().arguments, dir.path().string(), QUIVA_PLOT_BINARY);
  EXPECT_EQ(plot.exitStatus, 1);
  EXPECT_NE(plot.err.find(GetParam().message), std::string::npos) << plot.err;
  EXPECT_FALSE(exists("r.svg"));
}

const std::string header = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CC_P\n";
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
};

INSTANTIATE_TEST_SUITE_P(Inputs, PlotErrorTest, testing::ValuesIn(plotErrorCases),
                         [](const testing::TestParamInfo<PlotErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quiva::test

#endif  // QUIVA_PLOT_BINARY
