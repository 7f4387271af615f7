// The threads of BLAS around the programs' own loops, on this machine:
//
//   loop after a threaded product: one of our parallel loops on all cores
//     (the real-space image sums of one row of a periodic gamma matrix per
//     item) run right after a threaded matrix product, with OpenBLAS's idle
//     threads left polling for work, as they do for about 0.1 s after each
//     threaded call, against the same loop with them stopped, as the loops
//     now stop them;
//   one grid point: the inversion of a complex matrix in a grid loop of one
//     point, with BLAS on one thread (as every point ran before) against
//     BLAS on its own threads (the share of a lone point now).
//
//   bench_blas_threads [n]     matrices of order n (default 1500)
//   bench_blas_threads --smoke order 200 and a small cell
//
// Each figure is the median of seven runs. The BLAS count is OpenBLAS's
// (OPENBLAS_NUM_THREADS), the loop's threads TESK_THREADS.
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_structures.h"
#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "engine/electrostatics/ewald.h"
#include "smoke_run.h"

using namespace cmn;

namespace {

using complex = std::complex<double>;

template <class F>
double median_seconds(F&& f) {
  std::vector<double> t;
  for (int r = 0; r < 7; ++r) t.push_back(bench::seconds(f));
  std::sort(t.begin(), t.end());
  return t[3];
}

// A threaded product of order n, which leaves the pool of OpenBLAS awake.
void threaded_product(const Mat<double>& a, Mat<double>& c) {
  const int n = a.rows();
  lapack::dgemm('N', 'T', n, n, n, 1.0, a.data(), n, a.data(), n, 0.0, c.data(), n);
}

// The real-space and short-range sums of the pairs of `atoms` atoms on a
// diamond lattice in a cubic cell of `cells` cubes: one row of pairs per item.
double image_sums(int cells, int atoms, std::vector<engine::ImageScratch>& scratch) {
  using engine::Vec3;
  engine::Lattice latvec;
  for (int d = 1; d <= 3; ++d) latvec(d, d) = cells * bench::diamond_a;
  const engine::EwaldCell cell(latvec);
  const std::vector<std::array<double, 3>> sites = bench::diamond(cells);
  const int nn = std::min(atoms, int(sites.size()));
  std::vector<double> sums(std::size_t(nn) + 1, 0.0);
  parallel_for(nn, available_threads(), scratch, [&](int i, engine::ImageScratch& w) {
    for (int k = 1; k <= i; ++k) {
      const Vec3 r{sites[std::size_t(i - 1)][0] - sites[std::size_t(k - 1)][0] + 0.01 * i,
                   sites[std::size_t(i - 1)][1] - sites[std::size_t(k - 1)][1],
                   sites[std::size_t(i - 1)][2] - sites[std::size_t(k - 1)][2] - 0.02 * k};
      sums[std::size_t(i)] += engine::real_space_value(r, cell, true, std::nullopt, 1e-8, w).real;
    }
  });
  double total = 0.0;
  for (double s : sums) total += s;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  const bool smoke = bench::smoke_run(argc, argv);
  const int n = smoke ? 200 : (argc > 1 ? std::atoi(argv[1]) : 1500);
  const int cells = smoke ? 2 : 4, atoms = smoke ? 64 : 256;
  std::printf("BLAS threads %d, loop threads %d, order %d\n", lapack::own_blas_threads(), available_threads(), n);

  Mat<double> a(n, n), c(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = 1.0 / (1.0 + i + 2.0 * j);
  std::vector<engine::ImageScratch> scratch;
  double checksum = 0.0;
  // The loop alone is timed, each time right after a threaded product.
  auto loop_after_product = [&](bool keep_pool) {
    std::vector<double> t;
    for (int r = 0; r < 7; ++r) {
      threaded_product(a, c);
      // A holder of BLAS's own count made first keeps the pool as it is
      // for the loop: its idle threads go on polling.
      const int count = keep_pool ? lapack::own_blas_threads() : 1;
      const lapack::BlasThreads outer(count);
      t.push_back(bench::seconds([&] { checksum += image_sums(cells, atoms, scratch); }));
    }
    std::sort(t.begin(), t.end());
    return t[3];
  };
  const double polling = loop_after_product(true), stopped = loop_after_product(false);
  std::printf("loop after a threaded product: pool polling %8.4f s, pool stopped %8.4f s, ratio %.2f\n", polling,
              stopped, polling / stopped);

  Mat<complex> z(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) z(i, j) = complex(a(i, j), i == j ? 1.0 : 0.0);
  InverseWorkspace ws;
  auto one_point = [&](int blas) {
    return median_seconds([&] {
      const lapack::BlasThreads outer(blas);
      for_grid_points(
          0, 0, available_threads(),
          [&](int, int) {
            Mat<complex> inverse = z;
            if (!inv(ComplexView(inverse), ws).ok()) std::puts("singular");
            checksum += inverse(1, 1).real();
          },
          [](int) {});
    });
  };
  const double serial = one_point(1), shared = one_point(lapack::own_blas_threads());
  std::printf("one grid point, inversion: BLAS on 1 thread %8.4f s, on its own threads %8.4f s, ratio %.2f\n", serial,
              shared, serial / shared);
  std::printf("checksum %.6e\n", checksum);
  return 0;
}
