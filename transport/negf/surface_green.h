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
#include <string>
#include <string_view>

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

// The check of a surface Green's function g1 of principal layer 1 against
// its defining equation g1 = (A - alpha g1 beta)^-1, with A = z S11 - H11,
// alpha = z S12 - H12 and beta the coupling back, as the decimation forms
// them:
// - residual: ||(A - alpha g1 beta) g1 - I|| / ((||A|| + ||alpha|| ||g1||
//   ||beta||) ||g1||) in 1-norms, the equation's backward error relative
//   to the size of its blocks;
// - retarded: -Im g1 = i (g1 - g1^H) / 2 is positive semi-definite, to
//   within the tolerance times ||g1||, as the retarded function's is for
//   Im z > 0 and a positive definite S. The equation's other solutions,
//   which a decimation can reach when eta vanishes against the rounding,
//   fail here.
// A g1 that is not finite fails. Where the check has nothing to go by
// (Im z <= 0, where the decimation has no retarded limit to reach, or z or
// a block not finite, which the inputs' own checks report), it passes.
struct SurfaceCheck {
  double residual = 0.0;
  bool retarded = true;
  bool passed() const;
};

// The largest residual of a sound surface Green's function. Rounding leaves
// 1e-16 to 1e-13 in the electronic use and up to about 3e-10 in the phonon
// stage, whose imaginary part (1e-11 Hartree^2) is 1e-6 of the squared
// energies it meets; a decimation that went wrong leaves 5e-9 and more,
// with an error of 1e-6 of ||g1|| or more.
inline constexpr double surface_check_tolerance = 1e-9;

// How surface_green ended: the contact (1..ncont; 0 for none) at which
// the work ended, either at an inversion that failed (a singular block,
// its status in `inversion`) or because its surface function is finite but
// fails its check whatever the route (with its last check).
struct SurfaceStatus {
  InversionStatus inversion;
  int contact = 0;
  SurfaceCheck check;
  bool ok() const { return inversion.ok() && contact == 0; }
};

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
// g1 from the decimation with explicit inverses is kept as it is when it
// passes its check (check_surface). Otherwise an intermediate bulk block
// was nearly singular at this energy, and the later iterations amplified
// the rounding error of its inverse (as 1/eta): g1 is refined by Newton
// steps (refine_surface); failing that, decimated again with solves in
// place of the inverses and refined. A contact whose g1 fails by every
// route ends the work and is reported, unless g1 is not finite: that one
// is kept, and the self-energy made from it is not finite either, which
// the callers' finite checks report with its likely cause (eta too small).
// hc, sc: contact blocks (same extents as gs), read in the blocks 1..ncdim
// of each contact only. A singular block ends the work at once: the status
// of that inversion is returned with its contact (the caller stops with
// the message of inv). gs is incomplete after either failure.
[[nodiscard]] SurfaceStatus surface_green(std::complex<double> z, const ComplexStack& hc, const ComplexStack& sc,
                                          ComplexStack& gs, std::span<const ContactShape> contacts,
                                          KernelWorkspace& ws);

// What the caller's error says of a contact whose surface function failed
// its check by every route (status.contact > 0): "the surface Green's
// function of contact <k> at <where> does not satisfy its defining
// equation, ...", the check's figures and, at its end, the likely cause.
// The kernel only reports; the transport driver and the phonon stage stop
// with it (and with the message of inv on a failed inversion).
std::string unsound_surface_message(const SurfaceStatus& status, std::string_view where, std::string_view cause);

// How a decimation ended: the iteration (1..300) in which the couplings
// fell below the tolerance, 0 when the limit was reached; the status of the
// first inversion that failed, if any (count and g1 then mean nothing).
struct Decimation {
  int count = 0;
  InversionStatus status;
};

// How each iteration applies the inverse of the bulk block to the
// couplings: by the explicit inverse, or by solving with its LU factors,
// whose rounding error stays at the level of a backward error however
// nearly singular the block.
enum class BulkInverse { explicit_inverse, linear_solve };

// The decimation of one contact block (hc, sc: ncdim x ncdim views or
// larger, the contact's own numbering). Principal layer 1 is orbitals
// first1..first1+plsize-1, layer 2 starts at first2; only the layer-1
// on-site blocks and the layer-1 to layer-2 blocks are read. g1 (plsize x
// plsize) receives the surface Green's function of layer 1 (from the
// blocks of iteration 300 when the limit is reached).
[[nodiscard]] Decimation decimation2(std::complex<double> z, const ConstComplexView& hc, const ConstComplexView& sc,
                                     int first1, int first2, int plsize, const ComplexView& g1, KernelWorkspace& ws,
                                     BulkInverse route = BulkInverse::explicit_inverse);

// The check of g1 (plsize x plsize) against the layer blocks given as to
// decimation2.
SurfaceCheck check_surface(std::complex<double> z, const ConstComplexView& hc, const ConstComplexView& sc, int first1,
                           int first2, int plsize, const ConstComplexView& g1, KernelWorkspace& ws);

// Newton steps on X = g1^-1 for X = A - alpha X^-1 beta, from the g1 given
// (finite, near the retarded solution): each correction D solves the Stein
// equation D - (alpha g1) D (g1 beta) = A - alpha g1 beta - X, which is
// well conditioned away from band edges whatever the conditioning of the
// decimation's intermediate blocks; the error shrinks quadratically, and
// the steps go on until the correction is at the rounding level (at most
// newton_limit steps). g1 receives the result; returns its check (failed
// when a step cannot be made).
SurfaceCheck refine_surface(std::complex<double> z, const ConstComplexView& hc, const ConstComplexView& sc, int first1,
                            int first2, int plsize, const ComplexView& g1, KernelWorkspace& ws);

inline constexpr int newton_limit = 8;

}  // namespace transport
