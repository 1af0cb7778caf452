// Whole runs of the default analysis: the pairs computed, the filters, the
// results maximum, the memory modes, one and two filesets, and the errors of
// the readers and checks that end a run before its results file is made.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <utility>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

/// The eight SNP columns of a pair in a fileset written with default `.bim`
/// lines ("1 rs<k> 0 <1000 k>"), followed by the space of one suppressed test.
std::string pairRow(unsigned snp1, unsigned snp2) {
  // For example, pairRow(1, 2) gives "1 1 rs1 1000 2 1 rs2 2000 " and a line end. The tests
  // compare whole results files with strings built from these rows, so the space before the line
  // end matters as much as the fields.
  std::ostringstream row;
  row << snp1 << " 1 rs" << snp1 << ' ' << 1000 * snp1 << ' ' << snp2 << " 1 rs" << snp2 << ' ' << 1000 * snp2
      << " \n";
  return row.str();
}

// The space after BP2 stands where the suppressed test's own column names would be, matching the
// trailing space of pairRow.
const std::string suppressedHeader = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 \n";

/// Options under which every computed pair is written, with the eight SNP
/// columns only.
const std::vector<std::string> everyPair = {"-je", "-je-th", "1", "-je-cellmin", "0", "-je-so", "-gap", "0"};

// Runs the program on a "data" fileset of 20 SNPs and 40 subjects, which SetUp writes before each
// test. One fileset of that size has 20 * 19 / 2 = 190 unordered pairs, a number the tests below
// rely on.
class RunTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    // The phenotypes and subjects keep their defaults. The two-fileset tests depend on these:
    // status 2 at even indexes and 1 at odd ones, with subjects named F0 I0, F1 I1 and so on.
    data.genotypes = randomGenotypes(20, 40, 7);
    data.write();
  }
  // Puts `extra` after the everyPair options, so callers end it with the fileset names. As no pair
  // is filtered out, the rows of quiva.out show which pairs the loop visited and in which order.
  RunResult runEveryPair(std::vector<std::string> extra) const {
    std::vector<std::string> arguments = everyPair;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run(arguments);
  }
};

