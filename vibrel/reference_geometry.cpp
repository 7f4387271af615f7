/*
 * Reads masses, reference energy, positions and forces into VibrelInput and shifts the positions
 * to the centre of mass; read_masses must run first, since the geometry step weights by the masses
 * in over and divides by total_mass.
 */
#include "vibrel/reference_geometry.h"

#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "vibrel/input_files.h"

namespace vibrel {

using namespace cmn;

void read_masses(VibrelInput& v, LineSink& out) {
  TextFile& f = open_input("MASSES-E0", out);
  read_numbers(out, [&] {
    ListReader r(f);
    // Each mass lands on the z diagonal entry of its atom and is copied to the x and y entries
    // further down.
    for (int a = 1; a <= v.nat; ++a) r >> v.over(3 * a, 3 * a);
  });
  read_numbers(out, [&] {
    ListReader r(f);
    r >> v.e0;
  });
  for (int a = 1; a <= v.nat; ++a) list_write(out, v.over(3 * a, 3 * a));
  list_write(out, v.e0);
  f.close();

  v.total_mass = 0.0;
  for (int a = 1; a <= v.nat; ++a) {
    const double mass = v.over(3 * a, 3 * a);
    v.total_mass = v.total_mass + mass;
    if (mass < tiny_mass) {
      list_write(out, "Warning, tiny mass found");
      list_write(out);
    }
    v.over(3 * a - 2, 3 * a - 2) = mass;
    v.over(3 * a - 1, 3 * a - 1) = mass;
  }
}

void read_reference_geometry(VibrelInput& v, LineSink& out) {
  v.cnt.fill(0.0);
  TextFile& pos = open_input("POSITION.0", out);
  skip_lines(pos, 2);
  TextFile& frc = open_input("FORCE.0", out);
  skip_lines(frc, 5);
  read_atom_lines(pos, frc, v.nat, out, [&](int a, const double x[3], const double f[3]) {
    const double mass = v.over(3 * a, 3 * a);
    for (int c = 1; c <= 3; ++c) {
      v.rgr(3 * (a - 1) + c) = x[c - 1];
      v.fgr(3 * (a - 1) + c) = f[c - 1];
      v.cnt(c) = v.cnt(c) + mass * x[c - 1];
    }
  });
  // Example: masses 1 and 3 at x = 0 and 4 give a centre at 12/4 = 3, leaving relative positions
  // -3 and 1.
  for (int c = 1; c <= 3; ++c) v.cnt(c) = v.cnt(c) / v.total_mass;
  for (int a = 1; a <= v.nat; ++a)
    for (int c = 1; c <= 3; ++c) v.rgr(3 * (a - 1) + c) = v.rgr(3 * (a - 1) + c) - v.cnt(c);
}

}  // namespace vibrel
