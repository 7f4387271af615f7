// Conjugate-gradient optimiser: line search, restart file, log, protocol.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "support/test_support.h"
#include "tesk/cgrad.h"

using namespace cmn;
using namespace tesk;

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TempWorkingDir;
using testing_support::write_file;
using Vec = std::vector<double>;

static_assert(std::endian::native == std::endian::little, "raw record helpers assume a little-endian host");

// Default settings: 0.1 and 1.61 in single precision.
constexpr double small0 = 0.10000000149011612;
constexpr double dmag0 = 1.6100000143051147;

// ---------------------------------------------------------------------------
// Raw record files: 4-byte length, payload, length again.

struct Payload {
  std::vector<unsigned char> bytes;
  Payload& i32(std::int32_t v) { return put(&v, 4); }
  Payload& f64(double v) { return put(&v, 8); }
  Payload& f64(const Vec& v) {
    for (double d : v) f64(d);
    return *this;
  }
  Payload& put(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), c, c + n);
    return *this;
  }
};

void write_records(const fs::path& p, const std::vector<Payload>& records) {
  std::string text;
  for (const Payload& r : records) {
    const std::int32_t n = std::int32_t(r.bytes.size());
    text.append(reinterpret_cast<const char*>(&n), 4);
    text.append(r.bytes.begin(), r.bytes.end());
    text.append(reinterpret_cast<const char*>(&n), 4);
  }
  write_file(p, text);
}

std::vector<std::string> read_records(const fs::path& p) {
  const std::string text = read_file(p);
  std::vector<std::string> records;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::int32_t n = 0, tail = 0;
    std::memcpy(&n, text.data() + pos, 4);
    records.push_back(text.substr(pos + 4, n));
    std::memcpy(&tail, text.data() + pos + 4 + n, 4);
    EXPECT_EQ(tail, n) << "record " << records.size();
    pos += 8 + std::size_t(n);
  }
  return records;
}

Vec doubles(const std::string& payload) {
  Vec v(payload.size() / 8);
  std::memcpy(v.data(), payload.data(), v.size() * 8);
  return v;
}

std::int32_t int_at(const std::string& payload, int index) {
  std::int32_t v = 0;
  std::memcpy(&v, payload.data() + 4 * index, 4);
  return v;
}

// ---------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of a text line.
Vec numbers_of(const std::string& line) {
  std::istringstream in(line);
  Vec v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

std::string status(int istep, int iline, const std::string& text) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "Istep= %2d, Iline= %2d,  %-23s", istep, iline, text.c_str());
  return buf;
}

// Energy and gradient of a test function at x.
using Objective = std::function<double(const Vec& x, Vec& g)>;

double norm(const Vec& v) {
  double s = 0.0;
  for (double d : v) s += d * d;
  return std::sqrt(s);
}

struct SeededLine;

// Each test runs in its own working directory as a new execution.
class Cgrad : public ::testing::Test {
 protected:
  void SetUp() override { enter(dir_.path()); }
  void TearDown() override { end_execution(); }

  // A new execution in `dir`: the optimiser's storage starts empty.
  void enter(const fs::path& dir) {
    fs::current_path(dir);
    static const CgradState empty;
    cgrad_state = empty;
  }
  // The run ends unconverged: both files are closed, the restart file stays.
  void end_execution() {
    double e = 0.0;
    cgrad(1, 1, 0.0, e, {}, {});
  }

  // One step: x, g, e are the evaluated point; x becomes the next one.
  void step(Vec& x, Vec& g, double& e, double fmax = 0.01) { cgrad(0, int(x.size()), fmax, e, x, g); }
  // Evaluates f at x and makes one step.
  double step(const Objective& f, Vec& x, double fmax = 0.01) {
    Vec g(x.size());
    double e = f(x, g);
    step(x, g, e, fmax);
    return e;
  }

  // A new execution in `dir` that takes in the last point of the line
  // seeded there and ends unconverged; x and e return the trial and its
  // energy.
  void step_on_seeded_line(const fs::path& dir, const SeededLine& c, Vec& x, double& e);

  std::vector<std::string> log_lines() const { return lines_of(read_file(dir_ / "cgrlog")); }

