/*
 * Sums the total energy gradient and then projects out constrained directions. total_gradient
 * clears gr, then adds three terms one after another through the scratch array hgrad: the
 * repulsive gradient, the band-structure gradient, and, with scf only, the gamma-derivative term.
 * The band step overwrites st.sfac.
 */
#include "engine/forces/energy_gradient.h"

#include "common/parallel_loop.h"
#include "engine/electrostatics/gamma.h"
#include "engine/forces/band_gradient.h"
#include "engine/forces/repulsion.h"
#include "engine/tables/global_tables.h"

namespace engine {

using namespace cmn;

namespace {

void add(int nn, const Coordinates& hgrad, Coordinates& gr) {
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= 3; ++k) gr(k, i) = gr(k, i) + hgrad(k, i);
}

}  // namespace

double repulsive_energy(int nn, const Coordinates& x) {
  // repulsive adds to erep rather than setting it, so erep must start at 0.
  double erep = 0.0;
  repulsive(nn, tables::izp.izp, tables::box.periodic, x, tables::box.latvec, tables::box.nimage, erep);
  return erep;
}

void total_gradient(int nn, int nmove, bool scf, const Coordinates& x, std::span<const int> ind, const AtomValues& qmat,
                    const NeighbourList& near, ElectronicState& st, EnergyWorkspace& ws, Coordinates& gr) {
  for (int i = 1; i <= nn; ++i)
    for (int k = 1; k <= 3; ++k) gr(k, i) = 0.0;
  // Scratch reused by each term. repulsivegrd, usualgrd and gammagrad each zero it first, so each
  // add sums only the latest term.
  Coordinates hgrad;
  repulsivegrd(nn, nmove, tables::izp.izp, tables::box.periodic, x, tables::box.latvec, tables::box.nimage, hgrad);
  add(nn, hgrad, gr);
  usualgrd(nn, nmove, ind, scf, x, {st.evec, st.ev, st.occ, st.occtol}, st.shift, near, st.sfac, hgrad,
           available_threads());
  add(nn, hgrad, gr);
  if (scf) {
    gammagrad(nn, nmove, x, tables::izp.izp, tables::box.latvec, tables::box.periodic, tables::mcharge.uhubb, qmat,
              tables::mcharge.qzero, ws.derivx, ws.derivy, ws.derivz, ws.dq, hgrad);
    add(nn, hgrad, gr);
  }
  // Constraints run last, so they act on the full sum.
  apply_constraints(gr);
}

void apply_constraints(Coordinates& gr) {
  if (!tables::concgr.lconstr) return;
  for (int c = 1; c <= tables::concgr.nconstr; ++c) {
    const int a = tables::concgr.constratom(c);
    const double v1 = tables::concgr.constrvec(1, c), v2 = tables::concgr.constrvec(2, c),
                 v3 = tables::concgr.constrvec(3, c);
    // For example, v=(1,0,0) and gr(:,a)=(2,3,4) give along=2, which leaves (0,3,4). A later
    // non-orthogonal constraint on the same atom can restore part of an earlier removed component.
    const double along = gr(1, a) * v1 + gr(2, a) * v2 + gr(3, a) * v3;
    gr(1, a) = gr(1, a) - along * v1;
    gr(2, a) = gr(2, a) - along * v2;
    gr(3, a) = gr(3, a) - along * v3;
  }
}

}  // namespace engine
