#include "engine/gamma.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/parallel_loop.h"
#include "common/text/fixed_format.h"
#include "common/text/text_file.h"
#include "engine/ewald.h"
#include "engine/global_tables.h"
#include "engine/lattice_pair_sums.h"
#include "engine/repulsion.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

using namespace gamma_const;

namespace {

// Slater exponents tau = 3.2 U of a pair and their effective mean.
struct PairExponents {
  double ta, tb, teff;
};

PairExponents exponents(double ua, double ub) {
  const double ta = slater_factor * ua, tb = slater_factor * ub;
  const double s = ta + tb;
  const double p = ta * tb / s;
  return {ta, tb, teff_factor * (p + p * p / s)};
}

Vec3 difference(const Coordinates& x, int a, int b) {
  return {x(1, a) - x(1, b), x(2, a) - x(2, b), x(3, a) - x(3, b)};
}
double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double hubbard(const TypeValues& uhubb, const TypeTable& izp, int i) { return uhubb(izp(i)); }

void set_charge_differences(int nn, const TypeTable& izp, const AtomValues& qmat, const TypeValues& qzero,
                            AtomValues& dq) {
  for (int i = 1; i <= nn; ++i) dq(i) = qmat(i) - qzero(izp(i));
}

// Element m (1-based) of a table passed as a span.
template <class T>
T& entry(std::span<T> table, int m) {
  if (m < 1 || static_cast<std::size_t>(m) > table.size()) throw std::out_of_range("entry outside its table");
  return table[static_cast<std::size_t>(m - 1)];
}

}  // namespace

// ---------------------------------------------------------------- pair function

void gamsub(double a, double b, double r, double rinv, double& s, double& ds) {
  const double d = 1.0 / (a * a - b * b);
  const double b2 = b * b, b4 = b2 * b2, b6 = b4 * b2;
  const double e = std::exp(-a * r);
  const double c = (b6 - 3.0 * a * a * b4) * d * d * d;
  s = e * (a * b4 * d * d / 2.0 - c * rinv);
  ds = e * c * rinv * rinv - a * s;
}

double gam12(double r, double ua, double ub) {
  if (slater_factor * ua + slater_factor * ub < small_tau) return 0.0;
  const PairExponents t = exponents(ua, ub);
  if (r < onsite_radius) return 0.3125 * t.teff;
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    const double x = t.teff * r;
    return (1.0 / r) * (1.0 - std::exp(-x) * (48.0 + 33.0 * x + 9.0 * x * x + x * x * x) / 48.0);
  }
  const double rinv = 1.0 / r;
  double sab, dsab, sba, dsba;
  gamsub(t.ta, t.tb, r, rinv, sab, dsab);
  gamsub(t.tb, t.ta, r, rinv, sba, dsba);
  return rinv - sab - sba;
}

double gam121(double r, double ua, double ub) {
  if (slater_factor * ua + slater_factor * ub < small_tau || r < onsite_radius) return 0.0;
  const PairExponents t = exponents(ua, ub);
  const double r3 = r * r * r;
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    const double x = t.teff * r;
    return -(1.0 / r3) *
           (1.0 - std::exp(-x) * (48.0 + 48.0 * x + 24.0 * x * x + 7.0 * x * x * x + x * x * x * x) / 48.0);
  }
  const double rinv = 1.0 / r;
  double sab, dsab, sba, dsba;
  gamsub(t.ta, t.tb, r, rinv, sab, dsab);
  gamsub(t.tb, t.ta, r, rinv, sba, dsba);
  return -1.0 / r3 - (dsab + dsba) / r;
}

// ---------------------------------------------------------------- Coulomb tail

