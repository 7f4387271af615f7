// Failures of the text and record layer, and the programs' own stops.
//
// TextError and its kinds are errors the programs do not catch themselves:
// main() reports them as one line on standard error and exits non-zero.
// ProgramStop is the programs' own ending (after the message the routine
// has already written): main() exits with its status, 0 for a normal end
// and 1 for an error (common/text/program_stop.h).
#pragma once

#include <stdexcept>
#include <string>

namespace cmn {

class TextError : public std::runtime_error {
 public:
  // file: the file name (or "standard input"); line: 1-based line number of
  // the line being read, 0 when no line applies; what: what was expected.
  // The message reads "file, line N: what" ("file: what" for line 0), with
  // every byte outside printable ASCII shown as \xNN.
  TextError(std::string file, long line, const std::string& what);
  const std::string& file() const { return file_; }
  long line() const { return line_; }
  // What was expected, without the file and the line.
  const std::string& reason() const { return reason_; }

 protected:
  // The position is named by `unit` ("line", "record").
  TextError(std::string file, const char* unit, long number, const std::string& what);

 private:
  std::string file_;
  long line_;
  std::string reason_;
};

// A read met the end of its file. The run loop treats the end of standard
// input as the normal end; everywhere else it is an error like any other.
class EndOfFile : public TextError {
 public:
  EndOfFile(std::string file, long line);
};

// A record file is short, truncated or has inconsistent length words.
// The message reads "file, record N: what" (line() holds N).
class RecordError : public TextError {
 public:
  RecordError(std::string file, long record, const std::string& what);
};

// A failed system call on file `name`: `what` ("cannot write file") and
// the system's reason, errno as the failed call left it ("cannot write file
// (No space left on device)"); `what` alone when there is no reason.
TextError system_failure(const std::string& name, const std::string& what, int reason);

// A real value as messages show it: up to 6 significant digits ("1e+300",
// "-0.25", "nan").
std::string message_number(double v);

class LineSink;

// The programs' own stop: the message (if any) has been written; the
// process ends with `status` (0 for a normal end, 1 for an error). A stop
// raised on a worker thread of a parallel loop instead keeps its message
// lines (each ended by LF) for `kept_for`, and the thread that takes up the
// results writes them (common/text/program_stop.h).
struct ProgramStop {
  int status = 0;
  LineSink* kept_for = nullptr;
  std::string kept_message = {};
};

}  // namespace cmn
