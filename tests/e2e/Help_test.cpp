// "-h", "-help", "--help" and "--version": the texts a user asks for, printed
// with exit status 0 and no run.
#include <gtest/gtest.h>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

struct InformationCase {
  const char* name;
  std::vector<std::string> arguments;
  /// Print the usage text (as a run without arguments does); else the version.
  bool usage;
};

void PrintTo(const InformationCase& c, std::ostream* os) { *os << c.name; }

class HelpTest : public E2eTest, public testing::WithParamInterface<InformationCase> {};

TEST_P(HelpTest, PrintsTheTextAndSucceedsWithoutARun) {
  const RunResult noArguments = run({});
  ASSERT_EQ(noArguments.exitStatus, 0);
  const RunResult result = run(GetParam().arguments);
  EXPECT_EQ(result.exitStatus, 0);
  // The version agrees with the banner's "v2.50".
  EXPECT_EQ(result.out, GetParam().usage ? noArguments.out : "quiva 2.50\n");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(exists("quiva.out"));
  EXPECT_FALSE(exists("quiva.log"));
}

const InformationCase informationCases[] = {
    {"ShortHelp", {"-h"}, true},
    {"SingleDashHelp", {"-help"}, true},
    {"DoubleDashHelp", {"--help"}, true},
    // Asked for after other options, even after "-so", and before the input file.
    {"HelpAfterOptions", {"-je", "-max", "10", "-so", "--help", "data.bed"}, true},
    {"Version", {"--version"}, false},
    {"VersionAfterOptions", {"-awu", "--version", "data.bed"}, false},
};

INSTANTIATE_TEST_SUITE_P(Options, HelpTest, testing::ValuesIn(informationCases),
                         [](const testing::TestParamInfo<InformationCase>& info) { return info.param.name; });

TEST_F(HelpTest, AreOptionValuesOrUnrecognisedWhereTheyAreNoOptions) {
  // A value is taken whatever it looks like: "-h" becomes the results file name.
  Fileset data = fileset("data");
  data.genotypes = {{0, 1, 2, 0}, {1, 1, 0, 2}};
  data.write();
  const RunResult asValue = run({"-o", "-h", "data.bed"});
  EXPECT_EQ(asValue.exitStatus, 0) << asValue.err;
  EXPECT_TRUE(exists("-h"));

  // A parameter file has no information options.
  writeFile(dir.file("help.pf"), "--help\n");
  const RunResult inFile = run({"help.pf", "data.bed"});
  EXPECT_EQ(inFile.exitStatus, 1);
  EXPECT_NE(inFile.err.find("Unrecognised option: --help\n"), std::string::npos) << inFile.err;
}

}  // namespace
}  // namespace quiva::test