namespace {

// gam12 forms (1/r)(1 - q) or 1/r - S_ab - S_ba, gam121 -(1/r^3)(1 - q')
// or -1/r^3 - (dS_ab + dS_ba)/r. A correction below half a unit in the last
// place of the Coulomb part leaves it unchanged, and half a unit is at
// least 2^-54 of the value. The radii below keep each exact correction
// under 2^-56 of the Coulomb part (2^-57 for the two derivative terms), so
// that the rounding of exp and of the products cannot reach the limit.
const double log_bound_value = -56.0 * std::log(2.0);
const double log_bound_derivative = -57.0 * std::log(2.0);
constexpr double radius_margin = 1.0 + 1e-9;  // covers the rounding of tau r

// Smallest x >= x0 with f(x) <= bound for a function f that decreases
// from x0 on (log form; bracket by doubling, then bisection).
template <class F>
double decreasing_below(F&& logf, double bound, double x0) {
  double lo = x0, hi = x0;
  if (logf(hi) <= bound) return hi;
  while (logf(hi) > bound) {
    lo = hi;
    hi = 2.0 * hi;
  }
  for (int round = 0; round < 100 && hi - lo > 1e-12 * hi; ++round) {
    const double mid = 0.5 * (lo + hi);
    (logf(mid) > bound ? lo : hi) = mid;
  }
  return hi;
}

// Bounds of r |S(a, b)| and r^2 |dS(a, b)| (log form): e^{-ar}(|A| r + |B|)
// and e^{-ar}(|B| + a|B| r + a|A| r^2) with S = e^{-ar}(A - B/r). Both
// decrease for r >= 2/a.
struct SubTerms {
  double a, absa, absb;
  double log_value(double r) const { return -a * r + std::log(absa * r + absb); }
  double log_derivative(double r) const { return -a * r + std::log(absb + a * absb * r + a * absa * r * r); }
};

SubTerms sub_terms(double a, double b) {
  const double d = 1.0 / (a * a - b * b);
  const double b4 = b * b * b * b;
  return {a, std::fabs(a * b4 * d * d / 2.0), std::fabs((b4 * b * b - 3.0 * a * a * b4) * d * d * d)};
}

}  // namespace

CoulombTail coulomb_tail(double ua, double ub) {
  constexpr double never = std::numeric_limits<double>::infinity();
  const double ta = slater_factor * ua, tb = slater_factor * ub;
  if (ta + tb < small_tau || ta <= 0.0 || tb <= 0.0) return {never, never};
  const PairExponents t = exponents(ua, ub);
  if (std::fabs(t.ta - t.tb) < equal_tau) {
    // q = e^{-x}(48 + 33x + 9x^2 + x^3)/48 and q' likewise decrease for x > 0.
    auto log_q = [](double x) { return -x + std::log((48.0 + 33.0 * x + 9.0 * x * x + x * x * x) / 48.0); };
    auto log_q1 = [](double x) {
      return -x + std::log((48.0 + 48.0 * x + 24.0 * x * x + 7.0 * x * x * x + x * x * x * x) / 48.0);
    };
    return {decreasing_below(log_q, log_bound_value, 1.0) / t.teff * radius_margin,
            decreasing_below(log_q1, log_bound_derivative, 1.0) / t.teff * radius_margin};
  }
  const SubTerms ab = sub_terms(t.ta, t.tb), ba = sub_terms(t.tb, t.ta);
  const double start = 2.0 / std::fmin(t.ta, t.tb);
  auto log_value = [&](double r) { return std::fmax(ab.log_value(r), ba.log_value(r)); };
  auto log_derivative = [&](double r) { return std::fmax(ab.log_derivative(r), ba.log_derivative(r)); };
  return {decreasing_below(log_value, log_bound_value, start) * radius_margin,
          decreasing_below(log_derivative, log_bound_derivative, start) * radius_margin};
}

// ---------------------------------------------------------------- matrices

void gammamatrix(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                 const TypeValues& uhubb, PairMatrix& gammamat) {
  if (!periodic) {
    for (int i = 1; i <= nn; ++i)
      for (int k = 1; k <= i; ++k)
        gammamat(i, k) = gam12(length(difference(x, i, k)), hubbard(uhubb, izp, i), hubbard(uhubb, izp, k));
    return;
  }
  // The cell alone fixes the reciprocal basis, volume and splitting
  // parameter: prepared once for all pairs.
  EwaldCell cell(latvec);
  LatticePairSums(cell, ewald_const::gamma_tol).gamma(nn, x, izp, uhubb, gammamat);
}

