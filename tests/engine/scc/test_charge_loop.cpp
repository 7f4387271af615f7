// The participation files of a transport run's charge loop on a structure
// much longer than the reach of the overlap, whose empty levels the loop
// analyses from the overlap's non-zero elements: they hold the bytes that
// the participation writer gives for the loop's last levels from the dense
// products.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/text/text_file.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/charge_loop.h"
#include "engine/scc/occupations.h"
#include "engine/scc/result_writers.h"
#include "engine/scc/sparse_overlap.h"
#include "engine/test_eglcao_setup.h"

using namespace cmn;
using namespace engine;

using namespace eglcao_test;

namespace {

// A zigzag chain of nn C atoms, 2.7 Bohr apart along x: some 130 Bohr long,
// each atom within reach of the overlap of its nearest seven or eight.
Structure carbon_chain(int nn) {
  Structure s;
  for (int a = 0; a < nn; ++a) s.add(C, 2.7 * a, a % 2 == 0 ? 0.6 : -0.6, 0.05 * (a % 3));
  return s;
}

TEST(ChargeLoop, ParticipationFilesOfASparseOverlapAreThoseOfTheDenseProducts) {
  GlobalTablesGuard guard;
  WorkingDirectory wd;
  load_tables();
  tables::setup::box.periodic = false;
  const int nn = 48;
  const Coordinates x = install(carbon_chain(nn), nn);
  const std::vector<int> ind = orbital_offsets(nn, tables::izp.izp, tables::lmax.lmax);
  const int ndim = ind[std::size_t(nn)];
  Mat<double> h0, s;
  const NeighbourList near(nn, x, tables::box, largest_block_cutoff(nn, tables::izp.izp) + 0.03);
  assemble_hamiltonian(nn, x, ind, near, h0, s);
  ASSERT_TRUE(SparseOverlap(s).cheaper_than_dense()) << SparseOverlap(s).fill();

  AtomValues q = neutral_charges(nn), shiftbias;
  ElectronicState st(ndim);
  const auto ws = std::make_unique<EnergyWorkspace>();
  int niter = 0;
  StringSink out;
  charge_loop(nn, nn, x, h0, s, ind, shiftbias, current_geometry_loop(300.0, 1e-8, true, false, true), q, st, *ws,
              niter, out);
  ASSERT_GT(niter, 1);
  // empty levels after the occupied ones, both within blocks of levels
  const int nocc = occupied_levels(ndim, st.occ, st.occtol);
  ASSERT_GT(nocc, 16);
  ASSERT_LT(nocc, ndim - 16);

  const std::string prt = wd.read("PRT.DAT"), chs = wd.read("CHS.DAT");
  std::filesystem::remove(wd.path() / "PRT.DAT");
  std::filesystem::remove(wd.path() / "CHS.DAT");
  particip(ndim, st.evec, s, st.ev, nn, ind, st.efermi);
  EXPECT_EQ(prt, wd.read("PRT.DAT"));
  EXPECT_EQ(chs, wd.read("CHS.DAT"));
}

}  // namespace
