// Length-framed binary records: 4-byte little-endian length, payload,
// the length again.
#include "common/text/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_map>

#include "common/text/text_error.h"

namespace cmn {

namespace {

constexpr bool little_endian_host = std::endian::native == std::endian::little;
constexpr std::size_t length_word = 4;
constexpr std::size_t buffer_size = 1 << 16;

// Appends the little-endian images of `n` scalars of `size` bytes each.
void append_le(std::vector<unsigned char>& bytes, const void* data, std::size_t n, std::size_t size) {
  if (n == 0) return;  // an empty span may carry a null pointer
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t at = bytes.size();
  bytes.insert(bytes.end(), p, p + n * size);
  if constexpr (!little_endian_host)
    for (std::size_t k = 0; k < n; ++k)
      std::reverse(bytes.begin() + at + k * size, bytes.begin() + at + (k + 1) * size);
}

// Copies `n` little-endian scalars of `size` bytes into native storage.
void copy_le(void* out, const unsigned char* p, std::size_t n, std::size_t size) {
  if (n == 0) return;  // an empty payload or span may carry a null pointer
  auto* q = static_cast<unsigned char*>(out);
  std::memcpy(q, p, n * size);
  if constexpr (!little_endian_host)
    for (std::size_t k = 0; k < n; ++k) std::reverse(q + k * size, q + (k + 1) * size);
}

std::uint32_t decode_length(const unsigned char* p) {
  std::uint32_t v = 0;
  copy_le(&v, p, 1, length_word);
  return v;
}

// Writes one record: length word, payload of `size` bytes, length word.
bool put_framed(std::FILE* file, const unsigned char* payload, std::size_t size) {
  unsigned char length[length_word];
  const auto n = static_cast<std::uint32_t>(size);
  copy_le(length, reinterpret_cast<const unsigned char*>(&n), 1, length_word);
  return std::fwrite(length, 1, length_word, file) == length_word &&
         (size == 0 || std::fwrite(payload, 1, size, file) == size) &&
         std::fwrite(length, 1, length_word, file) == length_word;
}
bool put_framed(std::FILE* file, const std::vector<unsigned char>& payload) {
  return put_framed(file, payload.data(), payload.size());
}

// Reads `n` bytes; an empty payload's storage may be a null pointer.
bool get_bytes(std::FILE* file, unsigned char* out, std::size_t n) {
  return n == 0 || std::fread(out, 1, n, file) == n;
}

}  // namespace

RecordBuilder& RecordBuilder::operator<<(std::int32_t v) { return *this << std::span<const std::int32_t>(&v, 1); }
RecordBuilder& RecordBuilder::operator<<(double v) { return *this << std::span<const double>(&v, 1); }
RecordBuilder& RecordBuilder::operator<<(std::complex<double> v) {
  return *this << std::span<const std::complex<double>>(&v, 1);
}

RecordBuilder& RecordBuilder::operator<<(std::string_view v) {
  bytes_.insert(bytes_.end(), v.begin(), v.end());
  return *this;
}

RecordBuilder& RecordBuilder::operator<<(std::span<const std::int32_t> v) {
  append_le(bytes_, v.data(), v.size(), sizeof(std::int32_t));
  return *this;
}

RecordBuilder& RecordBuilder::operator<<(std::span<const double> v) {
  append_le(bytes_, v.data(), v.size(), sizeof(double));
  return *this;
}

// A complex value is stored as its real part, then its imaginary part.
RecordBuilder& RecordBuilder::operator<<(std::span<const std::complex<double>> v) {
  append_le(bytes_, v.data(), 2 * v.size(), sizeof(double));
  return *this;
}

Record::Record(std::vector<unsigned char> payload, std::string file, long number)
    : payload_(std::move(payload)), file_(std::move(file)), number_(number) {}

const unsigned char* Record::take(std::size_t n) {
  if (n > remaining())
    throw RecordError(file_, number_,
                      "record of " + std::to_string(payload_.size()) + " bytes is shorter than the items read");
  const unsigned char* p = payload_.data() + pos_;
  pos_ += n;
  return p;
}

std::int32_t Record::i32() {
  std::int32_t v;
  i32(std::span<std::int32_t>(&v, 1));
  return v;
}

double Record::f64() {
  double v;
  f64(std::span<double>(&v, 1));
  return v;
}

std::complex<double> Record::c128() {
  std::complex<double> v;
  c128(std::span<std::complex<double>>(&v, 1));
  return v;
}

void Record::i32(std::span<std::int32_t> out) {
  copy_le(out.data(), take(out.size_bytes()), out.size(), sizeof(std::int32_t));
}

void Record::f64(std::span<double> out) { copy_le(out.data(), take(out.size_bytes()), out.size(), sizeof(double)); }

void Record::c128(std::span<std::complex<double>> out) {
  copy_le(out.data(), take(out.size_bytes()), 2 * out.size(), sizeof(double));
}

struct RecordFile::Impl {
  std::string name;
  std::FILE* file = nullptr;
  std::unique_ptr<char[]> buffer;
  std::size_t pos = 0;   // byte offset of the next record
  long records = 0;      // records passed since the start
  bool writing = false;  // written since opening or rewinding
  // A rewrite from the start goes to a temporary file beside the file and
  // replaces it (rename) at the next flush, rewind or close: a run killed
  // in between leaves the previous file whole, never a half-written one.
  bool replacing = false;
  // The file did not exist when opened: the stream is on the (empty)
  // temporary file, which takes the name when records are written out or
  // at close, so a run killed before leaves no file rather than an empty
  // one. A read of it meets end of file; closed after such a read and
  // without a write, it leaves nothing.
  bool absent = false;
  bool absent_read = false;

