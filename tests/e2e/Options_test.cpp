// The command line and the parameter file, run through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e/E2e.h"
#include "main/Options.h"

namespace quiva::test {
namespace {

// Feeds the program argument lists and parameter files and holds its screen output, error text,
// exit status and log to literal expected text. Before each test the fixture writes one small
// fileset, data.bed with its companions, and a test adds whatever further files it needs. Expected
// output is put together from the constants below and report(), while reportPart() cuts a run's
// output down to the stretch they describe. Runs within one test share a directory, so a file left
// by one run is there for the next; checks that a file is absent depend on that order, and some
// loops delete the log between runs.
const std::string usageText =
    banner +
    "Usage:\n\t ./quiva [options] file.bed\n"
    " or ./quiva parameterfile.pf [file.bed]\n\n"
    "Options:\n"
    "  -snp1 a1 a2   -- first SNP window, a1 = Start SNP no., a2 = End SNP no.\n"
    "  -snp2 b1 b2   -- second SNP window, b1 = Start SNP no., b2 = End SNP no.\n"
    "  -i file.bed   -- input file\n"
    "  -i2 file2.bed -- second (optional) input file for second SNP window\n"
    "  -o file.out   -- output file\n"
    "  -log file.log -- output log file\n"
    "  -snp-summary  -- per-SNP summary into the file named after it\n"
    "  -max m        -- maximum no. of results\n"
    "  -filter-all   -- all statistic thresholds must be met (as ordered)\n"
    "  -filter-any   -- any statistic threshold may be met\n"
    "  -gap          -- gap in bp that SNPs need to be for case only tests\n"
    "  -mem0         -- (slow) do not store SNPs in memory \n"
    "  -mem1         -- (faster) store SNPs in memory, binary\n"
    "  -mem2         -- (fastest) store SNPs in memory, integer\n"
    "  -threads n    -- number of threads for the scan (0 = every core)\n"
    "  -rsq          -- report R squared statistic between SNP pairs for cases and controls\n"
    "  -dprime       -- report D' statistic between SNP pairs for cases and controls\n"
    "  -so           -- suppress output to screen\n\n"
    "Test Statistic Options:\n"
    "  -je           -- do joint effects test\n"
    "  -awu          -- do adjusted Wu test\n"
    "  -wz           -- do Wellek Ziegler test\n"
    "  -afe          -- do adjusted fast epistasis test\n"
    "  -boost        -- do BOOST test\n"
    "  -lr           -- do logistic regression test\n"
    "  -lin          -- do linear regression test\n\n"
    "Individual Test Statistic Options:\n"
    "  -**-thcc t           -- p-value threshold for case/control test\n"
    "  -**-thco t           -- p-value threshold for case only test\n"
    "  -**-th t             -- p-value threshold for either test\n"
    "  -**-cc-only          -- perform case/control test only\n"
    "  -**-co-only          -- perform case only test only\n"
    "  -**-so               -- suppress results of test\n"
    "  -je-cellmin m        -- indiv. cell count minimum to do test\n"
    "  -lr-covar covars.dat -- set covariates\n"
    "  -lr-covar-number no  -- covariate numbers, no\n"
    "  -lr-covar-name na    -- covariate names, na\n"
    "  -lr-covar-miss x     -- missing covariate value, x\n"
    "  -lin-covar covars.dat-- set covariates\n"
    "  -lin-covar-number no -- covariate numbers, no\n"
    "  -lin-covar-name na   -- covariate names, na\n"
    "  -lin-covar-miss x    -- missing covariate value, x\n\n"
    "Default Options in Effect:\n"
    "  -o filename quiva.out\n"
    "  -je\n"
    "  -je-th 1e-4\n"
    "  -je-cellmin 5\n"
    "  -gap 1000\n"
    "  -mem1\n"
    "  -max 1e6\n\n";

/// What follows the option in the message of an unrecognised option without a hint.
const std::string runHelp = "\nRun quiva -h for the options.\n\n";

/// The parameter report of a default run on data.bed, with `middle` in place
/// of the window, gap, memory, maximum and filter lines.
std::string report(const std::string& head, const std::string& middle) {
  // The last "\n" is the blank line that stands before "Data Summary", where reportPart() cuts, so
  // the two strings can be compared whole.
  return banner + "Parameters:\n" + head + middle + "\n";
}

const std::string defaultHead =
    "Input file: data.bed\nOutput file: quiva.out\nLog file: quiva.log\n";
// Mirrors the defaults listed at the end of the usage text, with 1e6 printed as 1000000 and -mem1
// as "binary format". There is no "Filter:" line because the default run has a single test; the
// line shows up once two tests are asked for.
const std::string defaultMiddle =
    "Start SNP of first SNP window: 1\n"
    "End SNP of first window is the last SNP\n"
    "Start SNP of second SNP window: 1\n"
    "End SNP of second window is the last SNP\n"
    "Case only base pair gap: 1000\n"
    "Memory: SNPs stored in binary format\n"
    "Maximum no. of results: 1000000\n";

// Fixture that gives each test a valid data.bed to start from. When a run stops before its
// summary, find() yields npos and reportPart() returns the whole output, so comparing it with
// report() also shows that nothing else was printed.
class OptionsTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    // One row per SNP, so the fileset has 3 SNPs of four genotypes each. The window tests rely on
    // that count: 2 to 3 is accepted and 2 to 15 is refused. Filesets added by the tests also have
    // four columns, so that they can be paired with this one.
    data.genotypes = {{0, 1, 2, 0}, {1, 1, 0, 2}, {2, 0, 1, 1}};
    data.write();
  }
  /// What a run prints before the data summary.
  static std::string reportPart(const std::string& out) { return out.substr(0, out.find("Data Summary")); }
};

