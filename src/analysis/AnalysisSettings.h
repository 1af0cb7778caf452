// The settings of one run that the driver takes from the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AllStatistics.h"
#include "data/SNPWindow.h"

namespace quiva {

/// Everything the driver needs from the options besides the statistics,
/// with the defaults of the options.
struct AnalysisSettings {
  std::string bedFileName1;
  /// Empty in one-fileset mode.
  std::string bedFileName2;
  std::string outputFileName = "quiva.out";
  std::uint32_t startSNP1 = 1;
  /// 0 stands for the last SNP.
  std::uint32_t endSNP1 = 0;
  std::uint32_t startSNP2 = 1;
  std::uint32_t endSNP2 = 0;
  FilterType filterType = FilterType::all;
  MemoryMode memoryMode = MemoryMode::storedPacked;
  std::uint32_t caseOnlyGap = 1000;
  /// 0 means no maximum.
  std::uint32_t maxResults = 1000000;
  /// Worker threads of the pair loop; 1 runs it on the calling thread.
  std::uint32_t threads = 1;
  /// Every other file the options name as an input, used or not (the
  /// parameter file, filesets named and replaced, covariate files): no
  /// output file may overwrite them.
  std::vector<std::string> otherInputFiles;
  std::string logFileName;
  /// The per-SNP summary file; empty for none.
  std::string snpSummaryFileName;
};

}  // namespace quiva
