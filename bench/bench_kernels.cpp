// Time per energy-grid point of the Green's-function kernels against one
// bare complex inversion of the device order (the floor of a grid point).
//
//   bench_kernels            device orders 100 and 200
//   bench_kernels --smoke    device order 20
//
// The transport driver runs grid points in parallel with single-threaded
// BLAS inside each point, so BLAS runs on one thread here too. Per order, with two contacts (bound layer of 4 and
// principal layers of 8 orbitals, coupled to 8 device orbitals each) and two modes:
// - bare inv: the copying inverse of the dense helpers;
// - store point: surface Green's functions of both contacts and their
//   self-energies; check %: the check of the two surface functions against
//   their defining equation, in percent of the surface functions' time;
// - pass A point: retarded, lesser and greater Green's functions;
// - pass B point: per mode two interpolations (from memory) and the phonon
//   self-energy terms with the traces of the final pass, plus the contact
//   current;
// each as a time per point and as a ratio to the bare inversion; then the
// speed-up of pass A over 64 points on all cores (TESK_THREADS), each
// thread with its own workspace and matrices.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/farray.h"
#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "smoke_run.h"
#include "transport/negf/contact_current.h"
#include "transport/negf/device_green.h"
#include "transport/negf/interpolation.h"
#include "transport/negf/phonon_self_energy.h"
#include "transport/negf/self_energy.h"
#include "transport/negf/surface_green.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using complex = std::complex<double>;

// Fills a with a real symmetric random matrix (imaginary parts 0), plus
// `diagonal` on the diagonal; a simple congruential generator keeps the
// bench independent of the library's random engines.
void symmetric(const ComplexView& a, unsigned seed, double scale, double diagonal) {
  unsigned x = seed;
  for (int j = 1; j <= a.cols(); ++j) {
    for (int i = j; i <= a.rows(); ++i) {
      x = x * 1664525u + 1013904223u;
      const double v = scale * (double(x >> 8) / double(1u << 24) - 0.5) + (i == j ? diagonal : 0.0);
      a(i, j) = a(j, i) = complex(v, 0.0);
    }
  }
}

// The time per call: the best of five batches of `repeats` calls, so that
// other work on the machine disturbs the figure as little as possible.
template <class F>
double seconds_per_call(int repeats, F&& f) {
  f();  // sizes the workspaces
  double best = 0.0;
  for (int batch = 0; batch < 5; ++batch) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats;
    if (batch == 0 || t < best) best = t;
  }
  return best;
}

