// Whole runs of the adjusted Wu, adjusted fast epistasis, Wellek-Ziegler and
// BOOST tests and of the linkage statistics D' and r squared: their columns and
// summaries, their options, the filters, the too-close rule, suppressed
// results, the memory modes and two filesets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <sstream>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

/// A 3x3 table of one group, [code at the first SNP][code at the second].
using Table = std::array<std::array<unsigned, 3>, 3>;

// The fileset "tables" is built so that its three pairs have known tables:
//   pair (1, 2): cases C = 10 20 5 / 15 30 10 / 5 10 8, controls K = 20 20 10 / 20 25 10 / 10 10 5;
//   pair (1, 3): cases 35 0 0 / 55 0 0 / 23 0 0 (no case carries the minor allele of SNP 3),
//                controls 50 0 0 / 0 55 0 / 0 0 25 (SNP 3 copies SNP 1 among the controls);
//   pair (2, 3): cases 30 0 0 / 61 0 0 / 23 0 0, controls K (K is symmetric).
// A case with SNP 1 missing counts only in pair (2, 3); a subject without
// status counts nowhere. SNPs are 1000 bp apart on chromosome 1.
//
// The expected numbers of pair (1, 2) agree with the worked examples that the
// unit tests check (r = 0.13289, D' = 0.143402 for C). All numbers were
// computed by an independent double-precision transcription of the formulas
// (a short script kept outside the repository), formatted as %g, with the
// haplotype frequencies at the likelihood maximum (the EM run to convergence:
// K's D' is 0.00262417860, its log odds ratio 0.0108976504).
const Table casesC = {{{10, 20, 5}, {15, 30, 10}, {5, 10, 8}}};
const Table controlsK = {{{20, 20, 10}, {20, 25, 10}, {10, 10, 5}}};

const std::string row12 = "1 1 rs1 1000 2 1 rs2 2000";
const std::string row13 = "1 1 rs1 1000 3 1 rs3 3000";
const std::string row23 = "2 1 rs2 2000 3 1 rs3 3000";
const std::string snpHeader = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2";

struct PairColumns {
  std::string p12, p13, p23;
};

// Pair (1, 3): the cases' SNP 3 has no minor allele and no double
// heterozygotes, so the EM gives finite frequencies and the adjusted Wu test
// numbers (no NA), while the cases' D' is NA (its Dmax is 0).
const PairColumns awuColumns = {
    "0.555467 0.375088 0.0108977 0.364185 1.08501 0.29758 2.19306 0.138633",
    "0.213193 1322.94 35.4174 877.293 0.000491835 0.982306 2.59696e-08 0.999871",
    "0.122962 1322.04 0.0108977 0.364185 7.18525e-09 0.999932 8.65066e-09 0.999926"};
const PairColumns afeColumns = {
    "0.260965 0.189818 0.00637961 0.20772 0.818573 0.365598 1.89011 0.169189",
    "0.209 0.998853 2.45885 0.253566 4.76629 0.0290223 0.0437815 0.834261",
    "0.120576 0.998012 0.00637961 0.20772 0.0125492 0.910805 0.0145965 0.903837"};
const PairColumns wzColumns = {
    "0.13289 0.00903635 0.00273973 0.00795951 0.996657 0.318121 1.9543 0.162125",
    "0.0219591 0.0111218 0.959102 0.00081987 73.5441 9.84138e-18 0.0433568 0.835055",
    "0.0131699 0.011921 0.00273973 0.00795951 0.0054721 0.941031 0.0145496 0.903991"};
const PairColumns dPrimeColumns = {"0.143402 0.00262418", "NA 1", "NA 0.00262418"};
const PairColumns rSquaredColumns = {"0.0176597 7.5061e-06", "0.000482204 0.919877", "0.000173446 7.5061e-06"};

const std::string awuHeader =
    "AWU_CASE_LOG_OR AWU_CASE_SE AWU_CTRL_LOG_OR AWU_CTRL_SE AWU_CC_CHISQ AWU_CC_P AWU_CO_CHISQ AWU_CO_P";
const std::string afeHeader =
    "AFE_CASE_LOG_OR AFE_CASE_SE AFE_CTRL_LOG_OR AFE_CTRL_SE AFE_CC_CHISQ AFE_CC_P AFE_CO_CHISQ AFE_CO_P";
