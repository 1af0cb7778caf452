// The common frame of the four interaction tests on the genotype tables
// (joint effects, adjusted Wu, adjusted fast epistasis, Wellek-Ziegler): a
// case-only chi-square from the cases' estimate and a case/control chi-square
// from the difference of the cases' and controls' estimates.
#pragma once

#include <ostream>

#include "analysis/Statistic.h"

namespace quiva {

class InteractionTest : public Statistic {
 public:
  /// Thresholds as p-values; 1 or more gives the chi-square threshold 0.
  InteractionTest(const double& pValueCC, const double& pValueCO);

  /// The case-only part reads the cases' table alone.
  GenotypeTables getTablesRead() const override {
    return caseControlTest ? GenotypeTables::both : GenotypeTables::cases;
  }

 protected:
  /// The pass rule and counting of a pair: the case/control chi-square first,
  /// then, unless the pair is too close, the case-only chi-square. NaN never passes.
  void countPair(double caseControlChiSq, double caseOnlyChiSq, bool tooClose);

  /// Writes a chi-square and its p-value, separated by one space.
  static void writeChiSqAndPvalue(RowText& resultsFile, double chiSq);

  /// The summary opening: "Test Statistic: <name>" and the threshold lines.
  void outputSummaryStart(const char* testName) const;
  /// The summary close: the totals and an empty line.
  void outputSummaryEnd();
};

}  // namespace quiva
