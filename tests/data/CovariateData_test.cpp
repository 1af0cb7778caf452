/*
 * Tests how a covariate file is read against the subjects of a .fam file: whether the first line
 * is a header, which columns a selection picks, and which subject each row belongs to. The fixture
 * writes both files, and its read() builds a fresh CovariateData from them. Results are examined
 * as one run of values for each subject and one flag for each subject that tells whether its
 * selected covariates are complete. Layout faults and unknown names or subjects must end the
 * process with status 1 and an exact message.
 */
#include "data/CovariateData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

using ::testing::ExitedWithCode;
using test::regexLiteral;

/// A `.fam` file of subjects F0 I0 .. F<n-1> I<n-1> and a covariate file.
class CovariateDataTest : public ::testing::Test {
 protected:
  void SetUp() override { writeSubjects(4); }
  void writeSubjects(std::size_t n) {
    test::Fileset fam{dir, "data"};
    fam.phenotypes.assign(n, "1");
    fam.writeFam();
  }
  // Each call overwrites the same covariate file and reads the .fam file anew, so a test that
  // rewrites the .fam file must do so before calling this. The default -9 is the value that stands
  // for missing.
  CovariateData read(const std::string& content, const std::string& selection = "", double missing = -9) {
    test::writeFile(covariateFileName, content);
    return CovariateData(covariateFileName, selection, Subjects::read(famFileName), missing);
  }
  /// The values of subject `s`.
  static std::vector<double> values(const CovariateData& data, std::size_t s) {
    // Points at the first of getNoOfCovariates() adjacent values. They are copied, so the result
    // stays valid when data is a temporary.
    const double* v = data.getSubjectValues(s);
    return std::vector<double>(v, v + data.getNoOfCovariates());
  }

  test::TempDir dir;
  std::string famFileName = dir.file("data.fam");
  std::string covariateFileName = dir.file("covariates.txt");
};

TEST(CovariateHeaderTest, FieldsThatLookLikeNumbers) {
  struct Case {
    const char* field;
    bool number;
  };
  // The cases agree with one rule: strtod reads a nonzero value from the start of the field,
  // not-a-number included, or the field begins with 0 or -0. So 2ndPC counts as a number through
  // its leading 2, while +0 does not, because its value is zero and it begins with a plus sign.
  const Case cases[] = {
      {"age", false}, {"bmi", false},  {"34", true},     {"2ndPC", true}, {"0", true},     {"0abc", true},
      {"-0", true},   {"-0x", true},   {"-1.5", true},   {"+3", true},    {"+0", false},   {"NA", false},
      {"nan", true},  {"inf", true},   {"e5", false},    {"-", false},    {".", false},    {".5", true},
      {"1e-400", false},  // underflows to 0
  };
  for (const Case& c : cases) EXPECT_EQ(covariateFieldLooksLikeNumber(c.field), c.number) << c.field;
}

