// Screen and log output shared by the whole program, and the ways a run ends.
//
// Every message goes through `out` (ordinary messages: standard output unless
// silenced, and the log buffer) or `outErr` (errors: standard error and the log
// buffer). The buffer becomes the log file once, at the end of the run. An
// error ends the run through `fail`.
#pragma once

#include <ctime>
#include <iosfwd>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/NumberText.h"

namespace quiva {

/// Whether ordinary messages reach standard output (initially true; "-so"
/// clears it). Error messages always reach standard error.
bool isOutputToScreen();
void setOutputToScreen(bool toScreen);

/// Everything printed since the start (or the last clearLog), in order.
std::string_view getLogText();
/// Empties the log buffer, for a process that makes several runs (tests,
/// the fuzzing harnesses).
void clearLog();

/// Writes the text of writeReal.
std::ostream& operator<<(std::ostream& stream, Real real);

namespace output {
/// The log buffer's stream, for out and outErr only.
std::ostream& logStream();
}  // namespace output

template <typename T>
void out(const T& value) {
  if (isOutputToScreen()) std::cout << value;
  output::logStream() << value;
}
inline void out(double value) { out(Real{value}); }

template <typename T>
void outErr(const T& value) {
  std::cerr << value;
  output::logStream() << value;
}
inline void outErr(double value) { outErr(Real{value}); }

/// Ends the process with `status` after flushing the screen streams. Every
/// exit of the program goes through here.
[[noreturn]] void exitProgram(int status);

#ifdef QUIVA_FUZZING
/// The fuzzing build only: exitProgram throws this instead of ending the
/// process, so that a harness can go on with its next input after an error.
struct ProgramExit {
  int status;
};
#endif

/// Ends the run after an error: `message` with outErr, then the log file
/// written to `logFileName` when that is not empty, then exit status 1 (the
/// shell's status for the signal once SIGINT or SIGTERM came). Most errors
/// write no log: their messages are on the screen, and an earlier log of the
/// same name stays as it was.
[[noreturn]] void fail(std::string_view message, const std::string& logFileName = {});

/// Ends the run after an allocation failed: "Out of memory while <step>!",
/// as fail does, with a shorter message when even that cannot be allocated.
[[noreturn]] void reportOutOfMemory(const char* step);

/// Runs `body` and returns what it returns; an allocation that fails in it
/// (a size beyond what can be allocated counts too) ends the run with
/// reportOutOfMemory(step) instead of an abort.
template <typename Body>
decltype(auto) guardAllocation(const char* step, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(step);
  } catch (const std::length_error&) {
    reportOutOfMemory(step);
  }
}

/// Puts the two lines that open every log, and that the screen does not
/// show, into the log buffer: "Command line: " with the program name and
/// the arguments as given (quoted for the shell where needed), and "Start
/// time: " with the local time as YYYY-MM-DD HH:MM:SS.
void startLog(const std::vector<std::string>& commandLine, std::time_t startTime);

/// Writes the log buffer to `logFileName`, locked as the results file is
/// (OutputFile). On failure ends the run with "Cannot write log file:
/// <name>!", or "Log file <name> is in use by another run!" when another run
/// holds it.
void writeLogFile(const std::string& logFileName);

}  // namespace quiva
