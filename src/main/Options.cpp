#include "main/Options.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/Output.h"
#include "data/InputFile.h"
#include "main/OptionHints.h"
#include "main/RunTexts.h"

namespace quiva {

namespace {

/// The options that are not a test family's, each with what it does.
struct GeneralOption {
  const char* name;
  void (*apply)(const std::string& option, OptionReader& reader, RunParameters& parameters);
};

constexpr GeneralOption generalOptions[] = {
    {"-snp1",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.startSNP1 = reader.readUnsigned(option);
       parameters.endSNP1 = reader.readUnsigned(option);
     }},
    {"-snp2",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.startSNP2 = reader.readUnsigned(option);
       parameters.endSNP2 = reader.readUnsigned(option);
     }},
    {"-i",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.bedFileName1 = reader.readFilesetName(option);
     }},
    {"-i2",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.bedFileName2 = reader.readFilesetName(option);
     }},
    {"-o",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.outputFileName = reader.readOutputName(option);
     }},
    {"-log",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.logFileName = reader.readOutputName(option);
     }},
    {"-max",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.maxResults = reader.readUnsigned(option);
     }},
    {"-gap",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.caseOnlyGap = reader.readUnsigned(option);
     }},
    {"-so", [](const std::string&, OptionReader&, RunParameters&) { setOutputToScreen(false); }},
    {"-filter-any", [](const std::string&, OptionReader&, RunParameters& parameters) { parameters.filterType = FilterType::any; }},
    {"-filter-all", [](const std::string&, OptionReader&, RunParameters& parameters) { parameters.filterType = FilterType::all; }},
    {"-threads",
     [](const std::string& option, OptionReader& reader, RunParameters& parameters) {
       parameters.threads = reader.readUnsigned(option);
       if (parameters.threads == 0) parameters.threads = std::max(1u, std::thread::hardware_concurrency());
     }},
    {"-mem0", [](const std::string&, OptionReader&, RunParameters& parameters) { parameters.memoryMode = MemoryMode::readFromFile; }},
    {"-mem1", [](const std::string&, OptionReader&, RunParameters& parameters) { parameters.memoryMode = MemoryMode::storedPacked; }},
    {"-mem2", [](const std::string&, OptionReader&, RunParameters& parameters) { parameters.memoryMode = MemoryMode::storedDecoded; }},
};

/// The options of the command line that print a text and end the run.
constexpr const char* informationOptions[] = {"-h", "-help", "--help", "--version"};

/// Handles one of the general options; false when `option` is none of them.
bool processGeneralOption(const std::string& option, OptionReader& reader, RunParameters& parameters) {
  for (const GeneralOption& general : generalOptions) {
    if (option == general.name) {
      general.apply(option, reader, parameters);
      return true;
    }
  }
  return false;
}

/// On the command line "-h", "-help" and "--help" print the usage text, and
/// "--version" the version; the run then ends.
void processInformationOption(const std::string& option) {
  if (option == "-h" || option == "-help" || option == "--help") {
    setOutputToScreen(true);
    usage();
    exitProgram(0);
  }
  if (option == "--version") {
    setOutputToScreen(true);
    out("quiva 2.50\n");
    exitProgram(0);
  }
}

bool processFamilyOption(const std::string& option, OptionReader& reader, ProgramOptions& options) {
  for (auto& family : options.families) {
    const std::string testOption = std::string("-") + family->getCode();
    if (option == testOption) return family->processOption({}, option, reader, options.statistics);
    if (option.size() > testOption.size() + 1 && option.compare(0, testOption.size(), testOption) == 0 &&
        option[testOption.size()] == '-') {
      const std::string_view suffix = std::string_view(option).substr(testOption.size() + 1);
      return family->processOption(suffix, option, reader, options.statistics);
    }
  }
  return false;
}

/// A plain argument of the command line: the first or second fileset, by
/// its .bed name or its prefix, at most two of them in all.
void readFileName(const std::string& argument, int& noOfFileNames, OptionReader& reader, RunParameters& parameters) {
  if (noOfFileNames == 2) reader.fail("Unexpected argument: " + argument + " (at most two .bed files)!\n");
  const std::string name = resolveFilesetName(argument);
  (noOfFileNames == 0 ? parameters.bedFileName1 : parameters.bedFileName2) = name;
  ++noOfFileNames;
  reader.addInputFileset(name);
}

