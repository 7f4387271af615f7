// The energy routine as a whole: physics that catches classes of faults
// (invariance, gradient against the energy, electron count, periodic
// against cluster), the charge loop's edge cases, and the standard output
// and result files of a small self-consistent and a non-self-consistent
// evaluation as golden files.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/dense_matrix.h"
#include "common/text/text_error.h"
#include "engine/evaluation.h"
#include "engine/test_eglcao_setup.h"
#include "tesk/eglcao.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

using namespace eglcao_test;
using testing_support::compare_numeric_text;
using testing_support::expect_golden_numeric;

namespace {

// EVC.DAT with the sign of every eigenvector fixed: the sign the
// eigen-solver gives a vector depends on its kernel, so each vector whose
// first coefficient of some size (0.01; the file prints five decimals) is
// negative is turned over, for a comparison up to sign. Coefficient lines
// are an orbital label and one number.
std::string evc_with_fixed_signs(const std::string& evc) {
  std::istringstream in(evc);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto coefficient = [](const std::string& line, double& c) {
    std::istringstream l(line);
    std::string label, rest;
    return l >> label >> c && std::isalpha(static_cast<unsigned char>(label[0])) && !(l >> rest);
  };
  std::string out;
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t end = first + 1;
    while (end < lines.size() && lines[end].find("EIGENVALUE:") == std::string::npos) ++end;
    double c = 0.0, sign = 1.0;
    for (std::size_t k = first; k < end; ++k)
      if (coefficient(lines[k], c) && std::fabs(c) >= 0.01) {
        sign = c < 0.0 ? -1.0 : 1.0;
        break;
      }
    for (std::size_t k = first; k < end; ++k) {
      std::istringstream l(lines[k]);
      std::string label;
      out += coefficient(lines[k], c) && (l >> label) ? label + " " + std::to_string(sign * c) : lines[k];
      out += "\n";
    }
    first = end;
  }
  return out;
}

struct Result {
  double etot = 0.0, ebs = 0.0;
  Coordinates gr;
  int niter = 0;
  AtomValues qmat;
  std::string out;
};

struct Options {
  double scftol = 1e-12;
  bool single = false;
  bool transport = false;
  bool readcharge = false;
  double telec = 0.0;
  std::string control = "F 0 0.0 F";
};

class Eglcao : public ::testing::Test {
 protected:
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
    use(molecule());
  }

  // Installs the structure with every atom moveable and writes its mode
  // files (diagonal coupling model) and a cluster LAYER.DEF.
  Coordinates use(const Structure& s) {
    nn_ = s.nn();
    x_ = install(s, nn_);
    write_mode_files(wd_.path(), nn_, true);
    wd_.write("LAYER.DEF", cluster_layer(nn_));
    return x_;
  }

  // gr enters filled with 7.0: the atoms of the structure must be
  // overwritten, the places beyond it left alone.
  Result run(const Coordinates& x, const Options& o, AtomValues q) const {
    Result r;
    r.gr.fill(7.0);
    r.qmat = q;
    StringSource in(o.control + "\n");
    StringSink out;
    const FArray<double, cap::max_types> xm;
    // Every evaluation here reaches the transport call.
    EXPECT_TRUE(eglcao(3 * nn_, o.telec, 300.0, x, o.scftol, o.single, r.etot, r.ebs, r.gr, r.niter, o.transport,
                       o.readcharge, r.qmat, xm, *ws_, in, out));
    r.out = out.str();
    return r;
  }
  Result run(const Coordinates& x, const Options& o = {}) const { return run(x, o, neutral_charges(nn_)); }

  // The evaluation behind eglcao of the installed structure from neutral
  // charges, without transport; energies, charges and standard output go
  // to r.
  std::unique_ptr<Evaluation> evaluate(double telec, double scftol, bool single, bool readcharge, Result& r) const {
    r.qmat = neutral_charges(nn_);
    StringSource in("F 0 0.0 F\n");
    StringSink out;
    auto ev =
        evaluate_energy(3 * nn_, x_, {.telec = telec, .scftol = scftol, .single = single, .readcharge = readcharge},
                        r.qmat, *ws_, in, out);
    r.etot = ev->etot;
    r.ebs = ev->ebs;
    r.gr = ev->gr;
    r.niter = ev->niter;
    r.out = out.str();
    return ev;
  }

  // Line n (from 1) of a text.
  static std::string line(const std::string& text, int n) {
    std::istringstream s(text);
    std::string l;
    for (int i = 0; i < n; ++i) std::getline(s, l);
    return l;
  }

  static int count_lines_starting(const std::string& text, const std::string& start) {
    std::istringstream s(text);
    int n = 0;
    for (std::string line; std::getline(s, line);) n += line.rfind(start, 0) == 0;
    return n;
  }

  GlobalTablesGuard guard_;
  WorkingDirectory wd_;
  int nn_ = 0;
  Coordinates x_;
  std::unique_ptr<EnergyWorkspace> ws_ = std::make_unique<EnergyWorkspace>();
};

