// The named global tables of tesk: one struct each, filled at start-up
// (dialogue, structure file, Slater-Koster files) and read-only afterwards.
// Indices count from 1 (FArray); type indices run over 1..cap::max_types.
#pragma once

#include "common/capacities.h"
#include "common/farray.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;

// Slater-Koster two-centre tables of every ordered type pair (i, j).
// hamtab/ovltab(parameter, line, i, j): line k holds the 10 integrals at
// r = (k-1)*tabstep(i,j) in the order dd-sigma, dd-pi, dd-delta, pd-sigma,
// pd-pi, pp-sigma, pp-pi, sd-sigma, sp-sigma, ss-sigma (Hartree).
// hamtab(1,1,i,i) holds the mass of type i (atomic mass units).
struct SkTab {
  FArray<double, 10, cap::tab_max, cap::max_types, cap::max_types> hamtab;
  FArray<double, 10, cap::tab_max, cap::max_types, cap::max_types> ovltab;
  FArray<double, 3, cap::max_types> onsite;                // (shell d/p/s, type), Hartree
  FArray<double, cap::max_types, cap::max_types> tabstep;  // Bohr
  FArray<int, cap::max_types, cap::max_types> tablen;
};

// Repulsive pair splines: intervals of cubic polynomials (quintic on the
// last), an exponential head below the first interval.
struct SplTab {
  FArray<double, 6, cap::spl_max, cap::max_types, cap::max_types> splcoef;  // c0..c5
  FArray<double, 2, cap::spl_max, cap::max_types, cap::max_types> splknot;  // start, end (Bohr)
  FArray<double, 3, cap::max_types, cap::max_types> splexp;
  FArray<double, cap::max_types, cap::max_types> splcut;  // Bohr
  FArray<int, cap::max_types, cap::max_types> splnint;
};

// Neutral valence populations (electrons) and Hubbard values (Hartree).
struct MCharge {
  FArray<double, cap::max_types> qzero;
  FArray<double, cap::max_types> uhubb;
};

// Shells per type: 1 s, 2 s and p, 3 s, p and d.
struct LmaxTable {
  FArray<int, cap::max_types> lmax;
};

// Type of every atom, the electron count and the moveable-atom count.
struct IzpTable {
  FArray<int, cap::max_atoms> izp;
  double nel = 0.0;
  int nmove = 0;
};

// Periodic cell. Rows of latvec are the lattice vectors a1, a2, a3 (Bohr).
struct Box {
  FArray<double, 3, 3> latvec;
  FArray<double, 3, 3> latinv;
  FArray<double, 3> cellorigin;
  bool periodic = false;
  FArray<int, 3> nimage;
};

// Constraint vectors of mode 5: the gradient of atom constratom(c) loses
// its component along the unit vector constrvec(1..3, c).
struct ConCgr {
  bool lconstr = false;
  int nconstr = 0;
  FArray<int, cap::max_atoms> constratom;
  FArray<double, 3, cap::max_atoms> constrvec;
};

struct Machine {
  double macheps = 0.0;
};

// Settings that nothing reads: the verbosity of "-v" and the contact
// direction of mode 17.
struct Verb {
  int verbose = 30;
};
struct Cont {
  int contdir = 0;
  bool savehs = false;
};

// The tables live in their own namespace, so that no parameter or local
// named like a table (izp, lmax, ...) hides one: code names them
// tables::izp and so on.
namespace tables {

// The tables themselves. Only the start-up writes them (dialogue, structure
// file, Slater-Koster files, lattice images), and tests that install a
// structure of their own.
namespace setup {
inline SkTab sktab;
inline SplTab spltab;
inline MCharge mcharge;
inline LmaxTable lmax;
inline IzpTable izp;
inline Box box;
inline ConCgr concgr;
inline Machine machine;
inline Verb verb;
inline Cont cont;
}  // namespace setup

// Read-only access for everything after the start-up.
inline const SkTab& sktab = setup::sktab;
inline const SplTab& spltab = setup::spltab;
inline const MCharge& mcharge = setup::mcharge;
inline const LmaxTable& lmax = setup::lmax;
inline const IzpTable& izp = setup::izp;
inline const Box& box = setup::box;
inline const ConCgr& concgr = setup::concgr;
inline const Machine& machine = setup::machine;
inline const Verb& verb = setup::verb;
inline const Cont& cont = setup::cont;

}  // namespace tables

}  // namespace engine
