// The energy routine's and the bias routine's views of LAYER.DEF, and the
// energy routine's reading of MODES.DEF (layout in common/definition_files.h).
#pragma once

#include <vector>

#include "common/definition_files.h"

namespace engine {

using cmn::ContactRows;
using cmn::FArray;

// The energy routine's view.
struct EnergyLayer {
  int ncont = 0;
  ContactRows iatc;  // third column raised to at least the first
  FArray<int, 2> iatm;
  double scale = 0.0;
};
EnergyLayer read_energy_layer(int nn);

// The bias routine's view (energies in Hartree by its own 27.2108 eV).
struct BiasLayer {
  int ncont = 0;
  ContactRows iatc;  // as read; columns 1 and 2 of contacts 1 and 2 are used
  FArray<int, 2> iatm;
  double vb = 0.0;  // bias, Hartree
  int biasdir = 0;
  int pinmode = 0;
};
BiasLayer read_bias_layer(int nn);

}  // namespace engine
