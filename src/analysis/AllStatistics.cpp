#include "analysis/AllStatistics.h"

#include "data/DescriptionOfSNPs.h"
#include "main/Output.h"

namespace quiva {

AllStatistics::AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics,
                             const DescriptionOfSNPs* snpDescriptions, std::uint32_t filterType,
                             std::uint32_t maxResults)
    : rows(&resultsFile),
      statistics(std::move(statistics)),
      filterType(filterType),
      maxResults(maxResults),
      snpDescriptions(snpDescriptions) {
  for (auto& statistic : this->statistics) statistic->setPairBatch(&pairBatch);
}

AllStatistics::AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics,
                             const DescriptionOfSNPs* snpDescriptions, std::uint32_t filterType,
                             std::uint32_t maxResults, std::ostream& rows)
    : rows(&rows),
      statistics(std::move(statistics)),
      filterType(filterType),
      maxResults(maxResults),
      reportMaximum(false),
      snpDescriptions(snpDescriptions) {
  for (auto& statistic : this->statistics) statistic->setPairBatch(&pairBatch);
}

void AllStatistics::openResultsFile(const std::string& name) {
  resultsFileName = name;
  resultsFile.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  checkResultsFile();
  outputHeader();
  checkResultsFile();
}

void AllStatistics::checkResultsFile() {
  if (resultsFile) return;
  outErr("Cannot write results file: ");
  outErr(resultsFileName);
  outErr("!\n");
  exitWithError();
}

void AllStatistics::closeResultsFile() {
  resultsFile.flush();
  checkResultsFile();
  resultsFile.close();
  checkResultsFile();
}

void AllStatistics::addSNPWindows(const SNPWindow* window1, const SNPWindow* window2) {
  for (auto& statistic : statistics) statistic->setSNPWindows(window1, window2);
}

void AllStatistics::setJointGenoTypeCounts(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls) {
  for (auto& statistic : statistics) statistic->setJointGenoTypeCounts(cases, controls);
}

bool AllStatistics::getCalcJointGenotypes() const {
  for (const auto& statistic : statistics) {
    if (statistic->getCalcJointGenotypes()) return true;
  }
  return false;
}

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

bool AllStatistics::evaluateStatistics(const bool& tooClose, std::size_t batchPair) {
  for (auto& statistic : statistics) statistic->setThresholdPassedFalse();

  if (filterType == filterAll) {
    for (auto& statistic : statistics) {
      statistic->setBatchPair(batchPair);
      statistic->evaluateStatistic(tooClose);
      if (!statistic->getThresholdPassed()) return false;
    }
    return true;
  }

  bool anyPassed = false;
  for (auto& statistic : statistics) {
    statistic->setBatchPair(batchPair);
    statistic->evaluateStatistic(tooClose);
    anyPassed = anyPassed || statistic->getThresholdPassed();
  }
  return anyPassed;
}

void AllStatistics::outputHeader() {
  *rows << "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2";
  for (auto& statistic : statistics) {
    *rows << ' ';
    statistic->outputHeader(*rows);
  }
  *rows << '\n';
}

bool AllStatistics::outputResults(const std::uint32_t& snp1, const std::uint32_t& snp2) {
  if (maxResults != 0 && noResults >= maxResults) {
    maximumReached = true;
    if (reportMaximum) {
      outErr("Total number of results have exceeded the maximum allowed(");
      outErr(maxResults);
      outErr(")!\n\n");
    }
    return false;
  }
  const SNPInfo& info1 = snpDescriptions->getSNP1Info(snp1);
  const SNPInfo& info2 = snpDescriptions->getSNP2Info(snp2);
  *rows << snp1 << ' ' << info1.chromosome << ' ' << info1.name << ' ' << info1.bpPosition << ' ' << snp2 << ' '
        << info2.chromosome << ' ' << info2.name << ' ' << info2.bpPosition;
  for (auto& statistic : statistics) {
    *rows << ' ';
    statistic->outputResults(*rows);
  }
  *rows << '\n';
  if (!*rows) checkResultsFile();
  ++noResults;
  return true;
}

void AllStatistics::outputSummaries() {
  for (auto& statistic : statistics) statistic->outputSummaryResults();
  out("Number of SNP pairs with results: ");
  out(noResults);
  out("\n");
}

void AllStatistics::appendRows(const std::string& blockRows, std::uint64_t noOfRows) {
  *rows << blockRows;
  if (!*rows) checkResultsFile();
  noResults += noOfRows;
}

void AllStatistics::addTotals(const AllStatistics& other) {
  for (std::size_t k = 0; k < statistics.size(); ++k) statistics[k]->addTotals(*other.statistics[k]);
}

std::vector<std::unique_ptr<Statistic>> AllStatistics::cloneStatistics() const {
  std::vector<std::unique_ptr<Statistic>> clones;
  for (const auto& statistic : statistics) clones.push_back(statistic->clone());
  return clones;
}

}  // namespace quiva