  // The test's own directory; the one before comes back at the end.
  TempWorkingDir dir_;
};

// f = 1/2 |x - c|^2: the steepest-descent line from x0 meets c at
// distance |c - x0|.
Objective sphere(const Vec& c) {
  return [c](const Vec& x, Vec& g) {
    double e = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      g[i] = x[i] - c[i];
      e += 0.5 * g[i] * g[i];
    }
    return e;
  };
}

// ---------------------------------------------------------------------------

TEST_F(Cgrad, FreshStartStepsSmallAlongSteepestDescent) {
  Vec x{1.0, 2.0, 3.0}, g{3.0, 0.0, 4.0};  // |g| = 5
  double e = -1.5;
  step(x, g, e);
  EXPECT_NEAR(x[0], 1.0 - small0 * 0.6, 1e-15);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_NEAR(x[2], 3.0 - small0 * 0.8, 1e-15);
  end_execution();

  const auto log = log_lines();
  ASSERT_EQ(log.size(), 2u);
  const Vec settings = numbers_of(log[0]);
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_NEAR(settings[0], small0, 1e-14);
  EXPECT_NEAR(settings[1], dmag0, 1e-14);
  EXPECT_EQ(log[1], "Istep=  1, Iline=  1,  Expanding interval     ");

  // The restart file: eleven records of the line with its first point.
  const auto rec = read_records(dir_ / "cgrad");
  ASSERT_EQ(rec.size(), 11u);
  ASSERT_EQ(rec[0].size(), 20u);
  EXPECT_EQ(int_at(rec[0], 0), 1);  // ISTEP
  EXPECT_EQ(int_at(rec[0], 1), 1);  // ILINE
  EXPECT_EQ(int_at(rec[0], 2), 3);  // NPAR
  EXPECT_EQ(doubles(rec[0].substr(12)), Vec{small0});
  EXPECT_EQ(doubles(rec[1]), (Vec{1.0, 2.0, 3.0}));     // YOLD
  EXPECT_EQ(doubles(rec[2]), (Vec{1.0, 2.0, 3.0}));     // YBEST
  EXPECT_EQ(doubles(rec[3]), (Vec{3.0, 0.0, 4.0}));     // GOLD
  EXPECT_EQ(doubles(rec[4]), (Vec{3.0, 0.0, 4.0}));     // GBEST
  EXPECT_EQ(doubles(rec[5]), (Vec{-3.0, -0.0, -4.0}));  // H
  const Vec u = doubles(rec[6]);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_NEAR(u[0], -0.6, 1e-15);
  EXPECT_NEAR(u[2], -0.8, 1e-15);
  EXPECT_EQ(doubles(rec[7]), (Vec{0.0, small0}));  // GAMMA(1..2)
  EXPECT_EQ(doubles(rec[8]), Vec{-1.5});           // FUNCT(1)
  ASSERT_EQ(doubles(rec[9]).size(), 1u);           // DERIV(1) = -|g|
  EXPECT_NEAR(doubles(rec[9])[0], -5.0, 1e-14);
  ASSERT_EQ(doubles(rec[10]).size(), 2u);  // EBEST, FBEST
  EXPECT_EQ(doubles(rec[10])[0], -1.5);
  EXPECT_NEAR(doubles(rec[10])[1], 5.0, 1e-14);
}

TEST_F(Cgrad, LogFirstLineSetsStepAndGrowthFactor) {
  write_file(dir_ / "cgrlog", "0.05 2.0\nIstep=  7, Iline=  3, left by an earlier run\n");
  // A constant gradient never brackets: the line keeps expanding.
  const Objective slope = [](const Vec& x, Vec& g) {
    g = {-1.0, 0.0};
    return -x[0];
  };
  Vec x{0.0, 0.0};
  step(slope, x);
  EXPECT_NEAR(x[0], 0.05, 1e-15);
  step(slope, x);
  EXPECT_NEAR(x[0], 2.0 * 0.05 + 0.05, 1e-15);
  step(slope, x);
  EXPECT_NEAR(x[0], 2.0 * 0.15 + 0.05, 1e-15);
  end_execution();

  const auto log = log_lines();
  ASSERT_EQ(log.size(), 4u);  // recreated: settings and three status lines
  EXPECT_EQ(numbers_of(log[0]), (Vec{0.05, 2.0}));
  EXPECT_EQ(log[3], status(1, 3, "Expanding interval"));
}

