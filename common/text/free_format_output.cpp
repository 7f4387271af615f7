// Free-format (list-directed) writes: the text of each item and the
// breaking of a statement into lines of at most 80 columns.
#include "common/text/free_format_output.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace cmn {

namespace {

constexpr std::size_t int_width = 12;
// Fixed notation: 15 significant digits right-aligned in 19 columns, then
// five blanks.
constexpr int fixed_significant = 15;
constexpr std::size_t fixed_width = 19;
constexpr std::size_t fixed_tail = list_double_width - fixed_width;
// Exponent notation: one digit, the point, 15 digits, at least three
// exponent digits.
constexpr int exponent_decimals = 15;
constexpr int exponent_digits = 3;

// Room for any item but texts: a complex value is at most 2 + 2*24 + 2.
constexpr std::size_t item_buffer = 64;

// Copies `text` right-aligned into a field of `width` columns at `out`
// (wider texts are copied whole); returns the columns written.
std::size_t right_align(std::string_view text, std::size_t width, char* out) {
  std::size_t pad = text.size() < width ? width - text.size() : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text.data(), text.size());
  return pad + text.size();
}

std::size_t format_int(std::int64_t v, char* out) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, v);
  return right_align({digits, static_cast<std::size_t>(r.ptr - digits)}, int_width, out);
}

// |x| as d.ddd...E+ddd with `exponent_decimals` decimals.
std::size_t exponent_form(double a, char* out) {
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, exponent_decimals);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(r.ptr - sci)));
  std::size_t n = static_cast<std::size_t>(e - sci);
  std::memcpy(out, sci, n);
  out[n++] = 'E';
  out[n++] = e[1];  // sign
  std::size_t digits = static_cast<std::size_t>(r.ptr - (e + 2));
  for (std::size_t k = digits; k < exponent_digits; ++k) out[n++] = '0';
  std::memcpy(out + n, e + 2, digits);
  return n + digits;
}

// The 24-column field of a double.
std::size_t format_double(double x, char* out) {
  if (std::isnan(x)) return right_align("NaN", list_double_width, out);
  if (std::isinf(x)) return right_align(x < 0 ? "-Infinity" : "Infinity", list_double_width, out);
  char text[40];
  std::size_t n = 0;
  if (std::signbit(x)) text[n++] = '-';
  const double a = std::fabs(x);
  if (a != 0.0) {
    // Rounded to 15 significant digits: d.dddddddddddddde+XX. The rounded
    // value decides the notation.
    char sci[40];
    auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, fixed_significant - 1);
    const std::size_t e_at = fixed_significant + 1;
    int e10 = 0;
    std::from_chars(sci + e_at + (sci[e_at + 1] == '+' ? 2 : 1), r.ptr, e10);
    if (e10 >= -1 && e10 < fixed_significant) {
      // The same 15 digits in fixed notation: the rounding position is the same.
      char digits[fixed_significant];
      digits[0] = sci[0];
      std::memcpy(digits + 1, sci + 2, fixed_significant - 1);
      const std::size_t whole = e10 < 0 ? 0 : static_cast<std::size_t>(e10) + 1;
      if (whole == 0) text[n++] = '0';
      std::memcpy(text + n, digits, whole);
      n += whole;
      text[n++] = '.';
      std::memcpy(text + n, digits + whole, fixed_significant - whole);
      n += fixed_significant - whole;
      std::size_t w = right_align({text, n}, fixed_width, out);
      std::memset(out + w, ' ', fixed_tail);
      return w + fixed_tail;
    }
  }
  n += exponent_form(a, text + n);
  return right_align({text, n}, list_double_width, out);
}

// The double's text without the blanks of its field.
std::string_view bare_double(double x, char* buf) {
  std::string_view s(buf, format_double(x, buf));
  s.remove_prefix(s.find_first_not_of(' '));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// " (re,im)"
std::size_t format_complex(std::complex<double> v, char* out) {
  char re[item_buffer], im[item_buffer];
  std::string_view r = bare_double(v.real(), re), i = bare_double(v.imag(), im);
  std::size_t n = 0;
  out[n++] = ' ';
  out[n++] = '(';
  std::memcpy(out + n, r.data(), r.size());
  n += r.size();
  out[n++] = ',';
  std::memcpy(out + n, i.data(), i.size());
  n += i.size();
  out[n++] = ')';
  return n;
}

}  // namespace

ListWriter::ListWriter(LineSink& out) : out_(out) { line_[0] = ' '; }

ListWriter::~ListWriter() {
  if (ended_) return;
  try {
    end();
  } catch (...) {
    // A destructor must not throw; the statement was not ended explicitly.
  }
}

void ListWriter::item(std::string_view text) {
  if (long_line_) end_long_line();
  if (length_ + text.size() > line_width) {
    if (length_ > 1) {
      out_.put({line_, length_}, true);
      length_ = 1;
    }
    if (length_ + text.size() > line_width) {
      // Too long for any line: alone on its own line, not cut.
      out_.put(" ", false);
      out_.put(text, false);
      long_line_ = true;
      return;
    }
  }
  std::memcpy(line_ + length_, text.data(), text.size());
  length_ += text.size();
}

void ListWriter::end_long_line() {
  out_.put({}, true);
  long_line_ = false;
}

void ListWriter::end() {
  if (ended_) return;
  ended_ = true;
  if (long_line_)
    end_long_line();
  else
    out_.put({line_, length_}, true);
}

ListWriter& ListWriter::operator<<(std::int32_t v) { return *this << static_cast<std::int64_t>(v); }

ListWriter& ListWriter::operator<<(std::int64_t v) {
  char buf[item_buffer];
  item({buf, format_int(v, buf)});
  return *this;
}

ListWriter& ListWriter::operator<<(double v) {
  char buf[item_buffer];
  item({buf, format_double(v, buf)});
  return *this;
}

ListWriter& ListWriter::operator<<(bool v) {
  item(v ? " T" : " F");
  return *this;
}

ListWriter& ListWriter::operator<<(std::complex<double> v) {
  char buf[item_buffer];
  item({buf, format_complex(v, buf)});
  return *this;
}

ListWriter& ListWriter::operator<<(std::string_view v) {
  item(v);
  return *this;
}

std::string list_int(std::int64_t v) {
  char buf[item_buffer];
  return std::string(buf, format_int(v, buf));
}

std::string list_double(double v) {
  char buf[item_buffer];
  return std::string(buf, format_double(v, buf));
}

std::string list_complex(std::complex<double> v) {
  char buf[item_buffer];
  return std::string(buf, format_complex(v, buf));
}

}  // namespace cmn
