/*
 * Each routine works in place on 1-based column-order views: H is read or rewritten through h, and
 * T is only read through tr. project_rigid_motions builds M T and H T in local buffers, subtracts
 * both cross terms from H, and adds back the doubly removed part through scratch. The other
 * routines make single passes over H.
 */
#include "vibrel/hessian_preparation.h"

#include <cmath>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "vibrel/result_files.h"

namespace vibrel {

using namespace cmn;

void report_rigid_motion_energy(int n, int ntr, RealView h, RealView tr, LineSink& out) {
  static const Layout energy("(TR1,G16.8,' should be zero')");
  for (int t = 1; t <= ntr; ++t) {
    double e = 0.0;
    for (int p = 1; p <= n; ++p) {
      double ht = 0.0;
      // ht is row p of H times column t; e then sums ht times t(p), giving t^T H t.
      for (int q = 1; q <= n; ++q) ht = ht + h(p, q) * tr(q, t);
      e = e + ht * tr(p, t);
    }
    fmt_write(out, energy, e);
  }
}

void symmetrize_hessian(int n, RealView h) {
  for (int j = 2; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      const double a = h(i, j);
      const double b = h(j, i);
      double s = 0.0;
      // A product below zero means the two signs differ, so s stays zero. Example: H(i,j) = 4 and
      // H(j,i) = 9 give 6, while -4 and -9 give -6.
      if (!(a * b < 0.0)) {
        s = std::sqrt(a * b);
        if (b <= 0.0) s = -s;
      }
      h(i, j) = s;
      h(j, i) = s;
    }
  }
}

void project_rigid_motions(int n, int ntr, RealView h, RealView over, RealView tr, RealView scratch) {
  // os = M T and hs = H T, one column per kept vector.
  std::vector<double> os_(std::size_t(n) * ntr), hs_(std::size_t(n) * ntr);
  RealView os(os_.data(), n, ntr), hs(hs_.data(), n, ntr);
  for (int t = 1; t <= ntr; ++t) {
    for (int i = 1; i <= n; ++i) os(i, t) = over(i, i) * tr(i, t);
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int q = 1; q <= n; ++q) s = s + h(i, q) * tr(q, t);
      hs(i, t) = s;
    }
  }
  // H - H T T^T M - M T T^T H; scratch keeps H T T^T M.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      // s is element (i,j) of M T (H T)^T plus its transpose, so h(j,i) and h(i,j) lose the same
      // amount and a symmetric H stays symmetric.
      for (int t = 1; t <= ntr; ++t) s = s + os(i, t) * hs(j, t) + hs(i, t) * os(j, t);
      h(j, i) = h(j, i) - s;
    }
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int t = 1; t <= ntr; ++t) s = s + hs(i, t) * os(j, t);
      scratch(i, j) = s;
    }
  }
  // hs := (H T T^T M)^T T = M T (T^T H T), then H += M T (T^T H T) T^T M.
  for (int t = 1; t <= ntr; ++t) {
    for (int c = 1; c <= n; ++c) {
      double s = 0.0;
      // This is column t of scratch^T times T. The two terms subtracted above each removed this
      // part once, so it is added back once below.
      for (int r = 1; r <= n; ++r) s = s + scratch(r, c) * tr(r, t);
      hs(c, t) = s;
    }
  }
  for (int c = 1; c <= n; ++c) {
    for (int r = 1; r <= n; ++r) {
      double s = 0.0;
      for (int t = 1; t <= ntr; ++t) s = s + hs(r, t) * os(c, t);
      h(r, c) = h(r, c) + s;
    }
  }
}

bool hessian_finite(int n, RealView h) {
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r)
      if (!std::isfinite(h(r, c))) return false;
  return true;
}

void write_hessian_file(int n, RealView h) {
  static const Layout three("(3D20.10)");
  TextFile& f = TextFile::open("hessian.dat");
  f.rewind();
  write_whole({&f}, [&] {
    list_write(f, n);
    FormattedWriter w(f, three);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) w << h(i, j);
    w.end();
  });
}

}  // namespace vibrel
