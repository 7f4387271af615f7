// Time per grid point of the transport driver's parallel stretches: the
// store of contact self-energies (surface Green's functions, self-energies,
// text files), pass A of the Born loop (retarded, lesser and greater
// functions, record files) in pass 1 and in pass 2, and pass B (phonon
// self-energies of two modes; on the last pass their traces and the
// current), for devices of 100 and 200 orbitals (or the sizes given as
// arguments) between two chain contacts. Each is printed on one thread
// against the floor of its linear algebra (pass A: one inversion and the
// four products of the lesser and greater functions; pass B: six products
// per mode), then the speed-up on all cores. `--smoke`: a device of 20
// orbitals on a grid ten times coarser.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/matrix_products.h"
#include "common/parallel_loop.h"
#include "common/text/text_file.h"
#include "smoke_run.h"
#include "transport/driver/born_loop.h"
#include "transport/driver/device_partition.h"
#include "transport/driver/selfenergy_store.h"
#include "transport/driver/transport_grid.h"
#include "transport/driver/work_directories.h"

using namespace cmn;
using namespace transport;

namespace {

using complex = std::complex<double>;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A device of n orbitals (a chain with random on-site energies and weak
// random long-range hoppings, unit overlap) between two chain contacts of
// four one-orbital atoms each, coupled to its first and last orbital.
struct Bench {
  int n;
  double estep;  // energy step of the grid, V
  int ndim() const { return n + 8; }
  std::vector<double> h, s;
  std::vector<int> ind;
  std::vector<double> coupling;  // n x n x 2
  std::vector<double> freq{0.01, 0.015};

  Bench(int norb, double step) : n(norb), estep(step) {
    const int nd = ndim();
    h.assign(std::size_t(nd) * nd, 0.0);
    s.assign(std::size_t(nd) * nd, 0.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto set = [&](int a, int b, double v) {
      h[std::size_t(a - 1) * nd + (b - 1)] = v;
      h[std::size_t(b - 1) * nd + (a - 1)] = v;
    };
    for (int a = 1; a <= nd; ++a) s[std::size_t(a - 1) * nd + (a - 1)] = 1.0;
    for (int a = 1; a <= n; ++a) {
      set(a, a, 0.01 * u(rng));
      if (a < n) set(a, a + 1, -0.05);
      for (int b = a + 2; b <= n; b += 7) set(a, b, 0.002 * u(rng));
    }
    for (int k = 0; k < 2; ++k) {
      const int first = n + 1 + 4 * k;
      set(k == 0 ? 1 : n, first, -0.05);
      for (int a = first; a < first + 3; ++a) set(a, a + 1, -0.05);
    }
    ind.resize(nd + 1);
    for (int a = 0; a <= nd; ++a) ind[a] = a;
    coupling.resize(std::size_t(2) * n * n);
    for (int q = 0; q < 2; ++q)
      for (int a = 1; a <= n; ++a)
        for (int b = a; b <= std::min(n, a + 1); ++b) {
          const double v = 0.002 * u(rng);
          coupling[std::size_t(q) * n * n + std::size_t(a - 1) * n + (b - 1)] = v;
          coupling[std::size_t(q) * n * n + std::size_t(b - 1) * n + (a - 1)] = v;
        }
  }
};

struct Times {
  // seconds per grid point: the store, pass A of pass 1 (lowest order),
  // pass B of a pass that builds the self-energies, pass A of pass 2 (with
  // the phonon self-energies and the convergence test), and pass B of the
  // last pass (traces and current)
  double store = 0.0, pass_a = 0.0, pass_b = 0.0, pass_a2 = 0.0, last_b = 0.0;
};

Times run(const Bench& b, int threads) {
  StringSink quiet;
  PartitionInput pin{2, {{b.n + 1, b.n + 4, b.n + 1}, {b.n + 5, b.n + 8, b.n + 5}}, 1, b.n};
  const DevicePartition part = partition_structure(pin, b.ind, quiet);
  DeviceBlocks blocks = extract_blocks(part, b.n, b.ndim(), b.h.data(), b.s.data(), quiet);
  const double volt = 1.0 / 27.2114;
  // The grid of the lowest order, run as two passes.
  TransportGrid grid = make_transport_grid({0.0, 0.1 * volt, b.estep * volt, 300.0, 0}, b.freq);
  grid.npass = 2;
  MemoryBudget budget(machine_resources().memory);
  std::vector<PointWorkspace> work = make_workspaces({b.n, 2, part.ncdimmax, true}, grid.ntot + 1, threads, budget);
  prepare_directories();
  SelfEnergyStore store = selfenergy_store(2, grid.ntot, budget);
  Times t;
  const int points = grid.ntot + 1, inner = grid.inner_last() - grid.inner_first() + 1;
  auto t0 = Clock::now();
  build_selfenergy_store(store, grid, 1e-5, blocks.hc, blocks.sc, blocks.tm, blocks.st, part.contacts, work, threads,
                         quiet);
  t.store = seconds(t0) / points;
  put_store_in_place(store, quiet);

  LesserGreater greens = green_function_store(grid.ntot, budget);
  LesserGreater selfph = phonon_selfenergy_store(grid.ntot, budget);
  const std::vector<int> curdens{0, 0};
  BornSetup born;
  born.grid = &grid;
  born.eta = 1e-5;
  born.telec = 300.0;
  born.calccurrent = true;
  born.hm = blocks.hm;
  born.sm = blocks.sm;
  born.freq = b.freq;
  born.coupling = b.coupling.data();
  born.n = b.n;
  born.contacts = &store;
  born.greens = &greens;
  born.selfph = &selfph;
  born.work = &work;
  born.curdens = curdens;
  const std::vector<double> nq{0.1, 0.1};
  BornSums sums{{0.0, 0.0}, {0.0, 0.0}, 0.0};
  BornPasses passes(born, nq);
  t0 = Clock::now();
  passes.pass_a(1, quiet);
  t.pass_a = seconds(t0) / points;
  t0 = Clock::now();
  passes.pass_b(false, sums, nullptr, nullptr, quiet);
  t.pass_b = seconds(t0) / inner;
  t0 = Clock::now();
  passes.pass_a(2, quiet);
  t.pass_a2 = seconds(t0) / inner;
  t0 = Clock::now();
  passes.pass_b(true, sums, nullptr, nullptr, quiet);
  t.last_b = seconds(t0) / inner;
  remove_scratch_directories();
  std::filesystem::remove_all("SelfEneR");
  return t;
}

// Optionally one inversion, then `products` complex products of order n,
// on one thread.
double floor_time(int n, bool inversion, int products, int repeat) {
  Mat<complex> a(n, n), b(n, n), c(n, n);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = b(i, j) = {u(rng) + (i == j ? n : 0.0), u(rng)};
  InverseWorkspace ws;
  lapack::SingleThreadedBlas one;
  const auto t0 = Clock::now();
  for (int r = 0; r < repeat; ++r) {
    if (inversion) {
      c = a;
      (void)inv(c, ws);
    }
    for (int k = 0; k < products; ++k) gemm(a, b, c);
  }
  return seconds(t0) / repeat;
}

// The stores of a run take tens of GB at the default sizes: the work
// directory goes also when the run fails (a full disk, for one).
class WorkDirectory {
 public:
  explicit WorkDirectory(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

 private:
  std::filesystem::path dir_;
};

// The device sizes are the arguments (default: 100 and 200).
void run_sizes(int argc, char** argv) {
  std::vector<int> sizes;
  const bool smoke = bench::smoke_run(argc, argv);
  if (smoke)
    sizes = {20};
  else
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 200};
  const WorkDirectory work(std::filesystem::temp_directory_path() / ("bench_transport_" + std::to_string(::getpid())));
  const int cores = available_threads();
  std::printf("transport driver per grid point (ms); floor A = inv + 4 zgemm, floor B = 2 modes x 6 zgemm\n");
  std::printf(
      "pass A: pass 1 (lowest order); pass B: a pass that builds the self-energies; pass A2: pass 2 (phonon\n"
      "self-energies, convergence test); last B: the last pass (traces and current)\n");
  for (int n : sizes) {
    const Bench b(n, smoke ? 2.5e-3 : 0.25e-3);
    const Times one = run(b, 1);
    const Times all = run(b, cores);
    const double floor_a = floor_time(n, true, 4, 20), floor_b = floor_time(n, false, 12, 20);
    std::printf(
        "n = %d, one thread:  store %.3f   pass A %.3f (floor %.3f, ratio %.2f)   pass B %.3f (floor %.3f, "
        "ratio %.2f)   pass A2 %.3f (ratio %.2f)   last B %.3f\n",
        n, 1e3 * one.store, 1e3 * one.pass_a, 1e3 * floor_a, one.pass_a / floor_a, 1e3 * one.pass_b, 1e3 * floor_b,
        one.pass_b / floor_b, 1e3 * one.pass_a2, one.pass_a2 / floor_a, 1e3 * one.last_b);
    std::printf(
        "n = %d, %d threads: store %.3f (x%.1f)   pass A %.3f (x%.1f)   pass B %.3f (x%.1f)   pass A2 %.3f "
        "(x%.1f)   last B %.3f (x%.1f)\n",
        n, cores, 1e3 * all.store, one.store / all.store, 1e3 * all.pass_a, one.pass_a / all.pass_a, 1e3 * all.pass_b,
        one.pass_b / all.pass_b, 1e3 * all.pass_a2, one.pass_a2 / all.pass_a2, 1e3 * all.last_b,
        one.last_b / all.last_b);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  try {
    run_sizes(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_transport: %s\n", e.what());
    return 1;
  }
  return 0;
}
