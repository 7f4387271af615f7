// Free-format (list-directed) reads: value separators, null values, "/",
// repeat counts, and the conversion of one token to an item's kind.
#include "common/text/free_format_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "common/text/text_error.h"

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

// Values converted where they stand, without a token: each returns the end
// of the value, or nullptr when the value does not end at a separator or
// the line end, is not finite, or is written in a form that only its token
// reads (a leading +, an exponent to translate, a repeat count). What they
// accept, the token's parse reads as the same value.

bool ends_value(const char* p, const char* end) { return p == end || is_separator(*p); }

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && is_blank(*p)) ++p;
  return p;
}

const char* real_in_place(const char* p, const char* end, double& v) {
  double x = 0.0;
  const auto r = std::from_chars(p, end, x, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(x)) return nullptr;
  v = x;
  return r.ptr;
}

const char* in_place(const char* p, const char* end, double& v) {
  double x = 0.0;
  const char* stop = real_in_place(p, end, x);
  if (!stop || !ends_value(stop, end)) return nullptr;
  v = x;
  return stop;
}

const char* in_place(const char* p, const char* end, std::int32_t& v) {
  std::int32_t x = 0;
  const auto r = std::from_chars(p, end, x);
  if (r.ec != std::errc() || !ends_value(r.ptr, end)) return nullptr;
  v = x;
  return r.ptr;
}

// "(re,im)" on one line, blanks allowed around either part.
const char* in_place(const char* p, const char* end, std::complex<double>& v) {
  if (*p != '(') return nullptr;
  double re = 0.0, im = 0.0;
  p = real_in_place(skip_blanks(p + 1, end), end, re);
  if (!p || (p = skip_blanks(p, end)) == end || *p != ',') return nullptr;
  p = real_in_place(skip_blanks(p + 1, end), end, im);
  if (!p || (p = skip_blanks(p, end)) == end || *p != ')') return nullptr;
  v = {re, im};
  return p + 1;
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
  // The fields of free-format files are padded with runs of spaces: eight
  // at a time while eight stand in a row.
  constexpr std::uint64_t eight_spaces = 0x2020202020202020u;
  for (std::uint64_t w; pos_ + 8 <= line_.size(); pos_ += 8) {
    std::memcpy(&w, line_.data() + pos_, 8);
    if (w != eight_spaces) break;
  }
  while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
  return pos_ < line_.size();
}

ListReader::Next ListReader::advance() {
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeat_null_ ? Next::keep : Next::repeated;
  }
  if (slashed_) return Next::keep;
  if (!started_) {
    next_line();
    started_ = true;
  }
  for (;;) {
    while (!skip_blanks_in_line()) next_line();
    char c = line_[pos_];
    if (c == '/') {
      slashed_ = true;
      return Next::keep;
    }
    if (c != ',') break;
    ++pos_;
    // A comma right after a value only separates; otherwise the item
    // before it is null.
    if (!after_value_) return Next::keep;
    after_value_ = false;
  }
  after_value_ = true;
  return Next::fresh;
}

bool ListReader::take(Next next, Kind kind, Token& tok) {
  if (next == Next::keep) return false;
  if (next == Next::repeated) {
    tok = repeat_;
    return true;
  }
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

template <class T>
void ListReader::read(T& v, Kind kind, bool (*parse)(std::string_view, T&), std::string_view expected) {
  const Next next = advance();
  if (next == Next::fresh) {
    // The common value, one that ends where a separator or the line end
    // stands, is converted where it stands; every other goes through its
    // token (repeat counts, translated exponents, errors).
    const char* end = line_.data() + line_.size();
    if (const char* stop = in_place(line_.data() + pos_, end, v)) {
      pos_ = std::size_t(stop - line_.data());
      return;
    }
  }
  Token t;
  if (take(next, kind, t) && (t.quoted || !parse(t.text, v))) bad(expected, t);
}

ListReader& ListReader::operator>>(std::int32_t& v) {
  read(v, Kind::integer, parse_integer, "an integer");
  return *this;
}

ListReader& ListReader::operator>>(double& v) {
  read(v, Kind::real, parse_real, "a real number");
  return *this;
}

ListReader& ListReader::operator>>(bool& v) {
  Token t;
  if (take(advance(), Kind::logical, t) && (t.quoted || !parse_logical(t.text, v))) bad("a logical value (T or F)", t);
  return *this;
}

ListReader& ListReader::operator>>(std::complex<double>& v) {
  read(v, Kind::complex, parse_complex, "a complex value (re,im)");
  return *this;
}

ListReader& ListReader::operator>>(std::string& v) {
  Token t;
  if (take(advance(), Kind::text, t)) v.assign(t.text);
  return *this;
}

std::string read_line(LineSource& src) {
  std::string_view line;
  if (!src.next_line(line)) throw EndOfFile(src.name(), src.line_number() + 1);
  return std::string(line);
}

}  // namespace cmn
