// Timing of one energy evaluation and of its parts, against the bare
// generalized eigen-solve of the same matrices, on three synthetic
// structures of sp atoms with self-consistent charges:
//   - a 600-atom cluster: a ball cut from a diamond lattice of C atoms;
//   - periodic cells: 3 x 3 x 3 and 4 x 4 x 4 supercells of diamond (216
//     and 512 atoms).
// The Slater-Koster tables are the synthetic ones of tests/data/sk.
//
//   bench_eglcao [sk-directory [coupling-modes]]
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
// For the cluster also the coupling stage by finite differences for a few
// modes (3 unless given) whose vectors move every atom differently, on the
// whole structure as device: one undisplaced charge loop of the geometry
// from neutral charges, the stage, of it the overlap inverse and the
// COUPL files, the time per mode and its ratio to the undisplaced loop,
// and the mode selection with COUPLING.DAT and SELMODES.DAT.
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
#include "engine/coupling_files.h"
#include "engine/coupling_matrices.h"
#include "engine/energy_gradient.h"
#include "engine/evaluation_inputs.h"
#include "engine/gamma.h"
#include "engine/global_tables.h"
#include "engine/matrix_assembly.h"
#include "engine/mode_selection.h"
#include "engine/neighbour_list.h"
#include "engine/slater_koster_file.h"
#include "tesk/eglcao.h"

namespace fs = std::filesystem;

