/*
 * Writes the columns and summary shared by the linkage statistics, from the caseValue and
 * controlValue that a derived class sets for the current pair.
 */
#include "statistics/LinkageStatistic.h"

#include <cmath>

#include "base/Output.h"

namespace quiva {

void LinkageStatistic::outputTotalCounts() {
  out("Total SNP pairs calculated: ");
  out(totalCalculated);
  out("\n");
}

void LinkageStatistic::outputHeader(std::ostream& resultsFile) {
  if (suppressResults) return;
  resultsFile << "CASE_" << labels.column << " CTRL_" << labels.column;
}

void LinkageStatistic::outputResults(RowText& resultsFile, const PairView& /*pair*/) {
  // Rows are skipped under the same condition as the header; otherwise values and column names
  // would no longer match.
  if (suppressResults) return;
  auto writeValue = [&](double value) {
    if (labels.nonFiniteAsNA && !std::isfinite(value)) {
      resultsFile << "NA";
    } else {
      resultsFile << Real{value};
    }
  };
  writeValue(caseValue);
  resultsFile << ' ';
  writeValue(controlValue);
}

void LinkageStatistic::outputSummaryResults() {
  out("Statistic: ");
  out(labels.name);
  out("\n");
  outputTotalCounts();
  out("\n");
}

}  // namespace quiva
