// The energy grid: bias window, adjusted step, mode steps and extension.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "support/stop_message.h"
#include "transport/driver/transport_grid.h"
#include "transport/negf/interpolation.h"

using namespace cmn;

namespace {

using transport::GridInputs;
using transport::make_transport_grid;
using transport::TransportGrid;

constexpr double kb2 = 6.33366e-06;  // two Boltzmann constants, Hartree per K

TEST(TransportGrid, WindowStepAndExtension) {
  struct Case {
    const char* what;
    GridInputs in;
    std::vector<double> freq_in_steps;  // mode energies as multiples of the adjusted step
    int nsteps, nw, npass, ntot;
    bool step_as_read;
  };
  const double b = 0.01;
  const Case cases[] = {
      {"no modes: the bias window alone", {0.0, b, 0.001, 0.0, 2}, {}, 10, 0, 1, 10, false},
      {"mode of exactly three steps takes four", {0.0, b, 0.001, 0.0, 0}, {3.0}, 10, 4, 1, 26, false},
      {"a mode just past three steps takes four", {0.0, b, 0.001, 0.0, 0}, {3.000002, 1.0}, 10, 4, 1, 26, false},
      {"2.6 steps round to three", {0.0, b, 0.001, 0.0, 0}, {2.6}, 10, 3, 1, 22, false},
      {"maxscb 2, five mode steps: four stretches per side", {0.0, b, 0.001, 0.0, 2}, {4.5}, 10, 5, 3, 50, false},
      {"step rounded to fit the window", {0.1, b, 0.0011, 300.0, 1}, {}, 13, 0, 1, 13, false},
      {"empty window keeps the step", {0.2, 0.0, 0.001, 0.0, 1}, {1.5}, 0, 2, 2, 12, true},
      {"negative window keeps the step", {0.2, -b, 0.001, 0.0, 1}, {}, -10, 0, 1, -10, true},
      // Without modes maxscb has no effect: one pass, no extension.
      {"no modes, Born iterations below 0", {0.0, b, 0.001, 0.0, -5}, {}, 10, 0, 1, 10, false},
      // The lookups at E - w and E + w of a mode of negative energy (a
      // translation or rotation selected) reach as far as its magnitude.
      {"a mode of minus three steps takes four", {0.0, b, 0.001, 0.0, 0}, {-3.0}, 10, 4, 1, 26, false},
      {"modes of both signs: the larger magnitude", {0.0, b, 0.001, 0.0, 2}, {1.0, -4.5}, 10, 5, 3, 50, false},
      {"a mode of zero energy takes one step", {0.0, b, 0.001, 0.0, 0}, {0.0}, 10, 1, 1, 14, false},
  };
  for (const Case& c : cases) {
    // The adjusted step is known before the modes: lay out once without them.
    const double step = make_transport_grid(c.in, {}).estep;
    std::vector<double> freq;
    for (double r : c.freq_in_steps) freq.push_back(r * step);
    const TransportGrid g = make_transport_grid(c.in, freq);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g.nsteps, c.nsteps);
    EXPECT_EQ(g.nw, c.nw);
    EXPECT_EQ(g.npass, c.npass);
    EXPECT_EQ(g.nextend, c.freq_in_steps.empty() ? 0 : c.in.maxscb + 2);
    EXPECT_EQ(g.ntot, c.ntot);
    EXPECT_EQ(g.emin_bias, c.in.efermi - c.in.bias - kb2 * c.in.telec);
    EXPECT_EQ(g.emax_bias, c.in.efermi + kb2 * c.in.telec);
    EXPECT_EQ(g.mu1, c.in.efermi);
    EXPECT_EQ(g.mu2, c.in.efermi - c.in.bias);
    if (c.step_as_read)
      EXPECT_EQ(g.estep, c.in.estep);
    else
      EXPECT_DOUBLE_EQ(g.estep * g.nsteps, g.emax_bias - g.emin_bias);
    EXPECT_EQ(g.emin_ex, g.emin_bias - double(g.nw) * g.nextend * g.estep);
    EXPECT_EQ(g.emax_ex, g.emax_bias + double(g.nw) * g.nextend * g.estep);
    EXPECT_EQ(g.inner_first(), g.nw);
    EXPECT_EQ(g.inner_last(), g.ntot - g.nw);
  }
}

