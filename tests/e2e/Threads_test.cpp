// A scan shared out over threads writes exactly what one thread writes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <regex>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

/// The screen text without the lines that may differ between thread counts.
std::string comparable(const std::string& text) {
  static const std::regex threadsLine("Threads: [0-9]+\n");
  return withoutRunTime(std::regex_replace(text, threadsLine, ""));
}

class ThreadsTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(70, 120, 41, 50);
    data.write();
    Fileset second = fileset("second");
    second.genotypes = randomGenotypes(9, 120, 43, 50);
    second.write();
    // Two covariates of the subjects F<i> I<i>, one of them missing now and then.
    std::string covariates = "FID IID age score\n";
    for (int i = 0; i < 120; ++i) {
      covariates += "F" + std::to_string(i) + " I" + std::to_string(i) + " " + std::to_string(20 + (i * 37) % 45) +
                    " " + (i % 23 == 5 ? "-9" : std::to_string((i * 53) % 17 - 8)) + "\n";
    }
    writeFile(dir.file("data.cov"), covariates);
  }

  /// Runs `options` on 1, 2 and 3 threads: each ends with status 0 and
  /// writes the results of one thread.
  void expectSameOnEveryThreadCount(const std::vector<std::string>& options) {
    std::string single;
    for (const char* threads : {"1", "2", "3"}) {
      std::vector<std::string> arguments = {"-threads", threads};
      arguments.insert(arguments.end(), options.begin(), options.end());
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << options[0] << " on " << threads << " threads: " << result.err;
      if (single.empty()) {
        single = file("quiva.out");
        EXPECT_GT(std::count(single.begin(), single.end(), '\n'), 5) << options[0];
      } else {
        EXPECT_EQ(file("quiva.out"), single) << options[0] << " on " << threads << " threads";
      }
    }
  }
};

TEST_F(ThreadsTest, OutputIsByteIdenticalForEveryThreadCount) {
  const std::vector<std::vector<std::string>> runs = {
      {"-je", "-je-th", "0.3", "-je-cellmin", "2", "-je", "-je-thcc", "0.05", "-je-co-only", "-filter-any"},
      {"-je", "-je-th", "0.5", "-je-cellmin", "1", "-je", "-je-th", "0.2", "-je-cellmin", "3", "-filter-all"},
      {"-je-th", "0.5", "-je-cellmin", "1", "-max", "37"},
      {"-je-th", "0.5", "-je-cellmin", "1", "-mem0", "-snp1", "5", "60", "-snp2", "10", "30"},
      {"-je-th", "0.5", "-je-cellmin", "1", "-mem2", "-snp1", "1", "70", "-snp2", "2", "5", "-max", "100"},
      {"-je-th", "0.9", "-je-cellmin", "0", "-snp1", "3", "40", "data.bed", "second.bed"},
      // Every pair passes: blocks ahead of the commit point fill up and wait
      // for their turn (tile by tile, and with -mem0 pair by pair).
      {"-je-th", "1", "-je-cellmin", "0", "-max", "400"},
      {"-je-th", "1", "-je-cellmin", "0", "-max", "400", "-mem0"},
      // Logistic fits reuse the estimates of earlier pairs of the same anchor only.
      {"-lr", "-lr-th", "1", "-mem0"},
      {"-lr", "-lr-th", "1", "-mem1"},
      {"-lr", "-lr-th", "1", "-mem2", "-lr", "-lr-th", "0.2", "-filter-any"},
      {"-lr", "-lr-th", "1", "-snp1", "3", "40", "data.bed", "second.bed"},
      {"-lr", "-lr-th", "1", "-lr-covar", "data.cov", "-mem0"},
      {"-je", "-je-th", "0.3", "-lr", "-lr-th", "1", "-lr-covar", "data.cov", "-mem1", "-filter-all"},
      {"-lr", "-lr-th", "1", "-lr-covar", "data.cov", "-lr-covar-name", "age", "-mem2"},
      {"-lr", "-lr-th", "1", "-lr-covar", "data.cov", "-snp1", "3", "40", "data.bed", "second.bed"},
  };
  for (const auto& options : runs) {
    std::string results, screen, log, errors;
    for (const char* threads : {"1", "2", "3", "8"}) {
      std::vector<std::string> arguments = {"-threads", threads};
      arguments.insert(arguments.end(), options.begin(), options.end());
      if (arguments.end() == std::find(arguments.begin(), arguments.end(), "data.bed")) arguments.push_back("data.bed");
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      if (std::string(threads) == "1") {
        results = file("quiva.out");
        screen = comparable(result.out);
        log = comparable(logText("quiva.log"));
        errors = result.err;
        EXPECT_GT(std::count(results.begin(), results.end(), '\n'), 5) << options[0];
        continue;
      }
      EXPECT_NE(result.out.find(std::string("Threads: ") + threads + "\n"), std::string::npos);
      EXPECT_EQ(file("quiva.out"), results) << threads;
      EXPECT_EQ(comparable(result.out), screen) << threads;
      EXPECT_EQ(comparable(logText("quiva.log")), log) << threads;
      EXPECT_EQ(result.err, errors) << threads;
    }
  }
}

