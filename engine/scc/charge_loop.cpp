#include "engine/scc/charge_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "common/allocation.h"
#include "common/background_writer.h"
#include "common/dense_matrix.h"
#include "common/parallel_loop.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/scc/broyden.h"
#include "engine/scc/eshift_file.h"
#include "engine/scc/occupations.h"
#include "engine/scc/result_writers.h"
#include "engine/scc/sparse_overlap.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

constexpr int maxiter_current = 35;
constexpr double mixpar_current = 0.05000000074505806;  // 0.05 in single precision
constexpr int maxiter_displaced = 150;
constexpr double mixpar_displaced = 0.10000000149011612;  // 0.1 in single precision
constexpr double no_energy = 1e10;                        // eold before the first iteration

// Shift per atom of this iteration, before the bias is subtracted.
void charge_shift(int nn, const Coordinates& x, const ChargeLoopSettings& set, const AtomValues& qmat, int niter,
                  EnergyWorkspace& ws, AtomValues& shift, LineSink& out) {
  for (int i = 1; i <= nn; ++i) shift(i) = 0.0;
  if (set.scf)
    hamilshift(nn, x, tables::izp.izp, tables::box.latvec, tables::box.periodic, tables::mcharge.uhubb, qmat,
               tables::mcharge.qzero, niter, ws.gammamat, ws.dq, shift);
  else if (set.readcharge)
    read_eshift(nn, shift, out);
}

// Sum of occ(k) ev(k) over the occupied levels.
double band_energy(const ElectronicState& st) {
  const int nocc = occupied_levels(st.ndim(), st.occ, st.occtol);
  double e = 0.0;
  for (int k = 0; k < nocc; ++k) e += st.occ[std::size_t(k)] * st.ev[std::size_t(k)];
  return e;
}

// The charge terms of the self-consistent energy: E - 0.5 sum (q + q0) shift
// removes the double counting of the charge interaction in the band sum,
// + 0.5 sum (q0 - q) shiftbias is the work of the bias on the excess charges.
double with_charge_terms(double e, int nn, const AtomValues& qmat, const AtomValues& shift,
                         const AtomValues& shiftbias) {
  double shifted = 0.0, biased = 0.0;
  for (int i = 1; i <= nn; ++i) shifted += (qmat(i) + tables::mcharge.qzero(tables::izp.izp(i))) * shift(i);
  for (int i = 1; i <= nn; ++i) biased += (tables::mcharge.qzero(tables::izp.izp(i)) - qmat(i)) * shiftbias(i);
  return e - 0.5 * shifted + 0.5 * biased;
}

// Self-consistent loops of this program that reached their iteration
// limit without converging (the displaced loops of the coupling stage
// included).
std::atomic<int> unconverged_loops = 0;

// A loop that ends at its limit takes the results of its last iteration,
// as the run always did; standard error says so (standard output keeps
// what it always held), since whatever is built on such charges may depend
// on the last bits of the eigen-solver and so on the machine.
void report_unconverged(const ChargeLoopSettings& set, int iterations, double change) {
  const std::string loop =
      set.mode == 0 ? "the current geometry" : "the geometry displaced along mode " + std::to_string(set.mode);
  TextFile::standard_error().put("WARNING: the charge loop of " + loop + " ended without convergence after " +
                                     std::to_string(iterations) + " iterations: last energy change " +
                                     message_number(change) + " Hartree, tolerance " + message_number(set.scftol) +
                                     " Hartree",
                                 true);
  ++unconverged_loops;
}

void write_scfsum(int niter, double e) {
  TextFile& f = TextFile::open("scfsum");
  f.rewind();
  list_write(f, niter, e);
  f.close();
}

// Seconds the loops' thread has spent on the result files: making their
// text and waiting for the writer.
double files_seconds = 0.0;
// Seconds the loops have spent in their eigen-solves.
double solve_seconds = 0.0;
// Seconds the loops have spent on the participation analysis of their
// levels (products with the overlap and populations).
double analysis_seconds = 0.0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What the participation analysis of the loop's iterations is made from:
// the products S^T c of the occupied levels, which the Mulliken
// populations take up as well, and of the empty ones when the overlap has
// too few zeros to be read by its non-zero elements instead (found once,
// the overlap being the same in every iteration).
struct LevelProducts {
  Mat<double> sc;
  std::optional<SparseOverlap> overlap;
};

