/*
 * Reads one run line per run from `in`, then repeats steps until the run's step count is reached.
 * Each step recentres and folds the atoms into the cell, may rescale velocities, evaluates energy
 * and gradient, moves the atoms and writes a line to the output and to ENERGY.DAT plus a structure
 * file. The positions rs.x and rs.xold carry the velocity between steps and runs as their
 * difference. Non-MD modes end after the first run, relaxations end once the largest force falls
 * below rs.fmax, and the end of input ends the program.
 */
#include "tesk/run_loop.h"

#include <cmath>
#include <span>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "engine/hamiltonian/cell_folding.h"
#include "engine/scc/result_writers.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/structure_file.h"
#include "tesk/cgrad.h"
#include "tesk/program_end.h"
#include "tesk/random.h"
#include "tesk/units.h"

namespace tesk {

using namespace cmn;
using namespace engine;

namespace {
// start_run sets maxrun to 0 when deltat is below this, and such a run counts as not moving.
constexpr double min_step = 1e-10;                         // a run with a smaller step does not move
constexpr double min_step_single = 1.000000013351432e-10;  // 1e-10 in single precision
constexpr double random_velocity_scale = 0.1;              // Bohr: random start displacements up to 0.05

// Coordinate k (1-based, x y z of atom 1, then atom 2, ...) as an element of
// a 3 x 600 table stored column by column.
double& coord(Coordinates& c, int k) { return c.v[static_cast<std::size_t>(k - 1)]; }
// Example: coordinates 1 to 3 give atom 1 and coordinate 4 gives (4 + 2) / 3 = 2.
int atom_of(int k) { return (k + 2) / 3; }

// Distance of atom i between two coordinate sets, used for the largest step dxmax.
double norm3(const Coordinates& a, const Coordinates& b, int i) {
  const double dx = a(1, i) - b(1, i), dy = a(2, i) - b(2, i), dz = a(3, i) - b(3, i);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// State of the loop that lives from run to run.
struct Loop {
  Loop(RunState& r, LineSource& i, LineSink& o, const EnergyEvaluation& e) : rs(r), in(i), out(o), evaluate(e) {}
  RunState& rs;
  LineSource& in;
  LineSink& out;
  const EnergyEvaluation& evaluate;
  int run_counter = 0;
  // etot, ebs and fmaxv come from evaluate_step and dxmax from update; each step prints all four.
  double etot = 0.0, ebs = 0.0, dxmax = 0.0, fmaxv = 0.0;
  RunLine run;
  // deltat squared; zero for single points, so every force term of update vanishes.
  double dt2 = 0.0;
  // startcorr asks update for a half-step force correction of xold; converged is never reset,
  // because it ends the program.
  bool moving = false, evaluating = false, startcorr = false, converged = false;

  bool md() const { return rs.flags.heatbath || rs.flags.freemd; }
  // Coordinates are stored atom by atom, so the moveable atoms 1..nmove form the first 3*nmove
  // values.
  std::span<double> moveable(Coordinates& c) const {
    return std::span<double>(c.data(), static_cast<std::size_t>(3 * tables::izp.nmove));
  }

  bool read_run_line();
  void start_run();
  void first_run_start();
  void fold_into_cell();
  void rescale_velocities(int step);
  void evaluate_step();
  void update();
  void check_positions() const;
  void write_energy_line(int step);
  void write_structure();
  [[noreturn]] void go();
};

// False only at the end of input; go then ends the program.
bool Loop::read_run_line() {
  list_write(out, "enter deltat, tatom, telec, wvscale, maxrun");
  try {
    ListReader(in) >> run.deltat >> run.tatom >> run.telec >> run.wvscale >> run.maxrun;
  } catch (const EndOfFile&) {
    return false;
  }
  return true;
}

// A single point becomes one evaluating step without motion. A negative maxrun turns off
// evaluation, though the step loop still runs once.
void Loop::start_run() {
  static const Layout echo("(4(F10.4),I5)");
  static const Layout header(
      "(/,TR2,'cycle    iter',TR7,'e(total)',TR6,'e(bandstr)',TR6,'deltax(max)',TR7,'f(max)',/,TR1,74('='))");
  fmt_write(out, echo, run.deltat, run.tatom, run.telec, run.wvscale, run.maxrun);
  fmt_write(out, header);
  if (rs.flags.single) {
    run.deltat = 0.0;
    dt2 = 0.0;
    run.maxrun = 0;
  } else {
    dt2 = run.deltat * run.deltat;
    if (run.telec > 5.0 && run.maxrun > 1) {
      list_write(out, "Warning: Relaxation with finite electron temperature may not");
      list_write(out, "         lead to the right result!");
    }
    if (run.deltat < min_step && run.maxrun >= 1) {
      list_write(out, "deltat=0, maxrun has been set to 0");
      run.maxrun = 0;
    }
  }
  moving = !rs.flags.single && run.deltat >= min_step;
  evaluating = run.maxrun >= 0;
  // Every MD run starts with the half-step force correction unless VELOCITY.0 supplies the
  // previous positions.
  startcorr = md();
  if (evaluating) TextFile::open("ENERGY.DAT");
}

// Runs only for the first run. xold = x means zero velocity, and with a heat bath each moveable
// coordinate gets a random offset.
void Loop::first_run_start() {
  rs.xold = rs.x;
  const int n3 = 3 * tables::izp.nmove;
  if (rs.flags.heatbath)
    for (int k = 1; k <= n3; ++k) coord(rs.xold, k) = coord(rs.x, k) - (ranmar() - 0.5) * random_velocity_scale;
  if (!md() || !TextFile::exists("VELOCITY.0")) return;
  Coordinates v;  // Bohr per atomic time unit
  TextFile& f = TextFile::open("VELOCITY.0", OpenStatus::old);
  f.rewind();
  for (int i = 1; i <= tables::izp.nmove; ++i) ListReader(f) >> v(1, i) >> v(2, i) >> v(3, i);
  f.close();
  // Without a time step the velocities cannot become previous positions:
  // xold then keeps its start values, so that a later run does not take
  // velocities for coordinates.
  if (run.deltat > min_step_single) {
    // Example: v = 0.01 Bohr per time unit and deltat = 10 give xold = x - 0.1, so (x -
    // xold)/deltat reproduces v.
    for (int k = 1; k <= n3; ++k) coord(rs.xold, k) = coord(rs.x, k) - coord(v, k) * run.deltat;
    startcorr = false;
  }
  list_write(out, "Starting velocities read from VELOCITY.0");
}

// Recentres the centre of mass and then maps each atom into the periodic cell. xold is shifted by
// the same amount as x, so x - xold, the velocity, survives the folding.
void Loop::fold_into_cell() {
  if (run.deltat > min_step) xnorm(rs.nn, rs.x, rs.xold, rs.xm, tables::izp.izp);
  if (!tables::box.periodic) return;
  for (int i = 1; i <= rs.nn; ++i) {
    const double x0 = rs.x(1, i), y0 = rs.x(2, i), z0 = rs.x(3, i);
    coordback(rs.x(1, i), rs.x(2, i), rs.x(3, i));
    rs.xold(1, i) += rs.x(1, i) - x0;
    rs.xold(2, i) += rs.x(2, i) - y0;
    rs.xold(3, i) += rs.x(3, i) - z0;
  }
}

// A heat bath rescales only at step 1 of a moving run. Other modes rescale in a step with
// probability wvscale.
void Loop::rescale_velocities(int step) {
  if (rs.flags.heatbath && moving) {
    if (step == 1) vnorm(tables::izp.nmove, rs.x, rs.xold, run.tatom, run.deltat, rs.xm, tables::izp.izp);
    return;
  }
  // The draw happens in every step so that the random sequence does not
  // depend on the run; a run that does not move has no velocities to scale.
  const double r = ranmar();
  if (r < run.wvscale && moving) {
    vnorm(tables::izp.nmove, rs.x, rs.xold, run.tatom, run.deltat, rs.xm, tables::izp.izp);
    // The rescaled xold gets the half-step force correction at the next update.
    startcorr = true;
  }
}

// fmaxv is the largest force length over the moveable atoms. A relaxation below rs.fmax is
// converged, and conjugate gradients is then called with its first argument 2.
void Loop::evaluate_step() {
  evaluate(rs, run, etot, ebs);
  outforces(tables::izp.nmove, tables::izp.izp, rs.gr, rs.xm);
  fmaxv = 0.0;
  for (int i = 1; i <= tables::izp.nmove; ++i) {
    const double g = std::sqrt(rs.gr(1, i) * rs.gr(1, i) + rs.gr(2, i) * rs.gr(2, i) + rs.gr(3, i) * rs.gr(3, i));
    fmaxv = std::max(fmaxv, g);
  }
  if ((rs.flags.sdrelax || rs.flags.cgrelax) && fmaxv < rs.fmax) {
    converged = true;
    if (rs.flags.cgrelax) cgrad(2, 3 * tables::izp.nmove, rs.fmax, etot, moveable(rs.x), moveable(rs.gr));
  }
}

// Verlet step for MD: xnew = 2x - xold - dt2 g/m. Example: x = 1, xold = 0.9, dt2 g/m = 0.02 give
// 1.08, and the old x becomes xold. Steepest descent steps from xold, which equals x after every
// previous update.
void Loop::update() {
  const int n3 = 3 * tables::izp.nmove;
  auto xmrc_of = [&](int k) { return rs.xmrc(tables::izp.izp(atom_of(k))); };
  if (startcorr) {
    for (int k = 1; k <= n3; ++k) coord(rs.xold, k) -= 0.5 * dt2 * coord(rs.gr, k) * xmrc_of(k);
    startcorr = false;
  }
  dxmax = 0.0;
  if (md()) {
    for (int k = 1; k <= n3; ++k) {
      const double xnew = 2.0 * coord(rs.x, k) - coord(rs.xold, k) - dt2 * coord(rs.gr, k) * xmrc_of(k);
      coord(rs.xold, k) = coord(rs.x, k);
      coord(rs.x, k) = xnew;
    }
    // dxmax is the largest displacement of any moveable atom in this step.
    for (int i = 1; i <= tables::izp.nmove; ++i) dxmax = std::max(dxmax, norm3(rs.x, rs.xold, i));
    return;
  }
  if (rs.flags.sdrelax) {
    for (int k = 1; k <= n3; ++k) coord(rs.x, k) = coord(rs.xold, k) - dt2 * coord(rs.gr, k) * xmrc_of(k);
  } else {
    cgrad(0, n3, rs.fmax, etot, moveable(rs.x), moveable(rs.gr));
  }
  // xold is copied only after dxmax is measured, since both loops read it.
  for (int i = 1; i <= tables::izp.nmove; ++i) {
    dxmax = std::max(dxmax, norm3(rs.x, rs.xold, i));
    for (int d = 1; d <= 3; ++d) rs.xold(d, i) = rs.x(d, i);
  }
}

// Atoms sent beyond what a structure file can hold (a time step far too
// large) end the program before their positions are written or evaluated.
void Loop::check_positions() const {
  for (int i = 1; i <= tables::izp.nmove; ++i)
    for (int d = 1; d <= 3; ++d)
      if (!fits_structure_file(rs.x(d, i)))
        stop_program(StopKind::error, to_output(out),
                     "run " + std::to_string(run_counter) + ": atom " + std::to_string(i) + " moved to " +
                         message_number(rs.x(d, i)) + " Bohr; the time step is too large");
}

// The line is flushed so that ENERGY.DAT stays current if a later step stops the program.
void Loop::write_energy_line(int step) {
  static const Layout line("(TR1,I4,TR1,I5,'/',I3,2(TR1,F14.6),2(TR1,F15.6))");
  TextFile& energy = TextFile::open("ENERGY.DAT");
  for (LineSink* sink : {&out, static_cast<LineSink*>(&energy)})
    fmt_write(*sink, line, run_counter, step, rs.niter, etot, ebs, dxmax, fmaxv);
  energy.flush();
}

// The name depends only on run_counter, so every step of a run writes under the same name.
void Loop::write_structure() {
  outcoord(structure_file_name(rs.outfile, run_counter), rs.nn, tables::box.periodic, rs.ntype, tables::izp.izp, rs.x,
           tables::box.latvec, rs.atnames);
}

void Loop::go() {
  // Fixed seeds make every program start draw the same random sequence.
  rmarin(1802, 9373);
  for (;;) {
    ++run_counter;
    // Only MD modes take further runs. A conjugate-gradient relaxation first calls cgrad with
    // first argument 1.
    if (run_counter > 1 && !md()) {
      if (rs.flags.cgrelax) cgrad(1, 3 * tables::izp.nmove, rs.fmax, etot, moveable(rs.x), moveable(rs.gr));
      end_run(rs.skipped_transport_calls, out);
    }
    if (!read_run_line()) end_run(rs.skipped_transport_calls, out);
    start_run();
    if (run_counter == 1) first_run_start();
    for (int step = 1;; ++step) {
      if (moving && !rs.flags.cgrelax) fold_into_cell();
      rescale_velocities(step);
      if (evaluating) evaluate_step();
      if (evaluating && !converged && moving) {
        update();
        check_positions();
      }
      // The last moving step of a run recentres positions once more before they are written.
      if (moving && !rs.flags.cgrelax && (converged || step >= run.maxrun))
        xnorm(rs.nn, rs.x, rs.xold, rs.xm, tables::izp.izp);
      if (evaluating) write_energy_line(step);
      write_structure();
      if (converged) end_run(rs.skipped_transport_calls, out);
      // With maxrun 0 or below the loop still runs step 1 and then breaks.
      if (step + 1 > run.maxrun) break;
    }
  }
}
}  // namespace

// Example: stem "out  " and run 3 give "out0003". fmt_string ends its text with a line end, which
// pop_back removes.
std::string structure_file_name(const std::string& stem, int run) {
  static const Layout number("(A,I4.4)");
  std::string name = stem;
  name.erase(name.find_last_not_of(' ') + 1);
  name = fmt_string(number, name, run);
  name.pop_back();  // the line end
  return name;
}

// Subtracts the mass-weighted mean position per axis from x and xold, so velocities stay
// unchanged.
void xnorm(int nn, Coordinates& x, Coordinates& xold, const FArray<double, cap::max_types>& xm, const TypeTable& izp) {
  double mass = 0.0;
  for (int i = 1; i <= nn; ++i) mass += xm(izp(i));
  for (int d = 1; d <= 3; ++d) {
    double c = 0.0;
    for (int i = 1; i <= nn; ++i) c += xm(izp(i)) * x(d, i);
    c *= 1.0 / mass;
    for (int i = 1; i <= nn; ++i) {
      x(d, i) -= c;
      xold(d, i) -= c;
    }
  }
}

// p is the total momentum per axis. Shifting each xold by deltat*p/mass removes p/mass from every
// atom's velocity.
void vnorm(int nmove, const Coordinates& x, Coordinates& xold, double tatom, double deltat,
           const FArray<double, cap::max_types>& xm, const TypeTable& izp) {
  double mass = 0.0;
  for (int i = 1; i <= nmove; ++i) mass += xm(izp(i));
  for (int d = 1; d <= 3; ++d) {
    double p = 0.0;
    for (int i = 1; i <= nmove; ++i) p += xm(izp(i)) * (x(d, i) - xold(d, i)) / deltat;
    for (int i = 1; i <= nmove; ++i) xold(d, i) += deltat * p / mass;
  }
  double kinetic = 0.0;
  for (int i = 1; i <= nmove; ++i) {
    double v2 = 0.0;
    for (int d = 1; d <= 3; ++d) {
      const double v = (x(d, i) - xold(d, i)) / deltat;
      v2 += v * v;
    }
    kinetic += 0.5 * xm(izp(i)) * v2;
  }
  // Scaling x - xold by s scales every velocity by s. Zero kinetic energy gives s = 0 and leaves
  // the atoms at rest.
  const double s =
      kinetic <= 0.0 ? 0.0 : std::sqrt(nmove * kinetic_per_kelvin * tatom / (kinetic * electron_masses_per_amu_single));
  for (int i = 1; i <= nmove; ++i)
    for (int d = 1; d <= 3; ++d) xold(d, i) = x(d, i) + s * (xold(d, i) - x(d, i));
}

// The loop ends only through end_run or stop_program, so this call never returns.
void run_loop(RunState& rs, LineSource& in, LineSink& out, const EnergyEvaluation& evaluate) {
  Loop(rs, in, out, evaluate).go();
}

}  // namespace tesk
