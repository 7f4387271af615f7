#include "transport/driver/mode_inputs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "transport/negf/distribution.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

// Hartree to wavenumber (1/cm) of the mode tables.

void require_file(const char* name) {
  if (!TextFile::exists(name))
    stop_program(StopKind::error, to_error, std::string("ERROR file ") + name + " not found");
}

double read_one_double(TextFile& f) {
  double v = 0.0;
  ListReader(f) >> v;
  return v;
}

// How far below 0, relative to the largest rate read, a damping rate may
// lie and still be taken as 0 by rounding. The phonon stage forms a rate as
// a sum over the molecule's degrees of freedom (at most 3 x 600) of
// products of mode-vector components and the contact's self-energy: its
// rounding is at most about 1800 x 1.1e-16 = 2e-13 of the size of its
// terms, and the terms of a mode that barely couples to the contact (where
// -0 and values a few 1e-16 below 0 come out) are far smaller than the
// largest rate. A rate with the wrong sign is of the size of the rates
// themselves.
constexpr double rate_rounding = 1e-12;

struct ReadRate {
  double value = 0.0;
  long line = 0;
};

// A negative rate is refused unless it is rounding of a rate that is 0.
void check_rates(const std::vector<ReadRate>& rates) {
  double largest = 0.0;
  for (const ReadRate& r : rates) largest = std::max(largest, std::fabs(r.value));
  for (const ReadRate& r : rates)
    if (r.value < -rate_rounding * largest)
      refuse_input("Jq.dat", r.line,
                   "damping rate " + message_number(r.value) +
                       " below 0 (more than rounding: the largest rate read is " + message_number(largest) + ")");
}

}  // namespace

std::vector<int> report_current_density(LineSink& out, std::span<const SelectedMode> modes) {
  std::vector<int> curdens(modes.size(), 0);
  list_write(out, "Current density will be computed for modes:");
  bool any = false;
  for (std::size_t q = 0; q < modes.size(); ++q) {
    if (modes[q].curdens != 1) continue;
    curdens[q] = 1;
    any = true;
    list_write(out, modes[q].mode);
  }
  if (!any) list_write(out, "none");
  list_write(out);
  return curdens;
}

std::vector<double> read_jq_file(std::span<const SelectedMode> modes) {
  for (std::size_t q = 1; q < modes.size(); ++q)
    if (modes[q].mode <= modes[q - 1].mode)
      refuse_input("MODES.DEF", modes[q].line,
                   "mode number " + std::to_string(modes[q].mode) + " not above the one before it, " +
                       std::to_string(modes[q - 1].mode) +
                       ": with readjq 1 the rate of mode m is line m of Jq.dat, read forward");
  require_file("Jq.dat");
  TextFile& f = TextFile::open("Jq.dat");
  std::vector<ReadRate> rates;
  int prev = 0;
  for (const SelectedMode& m : modes) {
    for (int skip = 0; skip < m.mode - prev - 1; ++skip) read_line(f);
    const double v = read_one_double(f);
    rates.push_back({v, f.line_number()});
    prev = m.mode;
  }
  f.close();
  check_rates(rates);
  std::vector<double> jq;
  for (const ReadRate& r : rates) jq.push_back(r.value);
  return jq;
}

std::vector<double> select_rates(std::span<const double> rates, std::span<const SelectedMode> modes) {
  std::vector<double> jq;
  for (const SelectedMode& m : modes) {
    if (m.mode < 1 || m.mode > static_cast<int>(rates.size()))
      stop_program(StopKind::error, to_error,
                   "transport: the phonon stage gave " + std::to_string(rates.size()) +
                       " damping rates; selected mode " + std::to_string(m.mode) + " has none");
    jq.push_back(rates[m.mode - 1]);
  }
  return jq;
}

std::vector<double> read_nq0_file(std::size_t selmodes) {
  require_file("Nq0.dat");
  TextFile& f = TextFile::open("Nq0.dat");
  std::vector<double> nq0;
  for (std::size_t q = 0; q < selmodes; ++q) {
    nq0.push_back(read_one_double(f));
    if (nq0.back() < 0.0)
      refuse_input("Nq0.dat", f.line_number(), "population " + message_number(nq0.back()) + " below 0");
  }
  f.close();
  return nq0;
}

std::vector<double> bath_populations(int readnq0, std::vector<double> from_file, std::span<const double> freq,
                                     double tatom, LineSink& out) {
  std::vector<double> nq0;
  if (readnq0 == 1) {
    list_write(out, "Reading Nq0.dat ...");
    nq0 = std::move(from_file);
  } else {
    list_write(out, "Set Bose-Einstein populations ...");
    const double kt_ph = hartree_per_kelvin_transport * tatom;
    for (double w : freq) nq0.push_back(bose_f(w, kt_ph));
  }
  return nq0;
}

void print_mode_table(LineSink& out, std::span<const double> freq, std::span<const double> jq,
                      std::span<const double> nq) {
  static const Layout count_line("(A12,I3,A8)");
  static const Layout row("(I3,TR3,F9.4,TR2,E11.4,TR2,F9.4)");
  const int selmodes = static_cast<int>(freq.size());
  fmt_write(out, count_line, "Current with", selmodes, " mode(s)");
  if (selmodes > 0) {
    list_write(out, " #   Frequency        Jq          Nq0");
    for (int q = 1; q <= selmodes; ++q)
      fmt_write(out, row, q, freq[q - 1] * wavenumber_per_hartree, jq[q - 1], nq[q - 1]);
  }
  list_write(out);
}

}  // namespace transport
