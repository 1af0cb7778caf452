/*
 * Tests the reading of .bim files into numbered SNP descriptions, together with the two parsers
 * behind it, for file names and chromosome codes. The fixture writes a .bim file and returns the
 * matching .bed name, which is what readBimFile() takes. The constructor's flag says whether there
 * is a single fileset, and the second argument of readBimFile() says which list is being filled.
 * The summary is checked through the captured log, and bad input through the exit status and
 * message of a child process.
 */
#include "data/DescriptionOfSNPs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/Fileset.h"

namespace quiva {

// In namespace quiva so that argument-dependent look-up finds them.
bool operator==(const SNPInfo& a, const SNPInfo& b) {
  // Compares all three fields, which lets whole lists of descriptions be compared with EXPECT_EQ.
  return a.chromosome == b.chromosome && a.name == b.name && a.bpPosition == b.bpPosition;
}

void PrintTo(const SNPInfo& info, std::ostream* os) {
  *os << "{" << info.chromosome << ", " << info.name << ", " << info.bpPosition << "}";
}

namespace {

using ::testing::ExitedWithCode;
using test::regexLiteral;

/// A temporary directory and a quiet, empty log buffer for every test.
class DescriptionTest : public ::testing::Test {
 protected:
  const test::LogCapture log;

  /// Writes `text` as the .bim file of `name`.bed and returns the .bed name.
  std::string writeBim(const std::string& name, const std::string& text) {
    // No .bed file is written: reading descriptions needs only its name, from which the .bim name
    // is derived.
    test::writeFile(dir.file(name + ".bim"), text);
    return dir.file(name + ".bed");
  }

  /// Every description of the first fileset, by number.
  static std::vector<SNPInfo> firstList(const DescriptionOfSNPs& descriptions) {
    std::vector<SNPInfo> list;
    const std::uint32_t count = descriptions.getNoOfSNPs(false);
    // SNP numbers start at 1 and include the count itself, so SNP k ends up at index k - 1 of the
    // list.
    for (std::uint32_t k = 1; k <= count; ++k) list.push_back(descriptions.getSNP1Info(k));
    return list;
  }

