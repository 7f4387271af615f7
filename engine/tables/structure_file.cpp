/*
 * Reads and writes structure files, converting Angstrom on file to Bohr inside with the separate
 * reading and writing factors, and refusing coordinates the F12.6 field cannot hold. The rest
 * works on the periodic cell. inversebox fills the global latinv from latvec. coincident_atoms
 * needs that inverse to find the nearest image of a pair in fractional coordinates. gamma_summind
 * counts the lattice images each direction needs for a cutoff.
 */
#include "engine/tables/structure_file.h"

#include <algorithm>
#include <cmath>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/text_error.h"
#include "common/text/text_fixed.h"
#include "engine/tables/global_tables.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

// The coordinate field F12.6 holds -9999.999999 to 99999.999999 Angstrom.
bool fits_field(double angstrom) { return angstrom > -9999.9999995 && angstrom < 99999.9999995; }

// Coordinates a structure file could not hold (its field would fill with
// asterisks) are refused where they are read.
void check_field(const LineSource& file, const double c[3]) {
  // Each of the three components is checked in Angstrom, as it stands on the file; the error names
  // the line just read.
  for (int d = 0; d < 3; ++d)
    if (!fits_field(c[d]))
      throw TextError(file.name(), file.line_number(),
                      "coordinate " + message_number(c[d]) + " Angstrom does not fit a structure file");
}

}  // namespace

// Converted with the writing factor that outcoord uses, so true means outcoord can write the
// value.
bool fits_structure_file(double bohr) { return fits_field(bohr * angstrom_per_bohr_write); }

void input(LineSource& file, int& nn, bool& periodic, TypeTable& izp, Coordinates& x, Lattice& latvec,
           std::string& atnames, std::vector<long>* atom_lines) {
  // Everything is cleared first, so after an early return the atom places past nn and an unread
  // lattice stay zero.
  x.fill(0.0);
  izp.fill(0);
  if (atom_lines) atom_lines->clear();
  latvec.fill(0.0);
  std::string flag;
  {
    ListReader r(file);
    r >> nn >> flag;
  }
  // Only a flag starting with S or s makes the structure periodic; any other flag, or none, gives
  // a cluster.
  periodic = !flag.empty() && (flag[0] == 'S' || flag[0] == 's');
  atnames = fixed_text(read_line(file), atnames_length);
  // Too many atoms: nn is returned after the name line and before any atom line is read.
  if (nn > cap::max_atoms) return;
  if (nn < 0) throw TextError(file.name(), file.line_number(), "expected a non-negative number of atoms");
  for (int i = 1; i <= nn; ++i) {
    ListReader r(file);
    int number = 0;
    double c[3] = {0, 0, 0};
    // The first number on an atom line is read but not kept; atom i is the i-th atom line.
    r >> number >> izp(i) >> c[0] >> c[1] >> c[2];
    check_field(file, c);
    if (atom_lines) atom_lines->push_back(file.line_number());
    // Example: 1.0 Angstrom becomes 1.0 / 0.5291770100593567 = 1.889726 Bohr; outcoord writes that
    // back as 1.000000.
    for (int d = 1; d <= 3; ++d) x(d, i) = c[d - 1] / angstrom_per_bohr_read;
  }
  if (!periodic) return;
  {
    // The origin line is read only to move past it; nothing of it is stored.
    double origin[3];
    ListReader r(file);
    r >> origin[0] >> origin[1] >> origin[2];
  }
  for (int n = 1; n <= 3; ++n) {
    double c[3] = {0, 0, 0};
    ListReader r(file);
    r >> c[0] >> c[1] >> c[2];
    check_field(file, c);
    // Row n of latvec receives lattice vector n, the layout inversebox and gamma_summind read.
    for (int d = 1; d <= 3; ++d) latvec(n, d) = c[d - 1] / angstrom_per_bohr_read;
  }
}

// ntype is not used. A periodic file always gets a zero origin line before its three lattice
// vectors.
void outcoord(const std::string& name, int nn, bool periodic, int /*ntype*/, const TypeTable& izp, const Coordinates& x,
              const Lattice& latvec, const std::string& atnames) {
  static const Layout head("(I4,TR1,A1)");
  static const Layout names("(A)");
  static const Layout atom("(I4,TR1,I3,3(TR1,F12.6))");
  static const Layout vec("(3(TR1,F12.6))");
  TextFile& f = TextFile::open(name);
  f.rewind();
  fmt_write(f, head, nn, periodic ? "S" : "C");
  fmt_write(f, names, fixed_text(atnames, atnames_length));
  for (int i = 1; i <= nn; ++i)
    fmt_write(f, atom, i, izp(i), x(1, i) * angstrom_per_bohr_write, x(2, i) * angstrom_per_bohr_write,
              x(3, i) * angstrom_per_bohr_write);
  if (periodic) {
    fmt_write(f, vec, 0.0, 0.0, 0.0);
    for (int n = 1; n <= 3; ++n)
      fmt_write(f, vec, latvec(n, 1) * angstrom_per_bohr_write, latvec(n, 2) * angstrom_per_bohr_write,
                latvec(n, 3) * angstrom_per_bohr_write);
  }
  f.close();
}

