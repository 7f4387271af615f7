// Ewald and short-range lattice sums of a periodic cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/ewald.h"
#include "engine/electrostatics/gamma.h"
#include "engine/electrostatics/literal_lattice_sums.h"
#include "support/stop_message.h"

using namespace cmn;
using namespace engine;

namespace {

using literal_sums::tol;
constexpr double madelung_sc = -2.8372974794806;     // simple cubic, charge in background
constexpr double madelung_nacl = 1.747564594633182;  // rock salt, per nearest-neighbour distance

Lattice cubic(double edge) {
  Lattice l;
  for (int d = 1; d <= 3; ++d) l(d, d) = edge;
  return l;
}

Lattice skewed() {
  Lattice l;
  l(1, 1) = 5.3;
  l(1, 2) = 0.4;
  l(2, 1) = 1.1;
  l(2, 2) = 4.9;
  l(2, 3) = -0.3;
  l(3, 1) = -0.6;
  l(3, 2) = 0.8;
  l(3, 3) = 5.6;
  return l;
}

using literal_sums::combine;
using literal_sums::dot;
using literal_sums::for_shell;
using testing_support::stop_message;

TEST(EwaldCellGeometry, ReciprocalBasisAndVolume) {
  const Lattice a = skewed();
  Lattice b;
  double vol = 0.0;
  rezvol(a, b, vol);
  const double det = a(1, 1) * (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) -
                     a(1, 2) * (a(2, 1) * a(3, 3) - a(2, 3) * a(3, 1)) +
                     a(1, 3) * (a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1));
  EXPECT_NEAR(vol, std::fabs(det), 1e-12);
  for (int n = 1; n <= 3; ++n)
    for (int m = 1; m <= 3; ++m) {
      const double bn_am = b(n, 1) * a(m, 1) + b(n, 2) * a(m, 2) + b(n, 3) * a(m, 3);
      EXPECT_NEAR(bn_am, n == m ? ewald_const::two_pi : 0.0, 1e-13) << n << " " << m;
    }
}

TEST(EwaldCellGeometry, ShellsVisitTheCubeSurfaceInOrderAndPairOpposites) {
  const Lattice basis = skewed();
  LatticeShells shells(basis);
  for (int s : {0, 1, 2, 5, LatticeShells::cached_shells + 2}) {
    std::vector<Vec3> expected;
    for_shell(s, [&](int i, int j, int k) { expected.push_back(combine(basis, i, j, k)); });
    const auto got = shells.shell(s);
    ASSERT_EQ(got.size(), expected.size()) << "shell " << s;
    const std::size_t n = got.size();
    EXPECT_EQ(n, s == 0
                     ? 1u
                     : std::size_t((2 * s + 1) * (2 * s + 1) * (2 * s + 1) - (2 * s - 1) * (2 * s - 1) * (2 * s - 1)));
    for (std::size_t p = 0; p < n; ++p) {
      EXPECT_EQ(got[p], expected[p]) << "shell " << s << " point " << p;
      // The reciprocal sums take the second half of a shell from the first.
      for (int c = 0; c < 3; ++c) EXPECT_EQ(got[n - 1 - p][c], -got[p][c]) << "shell " << s << " point " << p;
    }
  }
}

TEST(EwaldFunctions, ComplementaryErrorFunction) {
  EXPECT_NEAR(terfc(0.0), 1.0000000522, 1e-10);
  EXPECT_NEAR(terfc(1.0), 0.1572992168, 1e-10);
  for (double x = 0.0; x <= 6.0; x += 0.25) {
    EXPECT_NEAR(terfc(x), std::erfc(x), 1.2e-7 * std::erfc(x)) << x;
    if (x > 0.0) {
      EXPECT_DOUBLE_EQ(terfc(-x), 2.0 - terfc(x)) << x;
    }
  }
}

TEST(EwaldFunctions, SplittingParameterOfCubicCells) {
  // One bisection round after the brackets, with the same alpha L for both.
  for (double edge : {5.0, 10.0}) EXPECT_NEAR(getalpha(cubic(edge)) * edge, 2.182474285, 1e-8) << edge;
}

