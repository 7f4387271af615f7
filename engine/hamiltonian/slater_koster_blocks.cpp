#include "engine/hamiltonian/slater_koster_blocks.h"

#include <algorithm>
#include <cmath>

#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

// Square roots of 3 in single precision, halved, quartered and doubled.
constexpr double sqrt3 = 1.7320507764816284;
constexpr double sqrt3_half = 0.8660253882408142;
constexpr double sqrt3_quarter = sqrt3 / 4.0;
constexpr double sqrt3_twice = 3.464101552963257;

constexpr double coinciding = 1e-8;  // Bohr^2

// Slots of the p and d orbitals: px, py, pz at 2..4, d at 5..9.
constexpr int p0 = 1;  // slot of p orbital a (1..3) is p0 + a
constexpr int d0 = 4;  // slot of d orbital t (1..5) is d0 + t

// Direction cosines of the bond and their squares, the squares formed as
// d_x^2 / r2 and so on.
struct Direction {
  double l, m, n;
  double l2, m2, n2;
};

double dot(const DistanceVector& d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; }

Direction direction(const DistanceVector& d, double r2) {
  const double r = std::sqrt(r2);
  return {d[0] / r, d[1] / r, d[2] / r, d[0] * d[0] / r2, d[1] * d[1] / r2, d[2] * d[2] / r2};
}

int shells(int type) { return tables::lmax.lmax(type); }

// ---- on-site blocks (coinciding positions, same type) ----

void selfs(const SkParams& P, OrbitalBlock& em) { em(1, 1) = P(13); }

void selfp(const SkParams& P, OrbitalBlock& em) {
  for (int a = 1; a <= 3; ++a) em(p0 + a, p0 + a) = P(12);
}

void selfd(const SkParams& P, OrbitalBlock& em) {
  for (int t = 1; t <= 5; ++t) em(d0 + t, d0 + t) = P(11);
}

void onsite_block(int ti, int tj, OrbitalBlock& em, SkTableRoutine table) {
  em.fill(0.0);
  if (ti != tj) return;
  SkParams P;
  // The table routine is asked at distance zero, so that it always returns
  // its on-site values, also for r2 just below 1e-8 where its own
  // coincidence test (1e-8 in single precision) would already interpolate.
  table(ti, tj, 0.0, P);
  selfs(P, em);
  if (shells(ti) >= 2) selfp(P, em);
  if (shells(ti) >= 3) selfd(P, em);
}

// ---- Slater-Koster transformation, sub-block by sub-block ----
// P holds the integrals of the pair (type i, type j), Q those of the pair
// (type j, type i): a mixed integral belongs to the first-named shell on the
// first type of its table, so the blocks with the higher shell on atom i
// take Q. A p orbital changes sign under inversion of the bond, a d orbital
// does not: hence -Q for p-s and d-p, +Q for d-s.

void skss(const SkParams& P, OrbitalBlock& em) { em(1, 1) = P(10); }

void sksp(const Direction& c, const SkParams& P, const SkParams& Q, int li, int lj, OrbitalBlock& em) {
  const double dc[3] = {c.l, c.m, c.n};
  if (lj >= 2)
    for (int a = 1; a <= 3; ++a) em(1, p0 + a) = dc[a - 1] * P(9);
  if (li >= 2)
    for (int a = 1; a <= 3; ++a) em(p0 + a, 1) = -dc[a - 1] * Q(9);
}

void sksd(const Direction& c, const SkParams& P, const SkParams& Q, int li, int lj, OrbitalBlock& em) {
  const double g[5] = {sqrt3 * c.l * c.m, sqrt3 * c.m * c.n, sqrt3 * c.n * c.l, sqrt3_half * (c.l2 - c.m2),
                       c.n2 - (c.l2 + c.m2) / 2.0};
  if (lj >= 3)
    for (int t = 1; t <= 5; ++t) em(1, d0 + t) = g[t - 1] * P(8);
  if (li >= 3)
    for (int t = 1; t <= 5; ++t) em(d0 + t, 1) = g[t - 1] * Q(8);
}

