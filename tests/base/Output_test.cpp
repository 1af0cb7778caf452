/*
 * Checks how numbers are formatted on a stream, how out() fills the log buffer, and how fail()
 * ends a run. The buffer and the screen switch outlive a single call, so a test that changes them
 * in its own process puts them back. Calls to fail() run in the child process of EXPECT_EXIT: the
 * child's exit status and stderr are matched there, and the log file it wrote is read by the
 * parent afterwards.
 */
#include "base/Output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

TEST(RealTest, WritesDefaultFormatAndPlainNan) {
  std::ostringstream text;
  // Six significant digits are expected, so 3.8414588 becomes 3.84146 and 1234567 becomes
  // 1.23457e+06. The negated NaN must lose its sign.
  text << Real{0.0001} << ' ' << Real{3.8414588} << ' ' << Real{1.5239706e-23} << ' ' << Real{1234567.0}
       << ' ' << Real{-std::numeric_limits<double>::quiet_NaN()} << ' '
       << Real{std::numeric_limits<double>::infinity()} << ' ' << Real{-std::numeric_limits<double>::infinity()};
  EXPECT_EQ(text.str(), "0.0001 3.84146 1.52397e-23 1.23457e+06 nan inf -inf");
}

TEST(OutTest, SilencedMessagesStillReachTheLog) {
  clearLog();
  setOutputToScreen(false);
  testing::internal::CaptureStdout();
  out("hidden ");
  out(2.5);
  const std::string screen = testing::internal::GetCapturedStdout();
  // Switched back on here because later tests in the same process would otherwise stay silent.
  setOutputToScreen(true);
  EXPECT_EQ(screen, "");
  EXPECT_EQ(getLogText(), "hidden 2.5");
  clearLog();
}

TEST(FailTest, PrintsTheMessageAndEndsWithStatusOneLeavingTheLogAlone) {
  test::TempDir dir;
  const std::string log = dir.file("run.log");
  test::writeFile(log, "earlier\n");
  // The match is a search within stderr, so the anchors are what rule out extra output.
  EXPECT_EXIT(fail("Cannot read bim file: x.bim!\n"), testing::ExitedWithCode(1),
              "^" + test::regexLiteral("Cannot read bim file: x.bim!\n") + "$");
  EXPECT_EQ(test::readFile(log), "earlier\n");
}

TEST(FailTest, WritesTheLogWhenGivenItsName) {
  test::TempDir dir;
  const std::string log = dir.file("run.log");
  // The buffer and switch are changed in the child only, so the parent has nothing to restore.
  EXPECT_EXIT(
      {
        clearLog();
        setOutputToScreen(false);
        out("Parameters:\n");
        fail("Unrecognised option: -x\n", log);
      },
      testing::ExitedWithCode(1), "^" + test::regexLiteral("Unrecognised option: -x\n") + "$");
  EXPECT_EQ(test::readFile(log), "Parameters:\nUnrecognised option: -x\n");
}

TEST(FailTest, ALogThatCannotBeWrittenIsReported) {
  test::TempDir dir;
  const std::string log = dir.file("no/such/dir/run.log");
  EXPECT_EXIT(fail("Broken!\n", log), testing::ExitedWithCode(1),
              "^" + test::regexLiteral("Broken!\nCannot write log file: " + log + "!\n") + "$");
}

TEST(FailTest, ThreadsThatFailAtOnceEndTheRunOnceWithOneMessage) {
  // Workers of a threaded scan that all meet a damaged .bed: the first ends
  // the run, the others wait for the end instead of exiting beside it.
  EXPECT_EXIT(
      {
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        for (int k = 0; k < 8; ++k) {
          workers.emplace_back([&go] {
            // Holds back the threads already started until all eight exist, so that their calls to
            // fail() overlap.
            while (!go.load()) {
            }
            fail("Problem with reading SNP data!\n");
          });
        }
        go = true;
        for (std::thread& worker : workers) worker.join();
      },
      testing::ExitedWithCode(1), "^" + test::regexLiteral("Problem with reading SNP data!\n") + "$");
}

}  // namespace
}  // namespace quiva
