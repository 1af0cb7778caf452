// What the harnesses share: a private scratch directory as the working
// directory, quiet screen streams, and the run of one input with the
// program's error exit caught.
//
// The readers end the run on an error; in the fuzzing build that exit throws
// ProgramExit (base/Output.h), which runGuarded catches. An error exit must
// have said why on the error stream and must have status 1; an exit with 0
// ends a run early in order (the usage text); anything else is a finding and
// aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quiva::fuzz {

/// Creates the scratch directory (under /dev/shm when there is one), makes it
/// the working directory and silences standard output and error. Call once,
/// from LLVMFuzzerInitialize with its arguments: relative paths among the
/// fuzzer's arguments are made absolute first, so that they keep their
/// meaning. The directory is removed at exit.
void initialise(int* argc, char*** argv);

/// Removes every file of the scratch directory.
void clearScratch();

/// Writes `content` to `name` in the scratch directory.
void writeFile(const std::string& name, std::string_view content);

/// `size` bytes from `data` as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The whitespace-separated fields of each line of `text` that has any
/// (space, tab, CR, LF, VT and FF separate): what a reader of one record per
/// line should see, split here without the program's code.
std::vector<std::vector<std::string>> splitRecords(std::string_view text);

/// Prints `what` and aborts: a finding.
[[noreturn]] void fail(const char* what);

/// Resets the process-wide output (log buffer, screen switch, captured error
/// text), runs `body`, and checks an error exit. Returns true when `body`
/// ran to its end.
template <typename Body>
bool runGuarded(Body body);

// ---- implementation ----

void resetOutput();
/// Checks an exit of the program with `status`.
void checkExit(int status);

}  // namespace quiva::fuzz

#include "base/Output.h"

template <typename Body>
bool quiva::fuzz::runGuarded(Body body) {
  resetOutput();
  try {
    body();
  } catch (const ProgramExit& exit) {
    checkExit(exit.status);
    return false;
  }
  return true;
}
