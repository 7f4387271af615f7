#include "common/text/text_error.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace cmn {

namespace {

// The message as one line of printable ASCII: a byte outside it (a control
// character, a NUL, binary junk read from a file) is shown as \xNN, so that
// the message is neither cut short nor garbles the terminal.
std::string printable(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      s += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      s += escaped;
    }
  }
  return s;
}

std::string describe(const std::string& file, const char* unit, long number, const std::string& what) {
  std::string s = file;
  if (number > 0) s += std::string(", ") + unit + " " + std::to_string(number);
  return printable(s + ": " + what);
}

}  // namespace

TextError::TextError(std::string file, long line, const std::string& what)
    : TextError(std::move(file), "line", line, what) {}

TextError::TextError(std::string file, const char* unit, long number, const std::string& what)
    : std::runtime_error(describe(file, unit, number, what)), file_(std::move(file)), line_(number), reason_(what) {}

EndOfFile::EndOfFile(std::string file, long line) : TextError(std::move(file), line, "end of file") {}

RecordError::RecordError(std::string file, long record, const std::string& what)
    : TextError(std::move(file), "record", record, what) {}

TextError system_failure(const std::string& name, const std::string& what, int reason) {
  return TextError(name, 0, reason != 0 ? what + " (" + std::strerror(reason) + ")" : what);
}

std::string message_number(double v) {
  // The sign of a NaN depends on the operation that made it, not on the
  // input: a message shows every NaN alike.
  if (std::isnan(v)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace cmn
