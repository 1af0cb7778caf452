/*
 * Supplies the base behaviour shared by the tests: reporting totals, naming the subject group that
 * is lacking, and keeping p-value thresholds as chi-square values.
 */
#include "analysis/Statistic.h"

#include "base/Output.h"
#include "numeric/Distributions.h"

namespace quiva {

void Statistic::outputTotalCounts() {
  out("Total SNP pairs calculated: ");
  out(totalCalculated);
  out("\n");
  out("Total SNP pair statistics passing threshold: ");
  out(totalPassed);
  out("\n");
}

MissingSubjects Statistic::getMissingSubjects(const SubjectCounts& counts) const {
  // One runnable part is enough: 50 cases without controls give none here, but controls when the
  // case-only test is off.
  if (caseOnlyTest && counts.cases > 0) return MissingSubjects::none;
  if (caseControlTest && counts.cases > 0 && counts.controls > 0) return MissingSubjects::none;
  if (counts.cases == 0 && counts.controls == 0) return MissingSubjects::casesAndControls;
  return counts.cases == 0 ? MissingSubjects::cases : MissingSubjects::controls;
}

// The stored scale runs opposite to p: a smaller p gives a larger threshold.
void Statistic::setThresholdCC(double p) { thresholdCC = getChiSqThreshold(p); }

void Statistic::setThresholdCO(double p) { thresholdCO = getChiSqThreshold(p); }

}  // namespace quiva
