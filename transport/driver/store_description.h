// The description of a store of contact self-energies: what the stored
// values depend on besides the Hamiltonian, written beside the store when
// it is built (SelfEneR/DESCRIPTION.txt) so that a later call that loads it
// can tell whether it belongs to its own grid and contacts.
//
// The file is text, one entry a line, "<name> = <value>", in this order:
//   grid points, first energy (Hartree), energy step (Hartree),
//   eta (Hartree), device orbitals, contacts, and per contact k
//   "contact k orbitals" (first..last global orbital of its block),
//   "contact k bound layer orbitals" and "contact k fictitious" (T or F).
// Real values are written with 17 significant digits, so that equal values
// give equal text.
#pragma once

#include <span>
#include <string>

#include "common/text/text_file.h"
#include "transport/driver/transport_grid.h"
#include "transport/negf/contact_layout.h"

namespace transport {

inline constexpr const char* store_description_name = "DESCRIPTION.txt";
inline constexpr const char* store_description_file = "SelfEneR/DESCRIPTION.txt";

// What the self-energies of a call depend on besides the Hamiltonian.
struct StoreShape {
  const TransportGrid* grid = nullptr;
  double eta = 0.0;                        // Hartree
  int norbdev = 0;                         // device orbitals
  std::span<const ContactShape> contacts;  // per contact
  std::span<const int> cstart, cend;       // per contact: first and last global orbital (0 in cluster mode)
};

// The text of the description.
std::string store_description(const StoreShape& shape);

// Writes the description of a store just built in directory `dir` (as its
// DESCRIPTION.txt), once every file of the store is written.
void write_store_description(const StoreShape& shape, const std::string& dir);

// A store left by an earlier call is to be loaded by a call of `shape`:
// stops with an error naming every entry that differs (stored value and
// this call's) when the description differs. Returns false when the store
// has no description (a store of an older version, used unchecked).
bool check_store_description(const StoreShape& shape);

// The one warning line of a store without a description.
void warn_undescribed_store(LineSink& out);

}  // namespace transport
