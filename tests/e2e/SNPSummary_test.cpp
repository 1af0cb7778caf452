// The per-SNP summary (-snp-summary): what it holds, checked against the
// results file and the log of the same run, and that every way of running a
// scan (threads, tiles, memory modes, the results maximum) writes the one
// summary of the plain one-thread run.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

#include "e2e/E2e.h"
#include "support/Gzip.h"

namespace quiva::test {
namespace {

using Table = std::vector<std::vector<std::string>>;

/// The whitespace-separated fields of each line of `text`.
Table readTable(const std::string& text) {
  Table table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    table.emplace_back();
    for (std::string word; words >> word;) table.back().push_back(word);
  }
  return table;
}

/// Each tested statistic's "Total SNP pairs calculated: " and "Total SNP
/// pair statistics passing threshold: " in the log, in order (the linkage
/// statistics print only the first and are left out).
std::vector<std::pair<std::uint64_t, std::uint64_t>> testTotals(const std::string& log) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> totals;
  static const std::regex pair("Total SNP pairs calculated: ([0-9]+)\nTotal SNP pair statistics passing threshold: ([0-9]+)\n");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), pair); it != std::sregex_iterator(); ++it) {
    totals.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
  }
  return totals;
}

/// Checks a summary against the results file of its run and the totals of
/// its statistics (testTotals): its rows are the SNPs `snps` (SET and SNP)
/// with the descriptions of the results; each statistic's smallest p-value
/// and partner are those of its columns ending in "_P" in the rows (a tie to
/// the lower partner); its pairs add up to twice the totals. `twoFilesets`:
/// the second SNP of a row belongs to set 2. Each statistic's prefix must be
/// its own.
void expectSummaryOfRun(const std::string& summary, const std::string& results,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& totals,
                        const std::vector<std::pair<int, int>>& snps, bool twoFilesets) {
  const Table summaryRows = readTable(summary);
  ASSERT_FALSE(summaryRows.empty());
  const std::vector<std::string>& header = summaryRows[0];
  std::vector<std::string> prefixes;
  for (const std::string& name : header) {
    if (name.ends_with("_MIN_P")) prefixes.push_back(name.substr(0, name.size() - 6));
  }
  ASSERT_EQ(header.size(), 5 + 5 * prefixes.size());

  // The results, line by line: the columns of each statistic's p-values.
  std::istringstream lines(results);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::vector<std::string> resultsHeader = readTable(line)[0];
  std::vector<std::vector<std::size_t>> pColumns(prefixes.size());
  for (std::size_t k = 0; k < prefixes.size(); ++k) {
    for (std::size_t c = 8; c < resultsHeader.size(); ++c) {
      const std::string& name = resultsHeader[c];
      if (name.starts_with(prefixes[k] + "_") && name.ends_with("_P")) pColumns[k].push_back(c);
    }
  }
  struct Best {
    double p;
    int partner;
    std::string id;
  };
  // (statistic, set, snp) -> best; (set, snp) -> the SNP's columns.
  std::map<std::tuple<std::size_t, int, int>, Best> best;
  std::map<std::pair<int, int>, std::vector<std::string>> described;
  std::vector<std::string> row;
  while (std::getline(lines, line)) {
    row.clear();
    std::istringstream words(line);
    for (std::string word; words >> word;) row.push_back(std::move(word));
    const std::pair<int, int> first{1, std::stoi(row[0])};
    const std::pair<int, int> second{twoFilesets ? 2 : 1, std::stoi(row[4])};
    described.try_emplace(first, std::vector<std::string>{row[1], row[2], row[3]});
    described.try_emplace(second, std::vector<std::string>{row[5], row[6], row[7]});
    for (std::size_t k = 0; k < prefixes.size(); ++k) {
      double smallest = std::numeric_limits<double>::infinity();
      for (const std::size_t c : pColumns[k]) {
        if (row[c] != "NA" && row[c] != "nan") smallest = std::min(smallest, std::strtod(row[c].c_str(), nullptr));
      }
      if (std::isinf(smallest)) continue;
      for (const auto& [snp, partner, partnerId] :
           {std::tuple{first, second.second, &row[6]}, std::tuple{second, first.second, &row[2]}}) {
        const auto [found, added] = best.try_emplace(std::tuple{k, snp.first, snp.second}, Best{smallest, partner, *partnerId});
        if (!added && (smallest < found->second.p || (smallest == found->second.p && partner < found->second.partner))) {
          found->second = {smallest, partner, *partnerId};
        }
      }
    }
  }

  ASSERT_EQ(summaryRows.size(), snps.size() + 1);
  std::vector<std::uint64_t> tested(prefixes.size()), passed(prefixes.size());
  for (std::size_t r = 1; r < summaryRows.size(); ++r) {
    const std::vector<std::string>& row = summaryRows[r];
    ASSERT_EQ(row.size(), header.size()) << r;
    const std::pair<int, int> snp{std::stoi(row[0]), std::stoi(row[1])};
    EXPECT_EQ(snp, snps[r - 1]);
    if (described.count(snp) != 0) {
      EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 5), described[snp]);
    }
    for (std::size_t k = 0; k < prefixes.size(); ++k) {
      const std::size_t c = 5 + 5 * k;
      tested[k] += std::stoull(row[c]);
      passed[k] += std::stoull(row[c + 1]);
      EXPECT_LE(std::stoull(row[c + 1]), std::stoull(row[c]));
      const auto found = best.find(std::tuple{k, snp.first, snp.second});
      if (found == best.end()) {
        EXPECT_EQ(std::vector<std::string>(row.begin() + c + 2, row.begin() + c + 5),
                  (std::vector<std::string>{"NA", "NA", "NA"}))
            << prefixes[k] << " of SNP " << snp.second;
        continue;
      }
      EXPECT_EQ(std::strtod(row[c + 2].c_str(), nullptr), found->second.p) << prefixes[k] << " of SNP " << snp.second;
      EXPECT_EQ(row[c + 3], std::to_string(found->second.partner)) << prefixes[k] << " of SNP " << snp.second;
      EXPECT_EQ(row[c + 4], found->second.id);
    }
  }
  ASSERT_EQ(totals.size(), prefixes.size());
  for (std::size_t k = 0; k < prefixes.size(); ++k) {
    EXPECT_EQ(tested[k], 2 * totals[k].first) << prefixes[k];
    EXPECT_EQ(passed[k], 2 * totals[k].second) << prefixes[k];
  }
}

