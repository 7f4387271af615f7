// Timing of the electron-phonon coupling stage by finite differences on
// the 600-atom cluster of bench_eglcao (a ball of diamond, C atoms with
// the synthetic tables of tests/data/sk), every atom moveable and in the
// device, for a few modes (3 unless given) whose vectors move every atom
// differently, at an electron temperature of 1000 K:
//
//   bench_coupling [sk-directory [modes [atoms]]]
//   bench_coupling --smoke      one mode of a 20-atom ball
//
// (a smaller ball of `atoms` atoms for a quick look; 600 by default)
//
// Printed: one undisplaced charge loop of the geometry from neutral
// charges (as an evaluation runs it), the whole stage, of it the overlap
// inverse (once per evaluation) and the COUPL files and tables, the time
// per mode (displaced assembly, charge loop from the charges of the loop
// before, the four products) and its ratio to the undisplaced loop, and the
// mode selection with COUPLING.DAT and SELMODES.DAT. The eigen-solves run
// on OpenBLAS threads, whose times vary on a busy machine; there
// OPENBLAS_NUM_THREADS=1 gives steadier ratios.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_structures.h"
#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/text/free_format_output.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_files.h"
#include "engine/coupling/coupling_matrices.h"
#include "engine/coupling/mode_selection.h"
#include "engine/evaluation_inputs.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/scc/energy_workspace.h"
#include "engine/tables/global_tables.h"
#include "smoke_run.h"

using namespace cmn;
using namespace engine;

namespace {

using namespace bench;

// Pairs listed beyond the block cut-off (Bohr), as the evaluation lists them.
constexpr double list_margin = 0.03;
constexpr double electron_temperature = 1000.0;  // K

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

  // The undisplaced loop from neutral charges, as an evaluation runs it, at
  // an electron temperature that smooths the levels at the Fermi energy of
  // this cluster (at 0 K neither loop converges: the displaced ones would
  // make their 150 iterations, the undisplaced one its 35).
  const ChargeLoopSettings set = current_geometry_loop(electron_temperature, 1e-8, false, false, false);
  AtomValues q, shiftbias;
  for (int a = 1; a <= nn; ++a) q(a) = tables::setup::mcharge.qzero(tables::setup::izp.izp(a));
  ElectronicState st(ndim);
  int niter = 0;
  const double t_loop = seconds([&] { charge_loop(nn, nn, x, h0, s, ind, shiftbias, set, q, st, ws, niter, out); });
  const Mat<double> U = st.evec;
  Mat<double> hmat = h0;
  add_charge_shift(nn, ind, st.shift, s, hmat, ShiftedBlocks::all);

  const NeighbourList near(nn, x, tables::setup::box, rc);
  const CouplingInputs in{
      control, md, ListedGeometry{nn, x, near, list_margin}, nn, ind, DeviceBlock{0, ndim}, 1.0, hmat, s, st.ev,
      U,       set};
  out.clear();
  CouplingMatrices cm;
  const double t_stage = seconds([&] { cm = coupling_matrices(in, q, out); });
  const int displaced_iterations = count_lines_starting(out.str(), " iter:");

  // The parts of the stage that do not repeat per mode, once more alone.
  Mat<double> sinv(ndim, ndim);
  const double t_inverse = seconds([&] {
    if (!invr(sinv.data(), s.data(), ndim, ndim).ok()) std::printf("overlap inverse failed\n");
  });
  const double t_files = seconds([&] {
    for (int k = 1; k <= nmodes; ++k) write_coupling_matrix(k, *cm.coupling[std::size_t(k) - 1]);
    write_coupldmo(st.ev, U, 1, cm.coupling);
    write_couplmo(st.ev, Mat<double>(ndim, nmodes));
  });
  std::vector<double> freq = md.freq;
  const double t_select = seconds([&] { select_modes(cm.coupling, freq, nmodes, true, false, out); });

  const double t_mode = (t_stage - t_inverse - t_files) / nmodes;
  std::printf("coupling by finite differences, %d modes, device of %d orbitals:\n", nmodes, ndim);
  std::printf("  undisplaced charge loop (%2d iterations)   %8.3f s\n", niter, t_loop);
  std::printf("  coupling stage                            %8.3f s\n", t_stage);
  std::printf("    of it overlap inverse (once)            %8.3f s\n", t_inverse);
  std::printf("    of it COUPL files and tables            %8.3f s\n", t_files);
  std::printf("  per mode (%4.1f displaced iterations)       %8.3f s\n", double(displaced_iterations) / nmodes, t_mode);
  std::printf("  per mode / undisplaced charge loop        %8.2f\n", t_mode / t_loop);
  std::printf("  selection, COUPLING.DAT, SELMODES.DAT     %8.3f s\n", t_select);
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  const bool smoke = smoke_run(argc, argv);
  const fs::path sk = argc > 1 && !smoke ? fs::path(argv[1]) : fs::path(__FILE__).parent_path() / "../tests/data/sk";
  const int nmodes = smoke ? 1 : argc > 2 ? std::stoi(argv[2]) : 3;
  const int atoms = smoke ? 20 : argc > 3 ? std::stoi(argv[3]) : 600;
  load_tables(fs::absolute(sk));
  const fs::path work = fs::temp_directory_path() / ("bench_coupling_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path back = fs::current_path();
  fs::current_path(work);

  const std::vector<std::array<double, 3>> sites = diamond_ball(atoms);
  const Coordinates x = install(sites);
  const int nn = int(sites.size());
  tables::setup::box.periodic = false;
  write_cluster_layer(nn);
  const std::vector<int> ind = orbital_offsets(nn, tables::setup::izp.izp, tables::setup::lmax.lmax);
  Mat<double> h0, s;
  const double rc = largest_block_cutoff(nn, tables::setup::izp.izp) + list_margin;
  assemble_hamiltonian(nn, x, ind, NeighbourList(nn, x, tables::setup::box, rc), h0, s);
  std::printf("cluster: %d atoms, ndim %d\n", nn, ind[std::size_t(nn)]);
  const auto ws = std::make_unique<EnergyWorkspace>();
  coupling(nn, x, ind, h0, s, rc, nmodes, *ws);

  fs::current_path(back);
  fs::remove_all(work);
  return 0;
}
