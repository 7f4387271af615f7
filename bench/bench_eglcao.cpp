// Timing of one energy evaluation and of its parts, against the bare
// generalized eigen-solve of the same matrices, on synthetic structures of
// sp atoms with self-consistent charges:
//   cluster  a 600-atom ball cut from a diamond lattice of C atoms;
//   cell216  a periodic 3 x 3 x 3 supercell of diamond (216 atoms);
//   cell512  a periodic 4 x 4 x 4 supercell of diamond (512 atoms).
// The Slater-Koster tables are the synthetic ones of tests/data/sk.
//
//   bench_eglcao [case ...]     the cases named (default: all three)
//   bench_eglcao --smoke        a 40-atom ball and the 64-atom cell, in seconds
//
// Printed per structure: the time of the mode files (ev.out, es.out for
// every atom moveable), of the neighbour search and assembly, of the gamma
// build, of one charge-loop iteration (without the gamma build), of a bare
// ewevge on the same matrices, of the gradient (with the charge-interaction
// part on its own), of one set of the result files an iteration of a
// transport run writes (SPE.DAT, CHR.DAT, REST.DAT, PRT.DAT, CHS.DAT,
// EVC.DAT), and the ratios iteration / eigen-solve, (assembly + gradient) /
// eigen-solve and (gamma + assembly + gradient) / eigen-solve.
//
// Then one whole evaluation as the transport run modes make it (single
// point with the transport flag) and its parts, read off the times at which
// its progress lines arrive: the inputs and assembly (up to "SCC for
// undisplaced atoms"), the iterations of the charge loop (up to the last
// "iter:" line; of them the eigen-solves, the participation analysis of
// the levels and the time the loop spent on the result files, each summed
// by the loop), the coupling stage (up to "Compute current with phonons";
// with an empty MODES.DEF it only inverts the overlap) and the transport
// stage (up to "back in eglcao": one grid point at zero bias, damping rates
// from an empty Jq.dat). Then two ratios: whole evaluation / (iterations x
// eigen-solve), against the bare solve timed before, and whole evaluation /
// the loop's own eigen-solves, against the solves timed within the same
// evaluation: the eigen-solve runs on OpenBLAS threads, whose times vary
// from run to run on a busy machine, so that only the second measures the
// work around the solves. All figures of a structure come from the same
// run; the iteration and the bare solve are each the best of three.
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_structures.h"
#include "common/blas_kernel.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/text/free_format_output.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/evaluation_inputs.h"
#include "engine/forces/energy_gradient.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/scc/result_writers.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/slater_koster_file.h"
#include "smoke_run.h"
#include "tesk/eglcao.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

namespace fs = std::filesystem;

namespace {

using namespace bench;

struct Case {
  std::string name;
  std::vector<std::array<double, 3>> sites;
  double cell;  // edge of the cubic periodic cell (Bohr); 0 for a cluster
};

// Progress lines with the time at which each was ended, in seconds since
// the sink was made: the stage boundaries of one evaluation.
class ClockedSink final : public LineSink {
 public:
  void put(std::string_view text, bool end_line) override {
    line_ += text;
    if (!end_line) return;
    lines_.push_back({seconds_since_start(), line_});
    line_.clear();
  }
  const std::string& name() const override { return name_; }

  // The time of the first (or the last) line that holds `text`.
  double first(std::string_view text) const { return at(text, lines_.begin(), lines_.end()); }
  double last(std::string_view text) const { return at(text, lines_.rbegin(), lines_.rend()); }

 private:
  struct Line {
    double time;
    std::string text;
  };
  double seconds_since_start() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  template <class It>
  static double at(std::string_view text, It from, It to) {
    const auto it = std::find_if(from, to, [&](const Line& l) { return l.text.find(text) != std::string::npos; });
    if (it == to) throw std::runtime_error("the evaluation printed no line with \"" + std::string(text) + "\"");
    return it->time;
  }
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string line_, name_ = "clocked progress";
  std::vector<Line> lines_;
};

// LAYER.DEF of the cluster device, the mode files with every atom moveable,
// an empty MODES.DEF (no coupling mode) and an empty Jq.dat (the damping
// rates of no selected mode: the transport stage reads them instead of
// running the phonon stage, which a cluster has no contact for).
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
  for (const char* empty : {"MODES.DEF", "Jq.dat"}) {
    TextFile& f = TextFile::open(empty);
    f.rewind();
    f.close();
  }
}

void install_box(double cell) {
  tables::setup::box.periodic = cell > 0.0;
  if (cell <= 0.0) return;
  for (int n = 1; n <= 3; ++n)
    for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = n == k ? cell : 0.0;
  gamma_summind(10.3, tables::setup::box.latvec, tables::setup::box.nimage);
}

