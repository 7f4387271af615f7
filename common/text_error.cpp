#include "common/text_error.h"

static std::string describe(const std::string& file, long line, const std::string& what) {
  std::string s = file;
  if (line > 0) s += ", line " + std::to_string(line);
  return s + ": " + what;
}

TextError::TextError(std::string file, long line, const std::string& what)
    : std::runtime_error(describe(file, line, what)), file_(std::move(file)), line_(line) {}

EndOfFile::EndOfFile(std::string file, long line) : TextError(std::move(file), line, "end of file") {}
