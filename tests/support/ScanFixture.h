// A fixture for the pair scans of src/analysis: a small fileset written to a
// temporary directory, the run's pieces made from it as the driver makes
// them, and a fake statistic that checks every pair it is given against the
// fixture's own subject-by-subject tables. Each pair's row shows its case
// total and its controls' cell [1][1], so that the rows of a scan show which
// pairs it computed, in which order, from which tables.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AllStatistics.h"
#include "analysis/PairScan.h"
#include "analysis/ParallelScan.h"
#include "analysis/ProgressMeter.h"
#include "analysis/Statistic.h"
#include "data/DescriptionOfSNPs.h"
#include "data/GenotypePlanes.h"
#include "data/SNPWindowFactory.h"
#include "data/Subjects.h"
#include "support/Fileset.h"
#include "support/LogCapture.h"

namespace quiva::test {

/// The tables of each pair, counted subject by subject from the fileset.
using PairTables = std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<JointGenotypeCounts, JointGenotypeCounts>>;

/// Passes every `passPeriod`-th pair by its SNP numbers; may raise SIGINT
/// at one pair. Clones share the tables and the count of wrong tables.
class FakeStatistic final : public Statistic {
 public:
  struct Settings {
    std::uint32_t passPeriod = 3;
    bool orderIndependent = true;
    bool usesBatches = false;
    /// The pair whose evaluation raises SIGINT; 0, 0 for none.
    std::uint32_t interruptSNP1 = 0;
    std::uint32_t interruptSNP2 = 0;
  };

  FakeStatistic(const Settings& settings, const PairTables& tables)
      : settings(settings), tables(&tables), wrongTables(std::make_shared<std::atomic<int>>(0)) {}

  static bool passes(std::uint32_t passPeriod, std::uint32_t snp1, std::uint32_t snp2) {
    return (7 * snp1 + snp2) % passPeriod == 0;
  }

  std::unique_ptr<Statistic> clone() const override { return std::make_unique<FakeStatistic>(*this); }
  bool getResultsIndependentOfOrder() const override { return settings.orderIndependent; }
  bool getUsesPairBatches() const override { return settings.usesBatches; }
  void evaluateStatistic(const PairView& pair) override {
    ++totalCalculated;
    const auto expected = tables->find({pair.snp1, pair.snp2});
    const bool batchHolds = pair.batch == nullptr || (pair.batch->cases[pair.batchPair].counts == pair.cases->counts &&
                                                      pair.batch->controls[pair.batchPair].counts == pair.controls->counts);
    if (expected == tables->end() || expected->second.first.counts != pair.cases->counts ||
        expected->second.second.counts != pair.controls->counts || !batchHolds) {
      ++*wrongTables;
    }
    if (passes(settings.passPeriod, pair.snp1, pair.snp2)) {
      thresholdPassed = true;
      ++totalPassed;
    }
    if (pair.snp1 == settings.interruptSNP1 && pair.snp2 == settings.interruptSNP2) std::raise(SIGINT);
  }
  void outputHeader(std::ostream& resultsFile) override { resultsFile << "FAKE"; }
  void outputResults(RowText& resultsFile, const PairView& pair) override {
    resultsFile << pair.cases->total << ' ' << pair.controls->counts[1][1];
  }
  void outputSummaryResults() override { outputTotalCounts(); }

  int getWrongTables() const { return *wrongTables; }

 private:
  Settings settings;
  const PairTables* tables;
  std::shared_ptr<std::atomic<int>> wrongTables;
};

/// A run of one fileset or two: its windows and its collection of one fake statistic.
struct ScanSetup {
  std::uint32_t noOfSNPs = 30;
  std::uint32_t noOfSubjects = 70;
  /// Resolved window bounds (no 0 for the last SNP).
  std::uint32_t startSNP1 = 1, endSNP1 = 30, startSNP2 = 1, endSNP2 = 30;
  bool twoFileSets = false;
  MemoryMode memoryMode = MemoryMode::storedPacked;
  std::uint32_t maxResults = 0;
  FakeStatistic::Settings statistic;
};

class ScanFixture {
 public:
  explicit ScanFixture(const ScanSetup& setup) : setup(setup) {
    writeFileset(first, 11);
    if (setup.twoFileSets) writeFileset(second, 12);
    const LogCapture quiet;
    descriptions = std::make_unique<DescriptionOfSNPs>(!setup.twoFileSets);
    descriptions->readBimFile(first.bedFileName(), false);
    if (setup.twoFileSets) descriptions->readBimFile(second.bedFileName(), true);
    subjects = std::make_unique<Subjects>(Subjects::read(first.famFileName()));
    groups = std::make_unique<SubjectGroups>(subjects->getCaseControls());
    for (const auto& [snp1, snp2] : computedPairs()) tables[{snp1, snp2}] = countPair(snp1, snp2);
    windows = std::make_unique<SNPWindowFactory>(setup.noOfSubjects, first.bedFileName(),
                                                 (setup.twoFileSets ? second : first).bedFileName(),
                                                 setup.memoryMode, groups.get());
    scan = std::make_unique<PairScan>(setup.startSNP1, setup.endSNP1, setup.startSNP2, setup.endSNP2,
                                      setup.twoFileSets, 1000, *descriptions, *groups, true, GenotypeTables::both);
    std::vector<std::unique_ptr<Statistic>> list;
    list.push_back(std::make_unique<FakeStatistic>(setup.statistic, tables));
    statistics = std::make_unique<AllStatistics>(std::move(list), descriptions.get(), FilterType::all,
                                                 setup.maxResults);
  }

