/*
 * Works out how many pairs a scan will compute and shows the count done, the rate and the time
 * left as one line redrawn in place on standard error. Scanning threads add to an atomic count,
 * and update() draws on the constructing thread alone, at most once per redrawInterval. While the
 * meter shows, std::cerr writes through a ClearingBuffer, which wipes the line before passing a
 * message on. finish() must put the old buffer back before the ClearingBuffer is destroyed, so the
 * destructor calls it too.
 */
#include "analysis/ProgressMeter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/Output.h"

namespace quiva {

namespace {

constexpr const char* eraseLine = "\r\033[K";

std::string formatRate(double pairsPerSecond) {
  // The meter is a transient display, not a report: short fixed figures read
  // better there than the reports' six significant digits.
  char text[32];
  if (pairsPerSecond < 1e3) {
    std::snprintf(text, sizeof text, "%.0f", pairsPerSecond);
  } else if (pairsPerSecond < 1e6) {
    std::snprintf(text, sizeof text, "%.1fk", pairsPerSecond / 1e3);
  } else if (pairsPerSecond < 1e9) {
    std::snprintf(text, sizeof text, "%.1fM", pairsPerSecond / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1fG", pairsPerSecond / 1e9);
  }
  return text;
}

// Rounds to whole seconds before choosing the units, so 59.6 becomes 60 and prints as "1m 00s"
// rather than "60s". The two largest units are shown: 90000 s gives "1d 1h".
std::string formatDuration(double seconds) {
  const auto s = static_cast<std::uint64_t>(seconds + 0.5);
  char text[48];
  if (s >= 86400) {
    std::snprintf(text, sizeof text, "%llud %lluh", static_cast<unsigned long long>(s / 86400),
                  static_cast<unsigned long long>(s % 86400 / 3600));
  } else if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lluh %02llum", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s % 3600 / 60));
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%llum %02llus", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
  }
  return text;
}

/// Columns of the terminal on standard error; 80 when it does not say.
std::size_t terminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

// Takes the full second window for each first SNP and subtracts the partners the pair loop skips.
// With both windows 1 to 4 in one fileset, the four first SNPs leave 3, 2, 1 and 0 pairs, 6 in
// total. The 64-bit loop variable lets the loop end even when endSNP1 is the largest 32-bit value.
std::uint64_t countComputedPairs(std::uint32_t startSNP1, std::uint32_t endSNP1, std::uint32_t startSNP2,
                                 std::uint32_t endSNP2, bool twoFileSets) {
  if (endSNP1 < startSNP1 || endSNP2 < startSNP2) return 0;
  const std::uint64_t secondWindow = std::uint64_t{endSNP2} - startSNP2 + 1;
  std::uint64_t pairs = 0;
  for (std::uint64_t snp1 = startSNP1; snp1 <= endSNP1; ++snp1) {
    pairs += secondWindow;
    // The loop skips snp2 <= snp1 with snp2 >= startSNP1, while snp1 <= endSNP2.
    if (twoFileSets || snp1 > endSNP2) continue;
    const std::uint64_t from = std::max(startSNP1, startSNP2);
    const std::uint64_t to = std::min<std::uint64_t>(snp1, endSNP2);
    if (to >= from) pairs -= to - from + 1;
  }
  return pairs;
}

std::string formatProgress(std::uint64_t done, std::uint64_t total, double seconds) {
  // Without this clamp, total - done below would wrap around to a huge time left.
  done = std::min(done, total);
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.1f%%", fraction * 100);
  std::string text = "Pairs: " + std::to_string(done) + " of " + std::to_string(total) + " (" + percent + "), ";
  // A rate of zero, before time has passed or a pair is done, would divide by zero in the time
  // left. With 1000 of 4000 pairs after 2 s the rate is 500, which leaves 3000 / 500 = 6 s.
  if (rate > 0) {
    text += formatRate(rate) + " pairs/s, " + formatDuration(static_cast<double>(total - done) / rate) + " left";
  } else {
    text += "-- pairs/s";
  }
  return text;
}

// Sets up no put area of its own, so characters arrive in overflow() and strings in xsputn() at
// once, and both can clear the line first. The mutex keeps a drawing and a message from another
// thread from mixing, and guards lineShown.
class ProgressMeter::ClearingBuffer : public std::streambuf {
 public:
  explicit ClearingBuffer(std::streambuf* target) : target(target) {}

  /// Draws the meter's line, which the next message or erase() clears.
  void drawLine(const std::string& line) {
    std::lock_guard lock(mutex);
    const std::string text = "\r" + line + "\033[K";
    target->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    target->pubsync();
    lineShown = true;
  }
  void erase() {
    std::lock_guard lock(mutex);
    clear();
    target->pubsync();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex);
    clear();
    return target->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard lock(mutex);
    clear();
    return target->sputn(text, count);
  }
  int sync() override { return target->pubsync(); }

 private:
  // The caller holds the mutex, which is not recursive, so this must not lock it again.
  void clear() {
    if (!lineShown) return;
    target->sputn(eraseLine, 4);
    lineShown = false;
  }

  std::mutex mutex;
  std::streambuf* target;
  bool lineShown = false;
};

ProgressMeter::ProgressMeter(std::uint64_t totalPairs) : total(totalPairs) {
  shown = isOutputToScreen() && isatty(STDERR_FILENO) == 1;
  if (!shown) return;
  drawingThread = std::this_thread::get_id();
  start = std::chrono::steady_clock::now();
  // The first update draws at once.
  lastDrawing = start - redrawInterval;
  // What the screen already holds comes first.
  std::cout.flush();
  std::cerr.flush();
  errorBuffer = std::cerr.rdbuf();
  clearingBuffer = std::make_unique<ClearingBuffer>(errorBuffer);
  std::cerr.rdbuf(clearingBuffer.get());
}

ProgressMeter::~ProgressMeter() { finish(); }

void ProgressMeter::update() {
  if (!shown || std::this_thread::get_id() != drawingThread) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawing < redrawInterval) return;
  draw(now);
}

void ProgressMeter::draw(std::chrono::steady_clock::time_point now) {
  lastDrawing = now;
  const double seconds = std::chrono::duration<double>(now - start).count();
  std::string line = formatProgress(done.load(std::memory_order_relaxed), total, seconds);
  // A line longer than the terminal would wrap, and "\r" would not return to its start.
  const std::size_t width = terminalWidth();
  // terminalWidth() is at least 1, so width - 1 cannot wrap; at 80 columns the line is cut to 79.
  if (line.size() >= width) line.resize(width - 1);
  clearingBuffer->drawLine(line);
}

void ProgressMeter::finish() {
  if (!shown) return;
  // Makes a second call, such as the destructor's after an explicit finish(), return at once.
  shown = false;
  clearingBuffer->erase();
  std::cerr.rdbuf(errorBuffer);
}

}  // namespace quiva
