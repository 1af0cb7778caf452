// The log's two opening lines, which tell how to rerun its results and when
// the run began; the screen does not show them.
#include <gtest/gtest.h>

#include <ctime>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

class LogTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(4, 12, 5);
    data.write();
  }
};

/// The local time of `seconds` as the log writes it.
std::string localTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

TEST_F(LogTest, BeginsWithTheCommandLineAsTheShellWouldReadItAndTheStartTime) {
  const std::string before = "Start time: " + localTime(std::time(nullptr)) + "\n";
  const RunResult result =
      run({"-o", "$HOME *.out", "-log", "it's.log", "-je-th", "0.5", "-gap", "5", "data.bed", "-max", "9"});
  const std::string after = "Start time: " + localTime(std::time(nullptr)) + "\n";
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(exists("$HOME *.out"));
  const std::string log = file("it's.log");
  const std::string commandLine = "Command line: " + quoteShellWord(QUIVA_BINARY) +
                                  " -o '$HOME *.out' -log 'it'\\''s.log' -je-th 0.5 -gap 5 data.bed -max 9\n";
  ASSERT_EQ(log.substr(0, commandLine.size()), commandLine);
  const std::string startTime = log.substr(commandLine.size(), before.size());
  EXPECT_GE(startTime, before);
  EXPECT_LE(startTime, after);
  // Then the screen text, which holds neither line.
  EXPECT_EQ(withoutRunTime(log.substr(commandLine.size() + startTime.size())), withoutRunTime(result.out));
  EXPECT_EQ(result.out.find("Command line: "), std::string::npos);
  EXPECT_EQ(result.out.find("Start time: "), std::string::npos);
}

TEST_F(LogTest, TheLogOfAnOptionErrorBeginsWithTheCommandLineToo) {
  const RunResult result = run({"-je", "-x", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  const std::string log = file("quiva.log");
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "Command line: " + quoteShellWord(QUIVA_BINARY) + " -je -x data.bed\n");
  EXPECT_EQ(withoutLogHead(log), banner + result.err);
}

}  // namespace
}  // namespace quiva::test
