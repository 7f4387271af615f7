/*
 * Writers of the report sections on standard output and of the per-mode result files, each reading
 * a VibrelInput and a ModeAnalysis without changing them. Modes run k = 1..n3 and atoms a =
 * 1..nat. Coordinate c of atom a sits at q = 3(a-1) + c. Files come from open_output and are
 * filled inside write_whole, and report sections start with write_heading.
 */
#include "vibrel/mode_reports.h"

#include <string>

#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "vibrel/input_files.h"
#include "vibrel/normal_modes.h"
#include "vibrel/report_heading.h"
#include "vibrel/result_files.h"

namespace vibrel {

using namespace cmn;

namespace {

// Shared by the eigenvector table and the predicted geometry: the atom number, then four
// fixed-point values.
const Layout& atom_row() {
  static const Layout layout("(TR1,I5,': ',F12.8,TR2,F12.8,TR2,F12.8,TR2,F12.8)");
  return layout;
}

// One value per mode, (F14.6), in the file `name`.
template <class Values>
void write_per_mode(const char* name, int n3, const Values& values, LineSink& out) {
  static const Layout value("(F14.6)");
  TextFile& f = open_output(name, out);
  write_whole({&f}, [&] {
    // values is indexed by mode number, giving one line per mode; ev and sir are passed here.
    for (int k = 1; k <= n3; ++k) fmt_write(f, value, values(k));
  });
}

}  // namespace

void write_frequency_table(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  static const Layout head("(TR3,'Frequency  [ 1/cm ]',TR4,'Translation',TR3,'Rotation',TR4,'Invsym')");
  static const Layout rule("(' ----------------------------------------','--------------------')");
  static const Layout row("(TR1,I5,': ',F14.6,TR1,F12.6,TR1,F12.6,TR7,A1)");
  write_heading(out, "Phonon frequencies");
  fmt_write(out, head);
  fmt_write(out, rule);
  for (int k = 1; k <= v.n3; ++k)
    fmt_write(out, row, k, m.ev(k), m.chtrans(k), m.chrot(k), std::string(1, strsym[m.msym(k) - 1]));
  list_write(out);
}

void write_wavenumber_file(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  write_per_mode("ev.out", v.n3, m.ev, out);
}

void write_intensity_file(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  write_per_mode("ir.out", v.n3, m.sir, out);
}

void write_eigenvector_table(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  static const Layout freq("(TR3,'Freq',TR4,I5,': ',F16.8,TR2,'1/cm')");
  static const Layout head(
      "(TR3,'Atom',TR8,'x',TR13,'y',TR13,'z',TR10,'R x dR',/,"
      "' ----------------------------------------','------------------------')");
  write_heading(out, "Phonon eigenvectors");
  for (int k = 1; k <= v.n3; ++k) {
    fmt_write(out, freq, k, m.ev(k));
    fmt_write(out, head);
    for (int a = 1; a <= v.nat; ++a)
      fmt_write(out, atom_row(), a, component(m, k, a, 1), component(m, k, a, 2), component(m, k, a, 3),
                position_dot_mode(v, m, k, a));
    list_write(out);
  }
}

void write_eigenvector_files(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  static const Layout es_row("(4F20.12)");
  static const Layout xmo_mode("(I5,F14.6)");
  static const Layout xmo_row("(3F14.6)");
  TextFile& es = open_output("es.out", out);
  TextFile& xmo = open_output("es.xmo", out, &es);
  write_whole({&es, &xmo}, [&] {
    for (int k = 1; k <= v.n3; ++k) {
      for (int a = 1; a <= v.nat; ++a)
        fmt_write(es, es_row, component(m, k, a, 1), component(m, k, a, 2), component(m, k, a, 3),
                  position_dot_mode(v, m, k, a));
      // Per mode, es.xmo gets the atom count, then the mode number with its wavenumber, then one
      // line of three components per atom. es.out gets only nat lines of four values per mode,
      // with no separator.
      list_write(xmo, v.nat);
      fmt_write(xmo, xmo_mode, k, m.ev(k));
      for (int a = 1; a <= v.nat; ++a)
        fmt_write(xmo, xmo_row, component(m, k, a, 1), component(m, k, a, 2), component(m, k, a, 3));
    }
  });
}

void write_predicted_geometry(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  static const Layout head(
      "(TR3,'Atom',TR8,'x',TR13,'y',TR13,'z',TR11,'Delta',/,"
      "' ----------------------------------------','------------------------')");
  static const Layout totals(
      "(' Total displacement for new geometry :    ',F16.8,/,"
      "' Total energy for old geometry:           ',F16.8,/,"
      "' Predicted total energy for new geometry: ',F16.8,/)");
  write_heading(out, "Predicted ground state geometry");
  fmt_write(out, head);
  for (int a = 1; a <= v.nat; ++a) {
    double x[3];
    for (int c = 1; c <= 3; ++c) {
      // Atom 2, coordinate y gives q = 5.
      const int q = 3 * (a - 1) + c;
      // Each printed coordinate is the stored rgr(q) plus cnt(c) plus the displacement dr(q).
      x[c - 1] = v.rgr(q) + v.cnt(c) + m.dr(q);
    }
    fmt_write(out, atom_row(), a, x[0], x[1], x[2], atom_displacement(m, a));
  }
  list_write(out);
  // The predicted energy is e0 plus de.
  fmt_write(out, totals, m.total_displacement, v.e0, v.e0 + m.de);
}

void write_miscellaneous(const VibrelInput& v, const ModeAnalysis& m, LineSink& out) {
  static const Layout totals(
      "(' Total projection of trans & rot modes:   ',F16.8,/,"
      "' Zero point vibrational energy:           ',F16.8,/,"
      "' Zero point total energy of old geometry: ',F16.8,/,"
      "' Zero point total energy of new geometry: ',F16.8)");
  write_heading(out, "Miscellaneous");
  // The zero-point totals add zpe to e0 and to the predicted e0 + de.
  fmt_write(out, totals, m.total_content, m.zpe, v.e0 + m.zpe, v.e0 + m.de + m.zpe);
}

}  // namespace vibrel
