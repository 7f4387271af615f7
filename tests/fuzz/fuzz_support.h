// Shared pieces of the fuzz targets of the readers. Each target hands one
// input to one reader, as a file in a scratch working directory or as
// lines of a string, and accepts exactly two ends of a bad input: an error
// of the text and record layer (cmn::TextError and its kinds) or the
// program's own stop after its message (cmn::ProgramStop). Anything else
// (an index outside its table, another exception, a sanitizer report, a
// crash) escapes and is a finding.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"

namespace fuzz {

// The scratch directory, removed when the fuzzer ends normally (one that
// crashed keeps it, with the files of the input that crashed it).
inline std::string& scratch_dir() {
  static std::string dir;
  return dir;
}

inline void remove_scratch_dir() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(scratch_dir(), ignored);
}

// A scratch directory as working directory, and standard output sent to
// /dev/null so the readers' messages do not flood the fuzzer's log.
inline void enter_scratch_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/tesk_fuzz_XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  scratch_dir() = pattern;
  std::atexit(remove_scratch_dir);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
}

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline void write_bytes(const std::string& name, std::string_view bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// A reader interrupted by an error leaves its file open; the next input
// must start from a closed file, read afresh.
inline void close_files(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (cmn::TextFile::is_open(n)) cmn::TextFile::open(n).close();
    if (cmn::RecordFile::is_open(n)) cmn::RecordFile::open(n).close();
  }
}

// Runs one reader call; the accepted ends of a bad input are swallowed.
template <class Call>
void expect_clean_end(Call&& call) {
  try {
    call();
  } catch (const cmn::TextError&) {
  } catch (const cmn::ProgramStop&) {
  }
}

// The input split at its first byte: a small selector (0..choices-1) and
// the rest.
struct Selected {
  int choice;
  std::string_view rest;
};
inline Selected select(const std::uint8_t* data, std::size_t size, int choices) {
  if (size == 0) return {0, {}};
  return {data[0] % choices, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

}  // namespace fuzz
