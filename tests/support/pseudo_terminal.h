// A pseudo-terminal for tests of what a program shows on a terminal: its
// terminal side goes to a program's standard streams, and everything
// written there is collected from the other side by a thread of its own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

class PseudoTerminal {
 public:
  // A terminal `columns` wide and 24 lines high.
  explicit PseudoTerminal(int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal side, for a program's streams.
  int terminal_fd() const;
  // Gives up the terminal side here: once every other holder has closed
  // it too (the program ended), all it received can be taken.
  void close_terminal();
  // Waits until the bytes received contain `text` (at most a minute);
  // false when they do not by then.
  bool wait_for(const std::string& text);
  // Everything received, once the terminal side is closed everywhere.
  std::string received();

  class Reader;

 private:
  int terminal_ = -1;
  std::unique_ptr<Reader> reader_;
};

// While an object lives, standard error (and, with output_too, standard
// output) of this process is the terminal side of `terminal`.
class StreamsOnTerminal {
 public:
  StreamsOnTerminal(const PseudoTerminal& terminal, bool output_too);
  ~StreamsOnTerminal();
  StreamsOnTerminal(const StreamsOnTerminal&) = delete;
  StreamsOnTerminal& operator=(const StreamsOnTerminal&) = delete;

 private:
  int saved_output_ = -1, saved_error_ = -1;
};

// What a terminal shows after receiving `bytes`: its lines (from the first
// written to the last, without trailing blanks and without the empty lines
// at the end). A carriage return takes the cursor to the start of its line,
// a line feed to the start of the next line (as the line discipline of a
// terminal adds a carriage return to it); other bytes overwrite the
// cursor's place.
std::vector<std::string> terminal_screen(const std::string& bytes);

// The texts drawn in place: every stretch that follows a carriage return up
// to the next carriage return or line feed, without the blanks at its end,
// the empty ones left out.
std::vector<std::string> lines_drawn_in_place(const std::string& bytes);

// Runs `binary` in `workdir` on `input` like run_program, with standard
// error on a pseudo-terminal `columns` wide (RunResult::err holds what it
// received) and standard output in RunResult::out, or on the same terminal
// with output_too (RunResult::out empty).
RunResult run_program_on_terminal(const std::string& binary, const std::string& input,
                                  const std::filesystem::path& workdir, const std::map<std::string, std::string>& env,
                                  int columns, bool output_too);

}  // namespace testing_support
