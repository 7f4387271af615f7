// One free-format (list-directed) read.
//
// A read starts on a new line and takes values separated by blanks,
// commas, tabs or line ends across as many lines as it needs; the rest of
// its last line is ignored. "/" ends the read early: the items not yet
// read keep their values (as does a null value between two commas).
// r*value repeats a value; r* alone stands for r null values. Texts are
// quoted ('...' or "...", a doubled quote standing for one; a quoted text
// may continue on the next line) or end at a blank, comma or "/".
// Logicals are T or F, also .TRUE. / .FALSE. (in either case), and
// nothing else. A real token read into an integer item truncates toward
// zero. Exponents may be written with E or D, or as a sign alone (1.0+5).
// Complex values are (re,im).
//
// A read consumes at least the line it starts on: a read that takes no item
// at all (an empty list, or a loop over zero items) still consumes one line
// when it ends, as a line skipped without reading a value.
//
// End of input while an item is expected throws EndOfFile (so does a read
// without items at the end of input); a token that is not a value of the
// item's kind throws TextError naming file and line.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/text_file.h"

namespace cmn {

class ListReader {
 public:
  // Begins the read: the next line of `src` is taken at the first item.
  explicit ListReader(LineSource& src);
  // Ends the read. A read that took no item consumes its line here (and
  // throws EndOfFile when there is none), unless an exception is already
  // on its way.
  ~ListReader() noexcept(false);
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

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
  enum class Kind { integer, real, logical, complex, text };
  struct Token {
    std::string_view text;
    bool quoted = false;  // a quoted text (only texts accept it)
  };

  // What the next item gets: nothing (a null value, or the read was ended
  // by "/"), the value of r*value once more, or a value starting at pos_.
  enum class Next { keep, repeated, fresh };
  Next advance();
  // The token of the next item; false when the item keeps its value.
  bool take(Next next, Kind kind, Token& tok);
  // Reads the next item of a numeric kind into v.
  template <class T>
  void read(T& v, Kind kind, bool (*parse)(std::string_view, T&), std::string_view expected);
  void next_line();
  bool skip_blanks_in_line();
  Token scan_value(Kind kind);
  void scan_quoted();
  std::string_view scan_parenthesised();
  [[noreturn]] void bad(std::string_view expected, const Token& tok) const;

  LineSource& src_;
  std::string_view line_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool slashed_ = false;
  bool after_value_ = false;  // a comma now only separates (no null value)
  long repeat_left_ = 0;      // remaining repetitions of r*value
  bool repeat_null_ = false;  // r* without a value: null values
  Token repeat_;              // the repeated value (its text in repeat_text_)
  std::string repeat_text_;
  std::string buffer_;  // quoted or parenthesised value gathered over lines
  int uncaught_;        // exceptions in flight when the read began
};

// Reads one whole line as a text (a read with layout (A)); throws EndOfFile
// at the end of input.
std::string read_line(LineSource& src);

}  // namespace cmn