  test::TempDir dir;
};

// ------------------------------------------------------------- replaceBedExtension

TEST(ReplaceBedExtensionTest, ReplacesTheLastFourCharacters) {
  // The last four characters are cut whatever they are, so data_bed becomes data.bim and the case
  // of the extension does not matter. A name shorter than four characters is replaced entirely, so
  // bed leaves just .bim.
  EXPECT_EQ(replaceBedExtension("data.bed", ".bim"), "data.bim");
  EXPECT_EQ(replaceBedExtension("dir.v2/data.bed", ".fam"), "dir.v2/data.fam");
  EXPECT_EQ(replaceBedExtension("data.BED", ".bim"), "data.bim");
  EXPECT_EQ(replaceBedExtension("data_bed", ".bim"), "data.bim");
  EXPECT_EQ(replaceBedExtension("bed", ".bim"), ".bim");
}

// -------------------------------------------------------------- chromosome codes

struct ChromosomeCase {
  const char* code;
  bool accepted;
  // For a refused code this is only a filler, as the test then expects the output to be unchanged.
  std::uint32_t chromosome;
};

void PrintTo(const ChromosomeCase& c, std::ostream* os) { *os << '"' << c.code << '"'; }

// The letter codes continue the numbers: X is 23, Y 24, XY 25 and M or MT 26. The chr prefix is
// removed once, so chrchr1 is refused, and something must follow it. Numbers are plain digits up
// to 4294967295, the largest 32-bit value, without sign, blank or fraction.
constexpr ChromosomeCase chromosomeCases[] = {
    // Numbers
    {"1", true, 1},
    {"22", true, 22},
    {"0", true, 0},
    {"01", true, 1},
    {"23", true, 23},
    {"4294967295", true, 4294967295u},
    {"4294967296", false, 0},
    // Letter codes, any case, with or without "chr"
    {"X", true, 23},
    {"x", true, 23},
    {"Y", true, 24},
    {"XY", true, 25},
    {"xY", true, 25},
    {"MT", true, 26},
    {"M", true, 26},
    {"chr7", true, 7},
    {"Chr7", true, 7},
    {"chrX", true, 23},
    {"CHRx", true, 23},
    {"chrM", true, 26},
    {"chrMT", true, 26},
    {"chr0", true, 0},
    // Other codes
    {"", false, 0},
    {"chr", false, 0},
    {"chrchr1", false, 0},
    {"Un", false, 0},
    {"X1", false, 0},
    {"1X", false, 0},
    {"MTX", false, 0},
    {"-1", false, 0},
    {"+1", false, 0},
    {"1.0", false, 0},
    {" 1", false, 0},
};

class ChromosomeCodeTest : public ::testing::TestWithParam<ChromosomeCase> {};

TEST_P(ChromosomeCodeTest, ReadsPlinkCodes) {
  // No case has the chromosome 777, so finding it afterwards shows that a refused code left the
  // output untouched.
  std::uint32_t chromosome = 777;
  EXPECT_EQ(parseChromosomeCode(GetParam().code, chromosome), GetParam().accepted);
  EXPECT_EQ(chromosome, GetParam().accepted ? GetParam().chromosome : 777u);
}

INSTANTIATE_TEST_SUITE_P(Table, ChromosomeCodeTest, ::testing::ValuesIn(chromosomeCases));

// ---------------------------------------------------------------- reading records

TEST_F(DescriptionTest, KeepsChromosomeNameAndPositionOfEveryRecordInOrder) {
  // Duplicate identifiers are separate SNPs.
  const std::string bed = writeBim("data",
                                   "1 rs1 0 100 A C\n"
                                   "chrX rs2 0.5 4294967295 G T\n"
                                   "MT rs1 1.25 0 A G\n"
                                   "0 rs1 0 2e3 A G\n");
  DescriptionOfSNPs descriptions(true);
  descriptions.readBimFile(bed, false);
  EXPECT_EQ(descriptions.getNoOfSNPs(false), 4u);
  // The position 2e3 is read by its value, 2000, and 4294967295 is the largest one that fits. The
  // third column differs between the records but has no place in the description.
  const std::vector<SNPInfo> expected = {
      {1, "rs1", 100}, {23, "rs2", 4294967295u}, {26, "rs1", 0}, {0, "rs1", 2000}};
  EXPECT_EQ(firstList(descriptions), expected);
}

struct LayoutCase {
  const char* name;
  const char* text;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
class BimLayoutTest : public DescriptionTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(BimLayoutTest, GivesTheSameRecords) {
  DescriptionOfSNPs descriptions(true);
  descriptions.readBimFile(writeBim("data", GetParam().text), false);
  // Every layout in the table must give exactly these two records.
  const std::vector<SNPInfo> expected = {{1, "rs1", 100}, {2, "rs2", 200}};
  EXPECT_EQ(firstList(descriptions), expected);
}

// A record must have exactly six fields, so a carriage return or trailing blanks must not count as
// a seventh. Lines holding only blanks, tabs or a carriage return are skipped, and the last record
// counts even without a line end.
INSTANTIATE_TEST_SUITE_P(
    Table, BimLayoutTest,
    ::testing::Values(LayoutCase{"LF", "1 rs1 0 100 A C\n2 rs2 0 200 A C\n"},
                      LayoutCase{"CRLF", "1 rs1 0 100 A C\r\n2 rs2 0 200 A C\r\n"},
                      LayoutCase{"NoFinalLineEnd", "1 rs1 0 100 A C\n2 rs2 0 200 A C"},
                      LayoutCase{"CRLFNoFinalLineEnd", "1 rs1 0 100 A C\r\n2 rs2 0 200 A C"},
                      LayoutCase{"BlankLines", "\n  \n1 rs1 0 100 A C\n\r\n\t\n2 rs2 0 200 A C\n\n\n"},
                      LayoutCase{"TabsAndRuns", "1\trs1\t0\t100\tA\tC\n  2   rs2 0 200 A  C  \n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DescriptionTest, AFileWithoutSNPsIsRefusedBeforeItsSummary) {
  // The second text is not empty but has only blank lines, so the refusal depends on the number of
  // records and not on the file size.
  for (const char* text : {"", "\n\n \r\n"}) {
    DescriptionOfSNPs descriptions(true);
    // The .bim file is written by the child process too, as the whole statement runs there.
    EXPECT_EXIT(descriptions.readBimFile(writeBim("data", text), false), ExitedWithCode(1),
                regexLiteral("The bim file " + dir.file("data.bim") + " has no SNPs!\n"));
  }
}

// --------------------------------------------------------------------- bad records

struct BadBimCase {
  const char* name;
  const char* text;
  /// The message, "{bim}" standing for the .bim file name.
  const char* message;
};

void PrintTo(const BadBimCase& c, std::ostream* os) { *os << c.name; }

class BadBimDeathTest : public DescriptionTest, public ::testing::WithParamInterface<BadBimCase> {};

TEST_P(BadBimDeathTest, EndsTheRunWithTheFault) {
  const std::string bed = writeBim("data", GetParam().text);
  std::string message = GetParam().message;
  // Replaces the five characters of the placeholder. The path can be filled in only here, because
  // the temporary directory differs from test to test.
  message.replace(message.find("{bim}"), 5, dir.file("data.bim"));
  DescriptionOfSNPs descriptions(true);
  EXPECT_EXIT(descriptions.readBimFile(bed, false), ExitedWithCode(1), regexLiteral(message));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadBimDeathTest,
    ::testing::Values(
        BadBimCase{"FiveFields", "1 rs1 0 100 A C\n2 rs2 0 200 A\n", "Line 2 of {bim} has 5 fields, expected 6!\n"},
        BadBimCase{"SevenFields", "1 rs1 0 100 A C X\n", "Line 1 of {bim} has 7 fields, expected 6!\n"},
        // Blank lines count as lines.
        BadBimCase{"AfterBlankLines", "\n1 rs1 0 100 A C\r\n\r\n2 rs2\r\n",
                   "Line 4 of {bim} has 2 fields, expected 6!\n"},
        BadBimCase{"LetterChromosome", "1 rs1 0 100 A C\nUn rs2 0 200 A C\n",
                   "Unknown chromosome code Un in {bim}, line 2!\n"},
        BadBimCase{"BareChrPrefix", "chr rs1 0 100 A C\n", "Unknown chromosome code chr in {bim}, line 1!\n"},
        BadBimCase{"NegativePosition", "1 rs1 0 -5 A C\n", "Invalid base-pair position -5 in {bim}, line 1!\n"},
        BadBimCase{"FractionalPosition", "1 rs1 0 1.5 A C\n", "Invalid base-pair position 1.5 in {bim}, line 1!\n"},
        BadBimCase{"TextPosition", "1 rs1 0 abc A C\n", "Invalid base-pair position abc in {bim}, line 1!\n"},
        BadBimCase{"PositionBeyond32Bits", "1 rs1 0 4294967296 A C\n",
                   "Invalid base-pair position 4294967296 in {bim}, line 1!\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DescriptionTest, ReportsAMissingBimFile) {
  DescriptionOfSNPs descriptions(true);
  // The message names the derived .bim file, not the .bed name that was passed.
  EXPECT_EXIT(descriptions.readBimFile(dir.file("absent.bed"), false), ExitedWithCode(1),
              regexLiteral("Cannot read bim file: " + dir.file("absent.bim") + "!\n"));
}

// -------------------------------------------------------------------- data summary

TEST_F(DescriptionTest, SummaryOfOneFileset) {
  DescriptionOfSNPs descriptions(true);
  descriptions.readBimFile(writeBim("data", "1 rs1 0 1 A C\n1 rs2 0 2 A C\n1 rs3 0 3 A C\n"), false);
  // The whole log is compared, so one fileset yields the heading and a single count without a file
  // name.
  EXPECT_EQ(log.text(), "Data Summary Statistics:\nNumber of SNPs: 3\n");
}

TEST_F(DescriptionTest, SummaryOfTwoFilesetsNamesEachBedFile) {
  const std::string first = writeBim("first", "1 rs1 0 1 A C\n1 rs2 0 2 A C\n1 rs3 0 3 A C\n");
  const std::string second = writeBim("second", "2 rs4 0 1 A C\n2 rs5 0 2 A C\n");
  DescriptionOfSNPs descriptions(false);
  descriptions.readBimFile(first, false);
  // The second list is read after the first and adds only its own line, so the heading appears
  // once.
  descriptions.readBimFile(second, true);
  EXPECT_EQ(log.text(), "Data Summary Statistics:\nNumber of SNPs in " + first + ": 3\nNumber of SNPs in " +
                                     second + ": 2\n");
  EXPECT_EQ(descriptions.getNoOfSNPs(false), 3u);
  EXPECT_EQ(descriptions.getNoOfSNPs(true), 2u);
}

// ---------------------------------------------------------------- second fileset

TEST_F(DescriptionTest, InOneFilesetTheSecondWindowReadsTheFirstList) {
  DescriptionOfSNPs descriptions(true);
  descriptions.readBimFile(writeBim("data", "1 rs1 0 10 A C\n1 rs2 0 20 A C\n1 rs3 0 30 A C\n"), false);
  // Comparing addresses shows that both windows read the same object and not two equal copies.
  EXPECT_EQ(&descriptions.getSNP2Info(2), &descriptions.getSNP1Info(2));
  EXPECT_EQ(descriptions.getSNP2Info(3).name, "rs3");
  EXPECT_EQ(descriptions.getNoOfSNPs(false), 3u);
}

TEST_F(DescriptionTest, WithTwoFilesetsTheSecondWindowReadsTheSecondList) {
  DescriptionOfSNPs descriptions(false);
  descriptions.readBimFile(writeBim("first", "1 rs1 0 10 A C\n"), false);
  descriptions.readBimFile(writeBim("second", "2 rs8 0 80 A C\n2 rs9 0 90 A C\n"), true);
  EXPECT_EQ(descriptions.getSNP1Info(1).name, "rs1");
  // Each list is numbered from 1 on its own, so number 2 is rs9 here although the first list has
  // only one SNP.
  EXPECT_EQ(descriptions.getSNP2Info(2), (SNPInfo{2, "rs9", 90}));
  EXPECT_EQ(descriptions.getNoOfSNPs(false), 1u);
  EXPECT_EQ(descriptions.getNoOfSNPs(true), 2u);
}

}  // namespace
}  // namespace quiva