TEST_F(RunTest, DefaultRunPrintsReportSummaryAndRunTime) {
  Fileset small = fileset("small");
  small.genotypes = {{0, 1, 2, 0}, {1, 1, 0, 2}, {2, 0, 1, 1}};
  // "2.0" counts as a case and "-9" as missing. The percentages are taken over the three known
  // statuses, so two cases give 66.6667% and one control 33.3333%.
  small.phenotypes = {"2", "1", "-9", "2.0"};
  small.write();
  const RunResult result = run({"small.bed"});
  // With four subjects no cell can reach the minimum count of 5, so both totals are 0 although
  // three SNPs form three pairs.
  const std::string expected = banner +
                               "Parameters:\n"
                               "Input file: small.bed\n"
                               "Output file: quiva.out\n"
                               "Log file: quiva.log\n"
                               "Start SNP of first SNP window: 1\n"
                               "End SNP of first window is the last SNP\n"
                               "Start SNP of second SNP window: 1\n"
                               "End SNP of second window is the last SNP\n"
                               "Case only base pair gap: 1000\n"
                               "Memory: SNPs stored in binary format\n"
                               "Maximum no. of results: 1000000\n"
                               "\n"
                               "Data Summary Statistics:\n"
                               "Number of SNPs: 3\n"
                               "Number of subjects: 4\n"
                               "Number of cases: 2 (66.6667%)\n"
                               "Number of controls: 1 (33.3333%)\n"
                               "Number of missing: 1\n"
                               "\n"
                               "Test Statistic: Joint Effects\n"
                               "P-value threshold for case/control results: 0.0001\n"
                               "P-value threshold for case only results: 0.0001\n"
                               "Minimum cell count required for test: 5\n"
                               "Total SNP pairs calculated: 0\n"
                               "Total SNP pair statistics passing threshold: 0\n"
                               "\n"
                               "Number of SNP pairs with results: 0\n"
                               "\nRun time: <t>\n\n";
  // The run time differs from run to run, so it is masked as <t> before the texts are compared.
  EXPECT_EQ(withoutRunTime(result.out), expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  // Apart from the run time, the log has to repeat standard output character for character.
  EXPECT_EQ(withoutRunTime(logText("quiva.log")), expected);
  // The header is written even when no pair passes. Without -je-so the ten joint effects columns
  // follow the eight SNP columns, and there is no trailing space.
  EXPECT_EQ(file("quiva.out"),
            "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2 JE_CASE_LOG_OR JE_CASE_SE JE_CTRL_LOG_OR JE_CTRL_SE "
            "JE_CC_CHISQ JE_CC_P JE_CC_ALT JE_CO_CHISQ JE_CO_P JE_CO_ALT\n");
}

// With no known status the percentages would divide by zero, so the counts must stand alone.
TEST_F(RunTest, AllMissingStatusesPrintNoPercentages) {
  Fileset small = fileset("small");
  small.genotypes = {{0, 1}, {1, 1}};
  // Both "0" and "NA" are read as missing, which leaves 0 cases and 0 controls.
  small.phenotypes = {"0", "NA"};
  small.write();
  // No test can run on such subjects; the summary comes first.
  const RunResult result = run({"small.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  // Searches for the summary within the output instead of comparing all of it, since this run ends
  // with an error after printing the summary.
  EXPECT_NE(result.out.find("Number of subjects: 2\nNumber of cases: 0\nNumber of controls: 0\n"
                            "Number of missing: 2\n\n"),
            std::string::npos);
}

// Covers windows that are equal, overlapping, nested and disjoint. A SNP never pairs with itself,
// and a pair that both windows could give in either order appears once.
TEST_F(RunTest, OneFilesetComputesEachUnorderedPairOnce) {
  // The pairs are listed in the order the rows are expected, with the SNP of the first window on
  // the left.
  struct Case {
    std::vector<std::string> windows;
    std::vector<std::pair<unsigned, unsigned>> pairs;
  };
  std::vector<std::pair<unsigned, unsigned>> all;
  for (unsigned i = 1; i <= 20; ++i) {
    for (unsigned j = i + 1; j <= 20; ++j) all.emplace_back(i, j);
  }
  // SNPs 1 to 5 lie in both windows, so pairs among them count only as i < j, which gives 10. SNPs
  // 6 to 10 lie in the first window only and take all five partners, which gives 25 more, 35 in
  // all.
  std::vector<std::pair<unsigned, unsigned>> tenByFive;
  for (unsigned i = 1; i <= 10; ++i) {
    for (unsigned j = 1; j <= 5; ++j) {
      if (i < j || i > 5) tenByFive.emplace_back(i, j);
    }
  }
  // The windows share no SNP, so all 10 * 10 = 100 pairs remain. The first window's SNP stays on
  // the left even though its number is the larger, as in the row for 11 and 1.
  std::vector<std::pair<unsigned, unsigned>> disjoint;
  for (unsigned i = 11; i <= 20; ++i) {
    for (unsigned j = 1; j <= 10; ++j) disjoint.emplace_back(i, j);
  }
  // In the last case the end 0 means the last SNP, so the second window is 2 to 20. SNP 2 is
  // outside the first window, so 3 2 and 4 2 are kept, while 4 3 is dropped because 3 4 already
  // covers it. That leaves 18 + 17 = 35 pairs.
  const Case cases[] = {
      {{}, all},
      {{"-snp1", "5", "5", "-snp2", "5", "5"}, {}},
      {{"-snp1", "1", "10", "-snp2", "1", "5"}, tenByFive},
      {{"-snp1", "11", "20", "-snp2", "1", "10"}, disjoint},
      {{"-snp1", "3", "4", "-snp2", "2", "0"},
       {{3, 2}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}, {3, 10}, {3, 11}, {3, 12}, {3, 13}, {3, 14},
        {3, 15}, {3, 16}, {3, 17}, {3, 18}, {3, 19}, {3, 20}, {4, 2}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9},
        {4, 10}, {4, 11}, {4, 12}, {4, 13}, {4, 14}, {4, 15}, {4, 16}, {4, 17}, {4, 18}, {4, 19}, {4, 20}}},
  };
  for (const Case& c : cases) {
    // The memory mode may change how genotypes are held but not which pairs are written or their
    // order.
    for (const char* memory : {"-mem0", "-mem1", "-mem2"}) {
      std::vector<std::string> extra = c.windows;
      extra.push_back(memory);
      extra.push_back("data.bed");
      const RunResult result = runEveryPair(extra);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      std::string expected = suppressedHeader;
      // Rows are appended in list order, so the comparison below also fails when the right pairs
      // come out in the wrong order.
      for (const auto& [i, j] : c.pairs) expected += pairRow(i, j);
      EXPECT_EQ(file("quiva.out"), expected) << memory;
      // The summary's total has to agree with the number of listed pairs, including 0 for a SNP
      // windowed against itself.
      EXPECT_NE(result.out.find("Total SNP pairs calculated: " + std::to_string(c.pairs.size()) + "\n"),
                std::string::npos);
    }
  }
}

// Compares the full statistic columns across the modes, which the suppressed rows of the previous
// test cannot show.
TEST_F(RunTest, MemoryModesGiveIdenticalResults) {
  std::string first;
  for (const char* memory : {"-mem0", "-mem1", "-mem2"}) {
    const RunResult result = run({"-je-th", "1", "-je-cellmin", "0", memory, "-snp2", "4", "17", "data.bed"});
    ASSERT_EQ(result.exitStatus, 0);
    const std::string results = file("quiva.out");
    // Guards against three equal but nearly empty files passing as identical.
    EXPECT_GT(results.size(), 1000u);
    // The -mem0 run comes first and becomes the reference for the other two.
    if (first.empty()) first = results;
    EXPECT_EQ(results, first) << memory;
  }
}

// Across two filesets there is no unordered-pair rule: SNP 2 of the first still pairs with SNP 2
// of the second, since they are different SNPs.
TEST_F(RunTest, TwoFilesetsPairEverySnpOfTheFirstWithEverySnpOfTheSecond) {
  Fileset second = fileset("second");
  second.genotypes = randomGenotypes(3, 40, 11);
  // Chromosome X is written as 23 in the results, as the rows for b3 show.
  second.snps = {{"2", "b1", "5"}, {"2", "b2", "6"}, {"X", "b3", "7"}};
  // Same cases; some controls and missing statuses differ, which is allowed.
  for (std::size_t i = 0; i < 40; ++i) second.phenotypes.push_back(i % 2 == 0 ? "2" : (i % 4 == 1 ? "0" : "1"));
  second.write();
  // The window limits the first fileset to SNPs 2 and 3. The second has no window and gives all
  // three of its SNPs, so 2 * 3 = 6 rows are expected.
  const RunResult result = runEveryPair({"-snp1", "2", "3", "data.bed", "second.bed"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("Input file: data.bed\nSecond input file: second.bed\n"), std::string::npos);
  EXPECT_NE(result.out.find("Data Summary Statistics:\nNumber of SNPs in data.bed: 20\n"
                            "Number of SNPs in second.bed: 3\nNumber of subjects: 40\n"),
            std::string::npos);
  EXPECT_EQ(file("quiva.out"), suppressedHeader +
                                   "2 1 rs2 2000 1 2 b1 5 \n2 1 rs2 2000 2 2 b2 6 \n2 1 rs2 2000 3 23 b3 7 \n"
                                   "3 1 rs3 3000 1 2 b1 5 \n3 1 rs3 3000 2 2 b2 6 \n3 1 rs3 3000 3 23 b3 7 \n");
}

// The filesets must agree on the number of subjects and on who is a case. The previous test shows
// that a control in one may be missing in the other, so each change here turns a case into a
// non-case or the reverse.
TEST_F(RunTest, SecondFilesetSubjectsMustMatch) {
  struct Case {
    std::vector<std::string> phenotypes;
    std::string message;
  };
  std::vector<std::string> same;
  // Repeats the default statuses of the "data" fileset, so that each case below differs from it in
  // one place only.
  for (std::size_t i = 0; i < 40; ++i) same.push_back(i % 2 == 0 ? "2" : "1");
  // Returns a copy of `same` with one status replaced. The index counts from 0, as does the
  // subject number in the status message: changed(4, "1") is reported as subject no. 4.
  auto changed = [&](std::size_t index, const char* value) {
    std::vector<std::string> p = same;
    p[index] = value;
    return p;
  };
  std::vector<std::string> shorter(same.begin(), same.end() - 1);
  std::vector<std::string> longer = same;
  longer.push_back("1");
  const Case cases[] = {
      {changed(4, "1"), "\nCase/Control status for data.bed and second.bed do not match!\n (At subject no. 4)\n"},
      {changed(3, "2.0"), "\nCase/Control status for data.bed and second.bed do not match!\n (At subject no. 3)\n"},
      {changed(0, "NA"), "\nCase/Control status for data.bed and second.bed do not match!\n (At subject no. 0)\n"},
      {shorter, "\nThe number of subjects in data.bed and second.bed do not match!\n (40 and 39 respectively)\n"},
      {longer, "\nThe number of subjects in data.bed and second.bed do not match!\n (40 and 41 respectively)\n"},
  };
  for (const Case& c : cases) {
    Fileset second = fileset("second");
    // The genotypes follow the length of the phenotypes, so the second fileset is consistent in
    // itself and the run fails on the comparison, not while reading it.
    second.genotypes = randomGenotypes(2, c.phenotypes.size(), 3);
    second.phenotypes = c.phenotypes;
    second.write();
    const RunResult result = run({"data.bed", "second.bed"});
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(exists("quiva.out"));
    EXPECT_FALSE(exists("quiva.log"));
  }
}

// Equal counts and statuses are not enough: family and individual IDs must agree line by line.
// Unlike the status message, this one counts subjects from 1.
TEST_F(RunTest, SecondFilesetMustListTheSameSubjectsInTheSameOrder) {
  std::vector<FamLine> same;
  for (int i = 0; i < 40; ++i) {
    same.push_back({"F" + std::to_string(i), "I" + std::to_string(i), i % 2 == 0 ? "2" : "1"});
  }
  std::vector<FamLine> swapped = same;
  // Their statuses are equal, so a check of case status alone would not notice the swap. The first
  // difference is at index 1 and is reported as subject 2.
  std::swap(swapped[1], swapped[3]);  // two controls
  std::vector<FamLine> renamed = same;
  // Changes the family ID only, F0 to G0, while lastRenamed changes an individual ID only.
  // Together they show that both parts are compared, and up to the last subject.
  for (FamLine& subject : renamed) subject.familyId = "G" + subject.familyId.substr(1);
  std::vector<FamLine> lastRenamed = same;
  lastRenamed.back().individualId = "X";
  struct Case {
    std::vector<FamLine> subjects;
    std::string message;
  };
  const Case cases[] = {
      {swapped, "Subject 2 of second.fam (F3 I3) is not subject 2 of data.fam (F1 I1)!\n"},
      {renamed, "Subject 1 of second.fam (G0 I0) is not subject 1 of data.fam (F0 I0)!\n"},
      {lastRenamed, "Subject 40 of second.fam (F39 X) is not subject 40 of data.fam (F39 I39)!\n"},
  };
  for (const Case& c : cases) {
    Fileset second = fileset("second");
    second.genotypes = randomGenotypes(2, 40, 3);
    second.subjects = c.subjects;
    second.write();
    // The check holds for a trait analysis as well as for a case/control test.
    for (const char* test : {"-je", "-lin"}) {
      const RunResult result = run({test, "data.bed", "second.bed"});
      EXPECT_EQ(result.err, c.message) << test;
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_FALSE(exists("quiva.out"));
    }
  }
  // The counterpart of the failing cases: the same IDs written out explicitly are accepted, so the
  // errors above come from the differences alone.
  Fileset second = fileset("second");
  second.genotypes = randomGenotypes(2, 40, 3);
  second.subjects = same;
  second.write();
  EXPECT_EQ(run({"data.bed", "second.bed"}).exitStatus, 0);
}

// A run stops early only if none of its statistics can test the subjects at hand; one usable
// statistic is enough to go on.
TEST_F(RunTest, ARunInWhichNoStatisticCanTestStopsBeforeTheResultsFile) {
  struct Case {
    std::vector<std::string> phenotypes;  // cycled over the 40 subjects
    std::vector<std::string> options;
    std::string message;  // empty: the run goes on
  };
  const std::string noneOfBoth =
      "No cases and no controls in s.fam (status 1 = control, 2 = case); for a quantitative trait use -lin!\n";
  const std::string noCases = "No cases in s.fam (status 2 = case)!\n";
  const std::string noControls = "No controls in s.fam (status 1 = control)!\n";
  const std::string noTraits = "No trait values in s.fam for -lin!\n";
  // The outcome depends on what each statistic needs. Cases without controls are enough for the
  // default -je, but not with -je-cc-only or for -lr. Controls without cases are not enough for
  // -je, yet they are for -dprime. Keep the cases that go on at the end: their runs write a
  // quiva.log, which the failing cases expect to be absent.
  const Case cases[] = {
      {{"0", "1"}, {}, noCases},                    // coded 0/1
      {{"-9"}, {}, noneOfBoth},                     // every status missing
      {{"3.5", "7.25", "0.5"}, {"-awu"}, noneOfBoth},  // a quantitative trait
      {{"-9", "NA"}, {"-lin"}, noTraits},
      {{"2", "0"}, {"-je", "-je-cc-only"}, noControls},
      {{"2", "0"}, {"-lr"}, noControls},
      {{"1"}, {"-wz", "-wz-co-only"}, noCases},
      {{"-9"}, {"-rsq"}, noneOfBoth},
      // The message is the first statistic's.
      {{"-9"}, {"-lin", "-je"}, noTraits},
      {{"-9"}, {"-je", "-lin"}, noneOfBoth},
      // Some statistic can test.
      {{"2", "0"}, {}, ""},
      {{"1", "0"}, {"-dprime"}, ""},
      {{"3.5", "7.25", "0.5"}, {"-lin", "-je"}, ""},
      {{"1", "0"}, {"-je", "-dprime"}, ""},
  };
  for (const Case& c : cases) {
    Fileset s = fileset("s");
    s.genotypes = randomGenotypes(5, 40, 9);
    // The list repeats over the subjects: {"0", "1"} makes 20 missing and 20 controls, and a
    // single value gives all 40 the same status.
    for (std::size_t i = 0; i < 40; ++i) s.phenotypes.push_back(c.phenotypes[i % c.phenotypes.size()]);
    s.write();
    // Planted under the default results name, so a run that opened the file before its checks
    // would be caught by the changed content.
    writeFile(dir.file("quiva.out"), "earlier results\n");
    std::vector<std::string> arguments = c.options;
    arguments.push_back("s.bed");
    for (const char* threads : {"1", "2"}) {
      std::vector<std::string> withThreads = arguments;
      // The thread option goes in front because the fileset name is the last argument. Both thread
      // counts must stop with the same message.
      withThreads.insert(withThreads.begin(), {"-threads", threads});
      const RunResult result = run(withThreads);
      if (c.message.empty()) {
        EXPECT_EQ(result.exitStatus, 0) << c.phenotypes[0] << ": " << result.err;
        continue;
      }
      EXPECT_EQ(result.exitStatus, 1) << c.phenotypes[0];
      EXPECT_EQ(result.err, c.message) << c.phenotypes[0];
      EXPECT_EQ(file("quiva.out"), "earlier results\n");
      EXPECT_FALSE(exists("quiva.log"));
    }
  }
}

// Reaching the maximum is not a failure: the exit status stays 0, the rows so far are kept and the
// summary is still printed, with the message on standard error and in the log.
TEST_F(RunTest, ResultsMaximumStopsTheLoopInAnOrderlyWay) {
  const RunResult result = runEveryPair({"-max", "2", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "Total number of results have exceeded the maximum allowed(2)!\n\n");
  EXPECT_EQ(file("quiva.out"), suppressedHeader + pairRow(1, 2) + pairRow(1, 3));
  // The third pair is computed before the loop knows the maximum is exceeded, so 3 pairs are
  // calculated but 2 are written.
  EXPECT_NE(result.out.find("Total SNP pairs calculated: 3\n"), std::string::npos);
  EXPECT_NE(result.out.find("Number of SNP pairs with results: 2\n"), std::string::npos);
  EXPECT_NE(file("quiva.log").find("exceeded the maximum allowed(2)!\n\n"), std::string::npos);

  // Exactly the maximum: no message.
  const RunResult exact = runEveryPair({"-max", "190", "data.bed"});
  // 190 is the total number of pairs in the fileset, so no further row comes to exceed the limit.
  EXPECT_EQ(exact.err, "");
  EXPECT_NE(exact.out.find("Number of SNP pairs with results: 190\n"), std::string::npos);
}

TEST_F(RunTest, FiltersDecideFromEveryTestInOrder) {
  // Test A passes every pair (threshold p = 1), test B none (p = 0).
  const std::vector<std::string> passAll = {"-je", "-je-th", "1", "-je-cellmin", "0", "-je-so"};
  const std::vector<std::string> passNone = {"-je", "-je-th", "0", "-je-cellmin", "0", "-je-so"};
  // Joins two -je tests on one command line, each followed by its own options, and applies one
  // filter to both. The windows 1 to 3 leave three pairs: 1 2, 1 3 and 2 3.
  auto runWith = [&](std::vector<std::string> first, const std::vector<std::string>& second, const char* filter) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), {filter, "-snp1", "1", "3", "-snp2", "1", "3", "data.bed"});
    return run(first);
  };
  // Two suppressed tests leave two spaces before the line end, one for each test.
  const std::string header2 = "SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2  \n";
  auto rowOf2 = [](unsigned i, unsigned j) {
    std::string row = pairRow(i, j);
    // The last character of the row is the line end, so inserting at size - 1 puts the second
    // space just before it.
    return row.insert(row.size() - 1, " ");
  };
  const std::string totals = "Total SNP pairs calculated: ";

  // The first test passes all three pairs, so the second is computed for each of them as well and
  // rejects them all. No row is written.
  RunResult result = runWith(passAll, passNone, "-filter-all");
  EXPECT_EQ(file("quiva.out"), header2);
  EXPECT_NE(result.out.find(totals + "3\nTotal SNP pair statistics passing threshold: 3\n"), std::string::npos);
  EXPECT_NE(result.out.find(totals + "3\nTotal SNP pair statistics passing threshold: 0\n"), std::string::npos);

  // With the order reversed, the first test rejects each pair and -filter-all is already decided,
  // so the second test is never computed and reports 0 pairs.
  result = runWith(passNone, passAll, "-filter-all");
  EXPECT_EQ(file("quiva.out"), header2);
  EXPECT_NE(result.out.find(totals + "0\nTotal SNP pair statistics passing threshold: 0\n"), std::string::npos);

  // Under -filter-any a rejection by the first test settles nothing. The second test must still be
  // computed, and its pass alone writes the row.
  result = runWith(passNone, passAll, "-filter-any");
  EXPECT_EQ(file("quiva.out"), header2 + rowOf2(1, 2) + rowOf2(1, 3) + rowOf2(2, 3));
  EXPECT_EQ(result.out.find(totals + "0\n"), std::string::npos);
}

