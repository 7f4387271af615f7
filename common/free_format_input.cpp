// Free-format (list-directed) reads: value separators, null values, "/",
// repeat counts, and the conversion of one token to an item's kind.
#include "common/free_format_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

#include "common/text_error.h"

namespace cmn {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Ends an undelimited token (a line end ends it too).
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A token that from_chars does not read as it stands: an exponent written
// with D or Q, or as a sign alone (1.0+5).
bool needs_translation(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') return true;
    if ((c == '+' || c == '-') && i > 0 && (is_digit(t[i - 1]) || t[i - 1] == '.')) return true;
  }
  return false;
}

// The whole of [first, last) as a finite double.
bool finite_real(const char* first, const char* last, double& v) {
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) {
    const std::string text(first, last);  // strtod needs the terminating zero
    v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v);
  }
  return r.ec == std::errc() && std::isfinite(v);
}

// A real constant: optional sign, digits with an optional point, and an
// optional exponent written with E, D or Q, or as a sign alone (1.0+5).
// Values below the smallest double read as zero; beyond the largest they
// are not accepted, and neither are NaN and infinities: no input of the
// programs has a use for them, and they would poison every sum they enter.
// The token is read where it stands; only one to be translated is copied.
bool parse_real(std::string_view t, double& v) {
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) return false;
  }
  if (!needs_translation(t)) return finite_real(t.data(), t.data() + t.size(), v);
  char small[64];
  std::string large;
  char* buf = small;
  if (2 * t.size() + 1 > sizeof small) {
    large.resize(2 * t.size() + 1);
    buf = large.data();
  }
  std::size_t n = 0;
  for (char c : t) {
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      c = 'e';
    } else if ((c == '+' || c == '-') && n > 0 && (is_digit(buf[n - 1]) || buf[n - 1] == '.')) {
      buf[n++] = 'e';
    }
    buf[n++] = c;
  }
  return finite_real(buf, buf + n, v);
}

// An integer constant, or a real one truncated toward zero.
bool parse_integer(std::string_view t, std::int32_t& v) {
  std::string_view digits = t;
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') return false;  // one sign only
  }
  std::int64_t x = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), x);
  if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max()) return false;
    v = static_cast<std::int32_t>(x);
    return true;
  }
  double d = 0.0;
  if (!parse_real(t, d) || !(d > -2147483649.0 && d < 2147483648.0)) return false;
  v = static_cast<std::int32_t>(d);
  return true;
}

// T or F, or .TRUE. / .FALSE., in either case. Any other token, also one
// that merely begins with T or F (TRUE, Tx, .T.), is no logical value: a
// misspelt answer must not pass as F.
bool parse_logical(std::string_view t, bool& v) {
  auto is = [t](std::string_view word) {
    return t.size() == word.size() && std::equal(t.begin(), t.end(), word.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == b;
           });
  };
  if (is("T") || is(".TRUE.")) {
    v = true;
    return true;
  }
  if (is("F") || is(".FALSE.")) {
    v = false;
    return true;
  }
  return false;
}

// "(re,im)", blanks allowed around either part.
bool parse_complex(std::string_view t, std::complex<double>& v) {
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
  t = t.substr(1, t.size() - 2);
  std::size_t comma = t.find(',');
  if (comma == std::string_view::npos) return false;
  double re = 0.0, im = 0.0;
  if (!parse_real(trim(t.substr(0, comma)), re) || !parse_real(trim(t.substr(comma + 1)), im)) return false;
  v = {re, im};
  return true;
}

}  // namespace

ListReader::ListReader(LineSource& src) : src_(src), uncaught_(std::uncaught_exceptions()) {}

ListReader::~ListReader() noexcept(false) {
  if (!started_ && std::uncaught_exceptions() == uncaught_) next_line();
}

void ListReader::next_line() {
  if (!src_.next_line(line_)) throw EndOfFile(src_.name(), src_.line_number() + 1);
  pos_ = 0;
}

// Skips blanks; true when a character remains on the line.
bool ListReader::skip_blanks_in_line() {
  while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
  return pos_ < line_.size();
}