// ---------------------------------------------------------------- physics

TEST_F(Eglcao, EnergyIsUnchangedByRotationAndTranslation) {
  const Result ref = run(x_);
  ASSERT_LT(ref.niter, 35);
  // Rotation by 0.7 rad about the axis (1, 2, 2)/3, then a shift.
  const double ux = 1.0 / 3.0, uy = 2.0 / 3.0, uz = 2.0 / 3.0, c = std::cos(0.7), s = std::sin(0.7);
  const double rot[3][3] = {{c + ux * ux * (1 - c), ux * uy * (1 - c) - uz * s, ux * uz * (1 - c) + uy * s},
                            {uy * ux * (1 - c) + uz * s, c + uy * uy * (1 - c), uy * uz * (1 - c) - ux * s},
                            {uz * ux * (1 - c) - uy * s, uz * uy * (1 - c) + ux * s, c + uz * uz * (1 - c)}};
  const double shift[3] = {3.1, -7.4, 12.9};
  Coordinates y;
  for (int a = 1; a <= nn_; ++a)
    for (int k = 1; k <= 3; ++k) {
      y(k, a) = shift[k - 1];
      for (int l = 1; l <= 3; ++l) y(k, a) += rot[k - 1][l - 1] * x_(l, a);
    }
  const Result moved = run(y);
  EXPECT_NEAR(moved.etot, ref.etot, 1e-10);
  EXPECT_NEAR(moved.ebs, ref.ebs, 1e-10);
  for (int a = 1; a <= nn_; ++a) {
    EXPECT_NEAR(moved.qmat(a), ref.qmat(a), 1e-8);
    // The gradient turns with the molecule, up to the direction-dependent
    // error of the 0.01 Bohr differences of the blocks.
    for (int k = 1; k <= 3; ++k) {
      double turned = 0.0;
      for (int l = 1; l <= 3; ++l) turned += rot[k - 1][l - 1] * ref.gr(l, a);
      EXPECT_NEAR(moved.gr(k, a), turned, 1e-5);
    }
  }
}

// The gradient against central differences of the total energy. With
// self-consistent charges the band, overlap, charge-shift, gamma and
// repulsive terms all have to be right for this to hold; the tolerance
// allows for the 0.01 Bohr differences of the blocks (some 1e-7 here) and
// for the charges: an energy change below 1e-12 between iterations leaves a
// charge residual of about 1e-6, to which the gradient is linear. Without
// self-consistency the energy does not depend on the charges, so charged
// starting populations must not bring in a charge-interaction term.
TEST_F(Eglcao, GradientIsTheDerivativeOfTheTotalEnergy) {
  struct Case {
    const char* name;
    double scftol;
    double charge;  // moved from atom 2 to atom 1 in the starting populations
  };
  for (const Case c : {Case{"self-consistent", 1e-12, 0.0}, Case{"without scf, charged start", -1.0, 0.3}}) {
    SCOPED_TRACE(c.name);
    AtomValues q = neutral_charges(nn_);
    q(1) += c.charge;
    q(2) -= c.charge;
    Options o;
    o.scftol = c.scftol;
    const Result ref = run(x_, o, q);
    ASSERT_LT(ref.niter, 35);
    const double h = 1e-4;
    Options energy_only = o;
    energy_only.single = true;
    double largest = 0.0;
    for (int a = 1; a <= nn_; ++a)
      for (int d = 1; d <= 3; ++d) {
        Coordinates y = x_;
        y(d, a) = x_(d, a) + h;
        const double ep = run(y, energy_only, q).etot;
        y(d, a) = x_(d, a) - h;
        const double em = run(y, energy_only, q).etot;
        EXPECT_NEAR(ref.gr(d, a), (ep - em) / (2.0 * h), 5e-6) << "atom " << a << " direction " << d;
        largest = std::max(largest, std::abs(ref.gr(d, a)));
      }
    EXPECT_GT(largest, 1e-2);  // far from a minimum: every term counts
  }
}