  std::string temporary_name() const { return name + ".tmp"; }

  // Starts the rewrite: the stream moves to the emptied temporary file.
  void begin_replace() {
    std::FILE* tmp = std::fopen(temporary_name().c_str(), "w+b");
    if (!tmp) throw system_failure(name, "cannot write file", errno);
    std::fclose(file);
    file = tmp;
    std::setvbuf(file, buffer.get(), _IOFBF, buffer_size);
    replacing = true;
  }

  // First write after opening or rewinding: the file ends here; from its
  // start, the whole file is replaced.
  // (nothing is pending in the stream: the seek drops what was read ahead)
  void start_writing() {
    if (writing) return;
    if (pos == 0 && rewrite_beside(name))
      begin_replace();
    else if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0 ||
             ::ftruncate(::fileno(file), static_cast<off_t>(pos)) != 0)
      throw system_failure(name, "cannot write file", errno);
    writing = true;
  }

  // The rewrite, written out, takes the file's name; the stream stays on it.
  // A file opened absent gets its name only once written or when closed.
  void commit(bool closing = false) {
    if (closing && absent && absent_read && !writing) discard_rewrite();
    if (!replacing || (absent && !writing && !closing)) return;
    replacing = false;
    absent = false;
    if (std::fflush(file) != 0 || std::ferror(file) || std::rename(temporary_name().c_str(), name.c_str()) != 0)
      throw system_failure(name, "cannot write file", errno);
  }

  // Drops a rewrite not yet written out: nothing of it is kept.
  void discard_rewrite() {
    if (!replacing) return;
    std::remove(temporary_name().c_str());
    replacing = absent = false;
  }

  ~Impl() {
    if (!file) return;
    try {
      commit(true);  // a file still open at the program's end keeps its last rewrite
    } catch (const TextError&) {
    }
    std::fclose(file);
  }

  bool open() const { return file != nullptr; }

  void check_open() const {
    if (!file) throw TextError(name, 0, "file is not open");
  }

  [[noreturn]] void fail(const std::string& what) const { throw RecordError(name, records + 1, what); }

  void attach(const std::string& n) {
    name = n;
    file = std::fopen(name.c_str(), "r+b");
    const bool missing = !file && errno == ENOENT;
    absent = missing && rewrite_beside(name);
    if (absent)
      file = std::fopen(temporary_name().c_str(), "w+b");
    else if (missing)
      file = std::fopen(name.c_str(), "w+b");  // a dangling link: its target is created
    if (!file) throw system_failure(name, "cannot open file", errno);
    buffer = std::make_unique<char[]>(buffer_size);
    std::setvbuf(file, buffer.get(), _IOFBF, buffer_size);
    replacing = absent;
    absent_read = false;
    pos = 0;
    records = 0;
    writing = false;
  }

