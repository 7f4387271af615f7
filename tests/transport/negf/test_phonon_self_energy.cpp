#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/text/text_file.h"
#include "transport/negf/phonon_self_energy.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

constexpr int n = 4;

// One mode at one grid point with random shifted functions, a random real
// coupling matrix and self-energies that already hold earlier modes' terms.
struct ModePoint {
  Matrix less_below = random_matrix(n, n, 51), less_above = random_matrix(n, n, 52);
  Matrix great_below = random_matrix(n, n, 53), great_above = random_matrix(n, n, 54);
  Matrix ggreat = random_matrix(n, n, 55);
  Matrix less = random_matrix(n, n, 56), great = random_matrix(n, n, 57);
  Mat<double> coupling{n, n};
  Matrix m{n, n};
  KernelWorkspace ws;
  StringSink rows;

  ModePoint() {
    const Matrix r = random_symmetric(n, 58, 0.1);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) m(i, j) = coupling(i, j) = r(i, j).real() + 0.01 * i;  // not symmetric
  }
  ModeTraces run(const ModePass& pass) {
    const ShiftedGreens shifted{less_below, less_above, great_below, great_above};
    return selfeneless_greater({0.25, 1e-3}, ggreat, shifted, coupling, pass, less, great, &rows, ws);
  }
  Matrix sandwich(const Matrix& g) { return times(times(m, g), m); }
  static double trace(const Matrix& a) {
    double t = 0.0;
    for (int i = 1; i <= a.rows(); ++i) t += a(i, i).real();
    return t;
  }
};

// The sums of the self-consistent Born approximation and the traces of the
// final pass against the formulas written out.
TEST(PhononSelfEnergy, AddsModeTermsAndTracesOnFinalPass) {
  ModePoint p;
  const Matrix less0 = p.less, great0 = p.great;
  const double nq = 0.7;
  const ModeTraces t = p.run({nq, true, true, 1});
  const Matrix expected_less =
      combine(1.0, less0, 1.0, combine(nq, p.sandwich(p.less_below), nq + 1.0, p.sandwich(p.less_above)));
  const Matrix expected_great =
      combine(1.0, great0, 1.0, combine(nq, p.sandwich(p.great_above), nq + 1.0, p.sandwich(p.great_below)));
  EXPECT_LT(max_difference(p.less, expected_less), 1e-14);
  EXPECT_LT(max_difference(p.great, expected_great), 1e-14);
  EXPECT_NEAR(t.trabs, ModePoint::trace(times(p.sandwich(p.less_below), p.ggreat)), 1e-14);
  EXPECT_NEAR(t.tremi, ModePoint::trace(times(p.sandwich(p.less_above), p.ggreat)), 1e-14);
  EXPECT_EQ(std::count(p.rows.str().begin(), p.rows.str().end(), '\n'), 1);
  EXPECT_EQ(p.rows.str().size(), 61u);
}

// Which terms, traces and rows each combination of flags produces.
TEST(PhononSelfEnergy, FlagsDecideTermsTracesAndRows) {
  struct Case {
    const char* what;
    ModePass pass;
    bool zero_coupling, less_changes, great_changes, traces, row;
  };
  const Case cases[] = {
      {"not the final pass", {0.5, false, true, 1}, false, true, true, false, false},
      {"final pass, no current density", {0.5, true, true, 0}, false, true, true, true, false},
      {"final pass, flag 2", {0.5, true, true, 2}, false, true, true, true, false},
      {"lowest order only", {0.5, true, false, 1}, false, true, false, true, true},
      {"zero coupling", {0.5, true, true, 1}, true, false, false, false, true},
      {"traces only", {0.5, true, true, 1, false}, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    ModePoint p;
    if (c.zero_coupling) p.coupling.fill(0.0);
    const Matrix less0 = p.less, great0 = p.great;
    const ModeTraces t = p.run(c.pass);
    EXPECT_EQ(max_difference(p.less, less0) > 0.0, c.less_changes) << c.what;
    EXPECT_EQ(max_difference(p.great, great0) > 0.0, c.great_changes) << c.what;
    EXPECT_EQ(t.trabs != 0.0 && t.tremi != 0.0, c.traces) << c.what;
    EXPECT_EQ(t.trabs == 0.0 && t.tremi == 0.0, !c.traces) << c.what;
    EXPECT_EQ(!p.rows.str().empty(), c.row) << c.what;
  }
}

// An empty mode (N = 0) adds only the (N + 1) terms: G<(E + w) to the lesser
// and G>(E - w) to the greater self-energy; the absorption trace is still
// formed on the final pass.
TEST(PhononSelfEnergy, EmptyModeAddsOnlyEmissionTerms) {
  ModePoint p;
  const Matrix less0 = p.less, great0 = p.great;
  const ModeTraces t = p.run({0.0, true, true, 0});
  EXPECT_LT(max_difference(p.less, combine(1.0, less0, 1.0, p.sandwich(p.less_above))), 1e-14);
  EXPECT_LT(max_difference(p.great, combine(1.0, great0, 1.0, p.sandwich(p.great_below))), 1e-14);
  EXPECT_NEAR(t.trabs, ModePoint::trace(times(p.sandwich(p.less_below), p.ggreat)), 1e-14);
}

TEST(PhononSelfEnergy, CinoutRowLayout) {
  StringSink out;
  write_cinout_row(out, 1.0, {-1.5, 2.5e-12});
  EXPECT_EQ(out.str(), "      0.27211400E+02     -0.15000000E+01      0.25000000E-11\n");
}

}  // namespace