// The Born loop looks up the lesser and greater functions at E - w and
// E + w from every inner point: with nw steps just covering the largest
// mode energy, the last inner point asked for a grid point past ntot. A
// step count on a whole number n, or within 1e-6 of it on either side,
// gets n + 1 steps; every shifted energy then lies in a cell whose two
// points are on the grid, with no warning. (A count a rounding below n
// needs the extra step as well: with n steps E + w may round past the
// last point.)
TEST(TransportGrid, ModeStepsKeepTheShiftedEnergiesInsideTheGrid) {
  struct Case {
    const char* what;
    double r;  // largest mode energy in adjusted steps
    int nw;
  };
  const Case cases[] = {
      {"exactly three steps", 3.0, 4},
      {"above three by less than 1e-6 steps", 3.0 + 5e-7, 4},
      {"above three by rounding", 3.0 + 1e-14, 4},
      {"above three by more than 1e-6 steps", 3.0 + 2e-6, 4},
      {"below three by rounding", 3.0 - 1e-14, 4},
      {"below three by less than 1e-6 steps", 3.0 - 5e-7, 4},
      {"below three by more than 1e-6 steps", 3.0 - 2e-6, 3},
      {"2.6 steps", 2.6, 3},
      {"a mode of almost no energy", 1e-9, 1},
  };
  const GridInputs in{-0.17, 0.0037, 0.00037, 300.0, 1};
  const double step = make_transport_grid(in, {}).estep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> freq{0.25 * step, c.r * step};
    const TransportGrid g = make_transport_grid(in, freq);
    EXPECT_EQ(g.nw, c.nw);
    const transport::EnergyGrid cells{g.emin_ex, g.emax_ex, g.estep};
    StringSink warnings;
    for (int j = g.inner_first(); j <= g.inner_last(); ++j)
      for (double w : freq)
        for (double x : {g.energy(j) - w, g.energy(j) + w}) {
          const transport::GridCell cell = transport::interpolation_cell(x, cells, warnings);
          EXPECT_GE(cell.j, 0) << "j=" << j;
          EXPECT_LE(cell.j + 1, g.ntot) << "j=" << j;
        }
    EXPECT_EQ(warnings.str(), "");
  }
}

TEST(TransportGrid, NearestIntRoundsHalvesAwayFromZero) {
  const std::pair<double, int> cases[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.0, 0}};
  for (auto [x, n] : cases) EXPECT_EQ(transport::nearest_int(x), n) << x;
}

TEST(TransportGrid, ReportLines) {
  StringSink out;
  const TransportGrid g = make_transport_grid({0.0, 0.01, 0.001, 0.0, 2}, std::vector<double>{0.0045});
  transport::print_grid_report(out, g, 0.01);
  EXPECT_EQ(out.str(),
            " Initializations ...\n"
            " Emin_ex= -0.816342000000000      -0.272114000000000     \n"
            " Emax_ex=  0.544228000000000       0.000000000000000E+000\n"
            " N. of steps=          10           5\n"
            " Total N. of steps=          50\n"
            " Bias   0.272114000000000      eV\n");
}

