/*
 * Checks readFamFile by writing small family files into a temporary directory and comparing the
 * records that come back. The first test builds its file through Fileset, the others pass literal
 * text to writeFam, whose returned name goes straight into the reader. Accepted input is judged by
 * the records, refused input by the exit status and the message on stderr, which needs a death
 * test because the reader ends the process.
 */
#include "data/FamFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

using ::testing::ExitedWithCode;
using test::regexLiteral;

class FamFileTest : public ::testing::Test {
 protected:
  std::string writeFam(const std::string& text) {
    test::writeFile(famFileName, text);
    return famFileName;
  }
  // Must stay declared before famFileName: members are initialised in declaration order, and that
  // initialiser calls dir.file().
  test::TempDir dir;
  std::string famFileName = dir.file("data.fam");
};

TEST_F(FamFileTest, KeepsIdentifiersAndReadsPhenotypesAsNumbers) {
  test::Fileset fileset{dir, "data"};
  // The pair F7 I8 occurs twice on purpose: a repeated subject still gives a record of its own, in
  // file order.
  fileset.subjects = {{"F1", "I1", "2"},   {"F1", "I2", "2.0"}, {"F2", "I3", "2e0"},  {"F3", "I4", "1"},
                      {"F4", "I5", "0"},   {"F5", "I6", "-9"},  {"F6", "I7", "1.5"},  {"F7", "I8", "NA"},
                      {"F7", "I8", "nan"}, {"F8", "I9", "inf"}, {"F9", "I10", "0x2"}, {"F10", "I11", "2x"}};
  fileset.writeFam();
  const std::vector<FamRecord> records = readFamFile(fileset.famFileName());
  ASSERT_EQ(records.size(), fileset.subjects.size());
  // Anything that is not a finite decimal number reads as NaN.
  const double nan = std::nan("");
  // Entry i belongs to subject i above. The C library's strtod would take "nan", "inf" and "0x2"
  // and stop quietly after the 2 of "2x", so these rows show that the reader is stricter than
  // that.
  const std::vector<double> phenotypes = {2, 2, 2, 1, 0, -9, 1.5, nan, nan, nan, nan, nan};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(records[i].familyId, fileset.subjects[i].familyId);
    EXPECT_EQ(records[i].individualId, fileset.subjects[i].individualId);
    // NaN is unequal to itself, so EXPECT_EQ could not pass for these rows.
    if (std::isnan(phenotypes[i])) {
      EXPECT_TRUE(std::isnan(records[i].phenotype)) << records[i].phenotype;
    } else {
      EXPECT_EQ(records[i].phenotype, phenotypes[i]);
    }
  }
}

struct FamLayoutCase {
  const char* name;
  const char* text;
};

void PrintTo(const FamLayoutCase& c, std::ostream* os) { *os << c.name; }

class FamLayoutTest : public FamFileTest, public ::testing::WithParamInterface<FamLayoutCase> {};

TEST_P(FamLayoutTest, GivesTheSameRecords) {
  const std::vector<FamRecord> records = readFamFile(writeFam(GetParam().text));
  // ASSERT rather than EXPECT, so that a wrong count ends the test before records[1] is indexed.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].individualId, "a1");
  EXPECT_EQ(records[0].phenotype, 2.0);
  EXPECT_EQ(records[1].familyId, "f2");
  EXPECT_EQ(records[1].phenotype, 1.0);
}

// The cases differ in line ends, separators and blank lines only, so one set of expectations
// serves them all. In BlankLines, a line of spaces and a tab also counts as blank.
INSTANTIATE_TEST_SUITE_P(Table, FamLayoutTest,
                         ::testing::Values(FamLayoutCase{"LF", "f1 a1 0 0 1 2\nf2 a2 0 0 2 1\n"},
                                           FamLayoutCase{"CRLF", "f1 a1 0 0 1 2\r\nf2 a2 0 0 2 1\r\n"},
                                           FamLayoutCase{"NoFinalLineEnd", "f1 a1 0 0 1 2\nf2 a2 0 0 2 1"},
                                           FamLayoutCase{"CRLFNoFinalLineEnd", "f1 a1 0 0 1 2\r\nf2 a2 0 0 2 1"},
                                           FamLayoutCase{"BlankLines", "\r\n\nf1 a1 0 0 1 2\n \t \nf2 a2 0 0 2 1\n\n"},
                                           FamLayoutCase{"Tabs", "f1\ta1\t0\t0\t1\t2\nf2\ta2\t0\t0\t2\t1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamFileTest, EmptyFileHasNoSubjects) { EXPECT_TRUE(readFamFile(writeFam("\n")).empty()); }

TEST_F(FamFileTest, ReportsLinesWithFewerThanSixFields) {
  // The short line is the second record but the third line: blank lines are skipped as records and
  // still counted in the reported number.
  EXPECT_EXIT(readFamFile(writeFam("f1 a1 0 0 1 2\n\nf2 a2 0 0 2\n")), ExitedWithCode(1),
              regexLiteral("Line 3 of " + famFileName + " has 5 fields, expected 6!\n"));
}

TEST_F(FamFileTest, IgnoresFieldsAfterTheSixth) {
  // GEMMA's mouse_hs1940.fam carries further phenotypes after the sixth field.
  const std::vector<FamRecord> records =
      readFamFile(writeFam("f1 a1 0 0 1 2 7\r\nf2 a2 0 0 2 1 NA 0.3 -9 1 1\nf3 a3 0 0 1 -9\n"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].individualId, "a1");
  EXPECT_EQ(records[0].phenotype, 2.0);
  EXPECT_EQ(records[1].familyId, "f2");
  EXPECT_EQ(records[1].phenotype, 1.0);
  EXPECT_EQ(records[2].phenotype, -9.0);
}

TEST_F(FamFileTest, ReportsAMissingFile) {
  const std::string absent = dir.file("absent.fam");
  EXPECT_EXIT(readFamFile(absent), ExitedWithCode(1), regexLiteral("Cannot read family file: " + absent + "!\n"));
}

}  // namespace
}  // namespace quiva
