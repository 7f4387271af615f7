/*
 * Runs the renames and removals of swap steps through std::filesystem calls that report an
 * error_code instead of throwing. Before each step, a process-wide hook can veto it by returning
 * an error of its own.
 */
#include "transport/driver/swap_step.h"

#include <filesystem>
#include <utility>

namespace transport {

namespace {

namespace fs = std::filesystem;

SwapStepHook& hook() {
  static SwapStepHook h;
  return h;
}

std::error_code hooked(const char* kind, const std::string& from, const std::string& to) {
  return hook() ? hook()(kind, from, to) : std::error_code();
}

}  // namespace

bool entry_exists(const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link still counts as an existing entry.
  return fs::exists(fs::symlink_status(name, ec));
}

std::string swap_failure(const std::string& name, const std::string& what, const std::error_code& ec,
                         const std::string& left) {
  return "ERROR " + name + ": " + what + " (" + ec.message() + "); " + left;
}

std::error_code move_entry(const std::string& from, const std::string& to) {
  std::error_code ec = hooked("move", from, to);
  if (!ec) fs::rename(from, to, ec);
  return ec;
}

std::error_code remove_entry(const std::string& name) {
  // This test comes before the hook, so removing an absent entry neither calls the hook nor fails.
  if (!entry_exists(name)) return {};
  std::error_code ec = hooked("remove", name, "");
  if (!ec) fs::remove_all(name, ec);
  return ec;
}

void set_swap_step_hook(SwapStepHook h) { hook() = std::move(h); }

}  // namespace transport
