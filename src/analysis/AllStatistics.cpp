/*
 * Runs a list of statistics on one SNP pair at a time, decides by the filter whether the pair
 * earns a row, and builds that row as text. The pair loop calls evaluateStatistics first and
 * outputResults next for a pair that passed, since the row is printed from what the statistics
 * just computed. The run's own collection buffers rows and writes them to its file; a scan block's
 * collection only keeps them, to be merged through appendRows and addTotals. An optional per-SNP
 * summary is fed from the same totals and printed p-values.
 */
#include "analysis/AllStatistics.h"

#include "data/DescriptionOfSNPs.h"
#include "base/Output.h"

namespace quiva {

AllStatistics::AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics,
                             const DescriptionOfSNPs* snpDescriptions, FilterType filterType,
                             std::uint32_t maxResults)
    : statistics(std::move(statistics)),
      filterType(filterType),
      maxResults(maxResults),
      snpDescriptions(snpDescriptions) {}

// The unnamed tag only selects this overload; the one difference is ofScanBlock, which stops
// outputResults from writing to a file or reporting the maximum.
AllStatistics::AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics,
                             const DescriptionOfSNPs* snpDescriptions, FilterType filterType,
                             std::uint32_t maxResults, ScanBlock)
    : statistics(std::move(statistics)),
      filterType(filterType),
      maxResults(maxResults),
      ofScanBlock(true),
      snpDescriptions(snpDescriptions) {}

// Only makeScanBlock sets snpSummaryOfRun, so the run's own collection skips this. The run's
// summary must outlive its blocks, as the part is handed back through a plain pointer.
AllStatistics::~AllStatistics() {
  if (snpSummaryOfRun != nullptr) snpSummaryOfRun->returnPart(std::move(snpSummary));
}

std::unique_ptr<AllStatistics> AllStatistics::makeScanBlock() const {
  auto block = std::make_unique<AllStatistics>(cloneStatistics(), snpDescriptions, filterType,
                                               static_cast<std::uint32_t>(maxResults), ScanBlock{});
  if (snpSummary != nullptr) {
    block->snpSummary = snpSummary->takePart();
    block->snpSummaryOfRun = snpSummary.get();
    // Must run on the block itself: the pointers have to refer to its clones, not to the run's
    // statistics.
    block->findSummarizedStatistics();
  }
  return block;
}

OutputFile::OpenStatus AllStatistics::tryOpenResultsFile(const std::string& name) {
  // Kept before opening, because the failure messages name the file from this member.
  resultsFileName = name;
  const OutputFile::OpenStatus status = resultsFile.open(name, OutputFile::compressionOfName(name));
  if (status == OutputFile::OpenStatus::opened) outputHeader();
  return status;
}

void AllStatistics::openResultsFile(const std::string& name) {
  const OutputFile::OpenStatus status = tryOpenResultsFile(name);
  if (status != OutputFile::OpenStatus::opened) reportResultsFileNotOpened(status);
  // Catches a header row that could not be written although the file opened.
  checkResultsFile();
}

void AllStatistics::reportResultsFileNotOpened(OutputFile::OpenStatus status) const {
  if (status == OutputFile::OpenStatus::inUse) fail("Results file " + resultsFileName + " is in use by another run!\n");
  fail("Cannot write results file: " + resultsFileName + "!\n");
}

void AllStatistics::checkResultsFile() {
  if (!resultsFile) fail("Cannot write results file: " + resultsFileName + "!\n");
}

void AllStatistics::writeRows() {
  resultsFile.write(rows.view().data(), static_cast<std::streamsize>(rows.size()));
  rows.clear();
  checkResultsFile();
}

void AllStatistics::closeResultsFile() {
  // Makes the call harmless before the file is opened, as when a run is interrupted early, and
  // when repeated.
  if (!resultsFile.isOpen()) return;
  writeRows();
  resultsFile.close();
  // Checked again after closing, since output still buffered may fail only then.
  checkResultsFile();
}

bool AllStatistics::getCalcJointGenotypes() const {
  for (const auto& statistic : statistics) {
    if (statistic->getCalcJointGenotypes()) return true;
  }
  return false;
}

