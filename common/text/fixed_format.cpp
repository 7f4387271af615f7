// Fixed-column layouts: parsing a layout text into a small program of
// instructions, and running that program against the values of one write
// statement.
#include "common/text/fixed_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace cmn {

namespace {

enum class Op : std::uint8_t {
  text,         // literal text or blanks (TRn, nX, quoted text)
  line_end,     // "/" (repeat times)
  group_begin,  // "r(": the group is run repeat times
  group_end,    // its ")"
  data,         // a field that takes a value
  keep_open,    // closing "$"
  finish,       // the layout's final parenthesis
};

enum class Field : std::uint8_t { i, f, e, d, es, g, a, l };

struct Instr {
  Op op = Op::finish;
  Field field = Field::i;
  int w = 0;                               // field width; -1 for A without width
  int d = 0;                               // decimals (F, E, D, ES), significant digits (G), minimum digits (I)
  int repeat = 1;                          // data, line_end, group_begin
  std::size_t text_pos = 0, text_len = 0;  // text
  bool blanks = false;                     // TRn / nX: a move of the position, not text
};

// Nesting of parenthesised groups inside the outer parentheses.
constexpr int max_depth = 16;
// Widths and decimals of numeric fields; bounds the stack buffers below.
constexpr int max_numeric_width = 255;
constexpr int max_count = 1000000;
// Large enough for any numeric field: w + 1 characters of fixed notation,
// or d + 1 significant digits with point and exponent.
constexpr std::size_t number_buffer = 2 * max_numeric_width + 16;

[[noreturn]] void malformed(std::string_view text, const std::string& why) {
  throw std::invalid_argument("layout \"" + std::string(text) + "\": " + why);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

struct Layout::Program {
  std::vector<Instr> code;
  std::string texts;          // literal texts, referenced by offset
  std::size_t reversion = 0;  // where the layout resumes when values remain at its end
};

namespace {

// Recursive-descent reader of a layout text. Blanks outside quoted texts
// carry no meaning and are removed first.
class LayoutParser {
 public:
  LayoutParser(std::string_view text, Layout::Program& p) : original_(text), p_(p) {
    char quote = 0;
    for (char c : text) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ' ' || c == '\t') {
        continue;
      }
      s_.push_back(c);
    }
  }

  void parse() {
    if (peek() != '(') fail("must begin with '('");
    ++pos_;
    parse_list(0);
    if (pos_ != s_.size()) fail("text after the closing parenthesis");
    emit(Instr{.op = Op::finish});
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    malformed(original_, why + " (at column " + std::to_string(pos_ + 1) + ")");
  }

  char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  std::size_t emit(const Instr& in) {
    p_.code.push_back(in);
    return p_.code.size() - 1;
  }

  // An unsigned count, or -1 when no digit follows.
  int read_count() {
    if (!is_digit(peek())) return -1;
    long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (s_[pos_++] - '0');
      if (v > max_count) fail("number too large");
    }
    return static_cast<int>(v);
  }

  int require_count(const char* what) {
    int v = read_count();
    if (v < 0) fail(std::string("missing ") + what);
    return v;
  }

  // Items separated by commas up to the closing parenthesis (consumed).
  // A comma is optional before and after "/", and before "$".
  void parse_list(int depth) {
    if (peek() == ')') {
      ++pos_;
      return;
    }
    for (;;) {
      const bool slash = parse_item(depth);
      const char c = peek();
      if (c == ')') {
        ++pos_;
        return;
      }
      if (c == ',') {
        ++pos_;
        if (peek() == ')' || peek() == ',') fail("empty item");
        continue;
      }
      if (!slash && c != '/' && c != '$') fail("expected ',' or ')'");
    }
  }

  // One item; true when it was "/".
  bool parse_item(int depth) {
    const int r = read_count();
    if (r == 0) fail("repeat count 0");
    const int repeat = r < 0 ? 1 : r;
    const char c = upper(peek());
    if (c == '(') {
      ++pos_;
      parse_group(depth, repeat);
    } else if (c == '\'' || c == '"') {
      parse_quoted(repeat);
    } else if (c == '/') {
      ++pos_;
      emit(Instr{.op = Op::line_end, .repeat = repeat});
      return true;
    } else if (c == '$') {
      if (r >= 0) fail("repeat count on '$'");
      ++pos_;
      if (depth != 0 || peek() != ')' || pos_ + 1 != s_.size()) fail("'$' must close the layout");
      emit(Instr{.op = Op::keep_open});
    } else if (c == 'X') {
      ++pos_;
      emit_blanks(repeat);
    } else if (c == 'T' && upper(peek(1)) == 'R') {
      if (r >= 0) fail("repeat count on TR");
      pos_ += 2;
      emit_blanks(require_count("TR width"));
    } else {
      parse_field(repeat);
    }
    return false;
  }

