/*
 * Writes the banner and turns a file name, a number or a duration into text. Only header() prints;
 * the other functions return strings and keep no state. getTime splits the seconds into units and
 * formats each count through toString, which takes 32-bit values.
 */
#include "main/RunTexts.h"

#include <sstream>

#include "base/Output.h"

namespace quiva {

void header() {
  out("\nQUIVA: SNP interaction analysis software, v2.50\n");
  out("-----------------------------------------------\n");
  out("\n");
}

std::string getDefaultLogFileName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  // The first character of the component is never taken as the dot.
  for (std::size_t p = name.size(); p > componentStart + 1; --p) {
    // Scanning backwards finds the last dot: "out/res.v2.txt" gives "out/res.v2.log", while ".res"
    // has no dot that counts and gives ".res.log".
    if (name[p - 1] == '.') return name.substr(0, p - 1) + ".log";
  }
  return name + ".log";
}

std::string toString(std::int32_t n) {
  std::ostringstream text;
  text << n;
  return text.str();
}

std::string getTime(double seconds) {
  // The fraction is dropped, so 59.9 counts as 59 seconds and 0.9 ends as "less than one second".
  const auto t = static_cast<std::int64_t>(seconds);
  const std::int64_t days = t / 86400;
  std::int64_t rest = t - days * 86400;
  const std::int64_t hours = rest / 3600;
  rest -= hours * 3600;
  const std::int64_t minutes = rest / 60;
  const std::int64_t secs = rest - minutes * 60;

  auto number = [](std::int64_t n) { return toString(static_cast<std::int32_t>(n)); };
  std::string text;
  if (days == 1) {
    text += "1 day";
  } else if (days > 1) {
    text += number(days) + " days";
  }
  if (hours > 0) {
    // "and" goes before the last unit that is not zero, a comma before the others: 90000 s gives
    // "1 day and 1 hour", 90061 s "1 day, 1 hour, 1 minute and 1 second".
    if (days != 0) text += (minutes != 0 || secs != 0) ? ", " : " and ";
    text += hours == 1 ? std::string("1 hour") : number(hours) + " hours";
  }
  if (minutes > 0) {
    if (!text.empty()) text += secs != 0 ? ", " : " and ";
    text += minutes == 1 ? std::string("1 minute") : number(minutes) + " minutes";
  }
  if (secs > 0) {
    if (!text.empty()) text += " and ";
    text += secs == 1 ? std::string("1 second") : number(secs) + " seconds";
  }
  if (text.empty()) text = "less than one second";
  return text;
}

}  // namespace quiva
