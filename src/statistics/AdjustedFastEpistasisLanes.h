// The adjusted fast epistasis test's tables in vector lanes at every
// processor level: each table's corrected cells, its odds ratio (whose
// logarithm is the log odds ratio) and variance, bit for bit what
// AdjustedFastEpistasisEstimator::estimateFromTable computes, and for the
// screen the bounds q = (x - 1)^2 / x of LogOddsScreen.h.
#pragma once

#include <cstddef>

#include "data/ProcessorLevel.h"
#include "statistics/LogOddsScreen.h"
#include "statistics/TableLanes.h"

namespace quiva {

struct AdjustedFastEpistasisLanes {
  /// The cases' tables of a batch's pairs, then from LogOddsLanes::controls
  /// on their controls' tables.
  CountLanes<LogOddsLanes::capacity> tables;
  /// The odds ratios H_ab H_AB / (H_aB H_Ab) of the corrected tables.
  LogOddsLanes logOdds;
};

/// The odds ratio H_ab H_AB / (H_aB H_Ab) of a corrected table's cells c
/// (row by row) and the variance of its logarithm: one formula for a double
/// and for a vector of lanes, so that every lane rounds as the scalar code.
template <typename T>
[[gnu::always_inline]] inline void calculateFastEpistasisOddsRatio(const T (&c)[9], T& oddsRatio, T& variance) {
  // Doubled haplotype counts: a double heterozygote gives one half to each haplotype.
  const T hAB = 4.0 * c[0] + 2.0 * c[3] + 2.0 * c[1] + c[4];
  const T hAb = 4.0 * c[2] + 2.0 * c[5] + 2.0 * c[1] + c[4];
  const T haB = 4.0 * c[6] + 2.0 * c[3] + 2.0 * c[7] + c[4];
  const T hab = 4.0 * c[8] + 2.0 * c[5] + 2.0 * c[7] + c[4];
  oddsRatio = hab * hAB / (haB * hAb);
  const T rAB = 1.0 / hAB, rAb = 1.0 / hAb, raB = 1.0 / haB, rab = 1.0 / hab;
  const T d01 = 2.0 * (rAB - rAb);
  const T d10 = 2.0 * (rAB - raB);
  const T d11 = rAB - rAb - raB + rab;
  const T d12 = 2.0 * (rab - rAb);
  const T d21 = 2.0 * (rab - raB);
  variance = 16.0 * rAB * rAB * c[0] + d01 * d01 * c[1] + 16.0 * rAb * rAb * c[2] + d10 * d10 * c[3] +
             d11 * d11 * c[4] + d12 * d12 * c[5] + 16.0 * raB * raB * c[6] + d21 * d21 * c[7] + 16.0 * rab * rab * c[8];
}

/// Works on the cases' tables 0 to pairs - 1 and, with `controls`, the
/// controls' tables and the ratios (and up to the next whole vector: the
/// lanes past them compute whatever they hold).
using AdjustedFastEpistasisKernel = void (*)(AdjustedFastEpistasisLanes& lanes, std::size_t pairs, bool controls);

/// The variant for `level`; the run's is the one for getProcessorLevel().
AdjustedFastEpistasisKernel getAdjustedFastEpistasisKernel(ProcessorLevel level);

}  // namespace quiva
