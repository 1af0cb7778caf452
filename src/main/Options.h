// Reading the options of a run from the command line or a parameter file,
// and the texts that describe them: the usage text and the parameter report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "main/RunParameters.h"
#include "main/TestFamily.h"

namespace quiva {

struct ProgramOptions {
  RunParameters parameters;
  /// The statistics in the order of their options: the order of the results
  /// columns, of evaluation and of the summaries.
  StatisticsList statistics;
  TestFamilies families;
};

/// Reads every option into `options` (argument 0 is the program name): the
/// parameter file's, then those of the command line after it. A plain
/// argument of the command line, wherever it stands, is the first fileset,
/// the next one the second. Ends the run with a message on an unreadable
/// parameter file, an unrecognised option, an invalid or missing option
/// value, or a third file name.
void readOptions(int argc, char** argv, ProgramOptions& options);

/// Every option name: the general options, every family's test option and
/// sub-options, and on the command line (`onCommandLine`; a parameter file
/// has none of them) "-h", "-help", "--help" and "--version".
std::vector<std::string> getOptionNames(const TestFamilies& families, bool onCommandLine);

/// Appends the default test, a joint effects test from that family's pending
/// settings, to an empty statistics list.
void createDefaultTest(ProgramOptions& options);

/// Whether a family that uses the case-only base-pair gap is named.
bool usesCaseOnlyGap(const ProgramOptions& options);

/// Prints the banner and the usage text.
void usage();

/// Prints the parameter report.
void outputParameters(const ProgramOptions& options);

}  // namespace quiva
