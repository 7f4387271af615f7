// Sequential text files of the working directory and the standard streams.
//
// A regular file is read in chunks through a buffer of its own and handed
// out line by line as views into that buffer; writes go through a buffered FILE*
// that is opened at the first write after opening or rewinding, when the
// file is cut at the current read position. Standard input is read line by
// line (it answers prompts); standard output is flushed at every line end
// and before every read of standard input or write to standard error, so
// prompts and progress appear in order; standard error is unbuffered.
#include "common/text/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "common/text/text_error.h"
#include "common/text/text_status_line.h"

namespace cmn {

namespace {

enum class Kind { file, input, output, error };

// Size of the FILE* buffer of files being written.
constexpr std::size_t write_buffer_size = 1 << 16;

// A write that failed, with the system's reason ("No space left on device"
// when the disk is full).
TextError write_error(const std::string& name) { return system_failure(name, "cannot write file", errno); }

bool is_directory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole content of a file (empty when it vanished since opening).
std::string slurp(const std::string& name) {
  std::string data;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return data;
    throw system_failure(name, "cannot read file", errno);
  }
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0) data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = std::fread(data.data(), 1, data.size(), f);
  data.resize(got);
  // Files whose size is not known in advance (pipes) or that grew.
  char chunk[1 << 14];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.append(chunk, n);
  if (std::ferror(f)) {
    const int reason = errno;
    std::fclose(f);
    throw system_failure(name, "cannot read file", reason);
  }
  std::fclose(f);
  return data;
}

// The lines of a regular file, read a chunk at a time into one buffer that
// stays small (and so in the cache) whatever the size of the file; a line
// longer than the buffer makes it grow. The descriptor keeps the file that
// was opened, also when another one is renamed over its name meanwhile.
class ChunkedLines {
 public:
  // Opens the file; one that does not exist (any more) reads as empty.
  void open(const std::string& name) {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 && errno != ENOENT)
      throw TextError(name, 0, std::string("cannot read file (") + std::strerror(errno) + ")");
    at_end_ = fd_ < 0;
  }

  bool next_line(std::string_view& line, const std::string& name) {
    for (;;) {
      const char* begin = buffer_.get() + begin_;
      const std::size_t left = end_ - begin_;
      if (const void* lf = left > 0 ? std::memchr(begin, '\n', left) : nullptr) {
        const std::size_t len = std::size_t(static_cast<const char*>(lf) - begin);
        hand_out(line, len, len + 1);
        return true;
      }
      if (at_end_) {
        if (left == 0) return false;
        hand_out(line, left, left);  // a last line without its line end
        open_line_ = true;
        return true;
      }
      refill(name);
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    *this = ChunkedLines();
  }

  // Bytes of the file handed out so far, line ends included.
  std::size_t offset() const { return offset_; }
  // The last line handed out had no line end.
  bool open_line() const { return open_line_; }

  ChunkedLines() = default;
  ChunkedLines(const ChunkedLines&) = delete;
  ChunkedLines& operator=(ChunkedLines&&) = default;
  ~ChunkedLines() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  static constexpr std::size_t chunk_size = 1 << 18;

  void hand_out(std::string_view& line, std::size_t len, std::size_t taken) {
    line = std::string_view(buffer_.get() + begin_, len);
    begin_ += taken;
    offset_ += taken;
  }

  // Keeps the unfinished line at the start of the buffer and reads behind it.
  void refill(const std::string& name) {
    const std::size_t left = end_ - begin_;
    if (left == capacity_) {
      const std::size_t grown = std::max(chunk_size, 2 * capacity_);
      auto bigger = std::make_unique<char[]>(grown);
      if (left > 0) std::memcpy(bigger.get(), buffer_.get() + begin_, left);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    } else if (left > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, left);
    }
    begin_ = 0;
    end_ = left;
    ssize_t n;
    do n = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    while (n < 0 && errno == EINTR);
    if (n < 0) throw TextError(name, 0, std::string("cannot read file (") + std::strerror(errno) + ")");
    end_ += std::size_t(n);
    at_end_ = n == 0;
  }

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0, begin_ = 0, end_ = 0;
  bool at_end_ = false;
  std::size_t offset_ = 0;
  bool open_line_ = false;
};

}  // namespace

