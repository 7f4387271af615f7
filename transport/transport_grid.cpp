#include "transport/transport_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/free_format_output.h"
#include "common/text_error.h"
#include "common/text_file.h"
#include "common/program_stop.h"

namespace transport {

namespace {

constexpr double ev_per_hartree = 27.2114;
// Twice the Boltzmann constant in Hartree per K: the window reaches two
// thermal energies beyond both chemical potentials.
constexpr double two_k_boltzmann = 6.33366e-06;
// Grid indices are written with six digits in every per-energy file name.
constexpr int max_grid_index = 999999;

// Steps that cover the largest mode energy: nint(r), one more when r
// exceeds it by more than 1e-6 steps.
int mode_steps(std::span<const double> freq, double estep) {
  if (freq.empty()) return 0;
  const double wmax = *std::max_element(freq.begin(), freq.end());
  const double r = wmax / estep;
  int nw = nearest_int(r);
  if (r - nw > 1e-6) ++nw;
  return nw;
}

}  // namespace

int nearest_int(double x) {
  const double r = std::round(x);
  if (!(std::fabs(r) <= 2147483647.0))
    stop_program(to_error, "transport grid: " + std::to_string(x) + " steps do not fit an integer");
  return static_cast<int>(r);
}

TransportGrid make_transport_grid(const GridInputs& in, std::span<const double> freq) {
  TransportGrid g;
  g.emin_bias = in.efermi - in.bias - two_k_boltzmann * in.telec;
  g.emax_bias = in.efermi + two_k_boltzmann * in.telec;
  g.nsteps = nearest_int((g.emax_bias - g.emin_bias) / in.estep);
  g.estep = g.nsteps > 0 ? std::fabs(g.emax_bias - g.emin_bias) / g.nsteps : in.estep;
  g.mu1 = in.efermi;
  g.mu2 = in.efermi - in.bias;
  g.npass = freq.empty() ? 1 : in.maxscb + 1;
  g.nw = mode_steps(freq, g.estep);
  g.nextend = in.maxscb + 2;
  const double extension = static_cast<double>(g.nw) * g.nextend * g.estep;
  g.emin_ex = g.emin_bias - extension;
  g.emax_ex = g.emax_bias + extension;
  const long long ntot = static_cast<long long>(g.nsteps) + 2LL * g.nextend * g.nw;
  if (ntot > max_grid_index)
    stop_program(to_error, "transport grid of " + std::to_string(ntot + 1) +
                   " points: more than the 1000000 that six-digit file names can number; increase the "
                   "energy step in LAYER.DEF");
  g.ntot = static_cast<int>(ntot);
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
