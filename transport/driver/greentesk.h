// The transport driver: at the end of every energy evaluation it computes
// non-equilibrium Green's-function transport through the device (the
// molecule) between its contacts, with electron-phonon scattering in the
// self-consistent Born approximation and the phonon populations iterated to
// a steady state. Its results are files (current/, POWER/, SelfEneR/,
// COUPL/COUPLDMO_Mol.DAT) and tables on standard output.
#pragma once

#include <span>

#include "transport/driver/transport_layer.h"
#include "transport/store/memory_budget.h"

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

using cmn::LineSink;

// What the energy evaluation hands over.
struct TransportArgs {
  int ndim = 0;                      // order of the electronic matrices
  const double* hmat = nullptr;      // ndim x ndim self-consistent Hamiltonian (Hartree); lower triangle read
  const double* smat = nullptr;      // ndim x ndim overlap; lower triangle read
  const double* coupling = nullptr;  // norbdev x norbdev x selmodes coupling matrices (Hartree)
  double telec = 0.0;                // electron temperature (K)
  double tatom = 0.0;                // bath temperature (K)
  int norbdev = 0;                   // device orbital count
  std::span<const double> freq;      // energies of the selected modes (Hartree)
  std::span<const int> ind;          // orbital offsets ind(0..nn)
  std::span<const int> izp;          // type of every atom (phonon stage)
  std::span<const double> xm;        // mass of every type, amu (phonon stage)
};

// One transport call: reads the driver's part of LAYER.DEF and the first
// selmodes lines of MODES.DEF, then runs the call. Progress and tables go
// to out.
void greentesk(const TransportArgs& args, LineSink& out);

// The same with LAYER.DEF and MODES.DEF already read, on the threads and
// within the memory of `resources` (the results do not depend on them).
void run_transport(const TransportLayer& layer, std::span<const ModeLine> modes, const TransportArgs& args,
                   LineSink& out, const CallResources& resources = machine_resources());

}  // namespace transport
