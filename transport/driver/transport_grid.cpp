#include "transport/driver/transport_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

// Grid indices are written with six digits in every per-energy file name.
constexpr int max_grid_index = 999999;

// The largest mode energy by magnitude: the lookups at E - w and E + w
// reach as far for a mode of negative energy as for a positive one (tesk
// hands the driver positive energies only; the grid stays sound whatever
// the sign).
double largest_mode_energy(std::span<const double> freq) {
  double wmax = 0.0;
  for (double w : freq) wmax = std::max(wmax, std::fabs(w));
  return wmax;
}

// Steps that cover the largest mode energy, r = wmax / estep of them, with
// room to spare: the Born loop looks up the grid at E - w and E + w from
// every inner point, so nw x estep must lie beyond wmax by more than the
// rounding of these energies, or the last inner point would ask for a
// point past the grid's end. A step count within 1e-6 of a whole number n
// (below, on or above it) is taken as n and gets n + 1 steps; any other r
// gets the whole number above it. As a double, so that a count beyond any
// integer is still seen.
double mode_steps(std::span<const double> freq, double estep) {
  if (freq.empty()) return 0.0;
  const double r = largest_mode_energy(freq) / estep;
  return std::floor(r + 1e-6) + 1.0;
}

std::string ev_text(double hartree) { return message_number(hartree * ev_per_hartree) + " eV"; }

std::string count_text(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", n);
  return text;
}

// What makes a grid too large, from the larger of its two parts: the bias
// window of nsteps steps (the bias, widened by two thermal energies on each
// side), or its extension by maxscb + 2 stretches of nw steps on each side
// (the Born iterations, or the largest mode energy that nw steps cover).
std::string grid_size_cause(const GridInputs& in, double estep, double nsteps, double wmax, double nw) {
  const double stretches = double(in.maxscb) + 2.0;
  const std::string steps = " steps of " + ev_text(estep);
  if (nsteps >= 2.0 * stretches * nw) {
    const double thermal = 2.0 * two_hartree_per_kelvin * in.telec;
    const std::string window = ev_text(std::fabs(in.bias + thermal));
    if (thermal > std::fabs(in.bias))
      return "the electron temperature of " + message_number(in.telec) + " K widens the bias window to " + window +
             ", " + count_text(nsteps) + steps + "; lower the temperature or increase the energy step in LAYER.DEF";
    return "the bias window of " + window + " (bias " + ev_text(in.bias) + ") takes " + count_text(nsteps) + steps +
           "; increase the energy step in LAYER.DEF";
  }
  const std::string extension =
      "the grid extends on each side by " + count_text(stretches) + " (Born iterations + 2) stretches of ";
  if (stretches >= nw)
    return count_text(in.maxscb) + " Born iterations in LAYER.DEF: " + extension + "the " + count_text(nw) + steps +
           " that cover the largest mode energy; lower the number of Born iterations";
  return "the largest mode energy, " + message_number(wmax * wavenumber_per_hartree) + " 1/cm, takes " +
         count_text(nw) + steps + ", and " + extension +
         "them; check the wavenumbers of the selected modes in ev.out, or increase the energy step in LAYER.DEF";
}

// Stops unless the grid points 0..ntot fit the six-digit file names,
// naming what makes the grid that large.
void check_grid_points(const GridInputs& in, double estep, double nsteps, std::span<const double> freq, double nw) {
  const double ntot = nsteps + 2.0 * (double(in.maxscb) + 2.0) * nw;
  if (!(ntot > max_grid_index)) return;
  stop_program(StopKind::error, to_error,
               "transport grid of " + count_text(ntot + 1.0) +
                   " points: more than the 1000000 that six-digit file names can number; " +
                   grid_size_cause(in, estep, nsteps, largest_mode_energy(freq), nw));
}

// The largest step, as a fraction of the smallest selected mode energy w,
// that gives results near the step's limit. The interpolation at E -+ w
// misses the curvature of the stored functions by at most (step / w)^2 / 8
// of their variation over w, 0.5 % at w / 5. On the junction example
// (lowest mode 9.8 meV) the power that the grid alone makes a junction
// dissipate at zero bias falls as the step squared: 0.80 nW at a step of
// 10 meV, 0.062 nW at 2 meV (w / 5), 0.0044 nW at 0.5 meV, a few tenths of
// a percent of what the junction dissipates at 0.1 V from w / 5 on.
constexpr double steps_per_mode_energy = 5.0;

