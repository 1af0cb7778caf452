#include "statistics/InteractionTest.h"

#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

InteractionTest::InteractionTest(const double& pValueCC, const double& pValueCO) {
  thresholdCC = getChiSqThreshold(pValueCC);
  thresholdCO = getChiSqThreshold(pValueCO);
}

void InteractionTest::countPair(double caseControlChiSq, double caseOnlyChiSq, bool tooClose) {
  if (caseControlTest && caseControlChiSq >= thresholdCC) {
    thresholdPassed = true;
    ++totalPassed;
  } else if (caseOnlyTest && !tooClose && caseOnlyChiSq >= thresholdCO) {
    thresholdPassed = true;
    ++totalPassed;
  }
  ++totalCalculated;
}

void InteractionTest::writeChiSqAndPvalue(RowText& resultsFile, double chiSq) {
  resultsFile << Real{chiSq} << ' ' << Real{getPvalueChiSq1DF(chiSq)};
}

void InteractionTest::outputSummaryStart(const char* testName) const {
  out("Test Statistic: ");
  out(testName);
  out("\n");
  if (caseControlTest) {
    out("P-value threshold for case/control results: ");
    out(getPvalueChiSq1DF(thresholdCC));
    out("\n");
  }
  if (caseOnlyTest) {
    out("P-value threshold for case only results: ");
    out(getPvalueChiSq1DF(thresholdCO));
    out("\n");
  }
}

void InteractionTest::outputSummaryEnd() {
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