struct TextFile::Impl {
  Impl(std::string n, Kind k) : name(std::move(n)), kind(k) {}
  ~Impl() {
    (void)stop_writing();
    if (open) make_if_untouched();  // still open at the program's end
    std::free(input_buffer);
  }

  std::string name;
  Kind kind;
  bool open = true;

  // Reading a regular file: its lines, opened at the first read.
  ChunkedLines lines;
  bool loaded = false;
  long line = 0;

  // Writing a regular file.
  std::FILE* out = nullptr;
  std::unique_ptr<char[]> out_buffer;
  // A rewrite from the start goes to a temporary file beside the file and
  // replaces it (rename) at the next flush, rewind or close: a run killed
  // in between leaves the earlier file whole, never a half-written one.
  bool replacing = false;
  // The file did not exist when opened and nothing has been written to it:
  // nothing carries its name yet. Closed unread, it appears empty; once
  // read (which meets end of file), closing it makes nothing.
  bool missing = false;
  bool missing_read = false;

  // Standard input: the line buffer of getline().
  char* input_buffer = nullptr;
  std::size_t input_capacity = 0;

  std::string temporary_name() const { return name + ".tmp"; }

  // The rewrite, written out, takes the file's name; the stream stays on
  // it. False when its data or the rename failed.
  bool commit() {
    if (!replacing) return true;
    replacing = false;
    return std::fflush(out) == 0 && !std::ferror(out) && std::rename(temporary_name().c_str(), name.c_str()) == 0;
  }

  // Closes the stream being written; false when its last data failed.
  bool stop_writing() {
    if (!out) return true;
    bool ok = commit();
    ok = std::fclose(out) == 0 && ok;
    out = nullptr;
    return ok;
  }

  // Drops a rewrite not yet written out (the file is to be deleted).
  void discard_rewrite() {
    if (!replacing) return;
    std::remove(temporary_name().c_str());
    replacing = false;
  }

  // Back to the start of the file, as after opening it.
  void reset() {
    if (!stop_writing()) throw write_error(name);
    lines.close();
    loaded = false;
    line = 0;
  }

  // First write after opening or rewinding: the file ends at the current
  // position from now on; from its start, the whole file is replaced.
  void start_writing() {
    const std::size_t cut = lines.offset();
    const bool open_last_line = lines.open_line();
    replacing = cut == 0 && rewrite_beside(name);
    if (replacing) {
      out = std::fopen(temporary_name().c_str(), "wb");
    } else {
      out = std::fopen(name.c_str(), "r+b");
      if (!out) out = std::fopen(name.c_str(), "wb");
    }
    if (!out) {
      replacing = false;
      throw write_error(name);
    }
    out_buffer = std::make_unique<char[]>(write_buffer_size);
    std::setvbuf(out, out_buffer.get(), _IOFBF, write_buffer_size);
    // A device or pipe (/dev/null, a FIFO) has no length to cut.
    struct stat st;
    const bool regular = ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && (::ftruncate(::fileno(out), static_cast<off_t>(cut)) != 0 || std::fseek(out, 0, SEEK_END) != 0))
      throw write_error(name);
    // A last line read without its line end is ended before the new text.
    if (open_last_line) std::fputc('\n', out);
    lines.close();
    loaded = false;
    missing = false;
  }

  // A missing file closed without a write or read appears empty, as an
  // open that does not require the file promises (where it can be made:
  // nothing was written to it and nothing will read it in this run).
  void make_if_untouched() {
    if (!missing || missing_read) return;
    missing = false;
    if (std::FILE* f = std::fopen(name.c_str(), "ab")) std::fclose(f);
  }
};

