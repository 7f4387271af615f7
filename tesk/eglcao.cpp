#include "tesk/eglcao.h"

#include <vector>

#include "common/free_format_output.h"
#include "engine/coupling_matrices.h"
#include "engine/evaluation.h"
#include "engine/mode_selection.h"

namespace tesk {

using namespace cmn;
using namespace engine;

void eglcao(int n3, double telec, double /*tatom*/, const Coordinates& x, double scftol, bool single, double& etot,
            double& ebs, Coordinates& gr, int& niter, bool transport, bool readcharge, AtomValues& qmat,
            const FArray<double, cap::max_types>& /*xm*/, EnergyWorkspace& ws, LineSource& in, LineSink& out) {
  // The working arrays of the evaluation are freed when it goes out of scope.
  const std::unique_ptr<Evaluation> ev =
      evaluate_energy(n3, telec, x, scftol, single, etot, ebs, gr, niter, transport, readcharge, qmat, ws, in, out);
  CouplingMatrices cm = coupling_matrices(coupling_inputs(*ev, x), qmat, out);
  // A matrix file to load was missing: energy, gradient and charges are
  // final; the evaluation ends without selection and transport.
  if (!cm.complete) return;
  // The matrices of the selected modes, in selection order; their energies
  // are the first entries of ev->modes.freq.
  std::vector<CouplingMatrix> coupling;
  if (!cm.coupling.empty()) {
    list_write(out, "Sort and Select modes ");
    coupling = select_modes(cm.coupling, ev->modes.freq, ev->control.selmodes, ev->control.lmodes, ev->control.lload,
                            out);
  }
}

}  // namespace tesk
