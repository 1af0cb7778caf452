#pragma once

namespace quiva {

/// One whole run of the program: options, banner and report, the analysis,
/// the run time and the log file. Returns the exit status.
int runQuiva(int argc, char** argv);

}  // namespace quiva
