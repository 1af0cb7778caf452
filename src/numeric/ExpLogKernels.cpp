#include "numeric/ExpLogKernels.h"

#include <cmath>

namespace quiva {

namespace {

void expsPortable(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = std::exp(x[k]);
}

void logsPortable(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = std::log(x[k]);
}

constexpr ExpLogKernels portableKernels{expsPortable, logsPortable};

}  // namespace

const ExpLogKernels& getExpLogKernelsAvx2() { return portableKernels; }

bool expLogKernelsAvx2MatchLibrary() { return false; }

const ExpLogKernels& getExpLogKernels(ProcessorLevel level) {
  if (level != ProcessorLevel::portable && expLogKernelsAvx2MatchLibrary()) return getExpLogKernelsAvx2();
  return portableKernels;
}

}  // namespace quiva