TEST(EwaldFunctions, SplittingParameterFallsBackForHugeCells) {
  // Beyond about 4400 Bohr the reciprocal decrement never reaches 1e-5.
  StringSink out;
  const double edge = 1.0e4;
  const double alpha = getalpha(cubic(edge), out);
  const double vol = edge * edge * edge;
  EXPECT_NEAR(alpha, 0.5 * std::exp(-0.31010401248931885 * std::log(vol) + 0.7863820195198059), 1e-15);
  const std::string text = out.str();
  const std::string first = " WARNING: NO OPTIMISED ALPHA FOUND: \n";
  ASSERT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(text.substr(first.size(), 34), " STANDARD ALPHA USED. ALPHA SET TO");
  EXPECT_NEAR(std::strtod(text.c_str() + first.size() + 34, nullptr), alpha, 1e-15);
}

TEST(EwaldSum, MadelungPotentialOfSimpleCubicLattice) {
  for (double edge : {5.0, 10.0}) {
    EwaldCell cell(cubic(edge));
    EXPECT_NEAR(phi({0.0, 0.0, 0.0}, cell, tol) * edge, madelung_sc, 1e-7) << edge;
    const Vec3 g = phi1({0.0, 0.0, 0.0}, cell, tol);
    EXPECT_EQ(g, (Vec3{0.0, 0.0, 0.0}));
  }
}

TEST(EwaldSum, DoesNotDependOnTheSplittingParameter) {
  const Lattice l = skewed();
  const double alpha = getalpha(l);
  const Vec3 points[] = {{0.0, 0.0, 0.0}, {1.3, -0.7, 2.2}, {2.6, 2.4, 2.8}, {0.05, 0.0, -0.1}};
  for (const Vec3& r : points) {
    EwaldCell reference(l, alpha);
    const double expected = phi(r, reference, tol);
    const Vec3 expected1 = phi1(r, reference, tol);
    for (double f : {0.6, 0.8, 1.25, 1.6}) {
      EwaldCell cell(l, f * alpha);
      // The real-space terms carry the 1.2e-7 relative error of terfc.
      EXPECT_NEAR(phi(r, cell, tol), expected, 1e-7 * std::max(1.0, std::fabs(expected))) << "alpha x " << f;
      const Vec3 g = phi1(r, cell, tol);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(g[c], expected1[c], 1e-7 * std::max(1.0, std::fabs(expected1[c]))) << "alpha x " << f;
    }
  }
}

TEST(EwaldSum, RockSaltMadelungConstantFromTwoCharges) {
  // Face-centred cell with +1 at the origin and -1 at (a, 0, 0): the
  // potential at the positive ion is -1.747565 / a.
  const double a = 5.3;
  Lattice fcc;
  fcc(1, 2) = fcc(1, 3) = a;
  fcc(2, 1) = fcc(2, 3) = a;
  fcc(3, 1) = fcc(3, 2) = a;
  EwaldCell cell(fcc);
  const double potential = phi({0.0, 0.0, 0.0}, cell, tol) - phi({-a, 0.0, 0.0}, cell, tol);
  EXPECT_NEAR(potential * a, -madelung_nacl, 1e-7);
}

TEST(EwaldSum, NeutralCellAgreesWithDirectSum) {
  // Rock salt in its cubic cell of edge 2a (8 ions), against a direct
  // Evjen sum of the same charges over a large neutral cube.
  const double a = 4.0;
  EwaldCell cell(cubic(2.0 * a));
  double ewald = 0.0;
  for (int i = 0; i <= 1; ++i)
    for (int j = 0; j <= 1; ++j)
      for (int k = 0; k <= 1; ++k) {
        const double q = (i + j + k) % 2 == 0 ? 1.0 : -1.0;
        ewald += q * phi({-i * a, -j * a, -k * a}, cell, tol);
      }
  const int n = 20;
  double direct = 0.0;
  for (int i = -n; i <= n; ++i)
    for (int j = -n; j <= n; ++j)
      for (int k = -n; k <= n; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        const double w =
            (std::abs(i) == n ? 0.5 : 1.0) * (std::abs(j) == n ? 0.5 : 1.0) * (std::abs(k) == n ? 0.5 : 1.0);
        const double q = (i + j + k) % 2 == 0 ? 1.0 : -1.0;
        direct += q * w / (a * std::sqrt(double(i * i + j * j + k * k)));
      }
  EXPECT_NEAR(ewald, direct, 1e-6 / a);
  EXPECT_NEAR(ewald * a, -madelung_nacl, 1e-7);
}

