/*
 * Puts the phonon problem into the electronic kernels' form and evaluates its Green's functions.
 * phonon_system copies the molecule's force constants into HM, puts masses on the diagonals of SM
 * and SC, and cuts the contact block HC and the coupling TM out of the whole-system force
 * constants. A PhononGreen holds output and scratch matrices of its own. Its contact_selfenergy
 * fills GS and PI, and molecular_green(z, true) then reads that PI, so at a given z the contact
 * call must come first.
 */
#include "transport/phonon/phonon_green.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "common/allocation.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/negf/device_green.h"
#include "transport/negf/self_energy.h"
#include "transport/negf/surface_green.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

PhononSystem phonon_system(const Mat<double>& hessiantot, const Mat<double>& hm, std::vector<double> mass,
                           const PhononContact& contact, bool fictitious) {
  PhononSystem s;
  const int n = hm.rows();
  const int nc = contact.ncdim;
  // c0 turns the 1-based cstart into an offset. For example, cstart 7 and ncdim 6 select rows and
  // columns 7..12 of hessiantot.
  const int c0 = contact.cstart - 1;
  s.ndofmol = n;
  s.contact = contact;
  s.shape = ContactShape{nc, contact.mbound_end, fictitious};
  s.mass = std::move(mass);
  allocate_matrix(s.hm, allocation_message("HM"), n, n, 1);
  allocate_matrix(s.sm, allocation_message("SM"), n, n, 1);
  const ComplexView hmol = s.hm.plane(1), smol = s.sm.plane(1);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) hmol(i, j) = hm(i, j);
    smol(j, j) = s.mass[std::size_t(j) - 1];
  }
  allocate_matrix(s.hc, allocation_message("HC"), nc, nc, 1);
  allocate_matrix(s.sc, allocation_message("SC"), nc, nc, 1);
  allocate_matrix(s.tm, allocation_message("TM"), n, nc, 1);
  allocate_matrix(s.st, allocation_message("ST"), n, nc, 1);
  const ComplexView hc = s.hc.plane(1), sc = s.sc.plane(1), tm = s.tm.plane(1);
  for (int c = 1; c <= nc; ++c) {
    for (int r = 1; r <= nc; ++r) hc(r, c) = hessiantot(c0 + r, c0 + c);
    sc(c, c) = s.mass[std::size_t(c0 + c) - 1];
    // TM takes rows 1..n of hessiantot, so the molecule's degrees of freedom are the first n of
    // the whole system.
    for (int a = 1; a <= n; ++a) tm(a, c) = hessiantot(a, c0 + c);
  }
  return s;
}

PhononGreen::PhononGreen(const PhononSystem& system, LineSink& out) : sys_(system), out_(out) {
  // Memory is checked before any allocation, so an oversized workspace stops with the allocation
  // message.
  require_memory(allocation_message("phonon workspace"), bytes(system));
  const int n = system.ndofmol, nc = system.shape.ncdim;
  allocate_matrix(gs_, allocation_message("GS"), nc, nc, 1);
  allocate_matrix(pi_, allocation_message("PI"), n, n, 1);
  // A separate zero self-energy lets the isolated call leave PI intact for a later call with the
  // contact.
  allocate_matrix(zero_pi_, allocation_message("PI"), n, n, 1);
  allocate_matrix(dr_, allocation_message("Dr"), n, n, 1);
  allocate_matrix(no_extra_, allocation_message("ST"), n, n, 1);
}

double PhononGreen::bytes(const PhononSystem& system) {
  const double n = system.ndofmol, nc = system.shape.ncdim;
  // GS, PI and its zero, Dr, the extra self-energy; the self-energy
  // products (n x ncdim twice); the decimation's blocks (fifteen of order
  // plsize <= ncdim / 2 in all: 3.75 ncdim^2), those of the refinement of a
  // surface function that fails its check (eight: 2 ncdim^2) and the bound
  // layer's matrix (ncdim^2 at most)
  return (nc * nc + 4 * n * n + 2 * n * nc + 7 * nc * nc) * sizeof(std::complex<double>);
}

void PhononGreen::contact_selfenergy(std::complex<double> z) {
  // The kernels take a list of contacts; here it holds exactly one.
  const std::span<const ContactShape> contacts(&sys_.shape, 1);
  const SurfaceStatus status = surface_green(z, sys_.hc, sys_.sc, gs_, contacts, ws_);
  // An inversion failure is reported first, with inv's message, ahead of the surface check.
  if (!status.inversion.ok()) stop_inversion_failed(out_, status.inversion);
  if (!status.ok()) {
    const std::string energy =
        "the phonon energy " + message_number(std::sqrt(std::max(z.real(), 0.0)) * wavenumber_per_hartree) + " 1/cm";
    stop_program(StopKind::error, to_error,
                 "ERROR phonon stage: " +
                     unsound_surface_message(
                         status, energy,
                         "the contact's force constants and masses (phph/Hessiantot.dat) may describe no stable lead"));
  }
  // Uses the GS just computed at the same z.
  selfenergy(z, gs_, sys_.tm, sys_.st, pi_, contacts, ws_);
}

void PhononGreen::molecular_green(std::complex<double> z, bool with_contact) {
  const InversionStatus status = greenr(z, with_contact ? pi_ : zero_pi_, no_extra_.plane(1), sys_.hm.plane(1),
                                        sys_.sm.plane(1), dr_.plane(1), ws_);
  if (!status.ok()) stop_inversion_failed(out_, status);
}

// For each column j, s is the sum over i of e(i) a(i, j), using the contiguous column, and is then
// weighted by e(j). For example, the 2x2 identity and e = (1, 2) give 1 + 4 = 5.
std::complex<double> project_on_mode(const ConstComplexView& a, const double* e) {
  std::complex<double> sum = 0.0;
  for (int j = 1; j <= a.cols(); ++j) {
    const std::complex<double>* column = a.col(j);
    std::complex<double> s = 0.0;
    for (int i = 0; i < a.rows(); ++i) s += e[i] * column[i];
    sum += s * e[j - 1];
  }
  return sum;
}

}  // namespace transport
