#include "vibrel/householder_ql.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vibrel {

using namespace cmn;

namespace {

// Leading n x n block of a view, addressed without further checks once the
// order has been checked against the view's extents.
class Block {
 public:
  Block(RealView m, int n) : p_(m.data()), ld_(std::size_t(m.ld())) {
    if (n < 0 || n > m.ld() || n > m.cols()) throw std::out_of_range("matrix order outside its table");
  }
  double& operator()(int i, int j) const { return p_[std::size_t(i - 1) + ld_ * std::size_t(j - 1)]; }
  double* col(int j) const { return p_ + ld_ * std::size_t(j - 1); }  // element (1, j)

 private:
  double* p_;
  std::size_t ld_;
};

class Vec {
 public:
  Vec(RealVector v, int n) : p_(v.data()) {
    if (n < 0 || n > v.size()) throw std::out_of_range("vector length outside its table");
  }
  double& operator()(int i) const { return p_[i - 1]; }

 private:
  double* p_;
};

// Plane rotation of columns i and i+1 of z (rows 1..n) with cosine c and
// sine s, as the QL sweeps apply it to the eigenvector matrix.
void rotate_columns(const Block& z, int n, int i, double c, double s) {
  double* zi = z.col(i);
  double* zi1 = z.col(i + 1);
  for (int k = 0; k < n; ++k) {
    const double h = zi1[k];
    zi1[k] = s * zi[k] + c * h;
    zi[k] = c * zi[k] - s * h;
  }
}

// Selection sort of the eigenvalues into ascending order, carrying the
// eigenvector columns along: the smallest remaining value is swapped into
// place.
void sort_ascending(int n, const Vec& d, const Block& z) {
  for (int ii = 2; ii <= n; ++ii) {
    const int i = ii - 1;
    int k = i;
    double p = d(i);
    for (int j = ii; j <= n; ++j) {
      if (d(j) >= p) continue;
      k = j;
      p = d(j);
    }
    if (k == i) continue;
    d(k) = d(i);
    d(i) = p;
    double* zi = z.col(i);
    double* zk = z.col(k);
    for (int j = 0; j < n; ++j) std::swap(zi[j], zk[j]);
  }
}

// Applies one Householder reflection to columns 1..l of z (rows 1..l):
// column j loses g_j times w, g_j = u . column j. Four columns at a time
// share u and w, each dot product summed in ascending order.
void accumulate_reflection(const Block& z, int l, const double* u, const double* w) {
  int j = 1;
  for (; j + 3 <= l; j += 4) {
    double* c0 = z.col(j);
    double* c1 = z.col(j + 1);
    double* c2 = z.col(j + 2);
    double* c3 = z.col(j + 3);
    double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
    for (int k = 0; k < l; ++k) {
      g0 = g0 + u[k] * c0[k];
      g1 = g1 + u[k] * c1[k];
      g2 = g2 + u[k] * c2[k];
      g3 = g3 + u[k] * c3[k];
    }
    for (int k = 0; k < l; ++k) {
      c0[k] = c0[k] - g0 * w[k];
      c1[k] = c1[k] - g1 * w[k];
      c2[k] = c2[k] - g2 * w[k];
      c3[k] = c3[k] - g3 * w[k];
    }
  }
  for (; j <= l; ++j) {
    double* c = z.col(j);
    double g = 0.0;
    for (int k = 0; k < l; ++k) g = g + u[k] * c[k];
    for (int k = 0; k < l; ++k) c[k] = c[k] - g * w[k];
  }
}

// Moves the sub-diagonal e(2..n) to e(1..n-1) and sets e(n) = 0, as both
// QL methods expect it.
void shift_subdiagonal(int n, const Vec& e) {
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
}

}  // namespace