void skpp(const Direction& c, const SkParams& P, OrbitalBlock& em) {
  const double dc[3] = {c.l, c.m, c.n};
  for (int b = 1; b <= 3; ++b)
    for (int a = 1; a <= 3; ++a) {
      const double v = dc[a - 1] * dc[b - 1] * (P(6) - P(7));
      em(p0 + a, p0 + b) = a == b ? v + P(7) : v;
    }
}

// E(a, t): p orbital a (x, y, z) with d orbital t (slot order) for the
// sigma and pi integrals sg and pi.
using PdTable = double[3][5];

void pd_table(const Direction& c, double sg, double pi, PdTable& e) {
  const double l = c.l, m = c.m, n = c.n, l2 = c.l2, m2 = c.m2, n2 = c.n2;
  const double dlm = l2 - m2;
  const double z2 = n2 - (l2 + m2) / 2.0;
  e[0][0] = sqrt3 * l2 * m * sg + m * (1.0 - 2.0 * l2) * pi;
  e[1][0] = sqrt3 * m2 * l * sg + l * (1.0 - 2.0 * m2) * pi;
  e[2][0] = sqrt3 * l * m * n * sg - 2.0 * l * m * n * pi;
  e[0][1] = sqrt3 * l * m * n * sg - 2.0 * l * m * n * pi;
  e[1][1] = sqrt3 * m2 * n * sg + n * (1.0 - 2.0 * m2) * pi;
  e[2][1] = sqrt3 * n2 * m * sg + m * (1.0 - 2.0 * n2) * pi;
  e[0][2] = sqrt3 * l2 * n * sg + n * (1.0 - 2.0 * l2) * pi;
  e[1][2] = sqrt3 * l * m * n * sg - 2.0 * l * m * n * pi;
  e[2][2] = sqrt3 * n2 * l * sg + l * (1.0 - 2.0 * n2) * pi;
  e[0][3] = sqrt3_half * l * dlm * sg + l * (1.0 - dlm) * pi;
  e[1][3] = sqrt3_half * m * dlm * sg - m * (1.0 + dlm) * pi;
  e[2][3] = sqrt3_half * n * dlm * sg - n * dlm * pi;
  e[0][4] = l * z2 * sg - sqrt3 * l * n2 * pi;
  e[1][4] = m * z2 * sg - sqrt3 * m * n2 * pi;
  e[2][4] = n * z2 * sg + sqrt3 * n * (l2 + m2) * pi;
}

void skpd(const Direction& c, const SkParams& P, const SkParams& Q, int li, int lj, OrbitalBlock& em) {
  const bool pd = li >= 2 && lj >= 3;
  const bool dp = li >= 3 && lj >= 2;
  PdTable e;
  if (pd) {
    pd_table(c, P(4), P(5), e);
    for (int t = 1; t <= 5; ++t)
      for (int a = 1; a <= 3; ++a) em(p0 + a, d0 + t) = e[a - 1][t - 1];
  }
  if (dp) {
    if (!pd || &Q != &P) pd_table(c, Q(4), Q(5), e);  // same types: E of P serves again
    for (int a = 1; a <= 3; ++a)
      for (int t = 1; t <= 5; ++t) em(d0 + t, p0 + a) = -e[a - 1][t - 1];
  }
}