namespace {

// Open files by name; entries stay (closed) after close so that references
// handed out earlier never dangle, and reopening reuses them.
std::unordered_map<std::string, std::unique_ptr<TextFile>>& registry() {
  static std::unordered_map<std::string, std::unique_ptr<TextFile>> files;
  return files;
}

}  // namespace

TextFile::TextFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TextFile::~TextFile() {
  if (impl_->kind == Kind::output) std::fflush(stdout);
}

TextFile& TextFile::open(const std::string& name, OpenStatus status) {
  auto& files = registry();
  const std::string key = file_registry_key(name);
  auto it = files.find(key);
  if (it != files.end() && it->second->impl_->open) return *it->second;

  if (is_directory(name)) throw TextError(name, 0, "is a directory, not a file");
  const bool missing = !exists(name);
  if (missing && status == OpenStatus::old) throw TextError(name, 0, "file not found");
  if (it == files.end())
    it = files.emplace(key, std::unique_ptr<TextFile>(new TextFile(std::make_unique<Impl>(name, Kind::file)))).first;
  Impl& impl = *it->second->impl_;
  impl.reset();
  impl.name = name;
  impl.open = true;
  impl.missing = missing;
  impl.missing_read = false;
  return *it->second;
}

std::string TextFile::write_failure(const std::string& name) {
  if (is_directory(name)) return std::strerror(EISDIR);
  const bool existed = exists(name);
  std::FILE* f = std::fopen(name.c_str(), "ab");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  if (!existed) std::remove(name.c_str());
  return {};
}

std::string TextFile::read_failure(const std::string& name) {
  if (is_directory(name)) return std::strerror(EISDIR);
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  return {};
}

bool TextFile::is_open(const std::string& name) {
  auto& files = registry();
  auto it = files.find(file_registry_key(name));
  return it != files.end() && it->second->impl_->open;
}

bool TextFile::exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

TextFile& TextFile::standard_input() {
  static TextFile f(std::make_unique<Impl>("standard input", Kind::input));
  return f;
}

TextFile& TextFile::standard_output() {
  static TextFile f(std::make_unique<Impl>("standard output", Kind::output));
  return f;
}

TextFile& TextFile::standard_error() {
  static TextFile f(std::make_unique<Impl>("standard error", Kind::error));
  return f;
}

bool TextFile::next_line(std::string_view& line) {
  Impl& f = *impl_;
  switch (f.kind) {
    case Kind::input: {
      std::fflush(stdout);  // the prompt must be visible before the answer
      ssize_t n = ::getline(&f.input_buffer, &f.input_capacity, stdin);
      if (n < 0) return false;
      if (n > 0 && f.input_buffer[n - 1] == '\n') --n;
      line = std::string_view(f.input_buffer, static_cast<std::size_t>(n));
      ++f.line;
      return true;
    }
    case Kind::output:
    case Kind::error:
      throw TextError(f.name, 0, "cannot read an output stream");
    case Kind::file:
      break;
  }
  if (!f.open) throw TextError(f.name, 0, "file is not open");
  if (f.out) return false;  // a written file ends at what was written
  if (f.missing) f.missing_read = true;
  if (!f.loaded) {
    f.lines.open(f.name);
    f.loaded = true;
  }
  if (!f.lines.next_line(line, f.name)) return false;
  ++f.line;
  return true;
}

const std::string& TextFile::name() const { return impl_->name; }

long TextFile::line_number() const { return impl_->line; }

void TextFile::put(std::string_view text, bool end_line) {
  Impl& f = *impl_;
  std::FILE* stream = nullptr;
  // Text for the terminal is kept apart from the status line of a stage.
  std::optional<status_line::StreamWrite> terminal;
  switch (f.kind) {
    case Kind::input:
      throw TextError(f.name, 0, "cannot write to an input stream");
    case Kind::output:
      terminal.emplace(status_line::Stream::output, text, end_line);
      stream = stdout;
      break;
    case Kind::error:
      terminal.emplace(status_line::Stream::error, text, end_line);
      std::fflush(stdout);  // keep the order of the two streams
      stream = stderr;
      break;
    case Kind::file:
      if (!f.open) throw TextError(f.name, 0, "file is not open");
      if (!f.out) f.start_writing();
      stream = f.out;
      break;
  }
  // An empty text may come with a null pointer, which fwrite must not see.
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (end_line) {
    ok = std::fputc('\n', stream) != EOF && ok;
    if (f.kind == Kind::output) ok = std::fflush(stream) == 0 && ok;
  }
  if (!ok) throw write_error(f.name);
}

