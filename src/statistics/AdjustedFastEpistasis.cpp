#include "statistics/AdjustedFastEpistasis.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "main/Output.h"
#include "statistics/LogOddsScreen.h"

namespace quiva {

AdjustedFastEpistasis::AdjustedFastEpistasis(const double& pValueCC, const double& pValueCO)
    : InteractionTest(pValueCC, pValueCO) {}

void AdjustedFastEpistasis::calculateLogOddsAdjustedVariance(double& logOddsRatio, double& variance,
                                                             const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  // Doubled haplotype counts: a double heterozygote gives one half to each haplotype.
  const double hAB = 4 * c[0][0] + 2 * c[1][0] + 2 * c[0][1] + c[1][1];
  const double hAb = 4 * c[0][2] + 2 * c[1][2] + 2 * c[0][1] + c[1][1];
  const double haB = 4 * c[2][0] + 2 * c[1][0] + 2 * c[2][1] + c[1][1];
  const double hab = 4 * c[2][2] + 2 * c[1][2] + 2 * c[2][1] + c[1][1];

  logOddsRatio = std::log(hab * hAB / (haB * hAb));

  const double rAB = 1 / hAB, rAb = 1 / hAb, raB = 1 / haB, rab = 1 / hab;
  const double d01 = 2 * (rAB - rAb);
  const double d10 = 2 * (rAB - raB);
  const double d11 = rAB - rAb - raB + rab;
  const double d12 = 2 * (rab - rAb);
  const double d21 = 2 * (rab - raB);
  variance = 16 * rAB * rAB * c[0][0] + d01 * d01 * c[0][1] + 16 * rAb * rAb * c[0][2] + d10 * d10 * c[1][0] +
             d11 * d11 * c[1][1] + d12 * d12 * c[1][2] + 16 * raB * raB * c[2][0] + d21 * d21 * c[2][1] +
             16 * rab * rab * c[2][2];
}

std::unique_ptr<Statistic> AdjustedFastEpistasis::clone() const {
  auto copy = std::make_unique<AdjustedFastEpistasis>(*this);
  copy->resetTotals();
  return copy;
}

void AdjustedFastEpistasis::evaluateStatistic(const bool& tooClose) {
  logarithmsPending = false;
  if (batchPair != noBatchPair) {
    evaluateBatchPair(tooClose);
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

void AdjustedFastEpistasis::evaluateBatchPair(bool tooClose) {
  static const AdjustedFastEpistasisKernel evaluateTables = getAdjustedFastEpistasisKernel(getProcessorLevel());
  if (preparedBatch != pairBatch->generation) {
    for (std::size_t k = 0; k < pairBatch->size; ++k) {
      lanes.tables.set(k, pairBatch->cases[k]);
      if (caseControlTest) lanes.tables.set(AdjustedFastEpistasisLanes::controls + k, pairBatch->controls[k]);
    }
    evaluateTables(lanes, pairBatch->size, caseControlTest);
    preparedBatch = pairBatch->generation;
  }
  const std::size_t cases = batchPair;
  const std::size_t controls = AdjustedFastEpistasisLanes::controls + batchPair;
  caseVariance = lanes.variance[cases];
  if (caseControlTest) controlVariance = lanes.variance[controls];
  // See LogOddsScreen.h: a pair that fails here fails exactly.
  const bool caseControlFails =
      !caseControlTest ||
      logOddsCaseControlFails(lanes.squaredLogRatioBound[cases], lanes.squaredLogBound[cases],
                              lanes.squaredLogBound[controls], caseVariance + controlVariance, thresholdCC);
  const bool caseOnlyFails =
      !caseOnlyTest || tooClose || logOddsCaseOnlyFails(lanes.squaredLogBound[cases], caseVariance, thresholdCO);
  if (caseControlFails && caseOnlyFails) {
    logarithmsPending = true;
    ++totalCalculated;
    return;
  }
  calculateBatchLogarithms();
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void AdjustedFastEpistasis::calculateBatchLogarithms() {
  caseLogOddsRatio = std::log(lanes.oddsRatio[batchPair]);
  caseOnlyChiSq = caseLogOddsRatio * caseLogOddsRatio / caseVariance;
  if (caseControlTest) {
    controlLogOddsRatio = std::log(lanes.oddsRatio[AdjustedFastEpistasisLanes::controls + batchPair]);
    const double difference = caseLogOddsRatio - controlLogOddsRatio;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  logarithmsPending = false;
}

void AdjustedFastEpistasis::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "AFE_CASE_LOG_OR AFE_CASE_SE ";
  if (caseControlTest) {
    resultsFile << "AFE_CTRL_LOG_OR AFE_CTRL_SE AFE_CC_CHISQ AFE_CC_P";
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) resultsFile << "AFE_CO_CHISQ AFE_CO_P";
}

void AdjustedFastEpistasis::outputResults(std::ostream& resultsFile) {
  if (suppressResults) return;
  if (logarithmsPending) calculateBatchLogarithms();
  resultsFile << Real{caseLogOddsRatio} << ' ' << Real{std::sqrt(caseVariance)} << ' ';
  if (caseControlTest) {
    resultsFile << Real{controlLogOddsRatio} << ' ' << Real{std::sqrt(controlVariance)} << ' ';
    writeChiSqAndPvalue(resultsFile, caseControlChiSq);
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
}

void AdjustedFastEpistasis::outputSummaryResults() {
  outputSummaryStart("Adjusted Fast Epistasis");
  outputSummaryEnd();
}

}  // namespace quiva
