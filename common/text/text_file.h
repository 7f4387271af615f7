// Sequential text files with the conventions of the programs' working
// directory.
//
// - Opening a missing file with OpenStatus::unknown makes nothing under
//   its name: a read meets end of file and creates nothing, the file
//   appears when its first text is written out (renamed into place), and
//   one closed without a read or write appears empty. OpenStatus::old
//   requires the file to exist (TextError otherwise).
// - Opening a file that is still open returns the same object at its
//   current position (ENERGY.DAT collects all runs of one execution).
// - The first write after opening or rewinding truncates the file at the
//   current position.
// - close(true) deletes the file.
// - A rewrite from the start of a regular file is written beside it
//   (<name>.tmp) and takes its name at the next flush, rewind or close (or
//   at the program's end): a process killed before leaves the earlier file
//   whole, never a half-written one. Writing on after a read position
//   changes the file in place (an appended log), as does any write to a
//   link, device or pipe.
//
// Reads are line based: a free-format or whole-line read takes the next
// line (LineSource); writes hand complete or open lines to a LineSink.
// Lines are the bytes between line feeds, kept as they are (a CR before
// the LF stays); a last line without LF still counts. A file is opened at
// its first read and read a chunk at a time, so that a large file takes no
// more memory than its longest line. Writing a file ends it: reads before the
// next rewind meet end of file.
//
// Standard input is read line by line as the answers arrive. Standard
// output is flushed at every line end, before every read of standard input
// and before every write to standard error, so prompts and progress appear
// at once and in order; standard error is unbuffered. Both wipe the status
// line of a running stage before they write (common/text/text_status_line.h).
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cmn {

// Where lines come from: a file, standard input, or a string (tests,
// command-line arguments read as numbers).
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end; false at end of input. The view
  // stays valid until the next call.
  virtual bool next_line(std::string_view& line) = 0;
  // Name used in error messages ("standard input" for stdin).
  virtual const std::string& name() const = 0;
  // Number of the line last returned (1-based; 0 before the first).
  virtual long line_number() const = 0;
};

// Where lines go: a file, standard output/error, or a string.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Appends text to the current line; end_line ends the line with LF.
  virtual void put(std::string_view text, bool end_line) = 0;
  virtual const std::string& name() const = 0;
};

enum class OpenStatus { unknown, old };

// A rewrite of file `name` may be written beside it and renamed into place:
// the name is free or names a regular file. A link, a device or a pipe is
// written in place, so that it stays what it is.
bool rewrite_beside(const std::string& name);

// The key under which an open file is known: its absolute, normalised path,
// so that "./x" and "x" name the same open file.
std::string file_registry_key(const std::string& name);

class TextFile final : public LineSource, public LineSink {
 public:
  // Opens (or returns the already open) file `name`; see the conventions
  // above. Throws TextError for OpenStatus::old when the file is missing.
  static TextFile& open(const std::string& name, OpenStatus status = OpenStatus::unknown);
  // The file is currently open through open().
  static bool is_open(const std::string& name);
  // Something carries the name: a file, or a directory (which open()
  // refuses as one). A missing-file message is for a name that is free.
  static bool exists(const std::string& name);
  // Why a file of this name could not be written or created now (the
  // system's reason, "Permission denied" for instance); empty when it can.
  // Nothing is changed: a file created to find out is removed again.
  static std::string write_failure(const std::string& name);
  // The same for reading an existing file; a directory cannot be read.
  static std::string read_failure(const std::string& name);

  static TextFile& standard_input();
  static TextFile& standard_output();
  static TextFile& standard_error();

  bool next_line(std::string_view& line) override;
  const std::string& name() const override;
  long line_number() const override;
  void put(std::string_view text, bool end_line) override;

  void rewind();
  // Ends the file at the current position as the first write does, also
  // when no text follows (a file opened as new is emptied when closed).
  void truncate();
  // Closes the file (flushing what was written); with remove it is deleted.
  // Closing standard streams only flushes them.
  void close(bool remove = false);
  void flush();
  // Closes the file without writing out a rewrite in flight: the earlier
  // file stays whole. Never throws (for a close on a failure path).
  void abandon();
  // For a run that fails: every open file is abandoned.
  static void abandon_rewrites();

  ~TextFile() override;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  struct Impl;

 private:
  explicit TextFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whole-file access for per-energy stores that one statement writes or reads
// in one go and that several threads touch at once: these keep no entry in
// the table of open files, so a file may be read by several threads at the
// same time. write_whole_file replaces the file by `text`; read_whole_file
// returns its content and, like a read of a missing file, throws EndOfFile
// when the file does not exist.
void write_whole_file(const std::string& name, std::string_view text);
std::string read_whole_file(const std::string& name);

// Replaces the content of file `name` by the pieces of text, one after the
// other, as a rewrite of TextFile from the start does (written beside it
// and renamed into place where rewrite_beside allows, in place otherwise)
// but without an entry in the table of open files, so that another thread
// may write the file while the program goes on. A failure throws the
// TextError of a failed TextFile write, and leaves the earlier file whole.
void rewrite_file(const std::string& name, std::span<const std::string> pieces);

// Lines from a string (split at LF).
class StringSource final : public LineSource {
 public:
  explicit StringSource(std::string text, std::string name = "internal text");
  bool next_line(std::string_view& line) override;
  const std::string& name() const override { return name_; }
  long line_number() const override { return line_; }

 private:
  std::string text_, name_;
  std::size_t pos_ = 0;
  long line_ = 0;
};

// Lines collected into a string, each ended by LF (an open line has none).
class StringSink final : public LineSink {
 public:
  void put(std::string_view text, bool end_line) override;
  const std::string& name() const override { return name_; }
  const std::string& str() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_, name_ = "internal text";
};

}  // namespace cmn
