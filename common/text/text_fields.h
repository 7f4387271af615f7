// Numeric fields appended straight to a text buffer, byte for byte as the
// fixed-column layouts (common/text/fixed_format.h) and the free-format writes
// (common/text/free_format_output.h) give them, for writers of large files that
// build whole blocks of lines at once.
//
// The common cases take an exact integer path: the value scaled by a power
// of ten, its rounding error found with a fused multiply-add, rounded to an
// integer and printed digit by digit. Values where that path could differ
// go to the general formatter: exact ties (rounded to even there), -0.0,
// NaN and infinities, values too wide for their field (asterisks). The
// digits of free-format values below 1e-7 or from 1e16 on, where the power
// of ten is no longer exact, come from std::to_chars as in the general
// formatter, and are laid out here.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

namespace cmn {

// Iw: the integer right-aligned in w columns (asterisks when too wide).
void append_integer(std::string& out, int w, std::int64_t v);

// Fw.d: fixed notation with d decimals right-aligned in w columns.
void append_fixed(std::string& out, int w, int d, double v);

// The free-format text of a double as it stands inside a complex value,
// without the blanks of its field ("0.100000000000000", "-1.0E-003"
// style with fifteen decimals and three exponent digits).
void append_list_real(std::string& out, double v);

// The free-format item of a double: its 24-column field.
void append_list_double(std::string& out, double v);

// The free-format item of a complex value: " (re,im)".
void append_list_complex(std::string& out, std::complex<double> v);

// The columns of the open line of a free-format statement: each line
// begins with a blank, and a line ends before an item that would pass
// column 80 (an item longer than a line stands alone on its line).
class ListColumns {
 public:
  // Places an item of n columns; true when a new line begins before it.
  bool place(std::size_t n) {
    const bool new_line = length_ + n > line_width && length_ > 1;
    if (new_line) length_ = 1;
    length_ += n;
    return new_line;
  }

 private:
  static constexpr std::size_t line_width = 80;
  std::size_t length_ = 1;  // columns of the open line (its leading blank)
};

// One free-format write statement built into a buffer, for items shorter
// than a line (see ListColumns).
class ListText {
 public:
  // Starts the statement's first line at the end of out.
  explicit ListText(std::string& out);
  // Appends an item whose text is already at the end of out, from offset
  // `from` on: the line is ended before it when the item does not fit.
  void placed(std::size_t from);
  void end();  // ends the last line

 private:
  std::string& out_;
  ListColumns columns_;
};

}  // namespace cmn
