// Fixed-column layouts, written as in the programs' documentation:
//   static const Layout coord("(I4,TR1,I3,3(TR1,F12.6))");
//   fmt_write(file, coord, i, type, x, y, z);
//
// Descriptors: Iw, Iw.m (zero-padded to m digits), I (12 columns), Fw.d,
// Ew.d (0.ddd...E+xx; exponent beyond 99 as sign and three digits without
// the letter), Dw.d, ESw.d, Gw.d, Aw, A, L, Lw, TRn, nX, quoted text, "/",
// a closing "$" (the line stays open), r(...) groups and repeat counts on
// single descriptors (3F14.6). When values remain at the layout's end, a
// new line begins and the layout resumes at its last top-level group, or
// at its start when it has none; when the values run out, the line ends at
// the next field that needs a value. A value too wide for its field fills
// the field with asterisks.
//
// Reals are rounded correctly from the exact binary value (ties to even).
// A value that prints as zero carries a minus sign only when it is itself
// a negative zero (-0.0 in F5.2 is "-0.00", -0.001 is " 0.00"). NaN and
// infinities print as "NaN", "Inf" or "Infinity", right-aligned.
// Writing a value to a field of another kind (an integer to F, a real to
// I, ...) is a program fault: std::invalid_argument.
//
// A layout is parsed once (constructor; std::invalid_argument on a
// malformed text) and may be shared by any number of writes.
#pragma once

#include <complex>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text/text_file.h"

namespace cmn {

class Layout {
 public:
  explicit Layout(std::string_view text);
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;
  struct Program;  // parsed form
  const Program& program() const { return *program_; }

 private:
  std::unique_ptr<Program> program_;
};

// One formatted write statement: values are fed in order.
class FormattedWriter {
 public:
  FormattedWriter(LineSink& out, const Layout& layout);
  // Ends the statement if end() was not called (not while an exception
  // unwinds the stack); a failing sink may throw from here.
  ~FormattedWriter() noexcept(false);
  FormattedWriter(const FormattedWriter&) = delete;
  FormattedWriter& operator=(const FormattedWriter&) = delete;

  FormattedWriter& operator<<(std::int32_t v);
  FormattedWriter& operator<<(std::int64_t v);
  // Other integer types (size_t counters, long long, short ...).
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, std::int32_t> &&
           !std::same_as<T, std::int64_t>) FormattedWriter&
  operator<<(T v) {
    return *this << checked_int64(v);
  }
  FormattedWriter& operator<<(double v);
  FormattedWriter& operator<<(bool v);
  FormattedWriter& operator<<(std::complex<double> v);  // two real fields
  FormattedWriter& operator<<(std::string_view v);
  FormattedWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }  // a text of length 1
  FormattedWriter& operator<<(const char* v) { return *this << std::string_view(v); }
  FormattedWriter& operator<<(const std::string& v) { return *this << std::string_view(v); }
  template <class T>
  FormattedWriter& operator<<(std::span<T> values) {
    for (const auto& x : values) *this << x;
    return *this;
  }

  // Ends the statement: the fields up to the next data descriptor (texts,
  // blanks, line ends) are written, then the line ends unless the layout
  // closes with "$".
  void end();

  struct State;

 private:
  template <class T>
  static std::int64_t checked_int64(T v) {
    if (!std::in_range<std::int64_t>(v)) throw_integer_range();
    return static_cast<std::int64_t>(v);
  }
  [[noreturn]] static void throw_integer_range();

  // Taken from and returned to a per-thread pool, so that a write statement
  // reuses the line buffer of an earlier one.
  std::unique_ptr<State> st_;
};

// The general path of an Fw.d field (w columns, d decimals) appended to
// line, for writers that build their lines themselves.
void append_fixed_field(std::string& line, int w, int d, double v);

template <class... Args>
void fmt_write(LineSink& out, const Layout& layout, const Args&... args) {
  FormattedWriter w(out, layout);
  if constexpr (sizeof...(Args) > 0) (w << ... << args);
  w.end();
}

// The same write collected into a string (lines joined with LF, each line
// ended by LF unless left open by "$").
template <class... Args>
std::string fmt_string(const Layout& layout, const Args&... args) {
  StringSink s;
  fmt_write(s, layout, args...);
  return s.str();
}

}  // namespace cmn
