// Whole runs of the logistic ("-lr") and linear ("-lin") regression tests,
// with and without covariates: the results files against independent fits
// of the same subjects, the options, the summaries and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <sstream>

#include "e2e/E2e.h"
#include "reference/RegressionRows.h"

namespace quiva::test {
namespace {

constexpr std::size_t noOfSubjects = 500;
constexpr std::size_t noOfSNPs = 5;

std::string exactText(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

/// A covariate cell as written: -9 or "NA" where a value is missing.
struct CovariateCell {
  double value;
  const char* missing;  // null: the value is written
};

/// Simulated subjects written twice over the same genotypes: cc.* with
/// case/control statuses (unknown ones as 0, -9 or NA), qt.* with the trait
/// (missing ones as -9 or NA), and covariates.txt with the covariates age,
/// bmi and pc1: some subjects have no row, some a -9 or an NA in one column.
/// SNP 4 is monomorphic; SNPs 1 and 2 interact.
class RegressionTest : public E2eTest {
 protected:
  void SetUp() override {
    Rng rng(71);
    Simulation sim;
    sim.subjects = noOfSubjects;
    sim.noOfCovariates = 3;
    sim.missingCovariates = 0;
    sim.effects = {-1.0, 0.2, 0.1, 1.2};
    sim.covariateEffects = {0.5, -0.3, 0.2};
    data = simulateDataset(rng, sim, {0.3, 0.35, 0.2, 0.0, 0.25});

    Fileset cc = fileset("cc"), qt = fileset("qt");
    cc.genotypes = qt.genotypes = data.snps;
    const char* unknown[] = {"0", "-9", "NA"};
    const char* missingTrait[] = {"-9", "NA"};
    for (std::size_t s = 0; s < noOfSubjects; ++s) {
      const std::string fid = "F" + std::to_string(s), iid = "I" + std::to_string(s);
      const std::uint8_t status = data.statuses[s];
      cc.subjects.push_back({fid, iid, status == 0 ? unknown[s % 3] : std::to_string(status)});
      qt.subjects.push_back({fid, iid, data.traits[s] == -9 ? missingTrait[s % 2] : exactText(data.traits[s])});
    }
    cc.write();
    qt.write();

    cells.resize(noOfSubjects);
    std::string text = "FID\tIID\tage\tbmi\tpc1\n";
    // Rows in reverse order: they are matched by identifiers.
    for (std::size_t r = noOfSubjects; r-- > 0;) {
      const std::vector<double>& z = *data.covariates[r];
      cells[r] = {CovariateCell{z[0], r % 19 == 7 ? "-9" : nullptr}, CovariateCell{z[1], r % 29 == 3 ? "-9" : nullptr},
                  CovariateCell{z[2], r % 23 == 11 ? "NA" : nullptr}};
      if (r % 17 == 5) continue;
      text += "F" + std::to_string(r) + "\tI" + std::to_string(r);
      for (const CovariateCell& cell : cells[r]) text += std::string("\t") + (cell.missing ? cell.missing : exactText(cell.value));
      text += "\n";
    }
    writeFile(dir.file("covariates.txt"), text);
  }

  /// The pair's subjects with the covariates `selected` (1-based column
  /// numbers), absent where a selected value is missing or there is no row.
  PairSubjects pair(std::size_t snp1, std::size_t snp2, const std::vector<int>& selected) const {
    PairSubjects d = data.pair(snp1, snp2);
    for (std::size_t s = 0; s < noOfSubjects; ++s) {
      std::vector<double> z;
      bool present = s % 17 != 5;
      for (int column : selected) {
        present = present && !cells[s][column - 1].missing;
        z.push_back(cells[s][column - 1].value);
      }
      d.covariates[s] = present ? std::optional(z) : std::nullopt;
    }
    return d;
  }

  /// The expected results file: the header, then every pair that `passes`
  /// with the columns of each test.
  using Columns = std::function<ReferenceColumns(std::size_t, std::size_t)>;
  static std::string expectedFile(const std::string& testHeader, const std::vector<Columns>& tests,
                                  const std::function<bool(const std::vector<ReferenceColumns>&)>& passes) {
    std::string text = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 " + testHeader + "\n";
    for (std::size_t i = 1; i <= noOfSNPs; ++i) {
      for (std::size_t j = i + 1; j <= noOfSNPs; ++j) {
        std::vector<ReferenceColumns> columns;
        for (const Columns& test : tests) columns.push_back(test(i, j));
        if (!passes(columns)) continue;
        std::ostringstream row;
        row << i << " 1 rs" << i << ' ' << 1000 * i << ' ' << j << " 1 rs" << j << ' ' << 1000 * j;
        for (const ReferenceColumns& c : columns) row << ' ' << formatColumns(c);
        text += row.str() + "\n";
      }
    }
    return text;
  }
  static bool all(const std::vector<ReferenceColumns>&) { return true; }
  static std::string suppressedFile() {
    std::string text = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 \n";
    for (std::size_t i = 1; i <= noOfSNPs; ++i) {
      for (std::size_t j = i + 1; j <= noOfSNPs; ++j) {
        std::ostringstream row;
        row << i << " 1 rs" << i << ' ' << 1000 * i << ' ' << j << " 1 rs" << j << ' ' << 1000 * j << " \n";
        text += row.str();
      }
    }
    return text;
  }

  Columns logistic(std::vector<int> selected = {}) const {
    return [this, selected](std::size_t i, std::size_t j) {
      return referenceLogistic(pair(i, j, selected), !selected.empty());
    };
  }
  Columns linear(std::vector<int> selected = {}) const {
    return [this, selected](std::size_t i, std::size_t j) {
      return referenceLinear(pair(i, j, selected), !selected.empty());
    };
  }

  RunResult runOk(const std::vector<std::string>& arguments) const {
    RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result;
  }

  Dataset data;
  std::vector<std::array<CovariateCell, 3>> cells;
};

const std::string lrHeader = "LR_LOG_OR LR_SE LR_CHISQ LR_P";
const std::string lrCovarHeader = "LR_COVAR_LOG_OR LR_COVAR_SE LR_COVAR_CHISQ LR_COVAR_P";
const std::string linHeader = "LIN_BETA LIN_BETA_SE LIN_FSTAT LIN_P";
const std::string linCovarHeader = "LIN_COVAR_BETA LIN_COVAR_BETA_SE LIN_COVAR_FSTAT LIN_COVAR_P";

TEST_F(RegressionTest, ResultsFilesAgreeWithIndependentFits) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string header;
    bool linearTest;
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"logistic", {"-lr", "-lr-th", "1", "cc.bed"}, lrHeader, false, {}},
      {"logistic, all covariates", {"-lr", "-lr-th", "1", "-lr-covar", "covariates.txt", "cc.bed"}, lrCovarHeader, false,
       {1, 2, 3}},
      {"logistic, named covariates",
       {"-lr", "-lr-covar", "covariates.txt", "-lr-covar-name", "pc1,age", "-lr-thcc", "1", "cc.bed"}, lrCovarHeader,
       false, {1, 3}},
      {"logistic, a range of covariates",
       {"-lr", "-lr-th", "1", "-lr-covar-number", "2-3", "-lr-covar", "covariates.txt", "cc.bed"}, lrCovarHeader, false,
       {2, 3}},
      {"linear", {"-lin", "-lin-th", "1", "qt.bed"}, linHeader, true, {}},
      {"linear, all covariates", {"-lin", "-lin-th", "1", "-lin-covar", "covariates.txt", "qt.bed"}, linCovarHeader,
       true, {1, 2, 3}},
      {"linear, numbered covariates",
       {"-lin", "-lin-thcc", "1", "-lin-covar", "covariates.txt", "-lin-covar-number", "3,1", "qt.bed"}, linCovarHeader,
       true, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runOk(c.options);
    const Columns columns = c.linearTest ? linear(c.selected) : logistic(c.selected);
    EXPECT_EQ(compareResults(file("quiva.out"), expectedFile(c.header, {columns}, all)), "");
  }
}

TEST_F(RegressionTest, TheDefaultThresholdsKeepTheInteractingPair) {
  runOk({"-lr", "cc.bed"});
  const std::string logisticFile = file("quiva.out");
  EXPECT_EQ(compareResults(logisticFile, expectedFile(lrHeader, {logistic()}, [](const auto& c) {
              return c[0].fitted && c[0].p <= 1e-4;
            })),
            "");
  runOk({"-lin", "-lin-covar", "covariates.txt", "qt.bed"});
  const std::string linearFile = file("quiva.out");
  EXPECT_EQ(compareResults(linearFile, expectedFile(linCovarHeader, {linear({1, 2, 3})}, [](const auto& c) {
              return c[0].fitted && c[0].p <= 1e-4;
            })),
            "");
  // The planted pair is there, and not every pair is.
  for (const std::string& results : {logisticFile, linearFile}) {
    EXPECT_NE(results.find("\n1 1 rs1 1000 2 1 rs2 2000 "), std::string::npos) << results;
    EXPECT_LT(std::count(results.begin(), results.end(), '\n'), 4);
  }
}

TEST_F(RegressionTest, SummariesReportTheCovariatesAndTheThresholds) {
  const RunResult result = runOk({"-lr", "-lr-th", "0.05", "-lr-covar", "covariates.txt", "-lr-covar-name", "age,pc1",
                                  "-lr-covar-miss", "-9", "-lin", "-lin-covar", "covariates.txt", "-lin-covar-miss",
                                  "-99.5", "-lin-th", "5", "-filter-any", "cc.bed"});
  EXPECT_NE(result.out.find("Maximum no. of results: 1000000\n"
                            "Filter: any statistic threshold may pass\n\n"),
            std::string::npos);
  // Neither test uses the case-only gap.
  EXPECT_EQ(result.out.find("Case only base pair gap"), std::string::npos);
  EXPECT_NE(result.out.find("Test Statistic: Logistic Regression\n"
                            "Covariate file: covariates.txt (using covariate(s) \"age,pc1\" with missing value -9)\n"
                            "P-value threshold for case/control results: 0.05\n"
                            "Total SNP pairs calculated: 10\n"
                            "Total SNP pair statistics passing threshold: "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Test Statistic: Linear Regression\n"
                            "Covariate file: covariates.txt (using all covariates, with missing value -99.5)\n"
                            "P-value threshold for results: 1\n"
                            "Total SNP pairs calculated: 10\n"
                            "Total SNP pair statistics passing threshold: 10\n\n"
                            "Number of SNP pairs with results: 10\n"),
            std::string::npos)
      << result.out;
}

TEST_F(RegressionTest, MemoryModesThreadsAndTwoFilesetsGiveTheSameColumns) {
  const std::vector<std::string> tests = {"-lr", "-lr-th", "1", "-lr", "-lr-th", "1", "-lr-covar", "covariates.txt",
                                          "-lin", "-lin-th", "1", "-lin-covar", "covariates.txt"};
  std::string first;
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"-mem1"}, {"-mem0"}, {"-mem2"}, {"-threads", "3"}, {"-threads", "4", "-mem2"}}) {
    std::vector<std::string> arguments = tests;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("qt.bed");
    runOk(arguments);
    if (first.empty()) first = file("quiva.out");
    EXPECT_EQ(file("quiva.out"), first) << extra[0];
  }
  // The linear test alone may be shared out over threads.
  runOk({"-lin", "-lin-th", "1", "-lin-covar", "covariates.txt", "qt.bed"});
  const std::string linearAlone = file("quiva.out");
  runOk({"-threads", "3", "-lin", "-lin-th", "1", "-lin-covar", "covariates.txt", "qt.bed"});
  EXPECT_EQ(file("quiva.out"), linearAlone);

  // Two filesets: SNPs 1 and 2 of cc.bed against SNPs 3 to 5 of a copy.
  Fileset copy = fileset("copy");
  copy.genotypes = data.snps;
  copy.write();
  std::filesystem::copy_file(dir.file("cc.fam"), dir.file("copy.fam"), std::filesystem::copy_options::overwrite_existing);
  runOk({"-snp1", "1", "2", "-snp2", "3", "5", "-lr", "-lr-th", "1", "-lin", "-lin-th", "1", "cc.bed", "copy.bed"});
  std::string expected = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 " + lrHeader + " " + linHeader + "\n";
  for (std::size_t i = 1; i <= 2; ++i) {
    for (std::size_t j = 3; j <= noOfSNPs; ++j) {
      PairSubjects d = pair(i, j, {});
      std::ostringstream row;
      row << i << " 1 rs" << i << ' ' << 1000 * i << ' ' << j << " 1 rs" << j << ' ' << 1000 * j << ' '
          << formatColumns(referenceLogistic(d, false)) << ' ';
      // The traits come from the first fileset, cc.fam, whose phenotypes are
      // the statuses; of the unknown ones "0" is a trait value, -9 and NA are missing.
      for (std::size_t s = 0; s < noOfSubjects; ++s) {
        d.traits[s] = d.statuses[s] != 0 ? d.statuses[s] : (s % 3 == 0 ? 0 : -9);
      }
      row << formatColumns(referenceLinear(d, false)) << "\n";
      expected += row.str();
    }
  }
  EXPECT_EQ(compareResults(file("quiva.out"), expected), "") << file("quiva.out");
  // SNP 4 is monomorphic.
  EXPECT_NE(file("quiva.out").find("\n1 1 rs1 1000 4 1 rs4 4000 NA NA NA NA NA NA NA NA\n"), std::string::npos);
}