TEST_F(Eglcao, MullikenPopulationsSumToTheElectronCount) {
  struct Case {
    const char* name;
    double scftol;
    bool single;
  };
  for (const Case c : {Case{"self-consistent", 1e-12, false}, Case{"single point without scf", -1.0, true}}) {
    SCOPED_TRACE(c.name);
    Options o;
    o.scftol = c.scftol;
    o.single = c.single;
    const Result r = run(x_, o);
    double q = 0.0;
    for (int a = 1; a <= nn_; ++a) q += r.qmat(a);
    EXPECT_NEAR(q, tables::setup::izp.nel, 1e-10);
    EXPECT_NEAR(std::stod(line(wd_.read("REST.DAT"), 3)), tables::setup::izp.nel, 1e-10);
  }
}

TEST_F(Eglcao, PeriodicCellMuchLargerThanTheCutoffGivesTheClusterResult) {
  Options o;
  o.scftol = -1.0;  // the charge interaction of a cell is not that of a cluster
  const Result cluster = run(x_, o);
  tables::setup::box.periodic = true;
  for (int n = 1; n <= 3; ++n) {
    for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = n == k ? 40.0 : 0.0;
    tables::setup::box.nimage(n) = 1;
  }
  const Result cell = run(x_, o);
  EXPECT_NEAR(cell.ebs, cluster.ebs, 1e-12);
  EXPECT_NEAR(cell.etot, cluster.etot, 1e-12);
  for (int a = 1; a <= nn_; ++a)
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(cell.gr(k, a), cluster.gr(k, a), 1e-12);
}

// The final Hamiltonian carries the shift of the last iteration on every
// block: with the overlap it has the eigenvalues of that iteration.
TEST_F(Eglcao, FinalHamiltonianHasTheLevelsOfTheLastIteration) {
  Result r;
  const auto ev = evaluate(0.0, 1e-12, false, false, r);
  const int ndim = ev->ind[std::size_t(nn_)];
  Mat<double> h = ev->hmat, s = ev->smat;
  for (int j = 1; j <= ndim; ++j)
    for (int i = 1; i < j; ++i) EXPECT_EQ(h(i, j), h(j, i));
  std::vector<double> w(static_cast<std::size_t>(ndim)), work(static_cast<std::size_t>(ndim));
  int ier = 0;
  ewevge(ndim, ndim, ndim, h.data(), s.data(), w.data(), work.data(), 0, -1, ier);
  ASSERT_EQ(ier, 0);
  for (int k = 0; k < ndim; ++k) EXPECT_NEAR(w[std::size_t(k)], ev->state->ev[std::size_t(k)], 1e-12);
  EXPECT_EQ(ev->U.rows(), ndim);
  EXPECT_EQ(ev->norbdev, ndim);  // the device is the whole molecule
}

// ---------------------------------------------------------------- gradient edge cases

TEST_F(Eglcao, SinglePointHasNoGradientEvenWithConstraints) {
  tables::setup::concgr.lconstr = true;
  tables::setup::concgr.nconstr = 1;
  tables::setup::concgr.constratom(1) = 2;
  tables::setup::concgr.constrvec(1, 1) = 1.0;
  Options o;
  o.single = true;
  const Result s = run(x_, o);
  const Result full = run(x_);
  for (int a = 1; a <= nn_; ++a)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.gr(k, a), 0.0);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.gr(k, nn_ + 1), 7.0);
  EXPECT_NEAR(s.etot, full.etot, 1e-12);
}

