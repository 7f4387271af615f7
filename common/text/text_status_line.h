// The status line: one line on the terminal that a long stage redraws in
// place (a carriage return, then the text) to show how far it has come.
// It lives on standard error, and only when standard error is a terminal;
// otherwise nothing is ever written, and standard output and every file
// are what they would be without it.
//
// Text that goes to standard output or standard error meanwhile (through
// TextFile) is kept apart from it: the line is wiped before the text is
// written (for standard output only when that is a terminal too) and comes
// back at its next update; while a line of standard output on the terminal
// is still open, the status line is not drawn. Only carriage returns and
// blanks are used, no terminal control sequences.
#pragma once

#include <mutex>
#include <string_view>

namespace cmn::status_line {

// Takes the status line for a stage, on the thread that writes the
// program's output: true when standard error is a terminal and no other
// stage holds the line, false otherwise (nothing is shown then).
bool open();
// Draws `text` in place of the line shown, cut to the terminal's width;
// from any thread while the line is open, nothing otherwise.
void show(std::string_view text);
// Wipes the line and gives it up (the thread of open(), once no other
// thread draws).
void close();

enum class Stream { output, error };

// Held while TextFile writes to standard output or standard error: the
// status line is wiped first and not drawn until the text is out. Costs
// nothing but a flag test while no stage holds the line.
class StreamWrite {
 public:
  // For `text`, ended by a line end when ends_line.
  StreamWrite(Stream stream, std::string_view text, bool ends_line);
  ~StreamWrite();
  StreamWrite(const StreamWrite&) = delete;
  StreamWrite& operator=(const StreamWrite&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  Stream stream_;
  bool opens_line_, ends_line_;
};

}  // namespace cmn::status_line