void readAllOptions(OptionReader& reader, ProgramOptions& options, int& noOfFileNames) {
  std::string token;
  while (reader.nextToken(token)) {
    if (token.empty() || token[0] != '-') {
      readFileName(token, noOfFileNames, reader, options.parameters);
      continue;
    }
    if (!reader.inParameterFile()) processInformationOption(token);
    if (processGeneralOption(token, reader, options.parameters)) continue;
    if (processFamilyOption(token, reader, options)) continue;
    const bool inFile = reader.inParameterFile();
    const std::string hint = getOptionHint(token, getOptionNames(options.families, !inFile));
    reader.fail((inFile ? "Unrecognised option: " : "Unrecognised command line switch: ") + token + hint +
                "\nRun quiva -h for the options.\n\n");
  }
}

/// The whitespace-separated words of a parameter file, read at once: the
/// file may be a pipe, which can be read only once.
std::vector<std::string> readParameterFileWords(const std::string& name) {
  std::ifstream file;
  const InputOpening opening = openInput(file, name);
  if (opening != InputOpening::opened) {
    header();
    reportUnreadableInput("parameter file", name, opening);
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::istringstream words(text.str());
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

}  // namespace

void readOptions(int argc, char** argv, ProgramOptions& options) {
  RunParameters& parameters = options.parameters;
  options.families = makeTestFamilies();

  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  std::size_t firstOption = 0;
  if (!arguments.empty()) {
    const std::string& first = arguments[0];
    if (first == "-pf") {
      parameters.parameterFileMode = true;
      parameters.parameterFileName = arguments.size() > 1 ? arguments[1] : "";
      firstOption = std::min<std::size_t>(2, arguments.size());
    } else if (first.size() >= 3 && first.compare(first.size() - 3, 3, ".pf") == 0) {
      parameters.parameterFileMode = true;
      parameters.parameterFileName = first;
      firstOption = 1;
    }
  }

  // After a parameter file the arguments are read by the rule of the
  // command line, so they may override the file's options.
  int noOfFileNames = 0;
  std::vector<std::string> otherWords(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(firstOption));
  if (parameters.parameterFileMode) {
    OptionReader reader(readParameterFileWords(parameters.parameterFileName), true, parameters, arguments);
    readAllOptions(reader, options, noOfFileNames);
    const std::vector<std::string> fileWords = reader.getPossibleInputNames();
    otherWords.insert(otherWords.end(), fileWords.begin(), fileWords.end());
  }
  OptionReader reader(std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(firstOption),
                                               arguments.end()),
                      false, parameters, otherWords);
  readAllOptions(reader, options, noOfFileNames);
}

std::vector<std::string> getOptionNames(const TestFamilies& families, bool onCommandLine) {
  std::vector<std::string> names;
  for (const GeneralOption& general : generalOptions) names.emplace_back(general.name);
  if (onCommandLine) names.insert(names.end(), std::begin(informationOptions), std::end(informationOptions));
  for (const auto& family : families) {
    const std::string testOption = std::string("-") + family->getCode();
    names.push_back(testOption);
    for (std::string_view suffix : family->getSubOptionSuffixes()) {
      names.push_back(testOption + "-" + std::string(suffix));
    }
  }
  return names;
}

void createDefaultTest(ProgramOptions& options) {
  // makeTestFamilies puts the joint effects family first.
  static_cast<JointEffectsFamily&>(*options.families.front()).createDefaultTest(options.statistics);
}

bool usesCaseOnlyGap(const ProgramOptions& options) {
  for (const auto& family : options.families) {
    if (family->isNamed() && family->usesCaseOnlyGap()) return true;
  }
  return false;
}

