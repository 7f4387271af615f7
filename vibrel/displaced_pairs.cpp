#include "vibrel/displaced_pairs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "vibrel/input_files.h"
#include "vibrel/report_heading.h"

namespace vibrel {

using namespace cmn;

namespace {

// A coordinate counts as displaced when it differs from the reference by
// more than this (Bohr).
constexpr double displaced = 1e-4;
// The two displacements of a pair must cancel to within this (Bohr).
constexpr double pair_tolerance = 0.001;

// The two geometries of the pair being read.
struct Pair {
  FArray<double, nm, 2> r;      // coordinates (Bohr, reference centre-of-mass frame)
  FArray<double, nm, 2> g;      // gradients (minus the forces)
  FArray<double, 3, 2> dip;     // dipoles
  int iatom[2] = {0, 0};        // displaced atom found in each geometry (0: none)
  int ixyz[2] = {0, 0};         // its component
  double diff[2] = {0.0, 0.0};  // signed displacement (Bohr); kept from the last geometry that had one
  bool several = false;         // a geometry moved more than one coordinate
  int several_atom = 0;         // atom of the last extra coordinate
};

void read_geometry(const VibrelInput& v, int atom, int step, int m, Pair& p, LineSink& out) {
  const std::string s = displacement_suffix(atom, step);
  TextFile& energy = open_input("ENERGY." + s, out);
  read_numbers(out, [&] {
    double e = 0.0;
    ListReader r(energy);
    r >> e;
  });
  energy.close();
  TextFile& pos = open_input("POSITION." + s, out);
  TextFile& frc = open_input("FORCE." + s, out);
  TextFile& dip = open_input("DIPOLE." + s, out);
  read_numbers(out, [&] {
    ListReader r(dip);
    r >> p.dip(1, m) >> p.dip(2, m) >> p.dip(3, m);
  });
  dip.close();
  skip_lines(pos, 2);
  skip_lines(frc, 5);
  read_atom_lines(pos, frc, v.nat, out, [&](int a, const double x[3], const double f[3]) {
    for (int c = 1; c <= 3; ++c) {
      p.r(3 * (a - 1) + c, m) = x[c - 1] - v.cnt(c);
      p.g(3 * (a - 1) + c, m) = -f[c - 1];
    }
  });
}

// Finds the displaced coordinate of geometry m of the pair.
void scan_displacement(const VibrelInput& v, int m, Pair& p, FArray<int, nm>& imoved) {
  const int k = m - 1;
  p.iatom[k] = 0;
  p.ixyz[k] = 0;
  for (int q = 1; q <= v.n3; ++q) {
    const double d = p.r(q, m) - v.rgr(q);
    if (!(std::fabs(d) > displaced)) continue;
    const int atom = (q - 1) / 3 + 1;
    if (p.iatom[k] != 0) {
      p.several = true;
      p.several_atom = atom;
      continue;
    }
    p.diff[k] = d;
    p.iatom[k] = atom;
    p.ixyz[k] = (q - 1) % 3 + 1;
    imoved(q) = 1;
  }
}

// Ends the run when the pair is not one coordinate displaced both ways.
void judge_pair(const Pair& p, LineSink& out) {
  const bool none = p.iatom[0] == 0 && p.iatom[1] == 0;
  const bool broken =
      p.iatom[0] != p.iatom[1] || p.ixyz[0] != p.ixyz[1] || std::fabs(p.diff[0] + p.diff[1]) > pair_tolerance;
  if (!none && !broken && !p.several) return;
  list_write(out, "Error detected in input data:");
  if (none) {
    list_write(out, "No atom was displaced in this step");
  } else if (broken) {
    list_write(out, "iatom1:", p.iatom[0], "  iatom2:", p.iatom[1]);
    list_write(out, "ixyz1 :", p.ixyz[0], "  ixyz2 :", p.ixyz[1]);
    list_write(out, "Diff1 :", p.diff[0], "  Diff2 :", p.diff[1]);
    list_write(out, "Broken pair of displacements in this step");
  } else {
    list_write(out, "More than one coordinate has been changed", p.several_atom);
  }
  end_after_message(out);
}

// Column q of the Hessian and the dipole derivative by central differences,
// from the pair of files atom_first and atom_(first + 1). Forces or dipoles
// so large that their difference overflows are corrupt.
void difference_column(VibrelInput& v, const Pair& p, int atom, int first, LineSink& out) {
  const int q = 3 * (p.iatom[0] - 1) + p.ixyz[0];
  const double h = p.diff[0] - p.diff[1];
  bool finite = true;
  v.pair_atom(q) = atom;
  v.pair_step(q) = first;
  v.column_size(q) = 0.0;
  for (int r = 1; r <= v.n3; ++r) {
    v.hess(r, q) = (p.g(r, 1) - p.g(r, 2)) / h;
    finite = finite && std::isfinite(v.hess(r, q));
    v.column_size(q) = std::max(v.column_size(q), std::fabs(v.hess(r, q)));
  }
  for (int c = 1; c <= 3; ++c) {
    v.dipdif(c, q) = (p.dip(c, 1) - p.dip(c, 2)) / h;
    finite = finite && std::isfinite(v.dipdif(c, q));
  }
  if (!finite) report_corrupt_input(out);
}

}  // namespace

void read_displaced_pairs(VibrelInput& v, LineSink& out) {
  static const Layout moved("(' Atom ',I5,' component ',I1,' moved by ',F10.6)");
  write_heading(out, "Reading in data for displaced atoms");
  FArray<int, nm> imoved;
  Pair p;
  for (int a = 1; a <= v.nat; ++a) {
    for (int first = 1; first <= 5; first += 2) {
      p.several = false;
      for (int m = 1; m <= 2; ++m) {
        read_geometry(v, a, first + m - 1, m, p, out);
        scan_displacement(v, m, p, imoved);
      }
      judge_pair(p, out);
      fmt_write(out, moved, p.iatom[0], p.ixyz[0], std::fabs(p.diff[0]));
      difference_column(v, p, a, first, out);
    }
  }
  list_write(out);
  for (int q = 1; q <= v.n3; ++q) {
    if (imoved(q) != 0) continue;
    list_write(out, "Some atoms were not moved in all directions");
    end_after_message(out);
  }
}

}  // namespace vibrel
