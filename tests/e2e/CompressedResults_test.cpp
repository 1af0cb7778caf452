// A results file named *.gz: the plain file's rows in one gzip member, with
// the plain file's messages when it cannot be written and its whole rows when
// the run is cut short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <sstream>

#include "e2e/E2e.h"
#include "support/Gzip.h"

namespace quiva::test {
namespace {

class CompressedResultsTest : public E2eTest {
 protected:
  void SetUp() override {
    // 1,770 pairs: every pair written makes some 200 KB of rows, more than
    // the buffer holds.
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(60, 200, 7, 20);
    data.write();
  }

  /// Runs `options` with "-o NAME data.bed" (NAME plain.out or packed.out.gz);
  /// its standard output and log without run times, with a compressed run's
  /// file names, packed.out.gz and its log packed.out.log, as the plain run's.
  RunResult runNamed(const std::vector<std::string>& options, const std::string& name, std::string& log) const {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-o", name, "data.bed"});
    RunResult result = run(arguments);
    log = logText(name == "plain.out" ? "plain.log" : "packed.out.log");
    for (std::string* text : {&result.out, &log}) {
      *text = std::regex_replace(withoutRunTime(*text), std::regex("packed\\.out\\.gz"), "plain.out");
      *text = std::regex_replace(*text, std::regex("packed\\.out\\.log"), "plain.log");
    }
    return result;
  }
};

/// Whether every line of `text` has `fields` fields, and it ends on a line end.
bool hasWholeRows(const std::string& text, std::size_t fields) {
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::size_t count = 0;
    for (std::string word; words >> word;) ++count;
    if (count != fields) return false;
  }
  return true;
}

TEST_F(CompressedResultsTest, HoldTheRowsOfThePlainFile) {
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"-afe", "-afe-th", "1", "-max", "0"},
      // Blocks committed in order, and the block that meets the maximum scanned again.
      {"-threads", "3", "-afe", "-afe-th", "1", "-max", "0", "-mem0"},
      {"-threads", "3", "-je-th", "0.5", "-je-cellmin", "1", "-max", "37"},
  };
  std::size_t largest = 0;
  for (const auto& options : runs) {
    std::string plainLog, packedLog;
    const RunResult plain = runNamed(options, "plain.out", plainLog);
    const RunResult packed = runNamed(options, "packed.out.gz", packedLog);
    const std::string what = options.empty() ? "the default scan" : options[options.size() - 1];
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(packed.exitStatus, 0) << what;
    EXPECT_EQ(packed.err, plain.err) << what;
    EXPECT_EQ(packed.out, plain.out) << what;
    EXPECT_EQ(packedLog, plainLog) << what;
    const Gunzipped results = gunzip(file("packed.out.gz"));
    EXPECT_TRUE(results.whole) << what;
    EXPECT_EQ(results.text, file("plain.out")) << what;
    largest = std::max(largest, results.text.size());
  }
  EXPECT_GT(largest, std::size_t{1} << 16);
}

TEST_F(CompressedResultsTest, FailToBeWrittenAsThePlainFileDoes) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", dir.file("full.out"));
  std::filesystem::create_symlink("/dev/full", dir.file("full.out.gz"));
  struct Case {
    std::vector<std::string> options;
    std::string results;
  };
  // A few rows fail only at the end (with threads, after they have ended),
  // every pair's rows long before it.
  for (const Case& c : {Case{{"-log", "run.log"}, "full.out"}, Case{{"-threads", "3", "-log", "run.log"}, "full.out"},
                        Case{{"-afe", "-afe-th", "1", "-log", "run.log"}, "full.out"},
                        Case{{"-log", "run.log"}, "no/such/dir/r.out"}}) {
    for (const std::string& name : {c.results, c.results + ".gz"}) {
      std::vector<std::string> arguments = c.options;
      arguments.insert(arguments.end(), {"-o", name, "data.bed"});
      const RunResult result = run(arguments);
      EXPECT_EQ(result.exitStatus, 1) << name;
      EXPECT_EQ(result.err, "Cannot write results file: " + name + "!\n");
      EXPECT_FALSE(exists("run.log")) << name;
    }
  }
}

TEST_F(CompressedResultsTest, AClosedPipeIsAFailedWrite) {
  // Ignored here, SIGPIPE stays ignored in quiva, whose write then fails.
  std::signal(SIGPIPE, SIG_IGN);
  for (const std::string name : {"out.fifo", "out.fifo.gz"}) {
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    QuivaProcess process({"-afe", "-afe-th", "1", "-o", name, "-log", "run.log", "data.bed"}, dir.path().string());
    const int fd = openPipe(dir.file(name), O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    const RunResult result = process.wait();
    EXPECT_EQ(result.exitStatus, 1) << name;
    EXPECT_EQ(result.err, "Cannot write results file: " + name + "!\n");
  }
}

TEST_F(CompressedResultsTest, AnInterruptedRunEndsItsMemberAfterAWholeRow) {
  Fileset big = fileset("big");
  big.genotypes = randomGenotypes(2500, 400, 9, 0);
  big.write();
  for (const auto& [signalNumber, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    for (const char* threads : {"1", "3"}) {
      const RunResult result = runQuivaWithSignal(
          {"-threads", threads, "-mem0", "-je-th", "0.5", "-je-cellmin", "0", "-o", "r.out.gz", "big.bed"},
          dir.path().string(), signalNumber, 300);
      ASSERT_EQ(result.exitStatus, status) << "finished before the signal? " << result.err;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(result.err, match, std::regex("Interrupted after ([0-9]+) SNP pairs computed\n")))
          << result.err;
      EXPECT_GT(std::stoull(match[1]), 0u);
      const Gunzipped results = gunzip(file("r.out.gz"));
      EXPECT_TRUE(results.whole) << threads;
      // Eight SNP columns and ten joint effects columns.
      EXPECT_TRUE(hasWholeRows(results.text, 18)) << threads;
      EXPECT_EQ(results.text.rfind("SNP1 CHR1 ID1 BP1 SNP2", 0), 0u);
    }
  }
}

TEST_F(CompressedResultsTest, APipeGetsTheWholeMemberOfAnInterruptedRun) {
  std::signal(SIGPIPE, SIG_IGN);
  Fileset wide = fileset("wide");
  wide.genotypes = randomGenotypes(1500, 1000, 11, 0);
  wide.write();
  // The run opens the pipe only when the test reads it.
  ASSERT_EQ(mkfifo(dir.file("out.fifo.gz").c_str(), 0600), 0);
  QuivaProcess process({"-o", "out.fifo.gz", "wide.bed"}, dir.path().string());
  const int fd = openPipe(dir.file("out.fifo.gz"), O_RDONLY);
  ASSERT_GE(fd, 0);
  process.signal(SIGTERM);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  const RunResult result = process.wait();
  EXPECT_EQ(result.exitStatus, 143);
  const Gunzipped results = gunzip(bytes);
  EXPECT_TRUE(results.whole);
  EXPECT_EQ(results.text.rfind("SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CASE_LOG_OR", 0), 0u);
  EXPECT_TRUE(hasWholeRows(results.text, 18));
}

}  // namespace
}  // namespace quiva::test
