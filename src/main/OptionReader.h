// The source of option tokens, the command line or a parameter file, and the
// checked conversion of option values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/OptionTable.h"
#include "main/RunParameters.h"

namespace quiva {

class OptionReader {
 public:
  /// Reads `tokens`: arguments of the command line (`inParameterFile` false)
  /// or the whitespace-separated words of a parameter file. `parameters`
  /// names the log file of an option error; `otherTokens` are the words of
  /// the run that this reader does not read (the command line of a parameter
  /// file, the parameter file's words after it), which an option error's log
  /// must not overwrite either.
  OptionReader(std::vector<std::string> tokens, bool inParameterFile, RunParameters& parameters,
               std::vector<std::string> otherTokens = {});

  bool inParameterFile() const { return parameterFile; }

  /// The next token to act on. On the command line: the next argument, an
  /// option when it begins with "-" and else a file name. In a parameter
  /// file: the next token of two or more characters that begins with "-";
  /// other tokens are skipped. False when none is left.
  bool nextToken(std::string& token);

  /// The values of `option`, of `kind`: the next tokens, whatever they look
  /// like. A missing value ends the run with "Missing value for option ...",
  /// a value that is not of the kind with "Invalid value for option ...". An
  /// output name is no input of the run; an input file or fileset joins the
  /// run's inputs, which no output may overwrite, whether the run comes to
  /// use it or not. A fileset may be named by its prefix (resolveFilesetName).
  OptionValue readValue(const std::string& option, ValueKind kind);
  /// A fileset named by a plain argument joins the run's inputs.
  void addInputFileset(const std::string& bedFileName);

  /// Every token of this reader except the output names read: the words that
  /// may name an input of the run.
  std::vector<std::string> getPossibleInputNames() const;

  /// Reports an option error as an unrecognised option is reported: the log
  /// file name is derived if still unset, the banner and the message are
  /// printed, and the log file is written, unless it would overwrite a file
  /// that any word of the run may name as an input (the tokens before and
  /// after the error, with the `.bim` and `.fam` of each), the results file
  /// or the SNP summary file; the run ends with status 1.
  [[noreturn]] void fail(const std::string& message) const;

 private:
  std::string readString(const std::string& option);
  std::uint32_t readUnsigned(const std::string& option);
  double readDouble(const std::string& option);

  std::vector<std::string> tokens;
  /// Per token: read as the name of an output file.
  std::vector<bool> outputName;
  std::size_t position = 0;
  bool parameterFile;
  RunParameters* parameters;
  std::vector<std::string> otherTokens;
};

}  // namespace quiva
