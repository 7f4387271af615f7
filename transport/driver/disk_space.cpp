/*
 * Estimates the bytes one transport call will write and stops the call before it writes anything
 * when the working directory's file system lacks room. call_file_bytes sizes the rebuilt store,
 * the record files of the matrices that the memory budget cannot hold, and the given result files,
 * each rounded to whole blocks. check_call_disk_space takes the free space and block size from
 * statvfs, adds the old store found on disk when it is rebuilt, and compares the peak with the
 * free space.
 */
#include "transport/driver/disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "transport/driver/selfenergy_store.h"
#include "transport/store/memory_budget.h"

namespace transport {

using namespace cmn;
namespace fs = std::filesystem;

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
// The layout's field widths and skips plus the line end: 75 bytes.
constexpr double power_row_bytes = 3 + 4 + 9 + 3 + 1 + 12 + 1 + 12 + 1 + 12 + 4 + 12 + 1;
constexpr double integer_line_bytes = 1 + 12 + 1;

// Rounds up to whole blocks: 5000 bytes in 4096-byte blocks take 8192. A block of 0 or less leaves
// the bytes as they are.
double in_blocks(double bytes, double block) { return block > 0.0 ? std::ceil(bytes / block) * block : bytes; }

// Picks the largest unit that b reaches and prints three significant digits: 2.5e9 gives "2.5 GB".
// Below 1000 it prints whole bytes.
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

int unheld_record_matrices(const TransportGrid& g, int norbdev, const CallMemory& memory) {
  const int points = std::max(0, g.ntot + 1);
  const int inner = std::max(0, g.inner_last() - g.inner_first() + 1);
  // GL and GG at each of the ntot + 1 points, plus SelfPhLess and SelfPhGreat at each inner point
  // when there is more than one pass.
  const int matrices = 2 * points + (g.npass > 1 ? 2 * inner : 0);
  // A negative bound is clamped to 0 before the size_t conversion.
  MemoryBudget budget(std::size_t(std::max(memory.bound, 0.0)));
  // The budget is taken in the call's order: one workspace per worker, then each contact's copy
  // per point. Only what remains can hold records.
  budget.take_count(memory.workspace, memory.workers);
  for (const double copy : memory.contact_copy) budget.take_count(copy, points);
  // Each record matrix is complex double, 16 bytes a value. The matrices the remaining budget
  // cannot take are the unheld ones.
  return matrices - budget.take_count(16.0 * double(norbdev) * norbdev, matrices);
}

// Build phase: results + store on top of the old store. Born loop: results + store + records −
// old_store. The larger excess is this sum; for example results 1, store 4, records 3, old 5 gives
// 5.
double CallFiles::peak() const { return results + store + std::max(0.0, records - old_store); }

CallFiles call_file_bytes(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                          std::span<const double> results, const CallMemory& memory, double block) {
  const double values = double(norbdev) * norbdev;
  const double points = std::max(0, g.ntot + 1);
  CallFiles f;
  if (rebuild_store)
    f.store = points * ncont * in_blocks(values * store_line_bytes, block) + in_blocks(description_bytes, block);
  f.records = unheld_record_matrices(g, norbdev, memory) * in_blocks(16.0 * values + record_frame_bytes, block);
  for (const double bytes : results) f.results += in_blocks(bytes, block);
  return f;
}

double stored_bytes(const std::string& dir, double block) {
  std::error_code ec;
  double bytes = 0.0;
  // Any error ends the listing without stopping, so a missing directory counts 0. A file whose
  // size cannot be read is skipped.
  for (fs::directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec))
    if (std::error_code size_error; e->is_regular_file(size_error)) {
      const std::uintmax_t size = e->file_size(size_error);
      if (!size_error) bytes += in_blocks(double(size), block);
    }
  return bytes;
}

std::vector<double> driver_result_files(const TransportGrid& g, const DriverResults& r) {
  const double inner = std::max(0, g.inner_last() - g.inner_first() + 1);
  // A step's rows are written beside those of the step before, which they
  // then replace.
  const int copies = r.population_steps > 1 ? 2 : 1;
  // A list line of two items, a power row per mode, and one integer line.
  std::vector<double> files = {double(list_line_bytes(2)), r.modes * power_row_bytes, integer_line_bytes};
  for (int c = 0; c < copies; ++c) {
    if (r.current_rows) files.push_back(inner * itot_row_bytes);
    if (r.cinout_modes > 0) files.push_back(integer_line_bytes + inner * r.cinout_modes * cinout_row_bytes);
  }
  // Each row holds an F8.3 energy, ES10.3 per mode and the line end.
  if (r.orbital_table_rows > 0) files.push_back(r.orbital_table_rows * (8 + 10.0 * r.modes + 1));
  return files;
}

DiskSpace working_directory_space() {
  struct statvfs s {};
  // When statvfs fails, free space is infinite, so no call is refused.
  if (::statvfs(".", &s) != 0) return {HUGE_VAL, 4096.0};  // no figure: nothing is refused
  // f_bavail counts the blocks free to unprivileged processes, in units of f_frsize.
  return {double(s.f_bavail) * double(s.f_frsize), double(s.f_frsize)};
}

void check_disk_space(const CallFiles& need, double free) {
  const double peak = need.peak();
  if (peak <= free) return;
  const std::string freed =
      need.old_store > 0.0 ? ", less the old store of " + bytes_text(need.old_store) + " once the new one is complete"
                           : "";
  stop_program(StopKind::error, to_error,
               "ERROR transport: the contact self-energies, the record files that memory does not hold and the "
               "results need up to " +
                   bytes_text(peak) + " at once (store " + bytes_text(need.store) + ", record files " +
                   bytes_text(need.records) + ", results " + bytes_text(need.results) + freed +
                   "); the file system of the working directory has " + bytes_text(free) + " free");
}

void check_call_disk_space(const TransportGrid& g, int norbdev, int ncont, bool rebuild_store,
                           std::span<const double> results, const CallMemory& memory, std::optional<double> free) {
  const DiskSpace disk = working_directory_space();
  CallFiles need = call_file_bytes(g, norbdev, ncont, rebuild_store, results, memory, disk.block);
  // The old store is measured only on a rebuild, the only case in which it is replaced.
  if (rebuild_store) need.old_store = stored_bytes(store_dir, disk.block);
  check_disk_space(need, free.value_or(disk.free));
}

}  // namespace transport
