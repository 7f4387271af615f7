/*
 * Forms the retarded function by inverting z SM - HM minus all self-energies in place. The lesser
 * and greater functions are G S G^H, with S built from the phonon term and the occupation-weighted
 * imaginary parts of the contact 1 and 2 self-energies. The products run only over the rows and
 * columns of S that hold a non-zero element, using the index lists and scratch slots of the
 * caller's KernelWorkspace. green1 must already hold the retarded function when greenless or
 * greengreater is called.
 */
#include "transport/negf/device_green.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/dense_matrix.h"
#include "common/matrix_products.h"
#include "transport/negf/distribution.h"
#include "transport/negf/elementwise.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

void check_square(const ConstComplexView& a, int n, const char* what) {
  if (a.rows() != n || a.cols() != n)
    throw std::invalid_argument(std::string(what) + ": matrices of mismatched extents");
}

// The rows of a that hold a non-zero element into rows, the columns into cols.
void support(const ComplexView& a, std::vector<int>& rows, std::vector<int>& cols) {
  const int n = a.rows();
  // rows first serves as a 0/1 flag per row, then is compacted in place into the 1-based indices
  // of the flagged rows; for example, flags 0,1,0,1 become rows = {2,4}.
  rows.assign(n, 0);
  cols.clear();
  for (int j = 1; j <= a.cols(); ++j) {
    const complex* c = a.col(j);
    bool any = false;
    for (int i = 0; i < n; ++i) {
      // Only exact zeros are skipped; a tiny non-zero element keeps its row and column in the
      // support.
      if (c[i] == complex(0.0, 0.0)) continue;
      rows[i] = 1;
      any = true;
    }
    if (any) cols.push_back(j);
  }
  int r = 0;
  for (int i = 1; i <= n; ++i)
    if (rows[i - 1]) rows[r++] = i;
  rows.resize(r);
}

// out = G S G^H = G(:,R) S(R,C) G(:,C)^H with R and C the rows and columns
// of S that hold anything: the contact terms touch only the device orbitals
// coupled to the contacts, so without phonon self-energies the products
// shrink to those orbitals. S = 0 gives out = 0 without any product.
void sandwich_by_support(const ComplexView& g, const ComplexView& s, const ComplexView& out, KernelWorkspace& ws) {
  const int n = g.rows();
  // Index lists 0 and 1 are overwritten here, so a caller cannot hold them across this call.
  std::vector<int>& rows = ws.indices(0);
  std::vector<int>& cols = ws.indices(1);
  support(s, rows, cols);
  if (rows.empty()) {
    // With a zero diagonal, set_diagonal zeroes every element of out.
    set_diagonal(out, 0.0);
    return;
  }
  const int r = int(rows.size()), c = int(cols.size());
  // A full support skips the gathering copies and multiplies the whole matrices.
  if (r == n && c == n) {
    const ComplexView w = ws.scratch(Slot::product, n, n);
    gemm(g, s, w);
    gemm('N', 'C', 1.0, w, g, 0.0, out);
    return;
  }
  const ComplexView left = ws.scratch(Slot::support_left, n, r), middle = ws.scratch(Slot::support_middle, r, c);
  const ComplexView right = ws.scratch(Slot::support_right, n, c), w = ws.scratch(Slot::product, n, c);
  // left gathers the columns of G named by rows, right those named by cols, and middle the r x c
  // block of S. For example, rows {2,4} and cols {4} give left = G(:,{2,4}) and middle = [S(2,4);
  // S(4,4)].
  for (int a = 1; a <= r; ++a) copy(g.block(1, rows[a - 1], n, 1), left.block(1, a, n, 1));
  for (int b = 1; b <= c; ++b) {
    copy(g.block(1, cols[b - 1], n, 1), right.block(1, b, n, 1));
    for (int a = 1; a <= r; ++a) middle(a, b) = s(rows[a - 1], cols[b - 1]);
  }
  gemm(left, middle, w);
  // (left middle) right^H equals G S G^H, since the rows and columns of S left out are zero.
  gemm('N', 'C', 1.0, w, right, 0.0, out);
}

