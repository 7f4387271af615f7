// The self-consistent phonon-population loop: each step runs the Born loop
// with the current populations, balances the rates of every mode, prints the
// power statistics, and mixes the populations, until the total power stops
// changing (relative change not above scpptol, or a total power of 0 in two
// steps in a row, whose relative change is 0/0) or maxscpp steps are made.
// Afterwards the results go to current/current.dat, POWER/power.dat and
// POWER/config.dat. Every result file is written beside its place
// (transport/driver/call_results.h). A rate, population or power that is not finite (no
// steady state, or inputs beyond reason) ends the run with an error naming
// the quantity, the mode and the step, before it is printed or written.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "transport/driver/power_balance.h"

namespace cmn {
class LineSink;
class TextFile;
}  // namespace cmn

namespace transport {

using cmn::LineSink;
using cmn::TextFile;

struct PopulationSettings {
  int maxscpp = 0;       // largest number of steps
  double popmix = 0.0;   // weight of the new populations in the mixing
  double scpptol = 0.0;  // tolerance of the relative change of the total power
  int npass = 0;         // passes of the Born loop (banners only when > 1)
  bool calccurrent = false;
  double estep = 0.0;  // grid step (Hartree)
  double bias = 0.0;   // bias (Hartree), for current/current.dat
};

// The selected modes: energies (Hartree), damping rates (1/s), bath
// populations and cinout flags; nq is the population the loop iterates.
struct ModeTables {
  std::vector<double> freq, jq, nq0, nq;
  std::vector<int> curdens;
};

// What one run of the Born loop leaves: per-mode absorption and emission
// sums of its last pass, and the summed current contributions (which keep
// their value when the loop made no pass).
struct BornSums {
  std::vector<double> aqsum, eqsum;
  double itot = 0.0;
};

// One run of the Born loop with populations nq; rows of current/Itot.dat and
// current/cinout.dat go to the sinks that are given (null: none).
using BornRun = std::function<void(std::span<const double> nq, BornSums& sums, LineSink* itot, LineSink* cinout)>;

// Factor from the summed current per unit energy times the grid step
// (atomic units) to amperes.
inline constexpr double curfac = 0.00210841764;

struct PopulationResult {
  std::vector<ModeBalance> modes;  // rates and power of the last step (0 when no step ran)
  double itot = 0.0;               // summed current contributions of the last Born pass
};

// The loop limits and banners printed before the store is built.
void print_population_banners(LineSink& out, int maxscpp, int npass);

PopulationResult run_population_loop(const PopulationSettings& set, ModeTables& modes, const BornRun& born,
                                     LineSink& out);

// The Landauer current in amperes: itot x estep x curfac.
double total_current(double itot, double estep);

// current/current.dat, POWER/power.dat and POWER/config.dat (staged).
void write_power_results(const PopulationSettings& set, const ModeTables& modes, const PopulationResult& r);

// Opens `name` as a new text file: what is written replaces an old one,
// which stays whole until the file is closed (or flushed).
TextFile& open_new_text(const std::string& name);

}  // namespace transport
