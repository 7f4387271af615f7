#include "tesk/startup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_fixed.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/slater_koster_file.h"
#include "engine/tables/structure_file.h"
#include "tesk/run_loop.h"
#include "tesk/units.h"

namespace tesk {

using namespace cmn;
using namespace engine;

namespace {
constexpr int arg_length = 70;                         // the text an argument is examined in
constexpr int filename_length = 65;                    // file names as the dialogue echoes them
constexpr double min_mass = 0.10000000149011612;       // 0.1 in single precision
constexpr double cutoff_margin = 0.30000001192092896;  // 0.3 in single precision, Bohr
// A cell whose volume is below this fraction of the product of its edge
// lengths is flat: its lattice vectors are (nearly) linearly dependent.
constexpr double flat_cell = 1e-10;
// The image sums visit (2 n1 + 1)(2 n2 + 1)(2 n3 + 1) cells for every pair.
constexpr double max_image_cells = 1e6;
// A start population lies within what the atom's orbitals can hold, 0 to 2
// electrons each, with a margin of one electron on both sides: a Mulliken
// population, as CHR.DAT keeps it, can pass either end by the overlap's
// share, which in a minimal basis stays well below one electron, so the
// charges tesk writes always read back; a value no atom can have (a damaged
// file, the charges of another structure) would otherwise become a charge
// shift far beyond any energy scale.
constexpr double population_margin = 1.0;

// The line of each atom in the structure file.
struct AtomLines {
  std::vector<long> of_atom;
  long line(int atom) const { return of_atom[std::size_t(atom) - 1]; }
};

// A file the run will write must be creatable now, not after the first
// evaluation.
void check_can_write(const std::string& name) {
  const std::string why = TextFile::write_failure(name);
  if (!why.empty()) throw TextError(name, 0, "cannot create the output structure file (" + why + ")");
}

void read_mode_line(RunState& rs, LineSource& in, LineSink& out) {
  static const Layout echo("(I3,E12.4,L,E12.4,L)");
  static const Layout name_line("(TR1,2A)");
  list_write(out, "enter mode, fmax, scf, scftol, read charge");
  ListReader(in) >> rs.mode >> rs.fmax >> rs.scf >> rs.scftol >> rs.readcharge;
  fmt_write(out, echo, rs.mode, rs.fmax, rs.scf, rs.scftol, rs.readcharge);
  rs.scftol = rs.scf ? std::abs(rs.scftol) : -std::abs(rs.scftol);
  const RunMode* mode = find_run_mode(rs.mode);
  if (!mode) stop_program(StopKind::error, to_output(out), "invalid computation mode");
  rs.flags = mode->flags;
  if (rs.flags.constraints) tables::setup::concgr.lconstr = true;
  if (rs.flags.savehs) tables::setup::cont.savehs = true;
  fmt_write(out, name_line, "Computation mode: ", fixed_text(mode->name, 60));
}

// Reads the constraint lines; returns the line of each, for the check of the
// atom numbers once the structure is known.
std::vector<long> read_constraints(LineSource& in, LineSink& out) {
  list_write(out, "How many atoms to be constraint:");
  ListReader(in) >> tables::setup::concgr.nconstr;
  list_write(out, "Enter ", tables::setup::concgr.nconstr, " times: atom-number constraint-vector (x y z) :");
  if (tables::setup::concgr.nconstr > cap::max_atoms)
    throw TextError("standard input", in.line_number(),
                    "at most " + std::to_string(cap::max_atoms) + " constraints can be given");
  std::vector<long> lines;
  for (int c = 1; c <= tables::setup::concgr.nconstr; ++c) {
    {
      ListReader r(in);
      r >> tables::setup::concgr.constratom(c) >> tables::setup::concgr.constrvec(1, c) >>
          tables::setup::concgr.constrvec(2, c) >> tables::setup::concgr.constrvec(3, c);
    }
    lines.push_back(in.line_number());
    if (tables::setup::concgr.constratom(c) < 1)
      throw TextError(
          in.name(), in.line_number(),
          "constraint atom number " + std::to_string(tables::setup::concgr.constratom(c)) + " (atoms count from 1)");
    const double len = std::sqrt(tables::setup::concgr.constrvec(1, c) * tables::setup::concgr.constrvec(1, c) +
                                 tables::setup::concgr.constrvec(2, c) * tables::setup::concgr.constrvec(2, c) +
                                 tables::setup::concgr.constrvec(3, c) * tables::setup::concgr.constrvec(3, c));
    if (!(len > 0.0 && std::isfinite(len)))
      throw TextError(in.name(), in.line_number(),
                      "a constraint vector needs a direction (its length is " + message_number(len) + ")");
    for (int d = 1; d <= 3; ++d) tables::setup::concgr.constrvec(d, c) /= len;
  }
  return lines;
}

// Every constrained atom must be an atom of the structure.
void check_constraint_atoms(const std::vector<long>& lines, int nn, const std::string& source) {
  for (int c = 1; c <= tables::setup::concgr.nconstr; ++c)
    if (tables::setup::concgr.constratom(c) > nn)
      throw TextError(source, lines[c - 1],
                      "constraint atom number " + std::to_string(tables::setup::concgr.constratom(c)) +
                          ", but the structure has " + std::to_string(nn) + " atoms");
}

// The lattice vectors must span a volume: a flat cell has no inverse.
void check_cell_volume(const std::string& infile) {
  const auto& L = tables::setup::box.latvec;
  double lengths = 1.0;
  for (int n = 1; n <= 3; ++n) lengths *= std::sqrt(L(n, 1) * L(n, 1) + L(n, 2) * L(n, 2) + L(n, 3) * L(n, 3));
  const double volume =
      std::abs(L(1, 1) * (L(2, 2) * L(3, 3) - L(2, 3) * L(3, 2)) - L(1, 2) * (L(2, 1) * L(3, 3) - L(2, 3) * L(3, 1)) +
               L(1, 3) * (L(2, 1) * L(3, 2) - L(2, 2) * L(3, 1)));
  if (!(volume > flat_cell * lengths))
    throw TextError(infile, 0, "the lattice vectors span no volume (" + message_number(volume) + " Bohr^3)");
}

// Two atoms at one place (or nearly) would give the same orbitals twice.
void check_coincident_atoms(const RunState& rs, const AtomLines& lines) {
  const AtomPair p =
      coincident_atoms(rs.nn, rs.x, tables::setup::box.periodic, tables::setup::box.latvec, tables::setup::box.latinv);
  if (p.first == 0) return;
  const std::string image = tables::setup::box.periodic ? " (or an image of it)" : "";
  throw TextError(rs.infile, lines.line(p.second),
                  "atom " + std::to_string(p.second) + " lies " + message_number(p.distance) + " Bohr from atom " +
                      std::to_string(p.first) + image + " (line " + std::to_string(lines.line(p.first)) +
                      "): atoms closer than " + message_number(coincident_atoms_distance) +
                      " Bohr are one atom written twice");
}

void read_structure(RunState& rs, TextFile& file, LineSink& out, AtomLines& lines) {
  input(file, rs.nn, tables::setup::box.periodic, tables::setup::izp.izp, rs.x, tables::setup::box.latvec, rs.atnames,
        &lines.of_atom);
  if (rs.nn > cap::max_atoms) stop_program(StopKind::error, to_output(out), "Error: nn > ", cap::max_atoms);
  // A type number selects tables that start at type 1.
  for (int i = 1; i <= rs.nn; ++i)
    if (tables::setup::izp.izp(i) < 1)
      throw TextError(rs.infile, lines.line(i),
                      "atom " + std::to_string(i) + " has type number " + std::to_string(tables::setup::izp.izp(i)) +
                          " (types count from 1)");
  if (tables::setup::box.periodic) {
    check_cell_volume(rs.infile);
    inversebox();
  }
  check_coincident_atoms(rs, lines);
  file.close();
  rs.ntype = 1;
  for (int i = 1; i <= rs.nn; ++i) rs.ntype = std::max(rs.ntype, tables::setup::izp.izp(i));
  if (rs.ntype > cap::max_types) stop_program(StopKind::error, to_output(out), "tesk: ntype >", cap::max_types);
}

// The shell counts of the types 1..ntype, ntype being the structure's
// largest type number. A read that fails here most often meets a type
// beyond the pair files the user had in mind: the message names the atom
// that brings it.
void read_shell_counts(const RunState& rs, const AtomLines& lines, LineSource& in) {
  try {
    ListReader r(in);
    for (int i = 1; i <= rs.ntype; ++i) r >> tables::setup::lmax.lmax(i);
  } catch (const EndOfFile&) {
    throw;  // the dialogue ends here
  } catch (const TextError& e) {
    int atom = 1;
    while (tables::setup::izp.izp(atom) != rs.ntype) ++atom;
    throw TextError(e.file(), e.line(),
                    e.reason() + "; " + std::to_string(rs.ntype) + " shell counts are read, one per type up to type " +
                        std::to_string(rs.ntype) + " of atom " + std::to_string(atom) + " (" + rs.infile + " line " +
                        std::to_string(lines.line(atom)) + ")");
  }
}

// Ends the run on a start population read from `file` that atom i cannot
// have; `where` holds the line or record of each atom's population.
void check_start_populations(const RunState& rs, const std::string& file, const std::string& unit,
                             const ChargeSources& where) {
  for (int i = 1; i <= rs.nn; ++i) {
    const int shells = tables::setup::lmax.lmax(tables::setup::izp.izp(i));
    const int orbitals = shells * shells;
    const double q = rs.qmat(i);
    if (q >= -population_margin && q <= 2.0 * orbitals + population_margin) continue;
    stop_program(StopKind::error, to_error,
                 "ERROR " + file + " " + unit + " " + std::to_string(where[std::size_t(i) - 1]) + ": population " +
                     message_number(q) + " of atom " + std::to_string(i) + " lies outside what its " +
                     std::to_string(orbitals) + " orbitals can hold (" + message_number(-population_margin) + " to " +
                     message_number(2.0 * orbitals + population_margin) + " electrons)");
  }
}

void starting_charges(RunState& rs, LineSink& out) {
  if (!rs.scf) return;
  if (!rs.readcharge) {
    for (int i = 1; i <= rs.nn; ++i) rs.qmat(i) = tables::setup::mcharge.qzero(tables::setup::izp.izp(i));
    rs.niter = 1;
  } else if (TextFile::exists("CHR_BROYD.DAT")) {
    list_write(out, "Reading charge from CHR_BROYD.DAT");
    check_start_populations(rs, "CHR_BROYD.DAT", "record", read_broyden_charges(rs));
  } else {
    list_write(out, "Reading charge from CHR.DAT");
    rs.niter = 1;
    check_start_populations(rs, "CHR.DAT", "line", read_charge_file(rs));
  }
}

void set_masses(RunState& rs, LineSink& out) {
  for (int i = 1; i <= rs.ntype; ++i) {
    rs.xm(i) = tables::setup::sktab.hamtab(1, 1, i, i);
    if (!rs.flags.masses) continue;
    if (rs.xm(i) < min_mass)
      stop_program(StopKind::error, to_output(out), "mass of atom type ", i, " is too small: ", rs.xm(i));
    rs.xmrc(i) = 1.0 / (rs.xm(i) * electron_masses_per_amu_single);
  }
}

void lattice_images(const RunState& rs, LineSink& out) {
  static const Layout line("(A46,3(I3))");
  double cutoff = 0.0;
  for (int i = 1; i <= rs.ntype; ++i)
    for (int j = 1; j <= rs.ntype; ++j)
      cutoff = std::max(cutoff, tables::setup::sktab.tablen(i, j) * tables::setup::sktab.tabstep(i, j) + cutoff_margin);
  gamma_summind(cutoff, tables::setup::box.latvec, tables::setup::box.nimage);
  double cells = 1.0;
  for (int n = 1; n <= 3; ++n) cells *= 2.0 * tables::setup::box.nimage(n) + 1.0;
  if (cells > max_image_cells)
    throw TextError(rs.infile, 0,
                    "a lattice vector is too short for the cut-off of " + message_number(cutoff) +
                        " Bohr: the image sums would need " + message_number(cells) + " cells");
  fmt_write(out, line, "Number of lattice sums for Gammapoint matrix:", tables::setup::box.nimage(1),
            tables::setup::box.nimage(2), tables::setup::box.nimage(3));
}
}  // namespace

ChargeSources read_broyden_charges(RunState& rs) {
  RecordFile& f = RecordFile::open("CHR_BROYD.DAT", OpenStatus::old);
  f.rewind();
  f.read();
  rs.niter = f.read().i32();
  f.read();
  ChargeSources where;
  for (int i = 1; i <= rs.nn; ++i) {
    Record r = f.read();
    r.i32();
    rs.qmat(i) = r.f64();
    where.push_back(3 + i);
  }
  f.close();
  return where;
}

ChargeSources read_charge_file(RunState& rs) {
  TextFile& f = TextFile::open("CHR.DAT");
  f.rewind();
  for (int h = 0; h < 5; ++h) {
    std::string header;
    ListReader(f) >> header;
  }
  ChargeSources where;
  for (int i = 1; i <= rs.nn; ++i) {
    int atom = 0;
    ListReader(f) >> atom >> rs.qmat(i);
    where.push_back(f.line_number());
  }
  f.close();
  return where;
}

bool command_line(const std::vector<std::string>& args, LineSink& out) {
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string thisarg = fixed_text(args[k], arg_length);
    if (thisarg[0] != '-') return false;
    if (thisarg.starts_with("-v")) {
      tables::setup::verb.verbose = 10;
      if (k + 1 < args.size() && !args[k + 1].starts_with("-")) {
        StringSource level(args[k + 1], "command line");
        ListReader(level) >> tables::setup::verb.verbose;
        ++k;
      }
      list_write(out, "verbose =", tables::setup::verb.verbose);
    } else if (thisarg != fixed_text("-nogeom", arg_length)) {
      stop_program(StopKind::error, to_output(out), "unknown option: ", thisarg);
    }
  }
  return true;
}

