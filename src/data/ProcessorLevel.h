// The instruction-set level the vector kernels run at: the highest the
// processor has, or lower where QUIVA_CPU caps it. Every kernel picks its
// variant for this level once, at start-up, and every level gives the same
// results bit for bit, so the cap is for testing and benchmarking only.
#pragma once

#include <string>
#include <vector>

namespace quiva {

enum class ProcessorLevel {
  /// Baseline x86-64 (or any other processor): no intrinsics.
  portable = 0,
  /// AVX2 with POPCNT (Haswell, AMD Zen and later).
  avx2 = 1,
  /// AVX-512 F, BW, DQ, VL and VPOPCNTDQ (Ice Lake, AMD Zen 4 and later).
  avx512 = 2,
};

/// "portable", "avx2" or "avx512".
const char* getProcessorLevelName(ProcessorLevel level);

/// The highest level this processor and its operating system support.
ProcessorLevel getSupportedProcessorLevel();

/// Whether BMI2's PEXT is fast here: it is microcoded, hundreds of cycles, on
/// AMD processors before Zen 3.
bool hasFastBitExtraction();

/// The level for a QUIVA_CPU value (null when the variable is not set or empty)
/// on a processor that supports `supported`; `error` holds the message when
/// the value is refused.
struct ProcessorLevelChoice {
  ProcessorLevel level;
  std::string error;
};
ProcessorLevelChoice chooseProcessorLevel(const char* requested, ProcessorLevel supported);

/// The run's level, from QUIVA_CPU and the processor, fixed at the first call.
/// A refused value counts as the supported level here; checkProcessorLevel
/// reports it.
ProcessorLevel getProcessorLevel();

/// Prints the message and exits with status 1 when QUIVA_CPU is refused.
void checkProcessorLevel();

/// The variant of a kernel for `level`. A kernel keeps the one for
/// getProcessorLevel() in a static, chosen at its first call.
template <typename Function>
Function selectForLevel(ProcessorLevel level, Function portable, Function avx2, Function avx512) {
  switch (level) {
    case ProcessorLevel::avx2:
      return avx2;
    case ProcessorLevel::avx512:
      return avx512;
    case ProcessorLevel::portable:
      break;
  }
  return portable;
}

/// portable up to the supported level: the variants this machine can run.
std::vector<ProcessorLevel> getRunnableProcessorLevels();

}  // namespace quiva
