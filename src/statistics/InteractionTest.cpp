/*
 * Turns p-value limits into chi-square thresholds once, so that each pair is judged by comparing
 * chi-squares. Header, row and summary output follow the same two switches, caseControlTest and
 * caseOnlyTest, so columns and values stay aligned.
 */
#include "statistics/InteractionTest.h"

#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

InteractionTest::InteractionTest(const InteractionTestLabels& labels, double pValueCC, double pValueCO)
    : labels(labels) {
  thresholdCC = getChiSqThreshold(pValueCC);
  thresholdCO = getChiSqThreshold(pValueCO);
}

void InteractionTest::countPair(double caseControlChiSq, double caseOnlyChiSq, bool tooClose) {
  // The else-if counts a pair at most once in totalPassed, even when both chi-squares reach their
  // thresholds. JointEffects increments totalCalculated itself for pairs its screen rejects, so a
  // change to the counting here must be matched there.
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
  resultsFile << Real{chiSq} << ' ' << printedPvalue(getPvalueChiSq1DF(chiSq));
}

void InteractionTest::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  const char* prefix = labels.columnPrefix;
  auto writeGroupColumns = [&](const char* group) {
    // Ends with a space because test columns always follow; with JE labels, "_CASE_" gives
    // "JE_CASE_LOG_OR JE_CASE_SE ".
    resultsFile << prefix << group << labels.estimateColumn << ' ' << prefix << group << labels.spreadColumn << ' ';
  };
  auto writeTestColumns = [&](const char* test) {
    resultsFile << prefix << test << "CHISQ " << prefix << test << 'P';
    if (labels.flagColumn != nullptr) resultsFile << ' ' << prefix << test << labels.flagColumn;
  };
  writeGroupColumns("_CASE_");
  if (caseControlTest) {
    writeGroupColumns("_CTRL_");
    writeTestColumns("_CC_");
    // writeTestColumns leaves no trailing space, so the separator is added only when case-only
    // columns follow.
    if (caseOnlyTest) resultsFile << ' ';
  }
  if (caseOnlyTest) writeTestColumns("_CO_");
}

void InteractionTest::outputSummaryResults() {
  out("Test Statistic: ");
  out(labels.name);
  out("\n");
  if (caseControlTest) {
    out("P-value threshold for case/control results: ");
    // Converted back from the chi-square threshold, so a limit above 1 prints as 1.
    out(getPvalueChiSq1DF(thresholdCC));
    out("\n");
  }
  if (caseOnlyTest) {
    out("P-value threshold for case only results: ");
    out(getPvalueChiSq1DF(thresholdCO));
    out("\n");
  }
  outputSummaryDetails();
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
