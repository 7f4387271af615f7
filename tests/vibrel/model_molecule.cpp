/*
 * Builds small model molecules whose atoms are joined by harmonic springs, and writes
 * finite-difference input files from them. Energy, forces, the analytic Hessian and the dipole are
 * all computed from a flat coordinate vector in Bohr that holds x, y and z for each atom in turn.
 * write_inputs writes the reference files, then calls write_geometry twice for each coordinate,
 * once with a positive and once with a negative step. Coordinates pass through round_trip before
 * any quantity is evaluated, so energies and forces belong to the positions vibrel actually reads
 * back from the six-decimal text.
 */
#include "vibrel/model_molecule.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vibrel_model {

namespace fs = std::filesystem;

namespace {

// snprintf truncates any result longer than 63 characters to fit the buffer.
std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A coordinate in Bohr as written with six decimals in Angstrom and read
// back by vibrel.
double round_trip(double bohr_value) { return std::strtod(fmt("%.6f", bohr_value * bohr).c_str(), nullptr) / bohr; }

void write_text(const fs::path& p, const std::string& text) {
  // Binary mode writes each '\n' unchanged, and an existing file is replaced.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Writes a header, then one row per atom with its 1-based index and three force components; the
// atom count is f.size() / 3.
std::string force_text(const std::vector<double>& f) {
  std::string s = "forces of the model molecule\nHartree/Bohr\n\n\n atom          fx          fy          fz\n";
  for (std::size_t a = 0; a < f.size() / 3; ++a) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%5zu %24.16e %24.16e %24.16e\n", a + 1, f[3 * a], f[3 * a + 1], f[3 * a + 2]);
    s += buf;
  }
  return s;
}

// d is the vector from atom j to atom i (x_i - x_j), and r is its length.
struct Bond {
  double d[3];
  double r;
};

Bond bond(const std::vector<double>& x, const Spring& s) {
  Bond b;
  double r2 = 0.0;
  for (int c = 0; c < 3; ++c) {
    b.d[c] = x[3 * s.i + c] - x[3 * s.j + c];
    r2 += b.d[c] * b.d[c];
  }
  b.r = std::sqrt(r2);
  return b;
}

}  // namespace

std::vector<double> Molecule::reference_bohr() const {
  std::vector<double> x;
  for (const Atom& a : atoms)
    for (double c : a.angstrom) x.push_back(round_trip(c / bohr));
  return x;
}

std::vector<double> as_read(const Molecule&, const std::vector<double>& x) {
  std::vector<double> r;
  for (double v : x) r.push_back(round_trip(v));
  return r;
}

double Molecule::energy(const std::vector<double>& x) const {
  double e = energy_offset;
  for (const Spring& s : springs) {
    const double stretch = bond(x, s).r - s.r0;
    e += 0.5 * s.k * stretch * stretch;
  }
  return e;
}

std::vector<double> Molecule::forces(const std::vector<double>& x) const {
  std::vector<double> f(x.size(), 0.0);
  for (const Spring& s : springs) {
    const Bond b = bond(x, s);
    for (int c = 0; c < 3; ++c) {
      // dr/dx_i = d/r and dr/dx_j = -d/r, so atom i receives -g and atom j receives +g. Both are
      // zero when the bond is at its rest length.
      const double g = s.k * (b.r - s.r0) * b.d[c] / b.r;  // dV/dx_i
      f[3 * s.i + c] -= g;
      f[3 * s.j + c] += g;
    }
  }
  return f;
}