  /// The pairs a scan computes, in its order, found without its skip rule:
  /// every unordered pair of two SNPs once, first-window SNP first when the
  /// other order is not there, the smaller first when it is.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> computedPairs() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    auto inFirst = [&](std::uint32_t snp) { return snp >= setup.startSNP1 && snp <= setup.endSNP1; };
    auto inSecond = [&](std::uint32_t snp) { return snp >= setup.startSNP2 && snp <= setup.endSNP2; };
    for (std::uint32_t i = setup.startSNP1; i <= setup.endSNP1; ++i) {
      for (std::uint32_t j = setup.startSNP2; j <= setup.endSNP2; ++j) {
        if (!setup.twoFileSets && (i == j || (i > j && inFirst(j) && inSecond(i)))) continue;
        pairs.emplace_back(i, j);
      }
    }
    return pairs;
  }

  /// The rows of the passing pairs, in the scan's order.
  std::vector<std::string> expectedRows() const {
    std::vector<std::string> rows;
    for (const auto& [snp1, snp2] : computedPairs()) {
      if (!FakeStatistic::passes(setup.statistic.passPeriod, snp1, snp2)) continue;
      const auto& [cases, controls] = tables.at({snp1, snp2});
      std::ostringstream row;
      row << snp1 << " 1 rs" << snp1 << ' ' << 1000 * snp1 << ' ' << snp2 << " 1 rs" << snp2 << ' ' << 1000 * snp2
          << ' ' << cases.total << ' ' << controls.counts[1][1];
      rows.push_back(row.str());
    }
    return rows;
  }

  /// Scans on the calling thread into the results file; its rows after the header.
  std::vector<std::string> scanOnOneThread(ScanEnd* end = nullptr) {
    const LogCapture quiet;
    statistics->openResultsFile(resultsFileName());
    std::unique_ptr<SNPWindow> window1 = windows->makeFirstWindow(setup.startSNP1);
    std::unique_ptr<SNPWindow> window2 = windows->makeSecondWindow(setup.startSNP2, setup.endSNP2);
    JointGenotypeCounts cases, controls;
    const ScanEnd scanEnd = scan->scanPairs(setup.startSNP1, setup.endSNP1,
                                            {window1.get(), window2.get(), &cases, &controls, statistics.get(),
                                             &computed, nullptr});
    if (end != nullptr) *end = scanEnd;
    statistics->closeResultsFile();
    log = quiet.text();
    return resultRows();
  }
  /// The same on `threads` workers; `finished` false when interrupted.
  std::vector<std::string> scanInParallel(std::uint32_t threads, bool* finished = nullptr) {
    const LogCapture quiet;
    std::unique_ptr<SNPWindow> window2 = windows->makeSecondWindow(setup.startSNP2, setup.endSNP2);
    ProgressMeter progress(0);
    const bool done =
        scanPairsInParallel({*scan, *windows, *window2, *statistics, resultsFileName()}, threads, computed, progress);
    if (finished != nullptr) *finished = done;
    statistics->closeResultsFile();
    log = quiet.text();
    return resultRows();
  }

  std::string resultsFileName() const { return resultsName.empty() ? dir.file("scan.out") : resultsName; }
  const FakeStatistic& statistic() const {
    return static_cast<const FakeStatistic&>(*statistics->getStatistics().front());
  }

  ScanSetup setup;
  TempDir dir;
  Fileset first{dir, "first"};
  Fileset second{dir, "second"};
  std::unique_ptr<DescriptionOfSNPs> descriptions;
  std::unique_ptr<Subjects> subjects;
  std::unique_ptr<SubjectGroups> groups;
  PairTables tables;
  std::unique_ptr<SNPWindowFactory> windows;
  std::unique_ptr<PairScan> scan;
  std::unique_ptr<AllStatistics> statistics;
  /// Pairs computed by the scans so far.
  std::uint64_t computed = 0;
  /// What the last scan printed.
  std::string log;
  /// Another results file than the directory's scan.out, when not empty.
  std::string resultsName;

 private:
  void writeFileset(Fileset& fileset, unsigned seed) {
    std::mt19937 random(seed);
    // Missing genotypes now and then; cases and controls alternate (the
    // Fileset default), and every tenth subject has no status.
    std::discrete_distribution<int> code({40, 30, 20, 10});
    fileset.genotypes.assign(setup.noOfSNPs, GenotypeRow(setup.noOfSubjects));
    for (GenotypeRow& row : fileset.genotypes) {
      for (std::uint8_t& g : row) g = static_cast<std::uint8_t>(code(random));
    }
    for (std::uint32_t s = 0; s < setup.noOfSubjects; ++s) {
      fileset.phenotypes.push_back(s % 10 == 9 ? "-9" : s % 2 == 0 ? "2" : "1");
    }
    fileset.write();
  }
  std::pair<JointGenotypeCounts, JointGenotypeCounts> countPair(std::uint32_t snp1, std::uint32_t snp2) const {
    const GenotypeRow& a = first.genotypes[snp1 - 1];
    const GenotypeRow& b = (setup.twoFileSets ? second : first).genotypes[snp2 - 1];
    std::pair<JointGenotypeCounts, JointGenotypeCounts> counts;
    for (std::uint32_t s = 0; s < setup.noOfSubjects; ++s) {
      const std::uint8_t status = subjects->getCaseControls()[s];
      if (status == 2) counts.first.addCount(a[s], b[s]);
      if (status == 1) counts.second.addCount(a[s], b[s]);
    }
    return counts;
  }
  std::vector<std::string> resultRows() const {
    std::istringstream text(readFile(resultsFileName()));
    std::vector<std::string> rows;
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 FAKE");
    while (std::getline(text, line)) rows.push_back(line);
    return rows;
  }
};

}  // namespace quiva::test
