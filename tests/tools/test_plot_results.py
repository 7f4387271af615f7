"""tools/plot_results.py on the results of the junction example, and on
working directories with missing and damaged results.

    test_plot_results.py TESK_BINARY

tesk runs the junction example first (a carbon chain between two metal
wires, with its phonon stage), with a zero first vector in es.out: the
diagonal coupling model instead of finite differences, so that the run is
one charge loop before the transport call; its result files are those of
the example. Exits with 77 (a skip under CTest) when this Python has no
matplotlib.
"""

import importlib
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

try:
    import matplotlib  # noqa: F401
except ImportError:
    print(f"matplotlib is missing for {sys.executable}: skipped")
    sys.exit(77)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(REPO, "tools", "plot_results.py")
TESK = None  # from the command line

# The script is imported as a module from its folder.
sys.dont_write_bytecode = True  # leave no __pycache__ in tools/
sys.path.insert(0, os.path.dirname(SCRIPT))
plot_results = importlib.import_module("plot_results")

# What a run leaves that the script reads.
RESULTS = ("current", "POWER", "LDSP", "Jq.dat", "LAYER.DEF")


def run_junction(workdir):
    shutil.copytree(os.path.join(REPO, "examples", "junction"), workdir, dirs_exist_ok=True)
    es = os.path.join(workdir, "es.out")
    with open(es) as f:
        lines = f.read().split("\n")
    lines[0] = "      0.000000000000      0.000000000000      0.000000000000      0.000000000000"
    with open(es, "w") as f:
        f.write("\n".join(lines))
    env = dict(os.environ, TAVRIK_DIR=os.path.join(REPO, "tests", "data", "sk"), TESK_THREADS="2",
               OPENBLAS_NUM_THREADS="1")
    with open(os.path.join(workdir, "tesk.in")) as stdin:
        run = subprocess.run([TESK], stdin=stdin, cwd=workdir, env=env, capture_output=True)
    if run.returncode != 0:
        raise RuntimeError(f"tesk failed ({run.returncode}): {run.stderr.decode(errors='replace')}")


def read_rows(path):
    with open(path) as f:
        return [[float(v) for v in line.split()] for line in f if line.strip()]


def curves(ax):
    """The data drawn (helper lines such as the one at 0 have no label)."""
    return [line for line in ax.get_lines() if not line.get_label().startswith("_")]