// The participation analysis of this iteration's levels.
StateAnalysis analyse_levels(int nn, std::span<const int> ind, const Mat<double>& s, ElectronicState& st,
                             LevelProducts& products) {
  const auto t0 = std::chrono::steady_clock::now();
  const int ndim = st.ndim();
  Mat<double>& sc = products.sc;
  if (sc.rows() != ndim) allocate_or_stop("no space for allocation", [&] { sc.resize(ndim, ndim); });
  if (!products.overlap) products.overlap.emplace(s);
  const int nocc = occupied_levels(ndim, st.occ, st.occtol);
  StateAnalysis states;
  if (products.overlap->cheaper_than_dense()) {
    overlap_product_columns(s, st.evec, ndim, 1, nocc, sc);
    states = analyse_states(ndim, st.evec, sc, nocc, &*products.overlap, nn, ind);
  } else {
    overlap_product_matrix(s, st.evec, ndim, nocc, sc);
    states = analyse_states(ndim, st.evec, sc, nn, ind);
  }
  analysis_seconds += seconds_since(t0);
  return states;
}

// The Mulliken populations, from the products S^T c of the analysis when
// they have been formed.
void populations(int nn, std::span<const int> ind, const Mat<double>& s, ElectronicState& st, const Mat<double>* sc,
                 AtomValues& qmat) {
  const int ndim = st.ndim();
  if (sc)
    mulliken_from_products(nn, tables::izp.izp, qmat, st.qorb, st.qtot, ndim, st.occtol, st.occ, st.evec, *sc,
                           tables::lmax.lmax, ind);
  else
    mulliken(nn, tables::izp.izp, qmat, st.qorb, st.qtot, ndim, st.occtol, st.occ, st.evec, s, tables::lmax.lmax, ind);
}

// The texts of the result files of two iterations: one being written while
// the next one is formatted. Each set keeps its storage from one use to the
// next (some 110 MB at 2048 orbitals), which would otherwise be faulted in
// anew, page by page, in every iteration.
class IterationTexts {
 public:
  // The set of iteration niter, free: the writer took the other one last,
  // after it had finished with this one.
  const std::shared_ptr<ResultTexts>& of_iteration(int niter) { return sets_[std::size_t(niter % 2)]; }

 private:
  std::array<std::shared_ptr<ResultTexts>, 2> sets_ = {std::make_shared<ResultTexts>(),
                                                       std::make_shared<ResultTexts>()};
};

// This iteration's result files: their text made here on all cores between
// two solves, then handed to the writer, which writes it while the next
// iteration solves (only the writes, copies into the page cache, share the
// cores with the eigen-solve). The eigenvectors only with the transport flag.
void start_files(BackgroundWriter& writer, const std::shared_ptr<ResultTexts>& texts, int nn, int nmove,
                 std::span<const int> ind, const AtomValues& qmat, const ElectronicState& st,
                 std::optional<StateAnalysis> states, bool transport) {
  const auto t0 = std::chrono::steady_clock::now();
  IterationFiles files;
  files.nn = nn;
  files.nmove = nmove;
  files.ind = ind.first(std::size_t(nn) + 1);
  files.lmax = tables::lmax.lmax;
  files.izp = tables::izp.izp;
  files.ev = st.ev;
  files.occ = st.occ;
  files.qorb = st.qorb;
  files.efermi = st.efermi;
  files.qtot = st.qtot;
  files.qmat = qmat;
  files.states = std::move(states);
  if (transport) files.evec = &st.evec;
  iteration_texts(files, *texts);
  writer.start([texts] { texts->write(); });
  files_seconds += seconds_since(t0);
}

// A result of an iteration that is not finite comes from inputs that are
// finite but absurd (an on-site energy or a Hubbard parameter far beyond
// any element's, a mode vector that displaces atoms out of all reach): it
// ends the run before it is printed, written or mixed.
[[noreturn]] void stop_not_finite(const ChargeLoopSettings& set, int niter, const std::string& what, double v) {
  const std::string loop =
      set.mode == 0 ? "charge loop" : "charge loop of the geometry displaced along mode " + std::to_string(set.mode);
  stop_program(StopKind::error, to_error,
               "ERROR " + loop + ", iteration " + std::to_string(niter) + ": " + what + " is not finite (" +
                   message_number(v) + ")");
}

void require_finite(double v, const ChargeLoopSettings& set, int niter, const char* what) {
  if (!std::isfinite(v)) stop_not_finite(set, niter, what, v);
}

// The levels and the Fermi level.
void require_finite_spectrum(const ElectronicState& st, const ChargeLoopSettings& set, int niter) {
  for (std::size_t k = 0; k < st.ev.size(); ++k)
    if (!std::isfinite(st.ev[k])) stop_not_finite(set, niter, "level " + std::to_string(k + 1), st.ev[k]);
  require_finite(st.efermi, set, niter, "the Fermi level");
}

