// Runs the real quiva binary and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace quiva::test {

struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;
};

/// Runs `program` (default: the quiva binary of this build) with `arguments`
/// in `workingDirectory`, standard input closed. The exit status is that of a
/// normal exit, or 128 + the signal number.
RunResult runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                     const std::string& program = QUIVA_BINARY);

/// Runs quiva as runProgram does with the "NAME=value" settings of
/// `environment` added to its environment (QUIVA_CPU, say).
RunResult runQuivaWithEnvironment(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                  const std::vector<std::string>& environment);

/// Runs quiva as runProgram does, sending it `signalNumber` once `delayMilliseconds` have passed.
RunResult runQuivaWithSignal(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             int signalNumber, int delayMilliseconds);

inline RunResult runQuiva(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
  return runProgram(arguments, workingDirectory);
}

}  // namespace quiva::test
