#include "statistics/AdjustedFastEpistasis.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "main/Output.h"

namespace quiva {

namespace {

constexpr InteractionTestLabels adjustedFastEpistasisLabels{"Adjusted Fast Epistasis", "AFE", "LOG_OR", "SE"};

}  // namespace

AdjustedFastEpistasis::AdjustedFastEpistasis(const double& pValueCC, const double& pValueCO)
    : LogOddsRatioTest(adjustedFastEpistasisLabels, pValueCC, pValueCO) {}

void AdjustedFastEpistasis::calculateLogOddsAdjustedVariance(double& logOddsRatio, double& variance,
                                                             const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  const double cells[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  double oddsRatio = 0;
  calculateFastEpistasisOddsRatio(cells, oddsRatio, variance);
  logOddsRatio = std::log(oddsRatio);
}

std::unique_ptr<Statistic> AdjustedFastEpistasis::clone() const {
  auto copy = std::make_unique<AdjustedFastEpistasis>(*this);
  copy->resetTotals();
  return copy;
}

void AdjustedFastEpistasis::evaluateStatistic(const bool& tooClose) {
  logarithmsPending = false;
  if (batchPair != noBatchPair) {
    static const AdjustedFastEpistasisKernel evaluateTables = getAdjustedFastEpistasisKernel(getProcessorLevel());
    if (startsNewBatch()) {
      for (std::size_t k = 0; k < pairBatch->size; ++k) {
        lanes.tables.set(k, pairBatch->cases[k]);
        if (caseControlTest) lanes.tables.set(LogOddsLanes::controls + k, pairBatch->controls[k]);
      }
      evaluateTables(lanes, pairBatch->size, caseControlTest);
    }
    evaluateBatchPair(lanes.logOdds, tooClose);
    return;
  }
  adjustedCases.setAdjustedCounts(false, casesCounts, false);
  calculateLogOddsAdjustedVariance(caseLogOddsRatio, caseVariance, adjustedCases);
  caseOnlyChiSq = caseLogOddsRatio * caseLogOddsRatio / caseVariance;
  if (caseControlTest) {
    adjustedControls.setAdjustedCounts(false, controlsCounts, false);
    calculateLogOddsAdjustedVariance(controlLogOddsRatio, controlVariance, adjustedControls);
    const double difference = caseLogOddsRatio - controlLogOddsRatio;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void AdjustedFastEpistasis::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  completeLogarithms(lanes.logOdds);
  resultsFile << Real{caseLogOddsRatio} << ' ' << Real{std::sqrt(caseVariance)} << ' ';
  if (caseControlTest) {
    resultsFile << Real{controlLogOddsRatio} << ' ' << Real{std::sqrt(controlVariance)} << ' ';
    writeChiSqAndPvalue(resultsFile, caseControlChiSq);
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
}

}  // namespace quiva
