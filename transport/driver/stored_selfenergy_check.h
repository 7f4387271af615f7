// The check of contact self-energies read from a store left by an earlier
// run (calcselfener not 1): values that no contact's retarded self-energy
// can have are refused, naming the file and the element, before they are
// used.
//
// A contact's retarded self-energy on the device is Sigma = tau g tau^T,
// with tau = z ST - TM its coupling to the device (z = E + i eta) and g the
// contact's surface Green's function.
// - Magnitude. |Sigma(i, j)| <= ||tau||^2 ||g||. For a contact of principal
//   layers, g is a block of (z S - H)^-1 of the semi-infinite contact, so
//   ||g|| <= 1 / (eta lambda), lambda the smallest eigenvalue of its overlap
//   (1 for orthonormal orbitals); the places of principal layer 2 hold 1 and
//   a wide-band contact 5.98 on the diagonal. The bound taken is
//   1e3 ||tau||_F^2 max(1 / eta, 6): the factor allows overlaps down to
//   lambda = 1e-3 and couplings that have changed since the store was built
//   (a relaxation), and still refuses what no Hamiltonian of these couplings
//   gives.
// - Sign. A retarded self-energy takes electrons out of the device: with
//   a = Re tau and b = Im tau / eta = ST, Im Sigma(i, i) = a_i Im g a_i^T
//   + 2 eta a_i Re g b_i^T - eta^2 b_i Im g b_i^T, whose first term is never
//   above 0 (Im g is negative semidefinite). The other two, of a coupling
//   through the overlap, reach about (2 eta beta + eta^2 beta^2) times the
//   scale of Sigma, beta = ||ST||_F / ||E ST - TM||_F. A diagonal imaginary
//   part above (1e-10 + 4 eta beta + 2 eta^2 beta^2) times the largest
//   modulus of the contact's matrix is refused: beyond round-off for
//   orthonormal couplings, twice the overlap's share otherwise.
#pragma once

#include <span>
#include <vector>

#include "common/dense_matrix.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

class StoredSelfEnergyCheck {
 public:
  // The couplings TM and ST of every contact (n x ncdimmax x ncont) and
  // eta (Hartree) of the call that loads the store.
  StoredSelfEnergyCheck(const ComplexStack& tm, const ComplexStack& st, double eta);

  // The self-energies of grid point jstep at energy e (Hartree), one plane
  // per contact, as read from the store: stops with an error naming the
  // file and the element when one is beyond the bound or is a diagonal
  // element with a positive imaginary part.
  void check(int jstep, double e, const ComplexStack& selfener) const;

  // An inversion of the device's Green's function at grid point jstep that
  // failed on the stored values: the message of inv on `out`, naming the
  // grid point and the store's files.
  [[noreturn]] void stop_failed_inversion(cmn::InversionStatus status, int jstep, double e, int ncont,
                                          cmn::LineSink& out) const;

 private:
  // Sums over a contact's coupling block: TM^2, TM ST and ST^2.
  struct CouplingSums {
    double tt = 0.0, ts = 0.0, ss = 0.0;
  };
  std::vector<CouplingSums> sums_;
  double eta_;
};

}  // namespace transport