TEST_F(OptionsTest, NoArgumentsPrintTheUsageAndSucceed) {
  // An empty command line counts as a request for help, not as an error: the usage goes to
  // standard output, the status is 0 and no log appears.
  const RunResult result = run({});
  EXPECT_EQ(result.out, usageText);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(exists("quiva.log"));
}

TEST_F(OptionsTest, MissingInputFileIsAnError) {
  // One valid option is enough to make this an attempted run, so the same usage text now comes
  // with an error and status 1. The message goes to standard error and the usage to standard
  // output.
  RunResult result = run({"-max", "5"});
  EXPECT_EQ(result.err, "\nInput file not set!\n\n");
  EXPECT_EQ(result.out, usageText);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_FALSE(exists("quiva.log"));

  // Silenced: the usage text goes only into the log buffer, which is not written.
  result = run({"-so"});
  // -so silences standard output only; the error still reaches standard error.
  EXPECT_EQ(result.err, "\nInput file not set!\n\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(OptionsTest, InputNamesMustEndInBed) {
  const std::string message =
      "A binary pedigree file (.bed) is required for QUIVA!\n\nTry using PLINK with\n"
      "plink --noweb --file mydata --make-bed\n\n";
  // Covers a name given by -i, the second of two plain names, and a name given by -i2. The ending
  // is compared with regard to case, so data.BED is refused even though a valid data.bed follows
  // it.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-i", "data.txt"}, {"data.bed", "other.txt"}, {"-i2", "data.BED", "data.bed"}}) {
    const RunResult result = run(arguments);
    // Just the banner: the names are checked before the parameter report is printed.
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.exitStatus, 1);
  }
  // Names of fewer than four characters are not tested: "so" becomes the
  // second input file and the run fails on its missing files.
  const RunResult result = run({"-je", "data.bed", "so"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("Second input file: so\n"), std::string::npos);
}