// Block of one spring: k [u u^T + (1 - r0/r)(I - u u^T)], with signs + on
// the diagonal atom blocks and - between the two atoms.
std::vector<double> Molecule::hessian(const std::vector<double>& x) const {
  // The matrix is n3() x n3() and column-major, with element (row, col) stored at row + n * col.
  // It is symmetric because each block is symmetric in c and e. At r = r0 a block reduces to k u
  // u^T.
  const int n = n3();
  std::vector<double> h(std::size_t(n) * n, 0.0);
  for (const Spring& s : springs) {
    const Bond b = bond(x, s);
    double u[3];
    for (int c = 0; c < 3; ++c) u[c] = b.d[c] / b.r;
    for (int c = 0; c < 3; ++c) {
      for (int e = 0; e < 3; ++e) {
        const double uu = u[c] * u[e];
        const double blk = s.k * (uu + (1.0 - s.r0 / b.r) * ((c == e ? 1.0 : 0.0) - uu));
        const int ic = 3 * s.i + c, ie = 3 * s.i + e, jc = 3 * s.j + c, je = 3 * s.j + e;
        h[ic + std::size_t(n) * ie] += blk;
        h[jc + std::size_t(n) * je] += blk;
        // The off-diagonal blocks between the two atoms carry the opposite sign of the diagonal
        // ones, so each row of a spring's contribution sums to zero.
        h[ic + std::size_t(n) * je] -= blk;
        h[jc + std::size_t(n) * ie] -= blk;
      }
    }
  }
  return h;
}

std::array<double, 3> Molecule::dipole(const std::vector<double>& x) const {
  // Each coordinate is weighted by its atom's charge, with no reference point subtracted.
  std::array<double, 3> mu{0.0, 0.0, 0.0};
  for (std::size_t a = 0; a < atoms.size(); ++a)
    for (int c = 0; c < 3; ++c) mu[c] += atoms[a].charge * x[3 * a + c];
  return mu;
}

// Each atom's mass is repeated three times so the vector lines up index by index with the
// coordinate vector.
std::vector<double> Molecule::masses_per_coordinate() const {
  std::vector<double> m;
  for (const Atom& a : atoms) m.insert(m.end(), 3, a.mass);
  return m;
}

std::string structure_text(const Molecule& mol, const std::vector<double>& x) {
  char buf[128];
  // The first line is the atom count followed by " C", the second is the names line, and then each
  // atom gets its index, type and Angstrom coordinates written with six decimals.
  std::snprintf(buf, sizeof buf, "%4zu C\n", mol.atoms.size());
  std::string s = buf;
  s += mol.names + "\n";
  for (std::size_t a = 0; a < mol.atoms.size(); ++a) {
    std::snprintf(buf, sizeof buf, "%4zu %3d %12.6f %12.6f %12.6f\n", a + 1, mol.atoms[a].type, x[3 * a] * bohr,
                  x[3 * a + 1] * bohr, x[3 * a + 2] * bohr);
    s += buf;
  }
  return s;
}

void write_geometry(const Molecule& mol, const fs::path& dir, int file_atom, int file_step,
                    const std::vector<Move>& moves) {
  // Each Move displaces coordinate q (zero-based) by d Bohr from the reference. The text is built
  // before rounding, and the energy, forces and dipole are computed after rounding, so they match
  // the positions written out.
  std::vector<double> x = mol.reference_bohr();
  for (const Move& m : moves) x[m.q] += m.d;
  const std::string text = structure_text(mol, x);
  x = as_read(mol, x);
  const std::string suffix = std::to_string(file_atom) + "_" + std::to_string(file_step);
  write_text(dir / ("ENERGY." + suffix), fmt("%.16e\n", mol.energy(x)));
  write_text(dir / ("POSITION." + suffix), text);
  write_text(dir / ("FORCE." + suffix), force_text(mol.forces(x)));
  const auto mu = mol.dipole(x);
  write_text(dir / ("DIPOLE." + suffix), fmt("%.16e ", mu[0]) + fmt("%.16e ", mu[1]) + fmt("%.16e\n", mu[2]));
}

void write_inputs(const Molecule& mol, const fs::path& dir, double step) {
  const std::vector<double> x = mol.reference_bohr();
  std::string masses;
  for (const Atom& a : mol.atoms) masses += fmt("%.6f\n", a.mass);
  write_text(dir / "MASSES-E0", masses + fmt("%.12f\n", mol.energy(x)));
  write_text(dir / "POSITION.0", structure_text(mol, x));
  write_text(dir / "FORCE.0", force_text(mol.forces(x)));
  for (int q = 0; q < mol.n3(); ++q) {
    // Component c of an atom uses step indices 2c + 1 and 2c + 2. For example, q = 4 gives atom 2,
    // component y, and the files _2_3 (+step) and _2_4 (-step).
    const int atom = q / 3 + 1, first = 2 * (q % 3) + 1;
    write_geometry(mol, dir, atom, first, {{q, step}});
    write_geometry(mol, dir, atom, first + 1, {{q, -step}});
  }
}