void gammamatrix1(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                  const TypeValues& uhubb, PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz, int kmax) {
  auto store = [&](int i, int k, const Vec3& d) {
    derivx(i, k) = d[0];
    derivy(i, k) = d[1];
    derivz(i, k) = d[2];
  };
  if (!periodic) {
    for (int i = 2; i <= nn; ++i) {
      for (int k = 1; k <= std::min(i - 1, kmax); ++k) {
        const Vec3 r = difference(x, k, i);
        const double g1 = gam121(length(r), hubbard(uhubb, izp, k), hubbard(uhubb, izp, i));
        store(i, k, {g1 * r[0], g1 * r[1], g1 * r[2]});
      }
    }
    return;
  }
  EwaldCell cell(latvec);
  LatticePairSums(cell, ewald_const::gamma_tol).gradient(nn, x, izp, uhubb, kmax, derivx, derivy, derivz);
}

void hamilshift(int nn, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
                const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, int niter,
                PairMatrix& gammamat, AtomValues& dq, AtomValues& shift) {
  if (niter == 1) gammamatrix(nn, x, izp, latvec, periodic, uhubb, gammamat);
  set_charge_differences(nn, izp, qmat, qzero, dq);
  for (int i = 1; i <= nn; ++i) {
    double s = 0.0;
    for (int j = 1; j <= i; ++j) s += gammamat(i, j) * dq(j);
    for (int j = i + 1; j <= nn; ++j) s += gammamat(j, i) * dq(j);
    shift(i) = s;
  }
}

void gammagrad(int nn, int nmove, const Coordinates& x, const TypeTable& izp, const Lattice& latvec, bool periodic,
               const TypeValues& uhubb, const AtomValues& qmat, const TypeValues& qzero, PairMatrix& derivx,
               PairMatrix& derivy, PairMatrix& derivz, AtomValues& dq, Coordinates& hgrad) {
  for (int i = 1; i <= nn; ++i)
    for (int c = 1; c <= 3; ++c) hgrad(c, i) = 0.0;
  // Only pairs with a moveable atom enter the gradient; the moveable atoms
  // come first, so those are the pairs (i, k) with k <= nmove.
  gammamatrix1(nn, x, izp, latvec, periodic, uhubb, derivx, derivy, derivz, nmove);
  set_charge_differences(nn, izp, qmat, qzero, dq);
  const PairMatrix* deriv[3] = {&derivx, &derivy, &derivz};
  // One moveable atom per item, its sums in the same order on any thread.
  parallel_for(std::min(nmove, nn), available_threads(), [&](int i, int) {
    for (int c = 1; c <= 3; ++c) {
      const PairMatrix& d = *deriv[c - 1];
      double t = 0.0;
      for (int j = 1; j <= nn; ++j) {
        const double dij = j > i ? d(j, i) : (j == i ? 0.0 : -d(i, j));
        t += dij * dq(j);
      }
      hgrad(c, i) = dq(i) * t;
    }
  });
}

// ---------------------------------------------------------------- auxiliaries

void putindex(int n, std::span<const double> shellvalue, const ShellTypeTable& reference, const ShellTypeTable& value,
              const Coordinates& x, const TypeTable& izp, std::span<const int> offset,
              const FArray<int, cap::max_types>& nshell, ShellEntries& out) {
  int last = 0;
  for (int i = 1; i <= n; ++i) last = std::max(last, entry(offset, i) + nshell(izp(i)));
  out.count = 0;
  out.position.resize(3, std::max(last, 1));
  out.value.assign(static_cast<std::size_t>(last), 0.0);
  out.relative.assign(static_cast<std::size_t>(last), 0.0);
  for (int i = 1; i <= n; ++i) {
    const int t = izp(i);
    for (int k = 1; k <= nshell(t); ++k) {
      const int m = entry(offset, i) + k;
      for (int c = 1; c <= 3; ++c) out.position(c, m) = x(c, i);
      entry(std::span<double>(out.value), m) = value(k, t);
      entry(std::span<double>(out.relative), m) = entry(shellvalue, m) - reference(k, t);
      ++out.count;
    }
  }
}