TEST_F(Eglcao, ConstraintsRemoveTheComponentAlongTheirVectors) {
  const Result free = run(x_);
  tables::setup::concgr.lconstr = true;
  tables::setup::concgr.nconstr = 2;
  tables::setup::concgr.constratom(1) = 2;
  tables::setup::concgr.constratom(2) = 2;
  const double v1[3] = {0.6, 0.0, 0.8}, v2[3] = {0.0, 1.0, 0.0};
  for (int k = 1; k <= 3; ++k) {
    tables::setup::concgr.constrvec(k, 1) = v1[k - 1];
    tables::setup::concgr.constrvec(k, 2) = v2[k - 1];
  }
  const Result r = run(x_);
  double along = 0.0;
  for (int k = 1; k <= 3; ++k) along += free.gr(k, 2) * v1[k - 1];
  const double expected[3] = {free.gr(1, 2) - along * v1[0], 0.0, free.gr(3, 2) - along * v1[2]};
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(r.gr(k, 2), expected[k - 1], 1e-14);
  for (int a = 1; a <= nn_; ++a) {
    if (a == 2) continue;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.gr(k, a), free.gr(k, a));
  }
}

TEST_F(Eglcao, AtomsBeyondTheMoveableOnesHaveNoGradient) {
  tables::setup::izp.nmove = 2;
  write_mode_files(wd_.path(), 2, true);
  const Result r = run(x_);
  double moving = 0.0;
  for (int a = 1; a <= nn_; ++a)
    for (int k = 1; k <= 3; ++k) {
      if (a > 2) {
        EXPECT_EQ(r.gr(k, a), 0.0);
      } else {
        moving = std::max(moving, std::abs(r.gr(k, a)));
      }
    }
  EXPECT_GT(moving, 1e-3);
}

// ---------------------------------------------------------------- charge loop

TEST_F(Eglcao, WithoutSelfConsistencyOneIterationLeavesTheChargesAlone) {
  wd_.write("scfsum", "left from before\n");
  AtomValues q = neutral_charges(nn_);
  q(1) += 0.25;
  q(2) -= 0.25;
  Options o;
  o.scftol = -0.0;  // a negative zero switches self-consistency off
  const Result r = run(x_, o, q);
  EXPECT_EQ(r.niter, 1);
  for (int a = 1; a <= nn_; ++a) EXPECT_EQ(r.qmat(a), q(a));
  EXPECT_EQ(count_lines_starting(r.out, " iter: "), 0);
  EXPECT_EQ(r.out.find("SCC for undisplaced atoms"), std::string::npos);
  EXPECT_EQ(wd_.read("scfsum"), "left from before\n");
  EXPECT_FALSE(wd_.exists("ESHIFT.DAT"));
  EXPECT_FALSE(wd_.exists("BROYD01"));
}

TEST_F(Eglcao, LoopStopsAfterThirtyFiveIterations) {
  Options o;
  o.scftol = 0.0;  // +0: self-consistent, but never converged
  const Result r = run(x_, o);
  EXPECT_EQ(r.niter, 35);
  EXPECT_EQ(count_lines_starting(r.out, " iter: "), 35);
  // The last iteration mixed the charges for a 36th that was not made.
  EXPECT_NE(wd_.read("BROYD01").find("DENSITY FOR ITERATION  36 PREPARED"), std::string::npos);
  // scfsum holds the last iteration only.
  EXPECT_EQ(line(wd_.read("scfsum"), 1).substr(0, 13), " " + std::string(10, ' ') + "35");
  EXPECT_EQ(line(wd_.read("scfsum"), 2), "");
}

TEST_F(Eglcao, ReadChargeWithoutEshiftDatWarnsAndUsesNoShift) {
  Options o;
  o.scftol = -1.0;
  o.readcharge = true;
  const Result with = run(x_, o);
  o.readcharge = false;
  const Result without = run(x_, o);
  EXPECT_NE(with.out.find(" WARNING: ESHIFT.DAT not found\n"), std::string::npos);
  EXPECT_EQ(with.ebs, without.ebs);
}

// Two atoms of one type at one place: the overlap has two equal rows.
TEST_F(Eglcao, SingularOverlapStopsTheEigenSolver) {
  Structure s;
  s.add(H, 1.0, 2.0, 3.0);
  s.add(H, 1.0, 2.0, 3.0);
  const Coordinates x = use(s);
  Result r;
  StringSource in("F 0 0.0 F\n");
  StringSink out;
  AtomValues q = neutral_charges(nn_);
  const FArray<double, cap::max_types> xm;
  EXPECT_THROW(
      eglcao(3 * nn_, 0.0, 0.0, x, -1.0, false, r.etot, r.ebs, r.gr, r.niter, false, false, q, xm, *ws_, in, out),
      ProgramStop);
  EXPECT_NE(out.str().find(" ewevge: ier ="), std::string::npos);
}