/// SNPs first to last of set `set`.
std::vector<std::pair<int, int>> snpRange(int set, int first, int last,
                                          std::vector<std::pair<int, int>> snps = {}) {
  for (int snp = first; snp <= last; ++snp) snps.emplace_back(set, snp);
  return snps;
}

class SNPSummaryTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(40, 150, 29, 25);
    data.write();
    Fileset second = fileset("second");
    second.genotypes = randomGenotypes(7, 150, 31, 25);
    for (int k = 1; k <= 7; ++k) second.snps.push_back({"3", "b" + std::to_string(k), std::to_string(500 * k)});
    second.write();
    Fileset tiny = fileset("tiny");
    tiny.genotypes = randomGenotypes(5, 200, 3, 10);
    tiny.write();
    writeFile(dir.file("data.cov"), ageCovariates(150));
  }

  /// Runs `options` writing s.txt, r.out and r.log; ends the test when the run fails.
  RunResult runWithSummary(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"-snp-summary", "s.txt", "-o", "r.out", "-log", "r.log"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result;
  }
  void expectSummaryOfThisRun(const std::vector<std::pair<int, int>>& snps, bool twoFilesets = false) const {
    expectSummaryOfRun(file("s.txt"), file("r.out"), testTotals(logText("r.log")), snps, twoFilesets);
  }
};

TEST_F(SNPSummaryTest, AWholeSummaryOfASmallScan) {
  // Joint effects passes 6 of the 10 pairs; under -filter-all the adjusted
  // Wu test sees only those and passes 4, the logistic test sees those 4
  // and writes no columns (-lr-so); D' has no p-value. The smallest p-value
  // is that of either part of a test.
  const RunResult result = runWithSummary({"-je", "-je-th", "0.4", "-je-cellmin", "1", "-awu", "-awu-th", "0.5",
                                           "-lr", "-lr-th", "0.9", "-lr-so", "-dprime", "tiny.bed"});
  EXPECT_NE(result.out.find("Log file: r.log\nSNP summary file: s.txt\n"), std::string::npos) << result.out;
  EXPECT_EQ(file("s.txt"),
            "SET SNP CHR ID BP JE_TESTED JE_PASSED JE_MIN_P JE_BEST_SNP JE_BEST_ID"
            " AWU_TESTED AWU_PASSED AWU_MIN_P AWU_BEST_SNP AWU_BEST_ID LR_TESTED LR_PASSED LR_MIN_P LR_BEST_SNP LR_BEST_ID\n"
            "1 1 1 rs1 1000 4 1 0.308776 4 rs4 1 1 0.295666 4 rs4 1 1 NA NA NA\n"
            "1 2 1 rs2 2000 4 2 0.0779431 3 rs3 2 2 0.285869 3 rs3 2 2 NA NA NA\n"
            "1 3 1 rs3 3000 4 3 0.0779431 2 rs2 3 1 0.285869 2 rs2 1 1 NA NA NA\n"
            "1 4 1 rs4 4000 4 4 0.00185341 5 rs5 4 3 0.00769244 5 rs5 3 3 NA NA NA\n"
            "1 5 1 rs5 5000 4 2 0.00185341 4 rs4 2 1 0.00769244 4 rs4 1 1 NA NA NA\n");
  expectSummaryOfThisRun(snpRange(1, 1, 5));
}

