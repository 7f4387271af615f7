/*
 * Runs the self-consistent phonon-population loop and writes its result files. Each step reopens
 * the staged Itot and cinout files, runs the Born loop with the current populations, turns each
 * mode's absorption and emission sums into a steady-state balance, and checks that every value is
 * finite before printing it. From the second step on, it mixes new and old populations and
 * measures the relative change of the total power. One BornSums lives across all steps, and
 * write_power_results reads the last step's result together with the mixed populations left in
 * m.nq.
 */
#include "transport/driver/population_loop.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_file.h"
#include "transport/driver/call_results.h"
#include "transport/negf/finite_results.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

// Converts watts to nanowatts for the power columns and the printed total power.
constexpr double nw_per_w = 1e9;

int count_curdens(const ModeTables& m) { return static_cast<int>(std::count(m.curdens.begin(), m.curdens.end(), 1)); }

void print_statistics(LineSink& out, const ModeTables& m, const std::vector<ModeBalance>& b) {
  static const Layout row("(I3,TR4,F9.4,TR3,E10.4,TR2,E10.4,TR2,E10.4,TR2,E10.4,TR2,E10.4)");
  // Without selected modes, neither the header nor any rows are printed.
  if (m.freq.empty()) return;
  list_write(out, "Index", "  w(cm^1)  ", "  N. Phonon  ", "    Eq     ", "     Aq    ", "      Rq     ",
             "   Power(nW)  ");
  for (std::size_t q = 0; q < m.freq.size(); ++q)
    fmt_write(out, row, static_cast<int>(q + 1), m.freq[q] * wavenumber_per_hartree, m.nq[q], b[q].eq, b[q].aq, b[q].rq,
              b[q].power * nw_per_w);
}

// A value of the population loop, before it is printed or written: one
// that is not finite stops the run; describe() names it.
template <class Describe>
void require_finite(double v, const Describe& describe) {
  // A message returned by not_finite stops the run with an error; otherwise nothing happens.
  if (const auto message = not_finite(v, "transport", describe)) stop_program(StopKind::error, to_error, *message);
}

// A quantity of one mode (1-based q) in population step s.
void require_finite_mode(double v, const char* quantity, std::size_t q, int s) {
  require_finite(v, [&] {
    return std::string("the ") + quantity + " of mode " + std::to_string(q) + " in population step " +
           std::to_string(s);
  });
}

// The rates, populations and powers of step s and its current, before they
// are printed and written.
void require_finite_step(const std::vector<ModeBalance>& modes, double ptot, double current, int s) {
  // q counts from 1, so messages name the same mode numbers as the printed table.
  for (std::size_t q = 1; q <= modes.size(); ++q) {
    const ModeBalance& b = modes[q - 1];
    for (const auto& [quantity, v] :
         {std::pair{"emission rate", b.eq}, std::pair{"absorption rate", b.aq}, std::pair{"population", b.nq},
          std::pair{"net rate into the bath", b.rq}, std::pair{"power", b.power}})
      require_finite_mode(v, quantity, q, s);
  }
  const auto step = [&](const char* what) { return std::string(what) + " in population step " + std::to_string(s); };
  require_finite(ptot, [&] { return step("the total power"); });
  require_finite(current, [&] { return step("the total current"); });
}

// Relative change of the total power; shown as 0 when both are 0 (0/0:
// nothing changed and nothing can change, so the loop ends at that step).
double relative_change(double pold, double ptot) {
  // Worked example: pold 2e-9 and ptot 1.5e-9 give scale 2e-9 and change 0.25, printed as ErrorP=
  // 25 %.
  const double scale = std::max(std::fabs(ptot), std::fabs(pold));
  return scale == 0.0 ? 0.0 : std::fabs(pold - ptot) / scale;
}

}  // namespace

TextFile& open_new_text(const std::string& name) {
  TextFile& f = TextFile::open(name);
  f.rewind();
  f.truncate();
  return f;
}

void print_population_banners(LineSink& out, int maxscpp, int npass) {
  list_write(out, "Max number of SCPP iterations:", maxscpp);
  list_write(out);
  list_write(out, " **************COMPUTE NEGF AND POWER DISSIPATED***************");
  list_write(out);
  if (npass > 1) {
    for (int i = 0; i < 3; ++i) list_write(out);
    list_write(out, " START SELF-CONSISTENT PHONON POPULATION");
    for (int i = 0; i < 2; ++i) list_write(out);
  }
}