const std::string wzHeader = "WZ_CASE_R WZ_CASE_VAR WZ_CTRL_R WZ_CTRL_VAR WZ_CC_CHISQ WZ_CC_P WZ_CO_CHISQ WZ_CO_P";
const std::string boostHeader = "BOOST_CHISQ BOOST_DF BOOST_P";
const std::string dPrimeHeader = "CASE_DPRIME CTRL_DPRIME";
const std::string rSquaredHeader = "CASE_RSQ CTRL_RSQ";

/// The first `count` words of `text`.
std::string firstWords(const std::string& text, int count) {
  std::istringstream words(text);
  std::string result, word;
  for (int k = 0; k < count && words >> word; ++k) result += (k ? " " : "") + word;
  return result;
}
/// `text` without its first `count` words.
std::string afterWords(const std::string& text, int count) {
  std::istringstream words(text);
  std::string result, word;
  for (int k = 0; words >> word; ++k) {
    if (k >= count) result += (result.empty() ? "" : " ") + word;
  }
  return result;
}

/// The summary of a statistic: its name line, then the totals.
std::string interactionSummary(const std::string& name, const std::string& thresholds, unsigned calculated,
                               unsigned passed) {
  return "Test Statistic: " + name + "\n" + thresholds + "Total SNP pairs calculated: " + std::to_string(calculated) +
         "\nTotal SNP pair statistics passing threshold: " + std::to_string(passed) + "\n\n";
}
const std::string bothThresholdsOf1 =
    "P-value threshold for case/control results: 1\nP-value threshold for case only results: 1\n";
std::string linkageSummary(const std::string& name, unsigned calculated) {
  return "Statistic: " + name + "\nTotal SNP pairs calculated: " + std::to_string(calculated) + "\n\n";
}

class GenotypeTableTestsTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset tables = fileset("tables");
    tables.genotypes.assign(3, {});
    auto addSubject = [&](std::uint8_t g1, std::uint8_t g2, std::uint8_t g3, const char* status) {
      tables.genotypes[0].push_back(g1);
      tables.genotypes[1].push_back(g2);
      tables.genotypes[2].push_back(g3);
      tables.phenotypes.push_back(status);
    };
    for (std::uint8_t i = 0; i < 3; ++i) {
      for (std::uint8_t j = 0; j < 3; ++j) {
        for (unsigned k = 0; k < casesC[i][j]; ++k) addSubject(i, j, 0, "2");
        for (unsigned k = 0; k < controlsK[i][j]; ++k) addSubject(i, j, i, "1");
      }
    }
    addSubject(3, 1, 0, "2");
    addSubject(2, 2, 2, "0");
    tables.write();
  }

  /// Runs quiva on the "tables" fileset with `arguments`; the run must succeed.
  RunResult runTables(std::vector<std::string> arguments) const {
    arguments.push_back("tables.bed");
    RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result;
  }

  /// What the run printed after its data summary, without the run time.
  static std::string summaries(const RunResult& result) {
    const std::string out = withoutRunTime(result.out);
    const std::size_t start = out.find("Number of missing: 1\n\n");
    return start == std::string::npos ? out : out.substr(start + 22);
  }
};

TEST_F(GenotypeTableTestsTest, EachTestAloneWritesItsColumnsAndSummary) {
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
    PairColumns columns;
    std::string summary;
    bool reportsGap;
  };
  const Case cases[] = {
      {{"-awu", "-awu-th", "1"}, awuHeader, awuColumns,
       interactionSummary("Adjusted Wu", bothThresholdsOf1, 3, 3), true},
      {{"-afe", "-afe-th", "1"}, afeHeader, afeColumns,
       interactionSummary("Adjusted Fast Epistasis", bothThresholdsOf1, 3, 3), true},
      {{"-wz", "-wz-th", "1"}, wzHeader, wzColumns, interactionSummary("Wellek Ziegler", bothThresholdsOf1, 3, 3),
       true},
      {{"-dprime"}, dPrimeHeader, dPrimeColumns, linkageSummary("D'", 3), false},
      {{"-rsq"}, rSquaredHeader, rSquaredColumns, linkageSummary("R^2", 3), false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-gap", "0"});
    const RunResult result = runTables(arguments);
    EXPECT_EQ(file("quiva.out"), snpHeader + " " + c.header + "\n" + row12 + " " + c.columns.p12 + "\n" + row13 +
                                     " " + c.columns.p13 + "\n" + row23 + " " + c.columns.p23 + "\n")
        << c.arguments[0];
    EXPECT_EQ(summaries(result), c.summary + "Number of SNP pairs with results: 3\n\nRun time: <t>\n\n")
        << c.arguments[0];
    EXPECT_EQ(result.out.find("Case only base pair gap: 0\n") != std::string::npos, c.reportsGap) << c.arguments[0];
    EXPECT_EQ(result.out.find("Filter:"), std::string::npos);
  }
}

