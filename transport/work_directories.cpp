/*
 * Makes the directories of one transport call and removes its scratch ones; every filesystem call
 * takes an error_code, so failures pass without a report.
 */
#include "transport/work_directories.h"

#include <filesystem>
#include <system_error>

namespace transport {

namespace {

// Shared by both functions, so the directories that are made are the ones that get removed.
constexpr const char* scratch[] = {"SelfPhGreat", "SelfPhLess", "GL", "GG"};

}  // namespace

void prepare_directories(bool rebuild_store) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (rebuild_store) {
    // Removing the directory before recreating it leaves SelfEneR empty for the rebuild.
    fs::remove_all("SelfEneR", ec);
    fs::create_directory("SelfEneR", ec);
  }
  for (const char* d : scratch) fs::create_directories(d, ec);
  for (const char* d : {"current", "POWER"}) fs::create_directories(d, ec);
}

void remove_scratch_directories() {
  std::error_code ec;
  for (const char* d : scratch) std::filesystem::remove_all(d, ec);
}

}  // namespace transport
