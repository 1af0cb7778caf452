// The option table: one row per option, from which the option reader, the
// usage text and the hints for misspelt options are made. A row names its
// option, the kind of values it takes, its line of the usage text and the
// target the values go to; the general options and each test family add
// their rows (makeOptionTable in Options.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quiva {

/// What an option takes from the tokens after it, one token per value.
enum class ValueKind {
  none,        ///< a switch
  count,       ///< an unsigned 32-bit number ("1e6" counts)
  countPair,   ///< two of them (-snp1 a1 a2)
  number,      ///< a finite decimal number (a p-value, a missing-value code)
  text,        ///< a word, taken as it is (a covariate selection)
  inputFile,   ///< a file the run reads: it joins the inputs no output may overwrite
  fileset,     ///< a fileset by its .bed name or its prefix: its files join the inputs
  outputFile,  ///< a file the run writes
};

/// The values read for an option: `count` and `secondCount` for the counts,
/// `number` for a number, `text` for every kind of word.
struct OptionValue {
  std::uint32_t count = 0;
  std::uint32_t secondCount = 0;
  double number = 0;
  std::string text;
};

/// Where the usage text lists an option.
enum class UsageSection {
  general,    ///< "Options:"
  test,       ///< "Test Statistic Options:"
  subOption,  ///< "Individual Test Statistic Options:", by its own name
  /// The same section, once for every family that has it, as "-**-suffix";
  /// the first row with the suffix gives the line.
  sharedSubOption,
  none,  ///< not listed
};

struct OptionRow {
  std::string name;
  ValueKind kind = ValueKind::none;
  /// The values as the usage text names them ("a1 a2"); empty for a switch,
  /// and for a few options the usage text lists without their value (-gap).
  std::string valueNames;
  /// The usage text's description of the option.
  std::string help;
  UsageSection section = UsageSection::general;
  /// Receives the values, once they are read and checked.
  std::function<void(const OptionValue&)> target;
  /// Taken on the command line only ("-h"); in a parameter file the name is
  /// no option.
  bool commandLineOnly = false;
};

/// Prints the option sections of the usage text: every listed row in table
/// order under its section's heading, as "  NAME VALUES -- HELP" with the
/// names and values padded to a column (14 characters for the general and
/// test options, 21 for the sub-options), each section closed by an empty line.
void outputUsageSections(const std::vector<OptionRow>& rows);

/// A default value as one would type it in an option: a power of ten from
/// 10^4 up or from 10^-4 down as "1eN" ("1e6", "1e-4"), any other value as
/// the screen shows numbers ("1000", "0.05").
std::string getTypedNumber(double value);

}  // namespace quiva
