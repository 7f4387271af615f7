// One free-format (list-directed) write statement.
//
// Each line begins with one blank; integers are right-aligned in 12
// columns; doubles right-aligned in a 24-column field, in fixed notation
// with 15 significant digits followed by five blanks when
// 0.1 <= |x| < 1e15, otherwise one digit, the point, 15 digits and a
// three-digit exponent (0.01 -> "1.000000000000000E-002"); a complex value
// is a blank followed by (re,im) without inner blanks; logicals " T" / " F";
// texts unchanged, trailing blanks included; no other separators. A line
// ends before an item that would pass column 80 (the next line begins with
// its blank); an item too long for any line is written alone on its line.
// An empty statement writes a line holding one blank.
//
// Which notation a double gets is decided by its value rounded to 15
// significant digits (0.09999999999999999 prints as 0.100000000000000).
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/text_file.h"

namespace cmn {

class ListWriter {
 public:
  explicit ListWriter(LineSink& out);
  ~ListWriter();  // ends the statement if end() was not called
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  ListWriter& operator<<(std::int32_t v);
  ListWriter& operator<<(std::int64_t v);
  ListWriter& operator<<(double v);
  ListWriter& operator<<(bool v);
  ListWriter& operator<<(std::complex<double> v);
  ListWriter& operator<<(std::string_view v);
  ListWriter& operator<<(const char* v) { return *this << std::string_view(v); }
  ListWriter& operator<<(const std::string& v) { return *this << std::string_view(v); }

  // Ends the statement: writes the open line.
  void end();

 private:
  static constexpr std::size_t line_width = 80;
  void item(std::string_view text);
  void end_long_line();
  LineSink& out_;
  char line_[line_width];
  std::size_t length_ = 1;  // the leading blank
  bool long_line_ = false;  // an over-long item's line is open in the sink
  bool ended_ = false;
};

// One statement with the given items, e.g.
//   list_write(TextFile::standard_output(), "verbose =", verbose);
template <class... Args>
void list_write(LineSink& out, const Args&... args) {
  ListWriter w(out);
  (void)(w << ... << args);  // an empty pack is the empty statement
  w.end();
}

// The field of a double, and the bytes of a statement of `reals` doubles
// that fits one line (at most three): the leading blank, the fields and the
// line end.
inline constexpr std::size_t list_double_width = 24;
constexpr std::size_t list_line_bytes(int reals) { return 1 + list_double_width * std::size_t(reals) + 1; }

// The text of single items, as they appear in a line (without the line's
// leading blank), for tests and for writers that build lines themselves.
std::string list_int(std::int64_t v);
std::string list_double(double v);
std::string list_complex(std::complex<double> v);

}  // namespace cmn