TEST_F(Cgrad, SmallFmaxWarnsOnSecondLogLine) {
  Vec x{0.0}, g{1.0};
  double e = 0.0;
  step(x, g, e, 0.00005);
  end_execution();
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], " Desired accuracy is small, single precision numerics may cause problems");
  EXPECT_EQ(log[2], status(1, 1, "Expanding interval"));
}

// Minimum 0.06 from the start, within the first step: the second point
// brackets it and the secant of the two derivatives lands on it.
TEST_F(Cgrad, SecantLandsOnQuadraticMinimumWithinFirstStep) {
  const Vec c{0.036, -0.048};  // |c - x0| = 0.06
  const Objective f = sphere(c);
  Vec x{0.0, 0.0};
  step(f, x);
  EXPECT_NEAR(x[0], small0 * 0.6, 1e-15);
  EXPECT_NEAR(x[1], -small0 * 0.8, 1e-15);
  step(f, x);
  EXPECT_NEAR(x[0], c[0], 1e-14);
  EXPECT_NEAR(x[1], c[1], 1e-14);

  // Converged there: the run loop reports it with imode 2.
  Vec g(2);
  double e = f(x, g);
  ASSERT_LT(norm(g), 1e-10);
  cgrad(2, 2, 0.01, e, x, g);
  EXPECT_FALSE(fs::exists(dir_ / "cgrad"));
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], status(1, 1, "Expanding interval"));
  EXPECT_EQ(log[2], status(1, 2, "Linear interpolation"));
}

// f' = x^2 + x - 2 = (x - 1)(x + 2), from x = 0 along +x. The interval
// grows as GAMMA(n+1) = DMAG GAMMA(n) + GAMMA(2) until it passes 1; the
// derivative is exactly a parabola, so the quadratic step lands on 1.
TEST_F(Cgrad, ExpandsUntilBracketedThenQuadraticStepFindsRoot) {
  const Objective f = [](const Vec& x, Vec& g) {
    const double t = x[0];
    g[0] = t * t + t - 2.0;
    return t * t * t / 3.0 + t * t / 2.0 - 2.0 * t;
  };
  Vec gamma{0.0, small0};
  while (gamma.back() < 1.0) gamma.push_back(dmag0 * gamma.back() + gamma[1]);
  ASSERT_EQ(gamma.size(), 6u);  // 0, 0.1, 0.261, 0.520, 0.938, 1.609

  Vec x{0.0};
  for (std::size_t k = 1; k < gamma.size(); ++k) {
    step(f, x);
    EXPECT_NEAR(x[0], gamma[k], 1e-14) << k;
  }
  step(f, x);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[5], status(1, 5, "Expanding interval"));
  EXPECT_EQ(log[6], status(1, 6, "Quadratic interpolation"));
}

// A line that never brackets ends at its fifteenth point and starts the
// next direction from its best point, handing back the best point's
// energy and gradient.
TEST_F(Cgrad, FifteenthPointFallsBackToBestPoint) {
  Vec x{0.0, 0.0};
  std::vector<Vec> visited;
  double e = 0.0;
  for (int k = 1; k <= 15; ++k) {
    visited.push_back(x);
    Vec g{-1.0, 0.0};       // derivative -1 all along the line
    e = std::abs(k - 7.0);  // lowest energy at the seventh point
    step(x, g, e);
    if (k < 15) {
      ASSERT_GT(x[0], visited.back()[0]) << k;
    } else {
      EXPECT_EQ(e, 0.0);
      EXPECT_EQ(g, (Vec{-1.0, 0.0}));
    }
  }
  // New direction (Polak-Ribiere with an unchanged gradient: steepest
  // descent) from the seventh point, first step DELTA.
  EXPECT_NEAR(x[0], visited[6][0] + small0, 1e-13);
  EXPECT_EQ(x[1], 0.0);
  end_execution();
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 17u);
  EXPECT_EQ(log[15], status(1, 15, "Expanding interval"));
  EXPECT_EQ(log[16], status(2, 1, "Expanding interval"));
}