// Below the threshold 1 the linear test with covariates settles most pairs
// by its screen; what it writes must be the rows of the exact fits that pass,
// whether the second window stores every SNP (each partner's own sums kept
// for the run) or reads them one by one, on one thread or several.
TEST_F(RegressionTest, TheCovariateScreenWritesTheRowsOfTheExactFits) {
  Fileset many = fileset("many");
  many.genotypes = randomGenotypes(40, 300, 97, 30);
  std::string covariates = "FID IID age pc1\n";
  for (std::size_t s = 0; s < 300; ++s) {
    const std::string fid = "F" + std::to_string(s), iid = "I" + std::to_string(s);
    many.subjects.push_back({fid, iid, s % 41 == 3 ? "-9" : exactText(0.01 * static_cast<double>((s * 7919) % 311))});
    covariates += fid + " " + iid + " " + std::to_string(20 + (s * 37) % 45) + " " +
                  (s % 31 == 4 ? "-9" : exactText(0.1 * static_cast<double>((s * 53) % 17) - 0.8)) + "\n";
  }
  many.write();
  writeFile(dir.file("many.cov"), covariates);
  runOk({"-lin", "-lin-th", "1", "-lin-covar", "many.cov", "many.bed"});
  const std::string everyPair = file("quiva.out");
  for (double threshold : {0.3, 0.02}) {
    std::istringstream lines(everyPair);
    std::string line, expected;
    std::getline(lines, line);
    expected = line + "\n";
    while (std::getline(lines, line)) {
      const std::vector<std::string> fields = tokens(line);
      if (fields.back() != "NA" && std::stod(fields.back()) <= threshold) expected += line + "\n";
    }
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"-mem1"}, {"-mem0"}, {"-mem2"}, {"-threads", "3"}}) {
      std::vector<std::string> arguments = {"-lin", "-lin-th", exactText(threshold), "-lin-covar", "many.cov"};
      arguments.insert(arguments.end(), extra.begin(), extra.end());
      arguments.push_back("many.bed");
      runOk(arguments);
      EXPECT_EQ(file("quiva.out"), expected) << threshold << ' ' << extra[0];
    }
    EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 5);
  }
}

