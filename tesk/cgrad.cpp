#include "tesk/cgrad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/text/fixed_format.h"
#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "common/text/text_fixed.h"

namespace tesk {

using namespace cmn;

namespace {

constexpr const char* restart_name = "cgrad";
constexpr const char* log_name = "cgrlog";

constexpr double FACCU = 0.0001;                              // below this fmax, warn about precision
constexpr double EPS = 9.999999974752427e-07;                 // 1e-6: derivatives too close for a secant
constexpr double energy_accuracy = 5e-6;                      // relative accuracy of the energies
constexpr double interval_collapse = 1.9999999494757503e-05;  // 2e-5 (Bohr)
constexpr double tiny_denominator = 9.999999682655225e-21;    // 1e-20
constexpr double tiny_curvature = 1.000000013351432e-10;      // 1e-10
constexpr double step_shrink = 0.20000000298023224;           // 0.2
constexpr double no_best = 1.0000000150474662e+30;            // 1e30
constexpr double default_small = 0.10000000149011612;         // 0.1 (Bohr)
constexpr double default_dmag = 1.6100000143051147;           // 1.61

enum class LineOutcome {
  next_trial,    // GAMMA(ILINE+1) holds the next point of this line
  finished,      // the line is done: new direction from the point just evaluated
  back_to_best,  // new direction from the best point of the line
};

CgradState& st = cgrad_state;

std::span<double> params(CgradState::Params& p, int npar) { return {p.data(), std::size_t(npar)}; }
std::span<double> points(CgradState::LinePoints& p, int count) { return {p.data(), std::size_t(count)}; }

// ---------------------------------------------------------------------------
// Restart file: eleven records, see write_restart.

void read_head(Record& r) {
  st.ISTEP = r.i32();
  st.ILINE = r.i32();
  st.NPARRD = r.i32();
  st.DELTA = r.f64();
}

// Records 2 to 6: start point, best point, their gradients, direction.
void read_vectors(RecordFile& file, int npar) {
  for (auto* p : {&st.YOLD, &st.YBEST, &st.GOLD, &st.GBEST, &st.H}) file.read().f64(params(*p, npar));
}

void read_restart(RecordFile& file, int npar) {
  file.rewind();
  Record head = file.read();
  read_head(head);
  // This program never stores more than cgrad_max_points - 1 points.
  if (st.ILINE > cgrad_max_points - 1) throw RecordError(file.name(), 1, "number of line points within 0..14");
  const int evaluated = std::max(st.ILINE, 0);
  read_vectors(file, npar);
  file.read().f64(params(st.U, npar));
  file.read().f64(points(st.GAMMA, evaluated + 1));
  file.read().f64(points(st.FUNCT, evaluated));
  file.read().f64(points(st.DERIV, evaluated));
  Record last = file.read();
  st.EBEST = last.f64();
  st.FBEST = last.f64();
}

void write_restart(RecordFile& file, int npar) {
  file.rewind();
  RecordBuilder b;
  b << std::int32_t(st.ISTEP) << std::int32_t(st.ILINE) << std::int32_t(npar) << st.DELTA;
  file.write(b);
  for (auto* p : {&st.YOLD, &st.YBEST, &st.GOLD, &st.GBEST, &st.H, &st.U}) {
    b.clear();
    b << std::span<const double>(params(*p, npar));
    file.write(b);
  }
  b.clear();
  b << std::span<const double>(points(st.GAMMA, st.ILINE + 1));
  file.write(b);
  for (auto* p : {&st.FUNCT, &st.DERIV}) {
    b.clear();
    b << std::span<const double>(points(*p, st.ILINE));
    file.write(b);
  }
  b.clear();
  b << st.EBEST << st.FBEST;
  file.write(b);
}

// ---------------------------------------------------------------------------
// First call of the execution: settings, fresh start or continuation.
// Returns true for a fresh start.

bool open_files(int npar, double fmax) {
  RecordFile& file = RecordFile::open(restart_name);
  file.rewind();
  TextFile::open(log_name).rewind();
  st.ATOL = 0.5 * fmax;
  st.DELTA = 0.0;
  st.ISTEP = st.ILINE = st.NPARRD = 0;
  Record head;
  bool fresh = true;
  if (file.read(head)) {
    read_head(head);
    fresh = st.NPARRD != npar;
  }
  if (fresh) st.ISTEP = st.ILINE = 0;

  // The log's first line may reset both settings for this execution.
  st.DMAG = default_dmag;
  st.SMALL = default_small;
  try {
    ListReader settings(TextFile::open(log_name));
    settings >> st.SMALL >> st.DMAG;
  } catch (const EndOfFile&) {
    // values not read keep their defaults
  }

  if (fresh) {
    TextFile::open(log_name).close(true);
    list_write(TextFile::open(log_name), st.SMALL, st.DMAG);
    st.DELTA = st.SMALL;
  } else {
    TextFile& log = TextFile::open(log_name);
    std::string_view line;
    while (log.next_line(line)) {
    }  // later lines are appended
  }
  if (fmax < FACCU) logcgr(TextFile::open(log_name), 1, true, st.IMODE, st.ILINE, st.ISTEP);
  return fresh;
}

// ---------------------------------------------------------------------------
// New search direction from the point x with gradient gr.

// H := Polak-Ribiere direction from the gradient change since GOLD;
// false when it is undefined (GOLD = 0) or vanishes.
bool conjugate_direction(int npar, std::span<const double> gr) {
  double num = 0.0, den = 0.0;
  for (int i = 1; i <= npar; ++i) {
    num += gr[i - 1] * (gr[i - 1] - st.GOLD(i));
    den += st.GOLD(i) * st.GOLD(i);
  }
  if (den <= 0.0) return false;
  const double beta = num / den;
  double hh = 0.0;
  for (int i = 1; i <= npar; ++i) {
    st.H(i) = beta * st.H(i) - gr[i - 1];
    hh += st.H(i) * st.H(i);
  }
  return hh > 0.0;
}

void new_direction(RecordFile& file, int npar, std::span<const double> x, std::span<const double> gr) {
  st.GAMMA(1) = 0.0;
  st.ILINE = 0;
  st.ISTEP += 1;
  if (st.ISTEP > npar) {
    st.DELTA *= step_shrink;
    st.ISTEP = 1;
  }
  // A conjugate direction that cannot be formed restarts with steepest
  // descent.
  if (st.ISTEP != 1 && !conjugate_direction(npar, gr)) st.ISTEP = 1;
  if (st.ISTEP == 1)
    for (int i = 1; i <= npar; ++i) st.H(i) = -gr[i - 1];

  double hh = 0.0;
  for (int i = 1; i <= npar; ++i) hh += st.H(i) * st.H(i);
  // A zero gradient leaves no direction: U = 0 keeps every trial point at
  // the start of the line.
  const double scale = hh > 0.0 ? 1.0 / std::sqrt(hh) : 0.0;
  for (int i = 1; i <= npar; ++i) st.U(i) = st.H(i) * scale;

  st.EBEST = st.FBEST = no_best;
  std::copy_n(x.begin(), npar, st.YBEST.data());
  std::copy_n(gr.begin(), npar, st.GBEST.data());
  std::copy_n(x.begin(), npar, st.YOLD.data());
  std::copy_n(gr.begin(), npar, st.GOLD.data());
  st.FUNCT(1) = st.DERIV(1) = 0.0;
  write_restart(file, npar);
}

// ---------------------------------------------------------------------------
// Line search.

void swap_points(int i, int j) {
  swap(st.GAMMA(i), st.GAMMA(j));
  swap(st.FUNCT(i), st.FUNCT(j));
  swap(st.DERIV(i), st.DERIV(j));
}

// Exchange sort of the points first..last by ascending key.
template <class Key>
void sort_points(int first, int last, Key key) {
  for (int i = first; i < last; ++i)
    for (int j = i + 1; j <= last; ++j)
      if (key(j) < key(i)) swap_points(i, j);
}

void update_best(int n, double acc, double etot, std::span<const double> x, std::span<const double> gr, int npar) {
  const bool better = std::abs(st.EBEST - etot) >= acc ? etot <= st.EBEST : std::abs(st.DERIV(n)) < st.FBEST;
  if (!better) return;
  st.EBEST = etot;
  st.FBEST = std::abs(st.DERIV(n));
  std::copy_n(x.begin(), npar, st.YBEST.data());
  std::copy_n(gr.begin(), npar, st.GBEST.data());
}

// The derivatives of points 1..n change sign (<= 0 against > 0).
bool bracketed(int n) {
  const bool first_up = st.DERIV(1) > 0.0;
  for (int k = 2; k <= n; ++k)
    if ((st.DERIV(k) > 0.0) != first_up) return true;
  return false;
}

// Number of leading points whose energy lies within acc of FUNCT(1).
int near_lowest(int n, double acc) {
  for (int k = 2; k <= n; ++k)
    if (std::abs(st.FUNCT(k) - st.FUNCT(1)) > acc) return k - 1;
  return n;
}

// The three bracketing points in ascending position.
struct Bracket {
  double a, b, c;     // positions
  double da, db, dc;  // derivatives
  double fa, fc;      // energies at a and c
};

// Zero of the derivative interpolated linearly on (l, r), or the midpoint.
double linear_step(const Bracket& p, bool left_interval) {
  const bool right = !left_interval && p.db < 0.0;
  const double l = right ? p.b : p.a, r = right ? p.c : p.b;
  const double dl = right ? p.db : p.da, dr = right ? p.dc : p.db;
  const double slope = dr - dl;
  if (slope > tiny_curvature) {
    const double g = (dr * l - dl * r) / slope;
    if (g >= l && g <= p.c) {
      st.IMODE = 3;
      return g;
    }
  }
  st.IMODE = 4;
  return (l + r) / 2.0;
}

// Zero of the parabola da + B t + A t^2 (t = position - a) through the
// three derivatives, where the derivative rises; false when there is none
// within [a, c] or the fit is degenerate.
bool quadratic_step(const Bracket& p, double& g) {
  const double h2 = p.b - p.a, h3 = p.c - p.a;
  const double d = h2 * h3 * (h3 - h2);
  if (!(std::abs(d) > tiny_denominator)) return false;
  const double A = ((p.dc - p.da) * h2 - (p.db - p.da) * h3) / d;
  const double B = ((p.db - p.da) * (h3 * h3) - (p.dc - p.da) * (h2 * h2)) / d;
  if (!(std::abs(A) > tiny_curvature)) return false;
  const double pp = -0.5 * B / A;
  const double q = pp * pp - p.da / A;
  if (!(q >= tiny_denominator)) return false;
  const double root = std::sqrt(q);
  double t = pp + root;
  if (B + 2.0 * A * (pp + root) < 0.0) t = pp - root;
  g = p.a + t;
  if (!(p.a <= g && g <= p.c)) return false;
  st.IMODE = 2;
  return true;
}

// Next point of a line whose points 1..n bracket a sign change of the
// derivative (n >= 3, ILINE = n).
LineOutcome interpolate(LineSink& log, int n, double acc) {
  sort_points(1, n, [](int k) { return st.FUNCT(k); });
  const int m = near_lowest(n, acc);
  const bool energies_usable = m <= 3;
  if (!energies_usable) {
    logcgr(log, 2, true, st.IMODE, st.ILINE, st.ISTEP);
    sort_points(1, m, [](int k) { return std::abs(st.DERIV(k)); });
  }

  // Bring a point whose derivative has the opposite sign to point 1 into
  // the third place. None exists only when the derivative is exactly zero
  // at point 1 or at every point across the sign change: that stationary
  // point leaves nothing to refine, so the line ends at its best point.
  if (!(st.DERIV(1) * st.DERIV(2) < 0.0)) {
    int ind = 0;
    for (int k = 3; k <= n && ind == 0; ++k)
      if (st.DERIV(k) * st.DERIV(1) < 0.0) ind = k;
    if (ind == 0) return LineOutcome::back_to_best;
    swap_points(3, ind);
  }
  sort_points(1, 3, [](int k) { return st.GAMMA(k); });
  const Bracket p{st.GAMMA(1), st.GAMMA(2), st.GAMMA(3), st.DERIV(1),
                  st.DERIV(2), st.DERIV(3), st.FUNCT(1), st.FUNCT(3)};

  double g = 0.0;
  if (p.da > 0.0 && p.dc < 0.0) {
    logcgr(log, 3, true, st.IMODE, st.ILINE, st.ISTEP);
    st.IMODE = 1;
    const bool go_left = energies_usable ? p.fa < p.fc : std::abs(p.dc) < std::abs(p.da);
    g = go_left ? p.a - st.DELTA : p.c + st.DELTA;
  } else if (p.da > 0.0 && p.dc > 0.0) {
    logcgr(log, 4, true, st.IMODE, st.ILINE, st.ISTEP);
    g = linear_step(p, false);
  } else if (p.da < 0.0 && p.dc < 0.0) {
    logcgr(log, 5, true, st.IMODE, st.ILINE, st.ISTEP);
    g = linear_step(p, true);
  } else if (!quadratic_step(p, g)) {
    g = linear_step(p, false);
  }
  st.GAMMA(st.ILINE + 1) = g;
  return LineOutcome::next_trial;
}

// Takes in the point just evaluated (energy etot, gradient gr at x) as
// point ILINE + 1 of the line read back from the restart file.
LineOutcome line_point(RecordFile& file, LineSink& log, int npar, double etot, std::span<const double> x,
                       std::span<const double> gr) {
  read_restart(file, npar);
  const int n = std::max(st.ILINE, 0) + 1;
  double deriv = 0.0;
  for (int i = 1; i <= npar; ++i) deriv += st.U(i) * gr[i - 1];
  st.FUNCT(n) = etot;
  st.DERIV(n) = deriv;
  const double acc = energy_accuracy * std::abs(st.EBEST);
  update_best(n, acc, etot, x, gr, npar);

  if (n == 1) {
    st.GAMMA(2) = st.DERIV(1) <= 0.0 ? st.DELTA : -st.DELTA;
    st.IMODE = 1;
    st.ILINE = 1;
    return LineOutcome::next_trial;
  }
  if (!bracketed(n)) {
    st.ILINE = n;
    st.GAMMA(n + 1) = st.DMAG * st.GAMMA(n) + st.GAMMA(2);
    st.IMODE = 1;
    return LineOutcome::next_trial;
  }
  if (n == 2) {
    st.ILINE = 2;
    if (std::abs(st.DERIV(1) - st.DERIV(2)) <= EPS) {
      st.GAMMA(3) = 0.5 * st.GAMMA(2);
      st.IMODE = 4;
    } else {
      st.GAMMA(3) = (st.GAMMA(1) * st.DERIV(2) - st.GAMMA(2) * st.DERIV(1)) / (st.DERIV(2) - st.DERIV(1));
      st.IMODE = 3;
    }
    return LineOutcome::next_trial;
  }
  const double spread =
      std::abs(st.GAMMA(1) - st.GAMMA(2)) + std::abs(st.GAMMA(1) - st.GAMMA(3)) + std::abs(st.GAMMA(2) - st.GAMMA(3));
  if (std::abs(st.DERIV(n)) < st.ATOL || (n >= 4 && spread < interval_collapse)) return LineOutcome::finished;
  st.ILINE = n;
  return interpolate(log, n, acc);
}

void go_to_best(int npar, double& etot, std::span<double> x, std::span<double> gr) {
  std::copy_n(st.YBEST.data(), npar, x.begin());
  std::copy_n(st.GBEST.data(), npar, gr.begin());
  etot = st.EBEST;
}

void step(int npar, double fmax, double& etot, std::span<double> x, std::span<double> gr) {
  bool fresh = false;
  if (st.FIRST) {
    fresh = open_files(npar, fmax);
    st.FIRST = false;
  }
  RecordFile& file = RecordFile::open(restart_name);
  TextFile& log = TextFile::open(log_name);

  file.rewind();
  bool need_direction = fresh;
  if (!fresh) {
    Record head = file.read();
    read_head(head);
    if (st.ILINE < 1) {
      read_vectors(file, npar);
      need_direction = true;
    }
  }
  // At most two passes: a line that ends starts a new direction, whose
  // first point always asks for a trial step.
  for (;;) {
    if (need_direction) new_direction(file, npar, x, gr);
    const LineOutcome outcome = line_point(file, log, npar, etot, x, gr);
    need_direction = true;
    if (outcome == LineOutcome::finished) continue;
    if (outcome == LineOutcome::back_to_best) {
      go_to_best(npar, etot, x, gr);
      continue;
    }
    logcgr(log, 0, false, st.IMODE, st.ILINE, st.ISTEP);
    if (st.ILINE < cgrad_max_points) {
      const double gamma = st.GAMMA(st.ILINE + 1);
      for (int i = 1; i <= npar; ++i) x[i - 1] = st.YOLD(i) + gamma * st.U(i);
      write_restart(file, npar);
      break;
    }
    go_to_best(npar, etot, x, gr);
  }
  file.flush();
  log.flush();
}

void close_files(bool converged) {
  if (TextFile::is_open(log_name)) TextFile::open(log_name).close();
  if (converged)
    RecordFile::open(restart_name).close(true);
  else if (RecordFile::is_open(restart_name))
    RecordFile::open(restart_name).close();
}

}  // namespace

void cgrad(int imode, int npar, double fmax, double& etot, std::span<double> x, std::span<double> gr, LineSink& out) {
  if (npar > cap::opt_max || npar < 1)
    stop_program(StopKind::error, to_output(out), "cgrad: (NPAR > MAXOPT) or (NPAR < 1)");
  switch (imode) {
    case 0:
      if (x.size() < std::size_t(npar) || gr.size() < std::size_t(npar))
        throw std::out_of_range("cgrad: fewer coordinates than parameters");
      step(npar, fmax, etot, x, gr);
      break;
    case 1:
      close_files(false);
      break;
    case 2:
      close_files(true);
      break;
    default:
      break;
  }
}

void logcgr(LineSink& log, int code, bool no_status, int imode, int iline, int istep) {
  static constexpr std::string_view warnings[5][2] = {
      {"Desired accuracy is small, single ", "precision numerics may cause problems"},
      {"Accuracy too low to work with ", "energies, checking derivatives only"},
      {"Maximum in (a,c) detected in line ", "minimization"},
      {"Maximum in (a,b) and minimum in (b,c) ", "detected in line minimization"},
      {"Maximum in (b,c) and minimum in (a,b) ", "detected in line minimization"},
  };
  static constexpr std::string_view mode_texts[4] = {"Expanding interval", "Quadratic interpolation",
                                                     "Linear interpolation", "Bisection"};
  if (code >= 1 && code <= 5) list_write(log, warnings[code - 1][0], warnings[code - 1][1]);
  if (no_status) return;
  static const Layout status("('Istep= ',I2,', Iline= ',I2,',  ',A23)");
  // The text is kept in 23 characters: shorter ones are padded on the right.
  const std::string text = fixed_text(std::string(imode >= 1 && imode <= 4 ? mode_texts[imode - 1] : ""), 23);
  fmt_write(log, status, std::int32_t(istep), std::int32_t(iline), text);
}

void swap(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}

void iswap(int& i, int& j) {
  const int t = i;
  i = j;
  j = t;
}

}  // namespace tesk
