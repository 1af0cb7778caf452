// Reading the options of a run from the command line or a parameter file,
// checking them, and the texts that describe them: the usage text and the
// parameter report.
#pragma once

#include <string>
#include <vector>

#include "main/OptionTable.h"
#include "main/RunParameters.h"
#include "main/TestFamily.h"

namespace quiva {

struct ProgramOptions {
  ProgramOptions() : families(makeTestFamilies()) {}
  // The option table points into it.
  ProgramOptions(const ProgramOptions&) = delete;
  ProgramOptions& operator=(const ProgramOptions&) = delete;

  RunParameters parameters;
  /// The statistics in the order of their options: the order of the results
  /// columns, of evaluation and of the summaries.
  StatisticsList statistics;
  TestFamilies families;
};

/// The table of every option, in the order of the usage text: the general
/// options, the families' rows, then "-so" and the options of the command
/// line alone ("-h", "-help", "--help", "--version"). Its targets are the
/// settings of `options`, which must outlive it.
std::vector<OptionRow> makeOptionTable(ProgramOptions& options);

/// Reads every option into `options` (argument 0 is the program name): the
/// parameter file's, then those of the command line after it. A plain
/// argument of the command line, wherever it stands, is the first fileset,
/// the next one the second. Ends the run with a message on an unreadable
/// parameter file, an unrecognised option, an invalid or missing option
/// value, or a third file name.
void readOptions(int argc, char** argv, ProgramOptions& options);

/// Checks and completes the options once they are read: derives the log
/// file name, creates the default test when no test is named, ends the run
/// when the first input file is missing ("Input file not set!", with the
/// usage text) or an input name lacks ".bed", takes "-threads 0" as every
/// core, and lets the families complete their statistics.
void checkOptions(ProgramOptions& options);

/// Every option name: every row's, those of the command line alone only
/// `onCommandLine`.
std::vector<std::string> getOptionNames(bool onCommandLine);

/// Prints the banner and the usage text.
void usage();

/// Prints the parameter report.
void outputParameters(const ProgramOptions& options);

}  // namespace quiva
