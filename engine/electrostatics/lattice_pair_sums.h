// Lattice sums of every atom pair of a periodic cell at once.
//
// The periodic gamma matrix holds for each pair of atoms i, k the Ewald
// potential `phi` and the short-range image sum `shortrange` of
// r = x_i - x_k; its derivative matrices hold the gradients `phi1` and
// `shortrange1` of r = x_k - x_i (engine/electrostatics/ewald.h). Every pair keeps its own
// sums: the same shells and the same convergence test after each shell, so
// each pair stops at the shell where its own measure first passes. What the
// pairs share is how the terms of a shell are formed:
//  - reciprocal space: cos(G.(x_i - x_k)) = cos(G.x_i) cos(G.x_k) +
//    sin(G.x_i) sin(G.x_k), so the terms of one shell for all pairs are one
//    symmetric product of per-atom tables of w(G)^(1/2) cos(G.x) and
//    w(G)^(1/2) sin(G.x) (dsyrk), with w(G) = exp(-G^2 / 4 alpha^2) / G^2;
//    the gradient's -sin(G.(x_k - x_i)) w(G) G takes one product per
//    component (dgemm). A pair adds a shell only while it has not
//    converged.
//  - real space and short range: pair by pair, the rows of the matrix
//    spread over all cores. Each pair is summed by one thread alone, so the
//    matrices are the same whatever the number of threads.
// Products and the order of additions differ from the pair-by-pair sums, so
// results agree with them to rounding (about 1e-15 relative), not to the
// bit.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "common/parallel_loop.h"
#include "engine/electrostatics/ewald.h"
#include "engine/electrostatics/gamma_function.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::available_threads;

// The last shell of each sum of one pair (see SumEnd).
struct PairShells {
  int reciprocal, real, shortrange;
};

class LatticePairSums {
 public:
  // threads: how many threads share the work. The results do not depend
  // on it.
  LatticePairSums(EwaldCell& cell, double tol, int threads = available_threads());

  // gammamat(i, k) for k <= i: shortrange + phi of x_i - x_k with the
  // Hubbard values of atoms i and k. When a sum does not converge the
  // program stops with the message of the first such pair in matrix order
  // (rows i, then columns k), and within a pair of its first such sum in
  // the order short range, reciprocal space, real space.
  void gamma(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb, PairMatrix& gammamat);
  // derivx/y/z(i, k) for k < i and k <= kmax: shortrange1 + phi1 of
  // x_k - x_i with the Hubbard values of atoms k and i. Stops as above.
  void gradient(int nn, const Coordinates& x, const TypeTable& izp, const TypeValues& uhubb, int kmax,
                PairMatrix& derivx, PairMatrix& derivy, PairMatrix& derivz);

  // The last shells of pair (i, k) in the last build.
  PairShells shells(int i, int k) const;

 private:
  // Per pair (i, k), k <= i, at slot(i, k). Each one is set in full by the
  // item of the real-space sums that first takes it, so that the storage
  // is first touched on all cores.
  struct PairState {
    PairShells last;
    bool active;      // still summing reciprocal shells
    bool ewald;       // gradient pair with an Ewald sum (atoms apart)
    unsigned failed;  // bit n: LatticeSum n did not converge
    // Short-range, real-space and reciprocal sums (gamma: first components).
    Vec3 shortrange, real, reciprocal;
  };
  // The pairs k <= i column by column: column k holds rows k..nn.
  std::size_t slot(int i, int k) const {
    const std::size_t c = std::size_t(k - 1);
    return c * std::size_t(nn_) - c * (c - 1) / 2 + std::size_t(i - k);
  }
  // Element (i, k) of an nn x nn matrix in column order.
  std::size_t at(int i, int k) const { return std::size_t(i - 1) + std::size_t(nn_) * std::size_t(k - 1); }
  PairState& pair(int i, int k) { return pairs_[slot(i, k)]; }
  void start(int nn, const Coordinates& x, const TypeValues& uhubb);
  std::span<const ReciprocalPoint> phase_tables(int s);
  bool settle(int s, PairState& p, double measure, LatticeSum sum);
  void end_shell(const std::vector<int>& ended);
  void gamma_reciprocal();
  void gradient_shells(int kc);
  void gradient_reciprocal(int kc);
  void stop_at_first_failure(int first_row, int kmax, const std::array<LatticeSum, 3>& order) const;

  EwaldCell& cell_;
  double tol_;
  int threads_;
  int nn_ = 0;
  const Coordinates* x_ = nullptr;
  int active_ = 0;  // pairs still summing reciprocal shells
  std::unique_ptr<PairState[]> pairs_;
  std::atomic<bool> failed_{false};  // a sum of some pair did not converge
  // Squared radii beyond which short-range terms vanish, per pair of types.
  FArray<EwaldCell::ZeroTerms, cap::max_types, cap::max_types> zero_;
  // Tables of the first half of one reciprocal shell, per atom (column)
  // and point (row): cos(G.x), sin(G.x) and a product operand; the
  // products of the pair matrix, one per component.
  std::vector<double> cos_, sin_, table_;
  std::array<std::vector<double>, 3> product_;
  std::vector<ImageScratch> scratch_;  // one per thread
};

}  // namespace engine
