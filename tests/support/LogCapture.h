// What a piece of code prints, read back from the log buffer.
#pragma once

#include <string>

#include "base/Output.h"

namespace quiva::test {

/// While it lives, ordinary messages stay off the screen; text() is what
/// was printed, to the screen or as an error, since it was made.
class LogCapture {
 public:
  LogCapture() : start(getLogText().size()), wasOnScreen(isOutputToScreen()) { setOutputToScreen(false); }
  ~LogCapture() { setOutputToScreen(wasOnScreen); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return std::string(getLogText().substr(start)); }

 private:
  std::size_t start;
  bool wasOnScreen;
};

}  // namespace quiva::test
