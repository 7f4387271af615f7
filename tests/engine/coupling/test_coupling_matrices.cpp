// The coupling matrices of an evaluation: finite differences against an
// independent two-sided difference, the diagonal model on the device
// block, loading what an earlier evaluation wrote, and the refusals.
// (The end of an evaluation at a missing matrix file: tests/tesk.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/dense_matrix.h"
#include "engine/coupling/coupling_files.h"
#include "engine/coupling/coupling_matrices.h"
#include "engine/evaluation.h"
#include "engine/test_eglcao_setup.h"
#include "support/stop_message.h"

using namespace cmn;
using namespace engine;

using namespace eglcao_test;

namespace {

constexpr double hartree_per_wavenumber = 4.5562088e-06;

double max_abs(const Mat<double>& a) {
  double m = 0.0;
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) m = std::max(m, std::abs(a(i, j)));
  return m;
}

double max_difference(const Mat<double>& a, const Mat<double>& b) {
  double m = 0.0;
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) m = std::max(m, std::abs(a(i, j) - b(i, j)));
  return m;
}

// The molecule M C H4... of the evaluation tests, every atom moveable, with
// vibrel-like mode files (wavenumbers 100 m, non-zero first vector).
class Coupling : public ::testing::Test {
 protected:
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
    const Structure s = molecule();
    nn_ = s.nn();
    x_ = install(s, nn_);
    write_mode_files(wd_.path(), nn_);
    layer(1, 1.0);
  }

  // A cluster LAYER.DEF with the device atoms first..nn and the coupling
  // scale.
  void layer(int first, double scale) const {
    wd_.write("LAYER.DEF", layer_def({"0 0 0", "0 0 0"}, first, nn_, 0.0, 1, scale));
  }

  // The evaluation of x up to its final Hamiltonian, from the charges q,
  // which return converged.
  std::unique_ptr<Evaluation> evaluate(const Coordinates& x, const std::string& control, double scftol,
                                       AtomValues& q) const {
    StringSource in(control + "\n");
    StringSink out;
    return evaluate_energy(3 * nn_, x, {.scftol = scftol, .single = true}, q, *ws_, in, out);
  }

  // The coupling matrices of an evaluation of the installed geometry.
  CouplingMatrices couple(const std::string& control, double scftol, AtomValues& q, StringSink& out) const {
    const std::unique_ptr<Evaluation> ev = evaluate(x_, control, scftol, q);
    return coupling_matrices(coupling_inputs(*ev, x_), q, out);
  }

  // The coupling matrix of mode m by a two-sided difference of amplitude h
  // of the self-consistent Hamiltonian and the overlap, each side converged
  // from the charges q0, with the products written out as sums; and the
  // same formula on the second differences (second derivatives along the
  // mode), which give the leading error of a one-sided difference.
  struct Reference {
    Mat<double> c, second;
    double cplfac = 0.0;
    double hmax = 0.0;  // largest element of the device block of H, Hartree
  };
  Reference two_sided(int m, double h, double scale, double scftol, const AtomValues& q0) const {
    AtomValues q = q0;
    const std::unique_ptr<Evaluation> ev = evaluate(x_, "F 0 0.0 F", scftol, q);
    const int off = ev->ind[std::size_t(ev->layer.iatm(1)) - 1], n = ev->norbdev, ndim = ev->hmat.rows();
    Mat<double> side[2][2];  // [plus/minus][H/S]
    for (int p = 0; p < 2; ++p) {
      Coordinates x1 = x_;
      for (int a = 1; a <= nn_; ++a) {
        const double sign = p == 0 ? 1.0 : -1.0;
        x1(1, a) += sign * h * ev->modes.dx(m, a);
        x1(2, a) += sign * h * ev->modes.dy(m, a);
        x1(3, a) += sign * h * ev->modes.dz(m, a);
      }
      AtomValues q1 = q0;
      const std::unique_ptr<Evaluation> e1 = evaluate(x1, "F 0 0.0 F", scftol, q1);
      side[p][0] = e1->hmat;
      side[p][1] = e1->smat;
    }
    Mat<double> sinv(ndim, ndim);
    EXPECT_TRUE(invr(sinv.data(), ev->smat.data(), ndim, ndim).ok());
    Reference r;
    r.cplfac = scale * std::sqrt(1.0 / (2.0 * 100.0 * m * hartree_per_wavenumber * 1822.889));
    Mat<double> hd(n, n), sd(n, n), dh(n, n), ds(n, n), d2h(n, n), d2s(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        const double hp = side[0][0](off + i, off + j), hm = side[1][0](off + i, off + j);
        const double sp = side[0][1](off + i, off + j), sm = side[1][1](off + i, off + j);
        hd(i, j) = ev->hmat(off + i, off + j);
        sd(i, j) = sinv(off + i, off + j);
        dh(i, j) = (hp - hm) / (2 * h);
        ds(i, j) = (sp - sm) / (2 * h);
        d2h(i, j) = (hp - 2 * hd(i, j) + hm) / (h * h);
        d2s(i, j) = (sp - 2 * ev->smat(off + i, off + j) + sm) / (h * h);
        r.hmax = std::max(r.hmax, std::abs(hd(i, j)));
      }
    // cplfac (dH - (H S^-1 dS + dS S^-1 H) / 2)
    const auto coupling = [&](const Mat<double>& dhm, const Mat<double>& dsm) {
      Mat<double> c(n, n);
      for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a) {
          double hsds = 0.0, dssh = 0.0;
          for (int k = 1; k <= n; ++k)
            for (int l = 1; l <= n; ++l) {
              hsds += hd(a, k) * sd(k, l) * dsm(l, b);
              dssh += dsm(a, k) * sd(k, l) * hd(l, b);
            }
          c(a, b) = r.cplfac * (dhm(a, b) - 0.5 * (hsds + dssh));
        }
      return c;
    };
    r.c = coupling(dh, ds);
    r.second = coupling(d2h, d2s);
    return r;
  }

  GlobalTablesGuard guard_;
  WorkingDirectory wd_;
  std::unique_ptr<EnergyWorkspace> ws_ = std::make_unique<EnergyWorkspace>();
  int nn_ = 0;
  Coordinates x_;
};

}  // namespace