GenotypeTables AllStatistics::getTablesRead() const {
  GenotypeTables tables = GenotypeTables::none;
  for (const auto& statistic : statistics) tables = tables | statistic->getTablesRead();
  return tables;
}

// One order-dependent statistic is enough to make the answer false; an empty list gives true.
bool AllStatistics::getResultsIndependentOfOrder() const {
  for (const auto& statistic : statistics) {
    if (!statistic->getResultsIndependentOfOrder()) return false;
  }
  return true;
}

bool AllStatistics::getUsesPairBatches() const {
  for (const auto& statistic : statistics) {
    if (statistic->getUsesPairBatches()) return true;
  }
  return false;
}

bool AllStatistics::evaluateStatistics(const PairView& pair) {
  // Under the "all" filter the loop may stop early, so flags are cleared up front; otherwise a
  // statistic not reached would still show the previous pair's pass, which countSummaryPair reads.
  for (auto& statistic : statistics) statistic->setThresholdPassedFalse();

  if (filterType == FilterType::all) {
    for (auto& statistic : statistics) {
      statistic->evaluateStatistic(pair);
      if (!statistic->getThresholdPassed()) return false;
    }
    return true;
  }

  // No early exit here: a row prints the columns of all the statistics, so each must have
  // evaluated this pair even after one has passed.
  bool anyPassed = false;
  for (auto& statistic : statistics) {
    statistic->evaluateStatistic(pair);
    anyPassed = anyPassed || statistic->getThresholdPassed();
  }
  return anyPassed;
}

void AllStatistics::outputHeader() {
  resultsFile << "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2";
  for (auto& statistic : statistics) {
    resultsFile << ' ';
    statistic->outputHeader(resultsFile);
  }
  resultsFile << '\n';
}

bool AllStatistics::outputResults(const PairView& pair) {
  const std::uint32_t snp1 = pair.snp1;
  const std::uint32_t snp2 = pair.snp2;
  // The refusal comes with the first row beyond the maximum: with maxResults 3, rows one to three
  // are written and the fourth call returns false. Exactly three rows leave maximumReached false.
  if (maxResults != 0 && noResults >= maxResults) {
    if (!ofScanBlock) {
      reportMaximumExceeded();
    } else {
      maximumReached = true;
    }
    return false;
  }
  // Rebuilds the first four columns only when SNP1 changes, so a run of rows with the same SNP1
  // looks them up once.
  if (snp1 != describedSNP1) {
    const SNPInfo& info1 = snpDescriptions->getSNP1Info(snp1);
    RowText columns;
    columns << snp1 << ' ' << info1.chromosome << ' ' << info1.name << ' ' << info1.bpPosition << ' ';
    snp1Columns = columns.take();
    describedSNP1 = snp1;
  }
  const SNPInfo& info2 = snpDescriptions->getSNP2Info(snp2);
  rows << snp1Columns << snp2 << ' ' << info2.chromosome << ' ' << info2.name << ' ' << info2.bpPosition;
  for (auto& statistic : statistics) {
    rows << ' ';
    statistic->outputResults(rows, pair);
  }
  rows << '\n';
  ++noResults;
  // Follows the statistics' outputResults, because the summary takes the smallest p-value printed
  // in this row.
  if (snpSummary != nullptr) addSummaryRow(snp1, snp2);
  if (!ofScanBlock && rows.size() >= resultsWriteSize) writeRows();
  return true;
}

void AllStatistics::reportMaximumExceeded() {
  maximumReached = true;
  outErr("Total number of results have exceeded the maximum allowed(");
  outErr(maxResults);
  outErr(")!\n\n");
}

void AllStatistics::outputSummaries() {
  for (auto& statistic : statistics) statistic->outputSummaryResults();
  out("Number of SNP pairs with results: ");
  out(noResults);
  out("\n");
}

bool AllStatistics::appendRows(std::string_view blockRows, std::uint64_t noOfRows) {
  // Rows still held here are older than the block's, so they go out first to keep the file in
  // order.
  if (!rows.empty()) {
    resultsFile.write(rows.view().data(), static_cast<std::streamsize>(rows.size()));
    rows.clear();
  }
  resultsFile.write(blockRows.data(), static_cast<std::streamsize>(blockRows.size()));
  noResults += noOfRows;
  return static_cast<bool>(resultsFile);
}