TEST_F(OptionsTest, AFilesetMayBeNamedByItsPrefix) {
  // Reference run with the full file name. Its results file is compared below with those of the
  // runs that name the same data by prefix.
  ASSERT_EQ(run({"-rsq", "-o", "bed.out", "data.bed"}).exitStatus, 0);
  Fileset abc = fileset("abc");
  abc.genotypes = {{0, 1, 2, 0}, {1, 1, 0, 2}};
  abc.write();
  std::filesystem::create_directory(dir.file("sub"));
  // The three files make up one fileset, so all of them are copied. The copy tests a prefix with a
  // directory part and must give the same results as the original.
  for (const char* name : {".bed", ".bim", ".fam"}) {
    std::filesystem::copy_file(dir.file(std::string("data") + name), dir.file(std::string("sub/data") + name));
  }
  // A directory of the prefix's name is no file either.
  std::filesystem::create_directory(dir.file("abc"));
  // Holds its own -rsq because the loop below puts that option in front of the other argument
  // lists, and a parameter file has to keep its place as first argument.
  writeFile(dir.file("prefix.pf"), "-i data -rsq\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string names;  // the report's input file lines
  };
  const Case cases[] = {
      {{"data"}, "Input file: data.bed\n"},
      {{"-i", "data"}, "Input file: data.bed\n"},
      {{"sub/data"}, "Input file: sub/data.bed\n"},
      {{"-i", "data", "-i2", "abc"}, "Input file: data.bed\nSecond input file: abc.bed\n"},
      {{"data", "abc"}, "Input file: data.bed\nSecond input file: abc.bed\n"},
      {{"prefix.pf"}, "Input file: data.bed\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    if (arguments[0] != "prefix.pf") arguments.insert(arguments.begin(), "-rsq");
    arguments.insert(arguments.end(), {"-o", "prefix.out"});
    const RunResult result = run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << c.arguments[0] << result.err;
    // The report shows the completed name, data.bed for data. Matching from "Parameters:" through
    // the output line also proves that no input line is missing or added, such as a second file in
    // a case that names one.
    EXPECT_NE(result.out.find("Parameters:\n" + c.names + "Output file: prefix.out\n"), std::string::npos)
        << result.out;
    // Runs on two filesets pair SNPs across them, so only the cases with one fileset can match the
    // reference.
    if (c.names.find("Second") == std::string::npos) {
      EXPECT_EQ(file("prefix.out"), file("bed.out"));
    }
  }
  // The same and its prefix are one fileset.
  EXPECT_NE(run({"-i", "data", "-i2", "data.bed"}).out.find("switching to one input file mode"), std::string::npos);
  // Files named by their prefix are inputs that no output, nor the log of
  // an option error, may overwrite.
  const std::string bim = file("data.bim");
  RunResult result = run({"-o", "data.fam", "data"});
  EXPECT_EQ(result.err, "Output file data.fam would overwrite an input file!\n");
  // The faulty -x comes before the name data, yet data.bim is still protected: names after the
  // point of the error count as inputs too, and are completed from their prefix first.
  result = run({"-log", "data.bim", "-x", "data"});
  EXPECT_EQ(result.err,
            "Unrecognised command line switch: -x" + runHelp + "Output file data.bim would overwrite an input file!\n");
  EXPECT_EQ(file("data.bim"), bim);
  // A name that is a file is taken as it is.
  writeFile(dir.file("data.ped"), "F I 0 0 1 2 A A\n");
  // Makes the check decisive. If the prefix rule were tried first, data.ped would become
  // data.ped.bed and pass the test of its ending; since data.ped itself exists, the name stays as
  // typed and is refused.
  writeFile(dir.file("data.ped.bed"), "");
  result = run({"data.ped"});
  EXPECT_EQ(result.err,
            "A binary pedigree file (.bed) is required for QUIVA!\n\nTry using PLINK with\n"
            "plink --noweb --file mydata --make-bed\n\n");
}

TEST_F(OptionsTest, UnrecognisedOptionsWriteTheLog) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::string log;
  };
  // The valid -max comes first, so the error arises part of the way through the file.
  writeFile(dir.file("bad.pf"), "-max 3\n-x\n");
  // The log's name comes from the options that take effect despite the error: quiva.log by
  // default, r.log after -o r.out, mine.txt after -log. The hint for -je-foo is two edits away,
  // since dropping the f and changing an o to s gives -je-so. A lone "-" is an error here,
  // although a parameter file skips it, and errors from a parameter file say "option" instead of
  // "command line switch".
  const Case cases[] = {
      {{"-x", "data.bed"}, "Unrecognised command line switch: -x" + runHelp, "quiva.log"},
      {{"-o", "r.out", "-rsq-th", "data.bed"}, "Unrecognised command line switch: -rsq-th" + runHelp, "r.log"},
      {{"-je-foo", "data.bed"}, "Unrecognised command line switch: -je-foo (did you mean -je-so?)" + runHelp,
       "quiva.log"},
      {{"-log", "mine.txt", "-", "data.bed"}, "Unrecognised command line switch: -" + runHelp, "mine.txt"},
      {{"bad.pf"}, "Unrecognised option: -x" + runHelp, "quiva.log"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(logText(c.log), banner + c.message);
    // Several cases log to quiva.log; with the old one gone, the next case has to write its own.
    std::filesystem::remove(dir.file(c.log));
  }
}