void skdd(const Direction& c, const SkParams& P, OrbitalBlock& em) {
  const double l = c.l, m = c.m, n = c.n, l2 = c.l2, m2 = c.m2, n2 = c.n2;
  const double D = l2 - m2, S = l2 + m2, T = n2 - S / 2.0;
  const double sg = P(1), pi = P(2), dl = P(3);
  // (s, t, sigma term, pi term, delta term) for t >= s; slots d0 + s, d0 + t.
  struct Entry {
    int s, t;
    double sigma, pi, delta;
  };
  const Entry f[15] = {
      {1, 1, 3.0 * l2 * m2, S - 4.0 * l2 * m2, n2 + l2 * m2},
      {2, 2, 3.0 * m2 * n2, m2 + n2 - 4.0 * m2 * n2, l2 + m2 * n2},
      {3, 3, 3.0 * n2 * l2, n2 + l2 - 4.0 * n2 * l2, m2 + n2 * l2},
      {4, 4, 0.75 * D * D, S - D * D, n2 + 0.25 * D * D},
      {5, 5, T * T, 3.0 * n2 * S, 0.75 * S * S},
      {1, 2, 3.0 * l * m2 * n, l * n * (1.0 - 4.0 * m2), l * n * (m2 - 1.0)},
      {2, 3, 3.0 * l * m * n2, l * m * (1.0 - 4.0 * n2), l * m * (n2 - 1.0)},
      {3, 4, 1.5 * n * l * D, n * l * (1.0 - 2.0 * D), n * l * (D / 2.0 - 1.0)},
      {4, 5, sqrt3_half * D * T, -sqrt3 * n2 * D, sqrt3_quarter * (1.0 + n2) * D},
      {1, 3, 3.0 * l2 * m * n, m * n * (1.0 - 4.0 * l2), m * n * (l2 - 1.0)},
      {2, 4, 1.5 * m * n * D, -m * n * (1.0 + 2.0 * D), m * n * (1.0 + D / 2.0)},
      {3, 5, sqrt3 * l * n * T, sqrt3 * l * n * (S - n2), -sqrt3_half * l * n * S},
      {1, 4, 1.5 * l * m * D, -2.0 * l * m * D, 0.5 * l * m * D},
      {2, 5, sqrt3 * m * n * T, sqrt3 * m * n * (S - n2), -sqrt3_half * m * n * S},
      {1, 5, sqrt3 * l * m * T, -sqrt3_twice * l * m * n2, sqrt3_half * l * m * (1.0 + n2)},
  };
  for (const Entry& e : f) {
    const double v = e.sigma * sg + e.pi * pi + e.delta * dl;
    em(d0 + e.s, d0 + e.t) = v;
    em(d0 + e.t, d0 + e.s) = v;
  }
}

// The two-centre block on the slots of both atoms for the integrals P of
// the pair (ti, tj) and Q of the pair (tj, ti).
void transform(const Direction& c, int li, int lj, const SkParams& P, const SkParams& Q, OrbitalBlock& em) {
  skss(P, em);
  if (std::max(li, lj) >= 2) sksp(c, P, Q, li, lj, em);
  if (std::max(li, lj) >= 3) sksd(c, P, Q, li, lj, em);
  if (li >= 2 && lj >= 2) skpp(c, P, em);
  if (std::min(li, lj) >= 2 && std::max(li, lj) >= 3) skpd(c, P, Q, li, lj, em);
  if (li >= 3 && lj >= 3) skdd(c, P, em);
}

// Asks the table routine for the integrals and transforms them. The table
// of the reversed pair is read only when the types differ and atom i has a
// p or d shell (the p-s, d-s and d-p sub-blocks).
void two_centre_block(const Direction& c, double r2, int ti, int tj, OrbitalBlock& em, SkTableRoutine table) {
  const int li = shells(ti), lj = shells(tj);
  SkParams P;
  table(ti, tj, r2, P);
  if (ti == tj || li < 2) {
    transform(c, li, lj, P, P, em);
    return;
  }
  SkParams Q;
  table(tj, ti, r2, Q);
  transform(c, li, lj, P, Q, em);
}

// Adds the elements of `image` on the slots of both atoms to `sum`.
void accumulate(const OrbitalBlock& image, int ni, int nj, OrbitalBlock& sum) {
  for (int b = 1; b <= nj; ++b)
    for (int a = 1; a <= ni; ++a) sum(a, b) += image(a, b);
}

// Calls f(c1, c2, c3) for every lattice image of the periodic cell, in the
// order c1 (outermost), c2, c3 (innermost), each from -nimage to +nimage.
template <class F>
void for_each_image(F f) {
  for (int c1 = -tables::box.nimage(1); c1 <= tables::box.nimage(1); ++c1)
    for (int c2 = -tables::box.nimage(2); c2 <= tables::box.nimage(2); ++c2)
      for (int c3 = -tables::box.nimage(3); c3 <= tables::box.nimage(3); ++c3) f(c1, c2, c3);
}

