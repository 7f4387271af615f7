// Timing of the generalized symmetric eigen-solve: ewevge (divide and
// conquer, optimal workspace kept between calls) against LAPACK's QR driver
// dsygv with the minimal workspace of 3n doubles, on random symmetric /
// positive-definite pairs with eigenvectors wanted.
//
//   bench_eigen            orders 600, 1200, 2400
//   bench_eigen --large    also 5400 (600 atoms with s, p and d shells)
//   bench_eigen --smoke    order 100 alone
//
// For each order: the time of one dsygv call, of the first ewevge call (it
// grows the workspace) and of a second one, the ratio dsygv / ewevge, and
// the largest relative difference of the eigenvalues.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "smoke_run.h"

using namespace cmn;

namespace {

using Matrix = std::vector<double>;

// A random symmetric "Hamiltonian" with entries in (-1, 1) and an
// "overlap" I + R, R symmetric with entries in (-0.5, 0.5) / sqrt(n): the
// spectrum of R lies within about +-0.6, so the overlap is positive
// definite and well conditioned.
void random_pair(int n, unsigned seed, Matrix& h, Matrix& s) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double scale = 0.5 / std::sqrt(double(n));
  h.assign(std::size_t(n) * n, 0.0);
  s.assign(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      h[i + std::size_t(j) * n] = h[j + std::size_t(i) * n] = u(rng);
      s[i + std::size_t(j) * n] = s[j + std::size_t(i) * n] = (i == j ? 1.0 : 0.0) + scale * u(rng);
    }
  }
}

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(int n) {
  Matrix h, s;
  random_pair(n, 1234 + n, h, s);

  Matrix a = h, b = s, w_qr(n);
  std::vector<double> work(3 * std::size_t(n));
  int info = 0;
  const double t_qr =
      seconds([&] { info = lapack::dsygv(1, 'V', 'L', n, a.data(), n, b.data(), n, w_qr.data(), work.data(), 3 * n); });
  if (info != 0) std::printf("dsygv info %d\n", info);

  Matrix w_dc(n), extra(n);
  int ier = 0;
  double t_dc[2];
  for (double& t : t_dc) {
    a = h;
    b = s;
    t = seconds([&] { ewevge(n, n, n, a.data(), b.data(), w_dc.data(), extra.data(), 1, -1, ier); });
    if (ier != 0) std::printf("ewevge ier %d\n", ier);
  }

  double max_rel = 0.0;
  for (int k = 0; k < n; ++k)
    max_rel = std::max(max_rel, std::abs(w_dc[k] - w_qr[k]) / std::max(std::abs(w_qr[k]), 1e-300));
  std::printf("%6d %12.3f %12.3f %12.3f %9.2f %14.2e\n", n, t_qr, t_dc[0], t_dc[1], t_qr / t_dc[1], max_rel);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  std::vector<int> orders = {600, 1200, 2400};
  if (bench::smoke_run(argc, argv)) orders = {100};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--large") orders.push_back(5400);
  }
  std::printf("%6s %12s %12s %12s %9s %14s\n", "n", "dsygv [s]", "ewevge 1 [s]", "ewevge 2 [s]", "ratio", "max rel dw");
  for (int n : orders) run(n);
  return 0;
}
