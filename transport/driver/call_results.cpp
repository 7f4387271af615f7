#include "transport/driver/call_results.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common/text/program_stop.h"
#include "common/text/text_file.h"
#include "transport/driver/swap_step.h"

namespace transport {

using namespace cmn;

namespace {

namespace fs = std::filesystem;

constexpr const char* driver_results[] = {current_result, itot_result,   cinout_result,
                                          power_result,   config_result, orbital_table_result};

[[noreturn]] void refuse_result_place(const std::string& name, const std::string& reason) {
  stop_program(StopKind::error, to_error,
               "ERROR " + name + ": cannot be replaced (" + reason + "); the transport call puts a result there");
}

// The results a swap of LDSP that fails leaves staged are removed: none of
// them goes in place.
[[noreturn]] void stop_ldsp_swap(const char* name, const std::string& what, const std::error_code& ec,
                                 const std::string& left) {
  discard_staged_results();
  stop_program(StopKind::error, to_error, swap_failure(name, what, ec, left));
}

const std::string results_before = "every result stays as the call before left it";

// The new LDSP could not take its name: the one of the call before, moved
// to LDSPold, takes it back.
[[noreturn]] void stop_unplaced_ldsp(const std::error_code& ec, bool had_ldsp) {
  const std::string what = "cannot take the name " + std::string(ldsp_dir);
  if (!had_ldsp) stop_ldsp_swap(ldsp_staged, what, ec, results_before + ", without LDSP");
  const std::error_code back = move_entry(ldsp_old, ldsp_dir);
  if (!back) stop_ldsp_swap(ldsp_staged, what, ec, results_before + " (LDSPold is removed)");
  stop_ldsp_swap(ldsp_staged, what, ec,
                 results_before + ", its LDSP in LDSPold (it cannot take its name again: " + back.message() +
                     "), which the next call puts back as LDSP");
}

void put_ldsp_in_place() {
  if (const std::error_code ec = remove_entry(ldsp_old))
    stop_ldsp_swap(ldsp_old, "cannot be removed", ec, results_before);
  const bool had_ldsp = entry_exists(ldsp_dir);
  if (had_ldsp)
    if (const std::error_code ec = move_entry(ldsp_dir, ldsp_old))
      stop_ldsp_swap(ldsp_dir, "cannot be moved aside to " + std::string(ldsp_old), ec,
                     results_before + " (LDSPold is removed)");
  if (const std::error_code ec = move_entry(ldsp_staged, ldsp_dir)) stop_unplaced_ldsp(ec, had_ldsp);
}

// A staged file takes the place of `name` through a link, device or pipe:
// written through it, as any rewrite of it would be.
void write_through(const std::string& name) {
  const std::string from = staged(name);
  TextFile& place = TextFile::open(name);
  place.rewind();
  place.put(read_whole_file(from), false);
  place.close();
  std::error_code ec;
  fs::remove(from, ec);
}

// Puts the staged `name` in place, or removes the earlier one when the call
// did not write it; "" when done, otherwise what is left there.
std::string put_in_place(const std::string& name) {
  const std::string from = staged(name);
  if (!entry_exists(from)) {
    if (!entry_exists(name) || !rewrite_beside(name)) return "";
    const std::error_code ec = remove_entry(name);
    return ec ? ec.message() + "; it is of an earlier call, which this call did not write again" : "";
  }
  if (!rewrite_beside(name)) {
    write_through(name);
    return "";
  }
  const std::error_code ec = move_entry(from, name);
  if (!ec) return "";
  const std::error_code gone = remove_entry(name);
  return ec.message() + "; this call's is left in " + from +
         (gone ? ", the earlier one cannot be removed either (" + gone.message() + ")"
               : ", the earlier one is removed");
}

}  // namespace

std::string staged(const std::string& name) { return name + ".new"; }

std::vector<std::string> result_family(bool stage) {
  std::vector<std::string> files(std::begin(driver_results), std::end(driver_results));
  if (stage) files.push_back(jq_result);
  return files;
}

void check_result_places(std::span<const std::string> files, bool ldsp) {
  std::error_code ec;
  for (const std::string& f : files) {
    // Through a link; a device or pipe is not probed (an open would reach
    // its other end), a link to nothing is written through.
    const fs::file_status st = fs::status(f, ec);
    if (fs::is_directory(st) || fs::is_regular_file(st))
      if (const std::string reason = TextFile::write_failure(f); !reason.empty()) refuse_result_place(f, reason);
  }
  if (ldsp && fs::is_directory(ldsp_old) && ::access(ldsp_old, W_OK | X_OK) != 0)
    refuse_result_place(ldsp_old, std::strerror(errno));
}

void settle_interrupted_ldsp_swap() {
  std::error_code ec;
  if (entry_exists(ldsp_dir) || !fs::is_directory(fs::symlink_status(ldsp_old, ec))) return;
  if (const std::error_code moved = move_entry(ldsp_old, ldsp_dir))
    stop_ldsp_swap(ldsp_old, "the LDSP an interrupted call moved aside cannot take its name again", moved,
                   "it is whole in " + std::string(ldsp_old));
}

void discard_staged_results() {
  std::error_code ec;
  for (const std::string& f : result_family(true)) fs::remove(staged(f), ec);
  fs::remove_all(ldsp_staged, ec);
}

void put_results_in_place(bool stage) {
  if (stage && entry_exists(ldsp_staged)) put_ldsp_in_place();
  std::string unplaced;
  for (const std::string& f : result_family(stage))
    if (const std::string left = put_in_place(f); !left.empty())
      unplaced += (unplaced.empty() ? "" : ", ") + f + " (" + left + ")";
  if (!unplaced.empty())
    stop_program(StopKind::error, to_error,
                 "ERROR transport: results cannot be put in place: " + unplaced +
                     "; every other result in place is one of this call");
}

}  // namespace transport