TEST_F(CovariateDataTest, FirstLineIsAHeaderOnlyWhenNoCovariateFieldLooksLikeANumber) {
  struct Case {
    const char* firstLine;
    /// A covariate field of the first line that does not begin with digits, selected by name.
    const char* name;
    bool header;
  };
  const Case cases[] = {
      {"FID IID age bmi", "bmi", true},
      // Fields 1 and 2 are not examined.
      {"0 1 age bmi", "bmi", true},
      {"F3 I3 34 0", "0", false},
      {"F3 I3 age 2ndPC", "age", false},
      {"F3 I3 0age bmi", "bmi", false},
      {"F3 I3 age -0bmi", "-0bmi", false},
      // strtod reads the leading "nan" of a name as not-a-number.
      {"F3 I3 nancy bmi", "bmi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const std::string content = std::string(c.firstLine) + "\nF0 I0 5 6\n";
    if (c.header) {
      // The name can be selected only if the first line was taken as a header; bmi is the second
      // covariate, whose value is 6.
      EXPECT_EQ(values(read(content, c.name), 0), (std::vector<double>{6}));
      // A header supplies no row, so F0 alone is complete.
      EXPECT_EQ(read(content).getCovariateNotMissing(), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    } else {
      // Without a header there are no names to find, so selecting one must fail.
      EXPECT_EXIT(read(content, c.name), ExitedWithCode(1),
                  regexLiteral(std::string("Cannot find covariate column: ") + c.name + "!\n"));
      // Read as a row, the first line gives subject F3 I3 its values.
      EXPECT_EQ(read(content).getCovariateNotMissing()[0], 1);
    }
  }
  // The row of F3 comes first in the file but lands at index 3, its place in the .fam file.
  const CovariateData row = read("F3 I3 34 0\nF0 I0 5 6\n");
  EXPECT_EQ(values(row, 3), (std::vector<double>{34, 0}));
  EXPECT_EQ(row.getCovariateNotMissing(), (std::vector<std::uint8_t>{1, 0, 0, 1}));
}

struct SelectionCase {
  const char* selection;
  std::vector<double> values;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << '"' << c.selection << '"'; }

// The parameter comes through WithParamInterface, since TestWithParam would bring in a second
// ::testing::Test base.
class CovariateSelectionTest : public CovariateDataTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(CovariateSelectionTest, SelectsColumnsInColumnOrder) {
  // Covariate k of subject F0 I0 has the value 10 k; weight names the last of two columns.
  const CovariateData data = read("FID IID age bmi height weight weight\nF0 I0 10 20 30 40 50\n", GetParam().selection);
  EXPECT_EQ(data.getNoOfCovariates(), GetParam().values.size());
  EXPECT_EQ(values(data, 0), GetParam().values);
  EXPECT_EQ(data.getCovariateNotMissing()[0], 1);
}

// The order within a selection and repeated columns make no difference. Column numbers outside 1
// to 5 select nothing, so 5-9 leaves only column 5 and the reversed range 4-2 is empty. A leading
// minus belongs to the number: -1-2 runs from -1 to 2 and yields columns 1 and 2, whereas -3 is a
// single column that does not exist. A field such as 2nd counts as 2 through its leading digit.
INSTANTIATE_TEST_SUITE_P(
    Selections, CovariateSelectionTest,
    ::testing::Values(SelectionCase{"", {10, 20, 30, 40, 50}}, SelectionCase{"3,1", {10, 30}},
                      SelectionCase{"1,3", {10, 30}}, SelectionCase{"2-4", {20, 30, 40}}, SelectionCase{"4-2", {}},
                      SelectionCase{"age-bmi", {10, 20}}, SelectionCase{"bmi-weight", {20, 30, 40, 50}},
                      SelectionCase{"2-height", {20, 30}}, SelectionCase{"weight,age", {10, 50}},
                      SelectionCase{"2,2", {20}}, SelectionCase{"age,1", {10}}, SelectionCase{"7", {}},
                      SelectionCase{"1,7", {10}}, SelectionCase{"5-9", {50}}, SelectionCase{"-1-2", {10, 20}},
                      SelectionCase{"-3", {}}, SelectionCase{"2nd", {20}}));

TEST_F(CovariateDataTest, SelectionNamesThatNoHeaderHasAreReported) {
  struct Case {
    const char* firstLine;
    const char* selection;
    const char* name;
  };
  // A column number beyond the last is ignored, but a name that is not found ends the run. The
  // text 0 is looked up as a name, and so is the empty text between two commas or after a dash.
  // With F0 I0 1 2 as the first line there is no header, so age cannot be found.
  const Case cases[] = {
      {"FID IID age bmi", "1,,2", ""},         {"FID IID age bmi", "height", "height"},
      {"FID IID age bmi", "1-height", "height"}, {"FID IID age bmi", "0", "0"},
      {"FID IID age bmi", "2-", ""},           {"F0 I0 1 2", "age", "age"},
      // The start of a range is resolved before its end.
      {"FID IID age bmi", "x-y", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    EXPECT_EXIT(read(std::string(c.firstLine) + "\nF1 I1 1 2\n", c.selection), ExitedWithCode(1),
                regexLiteral(std::string("Cannot find covariate column: ") + c.name + "!\n"));
  }
}

TEST_F(CovariateDataTest, RowsAreMatchedToTheFamSubjects) {
  // Rows out of order, F2 given twice (the later row wins), F3 without a row.
  const CovariateData data = read("FID IID x y\nF2 I2 1 1\nF1 I1 3 4\nF0 I0 5 6\nF2 I2 7 8\n");
  // Must hold before the values of subjects up to index 3 are read.
  ASSERT_EQ(data.getNoOfSubjects(), 4u);
  EXPECT_EQ(values(data, 0), (std::vector<double>{5, 6}));
  EXPECT_EQ(values(data, 1), (std::vector<double>{3, 4}));
  EXPECT_EQ(values(data, 2), (std::vector<double>{7, 8}));
  EXPECT_EQ(values(data, 3), (std::vector<double>{-9, -9}));
  EXPECT_EQ(data.getCovariateNotMissing(), (std::vector<std::uint8_t>{1, 1, 1, 0}));
  // The values lie subject by subject: covariate j of subject s is at s x 2 + j, so the second
  // value of F1 is at index 3 and equals 4.
  EXPECT_EQ(data.getCovariateValues(), (std::vector<double>{5, 6, 3, 4, 7, 8, -9, -9}));
}

TEST_F(CovariateDataTest, ALaterFamRecordWithTheSameIdentifiersTakesTheRow) {
  test::Fileset fam{dir, "data"};
  // The first and third records share their identifiers. The single row fills only the third, and
  // the first stays without values.
  fam.subjects = {{"A", "1", "1"}, {"B", "1", "2"}, {"A", "1", "1"}};
  fam.writeFam();
  const CovariateData data = read("A 1 2.5\n");
  EXPECT_EQ(data.getCovariateNotMissing(), (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(values(data, 2), (std::vector<double>{2.5}));
}

TEST_F(CovariateDataTest, MissingValuesClearTheFlagOnlyInSelectedColumns) {
  struct Case {
    const char* selection;
    double missing;
    std::vector<std::uint8_t> flags;
  };
  // F0: -9 in column 2; F1: -1 in column 1; F2: complete; F3: no row.
  const std::string content = "F0 I0 1 -9\nF1 I1 -1 2\nF2 I2 3 4\n";
  // The missing value is the one passed in: with -1, the -9 of F0 is an ordinary number, so F0 is
  // complete and F1 is not.
  const Case cases[] = {
      {"", -9, {0, 1, 1, 0}}, {"1", -9, {1, 1, 1, 0}}, {"2", -9, {0, 1, 1, 0}}, {"", -1, {1, 0, 1, 0}},
      // No covariate selected: every subject with a row is complete.
      {"5", -9, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    const CovariateData data = read(content, c.selection, c.missing);
    EXPECT_EQ(data.getCovariateNotMissing(), c.flags);
  }
  // A subject without a row gets the missing value for every selected covariate.
  EXPECT_EQ(values(read(content, "", -1), 3), (std::vector<double>{-1, -1}));
}

TEST_F(CovariateDataTest, ValuesThatAreNotFiniteNumbersAreMissing) {
  // A value must be a number as a whole, so 12abc fails here although its leading digits would be
  // enough in the header test. 1e999 overflows to infinity, and 0x10 is refused although strtod
  // can read hexadecimal.
  const char* unreadable[] = {"NA", "nan", "12abc", "inf", "1e999", "0x10", "-", "1,5"};
  for (const char* value : unreadable) {
    SCOPED_TRACE(value);
    // The 1 at the end keeps this line a row. With NA alone, no covariate field would look like a
    // number and the line would pass for a header.
    const CovariateData data = read(std::string("F0 I0 ") + value + " 1\nF1 I1 2 3\n");
    EXPECT_EQ(data.getCovariateNotMissing(), (std::vector<std::uint8_t>{0, 1, 0, 0}));
    // The values after it stay with their own subject and column.
    EXPECT_EQ(values(data, 1), (std::vector<double>{2, 3}));
    // Not selected, the value does not matter.
    EXPECT_EQ(read(std::string("F0 I0 ") + value + " 1\n", "2").getCovariateNotMissing()[0], 1);
  }
}

TEST_F(CovariateDataTest, LineEndsAndSeparatorsDoNotChangeTheValues) {
  const char* layouts[] = {
      "FID IID x y\nF0 I0 1.5 2\nF1 I1 3 4e1\n",
      "FID\tIID\tx\ty\r\nF0\tI0\t1.5\t2\r\nF1\tI1\t3\t4e1\r\n",
      "FID IID x y\n\nF0 I0  1.5 2 \n   \nF1 I1 3 4e1",
      "FID IID x y\r\nF0 I0 1.5 2\r\n\r\nF1 I1 3 4e1\r\n\r\n",
  };
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    // Selecting y by name also shows that a carriage return at the end of the header does not
    // become part of the last name.
    const CovariateData data = read(layout, "x,y");
    EXPECT_EQ(data.getCovariateValues(), (std::vector<double>{1.5, 2, 3, 40, -9, -9, -9, -9}));
    EXPECT_EQ(data.getCovariateNotMissing(), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  }
}

TEST_F(CovariateDataTest, ARowWithAnotherNumberOfFieldsIsAnError) {
  struct Case {
    const char* content;
    const char* message;
  };
  // The first line, header or row, sets the number of fields that later lines must have.
  const Case cases[] = {
      {"FID IID x y\nF0 I0 1 2\nF1 I1 3\nF2 I2 5 6\n", "Line 3 of %s has 3 fields, expected 4!\n"},
      {"F0 I0 1 2\nF1 I1 3 4 5\n", "Line 2 of %s has 5 fields, expected 4!\n"},
      // Blank lines count in the line numbers.
      {"F0 I0 1 2\n\n\nF1 I1\n", "Line 4 of %s has 2 fields, expected 4!\n"},
  };
  for (const Case& c : cases) {
    std::string message = c.message;
    // Every message in the table must contain the placeholder, as replace() throws when find()
    // returns npos.
    message.replace(message.find("%s"), 2, covariateFileName);
    EXPECT_EXIT(read(c.content), ExitedWithCode(1), regexLiteral(message));
  }
}

TEST_F(CovariateDataTest, UnreadableFilesAndBadLayoutsAreReported) {
  EXPECT_EXIT(CovariateData(dir.file("none.txt"), "", Subjects::read(famFileName), -9), ExitedWithCode(1),
              regexLiteral("Cannot read covariate file: " + dir.file("none.txt") + "!\n"));
  // The first line must have at least three fields: two identifiers and one covariate. A blank
  // first line is refused, although blank lines further down are skipped.
  for (const char* content : {"", "\nF0 I0 1\n", "F0 I0\nF1 I1\n", "  \t\r\nF0 I0 1\n"}) {
    EXPECT_EXIT(read(content), ExitedWithCode(1),
                regexLiteral("Not enough columns in covariate file: " + covariateFileName + "!\n"));
  }
  // A row for a subject outside the .fam file ends the run, whereas a .fam subject without a row
  // is only flagged as incomplete.
  EXPECT_EXIT(read("F0 I0 1\nF9 I9 2\n"), ExitedWithCode(1),
              regexLiteral("Subject \"F9 I9\" in covariate file " + covariateFileName + "\n" +
                           " cannot be found in family file " + famFileName + "!\n"));
}

}  // namespace
}  // namespace quiva
