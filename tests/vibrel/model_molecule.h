// A model molecule for vibrel's tests and example: harmonic pair springs
// V = sum k/2 (|r_i - r_j| - r0)^2 and fixed atomic charges (dipole
// sum q_i r_i). It writes the full input set of a vibrel run (MASSES-E0,
// POSITION.0, FORCE.0 and the ENERGY, POSITION, FORCE and DIPOLE files of
// every coordinate displaced both ways) and gives the exact Hessian for
// independent reference values.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace vibrel_model {

// Angstrom per Bohr as vibrel converts positions.
inline constexpr double bohr = 0.529177;

struct Atom {
  int type;
  double mass;                     // amu
  double charge;                   // e
  std::array<double, 3> angstrom;  // reference position; written with six decimals
};

struct Spring {
  int i, j;   // atoms, 0-based
  double k;   // Hartree/Bohr^2
  double r0;  // rest length, Bohr
};

struct Molecule {
  std::vector<Atom> atoms;
  std::vector<Spring> springs;
  double energy_offset = -10.0;          // added to the spring energy (Hartree)
  std::string names = "model molecule";  // second line of the structure files

  int n3() const { return 3 * static_cast<int>(atoms.size()); }
  // Reference coordinates in Bohr exactly as vibrel reads them back.
  std::vector<double> reference_bohr() const;
  double energy(const std::vector<double>& x) const;
  std::vector<double> forces(const std::vector<double>& x) const;    // Hartree/Bohr
  std::vector<double> hessian(const std::vector<double>& x) const;   // n3 x n3, column order
  std::array<double, 3> dipole(const std::vector<double>& x) const;  // e Bohr
  std::vector<double> masses_per_coordinate() const;
};

// Writes the complete input set into `dir`: MASSES-E0, POSITION.0,
// FORCE.0, and for atom a the files a_1 .. a_6 displacing its x, y and z
// coordinate by +step and -step Bohr.
void write_inputs(const Molecule& mol, const std::filesystem::path& dir, double step = 0.01);

// A coordinate (0-based) moved by d Bohr.
struct Move {
  int q;
  double d;
};

// Writes the four files of displaced geometry `file_step` of the set
// `file_atom`: the reference with the given coordinates moved.
void write_geometry(const Molecule& mol, const std::filesystem::path& dir, int file_atom, int file_step,
                    const std::vector<Move>& moves);

// The structure-file text of coordinates x (Bohr), positions in Angstrom
// with six decimals.
std::string structure_text(const Molecule& mol, const std::vector<double>& x);
// Coordinates exactly as vibrel reads the structure text back (Bohr).
std::vector<double> as_read(const Molecule& mol, const std::vector<double>& x);

// Model molecules of the tests.
Molecule bent_triatomic();    // water-like, no inversion centre, no symmetry among springs
Molecule asymmetric_four();   // four atoms, all masses, charges and springs different
Molecule linear_triatomic();  // three atoms on the z axis
Molecule centrosymmetric();   // planar X2Y2 rhombus with an inversion centre
Molecule methane();           // the geometry of the tesk example, C 12.011, H 1.008
Molecule diatomic();          // two atoms along z, stretched from the rest length

}  // namespace vibrel_model
