// The steps that put a transport call's work in place or take an
// interrupted one back: each renames or removes a whole entry (a result
// file, the store of self-energies, an LDSP directory). A caller that
// meets a failed step says which files stay where.
#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace transport {

// An entry of that name (file, directory, or link, even a dangling one).
bool entry_exists(const std::string& name);

// The stop's message of a swap step that failed: "ERROR <name>: <what>
// (<the system's reason>); <left>", `left` saying what stays where.
std::string swap_failure(const std::string& name, const std::string& what, const std::error_code& ec,
                         const std::string& left);

// Renames `from` to `to`; the system's error, if any.
std::error_code move_entry(const std::string& from, const std::string& to);

// Removes `name` with everything under it; the system's error, if any.
// Without such an entry there is nothing to do, and no step.
std::error_code remove_entry(const std::string& name);

// A hook called before every step with the step's kind ("move" or
// "remove") and its names (`to` empty for a removal). An error it returns
// is taken as the step's own, and the step is not taken. For tests that
// provoke the failures and interruptions no file system gives on demand;
// none is set in the programs.
using SwapStepHook = std::function<std::error_code(const char* kind, const std::string& from, const std::string& to)>;
void set_swap_step_hook(SwapStepHook hook);

}  // namespace transport
