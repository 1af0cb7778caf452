#include "analysis/ParallelScan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Output.h"

namespace quiva {

bool scanPairsInParallel(const ParallelScanRun& run, std::uint32_t noOfThreads, std::uint64_t& computedPairs,
                         ProgressMeter& progress) {
  const PairScan& scan = run.scan;
  const std::uint32_t startSNP1 = scan.getStartSNP1(), endSNP1 = scan.getEndSNP1();
  const std::uint32_t startSNP2 = scan.getStartSNP2(), endSNP2 = scan.getEndSNP2();
  SNPWindow* const window2 = &run.window2;
  AllStatistics* const allStatistics = &run.statistics;
  const std::uint64_t maxResults = allStatistics->getMaxResults();
  // Blocks of first-window SNPs, about 16 per thread, so that uneven blocks
  // (a triangle of pairs in one fileset) still share out evenly.
  const std::uint64_t noOfFirstSNPs = static_cast<std::uint64_t>(endSNP1) - startSNP1 + 1;
  const std::uint64_t snpsPerBlock = std::max<std::uint64_t>(1, noOfFirstSNPs / (16 * std::uint64_t{noOfThreads}));
  // A thread without a block of its own would only wait.
  const auto noOfWorkers = static_cast<std::uint32_t>(std::min<std::uint64_t>(noOfThreads, noOfFirstSNPs));

  struct BlockResult {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string rows;
    std::unique_ptr<AllStatistics> statistics;
    std::uint64_t computedPairs = 0;
    /// Rows the block's worker handed over before it finished, for the
    /// writer, and the rows of the block written so far.
    std::string handedOver;
    std::uint64_t handedOverRows = 0;
    std::uint64_t rowsWritten = 0;
    /// Whether the block's own maximum was set to the rows left, so that it
    /// stops where one thread would.
    bool exactMaximum = false;
    bool interrupted = false;
    /// False where an interrupted block's rows so far are not the first of its rows.
    bool rowsArePrefix = true;
    bool finished = false;
  };
  // With stored second-window planes and statistics that take the pairs in
  // any order, blocks are scanned tile by tile, so that the second window is
  // read from the core's cache rather than from memory for every first SNP.
  // Planes without words (no cases and no controls) give no tiles.
  const SNPPlanes* secondPlanes = scan.getCalcJointGenotypes() ? window2->getStoredPlanes() : nullptr;
  const bool anyOrder = allStatistics->getResultsIndependentOfOrder();
  const bool tiled = secondPlanes != nullptr && scan.getSubjectGroups().getWordsPerSNP() > 0 && anyOrder;
  // The blocks not yet committed, in the order of their rows; the first is
  // block number committedBlocks.
  std::deque<BlockResult> results;
  std::mutex mutex;
  std::condition_variable blockFinished;
  std::condition_variable blockCommitted;
  std::uint64_t nextFirstSNP = startSNP1;
  std::size_t committedBlocks = 0;
  bool cancelled = false;
  bool outOfMemory = false;
  // A tiled block that holds too many rows is scanned again pair by pair,
  // and the blocks after it start so.
  std::atomic<bool> tilingGivenUp{false};
  // Blocks ahead of the commit point, bounding the rows held in memory.
  const std::size_t blocksInFlight = 4 * std::size_t{noOfWorkers};
  // A block ahead of the commit point that holds this many rows, or this
  // many bytes of rows, waits until it is next to be committed, so that the
  // blocks in flight hold about twice the results maximum at most and
  // about 64 MiB of rows however many pairs pass. The block next to be
  // committed hands its rows to the writer as it goes.
  const std::uint64_t rowsAhead =
      maxResults == 0 ? UINT64_MAX : std::max<std::uint64_t>(1, maxResults / blocksInFlight);
  const std::uint64_t bytesAhead = std::max<std::uint64_t>(64 * 1024, (std::uint64_t{64} << 20) / blocksInFlight);
  // Where the order of the pairs does not matter, blocks hold no more first
  // SNPs than half their share of rows in flight takes, as far as the rows
  // of the blocks so far tell, so that the threads go on in step however
  // many pairs pass; blocks of one SNP find that out first.
  std::uint64_t observedPairs = 0;
  std::uint64_t observedRowBytes = 0;
  const std::uint64_t secondWindowSNPs = std::uint64_t{endSNP2} - startSNP2 + 1;
  auto nextBlockSNPs = [&]() -> std::uint64_t {
    if (!anyOrder) return snpsPerBlock;
    if (observedPairs == 0) return 1;
    const double bytesPerFirstSNP =
        static_cast<double>(observedRowBytes) / static_cast<double>(observedPairs) * static_cast<double>(secondWindowSNPs);
    const double fitting = static_cast<double>(bytesAhead / 2) / std::max(bytesPerFirstSNP, 1.0);
    return fitting >= static_cast<double>(snpsPerBlock) ? snpsPerBlock
                                                         : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(fitting));
  };

