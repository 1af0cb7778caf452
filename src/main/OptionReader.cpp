#include "main/OptionReader.h"

#include <vector>

#include "data/FileIdentity.h"
#include "data/TextParsing.h"
#include "main/Output.h"

namespace quiva {

OptionReader::OptionReader(int argc, char** argv, int position, RunParameters& parameters)
    : argc(argc), argv(argv), position(position), parameters(&parameters) {}

OptionReader::OptionReader(std::ifstream& parameterFile, RunParameters& parameters)
    : parameterFile(&parameterFile), parameters(&parameters) {}

bool OptionReader::nextToken(std::string& token) {
  if (parameterFile != nullptr) return static_cast<bool>(*parameterFile >> token);
  if (position >= argc) return false;
  token = argv[position++];
  return true;
}

bool OptionReader::nextOption(std::string& option) {
  if (parameterFile != nullptr) {
    std::string token;
    while (*parameterFile >> token) {
      if (token.size() >= 2 && token[0] == '-') {
        option = token;
        return true;
      }
    }
    return false;
  }
  if (position >= argc || argv[position][0] != '-') return false;
  option = argv[position++];
  return true;
}

std::string OptionReader::readString(const std::string& option) {
  std::string value;
  if (!nextToken(value)) fail("Missing value for option " + option + "!\n");
  return value;
}

std::uint32_t OptionReader::readUnsigned(const std::string& option) {
  const std::string text = readString(option);
  std::uint32_t value = 0;
  if (!parseUnsigned32(text, value)) fail("Invalid value for option " + option + ": " + text + "!\n");
  return value;
}

double OptionReader::readDouble(const std::string& option) {
  const std::string text = readString(option);
  double value = 0;
  if (!parseFiniteDecimal(text, value)) fail("Invalid value for option " + option + ": " + text + "!\n");
  return value;
}

void OptionReader::fail(const std::string& message) const {
  if (parameters->logFileName.empty()) {
    parameters->logFileName = getDefaultLogFileName(parameters->outputFileName);
  }
  header();
  outErr(message);
  // The log of a failed option must not destroy an input named so far.
  std::vector<std::string> inputs = getFilesetFileNames(parameters->bedFileName1);
  for (const std::string& name : getFilesetFileNames(parameters->bedFileName2)) inputs.push_back(name);
  if (parameters->parameterFileMode) inputs.push_back(parameters->parameterFileName);
  for (const std::string& input : inputs) {
    if (isSameFile(parameters->logFileName, input)) {
      outErr("Output file ");
      outErr(parameters->logFileName);
      outErr(" would overwrite an input file!\n");
      exitWithError();
    }
  }
  writeLogFile(parameters->logFileName);
  exitWithError();
}

}  // namespace quiva