void run(int n) {
  const int mb = 4, pl = 8, ncdim = mb + 2 * pl, coupled = 8, modes = 2;
  const ContactShape shapes[2] = {{ncdim, mb, false}, {ncdim, mb, false}};
  ComplexStack hc(ncdim, ncdim, 2), sc(ncdim, ncdim, 2), gs(ncdim, ncdim, 2);
  ComplexStack tm(n, ncdim, 2), st(n, ncdim, 2), selfener(n, n, 2);
  for (int k = 1; k <= 2; ++k) {
    symmetric(hc.plane(k), 10 + k, 0.2, 0.0);
    symmetric(sc.plane(k), 20 + k, 0.02, 1.0);
    for (int j = 1; j <= coupled; ++j)
      for (int i = 1; i <= coupled; ++i) tm.plane(k)((k == 1 ? 0 : n - coupled) + i, j) = 0.05 / (i + j);
  }
  Mat<complex> hm(n, n), sm(n, n), none(n, n), g(n, n), less(n, n), great(n, n), work(n, n);
  symmetric(hm, 1, 0.2, 0.0);
  symmetric(sm, 2, 0.01, 1.0);
  std::vector<Mat<double>> coupling(modes, Mat<double>(n, n));
  for (int q = 0; q < modes; ++q)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) coupling[q](i, j) = 0.001 / (1 + std::abs(i - j) + q);
  Mat<complex> g2(n, n), g3(n, n), g4(n, n), g5(n, n), phless(n, n), phgreat(n, n);
  KernelWorkspace ws;
  const complex z(0.01, 1e-4);
  const ContactOccupations occ{0.02, -0.02, 300.0};
  const int repeats = n <= 100 ? 20 : 8;

  const double t_inv = seconds_per_call(repeats, [&] {
    if (!inv(work.data(), hm.data(), n).ok()) std::puts("singular");
  });
  const double t_store = seconds_per_call(repeats, [&] {
    if (!surface_green(z, hc, sc, gs, shapes, ws).ok()) std::puts("singular");
    selfenergy(z, gs, tm, st, selfener, shapes, ws);
  });
  // The check of both contacts' surface functions against their defining
  // equation, which every surface_green call makes, against the whole call
  // (g1 apart: in gs the bound layer has been attached to it).
  const double t_surface = seconds_per_call(repeats, [&] {
    if (!surface_green(z, hc, sc, gs, shapes, ws).ok()) std::puts("unsound");
  });
  std::vector<Mat<complex>> g1(2, Mat<complex>(pl, pl));
  for (int k = 1; k <= 2; ++k)
    if (!decimation2(z, hc.plane(k), sc.plane(k), mb + 1, mb + pl + 1, pl, g1[k - 1], ws).status.ok())
      std::puts("singular");
  const double t_check = seconds_per_call(repeats, [&] {
    for (int k = 1; k <= 2; ++k)
      if (!check_surface(z, hc.plane(k), sc.plane(k), mb + 1, mb + pl + 1, pl, g1[k - 1], ws).passed())
        std::puts("unsound");
  });
  const double t_pass_a = seconds_per_call(repeats, [&] {
    if (!greenr(z, selfener, none, hm, sm, g, ws).ok()) std::puts("singular");
    greenless(z, occ, selfener, none, g, less, ws);
    greengreater(z, occ, selfener, none, g, great, ws);
  });
  // Every grid point's stored functions, held in memory as the stores hold
  // them: less and great themselves.
  const StoredGreens store{[&](int, const ComplexView&) { return ComplexView(less); },
                           [&](int, const ComplexView&) { return ComplexView(great); }};
  StringSink messages;
  const EnergyGrid grid{-0.1, 0.1, 0.001};
  const double t_pass_b = seconds_per_call(repeats, [&] {
    phless.fill(0.0);
    phgreat.fill(0.0);
    for (int q = 0; q < modes; ++q) {
      interpolation(z - 0.005, g2, g4, grid, store, messages, ws);
      interpolation(z + 0.005, g3, g5, grid, store, messages, ws);
      const ShiftedGreens shifted{g2, g3, g4, g5};
      selfeneless_greater(z, great, shifted, coupling[q], {0.1, true, true, 0}, phless, phgreat, nullptr, ws);
    }
    currentot(z, less, great, 300.0, occ.mu2, selfener.plane(2), nullptr);
  });
  // Pass A over `points` grid points on `threads` threads, each thread with
  // its own workspace and matrices; the time per point.
  struct PassA {
    KernelWorkspace ws;
    Mat<complex> g, less, great;
  };
  const auto pass_a_points = [&](int threads, int points) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<PassA> workers;
    parallel_for(points, threads, workers, [&](int p, PassA& w) {
      if (w.g.rows() != n) {
        w.g.resize(n, n);
        w.less.resize(n, n);
        w.great.resize(n, n);
      }
      const complex zp(0.01 + 1e-4 * (p - 1), 1e-4);
      if (!greenr(zp, selfener, none, hm, sm, w.g, w.ws).ok()) std::puts("singular");
      greenless(zp, occ, selfener, none, w.g, w.less, w.ws);
      greengreater(zp, occ, selfener, none, w.g, w.great, w.ws);
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / points;
  };
  const int cores = available_threads();
  const double speedup = pass_a_points(1, 64) / pass_a_points(cores, 64);
  std::printf("%5d %12.3f %12.3f %7.2f %8.1f %12.3f %7.2f %12.3f %7.2f %9.2f\n", n, 1e3 * t_inv, 1e3 * t_store,
              t_store / t_inv, 100.0 * t_check / t_surface, 1e3 * t_pass_a, t_pass_a / t_inv, 1e3 * t_pass_b,
              t_pass_b / t_inv, speedup);
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  const std::vector<int> orders = bench::smoke_run(argc, argv) ? std::vector<int>{20} : std::vector<int>{100, 200};
  lapack::SingleThreadedBlas one_thread;
  std::printf(
      "    n  bare inv ms   store ms  /inv  check %%    pass A ms  /inv    pass B ms  /inv  A speedup (%d threads)\n",
      available_threads());
  for (const int n : orders) run(n);
}
