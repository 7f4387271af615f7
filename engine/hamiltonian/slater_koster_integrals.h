// Slater-Koster parameters of an ordered type pair at any distance, from
// the tables of `sktab`.
//
// Table line k of pair (i, j) holds the ten two-centre integrals at
// r = (k-1)*dr. Between grid points a three-point Newton parabola
// interpolates; the last grid interval is bridged by a cubic, and beyond
// the last grid point a fifth-order tail brings every integral, with its
// first two derivatives, to zero at r_cut = (m-1)*dr, m = int((n-1) + 0.3/dr),
// about 0.3 Bohr past the table.
#pragma once

#include "common/farray.h"

namespace engine {

using cmn::FArray;

// parm(1..10): dd-sigma, dd-pi, dd-delta, pd-sigma, pd-pi, pp-sigma, pp-pi,
// sd-sigma, sp-sigma, ss-sigma (Hartree for the Hamiltonian, dimensionless
// for the overlap); parm(11..13): on-site d, p, s values of the first type.
using SkParams = FArray<double, 13>;

// A table routine fills the parameters of the ordered type pair (i, j) at
// the squared distance r2 (Bohr^2). It writes only the two-centre
// parameters that the two types' shells need (from the first one on, see
// sk_first_parameter), or, for r2 below 1e-8, only the on-site positions
// 11..13; every other position keeps what the caller's array held.
using SkTableRoutine = void (*)(int i, int j, double r2, SkParams& parm);

// Hamiltonian parameters; on-site values are the d, p, s energies of type i.
void skhpar(int i, int j, double r2, SkParams& parm);
// Overlap parameters; on-site values are 1.
void skspar(int i, int j, double r2, SkParams& parm);

// First parameter that a pair with the shell counts lmax_i, lmax_j needs:
// 10 for s with s, 9 with a p shell, 6 for p with p, 8 for s with d,
// 4 for p with d, 1 for d with d.
int sk_first_parameter(int lmax_i, int lmax_j);

// Value of the cubic of the last grid interval (from x1 = (n-2)*dr to
// (n-1)*dr) at t = r - x1: it starts with the value, slope and curvature
// of the Newton parabola through y0, y1, y2 (the last three table values,
// at x0, x1 and x1 + h) and ends on y2.
double cubicspline(double y0, double y1, double y2, double x0, double x1, double t, double h, double dr);

// Value of the fifth-order tail at u = r - (m-1)*dr (negative inside the
// tail): zero with its first two derivatives at the cut-off, and value,
// slope and curvature of the last-interval cubic at the last grid point x2.
double spline5th(double y0, double y1, double y2, double x0, double x1, double x2, double u, double dr, int m);

// Distance (Bohr) at and beyond which every two-centre integral of the
// ordered pair (i, j) is exactly zero: r_cut of the tail (or the table end,
// when the tail is empty), widened by a relative 1e-12 so that a distance
// at or past it is past the cut-off whatever the rounding of r/dr.
double sk_cutoff(int i, int j);

}  // namespace engine