void usage() {
  header();
  out("Usage:\n\t ./quiva [options] file.bed\n");
  out(" or ./quiva parameterfile.pf [file.bed]\n\n");
  out("Options:\n");
  out("  -snp1 a1 a2   -- first SNP window, a1 = Start SNP no., a2 = End SNP no.\n");
  out("  -snp2 b1 b2   -- second SNP window, b1 = Start SNP no., b2 = End SNP no.\n");
  out("  -i file.bed   -- input file\n");
  out("  -i2 file2.bed -- second (optional) input file for second SNP window\n");
  out("  -o file.out   -- output file\n");
  out("  -log file.log -- output log file\n");
  out("  -max m        -- maximum no. of results\n");
  out("  -filter-all   -- all statistic thresholds must be met (as ordered)\n");
  out("  -filter-any   -- any statistic threshold may be met\n");
  out("  -gap          -- gap in bp that SNPs need to be for case only tests\n");
  out("  -mem0         -- (slow) do not store SNPs in memory \n");
  out("  -mem1         -- (faster) store SNPs in memory, binary\n");
  out("  -mem2         -- (fastest) store SNPs in memory, integer\n");
  out("  -threads n    -- number of threads for the scan (0 = every core)\n");
  out("  -rsq          -- report R squared statistic between SNP pairs for cases and controls\n");
  out("  -dprime       -- report D' statistic between SNP pairs for cases and controls\n");
  out("  -so           -- suppress output to screen\n\n");
  out("Test Statistic Options:\n");
  out("  -je           -- do joint effects test\n");
  out("  -awu          -- do adjusted Wu test\n");
  out("  -wz           -- do Wellek Ziegler test\n");
  out("  -afe          -- do adjusted fast epistasis test\n");
  out("  -lr           -- do logistic regression test\n");
  out("  -lin          -- do linear regression test\n\n");
  out("Individual Test Statistic Options:\n");
  out("  -**-thcc t           -- p-value threshold for case/control test\n");
  out("  -**-thco t           -- p-value threshold for case only test\n");
  out("  -**-th t             -- p-value threshold for either test\n");
  out("  -**-cc-only          -- perform case/control test only\n");
  out("  -**-co-only          -- perform case only test only\n");
  out("  -**-so               -- suppress results of test\n");
  out("  -je-cellmin m        -- indiv. cell count minimum to do test\n");
  out("  -lr-covar covars.dat -- set covariates\n");
  out("  -lr-covar-number no  -- covariate numbers, no\n");
  out("  -lr-covar-name na    -- covariate names, na\n");
  out("  -lr-covar-miss x     -- missing covariate value, x\n");
  out("  -lin-covar covars.dat-- set covariates\n");
  out("  -lin-covar-number no -- covariate numbers, no\n");
  out("  -lin-covar-name na   -- covariate names, na\n");
  out("  -lin-covar-miss x    -- missing covariate value, x\n\n");
  out("Default Options in Effect:\n");
  out("  -o filename quiva.out\n");
  out("  -je\n");
  out("  -je-th 1e-4\n");
  out("  -je-cellmin 5\n");
  out("  -gap 1000\n");
  out("  -mem1\n");
  out("  -max 1e6\n\n");
}

void outputParameters(const ProgramOptions& options) {
  const RunParameters& p = options.parameters;
  out("Parameters:\n");
  out("Input file: ");
  out(p.bedFileName1);
  out("\n");
  if (!p.bedFileName2.empty()) {
    out("Second input file: ");
    out(p.bedFileName2);
    out("\n");
  }
  out("Output file: ");
  out(p.outputFileName);
  out("\n");
  out("Log file: ");
  out(p.logFileName);
  out("\n");
  out("Start SNP of first SNP window: ");
  out(p.startSNP1);
  out("\n");
  if (p.endSNP1 != 0) {
    out("End SNP of first SNP window: ");
    out(p.endSNP1);
    out("\n");
  } else {
    out("End SNP of first window is the last SNP\n");
  }
  out("Start SNP of second SNP window: ");
  out(p.startSNP2);
  out("\n");
  if (p.endSNP2 != 0) {
    out("End SNP of second SNP window: ");
    out(p.endSNP2);
    out("\n");
  } else {
    out("End SNP of second window is the last SNP\n");
  }
  if (usesCaseOnlyGap(options)) {
    out("Case only base pair gap: ");
    out(p.caseOnlyGap);
    out("\n");
  }
  if (p.memoryMode == MemoryMode::readFromFile) {
    out("Memory: SNPs not stored\n");
  } else if (p.memoryMode == MemoryMode::storedPacked) {
    out("Memory: SNPs stored in binary format\n");
  } else {
    out("Memory: SNPs stored\n");
  }
  if (p.maxResults != 0) {
    out("Maximum no. of results: ");
    out(p.maxResults);
    out("\n");
  } else {
    out("Maximum no. of results: no maximum\n");
  }
  if (p.threads != 1) {
    out("Threads: ");
    out(p.threads);
    out("\n");
  }
  if (options.statistics.size() > 1) {
    if (p.filterType == FilterType::all) {
      out("Filter: all statistic thresholds must pass\n");
    } else {
      out("Filter: any statistic threshold may pass\n");
    }
  }
  out("\n");
}

}  // namespace quiva