// The population of every atom; `what` names the kind.
void require_finite_populations(int nn, const AtomValues& q, const ChargeLoopSettings& set, int niter,
                                const char* what) {
  for (int i = 1; i <= nn; ++i)
    if (!std::isfinite(q(i))) stop_not_finite(set, niter, std::string(what) + " of atom " + std::to_string(i), q(i));
}

// The eigenproblem of st.evec and st.sfac; sfac is the overlap, or with
// `factored` the Cholesky factor an earlier solve left there.
void solve(ElectronicState& st, bool factored, LineSink& out) {
  const auto t0 = std::chrono::steady_clock::now();
  const int n = st.ndim();
  int ier = 0;
  if (factored)
    ewevge_factored(n, n, n, st.evec.data(), st.sfac.data(), st.ev.data(), st.evwork.data(), -1, ier);
  else
    ewevge(n, n, n, st.evec.data(), st.sfac.data(), st.ev.data(), st.evwork.data(), 1, -1, ier);
  if (ier != 0) stop_program(StopKind::error, to_output(out), " ewevge: ier =", ier);
  solve_seconds += seconds_since(t0);
}

// Shift of the atom of every orbital.
std::vector<double> orbital_shifts(int nn, std::span<const int> ind, const AtomValues& shift) {
  std::vector<double> orbital_shift(static_cast<std::size_t>(ind[std::size_t(nn)]));
  for (int a = 1; a <= nn; ++a)
    std::fill(orbital_shift.begin() + ind[std::size_t(a) - 1], orbital_shift.begin() + ind[std::size_t(a)], shift(a));
  return orbital_shift;
}

// The columns of the orbitals nu of atom b: h(mu, nu) += 0.5 (shift_mu +
// shift_nu) s(mu, nu) from the first orbital of atom b on (lower) or from
// the first row (all).
void shift_atom_columns(int b, std::span<const int> ind, const std::vector<double>& orbital_shift, const Mat<double>& s,
                        Mat<double>& h, ShiftedBlocks which) {
  const int ndim = h.rows();
  const int first_row = which == ShiftedBlocks::lower ? ind[std::size_t(b) - 1] : 0;
  for (int nu = ind[std::size_t(b) - 1]; nu < ind[std::size_t(b)]; ++nu) {
    double* hc = h.col(nu + 1);
    const double* sc = s.col(nu + 1);
    const double snu = orbital_shift[std::size_t(nu)];
    for (int mu = first_row; mu < ndim; ++mu) hc[mu] += 0.5 * (orbital_shift[std::size_t(mu)] + snu) * sc[mu];
  }
}

// Orbitals from which the columns of the atoms are worth the threads.
constexpr int parallel_orbitals = 512;

// columns(b) for the atoms b = 1..nn, each touching only the columns of
// its own orbitals: on all cores for a large matrix.
template <class Columns>
void for_atom_columns(int nn, std::span<const int> ind, Columns columns) {
  if (ind[std::size_t(nn)] < parallel_orbitals) {
    for (int b = 1; b <= nn; ++b) columns(b);
    return;
  }
  parallel_for(nn, available_threads(), [&](int b, int) { columns(b); });
}

// The matrices of this iteration's eigenproblem: h0 with the charge shift
// on its lower block triangle, and s unless sfac holds its factor.
void shifted_problem(int nn, std::span<const int> ind, const AtomValues& shift, const Mat<double>& h0,
                     const Mat<double>& s, bool factored, ElectronicState& st) {
  const std::vector<double> orbital_shift = orbital_shifts(nn, ind, shift);
  const std::size_t ndim = std::size_t(st.ndim());
  for_atom_columns(nn, ind, [&](int b) {
    const std::size_t first = std::size_t(ind[std::size_t(b) - 1]) * ndim,
                      last = std::size_t(ind[std::size_t(b)]) * ndim;
    std::copy(h0.data() + first, h0.data() + last, st.evec.data() + first);
    if (!factored) std::copy(s.data() + first, s.data() + last, st.sfac.data() + first);
    shift_atom_columns(b, ind, orbital_shift, s, st.evec, ShiftedBlocks::lower);
  });
}

}  // namespace

ElectronicState::ElectronicState(int ndim) {
  allocate_or_stop("no space for allocation", [&] {
    evec.resize(ndim, ndim);
    sfac.resize(ndim, ndim);
    ev.assign(std::size_t(ndim), 0.0);
    evwork.assign(std::size_t(ndim), 0.0);
    occ.assign(std::size_t(ndim), 0.0);
    qorb.assign(std::size_t(ndim), 0.0);
  });
}