// The fewest grid points of a bias window of positive width: its two
// thermal edges and the plateau between them need a point each, and the
// current, a sum over the window's points, a few more.
constexpr int few_window_points = 5;

void warn_once(const std::string& text) {
  static std::set<std::string> given;
  if (given.insert(text).second) TextFile::standard_error().put(text, true);
}

}  // namespace

void warn_coarse_grid(const TransportGrid& g, std::span<const double> freq, long estep_line) {
  const std::string where = "WARNING LAYER.DEF line " + std::to_string(estep_line) + ": the energy step " +
                            ev_text(g.estep) + " (as the grid takes it)";
  if (!freq.empty()) {
    const double wmin = *std::min_element(freq.begin(), freq.end());
    if (g.estep > wmin / steps_per_mode_energy)
      warn_once(where + " is above a fifth of the smallest selected mode energy, " + ev_text(wmin) + " (" +
                message_number(wmin * wavenumber_per_hartree) +
                " 1/cm): the lookups at E -+ w break detailed balance by an error that grows as the step squared; "
                "check the power and current with a smaller step");
  }
  const int points = g.nsteps + 1;
  if (g.emax_bias > g.emin_bias && points < few_window_points)
    warn_once(where + " leaves " + std::to_string(points) + " grid point(s) in the bias window of " +
              ev_text(g.emax_bias - g.emin_bias) + ": the current is a sum over them; take a smaller step");
}

int nearest_int(double x) {
  const double r = std::round(x);
  if (!(std::fabs(r) <= 2147483647.0))
    stop_program(StopKind::error, to_error, "transport grid: " + std::to_string(x) + " steps do not fit an integer");
  return static_cast<int>(r);
}

TransportGrid make_transport_grid(const GridInputs& in, std::span<const double> freq) {
  TransportGrid g;
  g.emin_bias = in.efermi - in.bias - two_hartree_per_kelvin * in.telec;
  g.emax_bias = in.efermi + two_hartree_per_kelvin * in.telec;
  const double steps = (g.emax_bias - g.emin_bias) / in.estep;
  if (!std::isfinite(steps))
    stop_program(StopKind::error, to_error,
                 "transport grid: the energy step of LAYER.DEF gives no finite number of steps across "
                 "the bias window");
  // The counts in doubles first: a grid too large for the file names is
  // refused before any of them overflows an integer.
  const double nsteps = std::round(steps);
  g.estep = nsteps > 0.0 ? std::fabs(g.emax_bias - g.emin_bias) / nsteps : in.estep;
  const double nw = mode_steps(freq, g.estep);
  check_grid_points(in, g.estep, nsteps, freq, nw);
  g.nsteps = nearest_int(nsteps);
  g.mu1 = in.efermi;
  g.mu2 = in.efermi - in.bias;
  g.npass = freq.empty() ? 1 : in.maxscb + 1;
  g.nw = nearest_int(nw);
  // Without modes nw = 0 and the window is not extended, whatever maxscb.
  g.nextend = freq.empty() ? 0 : in.maxscb + 2;
  const double extension = static_cast<double>(g.nw) * g.nextend * g.estep;
  g.emin_ex = g.emin_bias - extension;
  g.emax_ex = g.emax_bias + extension;
  // At most 999999 (checked above); a negative count means no grid point.
  g.ntot = static_cast<int>(std::max<long long>(g.nsteps + 2LL * g.nextend * g.nw, INT_MIN));
  return g;
}

void print_grid_report(LineSink& out, const TransportGrid& g, double bias) {
  list_write(out, "Initializations ...");
  list_write(out, "Emin_ex=", g.emin_ex * ev_per_hartree, g.emin_bias * ev_per_hartree);
  list_write(out, "Emax_ex=", g.emax_ex * ev_per_hartree, g.emax_bias * ev_per_hartree);
  list_write(out, "N. of steps=", g.nsteps, g.nw);
  list_write(out, "Total N. of steps=", g.ntot);
  list_write(out, "Bias ", bias * ev_per_hartree, " eV");
}

}  // namespace transport
