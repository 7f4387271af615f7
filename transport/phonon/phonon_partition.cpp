/*
 * Converts a contact's atom row to 1-based degree-of-freedom offsets; atoms 4..7, bound 5 give 10,
 * 12, 6.
 */
#include "transport/phonon/phonon_partition.h"

namespace transport {

PhononContact phonon_contact(int first_atom, int last_atom, int bound_atom) {
  PhononContact c;
  c.cstart = 3 * first_atom - 2;
  c.ncdim = 3 * (last_atom - first_atom + 1);
  c.mbound_end = 3 * (bound_atom - first_atom + 1);
  return c;
}

}  // namespace transport
