#include "engine/coupling/mode_selection.h"

#include <cmath>
#include <utility>

#include "common/allocation.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "engine/coupling/coupling_files.h"
#include "engine/definition_files.h"
#include "engine/evaluation_inputs.h"

namespace engine {

using namespace cmn;

namespace {

const Layout& mode_line() {
  static const Layout layout("(I3,E14.5,E14.5)");
  return layout;
}

double frobenius_norm(const Mat<double>& c) {
  double s = 0.0;
  for (int b = 1; b <= c.cols(); ++b) {
    const double* col = c.col(b);
    for (int a = 0; a < c.rows(); ++a) s += col[a] * col[a];
  }
  return std::sqrt(s);
}

// The weight of every list position; modes that share a matrix share its
// weight.
std::vector<double> weights(const std::vector<CouplingMatrix>& coupling1) {
  std::vector<double> peso;
  allocate_or_stop("no space for allocation (Peso)", [&] { peso.assign(coupling1.size(), 0.0); });
  for (std::size_t k = 0; k < coupling1.size(); ++k)
    peso[k] = k > 0 && coupling1[k] == coupling1[k - 1] ? peso[k - 1] : frobenius_norm(*coupling1[k]);
  return peso;
}

// The weights as "Peso(" lines and COUPLING.DAT.
void write_weights(const std::vector<CouplingMatrix>& coupling1, const std::vector<int>& apice,
                   const std::vector<double>& freq, const std::vector<double>& peso, LineSink& out) {
  static const Layout peso_line("(A5,I3,A4,E14.5)");
  const int n = coupling1.empty() ? 0 : coupling1.front()->rows();
  list_write(out, "Coupling matrix", n, "x", n);
  TextFile& coupling_dat = replaced_text_file("COUPLING.DAT");
  for (std::size_t k = 0; k < coupling1.size(); ++k) {
    fmt_write(out, peso_line, "Peso(", int(k) + 1, ") = ", peso[k]);
    fmt_write(coupling_dat, mode_line(), apice[k], freq[std::size_t(apice[k]) - 1], peso[k]);
  }
  coupling_dat.close();
}

}  // namespace

void rank_modes(std::vector<double>& weight, std::vector<int>& mode) {
  const std::size_t n = weight.size();
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 0; j + i < n; ++j)
      if (!(weight[j] > weight[j + 1])) {
        std::swap(weight[j], weight[j + 1]);
        std::swap(mode[j], mode[j + 1]);
      }
}

std::vector<CouplingMatrix> select_modes(const std::vector<CouplingMatrix>& coupling1, std::vector<double>& freq,
                                         int selmodes, bool lmodes, bool lload, LineSink& out) {
  const int modes = static_cast<int>(coupling1.size());
  std::vector<int> apice;
  allocate_or_stop("no space for allocation (apice)", [&] { apice.assign(std::size_t(modes), 0); });
  if (lmodes) {
    const std::vector<ModeLine> lines =
        read_modes_def(ModeColumns::mode, MissingModes::create, selmodes, static_cast<int>(freq.size()));
    for (std::size_t k = 0; k < lines.size(); ++k) apice[k] = lines[k].mode;
  } else {
    for (int k = 1; k <= modes; ++k) apice[std::size_t(k) - 1] = k;
  }

  std::vector<double> peso(std::size_t(modes), 0.0);
  const bool write_selected = !(lmodes && lload);
  if (write_selected) peso = weights(coupling1);
  // Without MODES.DEF the strongest modes are taken. Every mode handed to
  // the transport stage carries a phonon population, which a mode of zero
  // or negative energy (a translation or rotation that vibrel writes with
  // the vibrations) cannot have: it is refused before the weights and the
  // selection are written.
  std::vector<double> ranked_peso = peso;
  std::vector<int> ranked = apice;
  if (!lmodes) rank_modes(ranked_peso, ranked);
  const std::string advice =
      lmodes ? ""
             : "the ranking by coupling weight picked it: translations and rotations cannot carry a phonon "
               "population; MODES.DEF (evaluation line with lmodes T) can list the vibrations";
  for (std::size_t q = 0; q < std::size_t(selmodes); ++q)
    require_positive_mode_energy(freq, ranked[q], "the transport stage", advice);
  if (write_selected) {
    write_weights(coupling1, apice, freq, peso, out);
    // SELMODES.DAT is replaced even when no mode is selected.
    replaced_text_file("SELMODES.DAT");
  }

  std::vector<CouplingMatrix> coupling(static_cast<std::size_t>(selmodes));
  std::vector<double> freq1;
  allocate_or_stop("no space for allocation (freq1)", [&] { freq1.assign(std::size_t(selmodes), 0.0); });
  if (!lmodes) list_write(out, "Select modes");
  TextFile* selmodes_dat = write_selected ? &TextFile::open("SELMODES.DAT") : nullptr;
  for (std::size_t q = 0; q < std::size_t(selmodes); ++q) {
    // Without MODES.DEF the list position of a mode is its mode number.
    const std::size_t from = lmodes ? q : std::size_t(ranked[q]) - 1;
    coupling[q] = coupling1[from];
    freq1[q] = freq[std::size_t(ranked[q]) - 1];
    if (selmodes_dat) fmt_write(*selmodes_dat, mode_line(), ranked[q], freq1[q], ranked_peso[q]);
  }
  if (selmodes_dat) selmodes_dat->close();
  for (std::size_t q = 0; q < std::size_t(selmodes); ++q) freq[q] = freq1[q];
  return coupling;
}

}  // namespace engine
