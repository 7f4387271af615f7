/*
 * Checks and manages the call's directories in the working directory. check_output_places refuses,
 * by stopping the program, any place the call cannot write. prepare_directories then makes the
 * scratch and result directories, and remove_scratch_directories deletes the scratch ones with
 * their contents. Both ignore their errors, because the checks ran before.
 */
#include "transport/driver/work_directories.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/text/program_stop.h"

namespace transport {

using namespace cmn;

namespace {

namespace fs = std::filesystem;

constexpr const char* scratch[] = {"SelfPhGreat", "SelfPhLess", "GL", "GG"};
constexpr const char* results[] = {"current", "POWER"};

enum class Place { absent, directory, other };

Place place_of(const char* name) {
  std::error_code ec;
  // Any status error reads as absent rather than throwing.
  const fs::file_status st = fs::status(name, ec);
  if (!fs::exists(st)) return Place::absent;
  return fs::is_directory(st) ? Place::directory : Place::other;
}

[[noreturn]] void refuse_place(const char* name, const std::string& what) {
  stop_program(StopKind::error, to_error,
               std::string("ERROR ") + name + ": " + what + "; the transport driver writes its files there");
}

// A directory the call makes when it is missing: it may be missing, or be
// a directory whose entries can be made and removed.
void check_directory(const char* name) {
  const Place p = place_of(name);
  if (p == Place::other) refuse_place(name, "exists and is not a directory");
  // Write permission lets entries be made and removed, and search permission lets them be reached
  // by path.
  if (p == Place::directory && ::access(name, W_OK | X_OK) != 0) refuse_place(name, "directory not writable");
}

}  // namespace

void check_output_places(bool rebuild_store, bool orbital_table) {
  if (::access(".", W_OK | X_OK) != 0) refuse_place(".", "working directory not writable");
  // SelfEneR is checked only when it already is a directory; a file in its place is left for the
  // rebuild to replace.
  if (rebuild_store && place_of("SelfEneR") == Place::directory) check_directory("SelfEneR");
  for (const char* d : scratch) check_directory(d);
  for (const char* d : results) check_directory(d);
  if (orbital_table) {
    // COUPL is never created here: it must already exist, and then be writable.
    if (place_of("COUPL") != Place::directory) refuse_place("COUPL", "no such directory for COUPLDMO_Mol.DAT");
    check_directory("COUPL");
  }
}

void prepare_directories() {
  std::error_code ec;
  for (const char* d : scratch) fs::create_directories(d, ec);
  for (const char* d : results) fs::create_directories(d, ec);
}

void remove_scratch_directories() {
  std::error_code ec;
  for (const char* d : scratch) std::filesystem::remove_all(d, ec);
}

}  // namespace transport
