// The texts of a run that only the entry writes: the banner, the default log
// file name and the run time in words.
#pragma once

#include <cstdint>
#include <string>

namespace quiva {

/// Prints the banner.
void header();

/// The results file name with its extension replaced by ".log"; only a dot in
/// the last path component, after its first character, counts as the extension.
std::string getDefaultLogFileName(const std::string& name);

/// The run time in words ("1 hour, 1 minute and 1 second").
std::string getTime(double seconds);

/// Plain decimal text of a signed integer.
std::string toString(std::int32_t n);

}  // namespace quiva
