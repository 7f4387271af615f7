// Structure files (Angstrom on file, Bohr inside) and the periodic cell.
#pragma once

#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/farray.h"
#include "common/text/text_file.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::LineSource;

using Coordinates = FArray<double, 3, cap::max_atoms>;  // column i = atom i, Bohr
using TypeTable = FArray<int, cap::max_atoms>;
using ShellCounts = FArray<int, cap::max_types>;  // shells per type (1 s, 2 sp, 3 spd)
using Lattice = FArray<double, 3, 3>;             // row n = lattice vector a_n, Bohr

inline constexpr int atnames_length = 70;

// Reads a structure file from its current position. All 600 atom places
// and the lattice are cleared first. When the file declares more atoms
// than the capacity, only nn is returned: the caller stops the program and
// no atom place is filled. With atom_lines, the line of atom i goes to
// (*atom_lines)[i - 1], for the messages about it.
void input(LineSource& file, int& nn, bool& periodic, TypeTable& izp, Coordinates& x, Lattice& latvec,
           std::string& atnames, std::vector<long>* atom_lines = nullptr);

// Two atoms closer than this (Bohr) are taken for one atom written twice.
// Below 1e-4 Bohr the Hamiltonian blocks take two atoms as one site, whose
// orbitals then appear twice and make the overlap singular; well above
// that, the tables hold no distance so short (the shortest bond there is,
// H2's, is 1.4 Bohr). 0.1 Bohr lies between, with room on both sides.
inline constexpr double coincident_atoms_distance = 0.1;

// Atoms first < second (their numbers) and the distance between them, Bohr.
struct AtomPair {
  int first = 0, second = 0;
  double distance = 0.0;
};

// The first atom (in file order) that lies closer than
// coincident_atoms_distance to an earlier one, with that one; in a
// periodic cell to an image of it. first = 0 when there is none.
AtomPair coincident_atoms(int nn, const Coordinates& x, bool periodic, const Lattice& latvec, const Lattice& latinv);

// Writes the structure file `name` (created or replaced).
void outcoord(const std::string& name, int nn, bool periodic, int ntype, const TypeTable& izp, const Coordinates& x,
              const Lattice& latvec, const std::string& atnames);

// latinv := inverse of latvec (global cell table), by the adjugate.
// A coordinate (Bohr) that the coordinate field of a structure file can hold.
bool fits_structure_file(double bohr);

void inversebox();

// Number of lattice images per direction that the image sums must include
// for interactions up to `cutoff` (Bohr); never below 1.
void gamma_summind(double cutoff, const Lattice& latvec, FArray<int, 3>& nimage);

}  // namespace engine