TEST_F(GenotypeTableTestsTest, BoostWritesThePairsUnderItsThreshold) {
  // Pair (1, 2): 1.88884 on 4 degrees of freedom (PLINK 1.9 prints the same);
  // pairs (1, 3) and (2, 3) are near 0, p above 0.99.
  const std::string cc = "P-value threshold for case/control results: ";
  RunResult result = runTables({"-boost", "-boost-th", "0.9", "-gap", "0"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + boostHeader + "\n" + row12 + " 1.88884 4 0.756195\n");
  EXPECT_EQ(summaries(result), interactionSummary("BOOST", cc + "0.9\n", 3, 1) +
                                   "Number of SNP pairs with results: 1\n\nRun time: <t>\n\n");
  EXPECT_EQ(result.out.find("Case only base pair gap"), std::string::npos);

  result = runTables({"-boost-thcc", "0.001", "-boost", "-boost-so", "-rsq"});
  EXPECT_EQ(firstWords(file("quiva.out"), 10), snpHeader + " " + rSquaredHeader);
  EXPECT_NE(result.out.find(interactionSummary("BOOST", cc + "0.001\n", 3, 0)), std::string::npos);
}

TEST_F(GenotypeTableTestsTest, DefaultThresholdsPassOnlyStrongPairs) {
  // At p = 0.0001 only the Wellek-Ziegler case/control chi-square of pair
  // (1, 3), 73.5441, passes.
  RunResult result = runTables({"-wz"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + wzHeader + "\n" + row13 + " " + wzColumns.p13 + "\n");
  EXPECT_EQ(summaries(result), interactionSummary("Wellek Ziegler",
                                                  "P-value threshold for case/control results: 0.0001\n"
                                                  "P-value threshold for case only results: 0.0001\n",
                                                  3, 1) +
                                   "Number of SNP pairs with results: 1\n\nRun time: <t>\n\n");
  EXPECT_NE(result.out.find("Case only base pair gap: 1000\n"), std::string::npos);

  result = runTables({"-awu", "-afe"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + awuHeader + " " + afeHeader + "\n");
  EXPECT_NE(result.out.find("Filter: all statistic thresholds must pass\n"), std::string::npos);
}

TEST_F(GenotypeTableTestsTest, PendingSettingsOfEachFamily) {
  struct Case {
    std::vector<std::string> arguments;
    std::string name;
    std::string thresholds;  // the threshold lines of the summary
  };
  const std::string cc = "P-value threshold for case/control results: ";
  const std::string co = "P-value threshold for case only results: ";
  const Case cases[] = {
      {{"-awu", "-awu-th", "0.001"}, "Adjusted Wu", cc + "0.001\n" + co + "0.001\n"},
      {{"-awu-th", "0.001", "-awu"}, "Adjusted Wu", cc + "0.0001\n" + co + "0.0001\n"},
      {{"-awu-thcc", "0.001", "-awu"}, "Adjusted Wu", cc + "0.001\n" + co + "0.0001\n"},
      {{"-afe-thco", "0.02", "-afe", "-afe-thcc", "0.03"}, "Adjusted Fast Epistasis", cc + "0.03\n" + co + "0.02\n"},
      {{"-afe-cc-only", "-afe-co-only", "-afe-so", "-afe"}, "Adjusted Fast Epistasis", cc + "0.0001\n" + co + "0.0001\n"},
      {{"-afe", "-afe-cc-only"}, "Adjusted Fast Epistasis", cc + "0.0001\n"},
      {{"-wz", "-wz-co-only"}, "Wellek Ziegler", co + "0.0001\n"},
      // A threshold of 1 or more before the test option stores the chi-square 0, which prints as 1.
      {{"-wz-thcc", "1.5", "-wz-thco", "1", "-wz"}, "Wellek Ziegler", cc + "1\n" + co + "1\n"},
      {{"-awu-thcc", "2", "-awu"}, "Adjusted Wu", cc + "1\n" + co + "0.0001\n"},
      // Another family's sub-options leave this one alone.
      {{"-wz", "-awu-th", "0.5", "-je-th", "0.5"}, "Wellek Ziegler", cc + "0.0001\n" + co + "0.0001\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = runTables(c.arguments);
    EXPECT_NE(result.out.find("Test Statistic: " + c.name + "\n" + c.thresholds + "Total SNP pairs calculated: 3\n"),
              std::string::npos)
        << c.arguments[0] << ' ' << c.arguments[1] << "\n"
        << result.out;
  }
}

TEST_F(GenotypeTableTestsTest, AThresholdOfOneBeforeTheTestOptionPassesEveryFinitePair) {
  const RunResult result = runTables({"-afe-thcc", "1", "-afe-thco", "7", "-afe", "-afe-cc-only"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + firstWords(afeHeader, 6) + "\n" + row12 + " " +
                                   firstWords(afeColumns.p12, 6) + "\n" + row13 + " " + firstWords(afeColumns.p13, 6) +
                                   "\n" + row23 + " " + firstWords(afeColumns.p23, 6) + "\n");
  EXPECT_NE(result.out.find("Total SNP pairs calculated: 3\nTotal SNP pair statistics passing threshold: 3\n"),
            std::string::npos);
}

TEST_F(GenotypeTableTestsTest, SubOptionsAfterTheTestOptionActOnTheLatestStatistic) {
  // Two adjusted Wu tests: the first keeps the defaults and passes nothing,
  // the second passes every pair; -filter-any writes every pair with both groups.
  const RunResult result = runTables({"-filter-any", "-gap", "0", "-awu", "-awu", "-awu-th", "1", "-awu-co-only"});
  const std::string second = firstWords(awuHeader, 2) + " " + afterWords(awuHeader, 6);
  auto caseOnly = [](const std::string& columns) { return firstWords(columns, 2) + " " + afterWords(columns, 6); };
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + awuHeader + " " + second + "\n" + row12 + " " + awuColumns.p12 +
                                   " " + caseOnly(awuColumns.p12) + "\n" + row13 + " " + awuColumns.p13 + " " +
                                   caseOnly(awuColumns.p13) + "\n" + row23 + " " + awuColumns.p23 + " " +
                                   caseOnly(awuColumns.p23) + "\n");
  EXPECT_NE(result.out.find("Filter: any statistic threshold may pass\n"), std::string::npos);
  EXPECT_NE(summaries(result).find(
                interactionSummary("Adjusted Wu",
                                   "P-value threshold for case/control results: 0.0001\n"
                                   "P-value threshold for case only results: 0.0001\n",
                                   3, 0) +
                interactionSummary("Adjusted Wu", "P-value threshold for case only results: 1\n", 3, 3)),
            std::string::npos);
}

TEST_F(GenotypeTableTestsTest, LinkageStatisticsHaveNoSubOptions) {
  for (const char* option : {"-dprime-so", "-rsq-th", "-rsq-cc-only", "-dprime-thcc"}) {
    const RunResult result = run({option, "0.1", "tables.bed"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              std::string("Unrecognised command line switch: ") + option + "\nRun quiva -h for the options.\n\n");
  }
}

TEST_F(GenotypeTableTestsTest, UnderFilterAllAStatisticAfterAFailingOneDoesNotCountThePair) {
  const std::vector<std::string> failing = {"-wz", "-wz-th", "0"};  // chi-square threshold +inf
  const std::vector<std::string> passing = {"-awu", "-awu-th", "1"};
  auto runWith = [&](const std::vector<std::string>& first, const std::vector<std::string>& second,
                     const char* filter) {
    std::vector<std::string> arguments = first;
    arguments.insert(arguments.end(), second.begin(), second.end());
    arguments.insert(arguments.end(), {filter, "-gap", "0"});
    return runTables(arguments);
  };
  const std::string header = snpHeader + " " + wzHeader + " " + awuHeader + "\n";
  const std::string wzNone = "P-value threshold for case/control results: 0\n"
                             "P-value threshold for case only results: 0\n";

  RunResult result = runWith(failing, passing, "-filter-all");
  EXPECT_EQ(file("quiva.out"), header);
  EXPECT_EQ(summaries(result), interactionSummary("Wellek Ziegler", wzNone, 3, 0) +
                                   interactionSummary("Adjusted Wu", bothThresholdsOf1, 0, 0) +
                                   "Number of SNP pairs with results: 0\n\nRun time: <t>\n\n");

  // In the other order every pair reaches the failing test.
  result = runWith(passing, failing, "-filter-all");
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + awuHeader + " " + wzHeader + "\n");
  EXPECT_NE(summaries(result).find(interactionSummary("Adjusted Wu", bothThresholdsOf1, 3, 3) +
                                   interactionSummary("Wellek Ziegler", wzNone, 3, 0)),
            std::string::npos);

  // Under -filter-any both are evaluated and the failing one still writes its columns.
  result = runWith(failing, passing, "-filter-any");
  EXPECT_EQ(file("quiva.out"), header + row12 + " " + wzColumns.p12 + " " + awuColumns.p12 + "\n" + row13 + " " +
                                   wzColumns.p13 + " " + awuColumns.p13 + "\n" + row23 + " " + wzColumns.p23 + " " +
                                   awuColumns.p23 + "\n");
  EXPECT_NE(summaries(result).find(interactionSummary("Wellek Ziegler", wzNone, 3, 0) +
                                   interactionSummary("Adjusted Wu", bothThresholdsOf1, 3, 3)),
            std::string::npos);
}

TEST_F(GenotypeTableTestsTest, TooClosePairsPassOnlyThroughTheCaseControlTest) {
  // With the default gap of 1000 the pairs (1, 2) and (2, 3) are too close
  // for a case-only test; (1, 3) is 2000 bp apart.
  struct Case {
    std::vector<std::string> arguments;
    std::string header;
    PairColumns columns;
    bool closePairsWritten;
  };
  auto caseOnly = [](const std::string& columns) { return firstWords(columns, 2) + " " + afterWords(columns, 6); };
  auto caseControl = [](const std::string& columns) { return firstWords(columns, 6); };
  auto map = [](const PairColumns& columns, auto part) {
    return PairColumns{part(columns.p12), part(columns.p13), part(columns.p23)};
  };
  const Case cases[] = {
      {{"-afe", "-afe-co-only", "-afe-thco", "1"}, caseOnly(afeHeader), map(afeColumns, caseOnly), false},
      {{"-awu", "-awu-co-only", "-awu-thco", "1"}, caseOnly(awuHeader), map(awuColumns, caseOnly), false},
      {{"-wz", "-wz-co-only", "-wz-thco", "1"}, caseOnly(wzHeader), map(wzColumns, caseOnly), false},
      {{"-wz", "-wz-cc-only", "-wz-thcc", "1"}, caseControl(wzHeader), map(wzColumns, caseControl), true},
      // Both parts enabled: the case/control part of every pair fails, the
      // case-only part passes where the pair is not too close.
      {{"-afe", "-afe-thcc", "0", "-afe-thco", "1"}, afeHeader, afeColumns, false},
      {{"-afe", "-afe-thcc", "0", "-afe-thco", "1", "-gap", "999"}, afeHeader, afeColumns, true},
  };
  for (const Case& c : cases) {
    runTables(c.arguments);
    std::string expected = snpHeader + " " + c.header + "\n";
    if (c.closePairsWritten) expected += row12 + " " + c.columns.p12 + "\n";
    expected += row13 + " " + c.columns.p13 + "\n";
    if (c.closePairsWritten) expected += row23 + " " + c.columns.p23 + "\n";
    EXPECT_EQ(file("quiva.out"), expected) << c.arguments[0] << ' ' << c.arguments[1];
  }
}

TEST_F(GenotypeTableTestsTest, SuppressedResultsLeaveTheirSeparatingSpace) {
  runTables({"-awu", "-awu-th", "1", "-awu-so", "-gap", "0"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " \n" + row12 + " \n" + row13 + " \n" + row23 + " \n");

  // Between two statistics the suppressed one leaves a double space.
  const RunResult result = runTables({"-rsq", "-wz", "-wz-so", "-wz-th", "1", "-dprime", "-gap", "0"});
  EXPECT_EQ(file("quiva.out"), snpHeader + " " + rSquaredHeader + "  " + dPrimeHeader + "\n" + row12 + " " +
                                   rSquaredColumns.p12 + "  " + dPrimeColumns.p12 + "\n" + row13 + " " +
                                   rSquaredColumns.p13 + "  " + dPrimeColumns.p13 + "\n" + row23 + " " +
                                   rSquaredColumns.p23 + "  " + dPrimeColumns.p23 + "\n");
  // The suppressed test still computes and counts.
  EXPECT_NE(result.out.find(interactionSummary("Wellek Ziegler", bothThresholdsOf1, 3, 3)), std::string::npos);
}

TEST_F(GenotypeTableTestsTest, LinkageStatisticsNeitherBlockNorAdmitAPair) {
  // The case-only Wellek-Ziegler test with threshold 1 passes the one pair
  // that is not too close, (1, 3).
  const std::vector<std::string> wz = {"-wz", "-wz-co-only", "-wz-thco", "1"};
  const std::string wzCaseOnlyHeader = "WZ_CASE_R WZ_CASE_VAR WZ_CO_CHISQ WZ_CO_P";
  auto wzCaseOnly = [](const std::string& columns) { return firstWords(columns, 2) + " " + afterWords(columns, 6); };
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
    std::string summary;
  };
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), wz.begin(), wz.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const std::string wzThresholds = "P-value threshold for case only results: 1\n";
  const Case cases[] = {
      {with({"-dprime"}, {"-filter-all"}),
       snpHeader + " " + dPrimeHeader + " " + wzCaseOnlyHeader + "\n" + row13 + " " + dPrimeColumns.p13 + " " +
           wzCaseOnly(wzColumns.p13) + "\n",
       linkageSummary("D'", 3) + interactionSummary("Wellek Ziegler", wzThresholds, 3, 1)},
      {with({}, {"-rsq", "-filter-all"}),
       snpHeader + " " + wzCaseOnlyHeader + " " + rSquaredHeader + "\n" + row13 + " " + wzCaseOnly(wzColumns.p13) +
           " " + rSquaredColumns.p13 + "\n",
       interactionSummary("Wellek Ziegler", wzThresholds, 3, 1) + linkageSummary("R^2", 1)},
      {with({"-dprime"}, {"-rsq", "-filter-any"}),
       snpHeader + " " + dPrimeHeader + " " + wzCaseOnlyHeader + " " + rSquaredHeader + "\n" + row13 + " " +
           dPrimeColumns.p13 + " " + wzCaseOnly(wzColumns.p13) + " " + rSquaredColumns.p13 + "\n",
       linkageSummary("D'", 3) + interactionSummary("Wellek Ziegler", wzThresholds, 3, 1) + linkageSummary("R^2", 3)},
  };
  for (const Case& c : cases) {
    const RunResult result = runTables(c.arguments);
    EXPECT_EQ(file("quiva.out"), c.expected) << c.arguments.back();
    EXPECT_EQ(summaries(result), c.summary + "Number of SNP pairs with results: 1\n\nRun time: <t>\n\n")
        << c.arguments.back();
    EXPECT_NE(result.out.find("Case only base pair gap: 1000\n"), std::string::npos);
  }
}

TEST_F(GenotypeTableTestsTest, RunsOfLinkageStatisticsOnlyWriteEveryPair) {
  // Whatever the filter and however many D' and r squared statistics.
  struct Case {
    std::vector<std::string> arguments;
    std::vector<const PairColumns*> columns;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {{"-dprime", "-rsq"}, {&dPrimeColumns, &rSquaredColumns}, {dPrimeHeader, rSquaredHeader}},
      {{"-rsq", "-dprime", "-filter-any"}, {&rSquaredColumns, &dPrimeColumns}, {rSquaredHeader, dPrimeHeader}},
      {{"-dprime", "-dprime", "-filter-any"}, {&dPrimeColumns, &dPrimeColumns}, {dPrimeHeader, dPrimeHeader}},
      {{"-dprime", "-rsq", "-dprime", "-filter-any"},
       {&dPrimeColumns, &rSquaredColumns, &dPrimeColumns},
       {dPrimeHeader, rSquaredHeader, dPrimeHeader}},
      {{"-rsq", "-rsq", "-rsq", "-filter-all"},
       {&rSquaredColumns, &rSquaredColumns, &rSquaredColumns},
       {rSquaredHeader, rSquaredHeader, rSquaredHeader}},
      {{"-rsq", "-filter-any"}, {&rSquaredColumns}, {rSquaredHeader}},
  };
  for (const Case& c : cases) {
    const RunResult result = runTables(c.arguments);
    std::string expected = snpHeader;
    for (const std::string& h : c.headers) expected += " " + h;
    expected += "\n";
    for (const auto& [row, part] : {std::pair{row12, &PairColumns::p12}, std::pair{row13, &PairColumns::p13},
                                    std::pair{row23, &PairColumns::p23}}) {
      expected += row;
      for (const PairColumns* columns : c.columns) expected += " " + columns->*part;
      expected += "\n";
    }
    EXPECT_EQ(file("quiva.out"), expected) << c.arguments.back();
    EXPECT_NE(result.out.find("Number of SNP pairs with results: 3\n"), std::string::npos);
    EXPECT_EQ(result.out.find("Case only base pair gap"), std::string::npos);
  }
}

/// Every statistic of this file on random data, with thresholds that let
/// every finite pair through.
const std::vector<std::string> allStatistics = {"-awu", "-awu-th", "1", "-dprime", "-afe", "-afe-th", "1",
                                                "-wz",  "-wz-th",  "1", "-rsq",    "-gap", "0", "-filter-any"};

TEST_F(GenotypeTableTestsTest, MemoryModesAndThreadsGiveIdenticalResults) {
  Fileset data = fileset("data");
  data.genotypes = randomGenotypes(9, 70, 3);
  data.write();
  std::string first;
  for (const char* memory : {"-mem0", "-mem1", "-mem2"}) {
    std::vector<std::string> arguments = allStatistics;
    arguments.insert(arguments.end(), {memory, "data.bed"});
    const RunResult result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string results = file("quiva.out");
    // The header and one row for each of the 36 pairs.
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 37);
    if (first.empty()) first = results;
    EXPECT_EQ(results, first) << memory;
  }

  // Workers evaluate clones of the statistics; the clones of D' and r squared
  // keep their fixed pass flags. Only the report's "Threads: " line may differ.
  struct Case {
    std::vector<std::string> options;
    long rows;
  };
  const Case runs[] = {
      {allStatistics, 36},
      {{"-dprime", "-wz", "-wz-th", "0.6", "-rsq", "-filter-any"}, -1},
      {{"-dprime", "-wz", "-wz-th", "0.6", "-awu", "-awu-thco", "0.7", "-filter-all"}, -1},
      {{"-dprime", "-dprime", "-rsq", "-filter-any"}, 36},
  };
  const std::regex threadsLine("Threads: [0-9]+\n");
  for (const Case& c : runs) {
    std::string results, screen;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> arguments = c.options;
      arguments.insert(arguments.end(), {"-threads", threads, "data.bed"});
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      const std::string comparable = withoutRunTime(std::regex_replace(result.out, threadsLine, ""));
      if (results.empty()) {
        results = file("quiva.out");
        screen = comparable;
        const long rows = std::count(results.begin(), results.end(), '\n') - 1;
        if (c.rows >= 0) {
          EXPECT_EQ(rows, c.rows) << c.options[0];
        }
        EXPECT_GT(rows, 3) << c.options[0];
        EXPECT_LT(rows, 37) << c.options[0];
        continue;
      }
      EXPECT_EQ(file("quiva.out"), results) << c.options[0];
      EXPECT_EQ(comparable, screen) << c.options[0];
    }
  }
}

// With stored windows the pairs are counted and evaluated in batches, with a
// screen that leaves out the logarithms of pairs that cannot pass; -mem0
// evaluates pair by pair. Under -filter-any a screened pair still gets its
// row when another test passes, and every number must be the exact one.
TEST_F(GenotypeTableTestsTest, BatchedAndScreenedPairsGiveThePairByPairResults) {
  Fileset data = fileset("data");
  data.genotypes = randomGenotypes(40, 300, 23, 15);
  data.write();
  const std::vector<std::vector<std::string>> runs = {
      {"-je", "-je-th", "0.05", "-je-cellmin", "0", "-afe", "-afe-th", "0.05", "-awu", "-awu-thcc", "0.2",
       "-awu-thco", "0.01", "-wz", "-wz-th", "0.05", "-dprime", "-rsq", "-filter-any"},
      {"-afe", "-afe-thcc", "0.01", "-afe-thco", "0.3", "-je", "-je-th", "0.02", "-je-cellmin", "3", "-filter-all"},
      {"-je", "-je-th", "0.3", "-je-co-only", "-awu", "-awu-th", "0.05", "-awu-cc-only", "-filter-any"},
  };
  // Only the report's "Memory: " and "Threads: " lines may differ.
  const std::regex modeLines("(Memory: [^\n]*|Threads: [0-9]+)\n");
  for (const auto& options : runs) {
    std::string pairByPair, screen;
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-mem0"}, {"-mem1"}, {"-mem2"}, {"-threads", "3"}, {"-mem0", "-threads", "2"}}) {
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), mode.begin(), mode.end());
      arguments.push_back("data.bed");
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      const std::string comparable = withoutRunTime(std::regex_replace(result.out, modeLines, ""));
      if (pairByPair.empty()) {
        pairByPair = file("quiva.out");
        screen = comparable;
        const long rows = std::count(pairByPair.begin(), pairByPair.end(), '\n') - 1;
        EXPECT_GT(rows, 10) << options[0];
        EXPECT_LT(rows, 700) << options[0];
        continue;
      }
      EXPECT_EQ(file("quiva.out"), pairByPair) << options[0] << " " << mode[0];
      EXPECT_EQ(comparable, screen) << options[0] << " " << mode[0];
    }
  }
}