// The parts timed on their own; seconds.
struct Parts {
  double modes = 0.0, assembly = 0.0, gamma = 0.0, eigen = 1e300, iteration = 1e300, gradient = 0.0,
         gamma_gradient = 0.0, files = 0.0;
};

// The whole evaluation and its stages; seconds.
struct Whole {
  int niter = 0;
  double total = 0.0, inputs = 0.0, iterations = 0.0, coupling = 0.0, transport = 0.0;
  double files = 0.0;     // the charge loop's thread on the result files (formatting, waits)
  double solves = 0.0;    // its eigen-solves
  double analysis = 0.0;  // its participation analysis of the levels
};

// One iteration of the loop, measured on a loop of one iteration with a
// fixed shift and the Mulliken analysis: the copies, the shift, the
// eigen-solve, the occupations, the populations and the result files,
// without the gamma build of a first iteration. Best of three, like the
// bare eigen-solve of the same matrices. The state of the last one stays
// in st.
void time_iteration(int nn, const Coordinates& x, const Mat<double>& hmat, const Mat<double>& smat,
                    const std::vector<int>& ind, EnergyWorkspace& ws, ElectronicState& st, Parts& t) {
  const int ndim = ind[std::size_t(nn)];
  AtomValues shiftbias;
  StringSink out;
  for (int rep = 0; rep < 3; ++rep) {
    const ChargeLoopSettings set = current_geometry_loop(0.0, -1.0, true, false, false);
    AtomValues q;
    int niter = 0;
    t.iteration = std::min(
        t.iteration, seconds([&] { charge_loop(nn, nn, x, hmat, smat, ind, shiftbias, set, q, st, ws, niter, out); }));
    std::vector<double> w(static_cast<std::size_t>(ndim)), extra(static_cast<std::size_t>(ndim));
    Mat<double> a = hmat, b = smat;
    int ier = 0;
    t.eigen = std::min(
        t.eigen, seconds([&] { ewevge(ndim, ndim, ndim, a.data(), b.data(), w.data(), extra.data(), 1, -1, ier); }));
  }
}

// The files an iteration of a transport run writes, of the state st, when
// formatted and written in turn.
double time_result_files(int nn, const std::vector<int>& ind, const Mat<double>& smat, const ElectronicState& st,
                         const AtomValues& q) {
  const int ndim = ind[std::size_t(nn)];
  return seconds([&] {
    particip(ndim, st.evec, smat, st.ev, nn, ind, st.efermi);
    outspec(nn, nn, ndim, ind, tables::lmax.lmax, tables::izp.izp, st.ev, st.occ, st.efermi, q, st.qorb, st.qtot);
    outeigenvectors(st.evec, st.ev, st.occ, ind, nn, tables::izp.izp);
  });
}

Parts time_parts(int nn, const Coordinates& x, const std::vector<int>& ind, EnergyWorkspace& ws) {
  Parts t;
  ModeData md;
  t.modes = seconds([&] { md = read_modes(ModeControl{}, nn); });

  Mat<double> hmat, smat;
  const double rc = largest_block_cutoff(nn, tables::izp.izp) + 0.03;
  t.assembly = seconds([&] {
    const NeighbourList near(nn, x, tables::box, rc);
    assemble_hamiltonian(nn, x, ind, near, hmat, smat);
  });
  t.gamma = seconds([&] {
    gammamatrix(nn, x, tables::izp.izp, tables::box.latvec, tables::box.periodic, tables::mcharge.uhubb, ws.gammamat);
  });

  ElectronicState st(ind[std::size_t(nn)]);
  time_iteration(nn, x, hmat, smat, ind, ws, st, t);

  AtomValues q;
  for (int a = 1; a <= nn; ++a) q(a) = tables::mcharge.qzero(tables::izp.izp(a));
  t.files = time_result_files(nn, ind, smat, st, q);
  Coordinates gr;
  const NeighbourList near(nn, x, tables::box, rc);
  t.gradient = seconds([&] { total_gradient(nn, nn, true, x, ind, q, near, st, ws, gr); });
  const auto deriv = std::make_unique<std::array<PairMatrix, 3>>();
  t.gamma_gradient = seconds([&] {
    gammamatrix1(nn, x, tables::izp.izp, tables::box.latvec, tables::box.periodic, tables::mcharge.uhubb, (*deriv)[0],
                 (*deriv)[1], (*deriv)[2]);
  });
  return t;
}

