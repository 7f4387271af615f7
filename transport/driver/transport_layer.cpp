#include "transport/driver/transport_layer.h"

#include "transport/units.h"

namespace transport {

using namespace cmn;

TransportLayer read_transport_layer(int nn) {
  const LayerDef d = read_layer_def(LayerReader::transport, nn);
  TransportLayer v;
  v.ncont = d.ncont;
  v.iatc = d.iatc;
  raise_bound_layers(v.iatc, v.ncont);
  v.iatm = d.iatm;
  v.reserved1 = d.reserved1;
  v.estep = d.estep / ev_per_hartree;
  v.bias = d.bias / ev_per_hartree;
  v.eta = d.eta / ev_per_hartree;
  v.efermi = d.efermi / ev_per_hartree;
  v.readnq0 = d.readnq0;
  v.calcselfener = d.calcselfener;
  v.maxscb = d.maxscb;
  v.maxscb_line = d.maxscb_line;
  v.scbtol = d.scbtol;
  v.maxscpp = d.maxscpp;
  v.popmix = d.popmix;
  v.scpptol = d.scpptol;
  v.calccurrent = d.calccurrent;
  v.readjq = d.readjq;
  return v;
}

std::vector<ModeLine> read_transport_modes(int selmodes, int nmodes) {
  return read_modes_def(ModeColumns::curdens, MissingModes::create, selmodes, nmodes);
}

}  // namespace transport