void AllStatistics::addTotals(const AllStatistics& other) {
  // Pairs statistics by position without a check; `other` must hold the same list in the same
  // order, as clones from makeScanBlock do.
  for (std::size_t k = 0; k < statistics.size(); ++k) statistics[k]->addTotals(*other.statistics[k]);
  if (snpSummary != nullptr && other.snpSummary != nullptr) {
    snpSummary->add(*other.snpSummary);
    // The merge raised the totals; without a new baseline the next countSummaryPair would take
    // that jump for a calculated pair.
    noteSummaryTotals();
  }
}

void AllStatistics::findSummarizedStatistics() {
  summarizedStatistics.clear();
  for (const auto& statistic : statistics) {
    if (statistic->getSNPSummaryPrefix() != nullptr) summarizedStatistics.push_back(statistic.get());
  }
  rowPvalues.assign(summarizedStatistics.size(), SNPSummary::noPvalue);
  noteSummaryTotals();
}

void AllStatistics::keepSNPSummary(const SNPSummaryLayout& layout) {
  // Comes first because the summary is sized by the number of statistics found.
  findSummarizedStatistics();
  snpSummary = std::make_unique<SNPSummary>(layout, summarizedStatistics.size());
}

void AllStatistics::countSummaryPair(std::uint32_t snp1, std::uint32_t snp2) {
  // What the pair added to each statistic's totals: exactly what its
  // summary reports, also where a test does not count a pair it cannot
  // test. A pair passes when it sets the pass flag, which adds it to the
  // passing total.
  snpSummary->countPair(snp1, snp2, [this](std::size_t k) {
    const Statistic& statistic = *summarizedStatistics[k];
    const std::uint64_t calculated = statistic.getTotalCalculated();
    const std::uint32_t counted = calculated != calculatedSeen[k] ? 1 : 0;
    calculatedSeen[k] = calculated;
    // Bit 1 means calculated, bit 2 passed: a total going from 41 to 42 with the flag set gives 3,
    // an unchanged total without it gives 0.
    return counted | (statistic.getThresholdPassed() ? 2u : 0u);
  });
}

void AllStatistics::noteSummaryTotals() {
  calculatedSeen.resize(summarizedStatistics.size());
  for (std::size_t k = 0; k < summarizedStatistics.size(); ++k) {
    calculatedSeen[k] = summarizedStatistics[k]->getTotalCalculated();
  }
}

void AllStatistics::addSummaryRow(std::uint32_t snp1, std::uint32_t snp2) {
  for (std::size_t k = 0; k < summarizedStatistics.size(); ++k) {
    rowPvalues[k] = SNPSummary::printedValue(summarizedStatistics[k]->takeSmallestPrintedPvalue());
  }
  snpSummary->addRow(snp1, snp2, rowPvalues.data());
}

// Needs a summary from keepSNPSummary, as snpSummary is used unchecked. Prefixes follow the order
// of summarizedStatistics, the same index under which counts and p-values were added.
void AllStatistics::writeSNPSummary(const std::string& name) const {
  OutputFile file;
  const OutputFile::OpenStatus status = file.open(name, OutputFile::compressionOfName(name));
  if (status == OutputFile::OpenStatus::inUse) fail("SNP summary file " + name + " is in use by another run!\n");
  if (status == OutputFile::OpenStatus::opened) {
    std::vector<const char*> prefixes;
    for (const Statistic* statistic : summarizedStatistics) prefixes.push_back(statistic->getSNPSummaryPrefix());
    snpSummary->write(file, *snpDescriptions, prefixes);
    file.close();
  }
  // Covers both a file that could not be opened and a write or close that failed.
  if (!file) fail("Cannot write SNP summary file: " + name + "!\n");
}

std::vector<std::unique_ptr<Statistic>> AllStatistics::cloneStatistics() const {
  std::vector<std::unique_ptr<Statistic>> clones;
  for (const auto& statistic : statistics) clones.push_back(statistic->clone());
  return clones;
}

}  // namespace quiva