namespace {

constexpr int H = 1, C = 2;
constexpr double diamond_a = 6.74;  // cubic lattice constant of diamond, Bohr

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void load_tables(const fs::path& dir) {
  StringSink discard;
  const char* names[] = {"H", "C"};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      read_pair_file((dir / (std::string(names[i - 1]) + "-" + names[j - 1] + ".skf")).string(), i, j, discard);
  lmax.lmax(H) = 1;
  lmax.lmax(C) = 2;
  machine.macheps = lapack::dlamch('P');
}

// Sites of the diamond lattice in cells 0..n-1 per direction (Bohr).
std::vector<std::array<double, 3>> diamond(int n) {
  const double basis[8][3] = {{0, 0, 0},       {0, 0.5, 0.5},     {0.5, 0, 0.5},     {0.5, 0.5, 0},
                              {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::vector<std::array<double, 3>> sites;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const auto& b : basis)
          sites.push_back({(i + b[0]) * diamond_a, (j + b[1]) * diamond_a, (k + b[2]) * diamond_a});
  return sites;
}

// The `count` sites nearest to the centre of a large diamond block.
std::vector<std::array<double, 3>> diamond_ball(int count) {
  std::vector<std::array<double, 3>> sites = diamond(8);
  const double c = 4.0 * diamond_a + 0.1;
  auto r2 = [c](const std::array<double, 3>& p) {
    return (p[0] - c) * (p[0] - c) + (p[1] - c) * (p[1] - c) + (p[2] - c) * (p[2] - c);
  };
  std::sort(sites.begin(), sites.end(), [&](const auto& a, const auto& b) { return r2(a) < r2(b); });
  sites.resize(std::size_t(count));
  return sites;
}

// Atoms of type C at the sites, slightly displaced so that the gradient is
// not zero by symmetry; every atom moveable.
Coordinates install(const std::vector<std::array<double, 3>>& sites) {
  Coordinates x;
  izp.nel = 0.0;
  for (std::size_t a = 0; a < sites.size(); ++a) {
    const int i = int(a) + 1;
    izp.izp(i) = C;
    izp.nel += mcharge.qzero(C);
    for (int k = 1; k <= 3; ++k) x(k, i) = sites[a][std::size_t(k) - 1] + 0.05 * std::sin(1.3 * i + 2.1 * k);
  }
  izp.nmove = int(sites.size());
  return x;
}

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
  TextFile& layer = TextFile::open("LAYER.DEF");
  layer.rewind();
  layer.put("cluster\n---\n2\n0 0 0\n0 0 0\n1 " + std::to_string(nn) +
                "\n1\n2\n0.01\n0.0\n1\n0.001\n-4.5\n1.0\n0\n1\nSCBA\n0\n1e-6\nPhonons\n1\n0.3\n1e-5\n0\n0\n0",
            true);
  layer.close();
  TextFile& modes = TextFile::open("MODES.DEF");  // empty: no coupling modes
  modes.rewind();
  modes.close();
}

int count_lines_starting(const std::string& text, const std::string& start) {
  int n = 0;
  for (std::size_t p = 0; p < text.size(); p = text.find('\n', p) + 1) {
    n += text.compare(p, start.size(), start) == 0;
    if (text.find('\n', p) == std::string::npos) break;
  }
  return n;
}

// The modes 1..nmodes of the nn moveable atoms: wavenumbers from 1000 1/cm,
// vectors that move every atom differently (up to 0.05 per component), and
// MODES.DEF listing them.
ModeData coupling_modes(int nn, int nmodes) {
  ModeData md;
  md.modes = 3 * nn;
  md.freq.assign(std::size_t(md.modes), 0.0);
  md.dx.resize(md.modes, nn);
  md.dy.resize(md.modes, nn);
  md.dz.resize(md.modes, nn);
  TextFile& def = TextFile::open("MODES.DEF");
  def.rewind();
  for (int m = 1; m <= nmodes; ++m) {
    md.modind.push_back(m);
    md.deg.push_back(1);
    md.freq[std::size_t(m) - 1] = (1000.0 + 100.0 * m) * 4.5562088e-06;
    for (int a = 1; a <= nn; ++a) {
      md.dx(m, a) = 0.05 * std::sin(1.7 * m * a);
      md.dy(m, a) = 0.05 * std::sin(1.1 * m * a + 1.0);
      md.dz(m, a) = 0.05 * std::cos(0.7 * m * a);
    }
    list_write(def, m, 1, 0);
  }
  def.close();
  return md;
}

// The coupling stage of the nn atoms at x (bare Hamiltonian h0, overlap s)
// for nmodes modes by finite differences, every atom of the device.
void coupling(int nn, const Coordinates& x, const std::vector<int>& ind, const Mat<double>& h0, const Mat<double>& s,
              double rc, int nmodes, EnergyWorkspace& ws) {
  const int ndim = ind[std::size_t(nn)];
  const ModeData md = coupling_modes(nn, nmodes);
  const ModeControl control{true, nmodes, 0.01, false};
  StringSink out;

  // The undisplaced loop from neutral charges, as an evaluation runs it.
  const ChargeLoopSettings set = current_geometry_loop(0.0, 1e-8, false, false, false);
  AtomValues q, shiftbias;
  for (int a = 1; a <= nn; ++a) q(a) = mcharge.qzero(izp.izp(a));
  ElectronicState st(ndim);
  int niter = 0;
  const double t_loop =
      seconds([&] { charge_loop(nn, nn, x, h0, s, ind, shiftbias, set, q, st, ws, niter, out); });
  const Mat<double> U = st.evec;
  Mat<double> hmat = h0;
  add_charge_shift(nn, ind, st.shift, s, hmat, ShiftedBlocks::all);

  const NeighbourList near(nn, x, box, rc);
  const CouplingInputs in{control, md, ListedGeometry{nn, x, near, 0.03}, nn, ind, DeviceBlock{0, ndim}, 1.0,
                          hmat, s, st.ev, U, set};
  out.clear();
  CouplingMatrices cm;
  const double t_stage = seconds([&] { cm = coupling_matrices(in, q, out); });
  const int displaced_iterations = count_lines_starting(out.str(), " iter:");

  // The parts of the stage that do not repeat per mode, once more alone.
  Mat<double> sinv(ndim, ndim);
  const double t_inverse = seconds([&] { invr(sinv.data(), s.data(), ndim, ndim); });
  const double t_files = seconds([&] {
    for (int k = 1; k <= nmodes; ++k) write_coupling_matrix(k, *cm.coupling[std::size_t(k) - 1]);
    write_coupldmo(st.ev, U, 1, cm.coupling);
    write_couplmo(st.ev, Mat<double>(ndim, nmodes));
  });
  std::vector<double> freq = md.freq;
  const double t_select = seconds([&] { select_modes(cm.coupling, freq, nmodes, true, false, out); });

  const double t_mode = (t_stage - t_inverse - t_files) / nmodes;
  std::printf("  coupling by finite differences, %d modes, device of %d orbitals:\n", nmodes, ndim);
  std::printf("    undisplaced charge loop (%2d iterations)   %8.3f s\n", niter, t_loop);
  std::printf("    coupling stage                            %8.3f s\n", t_stage);
  std::printf("      of it overlap inverse (once)            %8.3f s\n", t_inverse);
  std::printf("      of it COUPL files and tables            %8.3f s\n", t_files);
  std::printf("    per mode (%4.1f displaced iterations)       %8.3f s\n",
              double(displaced_iterations) / nmodes, t_mode);
  std::printf("    per mode / undisplaced charge loop        %8.2f\n", t_mode / t_loop);
  std::printf("    selection, COUPLING.DAT, SELMODES.DAT     %8.3f s\n", t_select);
}

void run(const char* name, const std::vector<std::array<double, 3>>& sites, bool periodic, double cell,
         int coupling_modes_count) {
  const Coordinates x = install(sites);
  const int nn = int(sites.size());
  box.periodic = periodic;
  if (periodic) {
    for (int n = 1; n <= 3; ++n)
      for (int k = 1; k <= 3; ++k) box.latvec(n, k) = n == k ? cell : 0.0;
    gamma_summind(10.3, box.latvec, box.nimage);
  }
  write_inputs(nn);
  const std::vector<int> ind = orbital_offsets(nn, izp.izp, lmax.lmax);
  const int ndim = ind[std::size_t(nn)];
  std::printf("\n%s: %d atoms, ndim %d%s\n", name, nn, ndim, periodic ? ", periodic" : "");

  ModeData md;
  const double t_modes = seconds([&] { md = read_modes(ModeControl{}, nn); });

  Mat<double> hmat, smat;
  const double rc = largest_block_cutoff(nn, izp.izp) + 0.03;
  const double t_assembly = seconds([&] {
    const NeighbourList near(nn, x, box, rc);
    assemble_hamiltonian(nn, x, ind, near, hmat, smat);
  });

  const auto ws = std::make_unique<EnergyWorkspace>();
  const double t_gamma =
      seconds([&] { gammamatrix(nn, x, izp.izp, box.latvec, box.periodic, mcharge.uhubb, ws->gammamat); });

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
  for (int a = 1; a <= nn; ++a) q(a) = mcharge.qzero(izp.izp(a));
  const NeighbourList near(nn, x, box, rc);
  const double t_gradient = seconds([&] { total_gradient(nn, nn, true, x, ind, q, near, st, *ws, gr); });
  const auto deriv = std::make_unique<std::array<PairMatrix, 3>>();
  const double t_gamma_gradient = seconds([&] {
    gammamatrix1(nn, x, izp.izp, box.latvec, box.periodic, mcharge.uhubb, (*deriv)[0], (*deriv)[1], (*deriv)[2]);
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
  if (coupling_modes_count > 0) coupling(nn, x, ind, hmat, smat, rc, coupling_modes_count, *ws);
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
  const int nmodes = argc > 2 ? std::stoi(argv[2]) : 3;
  run("cluster", diamond_ball(600), false, 0.0, nmodes);
  run("periodic cell", diamond(3), true, 3.0 * diamond_a, 0);
  run("periodic cell", diamond(4), true, 4.0 * diamond_a, 0);
  fs::current_path(back);
  fs::remove_all(work);
  return 0;
}