ChargeLoopSettings current_geometry_loop(double telec, double scftol, bool single, bool readcharge, bool transport) {
  ChargeLoopSettings set;
  set.telec = telec;
  set.scf = !std::signbit(scftol);
  set.scftol = scftol;
  set.single = single;
  set.readcharge = readcharge;
  set.writers = true;
  set.transport = transport;
  set.maxiter = maxiter_current;
  set.mixpar = mixpar_current;
  return set;
}

ChargeLoopSettings displaced_geometry_loop(const ChargeLoopSettings& current) {
  ChargeLoopSettings set = current;
  set.writers = false;
  set.transport = false;
  set.maxiter = maxiter_displaced;
  set.mixpar = mixpar_displaced;
  return set;
}

void add_charge_shift(int nn, std::span<const int> ind, const AtomValues& shift, const Mat<double>& s, Mat<double>& h,
                      ShiftedBlocks which) {
  const std::vector<double> orbital_shift = orbital_shifts(nn, ind, shift);
  for_atom_columns(nn, ind, [&](int b) { shift_atom_columns(b, ind, orbital_shift, s, h, which); });
}

double charge_loop(int nn, int nmove, const Coordinates& x, const Mat<double>& h0, const Mat<double>& s,
                   std::span<const int> ind, const AtomValues& shiftbias, const ChargeLoopSettings& set,
                   AtomValues& qmat, ElectronicState& st, EnergyWorkspace& ws, int& niter, LineSink& out) {
  const int ndim = st.ndim();
  int maxiter = 1;
  double eold = 0.0;
  if (set.scf) {
    TextFile::open("scfsum").close(true);
    eold = no_energy;
    maxiter = set.maxiter;
  }
  AtomValues qmold;
  double e = 0.0;
  double change = 0.0;  // |E - E of the iteration before|, Hartree
  // Iteration k's files are written while iteration k+1 computes; the last
  // ones are on disk before the loop returns. A failure of the writer ends
  // the run in place of a later error, as it did when the files were
  // written in turn.
  BackgroundWriter files;
  IterationTexts texts;
  LevelProducts products;
  try {
    for (niter = 1; niter <= maxiter; ++niter) {
      if (set.scf)
        for (int i = 1; i <= nn; ++i) qmold(i) = qmat(i);
      charge_shift(nn, x, set, qmat, niter, ws, st.shift, out);
      for (int i = 1; i <= nn; ++i) st.shift(i) = st.shift(i) - shiftbias(i);
      // The overlap is the same in every iteration: its Cholesky factor,
      // formed by the first solve, serves the later ones.
      const bool factored = niter > 1;
      shifted_problem(nn, ind, st.shift, h0, s, factored, st);

      solve(st, factored, out);
      st.occtol = 4.0 * tables::machine.macheps;
      fermi(tables::izp.nel, set.telec, ndim, st.ev, st.occtol, st.occ, st.efermi, out);
      require_finite_spectrum(st, set, niter);
      std::optional<StateAnalysis> states;
      if (set.writers && set.transport) states = analyse_levels(nn, ind, s, st, products);
      e = band_energy(st);
      require_finite(e, set, niter, "the band energy");
      if (set.scf || set.single) {
        populations(nn, ind, s, st, states ? &products.sc : nullptr, qmat);
        require_finite_populations(nn, qmat, set, niter, "the population");
      }
      if (set.writers)
        start_files(files, texts.of_iteration(niter), nn, nmove, ind, qmat, st, std::move(states), set.transport);
      if (!set.scf) break;

      e = with_charge_terms(e, nn, qmat, st.shift, shiftbias);
      require_finite(e, set, niter, "the electronic energy");
      list_write(out, "iter: ", niter, ", E= ", e);
      write_scfsum(niter, e);
      change = std::abs(eold - e);
      if (change < set.scftol) break;
      eold = e;
      broyden(niter, set.mixpar, nn, qmold, qmat);
      require_finite_populations(nn, qmold, set, niter, "the mixed population");
      for (int i = 1; i <= nn; ++i) qmat(i) = qmold(i);
    }
    const double before = files.waited();
    files.finish();
    files_seconds += files.waited() - before;
  } catch (...) {
    files.finish();  // its failure came first
    throw;
  }
  // A loop that ran out of iterations has counted one past its last.
  if (set.scf && niter > maxiter) report_unconverged(set, maxiter, change);
  niter = std::min(niter, maxiter);
  return e;
}

int unconverged_charge_loops() { return unconverged_loops; }

double result_files_seconds() { return files_seconds; }
double eigen_solve_seconds() { return solve_seconds; }
double level_analysis_seconds() { return analysis_seconds; }

}  // namespace engine
