// Auxiliary traces of the device's retarded Green's function with contact
// broadenings and lesser / greater self-energies at one energy point: a
// transmission between two contacts, and three contact-current terms. The
// run's flow computes its current with currentot; these serve analysis.
//
// Conventions: the broadening of a retarded self-energy S is
// Gamma = -2 Im S element by element (a real matrix, not i (S - S^H)); the
// lesser and greater self-energies of a contact with occupation f are
// S< = -2i f Im S and S> = 2i (1 - f) Im S element by element; G^H is the
// advanced function. All matrices are n x n complex.
#pragma once

#include <complex>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

struct Tunneling {
  double transmission = 0.0;  // Re Tr (Gamma_c1 G Gamma_c2 G^H)
  double with_extra = 0.0;    // 0.5 Re Tr (Gamma_c1 G Gamma_X G^H)
};

// c1, c2: contacts 1..selfener.count(); extra: a further retarded
// self-energy S_X (for example the phonon one); g: the retarded function.
Tunneling tunneling(int c1, int c2, const ComplexStack& selfener, const ComplexView& extra, const ComplexView& g,
                    KernelWorkspace& ws);

struct CurrentTerms {
  double i1 = 0.0, i2 = 0.0, i3 = 0.0;
};

// Occupations f1, f2 of contacts 1 and 2 at E = Re z (mu1, mu2, telec in
// K); contact A is contact 1 when selector is 1, else contact 2. With the
// phonon self-energies S<ph, S>ph and the totals S<tot = S<1 + S<2 + S<ph,
// S>tot likewise:
//   I1 = S<A G S>2 G^H - S>A G S<2 G^H
//   I2 = S<A G S>ph G^H - S>A G S<ph G^H
//   I3 = P G S>tot G^H - Q G S<tot G^H
// and the results are their real traces. selfener holds at least contacts
// 1 and 2 (std::invalid_argument otherwise).
CurrentTerms current(std::complex<double> z, const ComplexStack& selfener, const ComplexView& g, const ComplexView& p,
                     const ComplexView& q, double telec, int selector, double mu1, double mu2,
                     const ComplexView& phless, const ComplexView& phgreat, KernelWorkspace& ws);

}  // namespace transport