  void parse_group(int depth, int repeat) {
    if (depth + 1 > max_depth) fail("groups nested too deeply");
    const std::size_t begin = emit(Instr{.op = Op::group_begin, .repeat = repeat});
    parse_list(depth + 1);
    emit(Instr{.op = Op::group_end});
    if (depth == 0) p_.reversion = begin;
  }

  void emit_text(std::string_view text, int repeat) {
    const std::size_t at = p_.texts.size();
    for (int k = 0; k < repeat; ++k) p_.texts.append(text);
    emit(Instr{.op = Op::text, .text_pos = at, .text_len = p_.texts.size() - at});
  }

  void emit_blanks(int n) {
    const std::size_t at = p_.texts.size();
    p_.texts.append(static_cast<std::size_t>(n), ' ');
    emit(Instr{.op = Op::text, .text_pos = at, .text_len = static_cast<std::size_t>(n), .blanks = true});
  }

  // '...' or "..."; a doubled quote stands for one.
  void parse_quoted(int repeat) {
    const char quote = s_[pos_++];
    std::string text;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated quoted text");
      const char c = s_[pos_++];
      if (c == quote) {
        if (peek() != quote) break;
        ++pos_;
      }
      text.push_back(c);
    }
    emit_text(text, repeat);
  }

  void parse_field(int repeat) {
    Instr in{.op = Op::data, .repeat = repeat};
    const char c = upper(peek());
    ++pos_;
    switch (c) {
      case 'I':
        in.field = Field::i;
        in.w = read_count();
        in.d = 1;
        if (in.w < 0) {
          in.w = 12;
        } else if (peek() == '.') {
          ++pos_;
          in.d = require_count("minimum digits");
          if (in.d > in.w) fail("minimum digits exceed the width");
        }
        check_numeric_width(in.w);
        break;
      case 'F':
        in.field = Field::f;
        read_width_decimals(in, 0);
        break;
      case 'E':
        if (upper(peek()) == 'S') {
          ++pos_;
          in.field = Field::es;
          read_width_decimals(in, 0);
        } else {
          in.field = Field::e;
          read_width_decimals(in, 1);
        }
        break;
      case 'D':
        in.field = Field::d;
        read_width_decimals(in, 1);
        break;
      case 'G':
        in.field = Field::g;
        read_width_decimals(in, 1);
        break;
      case 'A':
        in.field = Field::a;
        in.w = read_count();  // -1: the text's own length
        break;
      case 'L':
        in.field = Field::l;
        in.w = read_count();
        if (in.w < 0) in.w = 2;
        break;
      default:
        --pos_;
        fail("unknown descriptor");
    }
    if (in.w == 0) fail("field width 0");
    emit(in);
  }

  void read_width_decimals(Instr& in, int min_decimals) {
    in.w = require_count("field width");
    if (peek() != '.') fail("missing '.d'");
    ++pos_;
    in.d = require_count("decimals");
    if (in.d < min_decimals) fail("too few digits");
    check_numeric_width(in.w);
    if (in.d > max_numeric_width) fail("too many digits");
  }

  void check_numeric_width(int w) {
    if (w > max_numeric_width) fail("field too wide");
  }

  std::string_view original_;
  Layout::Program& p_;
  std::string s_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Fields. Each appends exactly w characters to the line (A without width:
// the text's own length).

void put_stars(std::string& line, int w) { line.append(static_cast<std::size_t>(w), '*'); }

// Writes [-][0]text right-aligned in w columns. The zero (before a point)
// is optional: it is dropped when the field has no room for it. Returns
// false, writing nothing, when the rest does not fit either.
bool put_signed(std::string& line, int w, bool minus, bool optional_zero, std::string_view text) {
  std::size_t len = text.size() + (minus ? 1 : 0) + (optional_zero ? 1 : 0);
  const auto width = static_cast<std::size_t>(w);
  if (len > width && optional_zero) {
    optional_zero = false;
    --len;
  }
  if (len > width) return false;
  line.append(width - len, ' ');
  if (minus) line.push_back('-');
  if (optional_zero) line.push_back('0');
  line.append(text);
  return true;
}

void put_right(std::string& line, int w, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(w)) return put_stars(line, w);
  line.append(static_cast<std::size_t>(w) - text.size(), ' ');
  line.append(text);
}

