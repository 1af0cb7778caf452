// Hints for an unrecognised option: the option it most likely misspells or,
// for a PLINK option, what quiva takes instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quiva {

/// The Levenshtein distance: the fewest insertions, deletions and
/// substitutions of single characters that turn `a` into `b`.
std::size_t getEditDistance(std::string_view a, std::string_view b);

/// The text to put after an unrecognised `option`: for a PLINK option with
/// two dashes that quiva has an answer to (--bfile, --out, --threads,
/// --epistasis, --fast-epistasis, --covar, --epi1, --gap), " (quiva options
/// start with one dash; ...)"; else, when a single one of `optionNames` is
/// nearest to it and within two edits, " (did you mean NAME?)"; else empty.
std::string getOptionHint(std::string_view option, const std::vector<std::string>& optionNames);

}  // namespace quiva
