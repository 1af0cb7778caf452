#include "base/Output.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "base/Interruption.h"
#include "base/OutputFile.h"
#include "base/ShellWords.h"

namespace quiva {

namespace {

// With the signal flag, the only process-wide state of the program (the
// ending thread below belongs to the error output).
bool outputToScreen = true;
std::stringstream logBuffer;

/// Ends the process after an error message: exit status 1.
[[noreturn]] void exitWithError() { exitProgram(1); }

/// The thread that reports an error and ends the run.
std::atomic<std::thread::id> endingThread{};

/// Makes the calling thread the one that ends the run after an error. Workers
/// of a threaded scan may fail at once (a damaged .bed); two threads that
/// print and exit side by side crash in exit. Any other thread waits here
/// for the end. The ending thread may fail again on its way (the log).
void becomeTheEndingThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id none{};
  if (endingThread.compare_exchange_strong(none, self) || none == self) return;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

bool isOutputToScreen() { return outputToScreen; }

void setOutputToScreen(bool toScreen) { outputToScreen = toScreen; }

std::string_view getLogText() { return logBuffer.view(); }

void clearLog() {
  logBuffer.str("");
  logBuffer.clear();
}

std::ostream& output::logStream() { return logBuffer; }

std::ostream& operator<<(std::ostream& stream, Real real) {
  char text[maxNumberTextSize];
  return stream.write(text, writeReal(text, real.value) - text);
}

void exitProgram(int status) {
  // A run that ends on an error after SIGINT or SIGTERM ends as interrupted.
  if (status != 0 && getInterruption() != 0) status = 128 + getInterruption();
  std::cout.flush();
  std::cerr.flush();
#ifdef QUIVA_FUZZING
  throw ProgramExit{status};
#else
  std::exit(status);
#endif
}

void fail(std::string_view message, const std::string& logFileName) {
  becomeTheEndingThread();
  outErr(message);
  if (!logFileName.empty()) writeLogFile(logFileName);
  exitWithError();
}

void reportOutOfMemory(const char* step) {
  becomeTheEndingThread();
  // The message needs a little memory of its own, which the failed
  // allocation has left free in all but the worst cases.
  try {
    outErr("Out of memory while ");
    outErr(step);
    outErr("!\n");
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory!\n", stderr);
  }
  exitWithError();
}

void startLog(const std::vector<std::string>& commandLine, std::time_t startTime) {
  std::tm local{};
  char time[32] = "";
  if (::localtime_r(&startTime, &local) != nullptr) std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
  logBuffer << "Command line: " << joinShellWords(commandLine) << "\n";
  logBuffer << "Start time: " << time << "\n";
}

void writeLogFile(const std::string& logFileName) {
  OutputFile logFile;
  const OutputFile::OpenStatus status = logFile.open(logFileName);
  if (status == OutputFile::OpenStatus::inUse) fail("Log file " + logFileName + " is in use by another run!\n");
  if (status == OutputFile::OpenStatus::opened) {
    logFile << logBuffer.view();
    logFile.close();
  }
  if (!logFile) fail("Cannot write log file: " + logFileName + "!\n");
}

}  // namespace quiva