// NaN and infinities in any real field; false for finite values.
bool put_special(std::string& line, int w, double v) {
  if (std::isnan(v)) {
    put_right(line, w, "NaN");
  } else if (std::isinf(v)) {
    const bool minus = v < 0;
    if (w >= 8 + (minus ? 1 : 0)) {
      put_right(line, w, minus ? "-Infinity" : "Infinity");
    } else {
      put_right(line, w, minus ? "-Inf" : "Inf");
    }
  } else {
    return false;
  }
  return true;
}

void write_integer(std::string& line, const Instr& f, std::int64_t v) {
  char digits[24];
  const std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, mag).ptr - digits);
  if (mag == 0 && f.d == 0) n = 0;  // Iw.0 writes zero as blanks only
  const int zeros = f.d > n ? f.d - n : 0;
  const int len = (v < 0 ? 1 : 0) + zeros + n;
  if (len > f.w) return put_stars(line, f.w);
  line.append(static_cast<std::size_t>(f.w - len), ' ');
  if (v < 0) line.push_back('-');
  line.append(static_cast<std::size_t>(zeros), '0');
  line.append(digits, static_cast<std::size_t>(n));
}

// A minus sign for negative values, except those whose printed digits are
// all zero; a negative zero keeps it.
bool shows_minus(double v, std::string_view digits) {
  if (!std::signbit(v)) return false;
  if (v == 0.0) return true;
  return digits.find_first_of("123456789") != std::string_view::npos;
}

}  // namespace

void append_fixed_field(std::string& line, int w, int d, double v) {
  if (put_special(line, w, v)) return;
  char buf[number_buffer];
  // Anything longer than w + 1 characters (a leading zero may be dropped)
  // cannot fit: to_chars then reports the buffer too small.
  const auto r = std::to_chars(buf, buf + w + 1, std::fabs(v), std::chars_format::fixed, d);
  if (r.ec != std::errc()) return put_stars(line, w);
  char* end = r.ptr;
  if (d == 0) *end++ = '.';  // to_chars writes no point without decimals
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const bool minus = shows_minus(v, text);
  const bool optional_zero = d > 0 && text[0] == '0';
  if (optional_zero) text.remove_prefix(1);
  if (!put_signed(line, w, minus, optional_zero, text)) put_stars(line, w);
}

namespace {

// A finite value rounded to n significant digits: digits d1..dn and the
// decimal exponent e of d1.d2...dn x 10^e (0 for zero).
struct Significant {
  char digits[number_buffer];
  int n = 0;
  int exponent = 0;
};

void round_significant(double v, int n, Significant& s) {
  char buf[number_buffer];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, n - 1);
  const char* p = buf;
  s.n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') s.digits[s.n++] = *p;
  }
  ++p;  // 'e'
  std::from_chars(p + (*p == '+' ? 1 : 0), r.ptr, s.exponent);
}

// Appends the exponent part of E, D and ES fields: letter, sign and two
// digits, or sign and three digits without the letter beyond 99. False
// when the exponent has more than three digits.
bool append_exponent(char*& out, char letter, int e) {
  const int mag = e < 0 ? -e : e;
  if (mag > 999) return false;
  if (mag <= 99) *out++ = letter;
  *out++ = e < 0 ? '-' : '+';
  if (mag > 99) *out++ = static_cast<char>('0' + mag / 100);
  *out++ = static_cast<char>('0' + mag / 10 % 10);
  *out++ = static_cast<char>('0' + mag % 10);
  return true;
}

// Ew.d and Dw.d: 0.d1...dd x 10^exponent from d significant digits.
void put_exponent_form(std::string& line, int w, double v, const Significant& s, char letter) {
  char buf[number_buffer];
  char* out = buf;
  *out++ = '.';
  for (int k = 0; k < s.n; ++k) *out++ = s.digits[k];
  const int e = v == 0.0 ? 0 : s.exponent + 1;
  if (!append_exponent(out, letter, e)) return put_stars(line, w);
  const std::string_view text(buf, static_cast<std::size_t>(out - buf));
  if (!put_signed(line, w, std::signbit(v), true, text)) put_stars(line, w);
}

void write_exponent(std::string& line, int w, int d, double v, char letter) {
  if (put_special(line, w, v)) return;
  Significant s;
  round_significant(v, d, s);
  put_exponent_form(line, w, v, s, letter);
}