// ---------------------------------------------------------------------------
// Interpolation branches, from a restart file that holds a line of one
// parameter (YOLD = 0, U = 1, so positions are coordinates). The call
// takes in the point at GAMMA(ILINE+1) and must return the trial g.

struct SeededLine {
  const char* name;
  double delta;
  Vec gamma;  // GAMMA(1..ILINE+1)
  Vec funct;  // FUNCT(1..ILINE)
  Vec deriv;  // DERIV(1..ILINE)
  double e_new, d_new;
  double expected;
  std::vector<std::string> expected_log;  // lines written by the call
};

void seed_line(const fs::path& dir, const SeededLine& c) {
  const int iline = int(c.funct.size());
  std::size_t best = 0;
  for (std::size_t k = 1; k < c.funct.size(); ++k)
    if (c.funct[k] < c.funct[best]) best = k;
  write_records(dir / "cgrad", {Payload().i32(1).i32(iline).i32(1).f64(c.delta), Payload().f64(0.0),
                                Payload().f64(c.gamma[best]), Payload().f64(-1.0), Payload().f64(c.deriv[best]),
                                Payload().f64(1.0), Payload().f64(1.0), Payload().f64(c.gamma), Payload().f64(c.funct),
                                Payload().f64(c.deriv), Payload().f64(c.funct[best]).f64(std::abs(c.deriv[best]))});
  write_file(dir / "cgrlog", "0.1 1.61\n" + status(1, iline, "earlier") + "\n");
}

void Cgrad::step_on_seeded_line(const fs::path& dir, const SeededLine& c, Vec& x, double& e) {
  enter(dir);
  seed_line(dir, c);
  x = {c.gamma.back()};
  Vec g{c.d_new};
  e = c.e_new;
  step(x, g, e);
  end_execution();
}

TEST_F(Cgrad, InterpolationBranchesContinueSeededLine) {
  const std::string w2 = " Accuracy too low to work with energies, checking derivatives only";
  const std::string w3 = " Maximum in (a,c) detected in line minimization";
  const std::string w4 = " Maximum in (a,b) and minimum in (b,c) detected in line minimization";
  const std::string w5 = " Maximum in (b,c) and minimum in (a,b) detected in line minimization";
  const SeededLine cases[] = {
      // Two points: secant of the derivatives -1 at 0 and 3 at 0.1.
      {"secant", 0.1, {0, 0.1}, {0}, {-1}, 0, 3, 0.025, {status(1, 2, "Linear interpolation")}},
      // Derivatives closer than 1e-6: bisection.
      {"bisection", 0.1, {0, 0.1}, {0}, {-4e-7}, 0, 4e-7, 0.05, {status(1, 2, "Bisection")}},
      // Derivative linear in position (gamma - 0.25): the quadratic fit has
      // no curvature, the secant on (b, c) = (0.2, 0.4) gives 0.25.
      {"flat parabola",
       0.1,
       {0, 0.4, 0.2},
       {0.03125, 0.01125},
       {-0.25, 0.15},
       0.00125,
       -0.05,
       0.25,
       {status(1, 3, "Linear interpolation")}},
      // Lowest energies at 0.1 (+0.5) and 0.2 (-0.5), then 0.3 (+1):
      // a maximum in (a,b); secant on (b,c): (0.2 + 0.15)/1.5.
      {"maximum then minimum",
       0.1,
       {0, 0.3, 0.1, 0.2},
       {3, 2, 0},
       {-1, 1, 0.5},
       1,
       -0.5,
       0.35 / 1.5,
       {w4, status(1, 4, "Linear interpolation")}},
      // Points 0.1 (+0.5), 0.15 (+0.2), 0.2 (-0.5): a maximum in (a,c);
      // the lower end a has the lower energy, so the step goes below a.
      {"maximum, lower at a",
       0.05,
       {0, 0.1, 0.15, 0.2},
       {3, 0, 2},
       {-1, 0.5, 0.2},
       1,
       -0.5,
       0.05,
       {w3, status(1, 4, "Expanding interval")}},
      {"maximum, lower at c",
       0.05,
       {0, 0.1, 0.15, 0.2},
       {3, 1, 2},
       {-1, 0.5, 0.2},
       0,
       -0.5,
       0.25,
       {w3, status(1, 4, "Expanding interval")}},
      // Three equal lowest energies still count as usable (m = 3): the
      // parabola through (0,-1), (0.1,0.5), (0.3,1) is -1 + 115/6 t - 125/3 t^2,
      // rising through zero at t = 0.06.
      {"three equal energies",
       0.1,
       {0, 0.3, 0.1, 0.2},
       {-1, -1, -1},
       {-1, 1, 0.5},
       0,
       -0.2,
       0.06,
       {status(1, 4, "Quadratic interpolation")}},
      // Four equal energies: sorted by |derivative| the points are 0.2
      // (-0.2), 0.1 (+0.5), 0 (-1); minimum in (a,b): secant 0.1/1.5.
      {"flat energies",
       0.1,
       {0, 0.3, 0.1, 0.2},
       {-1, -1, -1},
       {-1, 1, 0.5},
       -1,
       -0.2,
       0.1 / 1.5,
       {w2, w5, status(1, 4, "Linear interpolation")}},
  };
  for (const SeededLine& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Vec x;
    double e = 0.0;
    step_on_seeded_line(dir.path(), c, x, e);
    EXPECT_NEAR(x[0], c.expected, 1e-14);
    const auto log = lines_of(read_file(dir / "cgrlog"));
    ASSERT_EQ(log.size(), 2 + c.expected_log.size());
    for (std::size_t k = 0; k < c.expected_log.size(); ++k) EXPECT_EQ(log[2 + k], c.expected_log[k]);
    // The continued line is in the restart file, with the new trial.
    const auto rec = read_records(dir / "cgrad");
    ASSERT_EQ(rec.size(), 11u);
    const Vec gamma = doubles(rec[7]);
    ASSERT_EQ(gamma.size(), c.gamma.size() + 1);
    EXPECT_NEAR(gamma.back(), c.expected, 1e-14);
  }
  enter(dir_.path());
}

