// The common frame of the four interaction tests on the genotype tables
// (joint effects, adjusted Wu, adjusted fast epistasis, Wellek-Ziegler): a
// case-only chi-square from the cases' estimate and a case/control chi-square
// from the difference of the cases' and controls' estimates, their pass rule,
// and the header and summary that differ only by the test's labels.
#pragma once

#include <ostream>

#include "analysis/Statistic.h"

namespace quiva {

/// What sets one interaction test's header and summary apart.
struct InteractionTestLabels {
  /// The summary's "Test Statistic: " line names the test.
  const char* name;
  /// The columns' prefix: "AWU" for AWU_CASE_LOG_OR.
  const char* columnPrefix;
  /// The last part of the names of a group's two columns, its estimate and
  /// its spread: "LOG_OR" and "SE".
  const char* estimateColumn;
  const char* spreadColumn;
  /// The last part of a column that closes the case/control columns and the
  /// case-only columns ("ALT" for JE_CC_ALT and JE_CO_ALT), or nullptr.
  const char* flagColumn = nullptr;
};

class InteractionTest : public Statistic {
 public:
  /// The case-only part reads the cases' table alone.
  GenotypeTables getTablesRead() const override {
    return caseControlTest ? GenotypeTables::both : GenotypeTables::cases;
  }

  /// The case group's columns; then, with the case/control part, the control
  /// group's and the case/control chi-square and p-value; then, with the
  /// case-only part, the case-only chi-square and p-value; each part closed
  /// by the flag column, if any. Nothing with suppressResults.
  void outputHeader(std::ostream& resultsFile) override;
  /// The name, the thresholds of the enabled parts, the test's own lines
  /// (outputSummaryDetails), the totals and an empty line.
  void outputSummaryResults() override;
  const char* getSNPSummaryPrefix() const override { return labels.columnPrefix; }

 protected:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  InteractionTest(const InteractionTestLabels& labels, double pValueCC, double pValueCO);

  /// The pass rule and counting of a pair: the case/control chi-square first,
  /// then, unless the pair is too close, the case-only chi-square. NaN never passes.
  void countPair(double caseControlChiSq, double caseOnlyChiSq, bool tooClose);

  /// Writes a chi-square and its p-value, separated by one space.
  void writeChiSqAndPvalue(RowText& resultsFile, double chiSq);

  /// The summary lines of one test between its thresholds and its totals.
  virtual void outputSummaryDetails() {}

 private:
  InteractionTestLabels labels;
};

}  // namespace quiva