TEST_F(OptionsTest, UnrecognisedOptionsGetAHint) {
  // Opening of the hint for PLINK's option names, which start with two dashes.
  const std::string plink = " (quiva options start with one dash; ";
  struct Case {
    std::string option;
    std::string hint;
  };
  // A hint needs a single nearest option within two edits. -threds lacks one letter of -threads,
  // while -threadsxyz is three letters too long. -je-thc is one edit from -je-th, -je-thcc and
  // -je-thco alike, and -mem3 from all three -mem options, so neither gets a hint. Known PLINK
  // names have a text of their own that wins over nearness: --threads gets it although it is one
  // dash away from -threads, whereas --max gets the ordinary hint.
  const Case cases[] = {
      {"-threds", " (did you mean -threads?)"},
      {"-Threads", " (did you mean -threads?)"},
      {"-lr-covarname", " (did you mean -lr-covar-name?)"},
      {"-lin-covar-mis", " (did you mean -lin-covar-miss?)"},
      {"-je-cellmn", " (did you mean -je-cellmin?)"},
      {"-dprme", " (did you mean -dprime?)"},
      {"-fliter-any", " (did you mean -filter-any?)"},
      {"--max", " (did you mean -max?)"},
      {"-helpp", " (did you mean -help?)"},
      {"--versoin", " (did you mean --version?)"},
      // Several options are as near: no hint.
      {"-je-thc", ""},
      {"-mem3", ""},
      {"-q", ""},
      // Nothing within two edits.
      {"-threadsxyz", ""},
      {"--bfile", plink + "give PREFIX.bed, or PREFIX, as the file name)"},
      {"--out", plink + "for --out use -o)"},
      {"--threads", plink + "for --threads use -threads)"},
      {"--epistasis", plink + "for --epistasis use -lr, or -lin for a quantitative trait)"},
      {"--fast-epistasis", plink + "for --fast-epistasis use -afe, -je for its joint-effects, -boost for its boost)"},
      {"--covar", plink + "for --covar use -lr-covar or -lin-covar)"},
      {"--epi1", plink + "for --epi1 use the test's threshold, such as -lr-th)"},
      {"--gap", plink + "for --gap use -gap, in base pairs)"},
  };
  for (const Case& c : cases) {
    const std::string message = "Unrecognised command line switch: " + c.option + c.hint + runHelp;
    // A valid option comes before the faulty one and a would-be value after it; only the faulty
    // one is reported.
    const RunResult result = run({"-je", c.option, "1", "data.bed"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, message);
    // No two cases share an option, so a log left by the previous case could not match this
    // message.
    EXPECT_EQ(logText("quiva.log"), banner + message);
  }
  // In a parameter file too, where "-h" and the like are no options.
  writeFile(dir.file("typo.pf"), "-je\n-threds 2\n");
  RunResult result = run({"typo.pf", "data.bed"});
  EXPECT_EQ(result.err, "Unrecognised option: -threds (did you mean -threads?)" + runHelp);
  writeFile(dir.file("typo.pf"), "-helpp\n");
  result = run({"typo.pf", "data.bed"});
  EXPECT_EQ(result.err, "Unrecognised option: -helpp" + runHelp);
}

TEST_F(OptionsTest, EveryOptionThatAHintMayNameIsAnOption) {
  // Taken from the program's own code instead of a list kept here, so an option added there is
  // tried without a change to this test. A name that hints could suggest but the command line
  // refuses would fail below.
  const std::vector<std::string> names = getOptionNames(true);
  for (const std::string& name : names) {
    if (name == "-h" || name == "-help" || name == "--help" || name == "--version") continue;
    // Two values, enough for any option; the run then fails on its missing input.
    const RunResult result = run({name, "1", "1"});
    // Any other error is accepted, since only the recognition of the name is at stake.
    EXPECT_EQ(result.err.find("Unrecognised"), std::string::npos) << name << ": " << result.err;
  }
  // And the usage text names no option that is not among them.
  std::istringstream lines(usageText);
  for (std::string line; std::getline(lines, line);) {
    // rfind(x, 0) == 0 asks whether the line starts with x. Headings and blank lines lack the two
    // spaces and dash; lines with -** hold a placeholder for a test's prefix, not an option that
    // could be looked up.
    if (line.rfind("  -", 0) != 0 || line.rfind("  -**", 0) == 0) continue;
    // Takes the text from column 2 up to the next space: in "  -gap 1000" the space is at 6, which
    // gives the four characters of -gap. In a line such as "  -je" there is none, and npos - 2 is
    // still large enough for substr to take the rest.
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_NE(std::find(names.begin(), names.end(), option), names.end()) << option;
  }
}

TEST_F(OptionsTest, TheLogOfAnOptionErrorNeverOverwritesAnInput) {
  const std::string bed = file("data.bed");
  const RunResult result = run({"-i", "data.bed", "-log", "data.bed", "-x"});
  EXPECT_EQ(result.exitStatus, 1);
  // Both messages are expected, the option error first and then the reason why no log was written.
  EXPECT_EQ(result.err,
            "Unrecognised command line switch: -x" + runHelp + "Output file data.bed would overwrite an input file!\n");
  EXPECT_EQ(file("data.bed"), bed);
}

TEST_F(OptionsTest, OptionValuesAreChecked) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Numbers are stricter than the C library's parsing: hexadecimal, nan and inf are refused, as is
  // an empty value, which leaves nothing before the "!". 4294967296 is 2 to the power 32, one more
  // than 32 unsigned bits hold, and must be refused, not wrapped to 0. -5 is read as the value of
  // -max and then rejected, not taken for an option. -snp1 needs two values, so the message names
  // the second when that one is bad, and one value alone counts as missing.
  const Case cases[] = {
      {{"-max", "abc", "data.bed"}, "Invalid value for option -max: abc!\n"},
      {{"-max", "-5", "data.bed"}, "Invalid value for option -max: -5!\n"},
      {{"-gap", "2.5", "data.bed"}, "Invalid value for option -gap: 2.5!\n"},
      {{"-snp1", "1", "0x10", "data.bed"}, "Invalid value for option -snp1: 0x10!\n"},
      {{"-snp2", "4294967296", "0", "data.bed"}, "Invalid value for option -snp2: 4294967296!\n"},
      {{"-je-th", "nan", "data.bed"}, "Invalid value for option -je-th: nan!\n"},
      {{"-je-thcc", "inf", "data.bed"}, "Invalid value for option -je-thcc: inf!\n"},
      {{"-je-cellmin", "", "data.bed"}, "Invalid value for option -je-cellmin: !\n"},
      {{"data.bed", "-max"}, "Missing value for option -max!\n"},
      {{"-snp1", "3"}, "Missing value for option -snp1!\n"},
      {{"-o"}, "Missing value for option -o!\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
    if (c.message.empty()) continue;
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, c.message);
    // All cases log under the default name, even the one with -o, whose missing value leaves no
    // other name to derive it from.
    EXPECT_EQ(logText("quiva.log"), banner + c.message);
  }
}

