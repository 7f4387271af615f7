#include "engine/scc/occupations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/lapack.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/tables/global_tables.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

constexpr double no_electrons = 1e-5;
constexpr double degenerate_telec = 5.0;    // K; at or below: equal shares at the Fermi level
constexpr double degenerate_window = 1e-4;  // Hartree
constexpr double bracket_margin = 1e-4;     // Hartree, around the window of the bisection
constexpr int bisection_rounds = 1000;

// Columns of the overlap-times-eigenvector products formed at once: bounds
// the scratch to ndim x 256 doubles whatever the number of levels.
constexpr int product_columns = 256;

// Levels lo..hi (1-based) that hold the electrons not placed in full levels.
struct Window {
  int bottom = 0;   // levels 1..bottom are full
  int top = 0;      // levels top+1.. are empty
  double ef = 0.0;  // trial Fermi level
};

// The starting levels: the highest filled and lowest empty level for an
// even whole count, the half-filled level otherwise; then the window of the
// levels within w of the trial Fermi level between them.
Window find_window(double nel, int ndim, std::span<const double> ev, double w) {
  int lo, hi;
  if (nel == std::trunc(nel)) {
    lo = static_cast<int>((nel + 1.0) * 0.5);
    hi = static_cast<int>((nel + 2.0) * 0.5);
  } else {
    lo = hi = static_cast<int>((nel + 2.0) * 0.5);
  }
  Window win;
  win.ef = (ev[lo - 1] + ev[hi - 1]) * 0.5;
  win.top = lo;
  while (win.top < ndim && std::fabs(ev[win.top] - win.ef) <= w) ++win.top;
  win.bottom = lo;
  while (win.bottom > 0 && std::fabs(ev[win.bottom - 1] - win.ef) <= w) --win.bottom;
  return win;
}

// Fermi-Dirac filling of the window levels by bisection on the Fermi level
// so that they hold rem electrons.
void bisect(const Window& win, double rem, double beta, double w, double occtol, std::span<const double> ev,
            std::span<double> occ, double& efermi, LineSink& out) {
  double elow = win.ef - bracket_margin - w;
  double ehigh = win.ef + w + bracket_margin;
  const double qtol = rem * occtol;
  const double etol = occtol * std::max(std::fabs(elow), std::fabs(ehigh));
  if (qtol == 0.0 || std::fabs(ehigh - elow) <= etol) {
    efermi = win.ef;
    return;
  }
  double mid = 0.0, q = 0.0;
  auto round = [&] {
    mid = (elow + ehigh) * 0.5;
    q = 0.0;
    for (int k = win.bottom + 1; k <= win.top; ++k) {
      occ[k - 1] = 2.0 / (std::exp((ev[k - 1] - mid) * beta) + 1.0);
      q += occ[k - 1];
    }
    if (q > rem)
      ehigh = mid;
    else
      elow = mid;
  };
  bool converged = false;
  for (int r = 1; r <= bisection_rounds && !converged; ++r) {
    round();
    converged = std::fabs(q - rem) <= qtol || std::fabs(ehigh - elow) <= etol;
  }
  if (!converged) round();
  efermi = mid;
  if (!converged) list_write(out, "fermi(): iteration stopped at charge, efermi:", q, efermi);
  if (std::fabs(q - rem) > qtol)
    for (int k = win.bottom + 1; k <= win.top; ++k) occ[k - 1] *= rem / q;
}

}  // namespace

void fermi(double nel, double telec, int ndim, std::span<const double> ev, double occtol, std::span<double> occ,
           double& efermi, LineSink& out) {
  std::fill_n(occ.begin(), ndim, 0.0);
  if (nel < no_electrons) return;
  if (nel > 2.0 * ndim) {
    static const Layout too_many("('nel =',F8.3,'> ndim =',I5)");
    fmt_write(out, too_many, nel, ndim);
    stop_program(StopKind::error, to_output(out), "too many electrons");
  }
  if (nel == 2.0 * ndim) {
    std::fill_n(occ.begin(), ndim, 2.0);
    efermi = ev[ndim - 1];
    return;
  }
  const bool degenerate = !(telec > degenerate_telec);
  double beta = 0.0, w = degenerate_window;
  if (!degenerate) {
    const double kt = telec * hartree_per_kelvin_occupations;
    beta = 1.0 / kt;
    w = kt * (std::log(beta) - std::log(tables::machine.macheps));
  }
  const Window win = find_window(nel, ndim, ev, w);
  std::fill_n(occ.begin(), win.bottom, 2.0);
  const double rem = nel - 2.0 * win.bottom;
  const int count = win.top - win.bottom;
  efermi = win.ef;
  if (count == 0) return;
  if (degenerate) {
    for (int k = win.bottom + 1; k <= win.top; ++k) occ[k - 1] = rem / count;
  } else if (count == 1) {
    occ[win.top - 1] = rem;
  } else {
    bisect(win, rem, beta, w, occtol, ev, occ, efermi, out);
  }
}

