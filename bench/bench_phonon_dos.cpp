// Timing of the phonon densities of states: one grid point (surface Green's
// function of the contact by decimation, its self-energy on the molecule,
// the isolated and the coupled molecular Green's functions, the
// mode-resolved density) on one thread against one bare complex inversion
// of the molecular order, and the speed-up of the whole grid on all cores.
//
//   bench_phonon_dos [molecule atoms ...]     default: 20 40
//   bench_phonon_dos --smoke                  a molecule of 10 atoms, modes
//                                             at 0.0005 and 0.001 Hartree
//
// Columns: the time per point with all four densities on one thread, with
// only the isolated molecule's or only the contact's, one bare inv of the
// molecular order, their ratio, and the time per point of the whole grid on
// all cores with the speed-up.
//
// The junction is a molecule of springs (random stiffness) held by a wire
// contact of 8-atom layers; the grid is the 5491 points that modes at
// 0.001 and 0.01 Hartree span.
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "common/text/text_file.h"
#include "smoke_run.h"
#include "transport/phonon/force_constants.h"
#include "transport/phonon/phonon_dos.h"
#include "transport/phonon/phonon_green.h"

using namespace cmn;
using namespace transport;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int layer_atoms = 8;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// A spring between atoms a and b (1-based) with stiffness k per direction.
void add_spring(Mat<double>& k, int a, int b, const double (&s)[3]) {
  for (int d = 1; d <= 3; ++d) {
    const int i = 3 * (a - 1) + d, j = 3 * (b - 1) + d;
    k(i, i) += s[d - 1];
    k(j, j) += s[d - 1];
    k(i, j) -= s[d - 1];
    k(j, i) -= s[d - 1];
  }
}

// Scaled force constants of a molecule of natmol atoms (chain plus random
// cross springs) bonded to the first contact layer; contact: bound layer
// and two principal layers of layer_atoms atoms each.
transport::PhononSystem junction(int natmol) {
  const int nat = natmol + 3 * layer_atoms;
  Mat<double> k(3 * nat, 3 * nat);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> stiff(0.05, 0.3);
  auto spring = [&](int a, int b) {
    const double s[3] = {stiff(rng), stiff(rng), stiff(rng)};
    add_spring(k, a, b, s);
  };
  for (int a = 1; a < natmol; ++a) spring(a, a + 1);
  std::uniform_int_distribution<int> atom(1, natmol);
  for (int c = 0; c < natmol; ++c) spring(atom(rng), atom(rng) % natmol + 1);
  for (int i = 1; i <= layer_atoms; ++i) {
    spring(natmol - layer_atoms + i, natmol + i);  // molecule to bound layer
    for (int l = 0; l < 3; ++l) {
      const int a = natmol + l * layer_atoms + i;
      if (i < layer_atoms) spring(a, a + 1);
      if (l < 2) spring(a, a + layer_atoms);
    }
  }
  for (int j = 1; j <= 3 * nat; ++j)
    for (int i = 1; i <= 3 * nat; ++i) k(i, j) = transport::scale_force_constant(k(i, j));
  Mat<double> hm(3 * natmol, 3 * natmol);
  for (int j = 1; j <= 3 * natmol; ++j)
    for (int i = 1; i <= 3 * natmol; ++i) hm(i, j) = k(i, j);
  const transport::PhononContact contact{3 * natmol + 1, 9 * layer_atoms, 3 * layer_atoms};
  return transport::phonon_system(k, hm, std::vector<double>(std::size_t(3 * nat), 12.0), contact, false);
}

enum class Wanted { all, molecule, contact };

// Seconds per grid point on `threads` threads: all densities, only the
// isolated molecule's (one inversion) or only the contact's (one
// decimation).
double point_time(const transport::PhononSystem& system, const std::vector<double>& modes, int threads, Wanted wanted) {
  transport::ModeDamping damping;
  damping.enenew = modes;
  damping.ipiq = {-1e-7, -1e-7};
  StringSink dens, mol, cont, tot, out;
  transport::DosSinks sinks;
  if (wanted != Wanted::contact) sinks.ldspmol = &mol;
  if (wanted != Wanted::molecule) sinks.ldspcont = &cont;
  if (wanted == Wanted::all) sinks.dens = &dens, sinks.ldsptot = &tot;
  const auto t0 = clock_type::now();
  transport::phonon_densities(system, damping.enenew, damping, sinks, out,
                              {threads, transport::machine_resources().memory});
  return seconds_since(t0) / transport::ldsp_grid(modes.front(), modes.back()).nlds;
}

double bare_inverse_time(int n) {
  std::vector<std::complex<double>> a(std::size_t(n) * n), ainv(a.size());
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[std::size_t(i) + std::size_t(j) * n] = {u(rng) + (i == j ? n : 0), u(rng)};
  const int reps = 2000;
  lapack::SingleThreadedBlas one_thread;
  const auto t0 = clock_type::now();
  for (int r = 0; r < reps; ++r)
    if (!inv(ainv.data(), a.data(), n).ok()) stop_inversion_failed(TextFile::standard_output(), {});
  return seconds_since(t0) / reps;
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  std::vector<int> sizes;
  const bool smoke = bench::smoke_run(argc, argv);
  const std::vector<double> modes = smoke ? std::vector<double>{0.0005, 0.001} : std::vector<double>{0.001, 0.01};
  if (smoke)
    sizes = {10};
  else
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {20, 40};
  const int cores = cmn::available_threads();
  std::printf("grid of %d points; times per point in microseconds\n",
              transport::ldsp_grid(modes.front(), modes.back()).nlds);
  std::printf("%6s %8s %12s %12s %12s %10s %10s %12s %9s\n", "atoms", "ndofmol", "all 1 thr", "molecule", "contact",
              "bare inv", "all/inv", "all, cores", "speed-up");
  for (int natmol : sizes) {
    const transport::PhononSystem system = junction(natmol);
    const double serial = point_time(system, modes, 1, Wanted::all);
    const double molecule = point_time(system, modes, 1, Wanted::molecule);
    const double contact = point_time(system, modes, 1, Wanted::contact);
    const double parallel = point_time(system, modes, cores, Wanted::all);
    const double inverse = bare_inverse_time(3 * natmol);
    std::printf("%6d %8d %12.1f %12.1f %12.1f %10.1f %10.1f %12.1f %6.2f on %d\n", natmol, 3 * natmol, serial * 1e6,
                molecule * 1e6, contact * 1e6, inverse * 1e6, serial / inverse, parallel * 1e6, serial / parallel,
                cores);
  }
}
