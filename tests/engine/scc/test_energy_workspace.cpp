// The working storage of the charge loop and the gradient belongs to its
// caller: evaluations that share a workspace repeat each other bit for
// bit, and a charge loop on a displaced geometry with a workspace of its
// own leaves the undisplaced evaluation's results as they were.
#include <gtest/gtest.h>

#include <memory>

#include "engine/evaluation.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/scc/energy_workspace.h"
#include "engine/test_eglcao_setup.h"

using namespace cmn;
using namespace engine;

using namespace eglcao_test;

namespace {

struct Snapshot {
  double etot = 0.0, ebs = 0.0;
  int niter = 0;
  Coordinates gr;
  AtomValues qmat;
  std::string out;
};

bool same_bits(const Mat<double>& a, const Mat<double>& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::equal(a.data(), a.data() + std::size_t(a.rows()) * std::size_t(a.cols()), b.data());
}

class EnergyWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
    x_ = install(molecule(), nn_);
    write_mode_files(wd_.path(), nn_);
    wd_.write("LAYER.DEF", cluster_layer(nn_));
  }

  // A self-consistent evaluation with gradient from neutral charges.
  std::unique_ptr<Evaluation> evaluate(EnergyWorkspace& ws, Snapshot& s) const {
    s.qmat = neutral_charges(nn_);
    StringSource in("F 0 0.0 F\n");
    StringSink out;
    auto ev = evaluate_energy(3 * nn_, x_, {.scftol = 1e-10}, s.qmat, ws, in, out);
    s.etot = ev->etot;
    s.ebs = ev->ebs;
    s.gr = ev->gr;
    s.niter = ev->niter;
    s.out = out.str();
    return ev;
  }

  static constexpr int nn_ = 7;
  GlobalTablesGuard guard_;
  WorkingDirectory wd_;
  Coordinates x_;
};

TEST_F(EnergyWorkspaceTest, TwoEvaluationsInARowAreBitIdentical) {
  const auto ws = std::make_unique<EnergyWorkspace>();
  Snapshot a, b;
  const auto first = evaluate(*ws, a);
  const auto second = evaluate(*ws, b);
  ASSERT_GT(a.niter, 2);  // a real loop, whose later iterations reuse the gamma matrix
  EXPECT_EQ(a.etot, b.etot);
  EXPECT_EQ(a.ebs, b.ebs);
  EXPECT_EQ(a.niter, b.niter);
  EXPECT_EQ(a.out, b.out);
  EXPECT_TRUE(a.gr.v == b.gr.v);
  EXPECT_TRUE(a.qmat.v == b.qmat.v);
  EXPECT_TRUE(same_bits(first->hmat, second->hmat));
  EXPECT_TRUE(same_bits(first->U, second->U));
  // The eigenvectors have one home in the result.
  EXPECT_EQ(first->U.cols(), first->ind[std::size_t(nn_)]);
  EXPECT_EQ(first->state->evec.rows(), 0);
}

TEST_F(EnergyWorkspaceTest, DisplacedChargeLoopLeavesTheUndisplacedEvaluationAlone) {
  const auto ws = std::make_unique<EnergyWorkspace>();
  Snapshot s;
  const auto ev = evaluate(*ws, s);
  const auto ws_before = std::make_unique<EnergyWorkspace>(*ws);
  const Mat<double> hmat_before = ev->hmat, u_before = ev->U;
  const AtomValues shift_before = ev->state->shift;

  // The geometry with atom 2 moved 0.05 Bohr along x, run as the coupling
  // stage runs it: its own matrices, levels and workspace, from the
  // charges the evaluation left.
  Coordinates x1 = x_;
  x1(1, 2) += 0.05;
  Mat<double> h1, s1;
  const NeighbourList near(nn_, x1, tables::setup::box, largest_block_cutoff(nn_, tables::setup::izp.izp) + 0.03);
  assemble_hamiltonian(nn_, x1, ev->ind, near, h1, s1);
  ElectronicState st1(ev->ind[std::size_t(nn_)]);
  ChargeLoopSettings set = current_geometry_loop(0.0, 1e-10, false, false, false);
  set.writers = false;
  AtomValues q1 = s.qmat, shiftbias1;
  int niter1 = 0;
  StringSink out;
  const auto ws1 = std::make_unique<EnergyWorkspace>();
  charge_loop(nn_, nn_, x1, h1, s1, ev->ind, shiftbias1, set, q1, st1, *ws1, niter1, out);

  // The displaced loop built a gamma matrix of its own geometry ...
  EXPECT_NE(ws1->gammamat(2, 1), ws->gammamat(2, 1));
  EXPECT_NE(q1(2), s.qmat(2));
  // ... and nothing of the undisplaced evaluation moved.
  EXPECT_TRUE(ws->gammamat.v == ws_before->gammamat.v);
  EXPECT_TRUE(ws->derivx.v == ws_before->derivx.v);
  EXPECT_TRUE(ws->dq.v == ws_before->dq.v);
  EXPECT_TRUE(ev->state->shift.v == shift_before.v);
  EXPECT_TRUE(same_bits(ev->hmat, hmat_before));
  EXPECT_TRUE(same_bits(ev->U, u_before));
}

}  // namespace
