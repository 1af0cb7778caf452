#pragma once

#include <string>

#include "analysis/Analysis.h"

namespace quiva {

/// The settings of a run as the options leave them: the driver's, and the
/// parameter file they came from.
struct RunParameters : AnalysisSettings {
  bool parameterFileMode = false;
  std::string parameterFileName;
};

}  // namespace quiva