// A finished line turns at the point just evaluated, even when an earlier
// point had the lower energy. With one parameter every new direction
// passes NPAR directions, so the first step shrinks to 0.2 DELTA.
TEST_F(Cgrad, FinishedLineTurnsAtLastPointWithShrunkStep) {
  const double shrunk = 0.20000000298023224 * 0.1;
  const SeededLine cases[] = {
      // derivative 0.001 below 0.5 fmax = 0.005
      {"derivative within tolerance", 0.1, {0, 0.1, 0.05}, {0, 0.5}, {-1, 1}, 0.3, 0.001, 0.05 - shrunk, {}},
      // the first three points lie within 2e-5 of each other
      {"interval collapsed",
       0.1,
       {0.1, 0.100001, 0.100002, 0.1000015},
       {0, 0.1, 0.2},
       {-1, 1, 0.5},
       0.3,
       0.5,
       0.1000015 - shrunk,
       {}},
  };
  for (const SeededLine& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Vec x;
    double e = 0.0;
    step_on_seeded_line(dir.path(), c, x, e);
    EXPECT_NEAR(x[0], c.expected, 1e-15);
    EXPECT_EQ(e, c.e_new);  // not the best point's energy
    EXPECT_EQ(lines_of(read_file(dir / "cgrlog")).back(), status(1, 1, "Expanding interval"));
    const auto rec = read_records(dir / "cgrad");
    ASSERT_EQ(rec.size(), 11u);
    EXPECT_EQ(doubles(rec[0].substr(12)), Vec{shrunk});  // DELTA
    EXPECT_EQ(doubles(rec[1]), Vec{c.gamma.back()});     // YOLD: the last point
  }
  enter(dir_.path());
}

// ---------------------------------------------------------------------------
// Degenerate directions and derivatives.

// With fmax = 0 the run loop calls the optimiser even at a zero gradient:
// there is no direction, and every trial stays at the point.
TEST_F(Cgrad, ZeroGradientKeepsThePointWithoutNaN) {
  const Vec start{1.0, -2.0};
  Vec x = start;
  for (int k = 1; k <= 20; ++k) {  // past the fifteen-point limit
    Vec g{0.0, 0.0};
    double e = 3.0;
    step(x, g, e, 0.0);
    ASSERT_EQ(x, start) << k;
    ASSERT_EQ(e, 3.0) << k;
  }
}

