#include "transport/phonon/pdoscompl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/allocation.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/phonon/force_constants.h"
#include "transport/phonon/mode_damping.h"
#include "transport/phonon/phonon_dos.h"

namespace transport {

using namespace cmn;

namespace {

// A file at its start: an input under phph/ is read from its first line
// (a missing one reads as empty: the first read meets its end, and nothing
// is created), a result is written from its start.
TextFile& open_at_start(const std::string& name) {
  TextFile& f = TextFile::open(name);
  f.rewind();
  return f;
}

TextFile* open_result_if(bool wanted, const std::string& name) { return wanted ? &open_at_start(name) : nullptr; }

int read_count(const std::string& name) {
  TextFile& f = open_at_start(name);
  const int n = read_dof_count(f);
  f.close();
  if (n < 3 || n % 3 != 0)
    stop_program(StopKind::error, to_error,
                 "phonon stage: " + name + " gives " + std::to_string(n) +
                     " degrees of freedom; a positive multiple of 3 is needed");
  return n;
}

// A force constant whose value in the stage's unit (about 5.5e-4 times the
// value read) is beyond the range of a double: nothing computed from it
// would be finite. The triangle's values come three a line after the count
// line.
void check_unit_range(const std::string& name, const std::vector<double>& triangle, int ndof) {
  std::size_t at = 0;
  for (int i = 1; i <= ndof; ++i)
    for (int j = 1; j <= i; ++j, ++at)
      if (!std::isfinite(scale_force_constant(triangle[at])))
        refuse_input(name, long(2 + at / 3),
                     "force constant (" + std::to_string(i) + ", " + std::to_string(j) + ") = " +
                         message_number(triangle[at]) + " is beyond the range of a double in the phonon stage's unit");
}

// The scaled force constants of a Hessian file; `triangle` and `matrix` name
// the arrays in the messages of a failed allocation.
Mat<double> read_force_constants(const std::string& name, int ndof, const char* triangle_name,
                                 const char* matrix_name) {
  const std::string triangle_message = allocation_message(triangle_name);
  const std::string matrix_message = allocation_message(matrix_name);
  const double n = ndof;
  require_memory(triangle_message, 8.0 * n * (n + 1) / 2);
  require_memory(matrix_message, 8.0 * n * n);
  TextFile& f = open_at_start(name);
  std::vector<double> triangle;
  allocate_or_stop(triangle_message, [&] { triangle = read_hessian_triangle(f, ndof); });
  f.close();
  check_unit_range(name, triangle, ndof);
  Mat<double> k;
  allocate_or_stop(matrix_message, [&] { k = scaled_force_constants(triangle, ndof); });
  return k;
}

MolecularModes read_modes(int nqmol, int natmol) {
  TextFile& esmol = open_at_start("phph/esmol.out");
  TextFile& modes_def = open_at_start("phph/MODES.DEF");
  TextFile& evmol = open_at_start("phph/evmol.out");
  MolecularModes modes = read_molecular_modes(modes_def, evmol, esmol, nqmol, natmol);
  esmol.close();
  modes_def.close();
  evmol.close();
  return modes;
}

// The molecule's leading block of the whole system's force constants.
Mat<double> leading_block(const Mat<double>& k, int n) {
  Mat<double> b;
  allocate_matrix(b, allocation_message("HM"), n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b(i, j) = k(i, j);
  return b;
}

void check_counts(const PhononContactRow& contact, int nattot, int natmol, int nqmol, std::size_t atoms) {
  if (natmol > nattot)
    stop_program(StopKind::error, to_error,
                 "phonon stage: phph/hesmol.dat has more degrees of freedom than phph/Hessiantot.dat");
  if (std::size_t(nattot) > atoms)
    stop_program(StopKind::error, to_error, "phonon stage: phph/Hessiantot.dat has more atoms than the structure");
  if (contact.first <= natmol || contact.last > nattot || contact.bound > contact.last)
    stop_program(StopKind::error, to_error,
                 "phonon stage: the first contact of LAYER.DEF must lie in phph/Hessiantot.dat after the molecule");
  if (nqmol < 1 || nqmol > 3 * natmol)
    stop_program(StopKind::error, to_error,
                 "phonon stage: phph/HEAT.DEF selects " + std::to_string(nqmol) + " modes; the molecule has " +
                     std::to_string(3 * natmol));
}

// What the later steps ask of the inputs, refused before anything moves:
// the rates the driver looks up (the first `rates_needed` lines), the grid
// of the densities and the step of the damping's difference quotient
// against the squared energies of the system (`system_scale`,
// force_constant_scale).
void check_stage_limits(const HeatDef& heat, const MolecularModes& modes, int rates_needed, double system_scale) {
  const int rates = heat.lpscat ? heat.nqmol : 0;
  if (rates_needed > rates)
    stop_program(StopKind::error, to_error,
                 "transport: the phonon stage gives " + std::to_string(rates) + " damping rates; selected mode " +
                     std::to_string(rates_needed) + " has none");
  (void)ldsp_grid(modes.freq.front(), modes.freq.back());
  if (heat.lpscat || heat.ldens) check_damping_step(modes, system_scale);
}

// The modes' damping as HEAT.DEF asks: with the rates (to Pscat.dat, the
// rates file and out), only for the mode-resolved density, or not at all.
// Its workspace is gone before the densities take theirs.
ModeDamping damping_as_asked(const PhononStage& stage, const PhononPlaces& places, LineSink& out) {
  PhononGreen green(stage.system, out);
  ModeDamping damping;
  if (stage.heat.lpscat) {
    TextFile& pscat = open_at_start(places.ldsp + "/Pscat.dat");
    TextFile& jq = open_at_start(places.jq);
    damping = mode_damping(green, stage.modes, RateSinks{&pscat, &jq, &out});
    pscat.close();
    jq.close();
  } else if (stage.heat.ldens) {
    damping = mode_damping(green, stage.modes, RateSinks{});
  }
  return damping;
}

}  // namespace

PhononStage read_phonon_stage(const PhononContactRow& contact, int rates_needed, std::span<const int> izp,
                              std::span<const double> xm, LineSink& out) {
  TextFile& heat_file = open_at_start("phph/HEAT.DEF");
  const HeatDef heat = read_heat_def(heat_file);
  heat_file.close();
  if (contact.first < 1)
    stop_program(StopKind::error, to_error,
                 "phonon stage: the first contact of LAYER.DEF is not a real contact (cluster mode)");
  const int ndoftot = read_count("phph/Hessiantot.dat");
  const int ndofmol = read_count("phph/hesmol.dat");
  const int nattot = ndoftot / 3, natmol = ndofmol / 3;
  check_counts(contact, nattot, natmol, heat.nqmol, izp.size());
  const PhononContact partition = phonon_contact(contact.first, contact.last, contact.bound);
  std::vector<double> mass;
  allocate_or_stop(allocation_message("mass"), [&] { mass = dof_masses(nattot, izp, xm); });

  list_write(out, "Loading Total Hessian...");
  const Mat<double> hessiantot = read_force_constants("phph/Hessiantot.dat", ndoftot, "aa", "Hessiantot");
  list_write(out, "done");
  list_write(out, "Loading Molecular Hessian...");
  MolecularModes modes = read_modes(heat.nqmol, natmol);
  const Mat<double> hm = heat.lhesstot ? leading_block(hessiantot, ndofmol)
                                       : read_force_constants("phph/hesmol.dat", ndofmol, "aamol", "HM");
  list_write(out, "done");
  check_stage_limits(heat, modes, rates_needed, force_constant_scale(hessiantot, mass));
  return {heat, std::move(modes), phonon_system(hessiantot, hm, std::move(mass), partition, contact.fictitious)};
}

std::vector<double> phonon_stage_files(const PhononStage& stage) {
  const HeatDef& h = stage.heat;
  const double modes = h.nqmol;
  // One line a mode: the wavenumber and a value (rates: the rate alone).
  const double mode_lines = modes * double(list_line_bytes(2));
  std::vector<double> files;
  if (h.lacc) files.push_back(mode_lines);
  if (h.lpscat) files.insert(files.end(), {mode_lines, modes * double(list_line_bytes(1))});
  // One line a point of the density grid: the wavenumber and the density.
  const LdspGrid grid = ldsp_grid(stage.modes.freq.front(), stage.modes.freq.back());
  const double density_lines = std::max(grid.nlds, 0) * double(list_line_bytes(2));
  for (const bool wanted : {h.ldens, h.lldspmol, h.lldspcont, h.lldsptot})
    if (wanted) files.push_back(density_lines);
  return files;
}

std::vector<double> pdoscompl(const PhononStage& stage, const PhononPlaces& places, LineSink& out,
                              const CallResources& resources) {
  std::error_code made;
  std::filesystem::create_directory(places.ldsp, made);  // a failure shows at its first file
  const HeatDef& heat = stage.heat;
  const auto in_ldsp = [&](const char* file) { return places.ldsp + "/" + file; };
  if (heat.lacc) {
    list_write(out, "Compute phonon-phonon coupling");
    const std::vector<double> acc = phonon_coupling(stage.system, stage.modes);
    TextFile& file = open_at_start(in_ldsp("acc.dat"));
    write_phonon_coupling(acc, stage.modes, file, out);
    file.close();
  }
  ModeDamping damping = damping_as_asked(stage, places, out);
  TextFile* mol = open_result_if(heat.lldspmol, in_ldsp("ldspmol.dat"));
  TextFile* cont = open_result_if(heat.lldspcont, in_ldsp("ldspcont.dat"));
  TextFile* tot = open_result_if(heat.lldsptot, in_ldsp("ldsptot.dat"));
  TextFile* dens = open_result_if(heat.ldens, in_ldsp("dens.dat"));
  phonon_densities(stage.system, stage.modes.freq, damping, DosSinks{dens, mol, cont, tot}, out, resources);
  for (TextFile* f : {mol, cont, tot, dens})
    if (f) f->close();
  return std::move(damping.jq);
}

}  // namespace transport