bool ListReader::take(Kind kind, Token& tok) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeat_null_) return false;
    tok = repeat_;
    return true;
  }
  if (slashed_) return false;
  if (!started_) {
    next_line();
    started_ = true;
  }
  for (;;) {
    while (!skip_blanks_in_line()) next_line();
    char c = line_[pos_];
    if (c == '/') {
      slashed_ = true;
      return false;
    }
    if (c != ',') break;
    ++pos_;
    // A comma right after a value only separates; otherwise the item
    // before it is null.
    if (!after_value_) return false;
    after_value_ = false;
  }
  after_value_ = true;

  std::size_t star = pos_;
  while (star < line_.size() && is_digit(line_[star])) ++star;
  if (star == pos_ || star == line_.size() || line_[star] != '*') {
    tok = scan_value(kind);
    return true;
  }
  long count = 0;
  auto r = std::from_chars(line_.data() + pos_, line_.data() + star, count);
  if (r.ec != std::errc() || count <= 0) bad("a positive repeat count", {line_.substr(pos_, star + 1 - pos_)});
  pos_ = star + 1;
  repeat_left_ = count - 1;
  repeat_null_ = pos_ == line_.size() || is_separator(line_[pos_]);
  if (repeat_null_) return false;
  Token value = scan_value(kind);
  repeat_text_.assign(value.text);
  repeat_ = {repeat_text_, value.quoted};
  tok = repeat_;
  return true;
}

ListReader::Token ListReader::scan_value(Kind kind) {
  char c = line_[pos_];
  if (kind == Kind::text && (c == '\'' || c == '"')) {
    scan_quoted();
    return {buffer_, true};
  }
  if (kind == Kind::complex && c == '(') return {scan_parenthesised(), false};
  std::size_t end = pos_;
  while (end < line_.size() && !is_separator(line_[end])) ++end;
  Token t{line_.substr(pos_, end - pos_)};
  pos_ = end;
  return t;
}

// A quoted text into buffer_: a doubled quote stands for one; a line end
// inside the quotes adds nothing.
void ListReader::scan_quoted() {
  const char quote = line_[pos_++];
  buffer_.clear();
  for (;;) {
    std::size_t p = line_.find(quote, pos_);
    if (p == std::string_view::npos) {
      buffer_.append(line_.substr(pos_));
      next_line();
      continue;
    }
    buffer_.append(line_.substr(pos_, p - pos_));
    pos_ = p + 1;
    if (pos_ < line_.size() && line_[pos_] == quote) {
      buffer_.push_back(quote);
      ++pos_;
      continue;
    }
    return;
  }
}

// "(re,im)", possibly over several lines (a line end counts as a blank):
// a view of the line when it closes there, else gathered in buffer_.
std::string_view ListReader::scan_parenthesised() {
  std::size_t p = line_.find(')', pos_);
  if (p != std::string_view::npos) {
    const std::string_view value = line_.substr(pos_, p + 1 - pos_);
    pos_ = p + 1;
    return value;
  }
  buffer_.clear();
  for (;;) {
    buffer_.append(line_.substr(pos_));
    buffer_.push_back(' ');
    next_line();
    p = line_.find(')', pos_);
    if (p != std::string_view::npos) {
      buffer_.append(line_.substr(pos_, p + 1 - pos_));
      pos_ = p + 1;
      return buffer_;
    }
  }
}

void ListReader::bad(std::string_view expected, const Token& tok) const {
  std::string what = "expected ";
  what.append(expected).append(", read '").append(tok.text).append("'");
  throw TextError(src_.name(), src_.line_number(), what);
}

ListReader& ListReader::operator>>(std::int32_t& v) {
  Token t;
  if (take(Kind::integer, t) && (t.quoted || !parse_integer(t.text, v))) bad("an integer", t);
  return *this;
}

ListReader& ListReader::operator>>(double& v) {
  Token t;
  if (take(Kind::real, t) && (t.quoted || !parse_real(t.text, v))) bad("a real number", t);
  return *this;
}

ListReader& ListReader::operator>>(bool& v) {
  Token t;
  if (take(Kind::logical, t) && (t.quoted || !parse_logical(t.text, v))) bad("a logical value (T or F)", t);
  return *this;
}

ListReader& ListReader::operator>>(std::complex<double>& v) {
  Token t;
  if (take(Kind::complex, t) && (t.quoted || !parse_complex(t.text, v))) bad("a complex value (re,im)", t);
  return *this;
}

ListReader& ListReader::operator>>(std::string& v) {
  Token t;
  if (take(Kind::text, t)) v.assign(t.text);
  return *this;
}

std::string read_line(LineSource& src) {
  std::string_view line;
  if (!src.next_line(line)) throw EndOfFile(src.name(), src.line_number() + 1);
  return std::string(line);
}

}  // namespace cmn