int reduc(int n, RealView a_, RealView b_, RealVector dl_) {
  const Block a(a_, n), b(b_, n);
  const Vec dl(dl_, n);
  // Rows of L's strict lower part, packed: row i holds L(i,1..i-1) at
  // offsets i(i-1)/2 + 1 .. i(i-1)/2 + i - 1, so that the sums along rows
  // of L run over contiguous memory. Every sum keeps the order of its terms
  // as written below.
  std::vector<double> lrows(std::size_t(n) * (n + 1) / 2 + 1);
  auto lrow = [&](int i) { return lrows.data() + std::size_t(i) * (i - 1) / 2; };  // lrow(i)[k] = L(i,k)

  // L row by row: for j >= i, x = B(i,j) - sum over k < i of L(i,k) L(j,k);
  // the diagonal x must be positive. The terms of all j are added column by
  // column of L, each sum in ascending k.
  std::vector<double> x(std::size_t(n) + 1);
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) x[j] = b(i, j);
    const double* li = lrow(i);
    for (int k = 1; k < i; ++k) {
      const double lik = li[k];
      const double* lk = b.col(k);
      for (int j = i; j <= n; ++j) x[j] = x[j] - lik * lk[j - 1];
    }
    if (x[i] <= 0.0) return 7 * n + 1;
    const double y = std::sqrt(x[i]);
    dl(i) = y;
    for (int j = i + 1; j <= n; ++j) {
      b(j, i) = x[j] / y;
      lrow(j)[i] = b(j, i);
    }
  }
  // Transpose of the upper triangle of L^-1 A into a's lower triangle.
  for (int i = 1; i <= n; ++i) {
    const double y = dl(i);
    for (int j = i; j <= n; ++j) x[j] = a(i, j);
    const double* li = lrow(i);
    for (int k = 1; k < i; ++k) {
      const double lik = li[k];
      const double* ak = a.col(k);
      for (int j = i; j <= n; ++j) x[j] = x[j] - lik * ak[j - 1];
    }
    for (int j = i; j <= n; ++j) a(j, i) = x[j] / y;
  }
  // Pre-multiplication by L^-1: C = L^-1 A L^-T in a's lower triangle.
  // x holds row j of C left of the diagonal (columns finished before).
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k < j; ++k) x[k] = a(j, k);
    const double* aj = a.col(j);
    for (int i = j; i <= n; ++i) {
      const double* li = lrow(i);
      double s = aj[i - 1];
      for (int k = j; k < i; ++k) s = s - aj[k - 1] * li[k];
      for (int k = 1; k < j; ++k) s = s - x[k] * li[k];
      a(i, j) = s / dl(i);
    }
  }
  return 0;
}

void tred2(int n, RealView a_, RealVector d_, RealVector e_, RealView z_) {
  const Block a(a_, n), z(z_, n);
  const Vec d(d_, n), e(e_, n);
  if (n == 0) return;
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) z(i, j) = a(i, j);

  // Row i of the working matrix (the Householder vector u once formed) and
  // the elements of A u; rows are kept in these buffers so that the loops
  // run down columns. Every sum keeps its order of terms.
  std::vector<double> u(std::size_t(n) + 1), p(std::size_t(n) + 1);
  for (int i = n; i >= 2; --i) {
    const int l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    for (int k = 1; k <= l; ++k) u[k] = z(i, k);
    if (l >= 2)
      for (int k = 1; k <= l; ++k) scale = scale + std::fabs(u[k]);
    if (l < 2 || scale == 0.0) {
      e(i) = u[l];
      d(i) = h;
      continue;
    }
    for (int k = 1; k <= l; ++k) {
      u[k] = u[k] / scale;
      h = h + u[k] * u[k];
    }
    double f = u[l];
    double g = -std::copysign(std::sqrt(h), f);
    e(i) = scale * g;
    h = h - f * g;
    u[l] = f - g;
    for (int k = 1; k <= l; ++k) z(i, k) = u[k];

    // p = A u: for element j the terms k <= j come from row j (column k
    // below the diagonal), then the terms k > j from column j; the first
    // parts of all j are summed column by column, then the second parts.
    for (int j = 1; j <= l; ++j) p[j] = 0.0;
    for (int k = 1; k <= l; ++k) {
      const double* zk = z.col(k);
      for (int j = k; j <= l; ++j) p[j] = p[j] + zk[j - 1] * u[k];
    }
    for (int j = 1; j <= l; ++j) {
      const double* zj = z.col(j);
      double s = p[j];
      for (int m = j + 1; m <= l; ++m) s = s + zj[m - 1] * u[m];
      p[j] = s;
    }
    f = 0.0;
    for (int j = 1; j <= l; ++j) {
      z(j, i) = u[j] / h;
      e(j) = p[j] / h;
      f = f + e(j) * u[j];
    }
    const double hh = f / (h + h);
    // Reduced matrix A - u q^T - q u^T with q = p/h - hh u (in e).
    for (int j = 1; j <= l; ++j) e(j) = e(j) - hh * u[j];
    for (int k = 1; k <= l; ++k) {
      double* zk = z.col(k);
      const double ek = e(k);
      const double uk = u[k];
      for (int j = k; j <= l; ++j) zk[j - 1] = zk[j - 1] - u[j] * ek - e(j) * uk;
    }
    d(i) = h;
  }
  d(1) = 0.0;
  e(1) = 0.0;

  // Accumulation of the transformations.
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    if (d(i) != 0.0) {
      for (int k = 1; k <= l; ++k) u[k] = z(i, k);
      accumulate_reflection(z, l, u.data() + 1, z.col(i));
    }
    d(i) = z(i, i);
    z(i, i) = 1.0;
    for (int k = 1; k <= l; ++k) {
      z(k, i) = 0.0;
      z(i, k) = 0.0;
    }
  }
}

