// A non-orthogonal chain of atoms with s, p and d shells along z, one atom
// per principal layer: the nine orbitals of an atom in the slot order s,
// px, py, pz, dxy, dyz, dzx, dx2-y2, d3z2-r2, on-site levels -0.201 (s),
// -0.045 (p) and -0.305 (d) Hartree, and between neighbours the two-centre
// Hamiltonian and overlap integrals of a metal wire with 2.5 Angstrom
// spacing. Along z only the sigma, pi and delta integrals enter, each
// between the orbitals of one angular momentum about the axis.
//
// Its decimation meets nearly singular intermediate blocks at isolated
// energies; at bad_energy the eighth bulk block has a condition number of
// about 6e7 with eta = 1e-9 eV, and the surface Green's function of the
// decimation with explicit inverses is off by about 1e-3 of its norm (by
// an amount that depends on the BLAS kernel).
#pragma once

#include <array>

#include "transport/negf/complex_stack.h"

namespace transport_testing {

struct SpdChain {
  // Two-centre integrals (Hartree for the Hamiltonian).
  struct Integrals {
    double ss, sp, sd, pps, ppp, pds, pdp, dds, ddp, ddd;
  };
  static constexpr Integrals overlap{0.0712365,  0.0354094,  0.0110552,   -0.000739449, 0.0254233,
                                     -0.0154471, 0.00550603, -0.00859646, 0.00371173,   -0.000342784};
  static constexpr Integrals hamiltonian{-0.0250574, -0.00762188, -0.00489469, 5.82316e-05, -0.00200208,
                                         0.00473067, -0.00168622, 0.00458836,  -0.00198114, 0.000182961};
  static constexpr std::array<double, 9> onsite{-0.201, -0.045, -0.045, -0.045, -0.305, -0.305, -0.305, -0.305, -0.305};
  static constexpr int orbitals = 9;
  // eV, to be divided by 27.2114 as the grid's energies are.
  static constexpr double bad_energy = -8.397000018307;

  // Element (a, b) of the block between an atom (orbital a) and its
  // neighbour one spacing further along z (orbital b).
  static double neighbour(const Integrals& v, int a, int b) {
    enum { s, px, py, pz, dxy, dyz, dzx, dx2y2, dz2 };
    if (a == b) {
      switch (a) {
        case s:
          return v.ss;
        case px:
        case py:
          return v.ppp;
        case pz:
          return v.pps;
        case dyz:
        case dzx:
          return v.ddp;
        case dxy:
        case dx2y2:
          return v.ddd;
        default:
          return v.dds;
      }
    }
    // The orbitals of odd angular momentum about the bond change sign with
    // its direction: the p-s and d-p elements are the s-p and p-d ones
    // negated.
    if (a == s && b == pz) return v.sp;
    if (a == pz && b == s) return -v.sp;
    if ((a == s && b == dz2) || (a == dz2 && b == s)) return v.sd;
    if (a == pz && b == dz2) return v.pds;
    if (a == dz2 && b == pz) return -v.pds;
    if ((a == px && b == dzx) || (a == py && b == dyz)) return v.pdp;
    if ((a == dzx && b == px) || (a == dyz && b == py)) return -v.pdp;
    return 0.0;
  }

  // Plane k of hc and sc: `atoms` consecutive atoms of the chain from
  // orbital first on.
  static void fill(transport::ComplexStack& hc, transport::ComplexStack& sc, int k, int atoms, int first = 1) {
    for (int m = 0; m < atoms; ++m) {
      const int o = first - 1 + m * orbitals;
      for (int a = 1; a <= orbitals; ++a) {
        hc.plane(k)(o + a, o + a) = onsite[a - 1];
        sc.plane(k)(o + a, o + a) = 1.0;
        if (m + 1 == atoms) continue;
        for (int b = 1; b <= orbitals; ++b) {
          const double h = neighbour(hamiltonian, a - 1, b - 1), s = neighbour(overlap, a - 1, b - 1);
          hc.plane(k)(o + a, o + orbitals + b) = hc.plane(k)(o + orbitals + b, o + a) = h;
          sc.plane(k)(o + a, o + orbitals + b) = sc.plane(k)(o + orbitals + b, o + a) = s;
        }
      }
    }
  }
};

}  // namespace transport_testing