namespace {

// Band energy of the orbitals of atom c: sum over the first ns states of
// occ(t) sum_{mu in c, nu} evec(mu, t) evec(nu, t) H(mu, nu).
double electronic_energy(int c, int ns, std::span<const int> ind, const Mat<double>& hamil, const Mat<double>& evec,
                         std::span<const double> occ) {
  const int first = entry(ind, c) + 1, last = entry(ind, c + 1), ndim = entry(ind, static_cast<int>(ind.size()));
  double e = 0.0;
  for (int t = 1; t <= ns; ++t) {
    double s = 0.0;
    for (int mu = first; mu <= last; ++mu)
      for (int nu = 1; nu <= ndim; ++nu) s += evec(mu, t) * evec(nu, t) * hamil(mu, nu);
    e += entry(occ, t) * s;
  }
  return e;
}

// Half the repulsion of atom c with every atom and image.
double repulsive_energy(int c, int nn, const TypeTable& izp, const Coordinates& x, bool periodic, const Lattice& latvec,
                        const FArray<int, 3>& nimage) {
  double e = 0.0;
  const int n1 = periodic ? nimage(1) : 0, n2 = periodic ? nimage(2) : 0, n3 = periodic ? nimage(3) : 0;
  for (int g = 1; g <= nn; ++g) {
    const Vec3 r = difference(x, c, g);
    for (int i = -n1; i <= n1; ++i)
      for (int j = -n2; j <= n2; ++j)
        for (int k = -n3; k <= n3; ++k) {
          Vec3 d;
          for (int a = 1; a <= 3; ++a) d[a - 1] = r[a - 1] - (i * latvec(1, a) + j * latvec(2, a) + k * latvec(3, a));
          e += repen(length(d), izp(c), izp(g));
        }
  }
  return 0.5 * e;
}

}  // namespace

void atomenerg(int nn, int ns, std::span<const int> ind, const TypeTable& izp, const AtomValues& shift,
               const AtomValues& dq, const Coordinates& x, const Mat<double>& hamil, const Mat<double>& evec,
               std::span<const double> occ, bool scf, bool periodic, const Lattice& latvec,
               const FArray<int, 3>& nimage) {
  static const Layout text("(A)");
  static const Layout count("(A,TR2,I4)");
  static const Layout atom("(TR2,I4,3(1X,F12.6))");
  // ind[0..nn]; entry(ind0, i + 1) = ind(i).
  if (nn < 0 || ind.size() < static_cast<std::size_t>(nn) + 1) throw std::out_of_range("orbital offsets too short");
  const std::span<const int> ind0 = ind.first(static_cast<std::size_t>(nn) + 1);
  TextFile& f = TextFile::open("ATM.DAT");
  f.rewind();
  fmt_write(f, text, "#ENERGY CONTRIBUTION OF THE ATOMS(total, electronic, repulsive)");
  fmt_write(f, text, "#ENERGY PER ATOM [eV]");
  fmt_write(f, text, "#ATOM No.");
  fmt_write(f, count, "#", nn);
  fmt_write(f, count, "#", nn);
  for (int c = 1; c <= nn; ++c) {
    double eel = electronic_energy(c, ns, ind0, hamil, evec, occ);
    if (scf) eel += 0.5 * dq(c) * shift(c);
    const double erep = repulsive_energy(c, nn, izp, x, periodic, latvec, nimage);
    fmt_write(f, atom, c, (eel + erep) * ev_per_hartree_2116_single, eel * ev_per_hartree_2116_single,
              erep * ev_per_hartree_2116_single);
  }
  f.close();
}

}  // namespace engine