// out = green1 S green1^H with
//   S(a,b) = phonon(a,b) + sign 2i [w1 Im selfener(a,b,1) + w2 Im selfener(a,b,2)].
void contact_product(const ComplexStack& selfener, const ComplexView& phonon, double sign, double w1, double w2,
                     const ComplexView& green1, const ComplexView& out, KernelWorkspace& ws, const char* what) {
  const int n = green1.rows();
  check_square(green1, n, what);
  check_square(phonon, n, what);
  check_square(out, n, what);
  if (selfener.count() < 2 || selfener.rows() != n || selfener.cols() != n)
    throw std::invalid_argument(std::string(what) + ": the self-energies of contacts 1 and 2 are needed");
  const ComplexView s = ws.scratch(Slot::sigma, n, n);
  const ConstComplexView s1 = selfener.plane(1), s2 = selfener.plane(2);
  for (int j = 1; j <= n; ++j) {
    const complex* ph = phonon.col(j);
    const complex* a = s1.col(j);
    const complex* b = s2.col(j);
    complex* c = s.col(j);
    // Only the imaginary parts of the contact self-energies enter; the phonon term is added as
    // given, real part included.
    for (int i = 0; i < n; ++i) c[i] = ph[i] + complex(0.0, sign * 2.0 * (w1 * a[i].imag() + w2 * b[i].imag()));
  }
  sandwich_by_support(green1, s, out, ws);
}

}  // namespace

InversionStatus greenr(complex z, const ComplexStack& selfener, const ConstComplexView& selfeneph,
                       const ConstComplexView& hm, const ConstComplexView& sm, const ComplexView& green1,
                       KernelWorkspace& ws) {
  const int n = hm.rows();
  // n comes from hm and the other matrices must match it; a selfener with no planes is accepted.
  for (const ConstComplexView* a : {&hm, &sm, &selfeneph}) check_square(*a, n, "greenr");
  check_square(green1, n, "greenr");
  if (selfener.count() > 0 && (selfener.rows() != n || selfener.cols() != n))
    throw std::invalid_argument("greenr: matrices of mismatched extents");
  // green1 first gathers the total self-energy, column by column.
  for (int j = 1; j <= n; ++j) {
    complex* g = green1.col(j);
    for (int i = 0; i < n; ++i) g[i] = 0.0;
    // Every plane of selfener is summed here, not only those of contacts 1 and 2.
    for (int k = 1; k <= selfener.count(); ++k) {
      const complex* c = selfener.plane(k).col(j);
      for (int i = 0; i < n; ++i) g[i] += c[i];
    }
    const complex* h = hm.col(j);
    const complex* s = sm.col(j);
    const complex* ph = selfeneph.col(j);
    // Whatever green1 held before the call is overwritten, since it becomes the input of the
    // in-place inversion.
    for (int i = 0; i < n; ++i) g[i] = z * s[i] - h[i] - (g[i] + ph[i]);
  }
  // green1 holds the inverse only when the returned status reports success.
  return ws.invert(green1);
}

void greenless(complex z, const ContactOccupations& occ, const ComplexStack& selfener, const ComplexView& selfphless,
               const ComplexView& green1, const ComplexView& gless, KernelWorkspace& ws) {
  const double kt = thermal_energy(occ.telec);
  // Both occupations use only the real part of z; Im z plays no part.
  const double f1 = fermi_f(z.real(), occ.mu1, kt), f2 = fermi_f(z.real(), occ.mu2, kt);
  contact_product(selfener, selfphless, -1.0, f1, f2, green1, gless, ws, "greenless");
}

void greengreater(complex z, const ContactOccupations& occ, const ComplexStack& selfener,
                  const ComplexView& selfphgreat, const ComplexView& green1, const ComplexView& ggreat,
                  KernelWorkspace& ws) {
  const double kt = thermal_energy(occ.telec);
  const double f1 = fermi_f(z.real(), occ.mu1, kt), f2 = fermi_f(z.real(), occ.mu2, kt);
  // The greater function uses the hole occupations 1 - f with the opposite sign.
  contact_product(selfener, selfphgreat, 1.0, 1.0 - f1, 1.0 - f2, green1, ggreat, ws, "greengreater");
}

}  // namespace transport