// With two electrons per orbital every level is full: the band sum takes
// all of them, the highest included.
TEST_F(Eglcao, BandSumTakesEveryLevelWhenAllAreFull) {
  tables::setup::izp.nel = 2.0 * 18;  // M 9, C 4 and five H 1 orbitals
  Result r;
  const auto ev = evaluate(300.0, -1.0, true, false, r);
  const int ndim = ev->ind[std::size_t(nn_)];
  ASSERT_EQ(ndim, 18);
  // Without scf and bias the final Hamiltonian is the bare one.
  Mat<double> h = ev->hmat, s = ev->smat;
  std::vector<double> w(static_cast<std::size_t>(ndim)), work(static_cast<std::size_t>(ndim));
  int ier = 0;
  ewevge(ndim, ndim, ndim, h.data(), s.data(), w.data(), work.data(), 0, -1, ier);
  ASSERT_EQ(ier, 0);
  double sum = 0.0;
  for (double e : w) sum += 2.0 * e;
  EXPECT_NEAR(r.ebs, sum, 1e-12);
}

// Without contact rows line 4 holds the device range; the device orbitals
// are those of its atoms, and the scale is shown as read.
TEST_F(Eglcao, DeviceRangeWithoutContacts) {
  wd_.write("LAYER.DEF", layer_def({}, 2, 5, 0.0, 1, 2.5));
  Result r;
  const auto ev = evaluate(0.0, -1.0, true, false, r);
  EXPECT_EQ(ev->layer.ncont, 0);
  EXPECT_EQ(ev->norbdev, 4 + 3);  // atoms 2..5: one C (sp) and three H (s)
  EXPECT_NE(r.out.find("\n scale=   2.50000000000000     \n"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- external bias

// Contact 2 = atoms 5..7 at the bias (eV), no field (direction 5), so
// that exactly those atoms carry the potential bias / 27.2108 Hartree.
std::string biased_layer(int nn, double bias) { return layer_def({"0 0 0", "5 7 7"}, 1, nn, bias, 5); }

// With the charge terms the self-consistent energy is a functional of the
// charges that is stationary at self-consistency, and the bias enters it
// as -sum_a (q_a - q0_a) V_a. So its derivative with respect to the bias
// is minus the excess electrons of the biased atoms times the potential
// per eV: a wrong sign or factor of the bias in the shift or in the energy
// breaks this. (Occupations at 0 K: the energy, not a free energy.)
TEST_F(Eglcao, BiasDerivativeOfTheEnergyIsMinusTheExcessChargeOfTheBiasedAtoms) {
  Options o;
  o.single = true;
  const double bias = 0.5, h = 0.002;
  wd_.write("LAYER.DEF", biased_layer(nn_, bias));
  const Result mid = run(x_, o);
  ASSERT_LT(mid.niter, 35);
  double excess = 0.0;
  for (int a = 5; a <= 7; ++a) excess += mid.qmat(a) - tables::setup::mcharge.qzero(tables::setup::izp.izp(a));
  ASSERT_GT(std::abs(excess), 1e-2);
  wd_.write("LAYER.DEF", biased_layer(nn_, bias + h));
  const double ep = run(x_, o).ebs;
  wd_.write("LAYER.DEF", biased_layer(nn_, bias - h));
  const double em = run(x_, o).ebs;
  EXPECT_NEAR((ep - em) / (2.0 * h), -excess / 27.2108, 2e-8);
}

// ESHIFT.DAT holds the shift that entered the Hamiltonian (bias already
// subtracted) and that shift minus the bias once more; a run without scf
// reads the second column back and subtracts its bias again.
TEST_F(Eglcao, EshiftDatKeepsTheBiasedShiftAndReadChargeSubtractsTheBiasAgain) {
  const double bias = 0.8, vb = bias / 27.2108;
  wd_.write("LAYER.DEF", biased_layer(nn_, bias));
  Result r;
  const auto scc = evaluate(0.0, 1e-12, true, false, r);
  std::istringstream file(wd_.read("ESHIFT.DAT"));
  std::vector<double> second(std::size_t(nn_) + 1);
  for (int i = 1; i <= nn_; ++i) {
    int number = 0;
    double third = 0.0;
    ASSERT_TRUE(file >> number >> second[std::size_t(i)] >> third);
    const double v = i >= 5 ? vb : 0.0;
    EXPECT_EQ(number, i);
    EXPECT_NEAR(scc->shiftbias(i), v, 1e-17);
    EXPECT_NEAR(second[std::size_t(i)], scc->state->shift(i), 1e-15);
    EXPECT_NEAR(third, second[std::size_t(i)] - v, 1e-15);
  }
  std::string rest;
  EXPECT_FALSE(file >> rest);  // one line per atom

  Result again;
  const auto nscc = evaluate(0.0, -1.0, true, true, again);
  for (int i = 1; i <= nn_; ++i)
    EXPECT_NEAR(nscc->state->shift(i), second[std::size_t(i)] - (i >= 5 ? vb : 0.0), 1e-15);
}

// ---------------------------------------------------------------- golden files

// A self-consistent evaluation with the transport outputs, then one
// without self-consistency that reads its shift back from ESHIFT.DAT.
TEST_F(Eglcao, GoldenSelfConsistentAndReadChargeEvaluations) {
  // A distorted methane: closed shell, converged in a few iterations.
  Structure s;
  s.add(C, 0.0, 0.0, 0.0);
  s.add(H, 2.1, 0.1, -0.2);
  s.add(H, -0.6, 1.9, 0.4);
  s.add(H, -0.8, -1.1, 1.8);
  s.add(H, -0.5, -0.9, -1.9);
  const Coordinates x = use(s);
  tables::setup::izp.nmove = 2;
  write_mode_files(wd_.path(), 2, true);

  Options o;
  o.scftol = 1e-9;
  o.transport = true;
  o.telec = 300.0;
  o.control = "F 50 0.01 F";
  const Result scc = run(x, o);
  const double rel = 1e-9, abs = 1e-11;
  std::ostringstream summary;
  summary.precision(15);
  summary << "etot " << scc.etot << "\nebs " << scc.ebs << "\nniter " << scc.niter << "\n";
  for (int a = 1; a <= nn_; ++a)
    summary << "atom " << a << " q " << scc.qmat(a) << " gr " << scc.gr(1, a) << " " << scc.gr(2, a) << " "
            << scc.gr(3, a) << "\n";
  expect_golden_numeric(summary.str(), "eglcao/scc_results.txt", rel, abs);
  expect_golden_numeric(testing_support::without_run_time(scc.out), "eglcao/scc_stdout.txt", rel, abs);
  for (const char* f :
       {"IND.DAT", "SPE.DAT", "CHR.DAT", "REST.DAT", "PRT.DAT", "CHS.DAT", "scfsum", "ESHIFT.DAT", "BROYD01"})
    expect_golden_numeric(wd_.read(f), std::string("eglcao/scc_") + f, rel, abs);
  testing_support::expect_golden_numeric_as(wd_.read("EVC.DAT"), "eglcao/scc_EVC.DAT", rel, abs, evc_with_fixed_signs);
  const std::string scc_spectrum = wd_.read("SPE.DAT");

  o.scftol = -1.0;
  o.readcharge = true;
  o.transport = false;
  o.control = "F 0 0.0 F";
  const Result nscc = run(x, o, scc.qmat);
  expect_golden_numeric(testing_support::without_run_time(nscc.out), "eglcao/readcharge_stdout.txt", rel, abs);
  expect_golden_numeric(wd_.read("SPE.DAT"), "eglcao/readcharge_SPE.DAT", rel, abs);
  // The stored shift rebuilds the Hamiltonian of the last self-consistent
  // iteration: the same levels and occupations.
  EXPECT_EQ(compare_numeric_text(wd_.read("SPE.DAT"), scc_spectrum, 0.0, 1e-11), "");
  for (int a = 1; a <= nn_; ++a) EXPECT_EQ(nscc.qmat(a), scc.qmat(a));
}

}  // namespace
