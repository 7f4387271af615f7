// Surface Green's functions of the contacts at one complex energy.
//
// A real contact is a semi-infinite repetition of its principal layer: the
// iterative decimation reduces the bulk to the Green's function g1 of
// principal layer 1 at the surface, and the bound layer next to the device
// is then attached by one inversion. A fictitious contact has the constant
// wide-band surface function -i pi rho on its diagonal instead.
//
// Electronic use: z = E + i eta (Hartree), blocks from the Hamiltonian and
// the overlap. The phonon stage passes force constants, masses and a squared
// frequency with a small imaginary part.
#pragma once

#include <complex>
#include <span>

#include "common/matrix_view.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"
#include "transport/negf/kernel_workspace.h"

namespace transport {

using cmn::ConstComplexView;
using cmn::InversionStatus;

// pi (to seven digits) times the wide-band density 0.07 states per eV in
// states per Hartree: -i times this on the diagonal of a fictitious
// contact's surface function.
inline constexpr double wide_band_surface = 5.984098158416002;

// Limit and tolerance of the decimation.
inline constexpr int decimation_limit = 300;
inline constexpr double decimation_tolerance = 1e-9;

// For each contact k = 1..contacts.size(), plane k of gs (ncdimmax x
// ncdimmax, ncdimmax = gs.rows()) is set as follows:
// - all elements 0, then for a fictitious contact (0, -wide_band_surface)
//   on all ncdimmax diagonal places, whatever hc and sc hold;
// - otherwise the identity of order ncdimmax, then principal layer 1's
//   block replaced by g1 from the decimation and, with a bound layer of mb
//   orbitals, the block 1..mb+plsize replaced by the inverse of
//   [z S - H of the bound layer and its couplings to the contact, g1^-1 on
//   layer 1]. Layer 2 and the places beyond ncdim keep the identity.
// - a contact with plsize = 0 (fewer than two orbitals after its bound
//   layer, or the one-orbital zero block of cluster mode) keeps the
//   identity: there is no principal layer to decimate.
// hc, sc: contact blocks (same extents as gs), read in the blocks 1..ncdim
// of each contact only. A singular block ends the work at once: the status
// of that inversion is returned (the caller stops with the message of
// inv), gs is then incomplete.
[[nodiscard]] InversionStatus surface_green(std::complex<double> z, const ComplexStack& hc, const ComplexStack& sc,
                                            ComplexStack& gs, std::span<const ContactShape> contacts,
                                            KernelWorkspace& ws);

// How a decimation ended: the iteration (1..300) in which the couplings
// fell below the tolerance, 0 when the limit was reached; the status of the
// first inversion that failed, if any (count and g1 then mean nothing).
struct Decimation {
  int count = 0;
  InversionStatus status;
};

// The decimation of one contact block (hc, sc: ncdim x ncdim views or
// larger, the contact's own numbering). Principal layer 1 is orbitals
// first1..first1+plsize-1, layer 2 starts at first2; only the layer-1
// on-site blocks and the layer-1 to layer-2 blocks are read. g1 (plsize x
// plsize) receives the surface Green's function of layer 1 (from the
// blocks of iteration 300 when the limit is reached).
[[nodiscard]] Decimation decimation2(std::complex<double> z, const ConstComplexView& hc, const ConstComplexView& sc,
                                     int first1, int first2, int plsize, const ComplexView& g1, KernelWorkspace& ws);

}  // namespace transport
