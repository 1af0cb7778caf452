// The text of results rows, appended without the costs of a stream (a sentry,
// a virtual call and a facet per item): every statistic writes its columns
// through one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/NumberText.h"

namespace quiva {

class RowText {
 public:
  RowText& operator<<(Real real) {
    used = writeReal(room(maxNumberTextSize), real.value) - text.data();
    return *this;
  }
  /// Doubles go through Real, which says how they are written.
  RowText& operator<<(double) = delete;
  RowText& operator<<(std::uint32_t value) { return writeInteger(value); }
  RowText& operator<<(std::uint64_t value) { return writeInteger(value); }
  RowText& operator<<(char c) {
    *room(1) = c;
    ++used;
    return *this;
  }
  RowText& operator<<(std::string_view characters) {
    std::memcpy(room(characters.size()), characters.data(), characters.size());
    used += characters.size();
    return *this;
  }
  RowText& operator<<(const char* characters) { return *this << std::string_view(characters); }

  std::string_view view() const { return {text.data(), used}; }
  std::size_t size() const { return used; }
  bool empty() const { return used == 0; }
  void clear() { used = 0; }
  /// The text so far, leaving this empty.
  std::string take();

 private:
  RowText& writeInteger(std::uint64_t value) {
    used = writeUnsigned(room(maxNumberTextSize), value) - text.data();
    return *this;
  }
  /// Where the next `count` characters go.
  char* room(std::size_t count) {
    if (text.size() - used < count) grow(count);
    return text.data() + used;
  }
  void grow(std::size_t count);

  /// Its size is the room; the first `used` characters are the text.
  std::string text;
  std::size_t used = 0;
};

}  // namespace quiva