// Every per-energy file name numbers its grid point with six digits: at
// most 1000000 points (ntot = 999999). Larger grids, and steps that give no
// count at all, are refused with a message instead of names that overflow
// or integer counts that wrap; the message names what makes the grid that
// large: the bias window (the bias, or the electron temperature that
// widens it), or its extension on each side (the Born iterations, or the
// largest mode energy).
TEST(TransportGrid, GridBeyondSixDigitNamesStops) {
  struct Case {
    const char* what;
    GridInputs in;
    std::vector<double> freq;
    std::string message;  // empty: accepted with ntot = 999999
  };
  const std::string beyond = " points: more than the 1000000 that six-digit file names can number; ";
  const std::string no_count =
      "transport grid: the energy step of LAYER.DEF gives no finite number of steps across the bias window\n";
  const int int_max = std::numeric_limits<int>::max();
  const Case cases[] = {
      {"999999 steps: the last name is 999999", {0.0, 0.999999, 1e-6, 0.0, 0}, {}, ""},
      {"1000000 steps",
       {0.0, 1.0, 1e-6, 0.0, 0},
       {},
       "transport grid of 1000001" + beyond +
           "the bias window of 27.2114 eV (bias 27.2114 eV) takes 1000000 steps of 2.72114e-05 eV; increase the "
           "energy step in LAYER.DEF\n"},
      {"a bias window of 1 Hartree in steps of 1e-7",
       {0.0, 1.0, 1e-7, 0.0, 0},
       {},
       "transport grid of 10000001" + beyond +
           "the bias window of 27.2114 eV (bias 27.2114 eV) takes 10000000 steps of 2.72114e-06 eV; increase the "
           "energy step in LAYER.DEF\n"},
      {"an electron temperature of 1e300 K",
       {0.0, 0.01, 0.001, 1e300, 0},
       {0.005},
       "transport grid of 1.266732e+298" + beyond +
           "the electron temperature of 1e+300 K widens the bias window to 3.44696e+296 eV, 1.266732e+298 steps of "
           "0.0272114 eV; lower the temperature or increase the energy step in LAYER.DEF\n"},
      // 10 window steps and twice two stretches of 250000 steps.
      {"a mode of 250000 steps",
       {0.0, 0.01, 0.001, 0.0, 0},
       {249.9995},
       "transport grid of 1000011" + beyond +
           "the largest mode energy, 5.48686e+07 1/cm, takes 250000 steps of 0.0272114 eV, and the grid extends on "
           "each side by 2 (Born iterations + 2) stretches of them; check the wavenumbers of the selected modes in "
           "ev.out, or increase the energy step in LAYER.DEF\n"},
      {"a mode of 1e300 1/cm",
       {0.0, 0.01, 0.001, 0.0, 0},
       {1e300 / 219475.0},
       "transport grid of 1.8225310399817748e+298" + beyond +
           "the largest mode energy, 1e+300 1/cm, takes 4.5563275999544371e+297 steps of 0.0272114 eV, and the grid "
           "extends on each side by 2 (Born iterations + 2) stretches of them; check the wavenumbers of the "
           "selected modes in ev.out, or increase the energy step in LAYER.DEF\n"},
      {"2e9 Born iterations",
       {0.0, 0.01, 0.001, 0.0, 2000000000},
       {0.005},
       "transport grid of 24000000035" + beyond +
           "2000000000 Born iterations in LAYER.DEF: the grid extends on each side by 2000000002 (Born iterations + "
           "2) stretches of the 6 steps of 0.0272114 eV that cover the largest mode energy; lower the number of "
           "Born iterations\n"},
      // The stretch count maxscb + 2 is beyond any integer.
      {"the largest maxscb with a one-step mode",
       {0.0, 0.01, 0.001, 0.0, int_max},
       {0.0005},
       "transport grid of 4294967309" + beyond +
           "2147483647 Born iterations in LAYER.DEF: the grid extends on each side by 2147483649 (Born iterations + "
           "2) stretches of the 1 steps of 0.0272114 eV that cover the largest mode energy; lower the number of "
           "Born iterations\n"},
      {"zero step across a window", {0.0, 0.01, 0.0, 0.0, 0}, {0.01}, no_count},
      {"zero step across an empty window", {0.0, 0.0, 0.0, 0.0, 0}, {0.01}, no_count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.message.empty()) {
      EXPECT_EQ(make_transport_grid(c.in, c.freq).ntot, 999999);
    } else {
      EXPECT_EQ(testing_support::stop_message([&] { make_transport_grid(c.in, c.freq); }), c.message);
    }
  }
}

}  // namespace
