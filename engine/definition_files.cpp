/*
 * Builds the energy and bias routines' views of LAYER.DEF from one shared reading, each keeping
 * only the fields it uses.
 */
#include "engine/definition_files.h"

#include "engine/units.h"

namespace engine {

using namespace cmn;

EnergyLayer read_energy_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::energy, nn);
  EnergyLayer v{d.ncont, d.iatc, d.iatm, d.scale};
  // Raises the third column of iatc to at least the first.
  raise_bound_layers(v.iatc, v.ncont);
  return v;
}

BiasLayer read_bias_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::bias, nn);
  // Converts the bias from eV to Hartree by the bias routine's own factor.
  return {d.ncont, d.iatc, d.iatm, d.bias / ev_per_hartree_bias, d.biasdir, d.pinmode};
}

}  // namespace engine
