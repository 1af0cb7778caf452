// Inputs that are not plain files: directories are refused, named pipes are
// read once, and a `.bed` file must be a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

class InputFilesTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(8, 30, 21);
    for (int i = 0; i < 30; ++i) data.phenotypes.push_back(i % 3 == 0 ? "2" : i % 3 == 1 ? "1" : "1.75");
    data.write();
    writeFile(dir.file("c.cov"), ageCovariates(30));
    writeFile(dir.file("quiva.out"), "earlier results\n");
  }

  /// A copy of the fileset data as `prefix`, but for its file `extension`.
  void copyData(const std::string& prefix, const std::string& extension = "") {
    for (const std::string ext : {".bed", ".bim", ".fam"}) {
      std::filesystem::remove(dir.file(prefix + ext));
      if (ext != extension) std::filesystem::copy_file(dir.file("data" + ext), dir.file(prefix + ext));
    }
  }
  void makePipe(const std::string& name) { ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0) << name; }

  /// Runs quiva in the background, feeding `content` once into the pipe
  /// `pipe`; a run that opens the pipe a second time waits for a writer that
  /// never comes and is killed after 20 seconds.
  RunResult runFeeding(const std::vector<std::string>& arguments, const std::string& pipe, const std::string& content) {
    PipeFeeder feeder(dir.file(pipe), content);
    QuivaProcess process(arguments, dir.path().string());
    return process.wait(20);
  }
};

TEST_F(InputFilesTest, AnInputThatIsADirectoryIsRefused) {
  Fileset second = fileset("second");
  second.genotypes = randomGenotypes(3, 30, 2);
  second.write();
  for (const char* prefix : {"nofam", "nobim", "nobed"}) {
    const std::string extension = std::string(".") + (prefix + 2);
    copyData(prefix, extension);
    std::filesystem::create_directory(dir.file(prefix + extension));
  }
  for (const char* name : {"dir.pf", "cov"}) std::filesystem::create_directory(dir.file(name));
  std::filesystem::remove(dir.file("second.fam"));
  std::filesystem::create_directory(dir.file("second.fam"));

  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"dir.pf", "data.bed"}, "Cannot read parameter file: dir.pf (a directory)!\n"},
      {{"nofam.bed"}, "Cannot read family file: nofam.fam (a directory)!\n"},
      {{"nobim.bed"}, "Cannot read bim file: nobim.bim (a directory)!\n"},
      {{"nobed.bed"}, "Cannot read binary pedigree file: nobed.bed (a directory)!\n"},
      {{"-lr", "-lr-covar", "cov", "data.bed"}, "Cannot read covariate file: cov (a directory)!\n"},
      {{"data.bed", "second.bed"}, "Cannot read family file: second.fam (a directory)!\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(file("quiva.out"), "earlier results\n");
    EXPECT_FALSE(exists("quiva.log"));
  }
}

TEST_F(InputFilesTest, TextInputsThatArePipesAreReadOnce) {
  struct Case {
    const char* name;
    /// The options before the fileset (a covariate file or a parameter file named "pipe").
    std::vector<std::string> options;
    /// The pipe: a file of the fileset "p", or "pipe".
    std::string pipe;
    std::string content;
  };
  const std::string fam = file("data.fam");
  const std::string bim = file("data.bim");
  const std::string covariates = file("c.cov");
  const Case cases[] = {
      {"fam, -lin", {"-lin", "-lin-th", "1"}, ".fam", fam},
      {"fam, -lin with covariates", {"-lin", "-lin-th", "1", "-lin-covar", "c.cov"}, ".fam", fam},
      {"fam, -lr with covariates", {"-lr", "-lr-th", "1", "-lr-covar", "c.cov"}, ".fam", fam},
      {"bim", {"-rsq"}, ".bim", bim},
      {"covariates", {"-lin", "-lin-th", "1", "-lin-covar", "pipe"}, "pipe", covariates},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("pipe"));
    // The same run on plain files first.
    std::vector<std::string> plain = c.options;
    std::replace(plain.begin(), plain.end(), std::string("pipe"), std::string("c.cov"));
    plain.insert(plain.end(), {"-o", "plain.out", "data.bed"});
    ASSERT_EQ(run(plain).exitStatus, 0);

    copyData("p", c.pipe);
    makePipe(c.pipe == "pipe" ? "pipe" : "p" + c.pipe);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-o", "pipe.out", "p.bed"});
    const RunResult result = runFeeding(arguments, c.pipe == "pipe" ? "pipe" : "p" + c.pipe, c.content);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(file("pipe.out"), file("plain.out"));
  }

  // A parameter file.
  makePipe("fifo.pf");
  const RunResult result = runFeeding({"fifo.pf", "data.bed"}, "fifo.pf", "-rsq -o pf.out\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string rows = file("pf.out");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 29);
}

TEST_F(InputFilesTest, ABedFileThatIsNotARegularFileIsRefused) {
  copyData("p", ".bed");
  makePipe("p.bed");
  copyData("z", ".bed");
  std::filesystem::create_symlink("/dev/zero", dir.file("z.bed"));
  for (const char* name : {"p.bed", "z.bed"}) {
    // Refused without opening it, which would wait for a writer of the pipe.
    QuivaProcess process({name}, dir.path().string());
    const RunResult result = process.wait(20);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "The binary pedigree file " + std::string(name) + " is not a regular file!\n");
    EXPECT_EQ(file("quiva.out"), "earlier results\n");
  }
}

TEST_F(InputFilesTest, FieldsOfAFamLineAfterTheSixthAreIgnored) {
  ASSERT_EQ(run({"-lin", "-lin-th", "1", "-je", "-je-th", "1", "-je-cellmin", "0", "-filter-any", "-o", "six.out",
                 "data.bed"})
                .exitStatus,
            0);
  // GEMMA's mouse_hs1940.fam: five phenotypes more after the sixth field.
  copyData("wide", ".fam");
  std::istringstream lines(file("data.fam"));
  std::string wideFam;
  for (std::string line; std::getline(lines, line);) wideFam += line + " 0.25 NA -9 1 2\n";
  writeFile(dir.file("wide.fam"), wideFam);
  const RunResult result = run({"-lin", "-lin-th", "1", "-je", "-je-th", "1", "-je-cellmin", "0", "-filter-any", "-o",
                                "eleven.out", "wide.bed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(file("eleven.out"), file("six.out"));
}

}  // namespace
}  // namespace quiva::test