void TextFile::rewind() {
  if (impl_->kind == Kind::file) impl_->reset();
}

void TextFile::truncate() {
  Impl& f = *impl_;
  if (f.kind != Kind::file) return;
  if (!f.open) throw TextError(f.name, 0, "file is not open");
  if (!f.out) f.start_writing();
}

void TextFile::close(bool remove) {
  Impl& f = *impl_;
  if (f.kind != Kind::file) {
    flush();
    return;
  }
  if (!f.open) return;
  if (remove) f.discard_rewrite();
  f.reset();
  f.open = false;
  if (remove)
    std::remove(f.name.c_str());
  else
    f.make_if_untouched();
}

void TextFile::abandon() {
  Impl& f = *impl_;
  if (f.kind != Kind::file || !f.open) return;
  f.discard_rewrite();
  (void)f.stop_writing();
  f.open = false;
}

void TextFile::abandon_rewrites() {
  for (auto& [key, file] : registry()) file->abandon();
}

void TextFile::flush() {
  switch (impl_->kind) {
    case Kind::output:
      std::fflush(stdout);
      break;
    case Kind::file:
      if (impl_->out && (!impl_->commit() || std::fflush(impl_->out) != 0)) throw write_error(impl_->name);
      break;
    default:
      break;
  }
}

void write_whole_file(const std::string& name, std::string_view text) {
  // Written beside the file and renamed into place: a run killed while
  // writing leaves the earlier file (or none), never a half-written one; a
  // write that fails (a full disk) leaves no temporary file.
  const std::string temporary = name + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw write_error(name);
  int reason = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) reason = errno;
  if (std::fclose(f) != 0 && reason == 0) reason = errno;
  if (reason == 0 && std::rename(temporary.c_str(), name.c_str()) == 0) return;
  if (reason == 0) reason = errno;
  std::remove(temporary.c_str());
  throw system_failure(name, "cannot write file", reason);
}

namespace {

// Writes all of text to fd; false (errno set) when the system refuses.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

void rewrite_file(const std::string& name, std::span<const std::string> pieces) {
  if (is_directory(name)) throw TextError(name, 0, "is a directory, not a file");
  const bool beside = rewrite_beside(name);
  const std::string target = beside ? name + ".tmp" : name;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | (beside ? O_TRUNC : 0), 0666);
  if (fd < 0) throw TextError(name, 0, std::string("cannot write file (") + std::strerror(errno) + ")");
  // A link to a regular file is cut; a device or pipe has no length to cut.
  struct stat st;
  int reason = 0;  // errno of the first failure
  auto check = [&reason](bool done) {
    if (!done && reason == 0) reason = errno != 0 ? errno : EIO;
  };
  check(beside || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) == 0);
  for (const std::string& piece : pieces)
    if (reason == 0) check(write_all(fd, piece));
  check(::close(fd) == 0);
  if (reason == 0 && beside) check(std::rename(target.c_str(), name.c_str()) == 0);
  if (reason == 0) return;
  if (beside) std::remove(target.c_str());
  errno = reason;
  throw write_error(name);
}

std::string read_whole_file(const std::string& name) {
  if (is_directory(name)) throw TextError(name, 0, "is a directory, not a file");
  if (!TextFile::exists(name)) throw EndOfFile(name, 1);
  return slurp(name);
}

bool rewrite_beside(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

std::string file_registry_key(const std::string& name) {
  return std::filesystem::absolute(std::filesystem::path(name)).lexically_normal().string();
}

}  // namespace cmn
