// The base class of every test of a run.
//
// For the current SNP pair a statistic computes its values from the joint
// genotype tables (or the genotype lists of the two windows), decides whether
// the pair passes its threshold, writes its own results columns and, at the
// end of the run, its summary.
//
// Calling order: construct; threshold setters and switches while the options
// are read; setJointGenoTypeCounts and setCaseControls by the Analysis
// constructor, then outputHeader; addSNPWindows (through AllStatistics) before
// the pair loop; per computed pair setThresholdPassedFalse, evaluateStatistic
// and, when the pair gets a row, outputResults; finally outputSummaryResults.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "analysis/PairBatch.h"
#include "data/FamFile.h"
#include "data/JointGenotypeCounts.h"
#include "base/RowText.h"

namespace quiva {

class SNPWindow;

/// The subjects of a run that the statistics can use.
struct SubjectCounts {
  std::uint32_t cases = 0;
  std::uint32_t controls = 0;
  /// Subjects whose phenotype is a trait value (a number other than -9).
  std::uint32_t traitValues = 0;
};

/// What a statistic lacks to test any pair: nothing, or the subjects named.
enum class MissingSubjects { none, casesAndControls, cases, controls, traitValues };

class Statistic {
 public:
  Statistic() = default;
  virtual ~Statistic() = default;
  Statistic& operator=(const Statistic&) = delete;

  /// A copy with the same settings and data bindings and zero totals, for a
  /// worker of a multi-threaded scan; its tables and windows are set anew.
  virtual std::unique_ptr<Statistic> clone() const = 0;
  /// Adds the totals of a clone that evaluated other pairs.
  virtual void addTotals(const Statistic& other) {
    totalCalculated += other.totalCalculated;
    totalPassed += other.totalPassed;
  }

  virtual void setThresholdPassedFalse() { thresholdPassed = false; }
  /// Prints "Total SNP pairs calculated: " and "Total SNP pair statistics passing threshold: ".
  virtual void outputTotalCounts();
  /// Receives the subjects of the first fileset once, before setCaseControls.
  virtual void setSubjects(const std::shared_ptr<const FamilyFile>& /*subjects*/) {}
  /// Receives the case/control status list (2 case, 1 control, 0 missing) once.
  virtual void setCaseControls(const std::vector<std::uint8_t>& caseControls);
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
  /// Computes the statistic for the current pair and sets thresholdPassed.
  virtual void evaluateStatistic(bool tooClose) = 0;
  virtual void outputHeader(std::ostream& resultsFile) = 0;
  virtual void outputResults(RowText& resultsFile) = 0;
  virtual void outputSummaryResults() = 0;

  /// The driver's two tables (not owned).
  void setJointGenoTypeCounts(const JointGenotypeCounts* cases, const JointGenotypeCounts* controls) {
    casesCounts = cases;
    controlsCounts = controls;
  }
  /// The driver's two SNP windows (not owned).
  virtual void setSNPWindows(const SNPWindow* first, const SNPWindow* second) {
    window1 = first;
    window2 = second;
  }

  /// The collection's batch (not owned), and the current pair's place in it
  /// (noBatchPair for a pair counted on its own), set before each evaluation.
  void setPairBatch(const PairBatch* batch) {
    pairBatch = batch;
    preparedBatch = 0;
  }
  void setBatchPair(std::size_t place) { batchPair = place; }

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
  /// Copies settings and bindings; only clone() uses it.
  Statistic(const Statistic& other) = default;
  /// Clears the totals of a fresh clone.
  void resetTotals() {
    totalCalculated = 0;
    totalPassed = 0;
  }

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

  const JointGenotypeCounts* casesCounts = nullptr;
  const JointGenotypeCounts* controlsCounts = nullptr;
  const SNPWindow* window1 = nullptr;
  const SNPWindow* window2 = nullptr;
  const PairBatch* pairBatch = nullptr;
  std::size_t batchPair = noBatchPair;
  /// The generation of the batch the statistic computed last (0: none).
  std::uint64_t preparedBatch = 0;

  /// Whether the current pair's batch is yet to be computed; marks it computed.
  bool startsNewBatch() {
    if (preparedBatch == pairBatch->generation) return false;
    preparedBatch = pairBatch->generation;
    return true;
  }
};

}  // namespace quiva
