// The phonon problem of the molecule and its contact in the form of the
// electronic one: scaled force constants in the place of the Hamiltonian,
// the diagonal mass matrix in the place of the overlap, and a squared energy
// (Hartree^2, with a small imaginary part) in the place of the energy. The
// contact's surface Green's function, its self-energy on the molecule and
// the molecule's phonon Green's function D(z) = (z M - K - Pi(z))^-1 come
// from the electronic kernels unchanged.
#pragma once

#include <complex>
#include <vector>

#include "common/farray.h"
#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"
#include "transport/negf/kernel_workspace.h"
#include "transport/phonon/phonon_partition.h"

namespace transport {

using cmn::ConstComplexView;
using cmn::LineSink;
using cmn::Mat;

// The blocks of one phonon problem with one contact (read-only once built).
struct PhononSystem {
  int ndofmol = 0;
  PhononContact contact;
  ContactShape shape;        // the contact's layout for the kernels
  std::vector<double> mass;  // mass of every degree of freedom of the whole system (amu)
  ComplexStack hm, sm;       // molecule: force constants and masses (ndofmol x ndofmol x 1)
  ComplexStack hc, sc;       // contact: force constants and masses (ncdim x ncdim x 1)
  ComplexStack tm, st;       // molecule-contact force constants; mass coupling, 0 (ndofmol x ncdim x 1)
};

// Builds the blocks from the scaled force constants of the whole system
// (`hessiantot`, ndoftot x ndoftot), those of the molecule (ndofmol x
// ndofmol) and the masses of all degrees of freedom.
PhononSystem phonon_system(const Mat<double>& hessiantot, const Mat<double>& hm, std::vector<double> mass,
                           const PhononContact& contact, bool fictitious);

// Green's functions at one complex argument, with storage of its own: one
// object per thread. A singular block stops the run with the message of
// inv on `out`, the sink the stage was given; a contact surface function
// that no decimation route makes satisfy its equation stops it with an
// error naming the phonon energy.
class PhononGreen {
 public:
  PhononGreen(const PhononSystem& system, LineSink& out);
  // The bytes that one object holds for `system`, with the scratch its
  // kernels grow to.
  static double bytes(const PhononSystem& system);
  // The contact's surface Green's function and its self-energy on the molecule.
  void contact_selfenergy(std::complex<double> z);
  // The molecule's phonon Green's function, with the self-energy of the last
  // contact_selfenergy call or, without the contact, of the isolated molecule.
  void molecular_green(std::complex<double> z, bool with_contact);

  ConstComplexView gs() const { return gs_.plane(1); }  // ncdim x ncdim
  ConstComplexView pi() const { return pi_.plane(1); }  // ndofmol x ndofmol
  ConstComplexView dr() const { return dr_.plane(1); }  // ndofmol x ndofmol

 private:
  const PhononSystem& sys_;
  LineSink& out_;
  ComplexStack gs_, pi_, zero_pi_, dr_;
  ComplexStack no_extra_;  // no additional self-energy
  KernelWorkspace ws_;
};

// The sum over i and j of e(i) a(i, j) e(j) for a real vector e: the
// projection of a complex matrix on one mode.
std::complex<double> project_on_mode(const ConstComplexView& a, const double* e);

}  // namespace transport
