// The disk space of one transport call: before the call writes anything,
// it checks that the file system of the working directory can take every
// file it will write, so that a grid too large for the disk is refused at
// once instead of filling it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "transport/driver/transport_grid.h"

namespace transport {

// Bytes of the files of one call, each file rounded up to whole blocks of
// the file system: the store when it is rebuilt (text, at most 52 bytes a
// value: one value a line; the old store stays until the new one is
// complete, so it frees nothing), the record files of one pass of the Born
// loop (GL and GG at every grid point; SelfPhLess and SelfPhGreat in the
// inner window when there is more than one pass), and the result files,
// written beside the earlier ones until the call has finished (`results`:
// the bytes of each).
struct CallFiles {
  double store = 0.0;
  double records = 0.0;
  double results = 0.0;
};
CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                          std::span<const double> results, double block);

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

// Stops with an error naming the figures when the files need more than
// `free` bytes.
void check_disk_space(const CallFiles& need, double free);

// The whole check of a call: free is the file system's figure unless the
// caller gives one (a test).
void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::span<const double> results, std::optional<double> free);

}  // namespace transport
