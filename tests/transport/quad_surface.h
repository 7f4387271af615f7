// The surface Green's function of a semi-infinite contact computed apart
// from the kernels: the same decimation in quadruple precision (__float128,
// 113-bit mantissa) with plain Gauss-Jordan inverses and no BLAS, from the
// contact blocks as given. Rounding that the double-precision decimation
// amplifies to 1e-3 stays below 1e-20 here, so it serves as the reference
// of a nearly singular decimation.
#pragma once

#include <complex>
#include <utility>
#include <vector>

#include "common/matrix_view.h"
#include "transport_testing.h"

namespace transport_testing {

namespace quad {

using real = __float128;

struct Complex {
  real re = 0, im = 0;
};
inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex operator/(Complex a, Complex b) {
  const real n = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / n, (a.im * b.re - a.re * b.im) / n};
}
inline real modulus2(Complex a) { return a.re * a.re + a.im * a.im; }

// A square matrix, column by column, indices from 1.
struct Square {
  int n;
  std::vector<Complex> v;
  explicit Square(int order) : n(order), v(std::size_t(order) * order) {}
  Complex& operator()(int i, int j) { return v[std::size_t(j - 1) * n + (i - 1)]; }
};

inline Square times(Square& a, Square& b) {
  Square c(a.n);
  for (int j = 1; j <= a.n; ++j)
    for (int k = 1; k <= a.n; ++k)
      for (int i = 1; i <= a.n; ++i) c(i, j) = c(i, j) + a(i, k) * b(k, j);
  return c;
}

// Gauss-Jordan elimination with partial pivoting.
inline Square inverse(Square a) {
  const int n = a.n;
  Square b(n);
  for (int i = 1; i <= n; ++i) b(i, i) = {1, 0};
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    for (int i = k + 1; i <= n; ++i)
      if (modulus2(a(i, k)) > modulus2(a(pivot, k))) pivot = i;
    for (int j = 1; j <= n; ++j) {
      std::swap(a(k, j), a(pivot, j));
      std::swap(b(k, j), b(pivot, j));
    }
    const Complex d = a(k, k);
    for (int j = 1; j <= n; ++j) {
      a(k, j) = a(k, j) / d;
      b(k, j) = b(k, j) / d;
    }
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const Complex f = a(i, k);
      for (int j = 1; j <= n; ++j) {
        a(i, j) = a(i, j) - f * a(k, j);
        b(i, j) = b(i, j) - f * b(k, j);
      }
    }
  }
  return b;
}

}  // namespace quad

// g1 of principal layer 1 (orbitals first1..first1+p-1; layer 2 from
// first2) of the contact block h, s at z, as a double matrix: the
// decimation runs until the coupling back has fallen below 1e-60 (at most
// 300 iterations).
inline Matrix quad_surface_green(complex z, const cmn::ConstComplexView& h, const cmn::ConstComplexView& s, int first1,
                                 int first2, int p) {
  using quad::Complex;
  using quad::real;
  const Complex zq{real(z.real()), real(z.imag())};
  const auto zs_minus_h = [&](int i, int j) {
    return zq * Complex{real(s(i, j).real()), real(s(i, j).imag())} -
           Complex{real(h(i, j).real()), real(h(i, j).imag())};
  };
  quad::Square bulk(p), alpha(p), beta(p);
  for (int j = 1; j <= p; ++j)
    for (int i = 1; i <= p; ++i) {
      bulk(i, j) = zs_minus_h(first1 - 1 + i, first1 - 1 + j);
      alpha(i, j) = zs_minus_h(first1 - 1 + i, first2 - 1 + j);
      beta(i, j) = zs_minus_h(first2 - 1 + i, first1 - 1 + j);
    }
  quad::Square surface = bulk;
  for (int r = 1; r <= 300; ++r) {
    quad::Square x = quad::inverse(bulk);
    quad::Square ax = quad::times(alpha, x), bx = quad::times(beta, x);
    quad::Square axb = quad::times(ax, beta), bxa = quad::times(bx, alpha);
    real largest = 0;
    for (std::size_t e = 0; e < bulk.v.size(); ++e) {
      surface.v[e] = surface.v[e] - axb.v[e];
      bulk.v[e] = bulk.v[e] - axb.v[e] - bxa.v[e];
    }
    alpha = quad::times(ax, alpha);
    beta = quad::times(bx, beta);
    for (const Complex& c : beta.v) largest = quad::modulus2(c) > largest ? quad::modulus2(c) : largest;
    if (largest < real(1e-120)) break;
  }
  const quad::Square g = quad::inverse(surface);
  Matrix out(p, p);
  for (int j = 1; j <= p; ++j)
    for (int i = 1; i <= p; ++i) {
      const Complex c = g.v[std::size_t(j - 1) * p + (i - 1)];
      out(i, j) = complex(double(c.re), double(c.im));
    }
  return out;
}

}  // namespace transport_testing
