#include "base/RowText.h"

#include <algorithm>
#include <utility>

namespace quiva {

std::string RowText::take() {
  text.resize(used);
  used = 0;
  return std::exchange(text, {});
}

void RowText::grow(std::size_t count) {
  // Doubling keeps appending linear; 4 KiB at first holds dozens of rows.
  text.resize(std::max({std::size_t{4096}, 2 * text.size(), used + count}));
}

}  // namespace quiva
