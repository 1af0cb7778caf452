#include "base/Interruption.h"

#include <atomic>

namespace quiva {

namespace {

// The one piece of process-wide state besides the screen and log output. A
// lock-free atomic may be written by a signal handler and read by every
// worker thread.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordSignal(int signalNumber) { receivedSignal.store(signalNumber, std::memory_order_relaxed); }

}  // namespace

void catchInterruptions() {
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int getInterruption() { return receivedSignal.load(std::memory_order_relaxed); }

void clearInterruption() { receivedSignal.store(0, std::memory_order_relaxed); }

}  // namespace quiva
