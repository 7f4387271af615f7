/*
 * Runs one energy evaluation in a fixed order: the mode inputs, the orbital offsets, the dense
 * Hamiltonian and overlap, a neighbour list, the external bias, the charge loop, the repulsive
 * energy, the gradient, and last the charge shift added into the Hamiltonian. Every result goes
 * into one Evaluation that the function returns, including the ElectronicState and the neighbour
 * list that later stages keep reading. coupling_inputs only packs fields of a finished Evaluation,
 * so it must follow evaluate_energy on the same geometry.
 */
#include "engine/evaluation.h"

#include "common/allocation.h"
#include "common/text/free_format_output.h"
#include "engine/forces/band_gradient.h"
#include "engine/forces/energy_gradient.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/eshift_file.h"
#include "engine/scc/external_bias.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

// Pairs up to this far beyond the largest block cut-off (Bohr) enter the
// neighbour list, so that the list also serves the gradient, whose
// differences move an atom by gradient_step.
constexpr double neighbour_margin = 3.0 * gradient_step;

}  // namespace

std::unique_ptr<Evaluation> evaluate_energy(int n3, const Coordinates& x, const EvaluationRequest& request,
                                            AtomValues& qmat, EnergyWorkspace& ws, LineSource& in, LineSink& out) {
  const int nn = n3 / 3;
  const int nmove = tables::izp.nmove;
  auto ev = std::make_unique<Evaluation>();

  ev->control = read_mode_control(nmove, in, out);
  ev->modes = read_modes(ev->control, nmove);

  ev->ind = orbital_offsets(nn, tables::izp.izp, tables::lmax.lmax);
  if (request.transport) write_ind_dat(nn, ev->ind);
  // The last of the nn + 1 cumulative offsets is the total orbital count, and it sets the size of
  // both square matrices.
  const int ndim = ev->ind[std::size_t(nn)];
  list_write(out, "Matrix dimension=", ndim);

  allocate_or_stop("no space for allocation", [&] {
    ev->hmat.resize(ndim, ndim);
    ev->smat.resize(ndim, ndim);
  });
  ev->state = std::make_unique<ElectronicState>(ndim);
  ElectronicState& st = *ev->state;

  ev->layer = read_energy_layer(nn);
  list_write(out, "scale=", ev->layer.scale);
  // Device orbitals run from just after atom iatm(1) - 1 through atom iatm(2); with ind = {0, 4,
  // 8, 9} and device atoms 2..3 this gives 9 - 4 = 5.
  ev->norbdev = ev->ind[std::size_t(ev->layer.iatm(2))] - ev->ind[std::size_t(ev->layer.iatm(1)) - 1];

  ev->near =
      std::make_unique<NeighbourList>(nn, x, tables::box, largest_block_cutoff(nn, tables::izp.izp) + neighbour_margin);
  ev->near_margin = neighbour_margin;
  const NeighbourList& near = *ev->near;
  assemble_hamiltonian(nn, x, ev->ind, near, ev->hmat, ev->smat);

  // Every slot up to cap::max_atoms is cleared, not only those of the nn atoms, before
  // externalbias writes the bias.
  for (int i = 1; i <= cap::max_atoms; ++i) ev->shiftbias(i) = 0.0;
  externalbias(nn, cap::max_atoms, x, ev->shiftbias, out);

  ev->loop =
      current_geometry_loop(request.telec, request.scftol, request.single, request.readcharge, request.transport);
  const ChargeLoopSettings& set = ev->loop;
  if (set.scf) list_write(out, "SCC for undisplaced atoms");
  // The charge loop fills qmat, st and niter and returns the electronic energy; total_gradient
  // later receives the same st, so the eigenvectors are moved into U only after the gradient.
  ev->ebs = charge_loop(nn, nmove, x, ev->hmat, ev->smat, ev->ind, ev->shiftbias, set, qmat, st, ws, ev->niter, out);

  if (set.scf) write_eshift("ESHIFT.DAT", nn, st.shift, ev->shiftbias);
  ev->etot = repulsive_energy(nn, x) + ev->ebs;

  // A single point leaves the gradient 0.
  if (!request.single) total_gradient(nn, nmove, set.scf, x, ev->ind, qmat, near, st, ws, ev->gr);

  // The eigenvectors are not needed by the loop any more: they move over.
  ev->U = std::move(st.evec);
  // total_gradient, which does not receive hmat, has already run; the shift is added only now, so
  // hmat leaves as H0 plus the shift.
  add_charge_shift(nn, ev->ind, st.shift, ev->smat, ev->hmat, ShiftedBlocks::all);
  return ev;
}

CouplingInputs coupling_inputs(const Evaluation& ev, const Coordinates& x) {
  // ind has nn + 1 entries with ind[0] = 0, so the atom count is recovered from its size rather
  // than stored.
  const int nn = static_cast<int>(ev.ind.size()) - 1;
  return CouplingInputs{ev.control,        ev.modes, ListedGeometry{nn, x, *ev.near, ev.near_margin},
                        tables::izp.nmove, ev.ind,   DeviceBlock{ev.ind[std::size_t(ev.layer.iatm(1)) - 1], ev.norbdev},
                        ev.layer.scale,    ev.hmat,  ev.smat,
                        ev.state->ev,      ev.U,     ev.loop};
}

}  // namespace engine