TEST(EwaldSum, GradientsMatchCentralDifferences) {
  // A skewed cell, and an elongated one whose reciprocal sum needs many
  // shells along its long axis.
  Lattice elongated = cubic(6.0);
  elongated(3, 3) = 48.0;
  for (const Lattice& l : {skewed(), elongated}) {
    EwaldCell cell(l);
    const double h = 1e-5;
    for (const Vec3& r : {Vec3{1.3, -0.7, 2.2}, Vec3{0.4, 0.3, -0.2}, Vec3{2.6, 2.4, 2.8}}) {
      const Vec3 g = phi1(r, cell, tol);
      const Vec3 gs = shortrange1(r, cell, 0.4, 0.3, tol);
      for (int c = 0; c < 3; ++c) {
        Vec3 rp = r, rm = r;
        rp[c] += h;
        rm[c] -= h;
        // phi1 differentiates erfc exactly, phi uses its fit (1.2e-7).
        EXPECT_NEAR(g[c], (phi(rp, cell, tol) - phi(rm, cell, tol)) / (2 * h), 1e-7 * std::max(1.0, std::fabs(g[c])))
            << c;
        EXPECT_NEAR(gs[c], (shortrange(rp, cell, 0.4, 0.3, tol) - shortrange(rm, cell, 0.4, 0.3, tol)) / (2 * h), 1e-8)
            << c;
      }
    }
  }
}

TEST(EwaldSum, PeriodicInThePosition) {
  const Lattice l = skewed();
  EwaldCell cell(l);
  const Vec3 r{1.3, -0.7, 2.2};
  Vec3 moved = r;
  for (int c = 1; c <= 3; ++c) moved[c - 1] += 2.0 * l(2, c) - l(3, c);
  EXPECT_NEAR(phi(moved, cell, tol), phi(r, cell, tol), 1e-8);
  EXPECT_NEAR(shortrange(moved, cell, 0.4, 0.3, tol), shortrange(r, cell, 0.4, 0.3, tol), 1e-10);
  // At an atom's own position the short-range sum starts from the on-site value.
  EwaldCell big(cubic(60.0));
  EXPECT_NEAR(shortrange({0.0, 0.0, 0.0}, big, 0.4, 0.4, tol), gam12(0.0, 0.4, 0.4), 1e-15);
}

TEST(EwaldSum, AgreesWithThePlainSums) {
  // The sums leave out short-range terms that are exactly zero and
  // real-space terms below the rounding of the total, visit only the images
  // near r, take half of the reciprocal terms from the other half and form
  // the real-space terms a shell at a time with an exponential of their
  // own. The short-range sums keep every bit; the Ewald sums agree to
  // rounding. The last point lies a few cells away, as the unfolded
  // differences of a large structure do.
  const Lattice l = skewed();
  EwaldCell cell(l);
  for (const Vec3& r : {Vec3{0.0, 0.0, 0.0}, Vec3{0.9, 0.4, 1.7}, Vec3{-2.5, 3.1, 0.2}, Vec3{11.3, -7.6, 15.2}}) {
    const double expected = literal_sums::phi(r, l, cell.alpha()).value;
    EXPECT_NEAR(phi(r, cell, tol), expected, 1e-14 * std::fabs(expected));
    if (dot(r, r) > 0.0) {
      const Vec3 g = phi1(r, cell, tol), expected1 = literal_sums::phi1(r, l, cell.alpha()).value;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[c], expected1[c], 1e-14 * std::fabs(expected1[c])) << "component " << c;
    }
    for (auto [ua, ub] : {std::pair{0.4, 0.3}, std::pair{0.35, 0.35}}) {
      EXPECT_EQ(shortrange(r, cell, ua, ub, tol), literal_sums::shortrange(r, l, ua, ub).value);
      EXPECT_EQ(shortrange1(r, cell, ua, ub, tol), literal_sums::shortrange1(r, l, ua, ub).value);
    }
  }
}