TEST_F(Coupling, FiniteDifferencesAgreeWithATwoSidedDifference) {
  // Device atoms 2..7: the block starts after the nine orbitals of atom 1.
  // With self-consistent charges converged as far as rounding allows (the
  // tolerance 0 is never met: every loop runs to its limit, 35 and 150
  // iterations, far beyond the dozen this molecule needs, and says so on
  // standard error) and without them (scftol -1).
  const double scale = 1.7, dampl = 1e-4, h = dampl / 4;
  layer(2, scale);
  wd_.write("MODES.DEF", "4 1 0\n11 1 0\n");
  for (const double scftol : {0.0, -1.0}) {
    SCOPED_TRACE(scftol);
    AtomValues q = neutral_charges(nn_);
    StringSink out;
    const CouplingMatrices cm = couple("T 2 1e-4 F", scftol, q, out);
    ASSERT_EQ(cm.coupling.size(), 2u);
    AtomValues q0 = neutral_charges(nn_);
    evaluate(x_, "F 0 0.0 F", scftol, q0);
    for (int k = 0; k < 2; ++k) {
      const int m = cm.list[std::size_t(k)];
      const Mat<double>& c = *cm.coupling[std::size_t(k)];
      ASSERT_EQ(c.rows(), 18 - 9);  // ndim 18, atom 1 has 9 orbitals
      const Reference ref = two_sided(m, h, scale, scftol, q0);
      const double size = max_abs(ref.c);
      EXPECT_GT(size, 1e-3);
      // The one-sided difference of amplitude dampl is off by (dampl / 2)
      // times the formula on the second derivatives (terms of order
      // dampl^2 are some 1e-3 of it here); the two-sided one of step h by
      // h^2 / 6 times the third derivatives, 1e-4 of that again. Each
      // element of H carries the rounding of its route, at most delta: the
      // eigen-solve's backward error, a few n eps ||H|| at order n = 18,
      // which the self-consistent charges reproduce (the overlap and the
      // products of the formula round far below it). The differences
      // divide it by their steps: 2 delta / dampl in the one-sided, delta / h
      // in the two-sided, and 4 delta / h^2 in the second differences.
      const double delta = 64 * std::numeric_limits<double>::epsilon() * ref.hmax;
      const double truncation = dampl / 2 * max_abs(ref.second);
      const double rounding = ref.cplfac * delta * (2 / dampl + 1 / h + dampl / 2 * 4 / (h * h));
      EXPECT_LT(max_difference(c, ref.c), truncation + rounding)
          << "mode " << m << ": truncation " << truncation << ", rounding " << rounding;
      for (int j = 1; j <= c.cols(); ++j)
        for (int i = 1; i < j; ++i) EXPECT_NEAR(c(i, j), c(j, i), 1e-12 * size);
    }
  }
}