  auto scanBlocks = [&] {
    std::unique_ptr<SNPWindow> window2Cursor = window2->makeCursor();
    ScanTables tables;
    while (true) {
      std::size_t block = 0;
      std::uint32_t first = 0;
      std::uint32_t last = 0;
      {
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] {
          return cancelled || nextFirstSNP > endSNP1 || results.size() < blocksInFlight;
        });
        if (cancelled || nextFirstSNP > endSNP1) return;
        block = committedBlocks + results.size();
        first = static_cast<std::uint32_t>(nextFirstSNP);
        last = static_cast<std::uint32_t>(std::min<std::uint64_t>(nextFirstSNP + nextBlockSNPs() - 1, endSNP1));
        nextFirstSNP = std::uint64_t{last} + 1;
        BlockResult& result = results.emplace_back();
        result.first = first;
        result.last = last;
      }
      bool blockTiled = tiled && !tilingGivenUp.load(std::memory_order_relaxed);
      std::string tiledRows;
      std::unique_ptr<AllStatistics> statistics;
      std::unique_ptr<SNPWindow> firstWindow;
      std::uint64_t blockPairs = 0;
      std::uint64_t rowsHandedOver = 0;
      std::uint64_t bytesHandedOver = 0;
      bool exactMaximum = false;
      const std::function<bool()> mayContinue = [&, block] {
        const std::uint64_t heldRows = statistics->getNoResults() - rowsHandedOver;
        const auto heldBytes = static_cast<std::uint64_t>(statistics->getRows().size());
        if (heldRows < rowsAhead && heldBytes < bytesAhead) return true;
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] {
          return cancelled || (committedBlocks == block && results.front().handedOverRows == 0);
        });
        if (cancelled) return false;
        // A tiled block's rows are whole only at its end.
        if (blockTiled || heldRows == 0) return true;
        BlockResult& result = results.front();
        if (!exactMaximum) {
          // Every row before the block is written: its rows from here are
          // those one thread writes next, up to the rows left.
          if (maxResults != 0) {
            const std::uint64_t rowsLeft = maxResults - allStatistics->getNoResults();
            if (statistics->getNoResults() > rowsLeft) return false;
            statistics->setMaxResults(rowsLeft);
          }
          exactMaximum = true;
          result.exactMaximum = true;
        }
        result.handedOver = statistics->takeRows();
        result.handedOverRows = heldRows;
        rowsHandedOver += heldRows;
        bytesHandedOver += result.handedOver.size();
        blockFinished.notify_all();
        return true;
      };
      ScanEnd end = ScanEnd::tooManyRows;
      while (end == ScanEnd::tooManyRows) {
        statistics = allStatistics->makeScanBlock();
        if (blockTiled) {
          firstWindow = run.windows.makeStoredFirstWindow(first, last);
        } else {
          firstWindow = run.windows.makeFirstWindow(first);
        }
        PairScanner scanner{firstWindow.get(), window2Cursor.get(), &tables.cases, &tables.controls,
                            statistics.get(), &blockPairs, &progress, &mayContinue};
        scanner.maxTiledRowBytes = bytesAhead;
        end = blockTiled ? scan.scanPairsInTiles(first, last, firstWindow->getStoredPlanes(), secondPlanes, scanner,
                                                 tiledRows)
                         : scan.scanPairs(first, last, scanner);
        if (end == ScanEnd::tooManyRows) {
          tilingGivenUp.store(true, std::memory_order_relaxed);
          blockTiled = false;
          progress.takeBackPairs(blockPairs);
          blockPairs = 0;
          std::string().swap(tiledRows);
        }
      }
      std::lock_guard lock(mutex);
      BlockResult& result = results[block - committedBlocks];
      result.computedPairs = blockPairs;
      result.interrupted = end == ScanEnd::interrupted;
      result.rowsArePrefix = !blockTiled;
      result.rows = blockTiled ? std::move(tiledRows) : statistics->takeRows();
      result.statistics = std::move(statistics);
      result.finished = true;
      observedPairs += blockPairs;
      observedRowBytes += bytesHandedOver + result.rows.size();
      blockFinished.notify_all();
    }
  };
  auto worker = [&] {
    try {
      scanBlocks();
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex);
      outOfMemory = true;
      blockFinished.notify_all();
    } catch (const std::length_error&) {
      std::lock_guard lock(mutex);
      outOfMemory = true;
      blockFinished.notify_all();
    }
  };

  // The workers wait for the lock until all of them run and the results
  // file is open: a thread that cannot start ends the run before the file
  // is touched.
  std::vector<std::thread> workers;
  workers.reserve(noOfWorkers);
  {
    std::unique_lock startLock(mutex);
    auto stopWorkers = [&] {
      cancelled = true;
      startLock.unlock();
      blockCommitted.notify_all();
      for (std::thread& thread : workers) thread.join();
    };
    for (std::uint32_t t = 0; t < noOfWorkers; ++t) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        stopWorkers();
        fail("Cannot start thread " + std::to_string(t + 1) + " of " + std::to_string(noOfWorkers) + "!\n");
      }
    }
    const OutputFile::OpenStatus opened = allStatistics->tryOpenResultsFile(run.resultsFileName);
    if (opened != OutputFile::OpenStatus::opened) {
      stopWorkers();
      allStatistics->reportResultsFileNotOpened(opened);
    }
  }

  // Commit the blocks in order; the block that meets the results maximum is
  // scanned again here with the rows left, so the run stops at the same pair
  // as on one thread and counts exactly the pairs before it (unless it has
  // stopped there itself).
  bool cut = false;
  std::uint32_t cutFirst = 0;
  std::uint32_t cutLast = 0;
  bool interrupted = false;
  // A failed write ends the run only once the workers are joined.
  bool writeFailed = false;
  auto commitRows = [&](std::string_view rows, std::uint64_t noOfRows) {
    if (!allStatistics->appendRows(rows, noOfRows)) writeFailed = true;
  };
  while (true) {
    std::unique_lock lock(mutex);
    bool allCommitted = false;
    while (true) {
      progress.update();
      blockFinished.wait_for(lock, ProgressMeter::redrawInterval, [&] {
        return outOfMemory || (results.empty() && nextFirstSNP > endSNP1) ||
               (!results.empty() && (results.front().finished || results.front().handedOverRows != 0));
      });
      if (outOfMemory) break;
      if (results.empty()) {
        allCommitted = nextFirstSNP > endSNP1;
        if (allCommitted) break;
        continue;
      }
      BlockResult& result = results.front();
      if (result.handedOverRows != 0) {
        commitRows(result.handedOver, result.handedOverRows);
        result.rowsWritten += result.handedOverRows;
        result.handedOverRows = 0;
        std::string().swap(result.handedOver);
        blockCommitted.notify_all();
      }
      if (result.finished || writeFailed) break;
    }
    if (allCommitted) break;
    if (outOfMemory || writeFailed) {
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    BlockResult& result = results.front();
    const std::uint64_t noOfRows = result.statistics->getNoResults() - result.rowsWritten;
    const bool fits = maxResults == 0 || allStatistics->getNoResults() + noOfRows <= maxResults;
    if (result.interrupted) {
      // The interrupted block's rows so far follow every row before them.
      if (fits && !result.statistics->reachedMaximum() && result.rowsArePrefix) {
        commitRows(result.rows, noOfRows);
        allStatistics->addTotals(*result.statistics);
        computedPairs += result.computedPairs;
      }
      interrupted = true;
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    if (result.exactMaximum && result.statistics->reachedMaximum()) {
      commitRows(result.rows, noOfRows);
      allStatistics->addTotals(*result.statistics);
      computedPairs += result.computedPairs;
      if (!writeFailed) allStatistics->reportMaximumExceeded();
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    if (result.statistics->reachedMaximum() || !fits) {
      cut = true;
      cutFirst = result.first;
      cutLast = result.last;
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    commitRows(result.rows, noOfRows);
    allStatistics->addTotals(*result.statistics);
    computedPairs += result.computedPairs;
    results.pop_front();
    ++committedBlocks;
    if (writeFailed) cancelled = true;
    blockCommitted.notify_all();
    if (writeFailed) break;
  }
  for (std::thread& thread : workers) thread.join();
  if (writeFailed) allStatistics->checkResultsFile();
  if (outOfMemory) reportOutOfMemory("scanning the SNP pairs");
  if (interrupted) return false;

  if (cut) {
    std::unique_ptr<SNPWindow> firstWindow = run.windows.makeFirstWindow(cutFirst);
    window2->startWindowAtStart();
    ScanTables tables;
    return scan.scanPairs(cutFirst, cutLast,
                          {firstWindow.get(), window2, &tables.cases, &tables.controls, allStatistics, &computedPairs,
                           &progress}) != ScanEnd::interrupted;
  }
  return true;
}

}  // namespace quiva