// A pair's real-space and short-range sums formed together over the images
// of each shell gathered once: each sum takes only the images within its
// own radius and ends at its own shell, so both agree bit for bit with the
// sum formed alone, whichever radius is the larger (small Hubbard values
// make the short-range radius the larger one).
TEST(EwaldSum, SumsOfAPairTogetherAsEachAlone) {
  struct Case {
    const char* what;
    Lattice latvec;
    Vec3 r;
    double ua, ub;
  };
  const Case cases[] = {
      {"skewed cell, close pair", skewed(), {0.9, 0.4, 1.7}, 0.4, 0.3},
      {"skewed cell, the atom itself", skewed(), {0.0, 0.0, 0.0}, 0.35, 0.35},
      {"skewed cell, long short-range tails", skewed(), {-2.5, 3.1, 0.2}, 0.03, 0.05},
      {"large cubic cell, pair cells apart", cubic(27.0), {11.3, -7.6, 40.2}, 0.4, 0.4},
      {"large cubic cell, long short-range tails", cubic(27.0), {3.1, 2.0, -4.4}, 0.02, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EwaldCell cell(c.latvec);
    ImageScratch w;
    const EwaldCell::ZeroTerms zero = cell.zero_terms(c.ua, c.ub);
    // sums(real, shortrange) of the value (phi and shortrange) or of the
    // gradient (phi1 and shortrange1), with the short-range radius of its own.
    auto expect_together_as_alone = [&](auto sums, double zero2) {
      const ShortRangeTerms terms{c.ua, c.ub, zero2};
      const auto both = sums(true, terms), real = sums(true, std::nullopt), shortrange = sums(false, terms);
      EXPECT_EQ(both.real, real.real);
      EXPECT_EQ(both.real_end.last, real.real_end.last);
      EXPECT_EQ(both.shortrange, shortrange.shortrange);
      EXPECT_EQ(both.shortrange_end.last, shortrange.shortrange_end.last);
      EXPECT_EQ(real.shortrange, decltype(real.shortrange){});
      EXPECT_EQ(shortrange.real, decltype(shortrange.real){});
    };
    expect_together_as_alone(
        [&](bool real, const std::optional<ShortRangeTerms>& terms) {
          return real_space_value(c.r, cell, real, terms, tol, w);
        },
        zero.value2);
    expect_together_as_alone(
        [&](bool real, const std::optional<ShortRangeTerms>& terms) {
          return real_space_gradient(c.r, cell, real, terms, tol, w);
        },
        zero.derivative2);
  }
}

TEST(EwaldSum, SumsThatDoNotConvergeStopTheProgram) {
  const Lattice l = cubic(6.0);
  const Vec3 r{1.0, 0.5, 0.2};
  {
    // A large alpha moves the weight into reciprocal space.
    EwaldCell cell(l, 40.0 / 6.0);
    EXPECT_EQ(stop_message([&] { phi(r, cell, tol); }), "tolerance in phi not reached in reciprocal space\n");
    EXPECT_EQ(stop_message([&] { phi1(r, cell, tol); }), "tolerance in phi1 not reached in reciprocal space\n");
  }
  {
    // A small alpha leaves it in real space.
    EwaldCell cell(l, 0.02 / 6.0);
    EXPECT_EQ(stop_message([&] { phi(r, cell, tol); }), "tolerance in phi not reached in real space\n");
    EXPECT_EQ(stop_message([&] { phi1(r, cell, tol); }), "tolerance in phi1 not reached in real space\n");
  }
  {
    // Without Hubbard values gamma is 0 and the sum of -1/d diverges.
    EwaldCell cell(l);
    EXPECT_EQ(stop_message([&] { shortrange(r, cell, 1e-6, 1e-6, tol); }),
              "tolerance in subroutine short not reached.\n");
    EXPECT_EQ(stop_message([&] { shortrange1(r, cell, 1e-6, 1e-6, tol); }),
              "tolerance in subroutine short1 not reached.\n");
  }
}

}  // namespace
