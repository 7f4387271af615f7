#include "transport/driver/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/program_stop.h"

namespace transport {

using namespace cmn;

namespace {

// The longest line of a stored value: the line's blank, the item's blank,
// "(" and ")" around two reals of at most 23 characters and a comma, the
// line end.
constexpr double store_line_bytes = 1 + 1 + 1 + 23 + 1 + 23 + 1 + 1;
// A record's two length words.
constexpr double record_frame_bytes = 8;

double in_blocks(double bytes, double block) { return block > 0.0 ? std::ceil(bytes / block) * block : bytes; }

std::string bytes_text(double b) {
  const struct {
    double unit;
    const char* name;
  } units[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
  char text[48];
  for (const auto& u : units)
    if (b >= u.unit) {
      std::snprintf(text, sizeof text, "%.3g %s", b / u.unit, u.name);
      return text;
    }
  std::snprintf(text, sizeof text, "%.0f bytes", b);
  return text;
}

}  // namespace

CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store, double block) {
  const double values = double(norbdev) * norbdev;
  const double points = std::max(0, g.ntot + 1);
  const double inner = std::max(0, g.inner_last() - g.inner_first() + 1);
  const double record = in_blocks(16.0 * values + record_frame_bytes, block);
  CallFiles f;
  if (rebuild_store) f.store = points * ncont * in_blocks(values * store_line_bytes, block);
  f.records = 2.0 * points * record + (g.npass > 1 ? 2.0 * inner * record : 0.0);
  return f;
}

DiskSpace working_directory_space() {
  struct statvfs s {};
  if (::statvfs(".", &s) != 0) return {HUGE_VAL, 4096.0};  // no figure: nothing is refused
  return {double(s.f_bavail) * double(s.f_frsize), double(s.f_frsize)};
}

double directory_bytes(const char* dir, double block) {
  std::error_code walk;
  double bytes = 0.0;
  // An entry that cannot be examined (removed meanwhile, no permission)
  // counts as nothing freed; it does not end the walk over the others.
  for (std::filesystem::recursive_directory_iterator it(dir, walk), end; !walk && it != end; it.increment(walk)) {
    std::error_code entry;
    if (!it->is_regular_file(entry)) continue;
    const auto size = it->file_size(entry);
    if (!entry) bytes += in_blocks(double(size), block);
  }
  return bytes;
}

void check_disk_space(const CallFiles& need, double free) {
  const double total = need.store + need.records;
  if (total <= free) return;
  stop_program(StopKind::error, to_error,
               "ERROR transport: the contact self-energies and the record files of one pass need up to " +
                   bytes_text(total) + " (store " + bytes_text(need.store) + ", record files " +
                   bytes_text(need.records) + "); the file system of the working directory has " + bytes_text(free) +
                   " free");
}

void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::optional<double> free) {
  const DiskSpace disk = working_directory_space();
  double available = free.value_or(disk.free);
  if (rebuild_store) available += directory_bytes("SelfEneR", disk.block);
  check_disk_space(call_file_bytes(g, norbdev, ncont, rebuild_store, disk.block), available);
}

}  // namespace transport
