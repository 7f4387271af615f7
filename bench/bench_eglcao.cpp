// Timing of one energy evaluation and of its parts, against the bare
// generalized eigen-solve of the same matrices, on three synthetic
// structures of sp atoms with self-consistent charges:
//   - a 600-atom cluster: a ball cut from a diamond lattice of C atoms;
//   - periodic cells: 3 x 3 x 3 and 4 x 4 x 4 supercells of diamond (216
//     and 512 atoms).
// The Slater-Koster tables are the synthetic ones of tests/data/sk.
//
//   bench_eglcao [sk-directory]
//
// Printed per structure: the time of the mode files (ev.out, es.out for
// every atom moveable), of the neighbour search and assembly, of the gamma
// build, of one charge-loop iteration (without the gamma build), of a bare
// ewevge on the same matrices, of the gradient (with the charge-interaction
// part on its own) and of a whole evaluation (with an empty MODES.DEF: no
// coupling matrix, the coupling stage only inverts the overlap), and the
// ratios iteration / eigen-solve, (assembly + gradient) / eigen-solve and
// (gamma + assembly + gradient) / eigen-solve. The eigen-solve runs on
// OpenBLAS threads, whose times vary from run to run on a busy machine; the
// iteration and the bare solve are each the best of three.
//
// The coupling stage has its own benchmark, bench_coupling.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/dense_matrix.h"
#include "common/free_format_output.h"
#include "common/lapack.h"
#include "common/text_file.h"
#include "engine/charge_loop.h"
#include "engine/energy_gradient.h"
#include "engine/evaluation_inputs.h"
#include "engine/gamma.h"
#include "engine/global_tables.h"
#include "engine/matrix_assembly.h"
#include "engine/neighbour_list.h"
#include "engine/slater_koster_file.h"
#include "tesk/eglcao.h"
#include "bench_structures.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

namespace fs = std::filesystem;

namespace {

using namespace bench;

void write_inputs(int nn) {
  TextFile& ev = TextFile::open("ev.out");
  TextFile& es = TextFile::open("es.out");
  ev.rewind();
  es.rewind();
  for (int m = 1; m <= 3 * nn; ++m) {
    list_write(ev, 10.0 * m);
    for (int a = 1; a <= nn; ++a) list_write(es, 0.01 * m, 0.02, -0.03, 0.0);
  }
  ev.close();
  es.close();
  write_cluster_layer(nn);
  TextFile& modes = TextFile::open("MODES.DEF");  // empty: no coupling modes
  modes.rewind();
  modes.close();
}

void run(const char* name, const std::vector<std::array<double, 3>>& sites, bool periodic, double cell) {
  const Coordinates x = install(sites);
  const int nn = int(sites.size());
  tables::setup::box.periodic = periodic;
  if (periodic) {
    for (int n = 1; n <= 3; ++n)
      for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = n == k ? cell : 0.0;
    gamma_summind(10.3, tables::setup::box.latvec, tables::setup::box.nimage);
  }
  write_inputs(nn);
  const std::vector<int> ind = orbital_offsets(nn, tables::setup::izp.izp, tables::setup::lmax.lmax);
  const int ndim = ind[std::size_t(nn)];
  std::printf("\n%s: %d atoms, ndim %d%s\n", name, nn, ndim, periodic ? ", periodic" : "");

  ModeData md;
  const double t_modes = seconds([&] { md = read_modes(ModeControl{}, nn); });

  Mat<double> hmat, smat;
  const double rc = largest_block_cutoff(nn, tables::setup::izp.izp) + 0.03;
  const double t_assembly = seconds([&] {
    const NeighbourList near(nn, x, tables::setup::box, rc);
    assemble_hamiltonian(nn, x, ind, near, hmat, smat);
  });

  const auto ws = std::make_unique<EnergyWorkspace>();
  const double t_gamma =
      seconds([&] { gammamatrix(nn, x, tables::setup::izp.izp, tables::setup::box.latvec, tables::setup::box.periodic, tables::setup::mcharge.uhubb, ws->gammamat); });

  // One iteration of the loop, measured on a loop of one iteration with a
  // fixed shift and the Mulliken analysis: the copies, the shift, the
  // eigen-solve, the occupations, the populations and the result files,
  // without the gamma build of a first iteration. Best of three, like the
  // bare eigen-solve of the same matrices.
  AtomValues shiftbias;
  ElectronicState st(ndim);
  StringSink out;
  double t_iteration = 1e300, t_eigen = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const ChargeLoopSettings set = current_geometry_loop(0.0, -1.0, true, false, false);
    AtomValues q;
    int niter = 0;
    t_iteration = std::min(
        t_iteration, seconds([&] { charge_loop(nn, nn, x, hmat, smat, ind, shiftbias, set, q, st, *ws, niter, out); }));
    std::vector<double> w(static_cast<std::size_t>(ndim)), extra(static_cast<std::size_t>(ndim));
    Mat<double> a = hmat, b = smat;
    int ier = 0;
    t_eigen = std::min(
        t_eigen, seconds([&] { ewevge(ndim, ndim, ndim, a.data(), b.data(), w.data(), extra.data(), 1, -1, ier); }));
  }

