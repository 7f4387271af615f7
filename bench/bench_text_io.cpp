// Throughput of free-format text files: writes about 50 MB of doubles and
// complex values as free-format statements formatted into one buffer,
// reads them back with ListReader, and prints MB/s for each direction and
// the checksums of what was written and what was read (they agree to about
// 15 significant digits). Each direction is set against its floor,
// measured in the same run: the same values through std::to_chars into one
// buffer and one write of it, and the same bytes scanned with
// std::from_chars. `--smoke`: about 0.5 MB.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/free_format_input.h"
#include "common/free_format_output.h"
#include "common/text_fields.h"
#include "common/text_file.h"
#include "smoke_run.h"

using namespace cmn;

namespace {

// Deterministic values over many magnitudes, so both notations occur.
struct Values {
  std::uint64_t state = 88172645463325252ull;
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double u = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
    static const double scale[] = {1e-7, 1e-3, 0.2, 1.0, 37.0, 1e4, 1e9, 1e17};
    return u * scale[state % 8];
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The rows' values: three doubles, then one complex value.
std::vector<double> row_values(long rows) {
  Values gen;
  std::vector<double> v(std::size_t(rows) * 5);
  for (double& x : v) x = gen.next();
  return v;
}

// The floor of writing: shortest to_chars of every value into one buffer
// and one write of it.
double write_floor(const std::vector<double>& values, const std::string& name) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string text(values.size() * 26, ' ');
  char* p = text.data();
  for (double v : values) {
    p = std::to_chars(p, p + 25, v).ptr;
    *p++ = ' ';
  }
  text.resize(std::size_t(p - text.data()));
  rewrite_file(name, std::span(&text, 1));
  return seconds_since(t0);
}

// The floor of reading: the bytes of the file scanned with from_chars.
double read_floor(const std::string& text, double& sum) {
  const auto t0 = std::chrono::steady_clock::now();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '(' || *p == ',' || *p == ')')) ++p;
    double v = 0.0;
    const auto r = std::from_chars(p, end, v);
    if (r.ptr == p) break;
    sum += v;
    p = r.ptr;
  }
  return seconds_since(t0);
}

// The values as the statements of the rows, one buffer, one rewrite.
double write_text(const std::vector<double>& values, const std::string& name) {
  const auto t0 = std::chrono::steady_clock::now();
  std::string text;
  text.reserve(values.size() * 26);
  for (std::size_t k = 0; k < values.size(); k += 5) {
    ListText reals(text);
    for (std::size_t i = k; i < k + 3; ++i) {
      const std::size_t from = text.size();
      append_list_double(text, values[i]);
      reals.placed(from);
    }
    reals.end();
    ListText complex(text);
    const std::size_t from = text.size();
    append_list_complex(text, {values[k + 3], values[k + 4]});
    complex.placed(from);
    complex.end();
  }
  rewrite_file(name, std::span(&text, 1));
  return seconds_since(t0);
}

double read_text(const std::string& name, long rows, double& sum) {
  const auto t0 = std::chrono::steady_clock::now();
  TextFile& in = TextFile::open(name, OpenStatus::old);
  for (long k = 0; k < rows; ++k) {
    double a = 0.0, b = 0.0, c = 0.0;
    std::complex<double> z;
    ListReader(in) >> a >> b >> c;
    ListReader(in) >> z;
    sum += a + b + c + z.real() + z.imag();
  }
  in.close();
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = bench::smoke_run(argc, argv) ? 4200 : 420000;
  const std::string name =
      (std::filesystem::temp_directory_path() / ("bench_text_io_" + std::to_string(::getpid()) + ".dat")).string();
  const std::vector<double> values = row_values(rows);
  double written = 0.0;
  for (double v : values) written += v;

  const double t_floor_write = write_floor(values, name + ".floor");
  const double t_write = write_text(values, name);
  const double mb = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
  double read = 0.0, scanned = 0.0;
  const double t_read = read_text(name, rows, read);
  const double t_floor_read = read_floor(read_whole_file(name), scanned);
  std::filesystem::remove(name);
  std::filesystem::remove(name + ".floor");

  std::printf("write: %.1f MB in %.3f s = %.1f MB/s\n", mb, t_write, mb / t_write);
  std::printf("read:  %.1f MB in %.3f s = %.1f MB/s\n", mb, t_read, mb / t_read);
  std::printf("checksum written %.15e read %.15e scanned %.15e\n", written, read, scanned);
  std::printf("write time / floor: %.2f\n", t_write / t_floor_write);
  std::printf("read time / floor: %.2f\n", t_read / t_floor_read);
  return 0;
}
