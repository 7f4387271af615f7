// Local densities of states from Green's functions at one energy point:
// the density of a block of orbitals, the density weighted with a real
// matrix (a coupling matrix of a mode), and a writer that records, for one
// energy, the surface densities of the contacts, the density of the device
// and its densities weighted with each coupling matrix. Nothing in the
// run's flow calls them: they are analysis helpers for a caller that holds
// the contact surface functions and the device's retarded function at an
// energy point (kept so; do not remove as unused).
//
// Energies and densities are Hartree and states per Hartree inside; the
// files hold eV and states per eV (27.2114 eV per Hartree).
#pragma once

#include <complex>
#include <span>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"

namespace transport {

using cmn::ComplexView;
using cmn::ConstComplexView;
using cmn::RealView;

// -(1/pi) sum_i Im G(i,i) of a square G (0 for order 0).
double lds(const ConstComplexView& g);

// -(1/pi) sum_ij Im G(i,j) W(i,j); W has the extents of G
// (std::invalid_argument otherwise).
double ldc(const ComplexView& g, const RealView& w);

// When elow - 1e-12 <= Re z <= ehigh + 1e-12, writes one line per file in
// the working directory: to surfdens_<kk>.dat (kk = contact number, two
// digits) Re z and the density of principal layer 1 of the contact's
// surface function (plane k of gs), to coupling_dens.dat Re z (F8.3,
// Hartree) and |ldc(g, W_m)| (ES10.3) for every weight matrix, to
// moldens.dat Re z and lds(g). Every file is opened (created when missing)
// and closed again, so it holds only what the latest call wrote; outside
// the window nothing is written. Returns plsize of the last contact when
// the energy is inside the window, else 0. weights must not be empty.
int savelds(std::complex<double> z, double elow, double ehigh, std::span<const ContactShape> contacts,
            const ComplexStack& gs, const ComplexView& g, std::span<const RealView> weights);

}  // namespace transport
