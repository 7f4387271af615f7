// A model junction for the phonon stage's tests: a straight chain of atoms
// with nearest-neighbour springs, one stiffness per Cartesian direction, so
// that the three directions are independent one-dimensional chains whose
// phonon Green's functions are known in closed form. The molecule's atoms
// come first, then the contact's: its bound-layer atom, then two principal
// layers. Writes the phph/ inputs as vibrel and a user would leave them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/farray.h"

using cmn::Mat;

namespace phonon_testing {

// A spring between atoms a and b (1-based), one stiffness per direction
// (Hartree/Bohr^2).
struct Spring {
  int a = 0, b = 0;
  std::array<double, 3> k{};
};

struct Junction {
  int natmol = 1;
  int phonon_atoms = 0;      // atoms of the phonon system (molecule and first contact); 0: all
  std::vector<double> mass;  // per atom (amu); atom a has type a
  std::vector<Spring> springs;

  int atoms() const { return int(mass.size()); }
  int phonon_system_atoms() const { return phonon_atoms > 0 ? phonon_atoms : atoms(); }
  // The full Hessian (Hartree/Bohr^2), 3 atoms() square.
  Mat<double> hessian() const;
};

// A uniform chain: `natmol` molecular atoms of mass `mmol` joined by springs
// `kmol`, a junction spring `kjunction` to the contact, and `ncontact`
// contact atoms of mass `mcont` joined by springs `kcont`.
Junction chain(int natmol, double mmol, std::array<double, 3> kmol, std::array<double, 3> kjunction, int ncontact,
               double mcont, std::array<double, 3> kcont);

// The eight records of phph/HEAT.DEF.
struct HeatSwitches {
  int nqmol = 1;
  bool lhesstot = true, lpscat = true, lldspmol = false, lldsptot = false, ldens = false, lldspcont = false,
       lacc = false;
  std::string text() const;
};

// Writes phph/HEAT.DEF, phph/Hessiantot.dat (the phonon system's block),
// phph/hesmol.dat (the molecule's block), phph/evmol.out and phph/esmol.out
// (all normal modes of the molecule's block with its masses, as vibrel
// writes them, each vector's first sizeable component positive) and
// phph/MODES.DEF listing `modes`, in directory `dir`.
void write_phph(const Junction& j, const HeatSwitches& heat, const std::vector<int>& modes,
                const std::string& dir = ".");

// The molecule's mode m (1-based, ascending energy) as written: its
// wavenumber (1/cm) and its vector on the molecule's degrees of freedom.
struct WrittenMode {
  double wavenumber = 0.0;
  std::vector<double> vector;
};
WrittenMode written_mode(int m, int natmol);

// Types and masses for the stage: atom a has type a.
std::vector<int> types(const Junction& j);

// A force constant in the phonon unit, written independently of the stage:
// (Hartree/Bohr^2/amu -> angular frequency in 1/s -> Hartree) squared, with
// vibrel's conversion factors.
double phonon_unit(double k);

}  // namespace phonon_testing