// ESw.d: d1.d2...d(d+1) x 10^exponent.
void write_scientific(std::string& line, int w, int d, double v) {
  if (put_special(line, w, v)) return;
  Significant s;
  round_significant(v, d + 1, s);
  char buf[number_buffer];
  char* out = buf;
  *out++ = s.digits[0];
  *out++ = '.';
  for (int k = 1; k < s.n; ++k) *out++ = s.digits[k];
  if (!append_exponent(out, 'E', s.exponent)) return put_stars(line, w);
  const std::string_view text(buf, static_cast<std::size_t>(out - buf));
  if (!put_signed(line, w, std::signbit(v), false, text)) put_stars(line, w);
}

// Gw.d: the value rounded to d significant digits decides the form. From
// 0.1 up to below 10^d: fixed notation with those d digits in w-4 columns
// and four blanks; otherwise, zero included, Ew.d.
void write_general(std::string& line, int w, int d, double v) {
  if (put_special(line, w, v)) return;
  constexpr int trailing_blanks = 4;
  Significant s;
  round_significant(v, d, s);
  if (v == 0.0 || s.exponent < -1 || s.exponent >= d) return put_exponent_form(line, w, v, s, 'E');
  // s.exponent + 1 digits before the point (none below 1).
  char buf[number_buffer];
  char* out = buf;
  const int before = s.exponent + 1;
  for (int k = 0; k < before; ++k) *out++ = s.digits[k];
  *out++ = '.';
  for (int k = before; k < s.n; ++k) *out++ = s.digits[k];
  const std::string_view text(buf, static_cast<std::size_t>(out - buf));
  if (w > trailing_blanks && put_signed(line, w - trailing_blanks, std::signbit(v), before == 0, text)) {
    line.append(trailing_blanks, ' ');
  } else {
    put_stars(line, w);
  }
}

void write_real(std::string& line, const Instr& f, double v) {
  switch (f.field) {
    case Field::f:
      return append_fixed_field(line, f.w, f.d, v);
    case Field::e:
      return write_exponent(line, f.w, f.d, v, 'E');
    case Field::d:
      return write_exponent(line, f.w, f.d, v, 'D');
    case Field::es:
      return write_scientific(line, f.w, f.d, v);
    case Field::g:
      return write_general(line, f.w, f.d, v);
    default:
      return;  // I, A and L take no real value (checked by the caller)
  }
}

void write_text(std::string& line, const Instr& f, std::string_view v) {
  if (f.w < 0) {
    line.append(v);
  } else if (v.size() >= static_cast<std::size_t>(f.w)) {
    line.append(v.substr(0, static_cast<std::size_t>(f.w)));
  } else {
    line.append(static_cast<std::size_t>(f.w) - v.size(), ' ');
    line.append(v);
  }
}

void write_logical(std::string& line, const Instr& f, bool v) {
  line.append(static_cast<std::size_t>(f.w - 1), ' ');
  line.push_back(v ? 'T' : 'F');
}

enum class ValueKind { integer, real, logical, text };

bool accepts(Field f, ValueKind k) {
  switch (k) {
    case ValueKind::integer:
      return f == Field::i;
    case ValueKind::real:
      return f == Field::f || f == Field::e || f == Field::d || f == Field::es || f == Field::g;
    case ValueKind::logical:
      return f == Field::l;
    case ValueKind::text:
      return f == Field::a;
  }
  return false;
}

const char* kind_name(ValueKind k) {
  switch (k) {
    case ValueKind::integer:
      return "an integer";
    case ValueKind::real:
      return "a real";
    case ValueKind::logical:
      return "a logical";
    case ValueKind::text:
      return "a text";
  }
  return "";
}

}  // namespace

Layout::Layout(std::string_view text) : program_(std::make_unique<Program>()) { LayoutParser(text, *program_).parse(); }
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

// The position of one write statement in its layout.
struct FormattedWriter::State {
  struct Loop {
    std::size_t begin;  // index of the group_begin
    int left;           // passes still to make, this one included
  };

  const Layout::Program* prog = nullptr;
  LineSink* out = nullptr;
  std::string line;       // the line being built; its buffer is reused
  std::size_t pc = 0;     // next instruction
  std::size_t field = 0;  // the data instruction last reached
  int field_left = 0;     // values that data instruction still takes
  // Blanks of TRn/nX not yet written: a position move becomes blanks only
  // when something is written after it, so a line never ends in them.
  std::size_t pending_blanks = 0;
  std::array<Loop, max_depth> loops{};
  int depth = 0;
  bool took_value = false;  // since the start or the last reversion
  bool keep_open = false;
  bool ended = false;
  int uncaught = 0;

