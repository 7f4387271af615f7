#!/usr/bin/env python3
"""Figures of the results a tesk run left in its working directory.

    python3 tools/plot_results.py [WORKDIR] [-o DIR]

writes PNG figures into DIR (by default WORKDIR/figures), one per family of
results that the run left:

  current.png     current per energy (current/Itot.dat) against the energy,
                  with the bias window of LAYER.DEF marked and the total
                  current of current/current.dat in the title
  power.png       per mode (POWER/power.dat): power dissipated, emission and
                  absorption rates, phonon populations
  damping.png     damping rate of each mode by the contact (Jq.dat), against
                  the mode's wavenumber when LDSP/Pscat.dat gives it
  phonon_dos.png  phonon densities of states (LDSP/dens.dat, ldspmol.dat,
                  ldspcont.dat, ldsptot.dat)

A family whose files are missing gets no figure. A result file that cannot
be read is named, with its line, on standard error; the other figures are
still written. Exit status: 0 when every result file found was drawn, 1
when one could not be read or WORKDIR holds no results at all, 2 for wrong
arguments or without matplotlib. Needs matplotlib: Debian's
python3-matplotlib (tools/deps.sh installs it) for /usr/bin/python3. The
figures are drawn without a display.
"""

import argparse
import math
import os
import re
import sys
from dataclasses import dataclass, field

try:
    import matplotlib
except ImportError:
    matplotlib = None

# Unit factors of the transport driver's result files.
EV_PER_HARTREE = 27.2114  # the energies of current/Itot.dat and the grid step
CURRENT_FACTOR = 0.00210841764  # summed current per energy x step (Hartree) -> A

# A number as the programs write it: fixed or exponent notation, the
# exponent letter E or D, or a sign and three digits without a letter
# (0.123456-100) when the exponent passes 99.
NUMBER = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[EeDd]([+-]?\d+)|([+-]\d{3}))?")


class Unreadable(Exception):
    """A file that is there but cannot be read as the table it should be."""


def parse_number(token):
    """The value of a token, or ValueError for anything that is no finite number."""
    match = NUMBER.fullmatch(token)
    if not match:
        raise ValueError(token)
    mantissa, exponent, bare_exponent = match.groups()
    value = float(mantissa + "e" + (exponent or bare_exponent or "0"))
    if not math.isfinite(value):
        raise ValueError(token)
    return value


def parse_table(text, columns, name):
    """The rows of a table of numbers, `columns` to a row (None: any number
    from 2 on, the same in every row); blank lines are skipped."""
    rows = []
    width = columns
    for number, line in enumerate(text.split("\n"), start=1):
        tokens = line.split()
        if not tokens:
            continue
        if width is None and len(tokens) >= 2:
            width = len(tokens)
        if len(tokens) != width:
            wanted = width if width is not None else "at least 2"
            raise Unreadable(f"{name} line {number}: {len(tokens)} values, {wanted} expected")
        try:
            rows.append([parse_number(t) for t in tokens])
        except ValueError as bad:
            raise Unreadable(f"{name} line {number}: '{bad}' is not a finite number") from None
    return rows


@dataclass
class Results:
    """The result files of one working directory, read on demand."""

    workdir: str
    problems: list = field(default_factory=list)  # files that cannot be read
    notes: list = field(default_factory=list)  # files with nothing to draw

    def text(self, name):
        """The text of a file, None when it is missing (or cannot be read:
        a problem then)."""
        path = os.path.join(self.workdir, name)
        if not os.path.lexists(path):
            return None
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            self.problems.append(f"{name}: cannot be read ({e.strerror})")
            return None
        try:
            return data.decode("ascii")
        except UnicodeDecodeError as e:
            line = data[: e.start].count(b"\n") + 1
            self.problems.append(f"{name} line {line}: byte 0x{data[e.start]:02x} is not text")
            return None

    def table(self, name, columns):
        """The rows of a result table; None when it is missing, cannot be
        read (a problem) or has no rows (a note)."""
        text = self.text(name)
        if text is None:
            return None
        try:
            rows = parse_table(text, columns, name)
        except Unreadable as e:
            self.problems.append(str(e))
            return None
        if not rows:
            self.notes.append(f"{name} has no rows: nothing to draw")
            return None
        return rows


@dataclass
class Drawn:
    name: str  # file name of the figure
    what: str  # what it shows
    figure: object  # the matplotlib Figure


def first_value(line):
    """The first value of a free-format input line (a repeat count r* is
    dropped), or ValueError."""
    tokens = re.split(r"[\s,]+", line.strip())
    token = tokens[0].split("*")[-1] if tokens and tokens[0] else ""
    return parse_number(token)


