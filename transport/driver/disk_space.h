// The disk space of one transport call: before the store of contact
// self-energies is built and the Born loop writes its record files, the
// call checks that the file system of the working directory can take them,
// so that a grid too large for the disk is refused at once instead of
// filling it.
#pragma once

#include <optional>

#include "transport/driver/transport_grid.h"

namespace transport {

// Bytes of the files of one call, each file rounded up to whole blocks of
// the file system: the store when it is rebuilt (text, at most 52 bytes a
// value: one value a line) and the record files of one pass of the Born
// loop (GL and GG at every grid point; SelfPhLess and SelfPhGreat in the
// inner window when there is more than one pass).
struct CallFiles {
  double store = 0.0;
  double records = 0.0;
};
CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store, double block);

// Bytes free to the program on the file system of the working directory
// and its block size.
struct DiskSpace {
  double free = 0.0;
  double block = 4096.0;
};
DiskSpace working_directory_space();

// Bytes of the files under `dir` (each rounded up to whole blocks): what a
// rebuilt store gives back when the old one is removed.
double directory_bytes(const char* dir, double block);

// Stops with an error naming both figures when the files need more than
// `free` bytes.
void check_disk_space(const CallFiles& need, double free);

// The whole check of a call: free is the file system's figure unless the
// caller gives one (a test); a rebuilt store counts the old one as free.
void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::optional<double> free);

}  // namespace transport