TEST_F(OptionsTest, WholeNumbersMayBeWrittenWithAnExponent) {
  // What counts is that the value is whole, not how it is spelled: 1e6 is 1000000, +007 is 7, 2.0
  // is 2 and 1.5e1 is 15. By the same rule 2.5 was refused above.
  const RunResult result = run({"-max", "1e6", "-gap", "+007", "-snp1", "2.0", "1.5e1", "-mem2", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);  // 15 is past the fileset's last SNP
  // The report is printed before the window is held against the fileset, so it shows 15 although
  // the run then fails.
  EXPECT_EQ(reportPart(result.out),
            report(defaultHead,
                   "Start SNP of first SNP window: 2\n"
                   "End SNP of first SNP window: 15\n"
                   "Start SNP of second SNP window: 1\n"
                   "End SNP of second window is the last SNP\n"
                   "Case only base pair gap: 7\n"
                   "Memory: SNPs stored\n"
                   "Maximum no. of results: 1000000\n"));
  EXPECT_EQ(result.err, "Invalid first SNP window: 2 to 15 (the fileset has 3 SNPs)!\n");
}

TEST_F(OptionsTest, TheReportFollowsTheOptions) {
  RunResult result = run({"data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(reportPart(result.out), report(defaultHead, defaultMiddle));

  // Giving -je twice makes two tests, which brings the filter line into the report. -max 0 means
  // no limit, and the two windows may overlap, here in SNP 2.
  result = run({"-je", "-je", "-filter-any", "-max", "0", "-mem0", "-o", "x.res", "-log", "y.txt", "-snp1", "1",
                "2", "-snp2", "2", "3", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(reportPart(result.out),
            report("Input file: data.bed\nOutput file: x.res\nLog file: y.txt\n",
                   "Start SNP of first SNP window: 1\n"
                   "End SNP of first SNP window: 2\n"
                   "Start SNP of second SNP window: 2\n"
                   "End SNP of second SNP window: 3\n"
                   "Case only base pair gap: 1000\n"
                   "Memory: SNPs not stored\n"
                   "Maximum no. of results: no maximum\n"
                   "Filter: any statistic threshold may pass\n"));
  EXPECT_TRUE(exists("x.res"));
  // The log holds the same text as the screen; the run time is taken out of both before comparing.
  EXPECT_EQ(withoutRunTime(logText("y.txt")), withoutRunTime(result.out));

  // Two tests without a filter option: the default is that all thresholds must be met.
  result = run({"-je", "-je", "data.bed"});
  EXPECT_NE(result.out.find("Filter: all statistic thresholds must pass\n"), std::string::npos);
}

TEST_F(OptionsTest, SameInputTwiceSwitchesToOneFileset) {
  const RunResult result = run({"-i", "data.bed", "-i2", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  // Spelled out without report() because the warning stands between the banner and "Parameters:".
  // The rest equals a run on one fileset, with no line for a second input.
  EXPECT_EQ(reportPart(result.out),
            banner + "WARNING: input file 1 is the same as input file 2, switching to one input file mode.\n\n" +
                "Parameters:\n" + defaultHead + defaultMiddle + "\n");
}

TEST_F(OptionsTest, ParameterFiles) {
  // Comments and a lone "-" are skipped; the last option has no line end.
  writeFile(dir.file("run.pf"), "# settings for a run\r\n-i other.bed\r\n - -max 7 -so\n-o pf.out");
  // other.bed does not exist, so success proves that the name on the command line replaced the one
  // in the file before any input was read.
  RunResult result = run({"run.pf", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(exists("pf.out"));
  // The -so in the file emptied the screen, so the report has to be read from the log, whose name
  // comes from -o pf.out.
  const std::string log = file("pf.log");
  EXPECT_NE(log.find("Input file: data.bed\nOutput file: pf.out\n"), std::string::npos);
  EXPECT_NE(log.find("Maximum no. of results: 7\n"), std::string::npos);

  writeFile(dir.file("plain.pf"), "-je-cellmin 3\n");
  // -pf names the parameter file explicitly; in the runs around it the file is simply the first
  // argument.
  result = run({"-pf", "plain.pf", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.out.find("Minimum cell count required for test: 3\n"), std::string::npos);

  // After the file name the command line is read as without one: "-so" is an option.
  result = run({"plain.pf", "-so"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "\nInput file not set!\n\n");
  EXPECT_EQ(result.out, "");

  result = run({"missing.pf"});
  EXPECT_EQ(result.out, banner);
  EXPECT_EQ(result.err, "Cannot read parameter file: missing.pf!\n");
  EXPECT_EQ(result.exitStatus, 1);
  // Without a name -pf does not give the usual "Missing value" error: the file name is taken as
  // empty and cannot be read.
  result = run({"-pf"});
  EXPECT_EQ(result.err, "Cannot read parameter file: !\n");

  writeFile(dir.file("abc.pf"), "-max abc\n");
  result = run({"abc.pf", "data.bed"});
  EXPECT_EQ(result.err, "Invalid value for option -max: abc!\n");
  EXPECT_EQ(result.exitStatus, 1);
  // The file ends right after the option. The data.bed that follows on the command line must not
  // be taken as its value.
  writeFile(dir.file("end.pf"), "-max");
  result = run({"end.pf", "data.bed"});
  EXPECT_EQ(result.err, "Missing value for option -max!\n");
}

TEST_F(OptionsTest, AParameterFileHasNoCommentsButSkipsWordsThatAreNoOptions) {
  // "#" starts no comment: the words around the option are skipped, and the
  // option with its value applies.
  writeFile(dir.file("comment.pf"), "# scan on four threads: -threads 4\n# (results: the default file)\n");
  const RunResult result = run({"comment.pf", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The threads line comes last and only if the option is given, which is why it is not part of
  // defaultMiddle.
  EXPECT_EQ(reportPart(result.out), report(defaultHead, defaultMiddle + "Threads: 4\n"));
}

TEST_F(OptionsTest, ArgumentsAfterTheFileNamesAreReadByTheSameRule) {
  // Two SNPs over the same four columns as data.
  Fileset second = fileset("second");
  second.genotypes = {{2, 1, 0, 0}, {0, 0, 1, 2}};
  second.write();
  RunResult result = run({"data.bed", "second.bed", "-o", "cross2.out", "-threads", "8"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(exists("cross2.out"));
  // Holds only while no earlier run in this test has written to the default name; that is why the
  // runs up to here pass -o.
  EXPECT_FALSE(exists("quiva.out"));
  EXPECT_NE(result.out.find("Second input file: second.bed\nOutput file: cross2.out\n"), std::string::npos);
  EXPECT_NE(result.out.find("Threads: 8\n"), std::string::npos);

  // An option's values are taken as they come, whatever they look like.
  result = run({"data.bed", "-o", "my.out", "-je", "-gap", "5", "-lr", "-lr-covar-miss", "-9"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(exists("my.out"));
  EXPECT_EQ(result.out.find("Second input file"), std::string::npos);
  EXPECT_NE(result.out.find("Case only base pair gap: 5\n"), std::string::npos) << result.out;

  // After a parameter file too; its -i gives way to a file name wherever it stands.
  writeFile(dir.file("run.pf"), "-i other.bed -max 7\n");
  // The command line is read after the parameter file, so -max 3 replaces the 7 set there, and
  // data.bed replaces the missing other.bed.
  result = run({"run.pf", "-max", "3", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("Input file: data.bed\n"), std::string::npos);
  EXPECT_NE(result.out.find("Maximum no. of results: 3\n"), std::string::npos);

  // A third file name is an option error.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"data.bed", "second.bed", "third.bed"},
                                                                    {"data.bed", "-max", "3", "second.bed", "third.bed"},
                                                                    {"run.pf", "data.bed", "second.bed", "third.bed"}}) {
    // All three cases expect the same text, so a log left by the one before would pass the check
    // even if this run wrote none.
    std::filesystem::remove(dir.file("quiva.log"));
    result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, banner);
    // The other.bed that run.pf names by -i does not count towards the two: with run.pf too it is
    // the third name on the command line that is refused.
    EXPECT_EQ(result.err, "Unexpected argument: third.bed (at most two .bed files)!\n");
    EXPECT_EQ(logText("quiva.log"), banner + result.err);
  }
}

TEST_F(OptionsTest, PendingSettingsOfTheJointEffectsFamily) {
  struct Case {
    std::vector<std::string> arguments;
    std::string summary;  // the threshold and cell minimum lines of the summary
  };
  const std::string cc = "P-value threshold for case/control results: ";
  const std::string co = "P-value threshold for case only results: ";
  const std::string cellmin = "Minimum cell count required for test: ";
  // Settings apply to the test opened by the last -je, or to the default test if there is none. Of
  // those given before -je, the separate thresholds carry over to it: -je-thcc 0.01 then -je gives
  // 0.01 and 0.0001. -je-th and -je-cc-only do not, so after them -je starts from 0.0001 for both.
  // A threshold above 1 is cut to 1, as 1.5 shows.
  const Case cases[] = {
      {{"-je-th", "0.001"}, cc + "0.001\n" + co + "0.001\n" + cellmin + "5\n"},
      {{"-je-th", "0.001", "-je"}, cc + "0.0001\n" + co + "0.0001\n" + cellmin + "5\n"},
      {{"-je", "-je-th", "0.001"}, cc + "0.001\n" + co + "0.001\n" + cellmin + "5\n"},
      {{"-je-thcc", "0.01", "-je"}, cc + "0.01\n" + co + "0.0001\n" + cellmin + "5\n"},
      {{"-je-cc-only", "-je"}, cc + "0.0001\n" + co + "0.0001\n" + cellmin + "5\n"},
      {{"-je", "-je-cc-only"}, cc + "0.0001\n" + cellmin + "5\n"},
      {{"-je", "-je-co-only", "-je-cellmin", "2"}, co + "0.0001\n" + cellmin + "2\n"},
      {{"-je-cellmin", "9"}, cc + "0.0001\n" + co + "0.0001\n" + cellmin + "9\n"},
      {{"-je-thco", "1", "-je"}, cc + "0.0001\n" + co + "1\n" + cellmin + "5\n"},
      {{"-je-thco", "1.5", "-je"}, cc + "0.0001\n" + co + "1\n" + cellmin + "5\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("data.bed");
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    // Matches from the test's title through to the line after its settings, so a line too many
    // fails as well: after -je -je-cc-only no case-only threshold may appear.
    EXPECT_NE(result.out.find("Test Statistic: Joint Effects\n" + c.summary + "Total SNP pairs calculated: "),
              std::string::npos)
        << c.arguments[0] << "\n"
        << result.out;
  }
}

}  // namespace
}  // namespace quiva::test
