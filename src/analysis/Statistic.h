// The base class of every test of a run.
//
// For the current SNP pair a statistic computes its values from the joint
// genotype tables (or the genotype lists of the two windows), decides whether
// the pair passes its threshold, writes its own results columns and, at the
// end of the run, its summary.
//
// Calling order: construct; threshold setters and switches while the options
// are read; setSubjects once, then outputHeader; per computed pair
// setThresholdPassedFalse, evaluateStatistic and, when the pair gets a row,
// outputResults with the same pair; finally outputSummaryResults. Every pair
// comes as an argument (PairView), so a statistic holds nothing of the
// driver's and a clone is ready for another thread's pairs as it is.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>

#include "analysis/PairView.h"
#include "base/RowText.h"
#include "data/Subjects.h"

namespace quiva {

/// What a statistic lacks to test any pair: nothing, or the subjects named.
enum class MissingSubjects { none, casesAndControls, cases, controls, traitValues };

class Statistic {
 public:
  Statistic() = default;
  virtual ~Statistic() = default;
  Statistic& operator=(const Statistic&) = delete;

  /// A copy with the same settings and subjects and zero totals, for a
  /// worker of a multi-threaded scan.
  virtual std::unique_ptr<Statistic> clone() const = 0;
  /// Adds the totals of a clone that evaluated other pairs.
  virtual void addTotals(const Statistic& other) {
    totalCalculated += other.totalCalculated;
    totalPassed += other.totalPassed;
  }

  virtual void setThresholdPassedFalse() { thresholdPassed = false; }
  /// Prints "Total SNP pairs calculated: " and "Total SNP pair statistics passing threshold: ".
  virtual void outputTotalCounts();
  /// Prepares the statistic for the run's subjects, once before the first
  /// pair (a regression test reads its covariates here).
  virtual void setSubjects(const Subjects& /*subjects*/) {}
  /// What the statistic lacks to test any pair with these subjects: a
  /// case/control part needs cases and controls, a case-only part cases.
  virtual MissingSubjects getMissingSubjects(const SubjectCounts& counts) const;
  /// Whether the statistic reads the joint genotype tables.
  virtual bool getCalcJointGenotypes() const { return true; }
  /// Which of the two tables it reads; the pair loop counts no other.
  virtual GenotypeTables getTablesRead() const {
    return getCalcJointGenotypes() ? GenotypeTables::both : GenotypeTables::none;
  }
  /// Whether a pair's results depend on nothing but its own tables, so that
  /// the pairs may be evaluated in any order; false for a statistic that
  /// reads the windows or carries anything from one pair to the next.
  virtual bool getResultsIndependentOfOrder() const { return true; }
  /// Whether the statistic computes the pairs of a PairBatch together; only
  /// then does the pair loop count its pairs in batches.
  virtual bool getUsesPairBatches() const { return false; }
  /// p-value thresholds; a p-value of 1 or more gives the chi-square threshold 0.
  virtual void setThresholdCC(double p);
  virtual void setThresholdCO(double p);
  /// Computes the statistic for `pair` and sets thresholdPassed.
  virtual void evaluateStatistic(const PairView& pair) = 0;
  virtual void outputHeader(std::ostream& resultsFile) = 0;
  /// Writes the columns of `pair`, the pair evaluated last.
  virtual void outputResults(RowText& resultsFile, const PairView& pair) = 0;
  virtual void outputSummaryResults() = 0;
  /// The prefix of the statistic's columns in the per-SNP summary ("JE");
  /// none (nullptr) for a statistic without a p-value.
  virtual const char* getSNPSummaryPrefix() const { return nullptr; }

  /// The smallest p-value that outputResults has written since the last
  /// call (infinity when none), for the per-SNP summary.
  double takeSmallestPrintedPvalue() {
    const double smallest = smallestPrintedPvalue;
    smallestPrintedPvalue = std::numeric_limits<double>::infinity();
    return smallest;
  }

  bool getThresholdPassed() const { return thresholdPassed; }
  void setThresholdPassed(bool passed) { thresholdPassed = passed; }
  void setCaseControlTest(bool on) { caseControlTest = on; }
  void setCaseOnlyTest(bool on) { caseOnlyTest = on; }
  void setSuppressResults(bool on) { suppressResults = on; }

  std::uint64_t getTotalCalculated() const { return totalCalculated; }
  std::uint64_t getTotalPassed() const { return totalPassed; }
  double getThresholdCC() const { return thresholdCC; }
  double getThresholdCO() const { return thresholdCO; }
  bool getCaseOnlyTest() const { return caseOnlyTest; }

 protected:
  /// Copies the settings, with zero totals and no batch prepared; only
  /// clone() uses it.
  Statistic(const Statistic& other)
      : thresholdCC(other.thresholdCC),
        thresholdCO(other.thresholdCO),
        thresholdPassed(other.thresholdPassed),
        caseControlTest(other.caseControlTest),
        caseOnlyTest(other.caseOnlyTest),
        suppressResults(other.suppressResults) {}

  /// Pairs evaluated, and pairs of those that passed (64-bit: scans exceed 2^32 pairs).
  std::uint64_t totalCalculated = 0;
  std::uint64_t totalPassed = 0;
  /// Thresholds as 1-df chi-square values.
  double thresholdCC = 0.0;
  double thresholdCO = 0.0;
  bool thresholdPassed = false;
  bool caseControlTest = true;
  bool caseOnlyTest = true;
  bool suppressResults = false;

  /// A p-value column's value, as outputResults writes it: noted for the
  /// per-SNP summary.
  Real printedPvalue(double pvalue) {
    if (pvalue < smallestPrintedPvalue) smallestPrintedPvalue = pvalue;
    return Real{pvalue};
  }
  double smallestPrintedPvalue = std::numeric_limits<double>::infinity();

  /// Whether `batch` is yet to be computed by this statistic; marks it computed.
  bool startsNewBatch(const PairBatch& batch) {
    if (&batch == preparedBatch && batch.generation == preparedGeneration) return false;
    preparedBatch = &batch;
    preparedGeneration = batch.generation;
    return true;
  }

 private:
  /// The batch the statistic computed last, and its generation then.
  const PairBatch* preparedBatch = nullptr;
  std::uint64_t preparedGeneration = 0;
};

}  // namespace quiva