TEST_F(RegressionTest, BesideAGenotypeTableTestUnderBothFilters) {
  runOk({"-je", "-je-th", "0.2", "-je-cellmin", "0", "cc.bed"});
  const std::vector<std::string> jeRows = [&] {
    std::vector<std::string> rows;
    std::istringstream lines(file("quiva.out"));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }();
  ASSERT_GT(jeRows.size(), 2u);
  ASSERT_LT(jeRows.size(), 11u);
  const std::size_t jeColumns = tokens(jeRows[0]).size() - 8;

  for (const char* filter : {"-filter-all", "-filter-any"}) {
    SCOPED_TRACE(filter);
    const RunResult result =
        runOk({"-je", "-je-th", "0.2", "-je-cellmin", "0", "-lr", "-lr-th", "0.3", filter, "cc.bed"});
    const bool any = std::string(filter) == "-filter-any";
    std::istringstream lines(file("quiva.out"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, jeRows[0] + " " + lrHeader);
    std::size_t rows = 0;
    std::size_t lrEvaluated = 0;
    for (std::size_t i = 1; i <= noOfSNPs; ++i) {
      for (std::size_t j = i + 1; j <= noOfSNPs; ++j) {
        std::ostringstream snps;
        snps << i << " 1 rs" << i << ' ' << 1000 * i << ' ' << j << " 1 rs" << j << ' ' << 1000 * j << ' ';
        std::string jeRow;
        for (const std::string& row : jeRows) {
          if (row.starts_with(snps.str())) jeRow = row;
        }
        const ReferenceColumns lr = referenceLogistic(pair(i, j, {}), false);
        const bool lrPasses = lr.fitted && lr.p <= 0.3;
        lrEvaluated += any || !jeRow.empty();
        if (any ? !(lrPasses || !jeRow.empty()) : !(lrPasses && !jeRow.empty())) continue;
        ASSERT_TRUE(std::getline(lines, line)) << snps.str();
        ++rows;
        // The joint effects columns as alone (when it passed), then the logistic ones.
        const std::vector<std::string> fields = tokens(line);
        ASSERT_EQ(fields.size(), 8 + jeColumns + 4);
        if (!jeRow.empty()) {
          EXPECT_EQ(line.substr(0, jeRow.size()), jeRow);
        }
        std::string lrColumns;
        for (std::size_t k = 8 + jeColumns; k < fields.size(); ++k) lrColumns += (lrColumns.empty() ? "" : " ") + fields[k];
        EXPECT_EQ(compareResults(lrColumns, formatColumns(lr)), "") << line;
      }
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
    EXPECT_NE(result.out.find("Test Statistic: Logistic Regression\n"
                              "P-value threshold for case/control results: 0.3\n"
                              "Total SNP pairs calculated: " + std::to_string(lrEvaluated) + "\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Number of SNP pairs with results: " + std::to_string(rows) + "\n"), std::string::npos);
  }
}

TEST_F(RegressionTest, SubOptionsActOnTheCurrentTestOfTheirFamily) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Only the threshold counts before the test option.
      {"covariates before -lr", {"-lr-covar", "covariates.txt", "-lr-so", "-lr-th", "1", "-lr", "cc.bed"},
       expectedFile(lrHeader, {logistic()}, all)},
      {"threshold after -lr", {"-lr", "-lr-th", "1", "cc.bed"}, expectedFile(lrHeader, {logistic()}, all)},
      // A suppressed test leaves the space before its columns.
      {"suppressed", {"-lr", "-lr-so", "-lr-th", "1", "cc.bed"}, suppressedFile()},
      {"two logistic tests",
       {"-lr", "-lr-th", "1", "-lr", "-lr-covar", "covariates.txt", "-lr-covar-name", "bmi", "-lr-th", "1", "cc.bed"},
       expectedFile(lrHeader + " " + lrCovarHeader, {logistic(), logistic({2})}, all)},
      // Every linear test reads the traits, not only the last one.
      {"two linear tests",
       {"-lin", "-lin-th", "1", "-lin-covar", "covariates.txt", "-lin", "-lin-th", "1", "qt.bed"},
       expectedFile(linCovarHeader + " " + linHeader, {linear({1, 2, 3}), linear()}, all)},
      {"a threshold of 5 before -lr", {"-lr-th", "5", "-lr", "cc.bed"}, expectedFile(lrHeader, {logistic()}, all)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = runOk(c.options);
    EXPECT_EQ(compareResults(file("quiva.out"), c.expected), "");
  }
  // The pending threshold of 5 is a p-value of 1 or more: the chi-square threshold 0.
  const RunResult result = runOk({"-lr-th", "5", "-lr", "cc.bed"});
  EXPECT_NE(result.out.find("P-value threshold for case/control results: 1\n"), std::string::npos);
}

TEST_F(RegressionTest, AnNATraitIsMissingLikeMinusNine) {
  runOk({"-lin", "-lin-th", "1", "qt.bed"});
  const std::string withNA = file("quiva.out");
  Fileset qt = fileset("qt");
  qt.genotypes = data.snps;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    qt.subjects.push_back({"F" + std::to_string(s), "I" + std::to_string(s), data.traits[s] == -9 ? "-9" : exactText(data.traits[s])});
  }
  qt.write();
  runOk({"-lin", "-lin-th", "1", "qt.bed"});
  EXPECT_EQ(file("quiva.out"), withNA);
}

