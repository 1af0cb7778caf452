// The ordered statistics of a run, the filter that decides which pairs get a
// results row, and the results file.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Statistic.h"

namespace quiva {

class DescriptionOfSNPs;
class SNPWindow;

enum FilterType : std::uint32_t { filterAll = 1, filterAny = 2 };

class AllStatistics {
 public:
  /// `snpDescriptions` is not owned; its two cursors describe the current pair.
  AllStatistics(std::vector<std::unique_ptr<Statistic>> statistics,
                const DescriptionOfSNPs* snpDescriptions, std::uint32_t filterType,
                std::uint32_t maxResults);

  /// Creates the results file and writes its header row. Ends the run with
  /// "Cannot write results file: ..." when the file cannot be created.
  void openResultsFile(const std::string& resultsFileName);

  void addSNPWindows(const SNPWindow* window1, const SNPWindow* window2);
  bool getCalcJointGenotypes() const;
  /// Evaluates the statistics for the current pair under the filter; true when
  /// the pair gets a results row.
  bool evaluateStatistics(const bool& tooClose);
  void outputHeader();
  /// Writes one row, or returns false without writing when the maximum is exceeded.
  bool outputResults(const std::uint32_t& snp1, const std::uint32_t& snp2);
  void outputSummaries();

  const std::vector<std::unique_ptr<Statistic>>& getStatistics() const { return statistics; }
  std::uint64_t getNoResults() const { return noResults; }

 private:
  std::ofstream resultsFile;
  std::string resultsFileName;
  std::vector<std::unique_ptr<Statistic>> statistics;
  std::uint32_t filterType;
  std::uint32_t maxResults;
  std::uint64_t noResults = 0;
  const DescriptionOfSNPs* snpDescriptions;
};

}  // namespace quiva
