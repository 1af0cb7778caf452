/*
 * Starts programs as child processes, with their output going to temporary files, and turns their
 * end into a RunResult. Every run passes through start(), which forks and executes, then a
 * waitpid() call, then finish(), which needs the status from that wait and deletes the files. The
 * blocking helpers do all of this in one call, whereas QuivaProcess keeps the child's data between
 * its constructor and wait(). For tests on named pipes, openPipe() and PipeFeeder use threads,
 * because opening a pipe can block until its other end is there.
 */
#include "support/RunQuiva.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TestWrapper.h"

namespace quiva::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// Carries a running child from start() to finish(), which closes both descriptors and removes both
// files.
struct Child {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
  std::string outName;
  std::string errName;
};

Child start(const std::vector<std::string>& arguments, const std::string& workingDirectory,
            const std::string& program, bool wrapped, const std::vector<ResourceLimit>& limits,
            const std::vector<std::string>& environment = {}) {
  // mkstemp() writes the final name over the X's, hence writable arrays, and the names are copied
  // only afterwards.
  char outTemplate[] = "/tmp/quiva-run-out-XXXXXX";
  char errTemplate[] = "/tmp/quiva-run-err-XXXXXX";
  Child child;
  child.outFd = mkstemp(outTemplate);
  child.errFd = mkstemp(errTemplate);
  child.outName = outTemplate;
  child.errName = errTemplate;

  std::vector<std::string> argvStorage;
  if (wrapped) {
    // The null entry keeps the list valid when the macro expands to nothing; the check below drops
    // it.
    for (const char* argument : {QUIVA_TEST_WRAPPER_ARGUMENTS static_cast<const char*>(nullptr)}) {
      if (argument != nullptr) argvStorage.emplace_back(argument);
    }
  }
  argvStorage.push_back(program);
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argvStorage, so they are taken only once it is complete: a later
  // insertion could move the strings.
  for (std::string& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  child.pid = fork();
  if (child.pid == 0) {
    // _exit() ends the forked copy without running the test process's exit handlers or flushing
    // its buffered output a second time.
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    for (const ResourceLimit& limit : limits) {
      // Soft and hard limit are set alike, so an unprivileged child cannot raise its limit again.
      const rlimit value{limit.value, limit.value};
      if (setrlimit(limit.resource, &value) != 0) _exit(126);
    }
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    // With files instead of pipes, a child with much output never blocks on a full pipe while the
    // parent only waits.
    dup2(child.outFd, 1);
    dup2(child.errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

RunResult finish(Child& child, int status) {
  close(child.outFd);
  close(child.errFd);
  RunResult result;
  // Opened anew by name, since the inherited descriptors share their offset with the child and
  // stand where its output ended.
  result.out = slurp(child.outName);
  result.err = slurp(child.errName);
  std::remove(child.outName.c_str());
  std::remove(child.errName.c_str());
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // SIGINT (2) gives 130, for example, and SIGKILL (9) gives 137.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  child.pid = -1;
  return result;
}

RunResult run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
              const std::string& program, int signalNumber, int delayMilliseconds) {
  // Runs timed by a signal go without the wrapper, which would shift their timing.
  Child child = start(arguments, workingDirectory, program, program == QUIVA_BINARY && signalNumber == 0, {});
  if (signalNumber != 0) {
    // The delay counts from the fork, so it includes the time the program needs to start.
    usleep(static_cast<useconds_t>(delayMilliseconds) * 1000);
    kill(child.pid, signalNumber);
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  return finish(child, status);
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                     const std::string& program) {
  return run(arguments, workingDirectory, program, 0, 0);
}

RunResult runQuivaWithEnvironment(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                  const std::vector<std::string>& environment) {
  Child child = start(arguments, workingDirectory, QUIVA_BINARY, true, {}, environment);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return finish(child, status);
}

RunResult runQuivaWithSignal(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             int signalNumber, int delayMilliseconds) {
  return run(arguments, workingDirectory, QUIVA_BINARY, signalNumber, delayMilliseconds);
}

// Tests GCC's macro first, then Clang's __has_feature, nested because a preprocessor without it
// could not parse the call in the same condition.
bool memoryLimitsWork() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

QuivaProcess::QuivaProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                           const std::vector<ResourceLimit>& limits) {
  Child child = start(arguments, workingDirectory, QUIVA_BINARY, false, limits);
  pid = child.pid;
  outFd = child.outFd;
  errFd = child.errFd;
  outName = child.outName;
  errName = child.errName;
}

QuivaProcess::~QuivaProcess() {
  // pid is still positive only if wait() was never called; calling it here reaps the killed child
  // and removes its files.
  if (pid > 0) {
    kill(pid, SIGKILL);
    wait();
  }
}

void QuivaProcess::signal(int signalNumber) const { kill(pid, signalNumber); }

// Polls every millisecond, because waitpid() itself has no timeout. Call it once: it gives up the
// pid and the output files.
RunResult QuivaProcess::wait(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(1000);
  }
  Child child{pid, outFd, errFd, outName, errName};
  // Cleared so that the destructor does not signal a process number the system may have reused.
  pid = -1;
  return finish(child, status);
}

RunResult runQuivaWithLimits(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                             const std::vector<ResourceLimit>& limits) {
  QuivaProcess process(arguments, workingDirectory, limits);
  return process.wait();
}

// The blocking open() runs on its own thread, so that this one can watch the deadline.
int openPipe(const std::string& path, int flags, int timeoutSeconds) {
  std::atomic<int> fd{-1};
  std::atomic<bool> done{false};
  std::thread opener([&] {
    fd = open(path.c_str(), flags);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!done && std::chrono::steady_clock::now() < deadline) usleep(1000);
  if (!done) {
    // Our own other end releases the waiting opening.
    const int release = open(path.c_str(), (flags == O_RDONLY ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
    // Joined while release is still open, so the opener finds its other end present; both
    // descriptors are then closed, as no other process is connected.
    opener.join();
    if (release >= 0) close(release);
    if (fd >= 0) close(fd);
    return -1;
  }
  opener.join();
  return fd;
}

// The feeding thread holds a plain pointer to this, so it must outlive the thread; the destructor
// joins before it is freed.
struct PipeFeeder::State {
  std::string path;
  std::string content;
  std::atomic<bool> stop{false};
  std::thread thread;
};

PipeFeeder::PipeFeeder(std::string path, std::string content) : state(std::make_unique<State>()) {
  // A reader that closes early must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  state->path = std::move(path);
  state->content = std::move(content);
  state->thread = std::thread([s = state.get()] {
    int fd = -1;
    // Opening without blocking fails until a reader is there.
    while (!s->stop && (fd = open(s->path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) usleep(1000);
    if (fd < 0) return;
    // Non-blocking mode served only the wait for a reader; from here on write() should wait for
    // room rather than fail.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* data = s->content.data();
    std::size_t left = s->content.size();
    while (left > 0) {
      const ssize_t n = write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // write() may accept only part of the content, so the rest is offered again.
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
  });
}

PipeFeeder::~PipeFeeder() {
  // Ends only the wait for a reader; a feed already under way runs on until written or failed.
  state->stop = true;
  state->thread.join();
}

}  // namespace quiva::test
