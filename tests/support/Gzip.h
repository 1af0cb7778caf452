// gzip streams in the tests: what one holds, and one made from a text, with
// zlib alone and none of the program's code.
#pragma once

#include <string>

namespace quiva::test {

/// The content of a gzip stream.
struct Gunzipped {
  /// As much text as the stream's first member gives.
  std::string text;
  /// Whether that member ended properly, its check sum and length right, and
  /// nothing followed it.
  bool whole = false;
};

Gunzipped gunzip(const std::string& bytes);

/// `text` as one gzip member.
std::string gzipped(const std::string& text);

}  // namespace quiva::test
