// Runs the real quiva binary and captures what it prints.
#pragma once

#include <sys/resource.h>

#include <memory>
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

/// A resource limit (setrlimit) that the child sets before it starts quiva.
struct ResourceLimit {
  int resource;
  rlim_t value;
};

/// Whether quiva can run under an address-space or data limit: not when it
/// is built with AddressSanitizer, whose shadow memory needs terabytes.
bool memoryLimitsWork();

/// quiva started in the background, so that a test can act on it (signal
/// it, feed or drain its pipes) before it waits for the end. Runs without
/// the test wrapper, whose timing and memory would not be quiva's.
class QuivaProcess {
 public:
  QuivaProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
               const std::vector<ResourceLimit>& limits = {});
  /// Kills and reaps a process that was not waited for.
  ~QuivaProcess();
  QuivaProcess(const QuivaProcess&) = delete;
  QuivaProcess& operator=(const QuivaProcess&) = delete;

  void signal(int signalNumber) const;
  /// Waits for the end, killing the process (status 137) after `timeoutSeconds`.
  RunResult wait(int timeoutSeconds = 60);

 private:
  int pid = -1;
  int outFd = -1;
  int errFd = -1;
  std::string outName;
  std::string errName;
};

/// Runs quiva to its end under `limits`, as QuivaProcess does.
RunResult runQuivaWithLimits(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             const std::vector<ResourceLimit>& limits);

/// Opens the named pipe `path` with `flags` (O_RDONLY or O_WRONLY), which
/// waits until another process opens its other end; -1 when none has after
/// `timeoutSeconds`.
int openPipe(const std::string& path, int flags, int timeoutSeconds = 30);

/// Feeds `content` (less than a pipe's buffer) once into the named pipe
/// `path` from a thread of its own, as soon as a reader opens the pipe; a
/// second opening by a reader finds no writer.
class PipeFeeder {
 public:
  PipeFeeder(std::string path, std::string content);
  ~PipeFeeder();
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace quiva::test
