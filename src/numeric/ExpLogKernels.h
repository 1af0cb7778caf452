// exp and ln of short arrays, with the bits of the C library's exp and log.
//
// The portable variant calls std::exp and std::log. The AVX2 variant does
// four at a time what glibc's exp and log (glibc 2.28 and later, the
// algorithms of ARM's optimized-routines) do on a processor with FMA and
// AVX2, where glibc picks their FMA builds: the same operations in the same
// order, the same tables (ExpLogLanes.h). Values outside the ranges of
// their main paths go to std::exp and std::log. The AVX2 variant is used
// only where the C library gives its bits on a set of test values, among
// them values on which glibc's builds with and without FMA differ;
// elsewhere the portable one is, so every level gives the C library's
// results.
#pragma once

#include <cstddef>

#include "data/ProcessorLevel.h"

namespace quiva {

struct ExpLogKernels {
  /// out[k] = std::exp(x[k]), k < n.
  void (*exps)(const double* x, double* out, std::size_t n);
  /// out[k] = std::log(x[k]), k < n.
  void (*logs)(const double* x, double* out, std::size_t n);
};

/// The kernels at `level`, where this processor and C library give the same
/// bits with them.
const ExpLogKernels& getExpLogKernels(ProcessorLevel level);

/// The AVX2 variant whether or not the C library agrees with it here (for
/// tests; needs AVX2 and FMA).
const ExpLogKernels& getExpLogKernelsAvx2();

/// Whether the C library's exp and log give the bits of glibc's FMA builds
/// on values where its builds with and without FMA differ.
bool cLibraryGivesFmaBuildBits();

/// Whether the AVX2 variant is used: the processor has AVX2 and FMA, the C
/// library gives the FMA builds' bits, and the variant gives the library's
/// bits on a value from each end of every interval of its tables.
bool expLogKernelsAvx2MatchLibrary();

}  // namespace quiva