def bias_window(results):
    """(mu2, mu1) in eV from LAYER.DEF: the contacts' chemical potentials,
    the Fermi energy lowered by the bias and the Fermi energy; None when
    the file is missing or its values cannot be read (a note then). Its
    titles and comments may hold any text."""
    try:
        with open(os.path.join(results.workdir, "LAYER.DEF"), encoding="ascii", errors="replace") as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return None
    except OSError as e:
        results.notes.append(f"LAYER.DEF: cannot be read ({e.strerror}): the bias window is not marked")
        return None
    try:
        ncont = int(first_value(lines[2]))
        if ncont < 0:
            raise ValueError(ncont)
        bias = first_value(lines[ncont + 7])
        efermi = first_value(lines[ncont + 10])
    except (IndexError, ValueError):
        results.notes.append("LAYER.DEF: no Fermi energy and bias to be read: the bias window is not marked")
        return None
    return efermi - bias, efermi


def new_figure(rows, height):
    from matplotlib.figure import Figure

    figure = Figure(figsize=(8.0, height), dpi=120, layout="constrained")
    axes = figure.subplots(rows, 1, sharex=True, squeeze=False)[:, 0]
    for ax in axes:
        ax.grid(True, alpha=0.3)
    return figure, axes


def finished(name, what, figure):
    """The figure, with a legend in every panel, as the file `name`."""
    for ax in figure.axes:
        ax.legend(loc="best")
    return Drawn(name, what, figure)


def log_scale(ax, values):
    """A logarithmic value axis when there is something above 0 (values at
    or below 0 are left out then)."""
    if any(v > 0 for v in values):
        ax.set_yscale("log", nonpositive="mask")


def per_mode(ax, x, ylabel, *series):
    """A marker per mode for each series (values, marker, colour, label),
    on a logarithmic value axis."""
    for values, marker, color, label in series:
        ax.plot(x, values, marker, color=color, label=label)
    log_scale(ax, [v for values, *_ in series for v in values])
    ax.set_ylabel(ylabel)


def signed_log_scale(ax, values):
    """Logarithmic; with values at or below 0, logarithmic in both
    directions from the line at 0 and linear up to the power of ten below
    the smallest magnitude that is not 0."""
    magnitudes = [abs(v) for v in values if v != 0]
    if all(v > 0 for v in values):
        ax.set_yscale("log")
        return
    ax.axhline(0.0, color="0.4", linewidth=0.8)
    if magnitudes:
        ax.set_yscale("symlog", linthresh=10.0 ** math.floor(math.log10(min(magnitudes))))


def current_figure(results):
    rows = results.table("current/Itot.dat", 2)
    if rows is None:
        return None
    figure, (ax,) = new_figure(1, 5.0)
    energy = [r[0] for r in rows]
    per_ev = [r[1] * CURRENT_FACTOR / EV_PER_HARTREE for r in rows]
    window = bias_window(results)
    if window is not None:
        ax.axvspan(min(window), max(window), color="tab:orange", alpha=0.25,
                   label=r"bias window $\mu_2 \ldots \mu_1$ (LAYER.DEF)")
    ax.axhline(0.0, color="0.4", linewidth=0.8)
    ax.plot(energy, per_ev, color="tab:blue", marker=".", label="current per energy")
    ax.set_xlabel("energy E (eV)")
    ax.set_ylabel("current per energy (A/eV)")
    title = "Current per energy (current/Itot.dat)"
    total = results.table("current/current.dat", 2)
    if total is not None:
        title += f"\nbias {total[0][0]:.4g} V, total current {total[0][1]:.4g} A (current/current.dat)"
    ax.set_title(title)
    return finished("current.png", "current per energy against the energy, bias window marked", figure)


def power_figure(results):
    rows = results.table("POWER/power.dat", 6)
    if rows is None:
        return None
    figure, (power, rates, populations) = new_figure(3, 10.0)
    wavenumber = [r[1] for r in rows]
    emission, absorption = [r[2] for r in rows], [r[3] for r in rows]
    watts, phonons = [r[4] for r in rows], [r[5] for r in rows]

    power.plot(wavenumber, watts, "o", color="tab:red", label="power dissipated into the bath (< 0: taken from it)")
    signed_log_scale(power, watts)
    power.set_ylabel("power (nW)")
    power.set_title("Power balance per mode (POWER/power.dat)")

    per_mode(rates, wavenumber, "rate (1/s)", (emission, "o", "tab:purple", "emission rate $E_q$"),
             (absorption, "s", "tab:green", "absorption rate $A_q$"))
    per_mode(populations, wavenumber, "population", (phonons, "o", "tab:blue", "phonon population $N_q$"))
    populations.set_xlabel("mode wavenumber (1/cm)")
    return finished("power.png", "power dissipated, emission and absorption rates and populations per mode", figure)