  std::size_t file_size() const {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) throw TextError(name, 0, "cannot read file");
    return static_cast<std::size_t>(st.st_size);
  }
};

namespace {

// Open record files by name; closed entries stay so that references handed
// out earlier never dangle.
std::unordered_map<std::string, std::unique_ptr<RecordFile>>& registry() {
  static std::unordered_map<std::string, std::unique_ptr<RecordFile>> files;
  return files;
}

}  // namespace

RecordFile::RecordFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RecordFile::~RecordFile() = default;

RecordFile& RecordFile::open(const std::string& name, OpenStatus status) {
  auto& files = registry();
  const std::string key = file_registry_key(name);
  auto it = files.find(key);
  if (it != files.end() && it->second->impl_->open()) return *it->second;
  if (status == OpenStatus::old && !TextFile::exists(name)) throw TextError(name, 0, "file not found");
  if (it == files.end())
    it = files.emplace(key, std::unique_ptr<RecordFile>(new RecordFile(std::make_unique<Impl>()))).first;
  it->second->impl_->attach(name);
  return *it->second;
}

bool RecordFile::is_open(const std::string& name) {
  auto& files = registry();
  auto it = files.find(file_registry_key(name));
  return it != files.end() && it->second->impl_->open();
}

void RecordFile::write(const RecordBuilder& rec) {
  Impl& f = *impl_;
  f.check_open();
  const auto& payload = rec.bytes();
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    f.fail("record too long for its length word");
  f.start_writing();
  if (!put_framed(f.file, payload)) throw system_failure(f.name, "cannot write file", errno);
  f.pos += payload.size() + 2 * length_word;
  ++f.records;
}

void RecordFile::truncate() {
  impl_->check_open();
  impl_->start_writing();
}

bool RecordFile::read(Record& rec) {
  Impl& f = *impl_;
  f.check_open();
  if (f.writing) return false;
  if (f.absent) f.absent_read = true;
  unsigned char word[length_word];
  std::size_t got = std::fread(word, 1, length_word, f.file);
  if (got == 0 && !std::ferror(f.file)) return false;
  if (got < length_word) f.fail("truncated record: incomplete length word");
  const std::uint32_t n = decode_length(word);
  const std::size_t left = f.file_size() - f.pos - length_word;
  if (static_cast<std::size_t>(n) + length_word > left)
    f.fail("truncated record: length " + std::to_string(n) + ", " + std::to_string(left) + " bytes left");
  std::vector<unsigned char> payload(n);
  if (!get_bytes(f.file, payload.data(), n) || std::fread(word, 1, length_word, f.file) != length_word)
    f.fail("truncated record");
  if (decode_length(word) != n)
    f.fail("length words differ (" + std::to_string(n) + " and " + std::to_string(decode_length(word)) + ")");
  f.pos += n + 2 * length_word;
  ++f.records;
  rec = Record(std::move(payload), f.name, f.records);
  return true;
}

Record RecordFile::read() {
  Record rec;
  if (!read(rec)) impl_->fail("end of file");
  return rec;
}

void RecordFile::rewind() {
  Impl& f = *impl_;
  f.check_open();
  f.commit();
  if (std::fflush(f.file) != 0 || std::fseek(f.file, 0, SEEK_SET) != 0)
    throw TextError(f.name, 0, "cannot rewind file");
  f.pos = 0;
  f.records = 0;
  f.writing = false;
}

void RecordFile::close(bool remove) {
  Impl& f = *impl_;
  if (!f.open()) return;
  std::optional<TextError> failure;
  if (remove) f.discard_rewrite();
  try {
    f.commit(true);
  } catch (const TextError& e) {
    failure = e;
  }
  if (std::fclose(f.file) != 0 && !failure) failure = system_failure(f.name, "cannot write file", errno);
  f.file = nullptr;
  f.buffer.reset();
  if (remove) std::remove(f.name.c_str());
  if (failure) throw *failure;
}