  Coordinates gr;
  AtomValues q;
  for (int a = 1; a <= nn; ++a) q(a) = tables::setup::mcharge.qzero(tables::setup::izp.izp(a));
  const NeighbourList near(nn, x, tables::setup::box, rc);
  const double t_gradient = seconds([&] { total_gradient(nn, nn, true, x, ind, q, near, st, *ws, gr); });
  const auto deriv = std::make_unique<std::array<PairMatrix, 3>>();
  const double t_gamma_gradient = seconds([&] {
    gammamatrix1(nn, x, tables::setup::izp.izp, tables::setup::box.latvec, tables::setup::box.periodic, tables::setup::mcharge.uhubb, (*deriv)[0], (*deriv)[1], (*deriv)[2]);
  });

  double etot = 0.0, ebs = 0.0;
  int niter = 0;
  const double t_total = seconds([&] {
    StringSource in("T 0 0.0 F\n");
    AtomValues qe = q;
    const FArray<double, cap::max_types> xm;
    eglcao(3 * nn, 0.0, 0.0, x, 1e-8, false, etot, ebs, gr, niter, false, false, qe, xm, *ws, in, out);
  });

  std::printf("  mode files (es.out of %d lines)   %8.3f s\n", 3 * nn * nn, t_modes);
  std::printf("  neighbour search + assembly        %8.3f s\n", t_assembly);
  std::printf("  gamma build                        %8.3f s\n", t_gamma);
  std::printf("  bare ewevge                        %8.3f s\n", t_eigen);
  std::printf("  one charge-loop iteration          %8.3f s\n", t_iteration);
  std::printf("  gradient                           %8.3f s\n", t_gradient);
  std::printf("    of it the gamma derivatives      %8.3f s\n", t_gamma_gradient);
  std::printf("  whole evaluation (%2d iterations)   %8.3f s\n", niter, t_total);
  std::printf("  iteration / eigen-solve            %8.2f\n", t_iteration / t_eigen);
  std::printf("  (assembly + gradient) / eigen-solve %7.2f\n", (t_assembly + t_gradient) / t_eigen);
  std::printf("  (gamma + assembly + gradient) / eigen-solve %7.2f\n", (t_gamma + t_assembly + t_gradient) / t_eigen);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path sk = argc > 1 ? fs::path(argv[1]) : fs::path(__FILE__).parent_path() / "../tests/data/sk";
  load_tables(fs::absolute(sk));
  const fs::path work = fs::temp_directory_path() / ("bench_eglcao_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path back = fs::current_path();
  fs::current_path(work);
  run("cluster", diamond_ball(600), false, 0.0);
  run("periodic cell", diamond(3), true, 3.0 * diamond_a);
  run("periodic cell", diamond(4), true, 4.0 * diamond_a);
  fs::current_path(back);
  fs::remove_all(work);
  return 0;
}
