/*
 * Builds the messages of text errors: the file name, then the unit and number when the number is
 * positive, then the reason; end-of-file and record errors are text errors with a fixed reason or
 * unit.
 */
#include "common/text_error.h"

#include <cstdio>

namespace cmn {

static std::string describe(const std::string& file, const char* unit, long number, const std::string& what) {
  std::string s = file;
  if (number > 0) s += std::string(", ") + unit + " " + std::to_string(number);
  return s + ": " + what;
}

TextError::TextError(std::string file, long line, const std::string& what) : TextError(std::move(file), "line", line, what) {}

TextError::TextError(std::string file, const char* unit, long number, const std::string& what)
    : std::runtime_error(describe(file, unit, number, what)), file_(std::move(file)), line_(number) {}

EndOfFile::EndOfFile(std::string file, long line) : TextError(std::move(file), line, "end of file") {}

RecordError::RecordError(std::string file, long record, const std::string& what)
    : TextError(std::move(file), "record", record, what) {}

// %g keeps six significant digits, so 0.1234567 shows as 0.123457 and 1e-12 stays 1e-12.
std::string message_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace cmn
