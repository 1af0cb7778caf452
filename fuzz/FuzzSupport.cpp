/*
 * Gives fuzz harnesses an isolated place to run the program and judges how each run ends. Setup
 * moves the process into a scratch directory and redirects the C++ screen streams, with error text
 * kept in a buffer. That buffer is emptied before a guarded run and inspected after an error exit,
 * so the reset must come first. Findings bypass the redirected streams and abort the process.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quiva::fuzz {

namespace {

/// Swallows everything written to it.
class NullBuffer : public std::streambuf {
 protected:
  // Returning anything but end-of-file reports success; otherwise the stream would go into a
  // failed state.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer nullBuffer;
/// What the program wrote to standard error for the current input.
std::stringbuf errorText;
std::filesystem::path scratch;

// The process leaves the directory before deleting it, and the error codes keep exceptions out of
// the exit handler.
void removeScratch() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void initialise(int* argc, char*** argv) {
  // Inputs, corpus directories and the path flags of libFuzzer.
  static const std::string pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
  for (int i = 1; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    std::string prefix;
    for (const std::string& flag : pathFlags) {
      if (argument.compare(0, flag.size(), flag) == 0) prefix = flag;
    }
    if (prefix.empty() && argument[0] == '-') continue;
    // Started in /work, "-dict=a.txt" becomes "-dict=/work/a.txt" and "corpus" becomes
    // "/work/corpus".
    const std::string path = argument.substr(prefix.size());
    if (path.empty() || path[0] == '/') continue;
    const std::string absolute = prefix + (std::filesystem::current_path() / path).string();
    // Lives as long as the process, as the arguments do.
    (*argv)[i] = strdup(absolute.c_str());
  }

  std::filesystem::path base = "/dev/shm";
  if (access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "quiva-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern afterwards holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot create the scratch directory");
  scratch = pattern;
  std::filesystem::current_path(scratch);
  // Exit handlers do not run on abort, so a finding leaves the scratch directory behind.
  std::atexit(removeScratch);
  std::cout.rdbuf(&nullBuffer);
  std::cerr.rdbuf(&errorText);
}

void clearScratch() {
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) std::filesystem::remove_all(entry.path());
}

void writeFile(const std::string& name, std::string_view content) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) fail("cannot write an input file");
}

std::vector<std::vector<std::string>> splitRecords(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A line feed is assumed after the last character, so a final line without one still forms a
    // record: "a b\n\nc" gives {a, b} and {c}.
    const char c = i < text.size() ? text[i] : '\n';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
      if (c == '\n' && !fields.empty()) records.push_back(std::move(fields));
      if (c == '\n') fields.clear();
    } else {
      field += c;
    }
  }
  return records;
}

void fail(const char* what) {
  // C's stderr is unaffected by the redirection of std::cerr, so the message stays visible.
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void resetOutput() {
  clearLog();
  setOutputToScreen(true);
  errorText.str("");
  // Error states left on the streams by one input must not carry over into the next.
  std::cout.clear();
  std::cerr.clear();
}

void checkExit(int status) {
  // "-help" and "--version" end a run early and in order.
  if (status == 0) return;
  if (status != 1) fail("an error exit with a status other than 1");
  if (errorText.str().empty()) fail("an error exit without a message");
}

}  // namespace quiva::fuzz
