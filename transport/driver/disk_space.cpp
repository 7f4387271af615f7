#include "transport/driver/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"

namespace transport {

using namespace cmn;

namespace {

// The longest line of a stored value: the line's blank, the item's blank,
// "(" and ")" around two reals of at most 23 characters and a comma, the
// line end.
constexpr double store_line_bytes = 1 + 1 + 1 + 23 + 1 + 23 + 1 + 1;
// A record's two length words.
constexpr double record_frame_bytes = 8;
// The description of a store: a dozen short lines, well within a block.
constexpr double description_bytes = 1024;
// Rows of the driver's result files (layouts (2(E21.12)), (E20.8,E20.8,E20.8),
// (I3,TR4,F9.4,TR3,TR1,E12.6,TR1,E12.6,TR1,E12.6,TR4,E12.6), (F8.3,nES10.3)
// and their line ends).
constexpr double itot_row_bytes = 2 * 21 + 1;
constexpr double cinout_row_bytes = 3 * 20 + 1;
constexpr double power_row_bytes = 3 + 4 + 9 + 3 + 1 + 12 + 1 + 12 + 1 + 12 + 4 + 12 + 1;
constexpr double integer_line_bytes = 1 + 12 + 1;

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

CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                          std::span<const double> results, double block) {
  const double values = double(norbdev) * norbdev;
  const double points = std::max(0, g.ntot + 1);
  const double inner = std::max(0, g.inner_last() - g.inner_first() + 1);
  const double record = in_blocks(16.0 * values + record_frame_bytes, block);
  CallFiles f;
  if (rebuild_store)
    f.store = points * ncont * in_blocks(values * store_line_bytes, block) + in_blocks(description_bytes, block);
  f.records = 2.0 * points * record + (g.npass > 1 ? 2.0 * inner * record : 0.0);
  for (const double bytes : results) f.results += in_blocks(bytes, block);
  return f;
}

std::vector<double> driver_result_files(const TransportGrid& g, const DriverResults& r) {
  const double inner = std::max(0, g.inner_last() - g.inner_first() + 1);
  // A step's rows are written beside those of the step before, which they
  // then replace.
  const int copies = r.population_steps > 1 ? 2 : 1;
  std::vector<double> files = {double(list_line_bytes(2)), r.modes * power_row_bytes, integer_line_bytes};
  for (int c = 0; c < copies; ++c) {
    if (r.current_rows) files.push_back(inner * itot_row_bytes);
    if (r.cinout_modes > 0) files.push_back(integer_line_bytes + inner * r.cinout_modes * cinout_row_bytes);
  }
  if (r.orbital_table_rows > 0) files.push_back(r.orbital_table_rows * (8 + 10.0 * r.modes + 1));
  return files;
}

DiskSpace working_directory_space() {
  struct statvfs s {};
  if (::statvfs(".", &s) != 0) return {HUGE_VAL, 4096.0};  // no figure: nothing is refused
  return {double(s.f_bavail) * double(s.f_frsize), double(s.f_frsize)};
}

void check_disk_space(const CallFiles& need, double free) {
  const double total = need.store + need.records + need.results;
  if (total <= free) return;
  stop_program(StopKind::error, to_error,
               "ERROR transport: the contact self-energies, the record files of one pass and the results need up "
               "to " +
                   bytes_text(total) + " (store " + bytes_text(need.store) + ", record files " +
                   bytes_text(need.records) + ", results " + bytes_text(need.results) +
                   "); the file system of the working directory has " + bytes_text(free) + " free");
}

void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::span<const double> results, std::optional<double> free) {
  const DiskSpace disk = working_directory_space();
  check_disk_space(call_file_bytes(g, norbdev, ncont, rebuild_store, results, disk.block), free.value_or(disk.free));
}

}  // namespace transport
