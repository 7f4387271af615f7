#include "tesk/run_modes.h"

#include <algorithm>
#include <array>

namespace tesk {

namespace {

// Modes 6, 7, 17 and 18 are single points (one step of the steepest-descent
// loop without gradient); 7 and 17 are the transport modes. The names are
// printed as they stand, misspelling included ("succesive"): they are the
// program's own output text.
const std::array<RunMode, 9> modes = {{
    {1, "MD relaxation with heat reservoir", {.heatbath = true, .masses = true}},
    {2, "free MD without external constraints", {.freemd = true, .masses = true}},
    {3, "steepest descent relaxation", {.sdrelax = true, .masses = true}},
    {4, "conjugate gradient relaxation", {.cgrelax = true}},
    {5, "constraint conjugate gradient relaxation", {.cgrelax = true, .constraints = true}},
    {6, "Single point computation (energy & forces)", {.sdrelax = true, .single = true, .masses = true}},
    {7,
     "Option 6 + transfer prob. computation",
     {.sdrelax = true, .single = true, .transport = true, .masses = true, .current = true}},
    {17,
     "Save H and S for succesive tavrik",
     {.sdrelax = true, .single = true, .transport = true, .savehs = true, .masses = true, .current = true}},
    // Mode 18: a single point like mode 6 (energy and charges, no gradient,
    // no extra output files of the energy routine) whose name is printed
    // as blanks only.
    {18, "", {.sdrelax = true, .single = true, .masses = true}},
}};

}  // namespace

const RunMode* find_run_mode(int mode) {
  const auto it = std::find_if(modes.begin(), modes.end(), [mode](const RunMode& m) { return m.mode == mode; });
  return it == modes.end() ? nullptr : &*it;
}

}  // namespace tesk