TEST_F(Coupling, DiagonalModelPutsTheScaleOnTheMoveableOrbitalsOfTheDevice) {
  // Orbitals: atom 1 (M) 1..9, atom 2 (C) 10..13, atoms 3..7 (H) 14..18.
  struct Case {
    int first_device_atom, nmove;
    double scale;
    int first, count;  // diagonal positions in the block that carry the scale
  };
  const Case cases[] = {
      {1, 7, 1.0, 1, 18}, {1, 2, 0.5, 1, 13}, {2, 3, -0.5, 1, 5},  // orbitals 10..14 of the block 10..18
      {3, 2, 2.0, 1, 0},                                           // the moveable atoms lie before the device
      {1, 7, 0.0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_device_atom << " " << c.nmove << " " << c.scale);
    tables::setup::izp.nmove = c.nmove;
    write_mode_files(wd_.path(), c.nmove, true);
    layer(c.first_device_atom, c.scale);
    AtomValues q = neutral_charges(nn_);
    StringSink out;
    const CouplingMatrices cm = couple("F 0 0.0 F", 1e-10, q, out);
    ASSERT_EQ(cm.coupling.size(), std::size_t(3 * c.nmove));
    EXPECT_EQ(cm.coupling.front(), cm.coupling.back());  // one matrix, stored once
    EXPECT_NE(out.str().find("Diagonal phonons"), std::string::npos);
    for (const CouplingMatrix& p : cm.coupling) {
      const Mat<double>& m = *p;
      double squares = 0.0;
      for (int j = 1; j <= m.cols(); ++j)
        for (int i = 1; i <= m.rows(); ++i) {
          const bool filled = i == j && i >= c.first && i < c.first + c.count;
          EXPECT_EQ(m(i, j), filled ? c.scale : 0.0) << i << "," << j;
          squares += m(i, j) * m(i, j);
        }
      EXPECT_DOUBLE_EQ(std::sqrt(squares), std::abs(c.scale) * std::sqrt(double(c.count)));
    }
  }
}

TEST_F(Coupling, MatricesWrittenByFiniteDifferencesLoadWithScaleTwiceAndDegeneracy) {
  const double scale = 0.8;
  layer(1, scale);
  wd_.write("MODES.DEF", "5 3 0\n2 1 0\n");
  AtomValues q = neutral_charges(nn_);
  StringSink out;
  const CouplingMatrices fd = couple("T 2 1e-3 F", 1e-10, q, out);
  EXPECT_TRUE(wd_.exists("COUPL/COUPLMAT0005.DAT"));
  EXPECT_TRUE(wd_.exists("COUPL/COUPLMAT0002.DAT"));

  StringSink out2;
  const CouplingMatrices loaded = couple("T 2 0.0 T", 1e-10, q, out2);
  EXPECT_EQ(out2.str().substr(out2.str().find(" Load")), " Load coupling matrices\n");
  ASSERT_TRUE(loaded.complete);
  const int deg[2] = {3, 1};
  for (int k = 0; k < 2; ++k) {
    const Mat<double>& a = *fd.coupling[std::size_t(k)];
    const Mat<double>& b = *loaded.coupling[std::size_t(k)];
    const double f = scale * deg[k];
    for (int j = 1; j <= a.cols(); ++j)
      for (int i = 1; i <= a.rows(); ++i) {
        // The file holds the lower triangle of elements above 1e-12.
        const double stored =
            std::abs(a(std::max(i, j), std::min(i, j))) > 1e-12 ? a(std::max(i, j), std::min(i, j)) : 0.0;
        EXPECT_NEAR(b(i, j), stored * f, 1e-15 * std::abs(stored * f)) << k << ": " << i << "," << j;
      }
  }
}

