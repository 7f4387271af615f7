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
// A layout is parsed once (constructor; std::invalid_argument on a
// malformed text) and may be shared by any number of writes.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file.h"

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
  ~FormattedWriter();  // ends the statement if end() was not called
  FormattedWriter(const FormattedWriter&) = delete;
  FormattedWriter& operator=(const FormattedWriter&) = delete;

  FormattedWriter& operator<<(std::int32_t v);
  FormattedWriter& operator<<(std::int64_t v);
  FormattedWriter& operator<<(double v);
  FormattedWriter& operator<<(bool v);
  FormattedWriter& operator<<(std::complex<double> v);  // two real fields
  FormattedWriter& operator<<(std::string_view v);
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
  std::unique_ptr<State> st_;
};

template <class... Args>
void fmt_write(LineSink& out, const Layout& layout, const Args&... args) {
  FormattedWriter w(out, layout);
  (w << ... << args);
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