// One evaluation from neutral charges, single point with the transport
// flag, and its stages from the times of its progress lines.
Whole time_whole(int nn, const Coordinates& x, EnergyWorkspace& ws) {
  AtomValues q;
  for (int a = 1; a <= nn; ++a) q(a) = tables::mcharge.qzero(tables::izp.izp(a));
  const FArray<double, cap::max_types> xm;
  Coordinates gr;
  double etot = 0.0, ebs = 0.0;
  Whole w;
  StringSource in("T 0 0.0 F\n");
  ClockedSink out;
  const double files_before = result_files_seconds(), solves_before = eigen_solve_seconds(),
               analysis_before = level_analysis_seconds();
  w.total = seconds(
      [&] { eglcao(3 * nn, 0.0, 0.0, x, 1e-8, true, etot, ebs, gr, w.niter, true, false, q, xm, ws, in, out); });
  w.files = result_files_seconds() - files_before;
  w.solves = eigen_solve_seconds() - solves_before;
  w.analysis = level_analysis_seconds() - analysis_before;
  const double loop_start = out.first("SCC for undisplaced atoms"), loop_end = out.last("iter:");
  const double transport_start = out.first("Compute current with phonons");
  w.inputs = loop_start;
  w.iterations = loop_end - loop_start;
  w.coupling = transport_start - loop_end;
  w.transport = out.first("back in eglcao") - transport_start;
  return w;
}

void row(const std::string& label, double seconds) { std::printf("  %-48s %8.3f s\n", label.c_str(), seconds); }
void ratio(const std::string& label, double value) { std::printf("  %-48s %8.2f\n", label.c_str(), value); }

void print(int nn, const Parts& t, const Whole& w) {
  const std::string iterations = std::to_string(w.niter);
  row("mode files (es.out of " + std::to_string(3 * nn * nn) + " lines)", t.modes);
  row("neighbour search + assembly", t.assembly);
  row("gamma build", t.gamma);
  row("bare ewevge", t.eigen);
  row("one charge-loop iteration", t.iteration);
  row("gradient", t.gradient);
  row("  of it the gamma derivatives", t.gamma_gradient);
  row("result files of one iteration", w.files / w.niter);
  row("  formatted and written in turn", t.files);
  ratio("iteration / eigen-solve", t.iteration / t.eigen);
  ratio("(assembly + gradient) / eigen-solve", (t.assembly + t.gradient) / t.eigen);
  ratio("(gamma + assembly + gradient) / eigen-solve", (t.gamma + t.assembly + t.gradient) / t.eigen);
  row("whole evaluation, transport run (" + iterations + " iterations)", w.total);
  row("  inputs and assembly", w.inputs);
  row("  iterations (charge loop)", w.iterations);
  row("    of it eigen-solves (" + iterations + ")", w.solves);
  row("    of it participation analysis (" + iterations + ")", w.analysis);
  row("    of it waiting for result files (" + iterations + " sets)", w.files);
  row("  coupling stage", w.coupling);
  row("  transport stage", w.transport);
  ratio("whole evaluation / (iterations x eigen-solve)", w.total / (w.niter * t.eigen));
  ratio("whole evaluation / the loop's own eigen-solves:", w.total / w.solves);
  std::fflush(stdout);
}

void run(const Case& c) {
  const Coordinates x = install(c.sites);
  const int nn = int(c.sites.size());
  install_box(c.cell);
  write_inputs(nn);
  const std::vector<int> ind = orbital_offsets(nn, tables::izp.izp, tables::lmax.lmax);
  std::printf("\n%s: %d atoms, ndim %d%s\n", c.name.c_str(), nn, ind[std::size_t(nn)],
              c.cell > 0.0 ? ", periodic" : "");
  const auto ws = std::make_unique<EnergyWorkspace>();
  const Parts parts = time_parts(nn, x, ind, *ws);
  const Whole whole = time_whole(nn, x, *ws);
  print(nn, parts, whole);
}

std::vector<Case> cases(int argc, char** argv) {
  if (smoke_run(argc, argv)) return {{"cluster", diamond_ball(40), 0.0}, {"cell64", diamond(2), 2.0 * diamond_a}};
  const std::vector<Case> all = {{"cluster", diamond_ball(600), 0.0},
                                 {"cell216", diamond(3), 3.0 * diamond_a},
                                 {"cell512", diamond(4), 4.0 * diamond_a}};
  if (argc == 1) return all;
  std::vector<Case> chosen;
  for (int i = 1; i < argc; ++i) {
    const auto it = std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.name == argv[i]; });
    if (it == all.end()) throw std::runtime_error(std::string("no case ") + argv[i] + " (cluster, cell216, cell512)");
    chosen.push_back(*it);
  }
  return chosen;
}

}  // namespace

int main(int argc, char** argv) {
  cmn::use_fastest_blas_kernel(argv);
  try {
    const std::vector<Case> chosen = cases(argc, argv);
    load_tables(fs::absolute(fs::path(__FILE__).parent_path() / "../tests/data/sk"));
    const fs::path work = fs::temp_directory_path() / ("bench_eglcao_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path back = fs::current_path();
    fs::current_path(work);
    for (const Case& c : chosen) run(c);
    fs::current_path(back);
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_eglcao: %s\n", e.what());
    return 1;
  }
  return 0;
}