int occupied_levels(int ndim, std::span<const double> occ, double occtol) {
  int n = 0;
  while (n < ndim && occ[n] >= occtol) ++n;
  return n;
}

void overlap_products(const Mat<double>& smat, const Mat<double>& evec, int ndim, int nlevels,
                      const std::function<void(int, const double*, const double*)>& visit) {
  std::vector<double> sc(std::size_t(ndim) * std::min(nlevels, product_columns));
  for (int j0 = 1; j0 <= nlevels; j0 += product_columns) {
    const int nb = std::min(product_columns, nlevels - j0 + 1);
    lapack::dgemm('T', 'N', ndim, nb, ndim, 1.0, smat.data(), smat.rows(), evec.col(j0), evec.rows(), 0.0, sc.data(),
                  ndim);
    for (int b = 0; b < nb; ++b) visit(j0 + b, evec.col(j0 + b), sc.data() + std::size_t(ndim) * b);
  }
}

void overlap_product_columns(const Mat<double>& smat, const Mat<double>& evec, int ndim, int first, int last,
                             Mat<double>& sc) {
  for (int j0 = first; j0 <= last; j0 += product_columns) {
    const int nb = std::min(product_columns, last - j0 + 1);
    lapack::dgemm('T', 'N', ndim, nb, ndim, 1.0, smat.data(), smat.rows(), evec.col(j0), evec.rows(), 0.0, sc.col(j0),
                  sc.rows());
  }
}

void overlap_product_matrix(const Mat<double>& smat, const Mat<double>& evec, int ndim, int split, Mat<double>& sc) {
  // The blocks of levels 1..split are those of overlap_products over them,
  // so that their products are the same to the bit.
  overlap_product_columns(smat, evec, ndim, 1, split, sc);
  overlap_product_columns(smat, evec, ndim, split + 1, ndim, sc);
}

namespace {

// qorb from the products of the levels (visited in order by `levels`),
// then the atoms' sums.
template <class Levels>
void mulliken_sums(int nn, const TypeTable& izp, AtomValues& qmat, std::span<double> qorb, double& qtot, int ndim,
                   std::span<const double> occ, const FArray<int, cap::max_types>& lmax, std::span<const int> ind,
                   Levels levels) {
  std::fill_n(qorb.begin(), ndim, 0.0);
  levels([&](int j, const double* c, const double* sc) {
    const double o = occ[j - 1];
    for (int i = 0; i < ndim; ++i) qorb[i] += o * c[i] * sc[i];
  });
  qtot = 0.0;
  for (int i = 1; i <= nn; ++i) {
    qmat(i) = 0.0;
    for (int l = 0; l < lmax(izp(i)); ++l)
      for (int m = l * l + 1; m <= l * l + 2 * l + 1; ++m) qmat(i) += qorb[ind[i - 1] + m - 1];
    qtot += qmat(i);
  }
}

}  // namespace

void mulliken(int nn, const TypeTable& izp, AtomValues& qmat, std::span<double> qorb, double& qtot, int ndim,
              double occtol, std::span<const double> occ, const Mat<double>& evec, const Mat<double>& smat,
              const FArray<int, cap::max_types>& lmax, std::span<const int> ind) {
  mulliken_sums(nn, izp, qmat, qorb, qtot, ndim, occ, lmax, ind,
                [&](const auto& add) { overlap_products(smat, evec, ndim, occupied_levels(ndim, occ, occtol), add); });
}

void mulliken_from_products(int nn, const TypeTable& izp, AtomValues& qmat, std::span<double> qorb, double& qtot,
                            int ndim, double occtol, std::span<const double> occ, const Mat<double>& evec,
                            const Mat<double>& sc, const FArray<int, cap::max_types>& lmax, std::span<const int> ind) {
  mulliken_sums(nn, izp, qmat, qorb, qtot, ndim, occ, lmax, ind, [&](const auto& add) {
    const int nocc = occupied_levels(ndim, occ, occtol);
    for (int j = 1; j <= nocc; ++j) add(j, evec.col(j), sc.col(j));
  });
}

}  // namespace engine
