#!/usr/bin/env python3
"""Writes the synthetic Slater-Koster pair files used by the tests and the
examples: four made-up elements, an s-only one (H), an sp one (C) and two
spd metals, with smooth model integrals and repulsive splines. M has four
d electrons, so that its Fermi level lies in its narrow d band; Q, the
metal of the junction example, has its d shell filled and one s electron
(a noble metal in the manner of copper), so that its Fermi level lies in
the broad s band above the d band. None of the numbers describes a real
parameter set; they only have the right shapes (overlaps that decay with
distance, bonding Hamiltonian integrals, a repulsion that vanishes at its
cut-off).

Run it in this folder: python3 make_sk.py
"""
import math

ELEMENTS = {
    # name: (onsite d, p, s [Hartree], hubbard d, p, s, occupation d, p, s, mass, zeta)
    "H": ((0.0, 0.0, -0.238), (0.0, 0.0, 0.419), (0.0, 0.0, 1.0), 1.008, 1.10),
    "C": ((0.0, -0.194, -0.505), (0.0, 0.365, 0.365), (0.0, 2.0, 2.0), 12.01, 0.95),
    "M": ((-0.305, -0.045, -0.201), (0.25, 0.25, 0.25), (4.0, 0.0, 1.0), 58.0, 0.85),
    "Q": ((-0.305, -0.045, -0.201), (0.25, 0.25, 0.25), (10.0, 0.0, 1.0), 58.0, 0.85),
}
# The pairs written: every pair among H, C and M, and the carbon-Q pairs of
# the junction example.
FAMILIES = (("H", "C", "M"), ("C", "Q"))
TABSTEP = 0.02
TABLEN = 500        # integrals up to 10 Bohr
RC_INT = 9.0        # the model integrals vanish smoothly here
REPULSION = {       # (amplitude [Hartree], decay [1/Bohr], start of spline, cut-off)
    frozenset(["H"]): (2.0, 1.9, 0.8, 3.0),
    frozenset(["H", "C"]): (3.5, 1.8, 1.0, 3.5),
    frozenset(["C"]): (6.0, 1.7, 1.2, 4.0),
    frozenset(["H", "M"]): (3.0, 1.6, 1.0, 3.6),
    frozenset(["C", "M"]): (5.0, 1.6, 1.2, 4.2),
    frozenset(["M"]): (7.0, 1.5, 1.4, 4.6),
    frozenset(["C", "Q"]): (5.0, 1.6, 1.2, 4.2),
    frozenset(["Q"]): (7.0, 1.5, 1.4, 4.6),
}
NSPLINE = 12


def cutoff(r):
    return (1.0 - (r / RC_INT) ** 2) ** 3 if r < RC_INT else 0.0


def overlaps(za, zb, r):
    """Model two-centre overlaps in the order dd-sigma, dd-pi, dd-delta,
    pd-sigma, pd-pi, pp-sigma, pp-pi, sd-sigma, sp-sigma, ss-sigma."""
    z = 0.5 * (za + zb)
    x = z * r
    e = math.exp(-x)
    f = cutoff(r)
    ss = (1.0 + x + x * x / 3.0) * e
    sp = 0.55 * x * (1.0 + x / 3.0) * e
    pps = -0.5 * (x * x / 3.0 - 1.0 - x) * e * 0.6
    ppp = 0.45 * (1.0 + x + x * x / 5.0) * e
    sd = 0.30 * x * x / 3.0 * e
    pds = -0.28 * x * (1.0 + x / 4.0) * e
    pdp = 0.20 * x * e
    dds = -0.25 * (1.0 + x) * e
    ddp = 0.18 * (1.0 + x / 2.0) * e
    ddd = -0.05 * e
    return [v * f for v in (dds, ddp, ddd, pds, pdp, pps, ppp, sd, sp, ss)]


# Shells of each parameter: (shell of the first atom, shell of the second),
# 0 = d, 1 = p, 2 = s in the on-site order of the files.
SHELLS = [(0, 0), (0, 0), (0, 0), (1, 0), (1, 0), (1, 1), (1, 1), (2, 0), (2, 1), (2, 2)]


def hamiltonian(a, b, svals):
    ea, eb = ELEMENTS[a][0], ELEMENTS[b][0]
    out = []
    for (sa, sb), s in zip(SHELLS, svals):
        level = 0.5 * ((ea[sa] or ea[2]) + (eb[sb] or eb[2]))
        out.append(1.75 * level * s)
    return out


def repulsion(a, b):
    amp, alpha, r0, rc = REPULSION[frozenset([a, b])]
    erc = amp * math.exp(-alpha * rc)

    def energy(r):  # vanishes with its slope at rc
        return amp * math.exp(-alpha * r) - erc + alpha * erc * (r - rc)

    def slope(r):
        return -alpha * amp * math.exp(-alpha * r) + alpha * erc

    knots = [r0 + (rc - r0) * k / NSPLINE for k in range(NSPLINE + 1)]
    intervals = []
    for k in range(NSPLINE):
        r1, r2 = knots[k], knots[k + 1]
        h = r2 - r1
        y1, y2, d1, d2 = energy(r1), energy(r2), slope(r1), slope(r2)
        c2 = (3 * (y2 - y1) / h - 2 * d1 - d2) / h
        c3 = (d1 + d2 - 2 * (y2 - y1) / h) / (h * h)
        intervals.append((r1, r2, y1, d1, c2, c3))
    # head exp(-e1 r + e2) + e3 continuous with the first interval
    e1 = alpha
    e2 = math.log(amp)
    e3 = energy(r0) - amp * math.exp(-alpha * r0)
    return rc, (e1, e2, e3), intervals


def fmt(v):
    return "%.12e" % v


def write_pair(a, b):
    za, zb = ELEMENTS[a][4], ELEMENTS[b][4]
    lines = ["%.4f %d" % (TABSTEP, TABLEN)]
    if a == b:
        on, hub, occ = ELEMENTS[a][0], ELEMENTS[a][1], ELEMENTS[a][2]
        lines.append(" ".join(fmt(v) for v in (*on, 0.0, *hub, *occ)))
    for k in range(TABLEN):
        r = k * TABSTEP
        s = overlaps(za, zb, r)
        h = hamiltonian(a, b, s)
        if k == 0:
            h = [0.0] * 10
            s = [0.0] * 10
            if a == b:
                h[0] = ELEMENTS[a][3]
        lines.append(" ".join(fmt(v) for v in h + s))
    lines.append("This is a synthetic parameter file made by make_sk.py.")
    lines.append("Spline")
    rc, head, intervals = repulsion(a, b)
    lines.append("%d %s" % (len(intervals), repr(rc)))
    lines.append(" ".join(fmt(v) for v in head))
    for n, (r1, r2, c0, c1, c2, c3) in enumerate(intervals):
        end = repr(rc) if n == len(intervals) - 1 else fmt(r2)
        coef = [c0, c1, c2, c3] + ([0.0, 0.0] if n == len(intervals) - 1 else [])
        lines.append(" ".join([fmt(r1), end] + [fmt(c) for c in coef]))
    with open("%s-%s.skf" % (a, b), "w") as f:
        f.write("\n".join(lines) + "\n")


written = set()
for family in FAMILIES:
    for a in family:
        for b in family:
            if (a, b) not in written:
                write_pair(a, b)
                written.add((a, b))
