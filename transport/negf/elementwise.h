// Element-by-element operations on complex views of equal extents, column
// by column (views may be blocks with a larger leading dimension).
#pragma once

#include <complex>

#include "common/matrix_view.h"

namespace transport {

using cmn::ComplexView;

inline void copy(const ComplexView& from, const ComplexView& to) {
  for (int j = 1; j <= from.cols(); ++j) {
    const std::complex<double>* f = from.col(j);
    std::complex<double>* t = to.col(j);
    for (int i = 0; i < from.rows(); ++i) t[i] = f[i];
  }
}

// a = 0 off the diagonal and `diagonal` on it.
inline void set_diagonal(const ComplexView& a, std::complex<double> diagonal) {
  for (int j = 1; j <= a.cols(); ++j) {
    std::complex<double>* c = a.col(j);
    for (int i = 0; i < a.rows(); ++i) c[i] = 0.0;
    if (j <= a.rows()) c[j - 1] = diagonal;
  }
}

// to = a - b.
inline void difference(const ComplexView& a, const ComplexView& b, const ComplexView& to) {
  for (int j = 1; j <= a.cols(); ++j) {
    const std::complex<double>* x = a.col(j);
    const std::complex<double>* y = b.col(j);
    std::complex<double>* t = to.col(j);
    for (int i = 0; i < a.rows(); ++i) t[i] = x[i] - y[i];
  }
}

}  // namespace transport