TEST_F(SNPSummaryTest, AgreesWithTheResultsAndTheTotalsOfItsRun) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<int, int>> snps;
    bool twoFilesets = false;
  };
  const std::vector<Case> cases = {
      {{"-je", "-je-th", "0.2", "-awu", "-awu-th", "0.05", "-wz", "-afe", "-boost", "-boost-th", "0.3", "-lr", "-lin",
        "-rsq", "-filter-any", "data.bed"},
       snpRange(1, 1, 40)},
      {{"-je", "-je-th", "0.3", "-awu", "-awu-th", "0.1", "-lr", "-lr-th", "0.2", "-filter-all", "data.bed"},
       snpRange(1, 1, 40)},
      // A suppressed test counts its pairs and has no p-value.
      {{"-je", "-je-th", "0.3", "-je-so", "-awu", "-awu-th", "0.2", "-filter-any", "data.bed"}, snpRange(1, 1, 40)},
      // Overlapping windows, and windows apart: the SNPs of either.
      {{"-je-th", "0.3", "-snp1", "5", "20", "-snp2", "15", "36", "data.bed"}, snpRange(1, 5, 36)},
      {{"-je-th", "0.9", "-snp1", "1", "8", "-snp2", "25", "30", "data.bed"}, snpRange(1, 25, 30, snpRange(1, 1, 8))},
      {{"-je-th", "0.5", "-awu", "-awu-th", "0.3", "-filter-any", "-snp1", "3", "30", "data.bed", "second.bed"},
       snpRange(2, 1, 7, snpRange(1, 3, 30)),
       true},
      // The covariate kernels of both regressions.
      {{"-lr", "-lr-th", "0.3", "-lr-covar", "data.cov", "-lin", "-lin-th", "0.3", "-lin-covar", "data.cov",
        "-filter-any", "data.bed"},
       snpRange(1, 1, 40)},
      // The pair that exceeds the maximum is counted, its p-values are not written.
      {{"-je-th", "1", "-je-cellmin", "0", "-max", "25", "data.bed"}, snpRange(1, 1, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1] + " " + c.options[2]);
    runWithSummary(c.options);
    EXPECT_GT(readTable(file("r.out")).size(), 5u);
    expectSummaryOfThisRun(c.snps, c.twoFilesets);
  }
  // The maximum's run: 26 pairs counted, 25 rows.
  const Table summary = readTable(file("s.txt"));
  std::uint64_t tested = 0;
  for (std::size_t r = 1; r < summary.size(); ++r) tested += std::stoull(summary[r][5]);
  EXPECT_EQ(tested, 2 * 26u);
}

TEST_F(SNPSummaryTest, EveryWayOfScanningWritesTheSummaryOfThePlainOneThreadRun) {
  // 40,000 subjects make tiles of about 17 second-window SNPs.
  Fileset wide = fileset("wide");
  wide.genotypes = randomGenotypes(90, 40000, 37, 50);
  wide.write();
  const std::vector<std::vector<std::string>> runs = {
      {"-je", "-je-th", "0.3", "-je-cellmin", "2", "-awu", "-awu-th", "0.1", "-filter-all", "data.bed"},
      {"-je-th", "0.5", "-afe", "-afe-th", "0.2", "-lr", "-lr-th", "0.5", "-filter-any", "data.bed"},
      // The results maximum: a block beyond it is scanned again on one thread.
      {"-je-th", "0.5", "-je-cellmin", "1", "-max", "37", "data.bed"},
      {"-je-th", "1", "-je-cellmin", "0", "-wz", "-max", "400", "-filter-any", "data.bed"},
      {"-je-th", "0.6", "-lr", "-lr-th", "0.3", "-snp1", "3", "30", "data.bed", "second.bed"},
      {"-lr", "-lr-th", "0.4", "-lr-covar", "data.cov", "-lin", "-lin-th", "0.4", "-lin-covar", "data.cov",
       "-filter-any", "data.bed"},
      {"-je-th", "0.3", "-awu", "-awu-th", "0.3", "-filter-any", "wide.bed"},
      {"-je-th", "0.5", "-max", "900", "-snp1", "4", "80", "-snp2", "9", "88", "wide.bed"},
  };
  for (const auto& options : runs) {
    std::string single;
    for (const std::string way : {"1", "2", "3", "8", "3 -mem0", "3 -mem2"}) {
      std::istringstream words(way);
      std::vector<std::string> arguments = {"-snp-summary", "s.txt", "-threads"};
      for (std::string word; words >> word;) arguments.push_back(word);
      arguments.insert(arguments.end(), options.begin(), options.end());
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      if (single.empty()) {
        single = file("s.txt");
        EXPECT_GT(std::count(single.begin(), single.end(), '\n'), 30);
      } else {
        EXPECT_EQ(file("s.txt"), single) << "-threads " << way << ' ' << options[1];
      }
    }
  }
}