/// Wide filesets are shared out tile by tile (a tile of second-window SNPs
/// paired with every first SNP of a block before the next tile); the rows
/// still come out in the one-thread order. 40,000 subjects make tiles of
/// about 17 SNPs, and 200 SNPs blocks of 2 to 6 first SNPs, so every block
/// spans several tiles.
TEST_F(ThreadsTest, TiledScansWriteTheOneThreadOrder) {
  Fileset wide = fileset("wide");
  wide.genotypes = randomGenotypes(200, 40000, 47, 50);
  wide.write();
  Fileset wideSecond = fileset("wideSecond");
  wideSecond.genotypes = randomGenotypes(45, 40000, 53, 50);
  wideSecond.write();
  const std::vector<std::vector<std::string>> runs = {
      {"-je-th", "0.3", "-awu", "-awu-th", "0.3", "-filter-any", "wide.bed"},
      {"-je-th", "0.5", "-snp1", "4", "150", "-snp2", "9", "190", "-mem2", "wide.bed"},
      {"-je-th", "0.5", "-max", "3000", "wide.bed"},
      {"-je-th", "0.5", "-snp1", "2", "150", "wide.bed", "wideSecond.bed"},
  };
  for (const auto& options : runs) {
    std::string results, screen;
    for (const char* threads : {"1", "2", "5"}) {
      std::vector<std::string> arguments = {"-threads", threads};
      arguments.insert(arguments.end(), options.begin(), options.end());
      const RunResult result = run(arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      if (std::string(threads) == "1") {
        results = file("quiva.out");
        screen = comparable(result.out);
        EXPECT_GT(std::count(results.begin(), results.end(), '\n'), 100) << options[1];
        continue;
      }
      EXPECT_EQ(file("quiva.out"), results) << threads << ' ' << options[1];
      EXPECT_EQ(comparable(result.out), screen) << threads;
    }
  }
}

/// Logistic fits on the example fileset beside a genotype-table test.
TEST_F(ThreadsTest, LogisticRowsAgreeAcrossThreadCounts) {
  const std::string example = std::string(QUIVA_SOURCE_DIR) + "/example/example.bed";
  std::string single;
  for (const char* threads : {"1", "3"}) {
    const RunResult result = run({"-so", "-threads", threads, "-lr", "-lr-th", "0.01", "-je", "-je-th", "0.01",
                                  "-filter-any", example});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    if (single.empty()) {
      single = file("quiva.out");
      EXPECT_GT(std::count(single.begin(), single.end(), '\n'), 20);
    } else {
      EXPECT_EQ(file("quiva.out"), single);
    }
  }
}

TEST_F(ThreadsTest, FilesetsWithoutCasesOrControlsRunWhereAStatisticCanTest) {
  Fileset none = fileset("none");
  none.genotypes = randomGenotypes(40, 60, 13);
  none.phenotypes.assign(60, "-9");
  none.write();
  Fileset trait = fileset("trait");
  trait.genotypes = none.genotypes;
  for (int i = 0; i < 60; ++i) trait.phenotypes.push_back(std::to_string(3.25 + 0.5 * (i % 7)));
  trait.write();
  Fileset controls = fileset("controls");
  controls.genotypes = none.genotypes;
  for (int i = 0; i < 60; ++i) controls.phenotypes.push_back(i % 3 == 0 ? "0" : "1");
  controls.write();

  // Threads or not, a run no statistic of which can test stops with a message.
  for (const auto& [threads, fam] : {std::pair{"2", "none"}, std::pair{"0", "trait"}}) {
    const RunResult result = run({"-threads", threads, std::string(fam) + ".bed"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "No cases and no controls in " + std::string(fam) +
                              ".fam (status 1 = control, 2 = case); for a quantitative trait use -lin!\n");
  }
  // Planes of no words beside -lin, and of the controls alone.
  expectSameOnEveryThreadCount({"-lin", "-lin-th", "1", "-dprime", "trait.bed"});
  expectSameOnEveryThreadCount({"-dprime", "controls.bed"});
  expectSameOnEveryThreadCount({"-rsq", "-mem2", "controls.bed"});
}

TEST_F(ThreadsTest, NoMoreThreadsStartThanThereAreBlocks) {
  const RunResult single = run({"-je-th", "0.5", "-je-cellmin", "1", "data.bed"});
  ASSERT_EQ(single.exitStatus, 0);
  const std::string results = file("quiva.out");
  const RunResult many = run({"-threads", "100000", "-je-th", "0.5", "-je-cellmin", "1", "data.bed"});
  EXPECT_EQ(many.exitStatus, 0) << many.err;
  EXPECT_NE(many.out.find("Threads: 100000\n"), std::string::npos);
  EXPECT_EQ(file("quiva.out"), results);
}

constexpr rlim_t mebibytes = 1024 * 1024;

TEST_F(ThreadsTest, AThreadThatCannotStartEndsTheRunBeforeTheResultsFile) {
  if (!memoryLimitsWork()) GTEST_SKIP() << "no memory limits under AddressSanitizer";
  writeFile(dir.file("quiva.out"), "earlier results\n");
  // 60 thread stacks of 8 MiB do not fit 200 MiB of address space; one thread does.
  const std::vector<ResourceLimit> limits = {{RLIMIT_STACK, 8 * mebibytes}, {RLIMIT_AS, 200 * mebibytes}};
  RunResult result = runQuivaWithLimits({"-threads", "60", "data.bed"}, dir.path().string(), limits);
  EXPECT_EQ(result.exitStatus, 1);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.err, match, std::regex("Cannot start thread ([0-9]+) of 60!\n"))) << result.err;
  EXPECT_GE(std::stoi(match[1]), 2);
  EXPECT_EQ(file("quiva.out"), "earlier results\n");
  EXPECT_FALSE(exists("quiva.log"));
  result = runQuivaWithLimits({"data.bed"}, dir.path().string(), limits);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

TEST_F(ThreadsTest, RowsInFlightStayWithinABoundHoweverManyPairsPass) {
  if (!memoryLimitsWork()) GTEST_SKIP() << "no memory limits under AddressSanitizer";
  // Two million rows of r squared, about 150 MB, under a data limit of 100 MiB.
  Fileset many = fileset("many");
  many.genotypes = randomGenotypes(2000, 40, 17);
  many.write();
  const RunResult result = runQuivaWithLimits({"-rsq", "-max", "0", "-threads", "3", "-o", "/dev/null", "many.bed"},
                                              dir.path().string(), {{RLIMIT_DATA, 100 * mebibytes}});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("Number of SNP pairs with results: 1999000\n"), std::string::npos);
}

}  // namespace
}  // namespace quiva::test
