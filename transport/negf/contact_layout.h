// The orbital layout of one contact block, in the contact's own numbering
// 1..ncdim: first the bound layer (mbound_end orbitals, 0 when there is
// none), then principal layer 1 and principal layer 2, each of plsize =
// (ncdim - mbound_end) / 2 orbitals (remainder dropped). When the count
// after the bound layer is odd, layer 2 holds one more orbital, which the
// decimation ignores. The phonon stage uses the same layout with degrees of
// freedom in place of orbitals.
#pragma once

namespace transport {

struct ContactShape {
  int ncdim = 0;          // orbitals of the contact block, bound layer included
  int mbound_end = 0;     // orbitals of the bound layer
  bool fictcont = false;  // wide-band contact: no decimation, a constant surface Green's function

  int plsize() const { return (ncdim - mbound_end) / 2; }
  int layer1_first() const { return mbound_end + 1; }
  int layer2_first() const { return mbound_end + plsize() + 1; }
};

}  // namespace transport
