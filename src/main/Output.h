// Screen and log output shared by the whole program.
//
// Every message goes through `out` (ordinary messages: standard output unless
// silenced, and the log buffer) or `outErr` (errors: standard error and the log
// buffer). The buffer becomes the log file once, at the end of the run.
#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/NumberText.h"

namespace quiva {

/// Ordinary messages reach standard output only while this is true (cleared by "-so").
extern bool outputToScreen;
/// Everything printed, in order; written to the log file at the end of the run.
extern std::stringstream stringLogFile;

/// Writes the text of writeReal.
std::ostream& operator<<(std::ostream& stream, Real real);

template <typename T>
void out(const T& value) {
  if (outputToScreen) std::cout << value;
  stringLogFile << value;
}
inline void out(double value) { out(Real{value}); }

template <typename T>
void outErr(const T& value) {
  std::cerr << value;
  stringLogFile << value;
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

/// Ends the process after an error message: exit status 1.
[[noreturn]] inline void exitWithError() { exitProgram(1); }

/// Ends the run after an allocation failed: "Out of memory while <step>!",
/// exit status 1.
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

/// Prints the banner.
void header();

/// The results file name with its extension replaced by ".log"; only a dot in
/// the last path component, after its first character, counts as the extension.
std::string getDefaultLogFileName(const std::string& name);

/// The run time in words ("1 hour, 1 minute and 1 second").
std::string getTime(double seconds);

/// Plain decimal text of a signed integer.
std::string toString(std::int32_t n);

/// Writes the log buffer to `logFileName`, locked as the results file is
/// (OutputFile). On failure prints "Cannot write log file: <name>!", when
/// another run holds it "Log file <name> is in use by another run!", and
/// exits with status 1.
void writeLogFile(const std::string& logFileName);

}  // namespace quiva