// Each of these builders joins every pair of its atoms with exactly one spring.
Molecule bent_triatomic() {
  Molecule m;
  m.atoms = {{1, 15.995, -0.8, {0.0, 0.0, 0.1173}},
             {2, 1.008, 0.45, {0.0, 0.7572, -0.4692}},
             {3, 2.014, 0.35, {0.0, -0.7572, -0.4692}}};
  m.springs = {{0, 1, 0.50, 1.80}, {0, 2, 0.48, 1.83}, {1, 2, 0.05, 2.90}};
  return m;
}

Molecule asymmetric_four() {
  Molecule m;
  m.atoms = {{1, 12.0, -0.3, {0.0, 0.0, 0.0}},
             {2, 14.003, 0.5, {1.3, 0.1, -0.2}},
             {3, 1.008, 0.2, {-0.4, 1.0, 0.3}},
             {4, 18.998, -0.4, {0.2, -0.5, 1.4}}};
  m.springs = {{0, 1, 0.40, 2.50}, {0, 2, 0.30, 2.00}, {0, 3, 0.35, 2.70},
               {1, 2, 0.05, 3.30}, {1, 3, 0.08, 3.50}, {2, 3, 0.03, 3.70}};
  return m;
}

Molecule linear_triatomic() {
  Molecule m;
  m.atoms = {
      {1, 12.0, 0.3, {0.0, 0.0, 0.0}}, {2, 15.995, -0.45, {0.0, 0.0, 1.16}}, {3, 31.972, 0.15, {0.0, 0.0, -1.56}}};
  m.springs = {{0, 1, 0.80, 2.20}, {0, 2, 0.40, 2.95}, {1, 2, 0.02, 5.10}};
  return m;
}

// The atoms come in pairs at opposite positions, and the two atoms of each pair have the same
// values.
Molecule centrosymmetric() {
  Molecule m;
  m.atoms = {{1, 14.003, -0.2, {1.2, 0.0, 0.0}},
             {2, 14.003, -0.2, {-1.2, 0.0, 0.0}},
             {3, 1.008, 0.2, {0.0, 0.8, 0.0}},
             {4, 1.008, 0.2, {0.0, -0.8, 0.0}}};
  m.springs = {{0, 2, 0.30, 2.70}, {0, 3, 0.30, 2.70}, {1, 2, 0.30, 2.70},
               {1, 3, 0.30, 2.70}, {0, 1, 0.04, 4.60}, {2, 3, 0.02, 3.00}};
  return m;
}

// Carbon sits at the origin and four hydrogens at alternate cube corners; only this model sets a
// names line.
Molecule methane() {
  Molecule m;
  m.atoms = {{1, 12.011, -0.24, {0.0, 0.0, 0.0}},
             {2, 1.008, 0.06, {0.63, 0.63, 0.63}},
             {2, 1.008, 0.06, {-0.63, -0.63, 0.63}},
             {2, 1.008, 0.06, {-0.63, 0.63, -0.63}},
             {2, 1.008, 0.06, {0.63, -0.63, -0.63}}};
  m.springs = {{0, 1, 0.35, 2.05}, {0, 2, 0.35, 2.05}, {0, 3, 0.35, 2.05}, {0, 4, 0.35, 2.05}, {1, 2, 0.03, 3.40},
               {1, 3, 0.03, 3.40}, {1, 4, 0.03, 3.40}, {2, 3, 0.03, 3.40}, {2, 4, 0.03, 3.40}, {3, 4, 0.03, 3.40}};
  m.names = "C H";
  return m;
}

Molecule diatomic() {
  Molecule m;
  m.atoms = {{1, 14.003, 0.3, {0.0, 0.0, 0.0}}, {2, 15.995, -0.3, {0.0, 0.0, 1.15}}};
  m.springs = {{0, 1, 0.75, 2.10}};
  return m;
}

}  // namespace vibrel_model
