// Energy-resolved current through contact 2 at one grid point.
#pragma once

#include <complex>

#include "common/matrix_view.h"
#include "common/text/text_file.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ComplexView;
using cmn::LineSink;

// dI = Re Tr (S>2 G< - S<2 G>), with S<2 = -2i f Im selfener2 and
// S>2 = 2i (1 - f) Im selfener2 element by element, f the Fermi occupation
// of contact 2 (chemical potential mu2, temperature telec in K) at E = Re z.
// selfener2: the retarded self-energy of contact 2 at this grid point (the
// store's matrix); gless, ggreat: the device's lesser and greater functions
// (all n x n). dI is a current per unit energy in atomic units: no energy
// step or physical constant is applied. When itot is given, the row
// E x 27.2114 (eV), dI is written to it in (2(E21.12)).
double currentot(std::complex<double> z, const ComplexView& gless, const ComplexView& ggreat, double telec, double mu2,
                 const ComplexView& selfener2, LineSink* itot);

}  // namespace transport
