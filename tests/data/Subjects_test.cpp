/*
 * Writes a small family file and checks the status, trait value and counts that Subjects::read
 * derives from it, and that an absent file ends the run.
 */
#include "data/Subjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

TEST(SubjectsTest, GiveEachSubjectItsStatusAndTraitAndCountThem) {
  test::TempDir dir;
  test::Fileset fileset{dir, "data"};
  // Status 2 and 1 are the numbers 2 and 1 however written; anything else is
  // missing. A trait value is any number but -9.
  fileset.subjects = {{"F1", "I1", "2"},   {"F1", "I2", "2.0"}, {"F2", "I3", "1"},   {"F3", "I4", "1e0"},
                      {"F4", "I5", "0"},   {"F5", "I6", "-9"},  {"F6", "I7", "1.5"}, {"F7", "I8", "NA"},
                      {"F8", "I9", "-2"}};
  fileset.writeFam();
  const Subjects subjects = Subjects::read(fileset.famFileName());
  EXPECT_EQ(subjects.getFamFileName(), fileset.famFileName());
  ASSERT_EQ(subjects.getNoOfSubjects(), 9u);
  EXPECT_EQ(subjects.getRecords()[6].individualId, "I7");
  EXPECT_EQ(subjects.getCaseControls(), (std::vector<std::uint8_t>{2, 2, 1, 1, 0, 0, 0, 0, 0}));
  const std::vector<double>& traits = subjects.getTraitValues();
  ASSERT_EQ(traits.size(), 9u);
  EXPECT_EQ(traits[6], 1.5);
  // The -9 stays in the list as a number while NA becomes NaN, yet neither counts as a trait
  // value.
  EXPECT_EQ(traits[5], -9);
  EXPECT_TRUE(std::isnan(traits[7]));
  // Of nine subjects, I6 and I8 lack a trait value, which leaves 7. Missing goes by status alone:
  // 9 - 2 - 2 = 5, and I7 is among them although its 1.5 counts as a trait value.
  EXPECT_EQ(subjects.getCounts().cases, 2u);
  EXPECT_EQ(subjects.getCounts().controls, 2u);
  EXPECT_EQ(subjects.getCounts().traitValues, 7u);
  EXPECT_EQ(subjects.getNoOfMissing(), 5u);
}

TEST(SubjectsTest, AFamilyFileThatCannotBeReadEndsTheRun) {
  test::TempDir dir;
  EXPECT_EXIT(Subjects::read(dir.file("none.fam")), ::testing::ExitedWithCode(1),
              test::regexLiteral("Cannot read family file: " + dir.file("none.fam") + "!\n"));
}

}  // namespace
}  // namespace quiva