TEST_F(GenotypeTableTestsTest, TwoFilesetsGiveTheRowsOfTheSamePairsInOne) {
  // "whole" holds SNPs 1 to 6; "left" holds its SNPs 1 to 3 and "right" its
  // SNPs 4 to 6, with the same subjects. The pairs of left x right are the
  // pairs 1..3 x 4..6 of whole, numbered 1..3 in the second fileset.
  const std::vector<GenotypeRow> rows = randomGenotypes(6, 90, 17);
  std::vector<BimLine> bim;
  for (int k = 1; k <= 6; ++k) bim.push_back({"3", "s" + std::to_string(k), std::to_string(500 * k)});
  Fileset whole = fileset("whole");
  whole.genotypes = rows;
  whole.snps = bim;
  whole.write();
  Fileset left = fileset("left");
  left.genotypes.assign(rows.begin(), rows.begin() + 3);
  left.snps.assign(bim.begin(), bim.begin() + 3);
  left.write();
  Fileset right = fileset("right");
  right.genotypes.assign(rows.begin() + 3, rows.end());
  right.snps.assign(bim.begin() + 3, bim.end());
  right.write();

  std::vector<std::string> arguments = allStatistics;
  arguments.insert(arguments.end(), {"-snp1", "1", "3", "-snp2", "4", "6", "whole.bed"});
  ASSERT_EQ(run(arguments).exitStatus, 0);
  const std::string one = file("quiva.out");

  for (const char* memory : {"-mem0", "-mem2"}) {
    arguments = allStatistics;
    arguments.insert(arguments.end(), {memory, "left.bed", "right.bed"});
    const RunResult result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::istringstream oneLines(one), twoLines(file("quiva.out"));
    std::string oneLine, twoLine;
    int rowsCompared = 0;
    while (std::getline(oneLines, oneLine) && std::getline(twoLines, twoLine)) {
      if (rowsCompared++ == 0) {
        EXPECT_EQ(twoLine, oneLine);
        continue;
      }
      // Only the second SNP's number differs: 4..6 in one fileset, 1..3 in the second.
      std::istringstream fields(oneLine);
      std::string snp1, chr1, id1, bp1, snp2;
      fields >> snp1 >> chr1 >> id1 >> bp1 >> snp2;
      const std::string renumbered = std::to_string(std::stoi(snp2) - 3);
      EXPECT_EQ(twoLine, firstWords(oneLine, 4) + " " + renumbered + " " + afterWords(oneLine, 5)) << memory;
    }
    EXPECT_EQ(rowsCompared, 10);
    EXPECT_FALSE(std::getline(twoLines, twoLine));
  }
}

}  // namespace
}  // namespace quiva::test