// The best point has a derivative of exactly zero: no point of the line
// has the opposite sign, so the line ends there and the next direction
// starts from it.
TEST_F(Cgrad, ExactlyZeroDerivativeEndsLineAtBestPoint) {
  Vec x{0.0, 0.0};
  double e = 0.0;
  Vec g{-1.0, 0.0};  // U = (1, 0)
  step(x, g, e);
  ASSERT_EQ(x, (Vec{small0, 0.0}));
  g = {0.0, 0.5};  // derivative 0, no bracket yet: expansion
  e = -1.0;
  step(x, g, e);
  ASSERT_NEAR(x[0], dmag0 * small0 + small0, 1e-15);
  g = {1.0, 0.0};  // bracket, higher energy than the zero-derivative point
  e = -0.5;
  step(x, g, e);

  // Back at the second point with its energy and gradient.
  EXPECT_EQ(e, -1.0);
  EXPECT_EQ(g, (Vec{0.0, 0.5}));
  // Polak-Ribiere: beta = g.(g - GOLD)/|GOLD|^2 = 0.25, H = 0.25 (1,0) - (0,0.5).
  const double h = std::sqrt(0.25 * 0.25 + 0.5 * 0.5);
  EXPECT_NEAR(x[0], small0 + small0 * 0.25 / h, 1e-15);
  EXPECT_NEAR(x[1], -small0 * 0.5 / h, 1e-15);
  end_execution();
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], status(2, 1, "Expanding interval"));
}

// ---------------------------------------------------------------------------
// Whole relaxations through the run loop's protocol.

struct Relaxation {
  bool converged = false;
  int evaluations = 0;
  Vec x;
  double e = 0.0, e_start = 0.0;
};

// Evaluate, test |gradient| < fmax (then imode 2), else step (imode 0).
Relaxation relax(const Objective& f, Vec x, double fmax, int max_evaluations) {
  Relaxation r;
  Vec g(x.size());
  for (r.evaluations = 1; r.evaluations <= max_evaluations; ++r.evaluations) {
    double e = f(x, g);
    if (r.evaluations == 1) r.e_start = e;
    if (norm(g) < fmax) {
      cgrad(2, int(x.size()), fmax, e, x, g);
      r.converged = true;
      r.e = e;
      break;
    }
    cgrad(0, int(x.size()), fmax, e, x, g);
  }
  r.x = x;
  return r;
}

// f = (1 - x)^2 + 10 (y - x^2)^2, minimum 0 at (1, 1).
double rosenbrock(const Vec& x, Vec& g) {
  const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
  g = {-2.0 * a - 40.0 * b * x[0], 20.0 * b};
  return a * a + 10.0 * b * b;
}

// A tilted valley: f = (x - 1)^2 + 25 (y + 2)^2 + 4 (x - 1)(y + 2).
double valley(const Vec& x, Vec& g) {
  const double p = x[0] - 1.0, q = x[1] + 2.0;
  g = {2.0 * p + 4.0 * q, 50.0 * q + 4.0 * p};
  return p * p + 25.0 * q * q + 4.0 * p * q;
}

TEST_F(Cgrad, RelaxesAnalyticFunctions) {
  struct Case {
    const char* name;
    Objective f;
    Vec start, minimum;
    int max_evaluations;
  };
  const Case cases[] = {
      {"valley", valley, {3.0, 1.0}, {1.0, -2.0}, 200},
      {"rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 2000},
  };
  const double fmax = 1e-6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    enter(dir.path());
    const Relaxation r = relax(c.f, c.start, fmax, c.max_evaluations);
    ASSERT_TRUE(r.converged) << r.evaluations;
    EXPECT_LT(r.e, r.e_start);
    EXPECT_NEAR(r.x[0], c.minimum[0], 1e-5);
    EXPECT_NEAR(r.x[1], c.minimum[1], 1e-5);
    EXPECT_FALSE(fs::exists(dir / "cgrad"));  // deleted when converged
    EXPECT_TRUE(fs::exists(dir / "cgrlog"));  // the log stays
  }
  enter(dir_.path());
}

