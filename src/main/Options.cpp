/*
 * Turns the words of a parameter file and of the command line into the settings of a run, and
 * prints the usage text and the parameter report. Everything hangs on one table of rows whose
 * targets write straight into a ProgramOptions: readOptions looks each option up there and hands
 * its checked values to the target, while the usage text and the hints use the same rows. A run
 * calls readOptions first, then checkOptions, which fills in what was left open, and then
 * outputParameters, which reports the completed settings.
 */
#include "main/Options.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include "base/Output.h"
#include "data/InputFile.h"
#include "main/OptionHints.h"
#include "main/OptionReader.h"
#include "main/RunTexts.h"

namespace quiva {

namespace {

/// An option that sets a setting to one of its values, with the line of
/// the parameter report for that value.
template <typename Value>
struct Choice {
  const char* name;
  Value value;
  const char* help;
  const char* report;
};

constexpr Choice<FilterType> filterChoices[] = {
    {"-filter-all", FilterType::all, "all statistic thresholds must be met (as ordered)",
     "Filter: all statistic thresholds must pass\n"},
    {"-filter-any", FilterType::any, "any statistic threshold may be met",
     "Filter: any statistic threshold may pass\n"},
};

// Array order is the order of the usage lines. The name also serves usage() for the default in
// effect, and the report line serves outputParameters.
constexpr Choice<MemoryMode> memoryModeChoices[] = {
    {"-mem0", MemoryMode::readFromFile, "(slow) do not store SNPs in memory ", "Memory: SNPs not stored\n"},
    {"-mem1", MemoryMode::storedPacked, "(faster) store SNPs in memory, binary",
     "Memory: SNPs stored in binary format\n"},
    {"-mem2", MemoryMode::storedDecoded, "(fastest) store SNPs in memory, integer", "Memory: SNPs stored\n"},
};

// The search result is dereferenced unchecked, so every value the setting can hold needs an entry
// in its array; a new enum value must be added there as well.
template <typename Value, std::size_t size>
const Choice<Value>& findChoice(const Choice<Value> (&choices)[size], Value value) {
  return *std::find_if(std::begin(choices), std::end(choices),
                       [value](const Choice<Value>& choice) { return choice.value == value; });
}

// Each row copies its value but refers to `setting`, which must therefore outlive the table.
// Choices do not exclude one another: after "-mem0 -mem2" the setting is that of "-mem2", the last
// one read.
template <typename Value, std::size_t size>
void addChoiceRows(std::vector<OptionRow>& rows, const Choice<Value> (&choices)[size], Value& setting) {
  for (const Choice<Value>& choice : choices) {
    rows.push_back({choice.name, ValueKind::none, "", choice.help, UsageSection::general,
                    [&setting, value = choice.value](const OptionValue&) { setting = value; }});
  }
}

/// "-h", "-help" and "--help" print the usage text, and "--version" the
/// version; the run then ends.
void addInformationRows(std::vector<OptionRow>& rows) {
  // The screen is switched on again because an earlier "-so" may have silenced it. The target ends
  // the process, so the words after such an option are not read.
  auto addRow = [&rows](const char* name, void (*print)()) {
    rows.push_back({name, ValueKind::none, "", "", UsageSection::none,
                    [print](const OptionValue&) {
                      setOutputToScreen(true);
                      print();
                      exitProgram(0);
                    },
                    true});
  };
  for (const char* name : {"-h", "-help", "--help"}) addRow(name, usage);
  addRow("--version", [] { out("quiva 2.50\n"); });
}

// Names must match in full, and the first matching row wins. The pointer leads into `table` and
// holds only while the table is unchanged; null means that the name is no option here.
const OptionRow* findOption(const std::vector<OptionRow>& table, const std::string& name, bool onCommandLine) {
  for (const OptionRow& row : table) {
    if (row.name == name && (onCommandLine || !row.commandLineOnly)) return &row;
  }
  return nullptr;
}

// The names offered to the hint follow the same condition as findOption, so a hint in a parameter
// file does not suggest an option that works on the command line only.
std::vector<std::string> getOptionNames(const std::vector<OptionRow>& table, bool onCommandLine) {
  std::vector<std::string> names;
  for (const OptionRow& row : table) {
    if (onCommandLine || !row.commandLineOnly) names.push_back(row.name);
  }
  return names;
}

/// A plain argument of the command line: the first or second fileset, by
/// its .bed name or its prefix, at most two of them in all.
void readFileName(const std::string& argument, int& noOfFileNames, OptionReader& reader, RunParameters& parameters) {
  // The count covers plain arguments only, not "-i" or "-i2". With "-i a.bed b.bed" it is still 0
  // at b.bed, which thus replaces a.bed as the first fileset instead of becoming the second.
  if (noOfFileNames == 2) reader.fail("Unexpected argument: " + argument + " (at most two .bed files)!\n");
  const std::string name = resolveFilesetName(argument);
  (noOfFileNames == 0 ? parameters.bedFileName1 : parameters.bedFileName2) = name;
  ++noOfFileNames;
  reader.addInputFileset(name);
}

void readAllOptions(OptionReader& reader, const std::vector<OptionRow>& table, ProgramOptions& options,
                    int& noOfFileNames) {
  std::string token;
  while (reader.nextToken(token)) {
    // The test for an empty token guards token[0]; an empty argument of the command line goes the
    // way of a file name.
    if (token.empty() || token[0] != '-') {
      readFileName(token, noOfFileNames, reader, options.parameters);
      continue;
    }
    const bool inFile = reader.inParameterFile();
    const OptionRow* row = findOption(table, token, !inFile);
    if (row == nullptr) {
      const std::string hint = getOptionHint(token, getOptionNames(table, !inFile));
      reader.fail((inFile ? "Unrecognised option: " : "Unrecognised command line switch: ") + token + hint +
                  "\nRun quiva -h for the options.\n\n");
    }
    // readValue ends the run on a missing or invalid value, so a target runs only with complete
    // values and needs no checks of its own for them.
    row->target(reader.readValue(token, row->kind));
  }
}

/// The whitespace-separated words of a parameter file, read at once: the
/// file may be a pipe, which can be read only once.
std::vector<std::string> readParameterFileWords(const std::string& name) {
  std::ifstream file;
  const InputOpening opening = openInput(file, name);
  if (opening != InputOpening::opened) {
    // The banner is printed here because runQuiva prints it only after the options have been read
    // and checked.
    header();
    reportUnreadableInput("parameter file", name, opening);
  }
  std::ostringstream text;
  // For an empty file this insertion sets the fail state of `text`, which does no harm: its string
  // is still empty and yields no words.
  text << file.rdbuf();
  std::istringstream words(text.str());
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

// The length test must come first: for a shorter name size() - 4 would wrap around and compare
// would throw. It also lets the empty name of an unset second fileset pass. The comparison is
// case-sensitive, so "x.BED" does not pass.
bool hasBedSuffixOrIsShort(const std::string& name) {
  return name.size() < 4 || name.compare(name.size() - 4, 4, ".bed") == 0;
}

bool usesCaseOnlyGap(const ProgramOptions& options) {
  for (const auto& family : options.families) {
    if (family->isNamed() && family->usesCaseOnlyGap()) return true;
  }
  return false;
}

/// makeTestFamilies puts the joint effects family, the default test's, first.
JointEffectsFamily& getJointEffectsFamily(const ProgramOptions& options) {
  // The cast is unchecked, so putting another family in front would make this undefined behaviour.
  return static_cast<JointEffectsFamily&>(*options.families.front());
}

}  // namespace

// The targets hold references into `options`, so the table is built anew for each ProgramOptions.
// Row order matters twice: it is the order of the usage lines, and findOption takes the first row
// of a name.
std::vector<OptionRow> makeOptionTable(ProgramOptions& options) {
  RunParameters& p = options.parameters;
  std::vector<OptionRow> table = {
      {"-snp1", ValueKind::countPair, "a1 a2", "first SNP window, a1 = Start SNP no., a2 = End SNP no.",
       UsageSection::general,
       [&p](const OptionValue& value) {
         // Both numbers are stored as given. An end of 0 stands for the last SNP, as
         // outputParameters reports it.
         p.startSNP1 = value.count;
         p.endSNP1 = value.secondCount;
       }},
      {"-snp2", ValueKind::countPair, "b1 b2", "second SNP window, b1 = Start SNP no., b2 = End SNP no.",
       UsageSection::general,
       [&p](const OptionValue& value) {
         p.startSNP2 = value.count;
         p.endSNP2 = value.secondCount;
       }},
      {"-i", ValueKind::fileset, "file.bed", "input file", UsageSection::general,
       [&p](const OptionValue& value) { p.bedFileName1 = value.text; }},
      {"-i2", ValueKind::fileset, "file2.bed", "second (optional) input file for second SNP window",
       UsageSection::general, [&p](const OptionValue& value) { p.bedFileName2 = value.text; }},
      {"-o", ValueKind::outputFile, "file.out", "output file", UsageSection::general,
       [&p](const OptionValue& value) { p.outputFileName = value.text; }},
      {"-log", ValueKind::outputFile, "file.log", "output log file", UsageSection::general,
       [&p](const OptionValue& value) { p.logFileName = value.text; }},
      // Its value is left out of the usage line, which it would overflow.
      {"-snp-summary", ValueKind::outputFile, "", "per-SNP summary into the file named after it",
       UsageSection::general, [&p](const OptionValue& value) { p.snpSummaryFileName = value.text; }},
      {"-max", ValueKind::count, "m", "maximum no. of results", UsageSection::general,
       [&p](const OptionValue& value) { p.maxResults = value.count; }},
  };
  addChoiceRows(table, filterChoices, p.filterType);
  table.push_back({"-gap", ValueKind::count, "", "gap in bp that SNPs need to be for case only tests",
                   UsageSection::general, [&p](const OptionValue& value) { p.caseOnlyGap = value.count; }});
  addChoiceRows(table, memoryModeChoices, p.memoryMode);
  table.push_back({"-threads", ValueKind::count, "n", "number of threads for the scan (0 = every core)",
                   UsageSection::general, [&p](const OptionValue& value) { p.threads = value.count; }});
  for (const auto& family : options.families) family->addOptionRows(table, options.statistics);
  // After the families: the usage text lists -rsq and -dprime before it.
  table.push_back({"-so", ValueKind::none, "", "suppress output to screen", UsageSection::general,
                   [](const OptionValue&) { setOutputToScreen(false); }});
  addInformationRows(table);
  return table;
}

// One table serves both readers, and a later option overwrites the setting of an earlier one. That
// is why the parameter file is read first: with "-max 5" in the file and "-max 9" on the command
// line, maxResults ends as 9.
void readOptions(int argc, char** argv, ProgramOptions& options) {
  RunParameters& parameters = options.parameters;
  const std::vector<OptionRow> table = makeOptionTable(options);

  // The std::min keeps the range valid when argc is 0 and there is not even a program name to
  // skip.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  std::size_t firstOption = 0;
  if (!arguments.empty()) {
    const std::string& first = arguments[0];
    // Only the first argument can name a parameter file. "-pf run.txt -so" gives firstOption 2,
    // "run.pf -so" gives 1. A lone "-pf" leaves the name empty and firstOption at 1, which keeps
    // the iterator ranges below within the arguments.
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
    // The whole command line goes along although its options are still unread: an error in the
    // file may write a log, which must not overwrite an input named later on the command line.
    OptionReader reader(readParameterFileWords(parameters.parameterFileName), true, parameters, arguments);
    // The reader of a parameter file returns only tokens that begin with "-", so noOfFileNames is
    // still 0 afterwards and the first plain argument replaces a fileset the file set with "-i".
    readAllOptions(reader, table, options, noOfFileNames);
    const std::vector<std::string> fileWords = reader.getPossibleInputNames();
    otherWords.insert(otherWords.end(), fileWords.begin(), fileWords.end());
  }
  OptionReader reader(std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(firstOption),
                                               arguments.end()),
                      false, parameters, otherWords);
  readAllOptions(reader, table, options, noOfFileNames);
}

// The order counts: the default test has to be in the statistics, and the thread count settled,
// before the families finish their options, since finishOptions is given both.
void checkOptions(ProgramOptions& options) {
  RunParameters& parameters = options.parameters;
  if (parameters.logFileName.empty()) parameters.logFileName = getDefaultLogFileName(parameters.outputFileName);
  if (options.statistics.empty()) getJointEffectsFamily(options).createDefaultTest(options.statistics);
  if (parameters.bedFileName1.empty()) {
    // The usage text comes after the message, as the screen shows them.
    outErr("\nInput file not set!\n\n");
    usage();
    // The message has been printed above the usage text already, so none is passed here.
    fail({});
  }
  if (!hasBedSuffixOrIsShort(parameters.bedFileName1) || !hasBedSuffixOrIsShort(parameters.bedFileName2)) {
    header();
    fail("A binary pedigree file (.bed) is required for QUIVA!\n\n"
         "Try using PLINK with\n"
         "plink --noweb --file mydata --make-bed\n\n");
  }
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum then gives
  // one thread.
  if (parameters.threads == 0) parameters.threads = std::max(1u, std::thread::hardware_concurrency());
  if (parameters.parameterFileMode) parameters.otherInputFiles.push_back(parameters.parameterFileName);
  for (auto& family : options.families) family->finishOptions(parameters, options.statistics);
}

// The options exist only to build the table. The names are copied out as strings, so nothing
// returned refers to them.
std::vector<std::string> getOptionNames(bool onCommandLine) {
  ProgramOptions options;
  return getOptionNames(makeOptionTable(options), onCommandLine);
}

// Works on a fresh ProgramOptions, not on that of the run: "-max 5 -h" still lists the built-in
// maximum under the defaults.
void usage() {
  header();
  out("Usage:\n\t ./quiva [options] file.bed\n");
  out(" or ./quiva parameterfile.pf [file.bed]\n\n");
  ProgramOptions defaults;
  outputUsageSections(makeOptionTable(defaults));
  const RunParameters& p = defaults.parameters;
  out("Default Options in Effect:\n");
  out("  -o filename " + p.outputFileName + "\n");
  for (const std::string& option : getJointEffectsFamily(defaults).getDefaultTestOptions()) out("  " + option + "\n");
  out("  -gap " + getTypedNumber(p.caseOnlyGap) + "\n");
  out("  " + std::string(findChoice(memoryModeChoices, p.memoryMode).name) + "\n");
  out("  -max " + getTypedNumber(p.maxResults) + "\n\n");
}

// Expects options that checkOptions has completed, with the log file name derived. It must run
// before the statistics are moved into the analysis, because their number decides whether the
// filter line appears.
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
  if (!p.snpSummaryFileName.empty()) {
    out("SNP summary file: ");
    out(p.snpSummaryFileName);
    out("\n");
  }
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
  out(findChoice(memoryModeChoices, p.memoryMode).report);
  if (p.maxResults != 0) {
    out("Maximum no. of results: ");
    out(p.maxResults);
    out("\n");
  } else {
    out("Maximum no. of results: no maximum\n");
  }
  // A thread count of 0 was replaced in checkOptions, so "-threads 0" on eight cores reports 8. A
  // single thread is not mentioned.
  if (p.threads != 1) {
    out("Threads: ");
    out(p.threads);
    out("\n");
  }
  // With a single statistic, "all" and "any" come to the same, so the filter is left out.
  if (options.statistics.size() > 1) out(findChoice(filterChoices, p.filterType).report);
  out("\n");
}

}  // namespace quiva
