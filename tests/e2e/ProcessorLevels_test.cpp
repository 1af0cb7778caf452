// Every processor level writes the same results, screen text and log bit for
// bit; QUIVA_CPU refuses what the processor cannot run.
#include <gtest/gtest.h>

#include "data/ProcessorLevel.h"
#include "e2e/E2e.h"

namespace quiva::test {
namespace {

// Runs quiva with the environment variable QUIVA_CPU set to a level's name and compares what it
// leaves behind. The portable level serves as the reference: its results, screen text and log are
// kept in memory, and each other level that this machine can run is held against them. This needs
// getRunnableProcessorLevels() to give portable first, as the reference strings are empty until
// then. On a machine with only the portable level, the comparison has nothing to compare. The
// second test checks that a refused value stops the run before it writes anything.
class ProcessorLevelsTest : public E2eTest {
 protected:
  RunResult runAt(const std::string& level, const std::vector<std::string>& arguments) const {
    return runQuivaWithEnvironment(arguments, dir.path().string(), {"QUIVA_CPU=" + level});
  }
};

TEST_F(ProcessorLevelsTest, EveryLevelWritesTheSameBytes) {
  // 300 subjects: plane words with a partial last word, and both whole
  // vector blocks and a remainder in every kernel.
  Fileset data = fileset("data");
  data.genotypes = randomGenotypes(60, 300, 71, 40);
  data.write();
  Fileset dense = fileset("dense");
  dense.genotypes = randomGenotypes(40, 300, 73, 0);
  dense.write();
  Fileset trait = fileset("trait");
  trait.genotypes = randomGenotypes(50, 300, 79, 30);
  for (std::size_t i = 0; i < 300; ++i) {
    // Subjects 5, 42, 79 and so on, 8 in all, get the missing code -9. The others take quarter
    // steps from -2 to 3.5.
    trait.phenotypes.push_back(i % 37 == 5 ? "-9" : std::to_string(0.25 * static_cast<double>(i % 23) - 2.0));
  }
  trait.write();
  std::string covariates = "FID IID age pc1\n";
  for (std::size_t i = 0; i < 300; ++i) {
    // Ages run from 20 to 64. pc1 is missing for subjects 4, 33, 62 and so on, 11 in all, none of
    // whom lacks the trait, so the covariate runs must drop other subjects than the plain ones.
    covariates += "F" + std::to_string(i) + " I" + std::to_string(i) + " " + std::to_string(20 + (i * 37) % 45) +
                  " " + (i % 29 == 4 ? "-9" : std::to_string(0.125 * static_cast<double>((i * 53) % 17) - 1)) + "\n";
  }
  writeFile(dir.file("trait.cov"), covariates);
  // The same tests recur with other -mem and -threads options and with sparse and dense data, so
  // that different paths through the program are compared across levels.
  const std::vector<std::vector<std::string>> runs = {
      {"-je-th", "0.5", "-je-cellmin", "1", "data.bed"},
      {"-je-th", "0.5", "-je-cellmin", "1", "dense.bed"},
      {"-je-th", "0.5", "-je-cellmin", "1", "-mem0", "-threads", "3", "data.bed"},
      {"-afe", "-afe-th", "0.5", "data.bed"},
      {"-afe", "-afe-th", "0.5", "-afe-co-only", "-mem2", "dense.bed"},
      {"-afe", "-afe-th", "1", "-max", "0", "data.bed", "dense.bed"},
      // Every genotype-table statistic's lanes, and screened pairs written for another test.
      {"-je", "-je-th", "0.05", "-je-cellmin", "0", "-afe", "-afe-th", "0.05", "-awu", "-awu-th", "0.05", "-wz",
       "-wz-th", "0.05", "-dprime", "-rsq", "-filter-any", "data.bed"},
      {"-lin", "-lin-th", "0.3", "trait.bed"},
      {"-lin", "-lin-th", "1", "-mem0", "trait.bed"},
      {"-lin", "-lin-th", "0.3", "-mem2", "trait.bed"},
      {"-lin", "-lin-th", "0.3", "-lin-covar", "trait.cov", "trait.bed"},
      {"-lin", "-lin-th", "0.3", "-lin-covar", "trait.cov", "-mem2", "-threads", "2", "trait.bed"},
      {"-lr", "-lr-th", "0.5", "-lr-covar", "trait.cov", "-snp1", "1", "20", "data.bed"},
      {"-lr", "-lr-th", "1", "-lr-covar", "trait.cov", "-snp1", "1", "6", "-threads", "2", "dense.bed"},
  };
  for (const auto& arguments : runs) {
    std::string results, screen, log;
    for (ProcessorLevel level : getRunnableProcessorLevels()) {
      const RunResult result = runAt(getProcessorLevelName(level), arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      if (level == ProcessorLevel::portable) {
        // The next level overwrites quiva.out and quiva.log, so their text is taken now. The run
        // time is removed because it differs from run to run.
        results = file("quiva.out");
        screen = withoutRunTime(result.out);
        log = withoutRunTime(logText("quiva.log"));
        // Guards against an empty agreement: levels that all wrote no rows would otherwise pass.
        EXPECT_GT(std::count(results.begin(), results.end(), '\n'), 10) << arguments[0];
        continue;
      }
      EXPECT_EQ(file("quiva.out"), results) << getProcessorLevelName(level) << " " << arguments[0];
      EXPECT_EQ(withoutRunTime(result.out), screen) << getProcessorLevelName(level);
      EXPECT_EQ(withoutRunTime(logText("quiva.log")), log) << getProcessorLevelName(level);
    }
  }
}

TEST_F(ProcessorLevelsTest, RefusedValuesStopTheRun) {
  Fileset data = fileset("data");
  data.genotypes = randomGenotypes(3, 20, 5);
  data.write();
  std::vector<std::pair<std::string, std::string>> cases = {
      {"sse", "QUIVA_CPU=sse: expected portable, avx2 or avx512!\n"},
      {"AVX2", "QUIVA_CPU=AVX2: expected portable, avx2 or avx512!\n"},
  };
  const ProcessorLevel supported = getSupportedProcessorLevel();
  // A processor with avx512 supports every level, so this refusal can be tested only on a lesser
  // one.
  if (supported != ProcessorLevel::avx512) {
    cases.emplace_back("avx512", std::string("QUIVA_CPU=avx512: this processor supports at most ") +
                                     getProcessorLevelName(supported) + "!\n");
  }
  for (const auto& [value, message] : cases) {
    const RunResult result = runAt(value, {"data.bed"});
    EXPECT_EQ(result.exitStatus, 1) << value;
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(exists("quiva.out"));
  }
}

}  // namespace
}  // namespace quiva::test
