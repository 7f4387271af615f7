/*
 * Derives per-mode results from the mass-weighted eigenvectors evc and eigenvalues ev:
 * rigid-motion content, parity labels, the harmonic step and its energy, wavenumbers with
 * zero-point energy, and infrared intensities. analyse_modes fixes the order: the content feeds
 * the vibrational test and the parity cutoff, and newton_step must read the raw eigenvalues before
 * the wavenumber step overwrites ev.
 */
#include "vibrel/normal_modes.h"

#include <cmath>

#include "vibrel/units.h"

namespace vibrel {

using namespace cmn;

namespace {
// A mode counts as vibrational when its translational plus rotational content, set by
// rigid_motion_content, stays under vibrational_content.
bool vibrational(const ModeAnalysis& m, int k) { return m.chtrans(k) + m.chrot(k) < vibrational_content; }
}  // namespace

void analyse_modes(const VibrelInput& v, ModeAnalysis& m) {
  rigid_motion_content(v, m);
  parity_labels(v, m);
  newton_step(v, m);
  wavenumbers_and_zero_point_energy(v, m);
  infrared_intensities(v, m);
}

void rigid_motion_content(const VibrelInput& v, ModeAnalysis& m) {
  m.total_content = 0.0;
  for (int k = 1; k <= v.n3; ++k) {
    double trans = 0.0, rot = 0.0;
    for (int t = 1; t <= v.ntr; ++t) {
      double c = 0.0;
      // Mass-metric overlap of mode k with rigid vector t; columns 1 to 3 of tr are translations,
      // the rest rotations.
      for (int q = 1; q <= v.n3; ++q) c = c + v.tr(q, t) * v.over(q, q) * m.evc(q, k);
      if (t <= 3)
        trans = trans + c * c;
      else
        rot = rot + c * c;
    }
    m.chtrans(k) = std::sqrt(trans);
    m.chrot(k) = std::sqrt(rot);
    // The total adds the squared overlaps, not their roots.
    m.total_content = m.total_content + trans + rot;
  }
}

void parity_labels(const VibrelInput& v, ModeAnalysis& m) {
  for (int k = 1; k <= v.n3; ++k) {
    m.msym(k) = 1;
    if (!v.inversion) continue;
    double s = 0.0;
    for (int i = 1; i <= v.nat; ++i) {
      const int j = v.ioppo(i);
      for (int c = 1; c <= 3; ++c) s = s + m.evc(3 * (i - 1) + c, k) * m.evc(3 * (j - 1) + c, k);
    }
    // Inversion reverses a displacement, so opposite partner components (s < 0) mark an even mode,
    // label 2; otherwise 3.
    m.msym(k) = s >= 0.0 ? 3 : 2;
    if (m.chtrans(k) + m.chrot(k) > labelled_content) m.msym(k) = 1;
  }
}

void newton_step(const VibrelInput& v, ModeAnalysis& m) {
  for (int q = 1; q <= v.n3; ++q) m.dr(q) = 0.0;
  double curvature = 0.0;
  for (int k = 1; k <= v.n3; ++k) {
    m.expand(k) = 0.0;
    // A vibrational mode with a zero eigenvalue has no curvature to step
    // along; it does not move the geometry.
    if (vibrational(m, k) && m.ev(k) != 0.0) {
      double f = 0.0;
      for (int q = 1; q <= v.n3; ++q) f = f + m.evc(q, k) * v.fgr(q);
      m.expand(k) = f / m.ev(k);
    }
    for (int q = 1; q <= v.n3; ++q) m.dr(q) = m.dr(q) + m.expand(k) * m.evc(q, k);
    curvature = curvature + m.expand(k) * m.expand(k) * m.ev(k);
  }
  double work = 0.0;
  for (int q = 1; q <= v.n3; ++q) work = work + v.fgr(q) * m.dr(q);
  // For a single mode with force overlap 0.02 and eigenvalue 0.5: expand is 0.04, half the
  // curvature term is 0.0004, the work is 0.0008, so de is -0.0004, that is minus the overlap
  // squared over twice the eigenvalue.
  m.de = 0.5 * curvature - work;

  m.total_displacement = 0.0;
  for (int a = 1; a <= v.nat; ++a) m.total_displacement = m.total_displacement + atom_displacement(m, a);
}

double atom_displacement(const ModeAnalysis& m, int a) {
  double d2 = 0.0;
  for (int q = 3 * a - 2; q <= 3 * a; ++q) d2 = d2 + m.dr(q) * m.dr(q);
  return std::sqrt(d2);
}

double position_dot_mode(const VibrelInput& v, const ModeAnalysis& m, int k, int a) {
  double s = 0.0;
  for (int c = 1; c <= 3; ++c) s = s + v.rgr(3 * (a - 1) + c) * component(m, k, a, c);
  return s;
}

void wavenumbers_and_zero_point_energy(const VibrelInput& v, ModeAnalysis& m) {
  m.zpe = 0.0;
  for (int k = 1; k <= v.n3; ++k) {
    const double lambda = m.ev(k);
    const double omega = std::sqrt(std::fabs(lambda)) * freqfac;
    if (vibrational(m, k)) m.zpe = m.zpe + zpefac * omega;
    m.ev(k) = omega * wnfac;
    // A negative eigenvalue gives a negative wavenumber of the same size: an eigenvalue of -4
    // becomes -2 times freqfac times wnfac.
    if (lambda < 0.0) m.ev(k) = -m.ev(k);
  }
}

void infrared_intensities(const VibrelInput& v, ModeAnalysis& m) {
  for (int k = 1; k <= v.n3; ++k) {
    double s = 0.0;
    for (int c = 1; c <= 3; ++c) {
      double dipdrv = 0.0;
      for (int q = 1; q <= v.n3; ++q) dipdrv = dipdrv + m.evc(q, k) * v.dipdif(c, q);
      s = s + dipdrv * dipdrv;
    }
    // The squared length of the dipole derivative along the mode, scaled by irfac.
    m.sir(k) = s * irfac;
  }
}

}  // namespace vibrel