int tql2(int n, RealVector d_, RealVector e_, RealView z_) {
  const Block z(z_, n);
  const Vec d(d_, n), e(e_, n);
  if (n <= 1) return 0;
  shift_subdiagonal(n, e);
  double f = 0.0;
  double b = 0.0;  // tolerance: largest machep (|d(l)| + |e(l)|) so far
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    const double h0 = machep * (std::fabs(d(l)) + std::fabs(e(l)));
    if (b < h0) b = h0;
    int m = l;
    while (m < n && std::fabs(e(m)) > b) ++m;
    if (m != l) {
      do {
        if (j == max_ql_iterations) return l;
        ++j;
        // Shift from the leading 2 x 2 block.
        const int l1 = l + 1;
        double g = d(l);
        double p = (d(l1) - g) / (2.0 * e(l));
        double r = std::sqrt(p * p + 1.0);
        d(l) = e(l) / (p + std::copysign(r, p));
        double h = g - d(l);
        for (int i = l1; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;
        // QL transformation.
        p = d(m);
        double c = 1.0;
        double s = 0.0;
        for (int i = m - 1; i >= l; --i) {
          g = c * e(i);
          h = c * p;
          if (std::fabs(p) >= std::fabs(e(i))) {
            c = e(i) / p;
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * p * r;
            s = c / r;
            c = 1.0 / r;
          } else {
            c = p / e(i);
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * e(i) * r;
            s = 1.0 / r;
            c = c * s;
          }
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          rotate_columns(z, n, i, c, s);
        }
        e(l) = s * p;
        d(l) = c * p;
      } while (std::fabs(e(l)) > b);
    }
    d(l) = d(l) + f;
  }
  sort_ascending(n, d, z);
  return 0;
}

int imtql2(int n, RealVector d_, RealVector e_, RealView z_) {
  const Block z(z_, n);
  const Vec d(d_, n), e(e_, n);
  if (n <= 1) return 0;
  shift_subdiagonal(n, e);
  for (int l = 1; l <= n; ++l) {
    int j = 0;
    for (;;) {
      int m = l;
      while (m < n && std::fabs(e(m)) > machep * (std::fabs(d(m)) + std::fabs(d(m + 1)))) ++m;
      double p = d(l);
      if (m == l) break;
      if (j == max_ql_iterations) return l;
      ++j;
      // Shift from the leading 2 x 2 block.
      double g = (d(l + 1) - p) / (2.0 * e(l));
      double r = std::sqrt(g * g + 1.0);
      g = d(m) - p + e(l) / (g + std::copysign(r, g));
      double s = 1.0;
      double c = 1.0;
      p = 0.0;
      for (int i = m - 1; i >= l; --i) {
        const double f = s * e(i);
        const double b = c * e(i);
        if (std::fabs(f) >= std::fabs(g)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          e(i + 1) = f * r;
          s = 1.0 / r;
          c = c * s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          e(i + 1) = g * r;
          c = 1.0 / r;
          s = s * c;
        }
        g = d(i + 1) - p;
        r = (d(i) - g) * s + 2.0 * c * b;
        p = s * r;
        d(i + 1) = g + p;
        g = c * r - b;
        rotate_columns(z, n, i, c, s);
      }
      d(l) = d(l) - p;
      e(l) = g;
      e(m) = 0.0;
    }
  }
  sort_ascending(n, d, z);
  return 0;
}

void rebak(int n, RealView b_, RealVector dl_, int m, RealView z_) {
  const Block b(b_, n), z(z_, n);
  const Vec dl(dl_, n);
  if (m < 0 || m > z_.cols()) throw std::out_of_range("column count outside its table");
  // Back substitution with L^T, column by column of z; four columns at a
  // time share the rows of L, each substitution in its own order.
  int j = 1;
  for (; j + 3 <= m; j += 4) {
    double* z0 = z.col(j);
    double* z1 = z.col(j + 1);
    double* z2 = z.col(j + 2);
    double* z3 = z.col(j + 3);
    for (int i = n; i >= 1; --i) {
      double x0 = z0[i - 1], x1 = z1[i - 1], x2 = z2[i - 1], x3 = z3[i - 1];
      const double* bi = b.col(i);
      for (int k = i + 1; k <= n; ++k) {
        const double l = bi[k - 1];
        x0 = x0 - l * z0[k - 1];
        x1 = x1 - l * z1[k - 1];
        x2 = x2 - l * z2[k - 1];
        x3 = x3 - l * z3[k - 1];
      }
      z0[i - 1] = x0 / dl(i);
      z1[i - 1] = x1 / dl(i);
      z2[i - 1] = x2 / dl(i);
      z3[i - 1] = x3 / dl(i);
    }
  }
  for (; j <= m; ++j) {
    double* zj = z.col(j);
    for (int i = n; i >= 1; --i) {
      double x = zj[i - 1];
      const double* bi = b.col(i);
      for (int k = i + 1; k <= n; ++k) x = x - bi[k - 1] * zj[k - 1];
      zj[i - 1] = x / dl(i);
    }
  }
}

}  // namespace vibrel
