// Linked with tesk's main into the program tesk_swap_faults, for the tests:
// before main runs, the hook of the transport call's swap steps is set
// from the environment, so that a test can make a step fail or kill the
// program there.
//
//   TESK_SWAP_LOG=<file>    appends "<n> <kind> <from> [<to>]" for every step
//                           (n counts the steps from 1, kind is move or remove)
//   TESK_SWAP_FAULT=<rule>[;<rule>...], a rule <step>=<what>:
//     <step>  the step's number, or "<kind> <from>" for every such step
//     <what>  kill (SIGKILL before the step), or the error the step meets
//             instead of being taken: EIO, ENOSPC, ENOENT, EACCES, EBUSY
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "transport/driver/swap_step.h"

namespace {

struct Rule {
  std::string step;
  std::string what;
};

std::vector<Rule> rules_of(const char* text) {
  std::vector<Rule> rules;
  std::istringstream in(text ? text : "");
  std::string item;
  while (std::getline(in, item, ';')) {
    const auto eq = item.find('=');
    if (eq != std::string::npos) rules.push_back({item.substr(0, eq), item.substr(eq + 1)});
  }
  return rules;
}

std::error_code act(const std::string& what) {
  static const std::map<std::string, std::errc> errors = {{"EIO", std::errc::io_error},
                                                          {"ENOSPC", std::errc::no_space_on_device},
                                                          {"ENOENT", std::errc::no_such_file_or_directory},
                                                          {"EACCES", std::errc::permission_denied},
                                                          {"EBUSY", std::errc::device_or_resource_busy}};
  if (what == "kill") std::raise(SIGKILL);
  const auto e = errors.find(what);
  if (e == errors.end()) {
    std::fprintf(stderr, "tesk_swap_faults: unknown fault %s\n", what.c_str());
    std::abort();
  }
  return std::make_error_code(e->second);
}

[[maybe_unused]] const bool installed = [] {
  const char* log = std::getenv("TESK_SWAP_LOG");
  const std::string log_name = log ? log : "";
  transport::set_swap_step_hook([log_name, rules = rules_of(std::getenv("TESK_SWAP_FAULT")), n = 0](
                                    const char* kind, const std::string& from, const std::string& to) mutable {
    ++n;
    if (!log_name.empty())
      if (std::FILE* f = std::fopen(log_name.c_str(), "a")) {
        std::fprintf(f, "%d %s %s%s%s\n", n, kind, from.c_str(), to.empty() ? "" : " ", to.c_str());
        std::fclose(f);
      }
    for (const Rule& r : rules)
      if (r.step == std::to_string(n) || r.step == std::string(kind) + " " + from) return act(r.what);
    return std::error_code();
  });
  return true;
}();

}  // namespace
