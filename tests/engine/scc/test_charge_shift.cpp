// The charge shift of the Hamiltonian element by element, on a matrix large
// enough to be shifted on all cores.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/scc/charge_loop.h"

using namespace cmn;
using namespace engine;

namespace {

// Three xorshift steps advance the state in place; the top 53 bits scaled by 2^-53 give a value in
// [0, 1), moved to [-0.5, 0.5).
double pseudo_random(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return double(state >> 11) * 0x1.0p-53 - 0.5;
}

TEST(ChargeShift, LargeMatrixElementByElement) {
  // 150 sp atoms and 10 s atoms: 610 orbitals.
  const int nn = 160;
  std::vector<int> ind(nn + 1, 0), atom_of;
  for (int a = 1; a <= nn; ++a) {
    ind[std::size_t(a)] = ind[std::size_t(a) - 1] + (a % 16 == 0 ? 1 : 4);
    // atom_of[mu - 1] is the atom of 1-based orbital mu: atom 16 takes only orbital 61, since
    // ind[15] = 60 and ind[16] = 61.
    for (int mu = ind[std::size_t(a) - 1]; mu < ind[std::size_t(a)]; ++mu) atom_of.push_back(a);
  }
  const int ndim = ind[nn];
  // The fixed non-zero seed makes every run draw the same matrices; a zero state would stay zero.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  Mat<double> h(ndim, ndim), s(ndim, ndim);
  for (int j = 1; j <= ndim; ++j)
    for (int i = 1; i <= ndim; ++i) {
      h(i, j) = pseudo_random(state);
      s(i, j) = pseudo_random(state);
    }
  AtomValues shift;
  for (int a = 1; a <= nn; ++a) shift(a) = pseudo_random(state);
  for (const ShiftedBlocks which : {ShiftedBlocks::lower, ShiftedBlocks::all}) {
    Mat<double> shifted = h;
    add_charge_shift(nn, ind, shift, s, shifted, which);
    for (int nu = 1; nu <= ndim; ++nu)
      for (int mu = 1; mu <= ndim; ++mu) {
        const int a = atom_of[std::size_t(mu) - 1], b = atom_of[std::size_t(nu) - 1];
        // With lower, only blocks whose row atom is at or after the column atom are shifted: for
        // mu = 1 (atom 1) and nu = 5 (atom 2) the element stays h(1, 5).
        const bool on = which == ShiftedBlocks::all || a >= b;
        const double expected = on ? h(mu, nu) + 0.5 * (shift(a) + shift(b)) * s(mu, nu) : h(mu, nu);
        // Exact equality requires each element to carry the same bits as this single-element
        // formula, however the work is split.
        ASSERT_EQ(shifted(mu, nu), expected) << "element (" << mu << ", " << nu << ")";
      }
  }
}

}  // namespace