void RecordFile::abandon() {
  Impl& f = *impl_;
  if (!f.open()) return;
  f.discard_rewrite();
  std::fclose(f.file);
  f.file = nullptr;
  f.buffer.reset();
}

void RecordFile::abandon_rewrites() {
  for (auto& [key, file] : registry()) file->abandon();
}

void RecordFile::flush() {
  if (!impl_->open()) return;
  impl_->commit();
  if (std::fflush(impl_->file) != 0) throw system_failure(impl_->name, "cannot write file", errno);
}

const std::string& RecordFile::name() const { return impl_->name; }

namespace {

// Closes the file when the scope ends, on every path.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void write_matrix_record(const std::string& name, std::span<const std::complex<double>> values) {
  if (values.size_bytes() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw RecordError(name, 1, "record too long for its length word");
  // On a little-endian host the values are their own payload.
  RecordBuilder rec;
  if constexpr (!little_endian_host) rec << values;
  const auto* payload = little_endian_host ? reinterpret_cast<const unsigned char*>(values.data()) : rec.bytes().data();
  // Written beside the file and renamed into place: a reader (or a later
  // run) never meets a half-written record.
  const std::string temporary = name + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw system_failure(name, "cannot open file", errno);
  // A write that fails (a full disk) leaves no temporary file.
  int reason = 0;
  if (!put_framed(file, payload, values.size_bytes())) reason = errno;
  if (std::fclose(file) != 0 && reason == 0) reason = errno;
  if (reason == 0 && std::rename(temporary.c_str(), name.c_str()) == 0) return;
  if (reason == 0) reason = errno;
  std::remove(temporary.c_str());
  throw system_failure(name, "cannot write file", reason);
}

void read_matrix_record(const std::string& name, std::span<std::complex<double>> values) {
  FileCloser file{std::fopen(name.c_str(), "rb")};
  // A missing file reads as an empty one, and stays missing.
  if (!file.f && errno == ENOENT) throw RecordError(name, 1, "end of file");
  if (!file.f) throw system_failure(name, "cannot open file", errno);
  unsigned char word[length_word];
  const std::size_t got = std::fread(word, 1, length_word, file.f);
  if (got == 0) throw RecordError(name, 1, "end of file");
  if (got < length_word) throw RecordError(name, 1, "truncated record: incomplete length word");
  const std::uint32_t n = decode_length(word);
  const std::size_t wanted = values.size_bytes();
  if (wanted > n)
    throw RecordError(name, 1, "record of " + std::to_string(n) + " bytes is shorter than the items read");
  // A length word that promises more than the file holds is a truncated
  // record, found before its payload is allocated.
  struct stat st;
  if (::fstat(::fileno(file.f), &st) != 0) throw TextError(name, 0, "cannot read file");
  const std::size_t left = static_cast<std::size_t>(st.st_size) - length_word;
  if (static_cast<std::size_t>(n) + length_word > left)
    throw RecordError(name, 1,
                      "truncated record: length " + std::to_string(n) + ", " + std::to_string(left) + " bytes left");
  // On a little-endian host the values are read in place and the items
  // after them skipped.
  std::vector<unsigned char> payload(little_endian_host ? 0 : n);
  unsigned char* into = little_endian_host ? reinterpret_cast<unsigned char*>(values.data()) : payload.data();
  const std::size_t read = little_endian_host ? wanted : n;
  if (!get_bytes(file.f, into, read) || std::fseek(file.f, long(n - read), SEEK_CUR) != 0 ||
      std::fread(word, 1, length_word, file.f) != length_word)
    throw RecordError(name, 1, "truncated record");
  if (decode_length(word) != n)
    throw RecordError(
        name, 1, "length words differ (" + std::to_string(n) + " and " + std::to_string(decode_length(word)) + ")");
  if constexpr (!little_endian_host) copy_le(values.data(), payload.data(), 2 * values.size(), sizeof(double));
}

}  // namespace cmn
