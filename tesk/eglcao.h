// The energy routine of tesk: coordinates the stages of one energy
// evaluation of the current geometry: the evaluation itself
// (engine/evaluation.h), then the electron-phonon coupling matrices of the
// vibrational modes (engine/coupling/coupling_matrices.h) and the selection of the
// modes for the transport stage (engine/coupling/mode_selection.h); last the
// transport driver (transport/driver/greentesk.h), handed what they leave.
#pragma once

#include "common/capacities.h"
#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/scc/energy_workspace.h"
#include "engine/tables/structure_file.h"

namespace tesk {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::LineSink;
using cmn::LineSource;
using cmn::TextFile;
using engine::AtomValues;
using engine::Coordinates;
using engine::EnergyWorkspace;

// One energy evaluation of the nn = n3 / 3 atoms at x (Bohr):
// - telec, tatom: electron and bath temperatures (K);
// - scftol: energy tolerance of the charge loop (Hartree); the charges are
//   self-consistent exactly when its sign is positive (+0 included);
// - single: single point, no gradient (gr stays 0), Mulliken analysis also
//   without self-consistency;
// - etot, ebs: total and electronic energy (Hartree); gr: dE/dx (Hartree/Bohr)
//   of the atoms 1..nn; niter: iterations of the charge loop;
// - transport: also IND.DAT, PRT.DAT, CHS.DAT and EVC.DAT;
// - readcharge: without self-consistency, the shift of ESHIFT.DAT;
// - qmat: atomic populations, in: the starting charges, out: those of the
//   last charge loop (after finite-difference coupling, that of the last
//   displaced geometry); xm: masses per type (amu) of the transport stage;
// - ws: working storage of the caller, reused from call to call.
// The ModeControlLine is read from `in`; progress lines go to `out`.
// Returns false when a coupling file to load was missing: the evaluation,
// which reported it, ended without the mode selection and the transport
// call (its energy, gradient and charges are final all the same).
bool eglcao(int n3, double telec, double tatom, const Coordinates& x, double scftol, bool single, double& etot,
            double& ebs, Coordinates& gr, int& niter, bool transport, bool readcharge, AtomValues& qmat,
            const FArray<double, cap::max_types>& xm, EnergyWorkspace& ws, LineSource& in = TextFile::standard_input(),
            LineSink& out = TextFile::standard_output());

}  // namespace tesk
