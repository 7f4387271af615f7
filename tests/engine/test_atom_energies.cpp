// ATM.DAT: the energy of every atom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/atom_energies.h"
#include "engine/tables/global_tables.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

namespace {

TEST(AtomEnergies, FileOfTotalElectronicAndRepulsiveEnergies) {
  // Two s atoms 2 Bohr apart in one doubly occupied state (0.8, 0.6) of
  // H = [[-0.5 -0.2] [-0.2 -0.3]]; a flat repulsion of 0.01 Hartree.
  const testing_support::TempWorkingDir dir;

  // Resetting spltab clears knots left by other tests; one interval from 1 to 3 Bohr with the
  // constant coefficient 0.01 puts the 2 Bohr pair at the flat 0.01 Hartree repulsion.
  tables::setup::spltab = SplTab{};
  tables::setup::spltab.splnint(1, 1) = 1;
  tables::setup::spltab.splcut(1, 1) = 3.0;
  tables::setup::spltab.splknot(1, 1, 1, 1) = 1.0;
  tables::setup::spltab.splknot(2, 1, 1, 1) = 3.0;
  tables::setup::spltab.splcoef(1, 1, 1, 1) = 0.01;
  Coordinates x;
  TypeTable izp;
  izp(1) = izp(2) = 1;
  x(3, 2) = 2.0;
  Mat<double> h(2, 2), evec(2, 2);
  h(1, 1) = -0.5;
  h(1, 2) = h(2, 1) = -0.2;
  h(2, 2) = -0.3;
  evec(1, 1) = 0.8;
  evec(2, 1) = 0.6;
  // Offsets 0, 1, 2 give each atom a single orbital, so atom 1 reads row 1 and atom 2 reads row 2
  // of h and evec.
  const std::vector<int> ind = {0, 1, 2};
  // The second state is empty, so only column 1 of evec enters the sums and its column 2 may stay
  // zero.
  const std::vector<double> occ = {2.0, 0.0};
  AtomValues shift;
  shift(1) = 0.05;
  shift(2) = -0.02;
  AtomValues dq;
  dq(1) = 0.1;
  dq(2) = -0.1;
  Lattice latvec;
  FArray<int, 3> nimage;
  atomenerg(2, 1, ind, izp, shift, dq, x, h, evec, occ, true, false, latvec, nimage);
  // The file is compared as whole text, so widths and digits matter; each total is electronic plus
  // repulsive, e.g. -22.572022 + 0.005 * 27.2116 = -22.572022 + 0.136058 = -22.435964 eV.
  const std::string text = testing_support::read_file("ATM.DAT");

  // Electronic: 2 * 0.8 * (0.8 * -0.5 + 0.6 * -0.2) + 0.5 * 0.1 * 0.05 = -0.8295
  // and 2 * 0.6 * (0.8 * -0.2 + 0.6 * -0.3) + 0.5 * -0.1 * -0.02 = -0.407;
  // repulsive 0.005 each; times 27.2116 eV.
  EXPECT_EQ(text,
            "#ENERGY CONTRIBUTION OF THE ATOMS(total, electronic, repulsive)\n"
            "#ENERGY PER ATOM [eV]\n"
            "#ATOM No.\n"
            "#     2\n"
            "#     2\n"
            "     1   -22.435964   -22.572022     0.136058\n"
            "     2   -10.939063   -11.075121     0.136058\n");
}

}  // namespace
