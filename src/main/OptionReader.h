// The source of option tokens, the command line or a parameter file, and the
// checked conversion of option values.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "main/RunParameters.h"

namespace quiva {

class OptionReader {
 public:
  /// Reads the command line from argument `position` on. `parameters` names
  /// the log file of an option error.
  OptionReader(int argc, char** argv, int position, RunParameters& parameters);
  /// Reads the whitespace-separated tokens of an open parameter file.
  OptionReader(std::ifstream& parameterFile, RunParameters& parameters);

  bool inParameterFile() const { return parameterFile != nullptr; }

  /// The next option token. On the command line: the next argument when it
  /// begins with "-" (false when none is left or it is a plain argument). In a
  /// parameter file: the next token of two or more characters that begins
  /// with "-"; other tokens are skipped.
  bool nextOption(std::string& option);

  /// Position of the next unread argument (command line only).
  int getPosition() const { return position; }

  /// Option values: the next token, whatever it looks like. A missing value
  /// ends the run with "Missing value for option ...", a value that is not of
  /// the option's kind with "Invalid value for option ...".
  std::string readString(const std::string& option);
  std::uint32_t readUnsigned(const std::string& option);
  /// A finite decimal number (thresholds, missing-value codes).
  double readDouble(const std::string& option);

  /// Reports an option error as an unrecognised option is reported: the log
  /// file name is derived if still unset, the banner and the message are
  /// printed, the log file is written, and the run ends with status 1.
  [[noreturn]] void fail(const std::string& message) const;

 private:
  bool nextToken(std::string& token);

  int argc = 0;
  char** argv = nullptr;
  int position = 0;
  std::ifstream* parameterFile = nullptr;
  RunParameters* parameters;
};

}  // namespace quiva
