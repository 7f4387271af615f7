// One free-format (list-directed) read.
//
// A read starts on a new line and takes values separated by blanks,
// commas, tabs or line ends across as many lines as it needs; the rest of
// its last line is ignored. "/" ends the read early: the items not yet
// read keep their values (as does a null value between two commas).
// r*value repeats a value. Texts are quoted ('...' or "...", a doubled
// quote standing for one) or end at a blank, comma or "/". Logicals are T
// or F, also .TRUE. / .FALSE. (only the first letter after an optional
// point counts). A real token read into an integer item truncates toward
// zero. Exponents may be written with E or D. Complex values are (re,im).
//
// End of input while an item is expected throws EndOfFile; a token that is
// not a value of the item's kind throws TextError naming file and line.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_file.h"

class ListReader {
 public:
  // Begins the read: the next line of `src` is taken at the first item.
  explicit ListReader(LineSource& src);

  ListReader& operator>>(std::int32_t& v);
  ListReader& operator>>(double& v);
  ListReader& operator>>(bool& v);
  ListReader& operator>>(std::complex<double>& v);
  // The whole text value, as long as it is (callers cut or pad where a
  // fixed-length text is meant).
  ListReader& operator>>(std::string& v);

  // A "/" has ended this read: further items are left unchanged.
  bool ended() const { return slashed_; }

 private:
  struct Token;
  bool next_token(std::string_view& tok, bool& null_value, bool for_text);
  [[noreturn]] void bad(std::string_view expected, std::string_view tok) const;

  LineSource& src_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool slashed_ = false;
  long repeat_left_ = 0;        // remaining repetitions of r*value
  std::string repeat_value_;    // the repeated token (empty for r* null)
  bool repeat_null_ = false;
  std::string buffer_;          // quoted text with doubled quotes resolved
};

// Reads one whole line as a text (a read with layout (A)); throws EndOfFile
// at the end of input.
std::string read_line(LineSource& src);
