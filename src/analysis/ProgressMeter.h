// The progress line of a scan: pairs done of the total, pairs per second and
// the time left, redrawn in place on standard error while someone watches a
// terminal, and erased when the loop ends. It never reaches the log or the
// results, and a run whose standard error is a file or a pipe shows nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace quiva {

/// The pairs the pair loop computes for these windows (ends already resolved),
/// by its skip rule in one fileset.
std::uint64_t countComputedPairs(std::uint32_t startSNP1, std::uint32_t endSNP1, std::uint32_t startSNP2,
                                 std::uint32_t endSNP2, bool twoFileSets);

/// "12345 of 4950000 pairs (0.2%), 1.5M pairs/s, 3m 17s left": the meter's
/// text for `done` pairs after `seconds`.
std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds);

class ProgressMeter {
 public:
  /// Shows itself only when standard error is a terminal and screen output is
  /// on; otherwise every call does nothing. The thread that makes the meter is
  /// the one that draws it.
  explicit ProgressMeter(std::uint64_t totalPairs);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  /// Pairs a scan counts before adding them here and looking at the clock.
  static constexpr std::uint32_t pairsPerUpdate = 4096;
  /// The shortest time between two drawings.
  static constexpr std::chrono::milliseconds redrawInterval{250};

  bool isShown() const { return shown; }
  /// Adds pairs computed on any thread.
  void addPairs(std::uint64_t pairs) { done.fetch_add(pairs, std::memory_order_relaxed); }
  /// Takes back pairs counted by a scan that is started again.
  void takeBackPairs(std::uint64_t pairs) {
    if (shown) done.fetch_sub(pairs, std::memory_order_relaxed);
  }
  /// Redraws the line when the last drawing is old enough; does nothing on
  /// other threads than the drawing one.
  void update();
  /// Erases the line; the meter draws no more.
  void finish();

 private:
  class ClearingBuffer;

  void draw(std::chrono::steady_clock::time_point now);

  bool shown = false;
  std::uint64_t total;
  std::atomic<std::uint64_t> done{0};
  std::thread::id drawingThread;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawing;
  /// Stands in for standard error's buffer while the meter shows, so that a
  /// message printed meanwhile starts on a clean line.
  std::unique_ptr<ClearingBuffer> clearingBuffer;
  std::streambuf* errorBuffer = nullptr;
};

/// Counts one scan's pairs into a meter (which may be null) in batches of
/// ProgressMeter::pairsPerUpdate; the rest goes in when the counter ends.
class ProgressCounter {
 public:
  explicit ProgressCounter(ProgressMeter* meter) : meter(meter) {}
  ~ProgressCounter() { flush(); }
  ProgressCounter(const ProgressCounter&) = delete;
  ProgressCounter& operator=(const ProgressCounter&) = delete;

  void countPair() {
    if (++pending == ProgressMeter::pairsPerUpdate) flush();
  }

 private:
  void flush() {
    if (meter != nullptr && meter->isShown() && pending != 0) {
      meter->addPairs(pending);
      meter->update();
    }
    pending = 0;
  }

  ProgressMeter* meter;
  std::uint32_t pending = 0;
};

}  // namespace quiva
