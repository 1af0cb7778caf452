#include "support/RunQuiva.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/TestWrapper.h"

namespace quiva::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

}  // namespace

namespace {

RunResult run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
              const std::string& program, int signalNumber, int delayMilliseconds,
              const std::vector<std::string>& environment = {}) {
  char outTemplate[] = "/tmp/quiva-run-out-XXXXXX";
  char errTemplate[] = "/tmp/quiva-run-err-XXXXXX";
  const int outFd = mkstemp(outTemplate);
  const int errFd = mkstemp(errTemplate);

  std::vector<std::string> argvStorage;
  // Runs timed by a signal go without the wrapper, which would shift their timing.
  if (program == QUIVA_BINARY && signalNumber == 0) {
    for (const char* argument : {QUIVA_TEST_WRAPPER_ARGUMENTS static_cast<const char*>(nullptr)}) {
      if (argument != nullptr) argvStorage.emplace_back(argument);
    }
  }
  argvStorage.push_back(program);
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (signalNumber != 0) {
    usleep(static_cast<useconds_t>(delayMilliseconds) * 1000);
    kill(pid, signalNumber);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(outFd);
  close(errFd);

  RunResult result;
  result.out = slurp(outTemplate);
  result.err = slurp(errTemplate);
  std::remove(outTemplate);
  std::remove(errTemplate);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                     const std::string& program) {
  return run(arguments, workingDirectory, program, 0, 0);
}

RunResult runQuivaWithEnvironment(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                  const std::vector<std::string>& environment) {
  return run(arguments, workingDirectory, QUIVA_BINARY, 0, 0, environment);
}

RunResult runQuivaWithSignal(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             int signalNumber, int delayMilliseconds) {
  return run(arguments, workingDirectory, QUIVA_BINARY, signalNumber, delayMilliseconds);
}

}  // namespace quiva::test
