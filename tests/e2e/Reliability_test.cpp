// Runs that cannot finish normally: full disks and interruptions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <sstream>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

class ReliabilityTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(30, 60, 5, 0);
    data.write();
  }
};

TEST_F(ReliabilityTest, AFullDiskIsAnErrorForResultsAndLog) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Every pair passes, so the rows overflow the stream's buffer well before
  // the end; on several threads while the workers still scan.
  Fileset many = fileset("many");
  many.genotypes = randomGenotypes(120, 60, 6, 0);
  many.write();
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const RunResult result = run({"-je-th", "1", "-je-cellmin", "0", "-threads", threads, "-o", "/dev/full", "-log",
                                  "run.log", "many.bed"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Cannot write results file: /dev/full!\n");
    EXPECT_FALSE(exists("run.log"));
  }

  const RunResult result = run({"-log", "/dev/full", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Cannot write log file: /dev/full!\n");
}

TEST_F(ReliabilityTest, InterruptedRunsEndOnAWholeRowWithTheShellsStatus) {
  Fileset big = fileset("big");
  big.genotypes = randomGenotypes(2500, 400, 9, 0);
  big.write();
  for (const auto& [signalNumber, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    // -mem1 shares the threads' blocks out tile by tile.
    for (const auto& [threads, memory] : {std::pair{"1", "-mem0"}, std::pair{"3", "-mem0"}, std::pair{"3", "-mem1"}}) {
      const RunResult result = runQuivaWithSignal(
          {"-threads", threads, memory, "-je-th", "0.5", "-je-cellmin", "0", "big.bed"}, dir.path().string(),
          signalNumber, 300);
      ASSERT_EQ(result.exitStatus, status) << "finished before the signal? " << result.err;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(result.err, match, std::regex("Interrupted after ([0-9]+) SNP pairs computed\n")))
          << result.err;
      const std::string results = file("quiva.out");
      ASSERT_FALSE(results.empty());
      EXPECT_EQ(results.back(), '\n');
      // Every row is whole: eight SNP columns and ten joint effects columns.
      std::istringstream lines(results);
      std::size_t rows = 0;
      for (std::string line; std::getline(lines, line); ++rows) {
        std::istringstream fields(line);
        std::size_t count = 0;
        for (std::string field; fields >> field;) ++count;
        EXPECT_EQ(count, 18u) << line;
      }
      // A block scanned tile by tile keeps no rows when interrupted, so the
      // tiled run may stop before its first block is whole.
      if (std::string(memory) == "-mem0") {
        EXPECT_GT(std::stoull(match[1]), 0u);
      }
      const std::string log = logText("quiva.log");
      EXPECT_NE(log.find("Parameters:\n"), std::string::npos);
      EXPECT_EQ(log.substr(log.size() - result.err.size()), result.err);
      EXPECT_EQ(log.find("Number of SNP pairs with results"), std::string::npos);
    }
  }
}

/// Every line of `results` has `fields` fields, and the text ends on a line end.
void expectWholeRows(const std::string& results, std::size_t fields) {
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), '\n');
  std::istringstream lines(results);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::size_t count = 0;
    for (std::string word; words >> word;) ++count;
    EXPECT_EQ(count, fields) << line;
  }
}

TEST_F(ReliabilityTest, ASignalWhileTheInputsAreReadLeavesTheResultsUntouched) {
  std::signal(SIGPIPE, SIG_IGN);
  // The .bim is a pipe, so the run waits in its inputs until the test writes it.
  const std::string bim = file("data.bim");
  for (const auto& [signalNumber, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    std::filesystem::remove(dir.file("data.bim"));
    ASSERT_EQ(mkfifo(dir.file("data.bim").c_str(), 0600), 0);
    writeFile(dir.file("quiva.out"), "earlier results\n");
    QuivaProcess process({"data.bed"}, dir.path().string());
    const int fd = openPipe(dir.file("data.bim"), O_WRONLY);
    ASSERT_GE(fd, 0);
    process.signal(signalNumber);
    EXPECT_EQ(write(fd, bim.data(), bim.size()), static_cast<ssize_t>(bim.size()));
    close(fd);
    const RunResult result = process.wait();
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.err, "Interrupted after 0 SNP pairs computed\n");
    EXPECT_EQ(file("quiva.out"), "earlier results\n");
    const std::string log = logText("quiva.log");
    EXPECT_EQ(log.substr(log.size() - result.err.size()), result.err);
  }
}

TEST_F(ReliabilityTest, ASignalAsTheResultsFileIsOpenedLeavesWholeRows) {
  std::signal(SIGPIPE, SIG_IGN);
  Fileset wide = fileset("wide");
  wide.genotypes = randomGenotypes(1500, 1000, 11, 0);
  wide.write();
  // A pipe as the results file: the run opens it only when the test reads it.
  ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
  QuivaProcess process({"-o", "out.fifo", "wide.bed"}, dir.path().string());
  const int fd = openPipe(dir.file("out.fifo"), O_RDONLY);
  ASSERT_GE(fd, 0);
  process.signal(SIGTERM);
  std::string results;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) results.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  const RunResult result = process.wait();
  EXPECT_EQ(result.exitStatus, 143);
  EXPECT_TRUE(std::regex_match(result.err, std::regex("Interrupted after [0-9]+ SNP pairs computed\n"))) << result.err;
  EXPECT_EQ(results.rfind("SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CASE_LOG_OR", 0), 0u);
  expectWholeRows(results, 18);
}

}  // namespace
}  // namespace quiva::test
