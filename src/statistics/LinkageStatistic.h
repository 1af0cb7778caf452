// The common base of the two linkage statistics, D' and r squared. They
// report, for cases and controls, how strongly the two SNPs are associated and
// test nothing: their pass flag is fixed once, after the options are read,
// and never cleared (clones keep it), so that a linkage statistic neither
// blocks a pair under "-filter-all" nor admits one under "-filter-any".
#pragma once

#include "analysis/Statistic.h"

namespace quiva {

class LinkageStatistic : public Statistic {
 public:
  /// The pass flag keeps the value fixed by setThresholdPassed for the whole run.
  void setThresholdPassedFalse() override {}
  /// Prints only "Total SNP pairs calculated: ": nothing is tested.
  void outputTotalCounts() override;
  /// Cases or controls will do: each group is reported on its own.
  MissingSubjects getMissingSubjects(const SubjectCounts& counts) const override {
    return counts.cases > 0 || counts.controls > 0 ? MissingSubjects::none : MissingSubjects::casesAndControls;
  }
};

}  // namespace quiva
