#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/AllStatistics.h"
#include "data/SNPWindow.h"

namespace quiva {

/// The general settings of a run, as the options leave them.
struct RunParameters {
  std::string bedFileName1;
  /// Empty in one-fileset mode.
  std::string bedFileName2;
  std::string outputFileName = "quiva.out";
  /// Empty until derived from outputFileName.
  std::string logFileName;
  bool parameterFileMode = false;
  std::string parameterFileName;
  std::uint32_t startSNP1 = 1;
  /// 0 stands for the last SNP.
  std::uint32_t endSNP1 = 0;
  std::uint32_t startSNP2 = 1;
  std::uint32_t endSNP2 = 0;
  std::uint32_t caseOnlyGap = 1000;
  /// 0 means no maximum.
  std::uint32_t maxResults = 1000000;
  FilterType filterType = FilterType::all;
  MemoryMode memoryMode = MemoryMode::storedPacked;
  /// Worker threads of the pair loop ("-threads"; 0 given means every core).
  std::uint32_t threads = 1;
  /// Every file named as an input by the options, used or not: the filesets
  /// (with their .bim and .fam) and covariate files. No output may overwrite them.
  std::vector<std::string> otherInputFiles;
};

}  // namespace quiva