// Only the case-only test is run, with threshold 1, so a pair is left out of the rows because of
// its distance and not its p-value.
TEST_F(RunTest, TooClosePairsCannotPassTheCaseOnlyTest) {
  Fileset near = fileset("near");
  near.genotypes = randomGenotypes(4, 40, 5);
  // SNP 1 and 2: 1000 bp apart on one chromosome; 3 on another at the same
  // position as 1; 4 far from all.
  near.snps = {{"1", "s1", "5000"}, {"chr1", "s2", "6000"}, {"2", "s3", "5000"}, {"1", "s4", "4294967295"}};
  near.write();
  const std::vector<std::string> caseOnly = {"-je", "-je-co-only", "-je-thco", "1", "-je-cellmin", "0", "-je-so"};
  auto rowsWithGap = [&](const char* gap) {
    std::vector<std::string> arguments = caseOnly;
    arguments.insert(arguments.end(), {"-gap", gap, "near.bed"});
    // An ASSERT macro cannot be used here, because it returns without a value and this lambda
    // returns a string.
    EXPECT_EQ(run(arguments).exitStatus, 0);
    return file("quiva.out");
  };
  const std::string r12 = "1 1 s1 5000 2 1 s2 6000 \n", r13 = "1 1 s1 5000 3 2 s3 5000 \n",
                    r14 = "1 1 s1 5000 4 1 s4 4294967295 \n", r23 = "2 1 s2 6000 3 2 s3 5000 \n",
                    r24 = "2 1 s2 6000 4 1 s4 4294967295 \n", r34 = "3 2 s3 5000 4 1 s4 4294967295 \n";
  // The distance must be greater than the gap: 6000 - 5000 = 1000 fails at a gap of 1000 and
  // passes at 999.
  EXPECT_EQ(rowsWithGap("1000"), suppressedHeader + r13 + r14 + r23 + r24 + r34);
  EXPECT_EQ(rowsWithGap("999"), suppressedHeader + r12 + r13 + r14 + r23 + r24 + r34);
  // A gap past 32-bit distances: only pairs on different chromosomes remain.
  EXPECT_EQ(rowsWithGap("4294967295"), suppressedHeader + r13 + r23 + r34);
}

