/*
 * Checks normalisePath and isSameFile on a small tree holding a directory, a link to it, a link to
 * a file that does not exist and one real file. SetUp builds the tree and then enters it, so the
 * tests can use relative names; TearDown goes back.
 */
#include "data/FileIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/Fileset.h"

namespace quiva {
namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink("sub", dir.file("link"));
    // The target is never created, so the tests can see that a link is followed even when it leads
    // to nothing.
    std::filesystem::create_symlink("sub/target.txt", dir.file("dangling"));
    test::writeFile(dir.file("sub/there.txt"), "x");
    // Relative names are taken from the working directory.
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  // Runs before dir is destroyed, so the process no longer stands in the temporary directory by
  // then.
  void TearDown() override { std::filesystem::current_path(previous); }

  test::TempDir dir;
  std::filesystem::path previous;
};

TEST_F(FileIdentityTest, NormalisedPathsResolveDotsAndLinksOfWhatExists) {
  // The temporary directory may itself lie behind a link, so the expected prefix has to be
  // resolved too.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(normalisePath("new.txt"), base + "/new.txt");
  EXPECT_EQ(normalisePath("./sub/../new.txt"), base + "/new.txt");
  EXPECT_EQ(normalisePath("link/new.txt"), base + "/sub/new.txt");
  // The directory "a" does not exist, yet "a/.." still cancels out.
  EXPECT_EQ(normalisePath("link/a/../b.txt"), base + "/sub/b.txt");
  EXPECT_EQ(normalisePath("dangling"), base + "/sub/target.txt");
  EXPECT_EQ(normalisePath(""), "");
}

TEST_F(FileIdentityTest, NamesOfOneFileAreTheSameFileWhetherItExistsOrNot) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"new.txt", "new.txt", true},          {"new.txt", "./new.txt", true},
      {"sub/new.txt", "link/new.txt", true}, {"dangling", "sub/target.txt", true},
      {"new.txt", "sub/new.txt", false},     {"sub/there.txt", "link/there.txt", true},
      {"sub/there.txt", "there.txt", false}, {"link", "sub", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isSameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace quiva