TEST_F(SNPSummaryTest, ANameEndingInGzIsCompressed) {
  runWithSummary({"-je-th", "0.3", "data.bed"});
  const std::string plain = file("s.txt");
  const RunResult result = run({"-snp-summary", "s.txt.gz", "-je-th", "0.3", "data.bed"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const Gunzipped packed = gunzip(file("s.txt.gz"));
  EXPECT_TRUE(packed.whole);
  EXPECT_EQ(packed.text, plain);
}

TEST_F(SNPSummaryTest, NamesThatWouldOverwriteAnotherFileOrCannotBeWrittenAreRefused) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-snp-summary", "data.bim"}, "Output file data.bim would overwrite an input file!\n"},
      {{"-snp-summary", "./quiva.out"}, "Output file ./quiva.out would overwrite the results file!\n"},
      {{"-snp-summary", "run.log", "-log", "run.log"}, "Output file run.log would overwrite the log file!\n"},
      {{"-snp-summary", "nowhere/s.txt"}, "Cannot write SNP summary file: nowhere/s.txt!\n"},
  };
  for (const auto& [options, message] : cases) {
    writeFile(dir.file("quiva.out"), "earlier results\n");
    std::vector<std::string> arguments = options;
    arguments.push_back("data.bed");
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << message;
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(file("quiva.out"), "earlier results\n");
  }
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::remove(dir.file("quiva.log"));
    const RunResult full = run({"-snp-summary", "/dev/full", "data.bed"});
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err, "Cannot write SNP summary file: /dev/full!\n");
    EXPECT_FALSE(exists("quiva.log"));
  }
  // A run that fails before its scan leaves an earlier summary as it was;
  // the log of an option error does not overwrite it.
  writeFile(dir.file("s.txt"), "earlier summary\n");
  RunResult result = run({"-snp-summary", "s.txt", "-snp1", "30", "50", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  result = run({"-snp-summary", "s.txt", "-log", "s.txt", "-bogus", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.err.ends_with("Output file s.txt would overwrite the SNP summary file!\n")) << result.err;
  EXPECT_EQ(file("s.txt"), "earlier summary\n");
}

TEST_F(SNPSummaryTest, AnInterruptedRunWritesTheSummaryOfThePairsItCounted) {
  // 12.5 million pairs, of which about 1% get a row.
  Fileset big = fileset("big");
  big.genotypes = randomGenotypes(5000, 400, 9, 0);
  big.write();
  // -mem1 shares the threads' blocks out tile by tile.
  for (const auto& [threads, memory] : {std::pair{"1", "-mem0"}, std::pair{"3", "-mem0"}, std::pair{"3", "-mem1"}}) {
    SCOPED_TRACE(std::string(threads) + " " + memory);
    const RunResult result =
        runQuivaWithSignal({"-snp-summary", "s.txt", "-threads", threads, memory, "-je-th", "0.01", "-je-cellmin", "0",
                            "big.bed"},
                           dir.path().string(), SIGINT, 300);
    ASSERT_EQ(result.exitStatus, 130) << "finished before the signal? " << result.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.err, match, std::regex("Interrupted after ([0-9]+) SNP pairs computed\n")));
    // Each pair computed is counted, and passes exactly when it has a row.
    const std::uint64_t computed = std::stoull(match[1]);
    const std::uint64_t rows = readTable(file("quiva.out")).size() - 1;
    // A block scanned tile by tile keeps none of its pairs when interrupted.
    if (std::string(memory) == "-mem0") {
      EXPECT_GT(rows, 0u);
    }
    expectSummaryOfRun(file("s.txt"), file("quiva.out"), {{computed, rows}}, snpRange(1, 1, 5000), false);
  }
}

}  // namespace
}  // namespace quiva::test
