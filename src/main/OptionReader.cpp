/*
 * Walks a list of words, from a parameter file or elsewhere, with one cursor: nextToken hands out
 * an option, and readValue then takes the words after it as its value, so the two must be called
 * in that order. Input names found on the way go into the shared run parameters, and words read as
 * output names are marked. On an error, fail uses those marks to check that the log would not
 * overwrite a possible input.
 */
#include "main/OptionReader.h"

#include <utility>

#include "base/Output.h"
#include "data/DescriptionOfSNPs.h"
#include "data/FileIdentity.h"
#include "data/InputFile.h"
#include "data/TextParsing.h"
#include "main/RunTexts.h"

namespace quiva {

// Only a pointer to the parameters is kept, so they must outlive the reader.
OptionReader::OptionReader(std::vector<std::string> tokens, bool inParameterFile, RunParameters& parameters,
                           std::vector<std::string> otherTokens)
    : tokens(std::move(tokens)),
      parameterFile(inParameterFile),
      parameters(&parameters),
      otherTokens(std::move(otherTokens)) {
  // The constructor's own tokens has been moved from, so the size must come from the member; each
  // word gets one flag at its index.
  outputName.assign(this->tokens.size(), false);
}

bool OptionReader::nextToken(std::string& token) {
  while (position < tokens.size()) {
    token = tokens[position++];
    // In a parameter file, words without a leading dash and a lone "-" are passed over; otherwise
    // every word is returned, stray ones included.
    if (!parameterFile || (token.size() >= 2 && token[0] == '-')) return true;
  }
  return false;
}

std::string OptionReader::readString(const std::string& option) {
  // The next word is taken as it stands, even with a leading dash, so "-5" reaches the number
  // parser. The line after relies on fail not returning.
  if (position >= tokens.size()) fail("Missing value for option " + option + "!\n");
  return tokens[position++];
}

OptionValue OptionReader::readValue(const std::string& option, ValueKind kind) {
  OptionValue value;
  switch (kind) {
    case ValueKind::none:
      break;
    case ValueKind::count:
      value.count = readUnsigned(option);
      break;
    case ValueKind::countPair:
      value.count = readUnsigned(option);
      value.secondCount = readUnsigned(option);
      break;
    case ValueKind::number:
      value.number = readDouble(option);
      break;
    case ValueKind::text:
      value.text = readString(option);
      break;
    case ValueKind::inputFile:
      value.text = readString(option);
      parameters->otherInputFiles.push_back(value.text);
      break;
    case ValueKind::fileset:
      value.text = resolveFilesetName(readString(option));
      addInputFileset(value.text);
      break;
    case ValueKind::outputFile:
      value.text = readString(option);
      // readString has already moved past the word, hence position - 1.
      outputName[position - 1] = true;
      break;
  }
  return value;
}

void OptionReader::addInputFileset(const std::string& bedFileName) {
  for (std::string& name : getFilesetFileNames(bedFileName)) parameters->otherInputFiles.push_back(std::move(name));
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

std::vector<std::string> OptionReader::getPossibleInputNames() const {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!outputName[k]) names.push_back(tokens[k]);
  }
  return names;
}

void OptionReader::fail(const std::string& message) const {
  // The error may come before a log name was read; the default is then stored in the shared
  // parameters, which the const method reaches through its pointer.
  if (parameters->logFileName.empty()) {
    parameters->logFileName = getDefaultLogFileName(parameters->outputFileName);
  }
  header();
  // The options after the error are never read, so any word of the run, and
  // the files of any word taken as a .bed name or a fileset prefix, may be an
  // input.
  const std::string& log = parameters->logFileName;
  // Words not yet read still have a false flag, so even an output name after the error counts as a
  // possible input.
  std::vector<std::string> names = getPossibleInputNames();
  names.insert(names.end(), otherTokens.begin(), otherTokens.end());
  for (const std::string& name : names) {
    for (const std::string& input : getPossibleFilesetFileNames(name)) {
      // Unlike the final call, this one passes no log name, since that file may be an input.
      if (isSameFile(log, input)) quiva::fail(message + "Output file " + log + " would overwrite an input file!\n");
    }
  }
  if (isSameFile(log, parameters->outputFileName)) {
    quiva::fail(message + "Output file " + log + " would overwrite the results file!\n");
  }
  if (!parameters->snpSummaryFileName.empty() && isSameFile(log, parameters->snpSummaryFileName)) {
    quiva::fail(message + "Output file " + log + " would overwrite the SNP summary file!\n");
  }
  quiva::fail(message, log);
}

}  // namespace quiva
