// The pair loop shared out over worker threads: blocks of first-window SNPs,
// each scanned with its own clones of the statistics and committed in block
// order, so that the results file, the totals and the summaries are those
// of one thread. The block that meets the results maximum is scanned again
// at the commit point with the rows left, so that the run stops at the same
// pair as on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/AllStatistics.h"
#include "analysis/PairScan.h"
#include "analysis/ProgressMeter.h"
#include "data/SNPWindow.h"
#include "data/SNPWindowFactory.h"

namespace quiva {

/// What a parallel scan shares out (nothing owned).
struct ParallelScanRun {
  /// The pairs, walked by every worker.
  const PairScan& scan;
  /// Makes each block's first window.
  const SNPWindowFactory& windows;
  /// The run's second window, on its first SNP; each worker walks a cursor of it.
  SNPWindow& window2;
  /// The run's collection: its statistics are cloned for the blocks, and the
  /// blocks' rows and totals go to it.
  AllStatistics& statistics;
  const std::string& resultsFileName;
};

/// Scans every pair of `run.scan` on up to `threads` workers, creating the
/// results file once every worker runs. Returns false when interrupted; the
/// pairs computed go to `computedPairs`.
bool scanPairsInParallel(const ParallelScanRun& run, std::uint32_t threads, std::uint64_t& computedPairs,
                         ProgressMeter& progress);

}  // namespace quiva
