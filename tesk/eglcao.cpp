#include "tesk/eglcao.h"

#include <vector>

#include "common/allocation.h"
#include "common/text/free_format_output.h"
#include "engine/coupling/coupling_matrices.h"
#include "engine/coupling/mode_selection.h"
#include "engine/evaluation.h"
#include "engine/tables/global_tables.h"
#include "transport/driver/greentesk.h"

namespace tesk {

using namespace cmn;
using namespace engine;

bool eglcao(int n3, double telec, double tatom, const Coordinates& x, double scftol, bool single, double& etot,
            double& ebs, Coordinates& gr, int& niter, bool transport, bool readcharge, AtomValues& qmat,
            const FArray<double, cap::max_types>& xm, EnergyWorkspace& ws, LineSource& in, LineSink& out) {
  // The working arrays of the evaluation are freed when it goes out of scope.
  const EvaluationRequest request{
      .telec = telec, .scftol = scftol, .single = single, .transport = transport, .readcharge = readcharge};
  const std::unique_ptr<Evaluation> ev = evaluate_energy(n3, x, request, qmat, ws, in, out);
  etot = ev->etot;
  ebs = ev->ebs;
  niter = ev->niter;
  for (int i = 1; i <= n3 / 3; ++i)
    for (int k = 1; k <= 3; ++k) gr(k, i) = ev->gr(k, i);
  CouplingMatrices cm = coupling_matrices(coupling_inputs(*ev, x), qmat, out);
  // A matrix file to load was missing: energy, gradient and charges are
  // final; the evaluation ends without selection and transport.
  if (!cm.complete) return false;
  // The matrices of the selected modes, in selection order; their energies
  // are the first entries of ev->modes.freq.
  std::vector<CouplingMatrix> coupling;
  if (!cm.coupling.empty()) {
    list_write(out, "Sort and Select modes ");
    coupling =
        select_modes(cm.coupling, ev->modes.freq, ev->control.selmodes, ev->control.lmodes, ev->control.lload, out);
  }
  // The transport driver takes the selected matrices as one n x n x selmodes array.
  const int n = ev->norbdev;
  // In the diagonal model every mode shares one matrix, so this array may
  // be the first to need memory of the order of the selected modes.
  const double bytes = double(coupling.size()) * n * n * sizeof(double);
  require_memory("no space for allocation (coupling)", bytes);
  std::vector<double> selected;
  allocate_or_stop("no space for allocation (coupling)",
                   [&] { selected.reserve(coupling.size() * std::size_t(n) * std::size_t(n)); });
  for (const auto& m : coupling) selected.insert(selected.end(), m->data(), m->data() + std::size_t(n) * n);
  transport::TransportArgs args;
  args.ndim = ev->hmat.rows();
  args.hmat = ev->hmat.data();
  args.smat = ev->smat.data();
  args.coupling = selected.data();
  args.telec = telec;
  args.tatom = tatom;
  args.norbdev = n;
  args.freq = std::span<const double>(ev->modes.freq.data(), coupling.size());
  args.ind = ev->ind;
  args.izp = std::span<const int>(tables::izp.izp.data(), std::size_t(n3 / 3));
  args.xm = std::span<const double>(xm.data(), cap::max_types);
  list_write(out, "Compute current with phonons");
  transport::greentesk(args, out);
  list_write(out, "back in eglcao");
  return true;
}

}  // namespace tesk
