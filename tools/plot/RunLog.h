// What quiva-plot takes from the log of the run that wrote the results: the
// filesets, each test's p-value thresholds and the pairs it tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quiva::plot {

/// One test's summary block ("Test Statistic: ..." to the blank line).
struct TestSummary {
  std::string name;
  /// A regression test run with a covariate file (its columns are *_COVAR_*).
  bool covariates = false;
  std::optional<double> caseControlP, caseOnlyP, resultsP;
  std::optional<std::uint64_t> pairsCalculated;
};

struct RunLog {
  std::string fileName;
  /// The filesets as the run named them; empty when the log has none.
  std::string fileset1, fileset2;
  std::vector<TestSummary> tests;

  /// The p-value threshold the run applied to a results column, when the log
  /// names the column's test.
  std::optional<double> thresholdOf(const std::string& column) const;
  /// The pairs the run tested: the most pairs that one of its tests
  /// calculated (a test after a failing one under -filter-all, or a joint
  /// effects test below its cell minimum, calculates fewer).
  std::optional<std::uint64_t> pairsTested() const;
};

/// Reads a quiva log, or a summary file of the workflow's merge (the same
/// summary blocks, no parameters).
RunLog readRunLog(const std::string& fileName);

/// The log of a results file where quiva or the workflow put it: the results
/// name with ".log" for its extension, else with ".summary.txt"; for a name
/// ending in ".gz" then the same for the name without it.
std::optional<std::string> findRunLog(const std::string& resultsFileName);

}  // namespace quiva::plot
