// The contact of the phonon problem, counted in degrees of freedom (three
// per atom): the contact block runs over the atoms of the first contact row
// of LAYER.DEF, its bound layer first, then two principal layers.
#pragma once

namespace transport {

struct PhononContact {
  int cstart = 0;      // first degree of freedom of the contact
  int ncdim = 0;       // degrees of freedom of the contact, bound layer included
  int mbound_end = 0;  // degrees of freedom of the bound layer
};

// From a contact row (first atom, last atom, last atom of the bound layer;
// the bound layer holds at least the first atom). A contact whose bound
// layer is its first atom has a bound layer of 3 degrees of freedom.
PhononContact phonon_contact(int first_atom, int last_atom, int bound_atom);

}  // namespace transport
