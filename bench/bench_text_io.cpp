// Throughput of free-format text files: writes about 50 MB of doubles and
// complex values with ListWriter, reads them back with ListReader, and
// prints MB/s for each direction and the checksums of what was written and
// what was read (they agree to about 15 significant digits). `--smoke`:
// about 0.5 MB.
#include <unistd.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/free_format_input.h"
#include "common/free_format_output.h"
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

}  // namespace

int main(int argc, char** argv) {
  // each row: three doubles, then one complex value
  const long rows = bench::smoke_run(argc, argv) ? 4200 : 420000;
  const std::string name =
      (std::filesystem::temp_directory_path() / ("bench_text_io_" + std::to_string(::getpid()) + ".dat")).string();

  Values gen;
  double written = 0.0;
  auto t0 = std::chrono::steady_clock::now();
  TextFile& out = TextFile::open(name);
  for (long k = 0; k < rows; ++k) {
    const double a = gen.next(), b = gen.next(), c = gen.next();
    const std::complex<double> z(gen.next(), gen.next());
    list_write(out, a, b, c);
    list_write(out, z);
    written += a + b + c + z.real() + z.imag();
  }
  out.close();
  const double t_write = seconds_since(t0);
  const double mb = static_cast<double>(std::filesystem::file_size(name)) / 1e6;

  double read = 0.0;
  t0 = std::chrono::steady_clock::now();
  TextFile& in = TextFile::open(name, OpenStatus::old);
  for (long k = 0; k < rows; ++k) {
    double a = 0.0, b = 0.0, c = 0.0;
    std::complex<double> z;
    ListReader(in) >> a >> b >> c;
    ListReader(in) >> z;
    read += a + b + c + z.real() + z.imag();
  }
  in.close(true);
  const double t_read = seconds_since(t0);

  std::printf("write: %.1f MB in %.3f s = %.1f MB/s\n", mb, t_write, mb / t_write);
  std::printf("read:  %.1f MB in %.3f s = %.1f MB/s\n", mb, t_read, mb / t_read);
  std::printf("checksum written %.15e read %.15e\n", written, read);
  return 0;
}