double total_current(double itot, double estep) { return itot * estep * curfac; }

PopulationResult run_population_loop(const PopulationSettings& set, ModeTables& m, const BornRun& born, LineSink& out) {
  const std::size_t nmodes = m.freq.size();
  PopulationResult r;
  r.modes.assign(nmodes, ModeBalance{});
  // error_p starts at 1, so a first step runs only when scpptol is below 1; otherwise no step runs
  // and the modes stay zero.
  double error_p = 1.0, pold = 0.0;
  bool more = error_p > set.scpptol;
  BornSums sums;
  sums.aqsum.assign(nmodes, 0.0);
  sums.eqsum.assign(nmodes, 0.0);
  for (int s = 1; more && s <= set.maxscpp; ++s) {
    // The files are reopened and truncated each step, so only the last step's rows remain in them.
    TextFile* itot = set.calccurrent ? &open_new_text(staged(itot_result)) : nullptr;
    TextFile* cinout = nullptr;
    if (count_curdens(m) > 0) {
      cinout = &open_new_text(staged(cinout_result));
      // The first line of cinout is the number of modes whose traces it holds.
      list_write(*cinout, count_curdens(m));
    }
    if (set.npass > 1) {
      list_write(out);
      list_write(out, "************************   STEP: ", s, "  ******************");
      list_write(out);
    }
    // The old populations are kept for mixing, because balance_mode overwrites m.nq with unmixed
    // values.
    const std::vector<double> nqold = m.nq;
    born(m.nq, sums, itot, cinout);
    list_write(out);
    list_write(out, "POWER STATISTICS:");
    double ptot = 0.0;
    for (std::size_t q = 0; q < nmodes; ++q) {
      r.modes[q] = balance_mode(sums.aqsum[q], sums.eqsum[q], set.estep, m.freq[q], m.jq[q], m.nq0[q]);
      // In step 1 there is no mixing, so the first balanced populations are taken whole.
      m.nq[q] = r.modes[q].nq;
    }
    list_write(out);
    for (const ModeBalance& b : r.modes) ptot += b.power;
    require_finite_step(r.modes, ptot, total_current(sums.itot, set.estep), s);
    print_statistics(out, m, r.modes);
    list_write(out);
    list_write(out, "Total current= ", total_current(sums.itot, set.estep), " A");
    list_write(out, "Power= ", ptot * nw_per_w, " nW");
    if (s > 1) {
      error_p = relative_change(pold, ptot);
      list_write(out);
      list_write(out, "ErrorP= ", 100.0 * error_p, " %");
      list_write(out);
      for (std::size_t q = 0; q < nmodes; ++q) {
        // Worked example: with popmix 0.3, a new value of 10 and an old value of 4 give 0.3 x 10 +
        // 0.7 x 4 = 5.8.
        m.nq[q] = set.popmix * m.nq[q] + (1.0 - set.popmix) * nqold[q];
        require_finite_mode(m.nq[q], "mixed population", q + 1, s);
      }
      // The loop also stops when both totals are 0, because their change is 0/0 and is shown as 0.
      more = error_p > set.scpptol && (pold != 0.0 || ptot != 0.0);
    }
    // With maxscpp 1, pold is never needed, since the loop cannot reach a second step.
    if (set.maxscpp > 1) pold = ptot;
    if (cinout) cinout->close();
    if (itot) itot->close();
  }
  r.itot = sums.itot;
  return r;
}

void write_power_results(const PopulationSettings& set, const ModeTables& m, const PopulationResult& r) {
  static const Layout row("(I3,TR4,F9.4,TR3,TR1,E12.6,TR1,E12.6,TR1,E12.6,TR4,E12.6)");
  TextFile& current = open_new_text(staged(current_result));
  // current.dat holds one line: the bias in eV and the total current in amperes.
  list_write(current, set.bias * ev_per_hartree, total_current(r.itot, set.estep));
  current.close();
  TextFile& power = open_new_text(staged(power_result));
  for (std::size_t q = 0; q < m.freq.size(); ++q)
    fmt_write(power, row, static_cast<int>(q + 1), m.freq[q] * wavenumber_per_hartree, r.modes[q].eq, r.modes[q].aq,
              r.modes[q].power * nw_per_w, m.nq[q]);
  power.close();
  TextFile& config = open_new_text(staged(config_result));
  // config.dat holds only the number of selected modes.
  list_write(config, static_cast<int>(m.freq.size()));
  config.close();
}

}  // namespace transport