void startup(RunState& rs, LineSource& in, LineSink& out) {
  read_mode_line(rs, in, out);

  list_write(out, "enter filename for input structure");
  ListReader(in) >> rs.infile;
  list_write(out, "infile :", fixed_text(rs.infile, filename_length));
  TextFile& structure = TextFile::open(rs.infile, OpenStatus::old);
  structure.rewind();

  static const Layout nel_echo("(A36,F8.2)");
  list_write(out, "Input relative number of electrons");
  ListReader(in) >> tables::setup::izp.nel;
  const long nel_line = in.line_number();
  fmt_write(out, nel_echo, " Relative number of electrons set to ", tables::setup::izp.nel);
  list_write(out, "Input number of moveable atoms");
  ListReader(in) >> tables::setup::izp.nmove;
  list_write(out, "Number of moveable atoms set to ", tables::setup::izp.nmove);

  std::vector<long> constraint_lines;
  if (rs.flags.constraints) constraint_lines = read_constraints(in, out);
  if (rs.flags.savehs) {
    list_write(out, "Enter direction of contact periodicity:");
    ListReader(in) >> tables::setup::cont.contdir;
    list_write(out, tables::setup::cont.contdir);
  }

  AtomLines atom_lines;
  read_structure(rs, structure, out, atom_lines);
  check_constraint_atoms(constraint_lines, rs.nn, in.name());

  list_write(out, "enter filename for output structure");
  ListReader(in) >> rs.outfile;
  check_can_write(structure_file_name(rs.outfile, 1));
  list_write(out, "enter ", rs.ntype, " * lmax");
  read_shell_counts(rs, atom_lines, in);
  for (int i = 1; i <= rs.ntype; ++i)
    if (tables::setup::lmax.lmax(i) < 1 || tables::setup::lmax.lmax(i) > 3)
      throw TextError(in.name(), in.line_number(),
                      "type " + std::to_string(i) + " has " + std::to_string(tables::setup::lmax.lmax(i)) +
                          " shells; 1 (s), 2 (s, p) or 3 (s, p, d) are possible");
  gettab(rs.ntype, in, out);

  for (int i = 1; i <= rs.nn; ++i) tables::setup::izp.nel += tables::setup::mcharge.qzero(tables::setup::izp.izp(i));
  if (tables::setup::izp.nel < 0.0)
    throw TextError(
        in.name(), nel_line,
        "the relative number of electrons leaves a negative total of " + message_number(tables::setup::izp.nel));
  list_write(out, "Total number of electrons:", tables::setup::izp.nel);
  starting_charges(rs, out);
  set_masses(rs, out);
  if (tables::setup::box.periodic) lattice_images(rs, out);
  if (rs.flags.current) TextFile::open("current.dat");
  // At most all atoms move; a negative count moves none.
  tables::setup::izp.nmove = std::max(0, std::min(tables::setup::izp.nmove, rs.nn));
}

}  // namespace tesk
