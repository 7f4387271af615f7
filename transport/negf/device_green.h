// Retarded, lesser and greater Green's functions of the device at one
// energy point. All matrices are n x n complex (n = norbdev), energies in
// Hartree; selfener holds the retarded self-energies of the contacts, one
// n x n plane per contact.
#pragma once

#include <complex>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ComplexView;
using cmn::ConstComplexView;
using cmn::InversionStatus;

// green1 = (z SM - HM - sum_k selfener(k) - selfeneph)^-1. Returns the
// status of the inversion: for a singular matrix the caller stops with the
// message of inv (green1 then holds LAPACK's partial result).
[[nodiscard]] InversionStatus greenr(std::complex<double> z, const ComplexStack& selfener,
                                     const ConstComplexView& selfeneph, const ConstComplexView& hm,
                                     const ConstComplexView& sm, const ComplexView& green1, KernelWorkspace& ws);

// Occupations of contacts 1 and 2 at grid energy Re z.
struct ContactOccupations {
  double mu1 = 0.0, mu2 = 0.0;  // chemical potentials (Hartree)
  double telec = 0.0;           // electron temperature (K)
};

// gless = green1 S< green1^H with
//   S<(a,b) = selfphless(a,b) - 2i [f1 Im selfener(a,b,1) + f2 Im selfener(a,b,2)],
// f1, f2 the Fermi occupations of contacts 1 and 2 at Re z (kT from
// telec). Only the imaginary parts of the self-energies of contacts 1 and 2
// enter (selfener must hold at least two planes: std::invalid_argument
// otherwise). The products run over the rows and columns of S< that hold
// anything: without phonon self-energies only the device orbitals coupled
// to the contacts, so the cost is far below two products of order n; when
// S< vanishes entirely gless is 0 without any product.
void greenless(std::complex<double> z, const ContactOccupations& occ, const ComplexStack& selfener,
               const ComplexView& selfphless, const ComplexView& green1, const ComplexView& gless, KernelWorkspace& ws);

// ggreat = green1 S> green1^H with
//   S>(a,b) = selfphgreat(a,b) + 2i [(1 - f1) Im selfener(a,b,1) + (1 - f2) Im selfener(a,b,2)],
// formed as gless is.
void greengreater(std::complex<double> z, const ContactOccupations& occ, const ComplexStack& selfener,
                  const ComplexView& selfphgreat, const ComplexView& green1, const ComplexView& ggreat,
                  KernelWorkspace& ws);

}  // namespace transport
