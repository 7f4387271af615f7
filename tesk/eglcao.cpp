#include "tesk/eglcao.h"

#include "engine/evaluation.h"

void eglcao(int n3, double telec, double /*tatom*/, const Coordinates& x, double scftol, bool single, double& etot,
            double& ebs, Coordinates& gr, int& niter, bool transport, bool readcharge, AtomValues& qmat,
            const FArray<double, cap::max_types>& /*xm*/, EnergyWorkspace& ws, LineSource& in, LineSink& out) {
  // The working arrays of the evaluation are freed when it goes out of scope.
  evaluate_energy(n3, telec, x, scftol, single, etot, ebs, gr, niter, transport, readcharge, qmat, ws, in, out);
}
