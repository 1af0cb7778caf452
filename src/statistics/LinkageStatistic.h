// The common base of the two linkage statistics, D' and r squared. They
// report, for cases and controls, how strongly the two SNPs are associated and
// test nothing: their pass flag is fixed once, after the options are read,
// and never cleared (clones keep it), so that a linkage statistic neither
// blocks a pair under "-filter-all" nor admits one under "-filter-any".
#pragma once

#include "analysis/Statistic.h"

namespace quiva {

/// What sets one linkage statistic's columns and summary apart.
struct LinkageLabels {
  /// The summary's "Statistic: " line names the statistic.
  const char* name;
  /// The columns are CASE_<column> and CTRL_<column>.
  const char* column;
  /// A value that is not finite is written "NA".
  bool nonFiniteAsNA = false;
};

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
  bool getUsesPairBatches() const override { return true; }

  void outputHeader(std::ostream& resultsFile) override;
  /// The cases' value and the controls'.
  void outputResults(RowText& resultsFile, const PairView& pair) override;
  /// The name, the pairs calculated and an empty line.
  void outputSummaryResults() override;

 protected:
  explicit LinkageStatistic(const LinkageLabels& labels) : labels(labels) {}

  /// The current pair's value for the cases and for the controls.
  double caseValue = 0;
  double controlValue = 0;

 private:
  LinkageLabels labels;
};

}  // namespace quiva