def run_script(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG file")
    return struct.unpack(">II", head[16:24])


class JunctionResults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.run_dir = os.path.join(cls.tmp.name, "run")
        run_junction(cls.run_dir)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def results_copy(self):
        """A fresh directory with the run's result files."""
        d = tempfile.mkdtemp(dir=self.tmp.name)
        for name in RESULTS:
            src = os.path.join(self.run_dir, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(d, name))
            else:
                shutil.copy(src, d)
        return d

    def figures(self, workdir):
        with redirect_stdout(io.StringIO()), redirect_stderr(io.StringIO()):
            drawn, results = plot_results.make_figures(workdir)
        return {d.name: d.figure for d in drawn}, results

    def test_every_family_of_the_example_is_drawn_with_its_curves(self):
        figures, results = self.figures(self.run_dir)
        self.assertEqual(sorted(figures), ["current.png", "damping.png", "phonon_dos.png", "power.png"])
        self.assertEqual((results.problems, results.notes), ([], []))

        itot = read_rows(os.path.join(self.run_dir, "current/Itot.dat"))
        (ax,) = figures["current.png"].axes
        (line,) = curves(ax)
        self.assertEqual(list(line.get_xdata()), [r[0] for r in itot])
        self.assertIn("(eV)", ax.get_xlabel())
        self.assertIn("(A/eV)", ax.get_ylabel())
        # The bias window of LAYER.DEF: Fermi energy -5.428 eV, bias 0.1 eV.
        (window,) = ax.patches
        xs = sorted({x for x, _ in window.get_xy()})
        self.assertEqual(len(xs), 2)
        self.assertAlmostEqual(xs[0], -5.528, places=12)
        self.assertAlmostEqual(xs[1], -5.428, places=12)
        # The current per energy adds up, over the grid step in eV, to the
        # total current of current/current.dat.
        (bias, total), = read_rows(os.path.join(self.run_dir, "current/current.dat"))
        step = itot[1][0] - itot[0][0]
        drawn_total = sum(line.get_ydata()) * step
        self.assertTrue(math.isclose(drawn_total, total, rel_tol=1e-6), (drawn_total, total))
        self.assertIn(f"{total:.4g} A", ax.get_title())

        power = read_rows(os.path.join(self.run_dir, "POWER/power.dat"))
        self.assertEqual(len(power), 12)
        wavenumbers = [r[1] for r in power]
        panels = figures["power.png"].axes
        self.assertEqual([len(curves(ax)) for ax in panels], [1, 2, 1])
        for ax, column in ((panels[0], 4), (panels[2], 5)):
            self.assertEqual(list(curves(ax)[0].get_ydata()), [r[column] for r in power])
        emission, absorption = curves(panels[1])
        self.assertEqual(list(emission.get_ydata()), [r[2] for r in power])
        self.assertEqual(list(absorption.get_ydata()), [r[3] for r in power])
        for ax in panels:
            for curve in curves(ax):
                self.assertEqual(list(curve.get_xdata()), wavenumbers)
        self.assertEqual([ax.get_ylabel() for ax in panels], ["power (nW)", "rate (1/s)", "population"])
        self.assertIn("(1/cm)", panels[2].get_xlabel())

        (ax,) = figures["damping.png"].axes
        (line,) = curves(ax)
        pscat = read_rows(os.path.join(self.run_dir, "LDSP/Pscat.dat"))
        self.assertEqual(list(line.get_xdata()), [r[0] for r in pscat])
        self.assertEqual(list(line.get_ydata()), [r[0] for r in read_rows(os.path.join(self.run_dir, "Jq.dat"))])
        self.assertEqual(ax.get_yscale(), "log")

        # HEAT.DEF asks for the mode-resolved density and the local densities
        # of the molecule alone and with the contact.
        modes, local = figures["phonon_dos.png"].axes
        self.assertEqual(len(curves(modes)), 1)
        self.assertEqual(len(curves(local)), 2)
        for curve in curves(modes) + curves(local):
            self.assertEqual(len(curve.get_xdata()), 4072)
        self.assertIn("(1/cm)", local.get_xlabel())

    def test_the_command_writes_the_figures_and_names_them(self):
        out = os.path.join(self.tmp.name, "figures")
        run = run_script(self.run_dir, "-o", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        names = ["current.png", "power.png", "damping.png", "phonon_dos.png"]
        self.assertEqual([line.split(":")[0] for line in run.stdout.splitlines()],
                         [os.path.join(out, n) for n in names])
        for name in names:
            width, height = png_size(os.path.join(out, name))
            self.assertEqual(width, 960, name)  # 8 inches at 120 dots per inch
            self.assertGreater(height, 500, name)

    def test_missing_results_draw_nothing(self):
        empty = tempfile.mkdtemp(dir=self.tmp.name)
        run = run_script(empty)
        self.assertEqual(run.returncode, 1)
        self.assertIn("holds no results", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(empty, "figures")))

        # Only the rates, without LDSP/Pscat.dat: the modes are counted by
        # their lines, and nothing else is drawn.
        only_rates = tempfile.mkdtemp(dir=self.tmp.name)
        shutil.copy(os.path.join(self.run_dir, "Jq.dat"), only_rates)
        run = run_script(only_rates)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(only_rates, "figures"))), ["damping.png"])
        figures, _ = self.figures(only_rates)
        (ax,) = figures["damping.png"].axes
        self.assertEqual(list(curves(ax)[0].get_xdata()), list(range(1, 13)))
        self.assertIn("line of Jq.dat", ax.get_xlabel())

        # Without LAYER.DEF the current is drawn without its bias window;
        # a title that is no plain ASCII text does not matter.
        d = self.results_copy()
        layer = os.path.join(d, "LAYER.DEF")
        with open(layer, "rb") as f:
            text = f.read()
        os.remove(layer)
        figures, results = self.figures(d)
        self.assertEqual(len(figures["current.png"].axes[0].patches), 0)
        self.assertEqual(results.problems, [])
        with open(layer, "wb") as f:
            f.write("Kette zwischen Drähten, \u00b5 = E_F\n".encode() + text.split(b"\n", 1)[1])
        figures, results = self.figures(d)
        self.assertEqual(len(figures["current.png"].axes[0].patches), 1)
        self.assertEqual((results.problems, results.notes), ([], []))

    def test_damaged_results_are_named_and_the_rest_is_drawn(self):
        # The damaged file, its content (None: a directory in its place),
        # the message, and the figure that is lost (a density lost leaves
        # the others to draw).
        cases = (
            ("current/Itot.dat", b"  -0.485511298015E+01   0.945703792573E-05\n  -0.48E+01   abc\n",
             "current/Itot.dat line 2: 'abc' is not a finite number", "current.png"),
            ("POWER/power.dat", b"  1      79.1904    0.385641E+17 0.455939E+17 0.231413E+01    0.548566E+01\n"
                                b"***      85.5354    0.388878E+17 0.465275E+17 0.262528E+01    0.508999E+01\n",
             "POWER/power.dat line 2: '***' is not a finite number", "power.png"),
            ("Jq.dat", b"    442959409632.636\n    NaN\n", "Jq.dat line 2: 'NaN' is not a finite number", "damping.png"),
            ("Jq.dat", b"    1e400\n", "Jq.dat line 1: '1e400' is not a finite number", "damping.png"),
            ("LDSP/dens.dat", b"    1.19   802.4\n    1.59   802.6\n    2.00\n",
             "LDSP/dens.dat line 3: 1 values, 2 expected", None),
            ("LDSP/ldsptot.dat", b"    1.19   6.42\n\xff\xfe\n", "LDSP/ldsptot.dat line 2: byte 0xff is not text", None),
            ("POWER/power.dat", None, "POWER/power.dat: cannot be read (Is a directory)", "power.png"),
        )
        every = {"current.png", "power.png", "damping.png", "phonon_dos.png"}
        for name, content, message, lost in cases:
            with self.subTest(name=name, message=message):
                d = self.results_copy()
                path = os.path.join(d, name)
                os.remove(path)
                if content is None:
                    os.mkdir(path)
                else:
                    with open(path, "wb") as f:
                        f.write(content)
                run = run_script(d)
                self.assertEqual(run.returncode, 1)
                self.assertIn(f"plot_results: {message}\n", run.stderr)
                self.assertEqual(sorted(os.listdir(os.path.join(d, "figures"))), sorted(every - {lost}))

    def test_signed_and_missing_values_of_a_small_table(self):
        d = tempfile.mkdtemp(dir=self.tmp.name)
        os.mkdir(os.path.join(d, "POWER"))
        # A mode that gives power to the bath, one that takes it, one with none.
        with open(os.path.join(d, "POWER/power.dat"), "w") as f:
            f.write("  1      79.1904    0.385641E+17 0.455939E+17 0.231413E+01    0.548566E+01\n"
                    "  2      85.5354    0.388878E+17 0.465275E+17 -.262528E-03    0.508999E+01\n"
                    "  3     223.1780    0.201013E+16 0.322902E+16 0.000000E+00    0.164913E+01\n")
        figures, _ = self.figures(d)
        power = figures["power.png"].axes[0]
        self.assertEqual(power.get_yscale(), "symlog")
        self.assertEqual(list(curves(power)[0].get_ydata()), [2.31413, -2.62528e-4, 0.0])

        # An empty table (a call without selected modes) draws nothing and
        # is no error.
        with open(os.path.join(d, "POWER/power.dat"), "w"):
            pass
        shutil.copy(os.path.join(self.run_dir, "Jq.dat"), d)
        run = run_script(d)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("POWER/power.dat has no rows", run.stdout)
        self.assertEqual(sorted(os.listdir(os.path.join(d, "figures"))), ["damping.png"])


class Numbers(unittest.TestCase):
    def test_numbers_as_the_programs_write_them(self):
        for token, value in (("0.945703792573E-05", 0.945703792573e-05), ("4.212454074454579E-008", 4.212454074454579e-8),
                             ("-.262528E+01", -2.62528), ("0.123456-100", 0.123456e-100), ("0.5+123", 0.5e123),
                             ("1.0D-03", 1e-3), ("79.1904", 79.1904), ("12", 12.0), ("+3.", 3.0)):
            with self.subTest(token=token):
                self.assertEqual(plot_results.parse_number(token), value)
        for token in ("abc", "***", "NaN", "inf", "1e400", "1_000", "0x10", "--1", "1.0E", "", "1.0-10"):
            with self.subTest(token=token):
                with self.assertRaises(ValueError):
                    plot_results.parse_number(token)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_plot_results.py TESK_BINARY")
    TESK = sys.argv.pop(1)
    unittest.main()
