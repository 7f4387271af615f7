#include "transport/driver/call_results.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/text/program_stop.h"
#include "common/text/text_file.h"

namespace transport {

using namespace cmn;

namespace {

namespace fs = std::filesystem;

constexpr const char* result_files[] = {jq_result,    current_result, itot_result,         cinout_result,
                                        power_result, config_result,  orbital_table_result};

[[noreturn]] void refuse_result_place(const std::string& name, const std::string& reason) {
  stop_program(StopKind::error, to_error,
               "ERROR " + name + ": cannot be replaced (" + reason + "); the transport call puts a result there");
}

bool exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(name, ec));
}

// A staged file takes the place of `name`: renamed over a regular file (or
// into a free place), written through a link, device or pipe.
void replace(const std::string& name) {
  const std::string from = staged(name);
  std::error_code ec;
  if (rewrite_beside(name)) {
    fs::rename(from, name, ec);
    if (ec) refuse_result_place(name, ec.message() + "; the result is in " + from);
    return;
  }
  TextFile& place = TextFile::open(name);
  place.rewind();
  place.put(read_whole_file(from), false);
  place.close();
  fs::remove(from, ec);
}

void put_ldsp_in_place() {
  std::error_code ec;
  fs::remove_all(ldsp_old, ec);
  if (!ec && exists(ldsp_dir)) fs::rename(ldsp_dir, ldsp_old, ec);
  if (!ec) fs::rename(ldsp_staged, ldsp_dir, ec);
  if (ec)
    stop_program(StopKind::error, to_error,
                 std::string("ERROR ") + ldsp_dir + ": the phonon stage's results cannot be put in place (" +
                     ec.message() + "); they are in " + ldsp_staged);
}

}  // namespace

std::string staged(const std::string& name) { return name + ".new"; }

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

void discard_staged_results() {
  std::error_code ec;
  for (const char* f : result_files) fs::remove(staged(f), ec);
  fs::remove_all(ldsp_staged, ec);
}

void put_results_in_place() {
  for (const char* f : result_files)
    if (exists(staged(f))) replace(f);
  if (exists(ldsp_staged)) put_ldsp_in_place();
}

}  // namespace transport
