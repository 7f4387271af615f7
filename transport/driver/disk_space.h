// The disk space of one transport call: before the call writes anything,
// it checks that the file system of the working directory can take every
// file it will write at the call's peak, so that a grid too large for the
// disk is refused at once instead of filling it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transport/driver/transport_grid.h"

namespace transport {

// What memory holds of a call's matrices, taken from the call's bound in
// the call's order: the workspaces of its workers, the copies of the
// contact self-energies, then the Born loop's lesser and greater Green's
// functions and its phonon self-energies, whose files are written only for
// the matrices that memory does not hold.
struct CallMemory {
  double bound = 0.0;                // the call's memory bound (bytes)
  double workspace = 0.0;            // the workspace of one worker (bytes)
  int workers = 1;                   // workers the grid loop asks for
  std::vector<double> contact_copy;  // per contact, the copy of one grid point's self-energy (bytes, at most)
};

// The Born loop's record matrices of one phonon-population step that
// memory does not hold: GL and GG at every grid point, and SelfPhLess and
// SelfPhGreat in the inner window when there is more than one pass, of
// 16 norbdev^2 bytes each.
int unheld_record_matrices(const TransportGrid& g, int norbdev, const CallMemory& memory);

// Bytes of the files of one call, each file rounded up to whole blocks of
// the file system: the store when it is rebuilt (text, at most 52 bytes a
// value: one value a line), the record files that memory does not hold,
// the result files, written beside the earlier ones until the call has
// finished (`results`: the bytes of each), and the old store that a
// rebuild removes.
struct CallFiles {
  double store = 0.0;
  double records = 0.0;
  double results = 0.0;
  double old_store = 0.0;
  // The most the call adds to the disk at once. A rebuilt store is made
  // beside the old one, which is removed only once the new one is
  // complete: the peak is the larger of the two phases, the store's build
  // (results and the new store beside the old one) and the Born loop
  // (results, the new store and the records, the old store gone). The
  // results are counted whole in both phases.
  double peak() const;
};
CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                          std::span<const double> results, const CallMemory& memory, double block);

// The bytes of the files of the store directory `dir`, each in whole
// blocks (0 when there is none).
double stored_bytes(const std::string& dir, double block);

// What the driver writes as results besides the phonon stage.
struct DriverResults {
  bool current_rows = false;   // current/Itot.dat: a row per point of the inner window
  int cinout_modes = 0;        // modes whose rows go to current/cinout.dat
  int modes = 0;               // rows of POWER/power.dat
  int population_steps = 0;    // the rows files are rewritten in each (beside the one of the step before)
  int orbital_table_rows = 0;  // lines of COUPL/COUPLDMO_Mol.DAT (0: not written)
};
// The bytes of each of these files, at most.
std::vector<double> driver_result_files(const TransportGrid& g, const DriverResults& r);

// Bytes free to the program on the file system of the working directory
// and its block size.
struct DiskSpace {
  double free = 0.0;
  double block = 4096.0;
};
DiskSpace working_directory_space();

// Stops with an error naming the figures when the call's peak needs more
// than `free` bytes.
void check_disk_space(const CallFiles& need, double free);

// The whole check of a call (the old store is SelfEneR when the call
// rebuilds it): free is the file system's figure unless the caller gives
// one (a test).
void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::span<const double> results, const CallMemory& memory, std::optional<double> free);

}  // namespace transport
