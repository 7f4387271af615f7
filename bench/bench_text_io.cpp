// Throughput of free-format text files: writes about 50 MB of doubles and
// complex values as free-format statements formatted into one buffer,
// reads them back with ListReader, and prints MB/s for each direction and
// the checksums of what was written and what was read (they agree to about
// 15 significant digits). Each direction is set against its floor,
// measured in the same run: the same values through std::to_chars into one
// buffer and one write of it, and the same bytes scanned with
// std::from_chars. Times are the thread's processor time, each the best
// of nine rounds in which the floor and the text take turns going first,
// so that a shared machine's load weighs on both alike.
// `--smoke`: about 0.5 MB, one round.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/blas_kernel.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/text_fields.h"
#include "common/text/text_file.h"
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

// Seconds of processor time of this thread, the system's share (the copies
// of read and write) included: on a shared machine the wall clock also
// counts the time the neighbours hold the core.
double thread_seconds() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double seconds_since(double t0) { return thread_seconds() - t0; }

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
  const double t0 = thread_seconds();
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
  const double t0 = thread_seconds();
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
  const double t0 = thread_seconds();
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
  const double t0 = thread_seconds();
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
  cmn::use_fastest_blas_kernel(argv);
  const long rows = bench::smoke_run(argc, argv) ? 4200 : 420000;
  const std::string name =
      (std::filesystem::temp_directory_path() / ("bench_text_io_" + std::to_string(::getpid()) + ".dat")).string();
  const std::vector<double> values = row_values(rows);
  double written = 0.0;
  for (double v : values) written += v;

  const int rounds = bench::smoke_run(argc, argv) ? 1 : 9;
  double t_floor_write = 1e30, t_write = 1e30, t_read = 1e30, t_floor_read = 1e30;
  double read = 0.0, scanned = 0.0, mb = 0.0;
  // Runs a and b, in turn first, so that a change of load between the two
  // does not always fall on the same one.
  const auto in_turn = [](int round, const std::function<void()>& a, const std::function<void()>& b) {
    (round % 2 == 0 ? a : b)();
    (round % 2 == 0 ? b : a)();
  };
  for (int round = 0; round < rounds; ++round) {
    in_turn(
        round, [&] { t_floor_write = std::min(t_floor_write, write_floor(values, name + ".floor")); },
        [&] { t_write = std::min(t_write, write_text(values, name)); });
    read = scanned = 0.0;
    in_turn(
        round, [&] { t_read = std::min(t_read, read_text(name, rows, read)); },
        [&] { t_floor_read = std::min(t_floor_read, read_floor(read_whole_file(name), scanned)); });
    // Every round writes new files: a rename over a large old file would
    // add the release of its pages to the write.
    mb = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
    std::filesystem::remove(name);
    std::filesystem::remove(name + ".floor");
  }

  std::printf("write: %.1f MB in %.3f s = %.1f MB/s\n", mb, t_write, mb / t_write);
  std::printf("read:  %.1f MB in %.3f s = %.1f MB/s\n", mb, t_read, mb / t_read);
  std::printf("checksum written %.15e read %.15e scanned %.15e\n", written, read, scanned);
  std::printf("write time / floor: %.2f\n", t_write / t_floor_write);
  std::printf("read time / floor: %.2f\n", t_read / t_floor_read);
  return 0;
}