double squared_cutoff(int i, int j) {
  const double rc = slk_cutoff(tables::izp.izp(i), tables::izp.izp(j));
  return rc * rc;
}

// Distance vector d from atom i to the image c1 a1 + c2 a2 + c3 a3 of atom
// j; false when the image lies at or beyond the squared cut-off r2max,
// where its blocks are exactly zero.
bool image_within(int i, int j, const Coordinates& x, int c1, int c2, int c3, double r2max, DistanceVector& d) {
  for (int k = 1; k <= 3; ++k)
    d[k - 1] = x(k, j) - x(k, i) -
               (c1 * tables::box.latvec(1, k) + c2 * tables::box.latvec(2, k) + c3 * tables::box.latvec(3, k));
  return dot(d) < r2max;
}

DistanceVector cluster_distance(int i, int j, const Coordinates& x) {
  return {x(1, j) - x(1, i), x(2, j) - x(2, i), x(3, j) - x(3, i)};
}

int slots(int type) { return shells(type) * shells(type); }

}  // namespace

ImageBlockSum::ImageBlockSum(int i, int j, const Coordinates& x, OrbitalBlock& au, OrbitalBlock& bu)
    : i_(i),
      j_(j),
      ti_(tables::izp.izp(i)),
      tj_(tables::izp.izp(j)),
      r2max_(squared_cutoff(i, j)),
      x_(x),
      au_(au),
      bu_(bu) {
  au_.fill(0.0);
  bu_.fill(0.0);
}

void ImageBlockSum::add(int c1, int c2, int c3) {
  DistanceVector d;
  if (!image_within(i_, j_, x_, c1, c2, c3, r2max_, d)) return;
  slkblocks(d, ti_, tj_, ham_, over_);
  accumulate(ham_, slots(ti_), slots(tj_), au_);
  accumulate(over_, slots(ti_), slots(tj_), bu_);
}

void slkode(const DistanceVector& d, int ti, int tj, OrbitalBlock& em, SkTableRoutine table) {
  const double r2 = dot(d);
  if (r2 < coinciding) {
    onsite_block(ti, tj, em, table);
    return;
  }
  two_centre_block(direction(d, r2), r2, ti, tj, em, table);
}

void slkblocks(const DistanceVector& d, int ti, int tj, OrbitalBlock& au, OrbitalBlock& bu) {
  const double r2 = dot(d);
  if (r2 < coinciding) {
    onsite_block(ti, tj, au, skhpar);
    onsite_block(ti, tj, bu, skspar);
    return;
  }
  const Direction c = direction(d, r2);
  two_centre_block(c, r2, ti, tj, au, skhpar);
  two_centre_block(c, r2, ti, tj, bu, skspar);
}

void slkmatrices(int i, int j, const Coordinates& x, OrbitalBlock& au, OrbitalBlock& bu) {
  const int ti = tables::izp.izp(i), tj = tables::izp.izp(j);
  if (!tables::box.periodic) {
    slkblocks(cluster_distance(i, j, x), ti, tj, au, bu);
    return;
  }
  ImageBlockSum sum(i, j, x, au, bu);
  for_each_image([&](int c1, int c2, int c3) { sum.add(c1, c2, c3); });
}

void slkparam(int i, int j, const Coordinates& x, OrbitalBlock& em, SkTableRoutine table) {
  const int ti = tables::izp.izp(i), tj = tables::izp.izp(j);
  if (!tables::box.periodic) {
    slkode(cluster_distance(i, j, x), ti, tj, em, table);
    return;
  }
  em.fill(0.0);
  OrbitalBlock tmp;
  const double r2max = squared_cutoff(i, j);
  for_each_image([&](int c1, int c2, int c3) {
    DistanceVector d;
    if (!image_within(i, j, x, c1, c2, c3, r2max, d)) return;
    slkode(d, ti, tj, tmp, table);
    accumulate(tmp, slots(ti), slots(tj), em);
  });
}

double slk_cutoff(int ti, int tj) { return std::max(sk_cutoff(ti, tj), sk_cutoff(tj, ti)); }

}  // namespace engine