// An execution that ends unconverged leaves the restart file; the next
// one, started from the last returned point, goes on as one uninterrupted
// execution would (its settings come back from the log's first line, in
// 15 digits). Each execution warns once about the small fmax.
TEST_F(Cgrad, LaterExecutionContinuesTheLineSearch) {
  const int total = 40, cut = 17;
  std::vector<Vec> reference;
  std::string reference_log;
  {
    TempDir dir;
    enter(dir.path());
    Vec x{-1.2, 1.0};
    for (int k = 0; k < total; ++k) {
      step(rosenbrock, x, 1e-6);
      reference.push_back(x);
    }
    end_execution();
    reference_log = read_file(dir / "cgrlog");
  }

  enter(dir_.path());
  Vec x{-1.2, 1.0};
  for (int k = 0; k < cut; ++k) step(rosenbrock, x, 1e-6);
  end_execution();
  ASSERT_TRUE(fs::exists(dir_ / "cgrad"));
  ASSERT_GE(int_at(read_records(dir_ / "cgrad")[0], 1), 2) << "cut within a line";
  const std::string first_log = read_file(dir_ / "cgrlog");
  ASSERT_EQ(reference_log.substr(0, first_log.size()), first_log);

  enter(dir_.path());  // a new execution from the last point
  for (int k = cut; k < total; ++k) {
    step(rosenbrock, x, 1e-6);
    ASSERT_NEAR(x[0], reference[k][0], 1e-9) << k;
    ASSERT_NEAR(x[1], reference[k][1], 1e-9) << k;
  }
  end_execution();
  const std::string warning = " Desired accuracy is small, single precision numerics may cause problems\n";
  EXPECT_EQ(read_file(dir_ / "cgrlog"),
            first_log + warning + reference_log.substr(first_log.size()));  // appended, not restarted
}

TEST_F(Cgrad, RestartFileOfOtherSizeStartsFresh) {
  Vec x{0.0, 0.0};
  for (int k = 0; k < 3; ++k) step(sphere({1.0, 1.0}), x);
  end_execution();

  enter(dir_.path());
  Vec y{0.0, 0.0, 0.0}, g{0.0, 2.0, 0.0};
  double e = 0.0;
  step(y, g, e);
  // SMALL as the old log's first line holds it, 15 digits of 0.1f.
  EXPECT_EQ(y[0], 0.0);
  EXPECT_NEAR(y[1], -small0, 1e-15);
  EXPECT_EQ(y[2], 0.0);
  end_execution();
  const auto log = log_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], status(1, 1, "Expanding interval"));
  EXPECT_EQ(int_at(read_records(dir_ / "cgrad")[0], 2), 3);
}

TEST_F(Cgrad, ConvergedAtFirstCallDeletesRestartFileAndKeepsLog) {
  write_file(dir_ / "cgrad", "left by an earlier execution");
  write_file(dir_ / "cgrlog", "0.1 1.61\nIstep=  1, Iline=  4,  Linear interpolation\n");
  Vec x{0.0}, g{0.0};
  double e = 0.0;
  cgrad(2, 1, 0.01, e, x, g);
  EXPECT_FALSE(fs::exists(dir_ / "cgrad"));
  EXPECT_EQ(read_file(dir_ / "cgrlog"), "0.1 1.61\nIstep=  1, Iline=  4,  Linear interpolation\n");
}

TEST_F(Cgrad, ParameterCountOutsideCapacityStops) {
  for (int npar : {0, -1, cap::opt_max + 1}) {
    for (int imode : {0, 1, 2}) {
      StringSink out;
      Vec x(2), g(2);
      double e = 0.0;
      EXPECT_THROW(cgrad(imode, npar, 0.01, e, x, g, out), ProgramStop) << npar << " " << imode;
      EXPECT_EQ(out.str(), " cgrad: (NPAR > MAXOPT) or (NPAR < 1)\n");
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "cgrad"));
  EXPECT_FALSE(fs::exists(dir_ / "cgrlog"));

  // The capacity itself is accepted.
  Vec x(cap::opt_max, 0.0), g(cap::opt_max, 0.0);
  g.back() = 1.0;
  double e = 0.0;
  step(x, g, e);
  EXPECT_EQ(x.back(), -small0);
}

}  // namespace