def damping_figure(results):
    rows = results.table("Jq.dat", 1)
    if rows is None:
        return None
    rate = [r[0] for r in rows]
    figure, (ax,) = new_figure(1, 5.0)
    scat = results.table("LDSP/Pscat.dat", None)
    if scat is not None and len(scat) == len(rows):
        x = [r[0] for r in scat]
        ax.set_xlabel("mode wavenumber (1/cm, LDSP/Pscat.dat)")
    else:
        x = list(range(1, len(rows) + 1))
        ax.set_xlabel("mode (line of Jq.dat, as in phph/MODES.DEF)")
    per_mode(ax, x, "damping rate (1/s)", (rate, "o", "tab:brown", "damping rate $J_q$"))
    ax.set_title("Damping rate of each mode by the contact (Jq.dat)")
    return finished("damping.png", "damping rate of each mode by the contact", figure)


# The local densities drawn together: file and label.
LOCAL_DENSITIES = (
    ("LDSP/ldspmol.dat", "isolated molecule"),
    ("LDSP/ldspcont.dat", "contact surface"),
    ("LDSP/ldsptot.dat", "molecule with the contact"),
)


def dos_figure(results):
    dens = results.table("LDSP/dens.dat", 2)
    local = [(name, label, results.table(name, None)) for name, label in LOCAL_DENSITIES]
    local = [(name, label, rows) for name, label, rows in local if rows is not None]
    panels = ([dens] if dens is not None else []) + ([local] if local else [])
    if not panels:
        return None
    figure, axes = new_figure(len(panels), 4.0 * len(panels) + 1.0)
    top = axes[0]
    if dens is not None:
        ax = axes[0]
        ax.plot([r[0] for r in dens], [r[1] for r in dens], color="tab:blue", label="mode-resolved (LDSP/dens.dat)")
        log_scale(ax, [r[1] for r in dens])
        ax.set_ylabel("density of states (1/Hartree)")
    if local:
        ax = axes[-1]
        values = []
        for name, label, rows in local:
            contacts = len(rows[0]) - 1
            for k in range(1, contacts + 1):
                suffix = f" {k}" if contacts > 1 else ""
                ax.plot([r[0] for r in rows], [r[k] for r in rows], label=f"{label}{suffix} ({name})")
                values += [r[k] for r in rows]
        log_scale(ax, values)
        ax.set_ylabel("mass-weighted local density (1/Hartree)")
    top.set_title("Phonon densities of states (LDSP/)")
    axes[-1].set_xlabel("wavenumber (1/cm)")
    return finished("phonon_dos.png", "phonon densities of states", figure)


FAMILIES = (current_figure, power_figure, damping_figure, dos_figure)


def make_figures(workdir):
    """The figures of the results in workdir, and the Results with the
    problems and notes met on the way."""
    if matplotlib is None:
        raise RuntimeError("matplotlib is missing")
    matplotlib.use("Agg")  # no display: the figures go to files
    results = Results(workdir)
    drawn = [d for d in (family(results) for family in FAMILIES) if d is not None]
    return drawn, results


def main(argv=None):
    parser = argparse.ArgumentParser(description="Figures of the results of a tesk run (PNG).")
    parser.add_argument("workdir", nargs="?", default=".", help="the run's working directory (default: .)")
    parser.add_argument("-o", "--output", help="directory of the figures (default: WORKDIR/figures)")
    args = parser.parse_args(argv)
    if matplotlib is None:
        print(f"plot_results: matplotlib is missing for {sys.executable} (Debian's python3-matplotlib, "
              "which tools/deps.sh installs, serves /usr/bin/python3)", file=sys.stderr)
        return 2
    if not os.path.isdir(args.workdir):
        print(f"plot_results: {args.workdir}: no such directory", file=sys.stderr)
        return 2
    drawn, results = make_figures(args.workdir)
    for note in results.notes:
        print(f"plot_results: {note}")
    for problem in results.problems:
        print(f"plot_results: {problem}", file=sys.stderr)
    if not drawn and not results.problems:
        print(f"plot_results: {args.workdir} holds no results of a tesk run "
              "(current/Itot.dat, POWER/power.dat, Jq.dat, LDSP/)", file=sys.stderr)
        return 1
    output = args.output or os.path.join(args.workdir, "figures")
    os.makedirs(output, exist_ok=True)
    for d in drawn:
        path = os.path.join(output, d.name)
        d.figure.savefig(path)
        print(f"{path}: {d.what}")
    return 1 if results.problems else 0


if __name__ == "__main__":
    sys.exit(main())