// All cases share one directory, so files of earlier cases stay in place. Each `prepare` therefore
// writes whatever its own case depends on.
TEST_F(RunTest, InputErrorsEndTheRunBeforeTheResultsFileIsMade) {
  writeFile(dir.file("quiva.out"), "earlier results\n");
  struct Case {
    std::string name;
    // Called just before the case's run, not when the table is built, because many cases write the
    // same "bad" files.
    std::function<void()> prepare;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Returns a step that builds a fileset of 3 SNPs and 6 subjects, lets `change` spoil it and then
  // writes it. The change comes before write(), so the files on disk already hold the fault.
  auto broken = [this](auto change) {
    return [this, change] {
      Fileset bad = fileset("bad");
      bad.genotypes = randomGenotypes(3, 6, 1);
      change(bad);
      bad.write();
    };
  };
  // In the "bed size" case six subjects take 2 bytes per SNP, at four genotypes a byte, after 3
  // leading bytes. Two SNPs make 3 + 2 * 2 = 7 bytes, while the three lines of the .bim need 3 + 3
  // * 2 = 9.
  const Case cases[] = {
      // A fileset is named by the first of its files that is missing: the .bed, the .bim, the .fam.
      {"no bim",
       [this] {
         // The .fam and .bed are there, so the .bim is the one file missing.
         writeFile(dir.file("none.fam"), "F I 0 0 1 2\n");
         writeFile(dir.file("none.bed"), encodeBed({{0}}));
       },
       {"none.bed"}, "Cannot read bim file: none.bim!\n"},
      {"no fam",
       [this] {
         // Here the .bim and .bed exist and the .fam is the one left out.
         writeFile(dir.file("nofam.bim"), "1 a 0 1 A C\n");
         writeFile(dir.file("nofam.bed"), encodeBed({{0}}));
       },
       {"nofam.bed"}, "Cannot read family file: nofam.fam!\n"},
      {"no bed", broken([](Fileset&) {}), {"-o", "x.out", "bad.bed"}, ""},
      {"nothing", [] {}, {"missing.bed"}, "Cannot read binary pedigree file: missing.bed!\n"},
      {"nothing, short name", [] {}, {"abc"}, "Cannot read binary pedigree file: abc!\n"},
      {"second bed", broken([](Fileset&) {}), {"bad.bed", "missing.bed"},
       "Cannot read binary pedigree file: missing.bed!\n"},
      {"empty bim", broken([](Fileset& f) { f.genotypes.clear(); f.subjects = {{"F", "I", "2"}}; }), {"bad.bed"},
       "The bim file bad.bim has no SNPs!\n"},
      {"field count", broken([](Fileset& f) { f.snps = {{"1", "a", "1"}, {"1", "b", "2"}, {"1", "c", "3"}}; f.snps[1].allele2 = "C extra"; }),
       {"bad.bed"}, "Line 2 of bad.bim has 7 fields, expected 6!\n"},
      {"chromosome", broken([](Fileset& f) { f.snps = {{"1", "a", "1"}, {"chrQ", "b", "2"}, {"1", "c", "3"}}; }),
       {"bad.bed"}, "Unknown chromosome code chrQ in bad.bim, line 2!\n"},
      {"position", broken([](Fileset& f) { f.snps = {{"1", "a", "1"}, {"1", "b", "2"}, {"1", "c", "-3"}}; }),
       {"bad.bed"}, "Invalid base-pair position -3 in bad.bim, line 3!\n"},
      {"bed size", broken([](Fileset& f) { f.genotypes.pop_back(); f.snps = {{"1", "a", "1"}, {"1", "b", "2"}, {"1", "c", "3"}}; }),
       {"bad.bed"}, "The binary pedigree file bad.bed has 7 bytes, but its .bim and .fam files need 9!\n"},
      {"mode", broken([](Fileset& f) { f.modeByte = 0; }), {"bad.bed"},
       "The binary pedigree file must be in SNP-major mode!\nPlease use PLINK to update the .bed file.\n"
       "To rewrite it SNP-major: plink --bfile bad --make-bed --out NEWPREFIX\n"},
      {"mode, by its prefix", broken([](Fileset& f) { f.modeByte = 0; }), {"bad"},
       "The binary pedigree file must be in SNP-major mode!\nPlease use PLINK to update the .bed file.\n"
       "To rewrite it SNP-major: plink --bfile bad --make-bed --out NEWPREFIX\n"},
      {"window start 0", broken([](Fileset&) {}), {"-snp1", "0", "2", "bad.bed"},
       "Invalid first SNP window: 0 to 2 (the fileset has 3 SNPs)!\n"},
      {"window reversed", broken([](Fileset&) {}), {"-snp2", "3", "2", "bad.bed"},
       "Invalid second SNP window: 3 to 2 (the fileset has 3 SNPs)!\n"},
      {"window end", broken([](Fileset&) {}), {"-snp2", "1", "4", "bad.bed"},
       "Invalid second SNP window: 1 to 4 (the fileset has 3 SNPs)!\n"},
      {"output is input", broken([](Fileset&) {}), {"-o", "bad.fam", "bad.bed"},
       "Output file bad.fam would overwrite an input file!\n"},
      {"log is input", broken([](Fileset&) {}), {"-log", "./bad.bim", "bad.bed"},
       "Output file ./bad.bim would overwrite an input file!\n"},
      {"log is results", broken([](Fileset&) {}), {"-o", "run.log", "bad.bed"},
       "Output file run.log would overwrite the results file!\n"},
      {"output is parameter file", [this, broken] { writeFile(dir.file("over.pf"), "-o over.pf\n"); broken([](Fileset&) {})(); },
       {"over.pf", "bad.bed"}, "Output file over.pf would overwrite an input file!\n"},
      {"unwritable results", broken([](Fileset&) {}), {"-o", "no/such/dir.out", "-log", "x.out", "bad.bed"},
       "Cannot write results file: no/such/dir.out!\n"},
  };
  for (const Case& c : cases) {
    c.prepare();
    // Must follow prepare(), whose write() creates the .bed. The .bim and .fam remain, so the run
    // fails on the .bed alone.
    if (c.name == "no bed") std::filesystem::remove(dir.file("bad.bed"));
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    // An empty message marks the "no bed" case, whose expected text is given in the else branch.
    if (!c.message.empty()) {
      EXPECT_EQ(result.err, c.message) << c.name;
    } else {
      EXPECT_EQ(result.err, "Cannot read binary pedigree file: bad.bed!\n") << c.name;
    }
    EXPECT_EQ(file("quiva.out"), "earlier results\n") << c.name;
    EXPECT_FALSE(exists("quiva.log")) << c.name;
    // x.out is the results file of "no bed" and the log of "unwritable results", so neither may be
    // created by a run that fails.
    EXPECT_FALSE(exists("x.out")) << c.name;
  }
}

}  // namespace
}  // namespace quiva::test
