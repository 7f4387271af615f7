// Record files: each record is a 4-byte little-endian payload length, the
// payload (the items' little-endian images in order, arrays in column
// order, complex values as real then imaginary part) and the length again.
//
// Files follow the same conventions as text files: OpenStatus::unknown
// opens a missing file as an empty one, a file that is still open keeps
// its position, the first write after opening or rewinding truncates,
// close(true) deletes. What other processes see changes only whole: a
// rewrite from the start replaces the file when written out (flush, rewind
// or close), and a file that was missing appears then, or empty at close
// when it was neither read nor written (a read meets end of file and makes
// nothing); a process killed before leaves the earlier file (or none),
// never a half-written or empty one.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/text_file.h"

namespace cmn {

// The payload of one record being written.
class RecordBuilder {
 public:
  RecordBuilder& operator<<(std::int32_t v);
  RecordBuilder& operator<<(double v);
  RecordBuilder& operator<<(std::complex<double> v);
  RecordBuilder& operator<<(std::span<const std::int32_t> v);
  RecordBuilder& operator<<(std::span<const double> v);
  RecordBuilder& operator<<(std::span<const std::complex<double>> v);
  // A text item: its characters as raw bytes.
  RecordBuilder& operator<<(std::string_view v);
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::vector<unsigned char> bytes_;
};

// One record read back; taking more items than the payload holds throws
// RecordError (a record shorter than its items). Items after the last one
// taken are ignored.
class Record {
 public:
  Record() = default;
  Record(std::vector<unsigned char> payload, std::string file, long number);
  std::int32_t i32();
  double f64();
  std::complex<double> c128();
  void i32(std::span<std::int32_t> out);
  void f64(std::span<double> out);
  void c128(std::span<std::complex<double>> out);
  std::size_t size() const { return payload_.size(); }
  std::size_t remaining() const { return payload_.size() - pos_; }

 private:
  const unsigned char* take(std::size_t n);
  std::vector<unsigned char> payload_;
  std::size_t pos_ = 0;
  std::string file_;
  long number_ = 0;  // record number in its file, for messages
};

class RecordFile {
 public:
  // Opens (or returns the already open) file `name`. Throws TextError for
  // OpenStatus::old when the file is missing.
  static RecordFile& open(const std::string& name, OpenStatus status = OpenStatus::unknown);
  static bool is_open(const std::string& name);

  // Writes a record. The first write after opening or rewinding ends the
  // file at the current position; at the start it begins a rewrite, which
  // replaces the file (written beside it, then renamed) at the next flush,
  // rewind or close, so that a process killed before leaves the previous
  // file whole.
  void write(const RecordBuilder& rec);
  // Ends the file at the current position as the first write does, also
  // when no record follows.
  void truncate();
  // The next record; false at end of file (also after a write: the file
  // ends there). A truncated record or mismatched length words throw
  // RecordError.
  bool read(Record& rec);
  // The next record, which must exist (RecordError at end of file).
  Record read();
  void rewind();
  void close(bool remove = false);
  void flush();
  // Closes the file without writing out a rewrite in flight: the earlier
  // file (or none) stays. Never throws (for a close on a failure path).
  void abandon();
  // For a run that fails: every open file is abandoned.
  static void abandon_rewrites();
  const std::string& name() const;

  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  struct Impl;

 private:
  explicit RecordFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Files that hold one record of complex values (a matrix in column order),
// read or written whole without the table of open files, so that different
// files may be handled on different threads at the same time. Neither may
// be used on a file that is open as a RecordFile.
//
// write_matrix_record: the file (created or emptied) gets one record whose
// payload is the values in order.
void write_matrix_record(const std::string& name, std::span<const std::complex<double>> values);
// read_matrix_record: the first values.size() items of the file's first
// record. A missing file reads as an empty one (and is not created): the
// read meets end of file; that, a truncated record and a record shorter
// than the values throw RecordError. Items after the values are ignored.
void read_matrix_record(const std::string& name, std::span<std::complex<double>> values);

}  // namespace cmn