/// Pairs whose fits have no finite estimate: a copy of a SNP, a recoded copy
/// (the codes 2 - a) and a rare SNP whose carriers are all cases, beside the
/// two interacting SNPs. Their rows are "NA NA NA NA" wherever the
/// independent fits find no estimate, and numbers elsewhere.
TEST_F(RegressionTest, PairsWithoutAFiniteEstimatePrintNA) {
  std::vector<std::uint8_t> recoded, rare(noOfSubjects, 0);
  for (std::uint8_t a : data.snps[0]) recoded.push_back(a == 3 ? 3 : static_cast<std::uint8_t>(2 - a));
  for (std::size_t s = 0, carriers = 0; s < noOfSubjects && carriers < 3; ++s) {
    if (data.statuses[s] == 2 && data.traits[s] != -9) rare[s] = 1, ++carriers;
  }
  data.snps = {data.snps[0], data.snps[1], data.snps[0], recoded, rare};
  // The same subjects, traits and covariates: only the genotypes change.
  for (const char* name : {"cc", "qt"}) {
    Fileset edge = fileset(name);
    edge.genotypes = data.snps;
    edge.writeBed();
  }
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string header;
    Columns columns;
  };
  const Case cases[] = {
      {"logistic", {"-lr", "-lr-th", "1", "cc.bed"}, lrHeader, logistic()},
      {"logistic, covariates", {"-lr", "-lr-th", "1", "-lr-covar", "covariates.txt", "cc.bed"}, lrCovarHeader,
       logistic({1, 2, 3})},
      {"linear", {"-lin", "-lin-th", "1", "qt.bed"}, linHeader, linear()},
      {"linear, covariates", {"-lin", "-lin-th", "1", "-lin-covar", "covariates.txt", "qt.bed"}, linCovarHeader,
       linear({1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runOk(c.options);
    const std::string results = file("quiva.out");
    EXPECT_EQ(compareResults(results, expectedFile(c.header, {c.columns}, all)), "") << results;
    // The copy and the recoded copy of SNP 1.
    for (const char* pair : {"\n1 1 rs1 1000 3 1 rs3 3000 NA NA NA NA\n", "\n1 1 rs1 1000 4 1 rs4 4000 NA NA NA NA\n",
                             "\n3 1 rs3 3000 4 1 rs4 4000 NA NA NA NA\n"}) {
      EXPECT_NE(results.find(pair), std::string::npos) << pair;
    }
    EXPECT_EQ(results.find("\n1 1 rs1 1000 2 1 rs2 2000 NA"), std::string::npos);
  }
  // The rare SNP's carriers are all cases: no logistic estimate with SNP 2.
  runOk({"-lr", "-lr-th", "1", "-snp1", "2", "2", "-snp2", "5", "5", "cc.bed"});
  EXPECT_EQ(file("quiva.out"), "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 " + lrHeader +
                                   "\n2 1 rs2 2000 5 1 rs5 5000 NA NA NA NA\n");

  // A SNP paired with itself across two filesets.
  Fileset copy = fileset("copy");
  copy.genotypes = data.snps;
  copy.write();
  std::filesystem::copy_file(dir.file("cc.fam"), dir.file("copy.fam"), std::filesystem::copy_options::overwrite_existing);
  runOk({"-snp1", "1", "2", "-snp2", "1", "2", "-lr", "-lr-th", "1", "-lr", "-lr-th", "1", "-lr-covar",
         "covariates.txt", "-lin", "-lin-th", "1", "cc.bed", "copy.bed"});
  std::vector<std::string> rows;
  std::istringstream text(file("quiva.out"));
  for (std::string line; std::getline(text, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  const std::string none = " NA NA NA NA NA NA NA NA NA NA NA NA";
  EXPECT_EQ(rows[1], "1 1 rs1 1000 1 1 rs1 1000" + none);
  EXPECT_EQ(rows[2].find("NA"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3].find("NA"), std::string::npos) << rows[3];
  EXPECT_EQ(rows[4], "2 1 rs2 2000 2 1 rs2 2000" + none);
}

TEST_F(RegressionTest, PerfectFitsPrintOnlyTheirPValue) {
  // The codes (0,0) (1,0) (0,1) (1,1), twice over; every pivot of the
  // elimination is then a power of 2 and the fits are exact in floating
  // point. y = 1 + 2a + 3b + 4ab fits M4 exactly but not M3: F is infinite,
  // its p-value 0, and the pair passes the default threshold. y = 1 + 2a + 3b
  // fits both: F is 0/0, its p-value 1, and the pair passes only threshold 1.
  struct Case {
    const char* name;
    int interaction;
    std::vector<std::string> options;
    std::string row;
  };
  const Case cases[] = {
      {"exact", 4, {}, "1 1 rs1 1000 2 1 rs2 2000 NA NA NA 0\n"},
      {"additive", 0, {}, ""},
      {"additive", 0, {"-lin-th", "1"}, "1 1 rs1 1000 2 1 rs2 2000 NA NA NA 1\n"},
  };
  for (const Case& c : cases) {
    Fileset perfect = fileset(c.name);
    perfect.genotypes = {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 0, 1, 1}};
    for (int s = 0; s < 8; ++s) {
      const int a = perfect.genotypes[0][s], b = perfect.genotypes[1][s];
      perfect.phenotypes.push_back(std::to_string(1 + 2 * a + 3 * b + c.interaction * a * b));
    }
    perfect.write();
    std::vector<std::string> arguments = {"-lin"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(perfect.bedFileName());
    runOk(arguments);
    EXPECT_EQ(file("quiva.out"), "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 " + linHeader + "\n" + c.row);
  }
}

TEST_F(RegressionTest, InputErrorsEndTheRunBeforeTheResultsFileIsMade) {
  writeFile(dir.file("short.txt"), "FID IID age bmi\nF0 I0 1 2\nF1 I1 3\n");
  writeFile(dir.file("unknown.txt"), "F0 I0 1\nF999 I1 2\n");
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"-lr", "-lr-covar", "short.txt", "cc.bed"}, "Line 3 of short.txt has 3 fields, expected 4!\n"},
      {{"-lin", "-lin-covar", "none.txt", "qt.bed"}, "Cannot read covariate file: none.txt!\n"},
      {{"-lin", "-lin-covar", "covariates.txt", "-lin-covar-name", "height", "qt.bed"},
       "Cannot find covariate column: height!\n"},
      {{"-lr", "-lr-covar", "unknown.txt", "cc.bed"},
       "Subject \"F999 I1\" in covariate file unknown.txt\n cannot be found in family file cc.fam!\n"},
      // A covariate file is an input: no output may overwrite it.
      {{"-lr", "-lr-covar", "covariates.txt", "-o", "covariates.txt", "cc.bed"},
       "Output file covariates.txt would overwrite an input file!\n"},
      {{"-lin", "-lin-covar", "covariates.txt", "-log", "./covariates.txt", "qt.bed"},
       "Output file ./covariates.txt would overwrite an input file!\n"},
      {{"-lin", "-lin-covar", "none.txt", "missing.bed"}, "Cannot read binary pedigree file: missing.bed!\n"},
  };
  const std::string covariates = file("covariates.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(dir.file("quiva.out"));
    const RunResult result = run(c.options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(exists("quiva.out"));
    EXPECT_EQ(file("covariates.txt"), covariates);
  }
}

}  // namespace
}  // namespace quiva::test