// The determinant is expanded along the first row; each entry of latinv is a cofactor of latvec,
// transposed and divided by it, so latvec times latinv is the identity.
void inversebox() {
  const auto& L = tables::setup::box.latvec;
  auto& inv = tables::setup::box.latinv;
  const double det = L(1, 1) * (L(2, 2) * L(3, 3) - L(2, 3) * L(3, 2)) -
                     L(1, 2) * (L(2, 1) * L(3, 3) - L(2, 3) * L(3, 1)) +
                     L(1, 3) * (L(2, 1) * L(3, 2) - L(2, 2) * L(3, 1));
  inv(1, 1) = (L(2, 2) * L(3, 3) - L(2, 3) * L(3, 2)) / det;
  inv(1, 2) = (L(1, 3) * L(3, 2) - L(1, 2) * L(3, 3)) / det;
  inv(1, 3) = (L(1, 2) * L(2, 3) - L(1, 3) * L(2, 2)) / det;
  inv(2, 1) = (L(2, 3) * L(3, 1) - L(2, 1) * L(3, 3)) / det;
  inv(2, 2) = (L(1, 1) * L(3, 3) - L(1, 3) * L(3, 1)) / det;
  inv(2, 3) = (L(1, 3) * L(2, 1) - L(1, 1) * L(2, 3)) / det;
  inv(3, 1) = (L(2, 1) * L(3, 2) - L(2, 2) * L(3, 1)) / det;
  inv(3, 2) = (L(1, 2) * L(3, 1) - L(1, 1) * L(3, 2)) / det;
  inv(3, 3) = (L(1, 1) * L(2, 2) - L(1, 2) * L(2, 1)) / det;
}

namespace {
struct Vec3 {
  double x, y, z;
};
Vec3 row(const Lattice& L, int n) { return {L(n, 1), L(n, 2), L(n, 3)}; }
double norm(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Images needed along a vector whose distance from the reference line is dist.
// A degenerate cell asks for more images than an int holds: the count is
// held at 1e9, far beyond what any image sum can visit.
int image_count(double cutoff, double dist, double length) {
  // Example: cutoff 10 Bohr, distance 6 and length 8 give 20 / 6 = 3.33, truncated to 3; a cutoff
  // below half the smaller of the two gives 0, raised to 1.
  const double n = 2.0 * cutoff / std::min(dist, length);
  return std::max(1, static_cast<int>(n < 1e9 ? n : 1e9));
}
}  // namespace

namespace {

// The shortest length of d plus a lattice vector: d in fractional
// coordinates (f_n = sum_k d_k latinv(k, n)) brought to [-1/2, 1/2], then
// that cell and its neighbours, where the nearest image of a skewed cell
// may lie.
double nearest_image_distance(const Vec3& d, const Lattice& latvec, const Lattice& latinv) {
  double f[3];
  for (int n = 1; n <= 3; ++n) {
    // This sum inverts d = sum of f_n a_n when the rows of latvec are the a_n; rounding then
    // shifts by whole cells, so 0.7 becomes -0.3.
    f[n - 1] = d.x * latinv(1, n) + d.y * latinv(2, n) + d.z * latinv(3, n);
    f[n - 1] -= std::round(f[n - 1]);
  }
  // Starting from the plain length of d, the result never exceeds it.
  double shortest = norm(d);
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        // Each of the 27 shifted points g is taken back to Cartesian coordinates as the sum of g_n
        // times row n of latvec.
        const double g[3] = {f[0] + i, f[1] + j, f[2] + k};
        Vec3 v{0.0, 0.0, 0.0};
        for (int n = 1; n <= 3; ++n) {
          v.x += g[n - 1] * latvec(n, 1);
          v.y += g[n - 1] * latvec(n, 2);
          v.z += g[n - 1] * latvec(n, 3);
        }
        shortest = std::min(shortest, norm(v));
      }
  return shortest;
}

}  // namespace

AtomPair coincident_atoms(int nn, const Coordinates& x, bool periodic, const Lattice& latvec, const Lattice& latinv) {
  // Pairs come with j rising and each earlier i before it, so the pair returned has the smallest
  // second atom; fewer than two atoms return the empty pair.
  for (int j = 2; j <= nn; ++j)
    for (int i = 1; i < j; ++i) {
      const Vec3 d{x(1, j) - x(1, i), x(2, j) - x(2, i), x(3, j) - x(3, i)};
      // Periodic cells need latinv to be the inverse of latvec, as inversebox makes it.
      const double r = periodic ? nearest_image_distance(d, latvec, latinv) : norm(d);
      if (r < coincident_atoms_distance) return {i, j, r};
    }
  return {};
}

// Each count uses the distance of a_n from the line of another lattice vector (a3 for the first
// two, a2 for the third) and the length of a_n; image_count takes the smaller.
void gamma_summind(double cutoff, const Lattice& latvec, FArray<int, 3>& nimage) {
  const Vec3 a1 = row(latvec, 1), a2 = row(latvec, 2), a3 = row(latvec, 3);
  nimage(1) = image_count(cutoff, norm(cross(a1, a3)) / norm(a3), norm(a1));
  nimage(2) = image_count(cutoff, norm(cross(a2, a3)) / norm(a3), norm(a2));
  nimage(3) = image_count(cutoff, norm(cross(a3, a2)) / norm(a2), norm(a3));
}

}  // namespace engine