TEST_F(Coupling, BadModesForFiniteDifferencesAreRefusedBeforeAnyDisplacedRun) {
  struct Case {
    const char* control;
    const char* message;
  };
  const Case cases[] = {
      {"T 2 0.0 F",
       "ERROR ModeControlLine: the finite-difference coupling needs a finite non-zero displacement amplitude\n"},
      {"T 2 1e-3 F",
       "ERROR ev.out line 2: mode 2 has the wavenumber -3e-05; the finite-difference coupling needs a positive "
       "finite mode energy\n"},
  };
  // Mode 2 with a negative wavenumber (a translation of vibrel).
  std::string ev = wd_.read("ev.out");
  ev.replace(ev.find('\n') + 1, ev.find('\n', ev.find('\n') + 1) - ev.find('\n') - 1, " -0.000030");
  wd_.write("ev.out", ev);
  wd_.write("MODES.DEF", "1 1 0\n2 1 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    AtomValues q = neutral_charges(nn_);
    StringSink out;
    EXPECT_EQ(testing_support::stop_message([&] { couple(c.control, 1e-10, q, out); }), c.message);
    EXPECT_EQ(out.str().find("SCC for displaced"), std::string::npos);
  }
  // Neither matters when no mode is listed, or in the diagonal model.
  AtomValues q = neutral_charges(nn_);
  StringSink out;
  EXPECT_TRUE(couple("T 0 0.0 F", 1e-10, q, out).coupling.empty());
  write_mode_files(wd_.path(), nn_, true);
  EXPECT_EQ(couple("T 2 0.0 F", 1e-10, q, out).coupling.size(), 2u);
}

TEST_F(Coupling, FiniteDifferenceFilesFollowTheModesFlag) {
  // Without MODES.DEF: no COUPL directory, but ESHIFT1.DAT with scf; the
  // charges that come back are those of the last displaced geometry.
  tables::setup::izp.nmove = 1;
  write_mode_files(wd_.path(), 1);
  AtomValues q0 = neutral_charges(nn_);
  evaluate(x_, "F 0 0.0 F", 1e-12, q0);
  AtomValues q = q0;
  StringSink out;
  const CouplingMatrices cm = couple("F 0 1e-2 F", 1e-12, q, out);
  EXPECT_EQ(cm.list, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(wd_.exists("COUPL"));
  const std::string eshift1 = wd_.read("ESHIFT1.DAT");
  EXPECT_EQ(std::count(eshift1.begin(), eshift1.end(), '\n'), nn_);
  double moved = 0.0;
  for (int a = 1; a <= nn_; ++a) moved = std::max(moved, std::abs(q(a) - q0(a)));
  EXPECT_GT(moved, 1e-6);

  // With MODES.DEF: the matrix files and both tables, one line per orbital.
  wd_.write("MODES.DEF", "3 1 0\n");
  couple("T 1 1e-2 F", 1e-12, q, out);
  EXPECT_TRUE(wd_.exists("COUPL/COUPLMAT0003.DAT"));
  for (const char* table : {"COUPL/COUPLDMO.DAT", "COUPL/COUPLMO.DAT"}) {
    const std::string t = wd_.read(table);
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 18) << table;
  }
}

TEST_F(Coupling, DisplacedChargeLoopRunsUpToOneHundredFiftyIterations) {
  // A tolerance of +0 is self-consistent and never met: the undisplaced loop
  // stops after 35 iterations, the displaced one after 150, each printing
  // its line before the loop.
  wd_.write("MODES.DEF", "2 1 0\n");
  AtomValues q = neutral_charges(nn_);
  StringSource in("T 1 1e-3 F\n");
  StringSink out;
  const std::unique_ptr<Evaluation> ev =
      evaluate_energy(3 * nn_, x_, {.scftol = +0.0, .single = true}, q, *ws_, in, out);
  EXPECT_EQ(ev->niter, 35);
  const std::size_t undisplaced = out.str().size();
  coupling_matrices(coupling_inputs(*ev, x_), q, out);
  const std::string displaced = out.str().substr(undisplaced);
  EXPECT_EQ(displaced.rfind(" SCC for displaced system along mode           2\n", 0), 0u) << displaced.substr(0, 200);
  std::size_t iterations = 0;
  for (std::size_t p = displaced.find(" iter: "); p != std::string::npos; p = displaced.find(" iter: ", p + 1))
    ++iterations;
  EXPECT_EQ(iterations, 150u);
}
