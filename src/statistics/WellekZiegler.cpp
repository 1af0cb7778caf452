#include "statistics/WellekZiegler.h"

#include <cmath>

#include "data/ProcessorLevel.h"
#include "main/Output.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

namespace {

constexpr InteractionTestLabels wellekZieglerLabels{"Wellek Ziegler", "WZ", "R", "VAR"};

}  // namespace

WellekZiegler::WellekZiegler(const double& pValueCC, const double& pValueCO)
    : InteractionTest(wellekZieglerLabels, pValueCC, pValueCO) {}

void WellekZiegler::calculateRVariance(double& r, double& variance, const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  const double cells[9] = {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
  const GenotypeCodeMoments m = calculateGenotypeCodeMoments(cells);
  r = m.correlation;
  variance = calculateCorrelationVariance(cells, m);
}

std::unique_ptr<Statistic> WellekZiegler::clone() const {
  auto copy = std::make_unique<WellekZiegler>(*this);
  copy->resetTotals();
  return copy;
}

void WellekZiegler::evaluateStatistic(const bool& tooClose) {
  static const GenotypeCorrelationKernel correlate = getGenotypeCorrelationKernel(getProcessorLevel());
  if (batchPair != noBatchPair) {
    if (startsNewBatch()) {
      for (std::size_t k = 0; k < pairBatch->size; ++k) {
        lanes.tables.set(k, pairBatch->cases[k]);
        if (caseControlTest) lanes.tables.set(GenotypeCorrelationLanes::controls + k, pairBatch->controls[k]);
      }
      correlate(lanes, pairBatch->size, caseControlTest, true);
    }
    caseR = lanes.correlation[batchPair];
    caseVariance = lanes.variance[batchPair];
  } else {
    adjustedCases.setAdjustedCounts(false, casesCounts, false);
    calculateRVariance(caseR, caseVariance, adjustedCases);
  }
  caseOnlyChiSq = caseR * caseR / caseVariance;
  if (caseControlTest) {
    if (batchPair != noBatchPair) {
      controlR = lanes.correlation[GenotypeCorrelationLanes::controls + batchPair];
      controlVariance = lanes.variance[GenotypeCorrelationLanes::controls + batchPair];
    } else {
      adjustedControls.setAdjustedCounts(false, controlsCounts, false);
      calculateRVariance(controlR, controlVariance, adjustedControls);
    }
    const double difference = caseR - controlR;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void WellekZiegler::outputResults(RowText& resultsFile) {
  if (suppressResults) return;
  resultsFile << Real{caseR} << ' ' << Real{caseVariance} << ' ';
  if (caseControlTest) {
    resultsFile << Real{controlR} << ' ' << Real{controlVariance} << ' ';
    writeChiSqAndPvalue(resultsFile, caseControlChiSq);
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) writeChiSqAndPvalue(resultsFile, caseOnlyChiSq);
}

}  // namespace quiva