  void start(LineSink& sink, const Layout::Program& p) {
    prog = &p;
    out = &sink;
    line.clear();
    pc = field = 0;
    pending_blanks = 0;
    field_left = depth = 0;
    took_value = keep_open = ended = false;
    uncaught = std::uncaught_exceptions();
  }

  void end_line() {
    out->put(line, true);
    line.clear();
    pending_blanks = 0;
  }

  void place_pending_blanks() {
    line.append(pending_blanks, ' ');
    pending_blanks = 0;
  }

  // Runs the layout up to the next field that needs a value and returns
  // it. Without a pending value the run stops at the final parenthesis
  // (nullptr); with one, a new line begins there and the layout resumes at
  // its reversion point.
  const Instr* advance(bool value_pending) {
    const auto& code = prog->code;
    if (field_left > 0) return &code[field];
    for (;;) {
      const Instr& in = code[pc];
      switch (in.op) {
        case Op::text:
          if (in.blanks) {
            pending_blanks += in.text_len;
          } else {
            place_pending_blanks();
            line.append(prog->texts, in.text_pos, in.text_len);
          }
          ++pc;
          break;
        case Op::line_end:
          for (int k = 0; k < in.repeat; ++k) end_line();
          ++pc;
          break;
        case Op::group_begin:
          loops[static_cast<std::size_t>(depth++)] = Loop{pc, in.repeat};
          ++pc;
          break;
        case Op::group_end: {
          Loop& top = loops[static_cast<std::size_t>(depth - 1)];
          if (--top.left > 0) {
            pc = top.begin + 1;
          } else {
            --depth;
            ++pc;
          }
          break;
        }
        case Op::data:
          field = pc++;
          field_left = in.repeat;
          return &in;
        case Op::keep_open:
          keep_open = true;
          ++pc;
          break;
        case Op::finish:
          if (!value_pending) return nullptr;
          if (!took_value) throw std::invalid_argument("layout has no field for the value");
          end_line();
          pc = prog->reversion;
          took_value = false;
          break;
      }
    }
  }

  // The field that takes the next value, checked against its kind.
  const Instr& take(ValueKind kind) {
    if (ended) throw std::logic_error("value written after the end of a formatted write");
    const Instr& f = *advance(true);
    if (!accepts(f.field, kind)) {
      throw std::invalid_argument(std::string(kind_name(kind)) + " value written to a field of another kind");
    }
    --field_left;
    took_value = true;
    place_pending_blanks();
    return f;
  }
};

namespace {

// Idle states of finished write statements, kept with their line buffers.
thread_local std::vector<std::unique_ptr<FormattedWriter::State>> idle_states;

}  // namespace

FormattedWriter::FormattedWriter(LineSink& out, const Layout& layout) {
  if (idle_states.empty()) {
    st_ = std::make_unique<State>();
  } else {
    st_ = std::move(idle_states.back());
    idle_states.pop_back();
  }
  st_->start(out, layout.program());
}

FormattedWriter::~FormattedWriter() noexcept(false) {
  if (!st_->ended && std::uncaught_exceptions() == st_->uncaught) end();
  idle_states.push_back(std::move(st_));
}

void FormattedWriter::throw_integer_range() {
  throw std::invalid_argument("integer value out of the range of a 64-bit integer");
}

FormattedWriter& FormattedWriter::operator<<(std::int32_t v) { return *this << static_cast<std::int64_t>(v); }

FormattedWriter& FormattedWriter::operator<<(std::int64_t v) {
  write_integer(st_->line, st_->take(ValueKind::integer), v);
  return *this;
}

FormattedWriter& FormattedWriter::operator<<(double v) {
  write_real(st_->line, st_->take(ValueKind::real), v);
  return *this;
}

FormattedWriter& FormattedWriter::operator<<(bool v) {
  write_logical(st_->line, st_->take(ValueKind::logical), v);
  return *this;
}

FormattedWriter& FormattedWriter::operator<<(std::complex<double> v) { return *this << v.real() << v.imag(); }

FormattedWriter& FormattedWriter::operator<<(std::string_view v) {
  write_text(st_->line, st_->take(ValueKind::text), v);
  return *this;
}

void FormattedWriter::end() {
  State& s = *st_;
  if (s.ended) return;
  s.ended = true;
  s.advance(false);
  s.out->put(s.line, !s.keep_open);
  s.line.clear();
  s.pending_blanks = 0;
}

}  // namespace cmn
