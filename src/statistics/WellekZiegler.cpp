#include "statistics/WellekZiegler.h"

#include <cmath>

#include "main/Output.h"
#include "statistics/GenotypeCorrelation.h"

namespace quiva {

WellekZiegler::WellekZiegler(const double& pValueCC, const double& pValueCO) : InteractionTest(pValueCC, pValueCO) {}

void WellekZiegler::calculateRVariance(double& r, double& variance, const AdjustedJointGenotypeCounts& table) {
  const GenotypeCodeMoments m = getGenotypeCodeMoments(table);
  r = m.correlation;
  const double scale = std::sqrt(m.varianceX * m.varianceY);
  double sumSquares = 0;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double g = (i * j - m.meanY * i - m.meanX * j) / scale -
                       (r / 2) * ((i * i - 2 * m.meanX * i) / m.varianceX + (j * j - 2 * m.meanY * j) / m.varianceY);
      const double p = table.c[i][j] / m.total;
      sumSquares += g * g * p;
      sum += g * p;
    }
  }
  variance = (sumSquares - sum * sum) / m.total;
}

std::unique_ptr<Statistic> WellekZiegler::clone() const {
  auto copy = std::make_unique<WellekZiegler>(*this);
  copy->resetTotals();
  return copy;
}

void WellekZiegler::evaluateStatistic(const bool& tooClose) {
  adjustedCases.setAdjustedCounts(false, casesCounts, false);
  calculateRVariance(caseR, caseVariance, adjustedCases);
  caseOnlyChiSq = caseR * caseR / caseVariance;
  if (caseControlTest) {
    adjustedControls.setAdjustedCounts(false, controlsCounts, false);
    calculateRVariance(controlR, controlVariance, adjustedControls);
    const double difference = caseR - controlR;
    caseControlChiSq = difference * difference / (caseVariance + controlVariance);
  }
  countPair(caseControlChiSq, caseOnlyChiSq, tooClose);
}

void WellekZiegler::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "WZ_CASE_R WZ_CASE_VAR ";
  if (caseControlTest) {
    resultsFile << "WZ_CTRL_R WZ_CTRL_VAR WZ_CC_CHISQ WZ_CC_P";
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) resultsFile << "WZ_CO_CHISQ WZ_CO_P";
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

void WellekZiegler::outputSummaryResults() {
  outputSummaryStart("Wellek Ziegler");
  outputSummaryEnd();
}

}  // namespace quiva
