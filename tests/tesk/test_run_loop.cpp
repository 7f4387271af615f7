// The run loop driven by a model potential (harmonic springs between all
// atom pairs) in place of the tight-binding evaluation: dynamics, relaxation
// and the step/run bookkeeping, checked in a scratch working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/tables/global_tables.h"
#include "support/test_support.h"
#include "tesk/cgrad.h"
#include "tesk/run_loop.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

using namespace testing_support;

namespace {
constexpr double spring = 0.3;  // Hartree/Bohr^2
constexpr double rest = 2.0;    // Bohr

double springs(const RunState& rs, Coordinates* grad) {
  double e = 0.0;
  if (grad) grad->fill(0.0);
  for (int i = 1; i <= rs.nn; ++i)
    for (int j = i + 1; j <= rs.nn; ++j) {
      double d[3], r2 = 0.0;
      for (int k = 0; k < 3; ++k) {
        d[k] = rs.x(k + 1, i) - rs.x(k + 1, j);
        r2 += d[k] * d[k];
      }
      const double r = std::sqrt(r2);
      e += 0.5 * spring * (r - rest) * (r - rest);
      if (grad)
        for (int k = 0; k < 3; ++k) {
          (*grad)(k + 1, i) += spring * (r - rest) * d[k] / r;
          (*grad)(k + 1, j) -= spring * (r - rest) * d[k] / r;
        }
    }
  return e;
}

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables::setup::box = Box{};
    tables::setup::izp = IzpTable{};
    static const CgradState fresh;  // a new execution of the optimiser
    cgrad_state = fresh;
  }
  void TearDown() override {
    for (const char* f : {"ENERGY.DAT", "VELOCITY.0"})
      if (TextFile::is_open(f)) TextFile::open(f).close();
  }

  // A bent three-atom molecule of one type with mass 12.
  void molecule(int mode) {
    rs.mode = mode;
    rs.nn = 3;
    tables::setup::izp.nmove = 3;
    const double pos[3][3] = {{0.0, 0.0, 0.0}, {2.3, 0.1, 0.0}, {0.9, 1.6, 0.2}};
    for (int i = 1; i <= 3; ++i) {
      tables::setup::izp.izp(i) = 1;
      for (int d = 1; d <= 3; ++d) rs.x(d, i) = pos[i - 1][d - 1];
    }
    rs.xm(1) = 12.0;
    rs.xmrc(1) = 1.0 / (12.0 * 1822.887451171875);
    rs.outfile = "geom";
    rs.atnames = "C";
    rs.flags = find_run_mode(mode)->flags;
  }

  // Runs the loop on `input` (run lines) until its end.
  void run(const std::string& input) { EXPECT_THROW(loop(input), ProgramStop); }

  void loop(const std::string& input) {
    StringSource in(input, "standard input");
    EnergyEvaluation eval = [this](RunState& s, const RunLine&, double& etot, double& ebs) {
      etot = springs(s, s.flags.single ? nullptr : &s.gr);
      ebs = 0.0;
      s.niter = 1;
      visited.push_back(s.x);
      energies.push_back(etot);
    };
    run_loop(rs, in, out, eval);
  }

  void forget_runs() {
    visited.clear();
    energies.clear();
    out.clear();
  }

  // The spring gradient at positions x, the molecule being that of rs.
  Coordinates gradient_at(const Coordinates& x) const {
    RunState at = rs;
    at.x = x;
    Coordinates g;
    springs(at, &g);
    return g;
  }

  static void expect_same_positions(const Coordinates& a, const Coordinates& b, const std::string& what) {
    for (int i = 1; i <= 3; ++i)
      for (int d = 1; d <= 3; ++d) EXPECT_DOUBLE_EQ(a(d, i), b(d, i)) << what << ": atom " << i << " direction " << d;
  }

  // The run line `still_run` (one step, no time step) and then a two-step
  // run on the two-atom molecule: the two-step run must visit the positions
  // it visits alone from the same start, after `before_alone`.
  void expect_still_run_leaves_no_trace(const std::string& still_run, const std::function<void()>& before_alone) {
    const std::string two_steps = "5.0 300 0 0 2\n";
    molecule(2);
    run(still_run + two_steps);
    ASSERT_EQ(visited.size(), 3u);
    const std::vector<Coordinates> after_still_run(visited.begin() + 1, visited.end());
    before_alone();
    molecule(2);
    forget_runs();
    run(two_steps);
    ASSERT_EQ(visited.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n)
      expect_same_positions(after_still_run[n], visited[n], "step " + std::to_string(n + 1));
  }

  std::vector<std::string> energy_lines() const {
    std::vector<std::string> lines;
    std::string all = read_file("ENERGY.DAT"), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  TempWorkingDir dir_;
  RunState rs;
  StringSink out;
  std::vector<Coordinates> visited;
  std::vector<double> energies;
};
}  // namespace

TEST_F(RunLoopTest, FreeDynamicsConservesEnergy) {
  molecule(2);
  const double dt = 10.0;
  run("10.0 300.0 0.0 0.0 400\n");
  ASSERT_EQ(visited.size(), 400u);
  // Kinetic energy from central differences of consecutive positions.
  const double me = 12.0 * 1822.887451171875;
  double emin = 1e300, emax = -1e300;
  for (std::size_t n = 1; n + 1 < visited.size(); ++n) {
    double kin = 0.0;
    for (int i = 1; i <= 3; ++i)
      for (int d = 1; d <= 3; ++d) {
        const double v = (visited[n + 1](d, i) - visited[n - 1](d, i)) / (2.0 * dt);
        kin += 0.5 * me * v * v;
      }
    emin = std::min(emin, energies[n] + kin);
    emax = std::max(emax, energies[n] + kin);
  }
  const double e0 = energies[0];  // starts at rest: all energy potential
  EXPECT_GT(e0, 1e-3);
  EXPECT_LT(emax - emin, 2e-3 * e0);
  EXPECT_NEAR(emax, e0, 2e-3 * e0);
}

TEST_F(RunLoopTest, ConjugateGradientsReachTheForceTolerance) {
  molecule(4);
  rs.fmax = 1e-5;
  run("1.0 300.0 0.0 0.0 500\n");
  ASSERT_GE(visited.size(), 2u);
  rs.x = visited.back();
  Coordinates g;
  const double e = springs(rs, &g);
  double fmax = 0.0;
  for (int i = 1; i <= 3; ++i)
    fmax = std::max(fmax, std::sqrt(g(1, i) * g(1, i) + g(2, i) * g(2, i) + g(3, i) * g(3, i)));
  EXPECT_LT(fmax, 1e-5);
  EXPECT_LT(e, energies.front());
  EXPECT_LT(visited.size(), 500u);
  EXPECT_FALSE(std::filesystem::exists("cgrad"));  // removed on convergence
  EXPECT_NE(out.str().find(" ***** TESK ENDED CORRECTLY *****\n"), std::string::npos);
}

TEST_F(RunLoopTest, SinglePointMakesOneStep) {
  molecule(6);
  run("1.0 300 0 0 10\n0 0 0 0 5\n");
  EXPECT_EQ(visited.size(), 1u);
  EXPECT_NE(out.str().find("    1.0000  300.0000    0.0000    0.0000   10\n"), std::string::npos) << out.str();
  const auto lines = energy_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 15), "    1     1/  1");
  EXPECT_TRUE(std::filesystem::exists("geom0001"));
  // The structure written is the one evaluated: nothing moved.
  EXPECT_NE(read_file("geom0001").find("   2   1     1.217107     0.052918     0.000000"), std::string::npos)
      << read_file("geom0001");
}

TEST_F(RunLoopTest, NegativeMaxrunWritesOnlyTheStructure) {
  molecule(3);
  run("1.0 300 0 0 -1\n");
  EXPECT_TRUE(visited.empty());
  EXPECT_FALSE(std::filesystem::exists("ENERGY.DAT"));
  EXPECT_TRUE(std::filesystem::exists("geom0001"));
}

TEST_F(RunLoopTest, SteepestDescentRunsOfOneEvaluation) {
  // A zero time step with steps asked for is reported and nothing moves;
  // maxrun 0 with a time step is not reported, and its one step still makes
  // the update x - deltat^2 g xmrc (the centre of mass stays, the forces
  // summing to zero).
  struct Case {
    std::string run_line;
    double deltat;
    bool message;
  };
  for (const Case& c : {Case{"0.0 300 0 0 5\n", 0.0, true}, Case{"1.5 300 0 0 0\n", 1.5, false}}) {
    molecule(3);
    forget_runs();
    run(c.run_line);
    ASSERT_EQ(visited.size(), 1u) << c.run_line;
    const bool message = out.str().find(" deltat=0, maxrun has been set to 0\n") != std::string::npos;
    EXPECT_EQ(message, c.message) << c.run_line;
    const Coordinates g = gradient_at(visited[0]);
    const double xmrc = 1.0 / (12.0 * 1822.887451171875);
    for (int i = 1; i <= 3; ++i)
      for (int d = 1; d <= 3; ++d)
        EXPECT_NEAR(rs.x(d, i), visited[0](d, i) - c.deltat * c.deltat * g(d, i) * xmrc, 1e-13)
            << c.run_line << " atom " << i << " direction " << d;
  }
}

TEST_F(RunLoopTest, RelaxationConvergedAtTheFirstEvaluation) {
  // A restart file left by an earlier unconverged execution: the converged
  // conjugate-gradient run removes it (cgrad with imode 2).
  struct Case {
    int mode;
  };
  for (const Case& c : {Case{3}, Case{4}}) {
    molecule(c.mode);
    forget_runs();
    rs.fmax = 10.0;
    write_file("cgrad", "stale");
    std::filesystem::remove("geom0001");
    run("1.0 300 0 0 5\n");
    EXPECT_EQ(visited.size(), 1u) << c.mode;
    const auto lines = energy_lines();
    ASSERT_FALSE(lines.empty()) << c.mode;
    EXPECT_EQ(lines.back().substr(0, 15), "    1     1/  1") << c.mode;
    EXPECT_TRUE(std::filesystem::exists("geom0001")) << c.mode;
    EXPECT_EQ(std::filesystem::exists("cgrad"), c.mode != 4) << c.mode;
    EXPECT_NE(out.str().find(" ***** TESK ENDED CORRECTLY *****\n"), std::string::npos) << c.mode;
  }
}

TEST_F(RunLoopTest, RunWithoutTimeStepDoesNotRescale) {
  // Rescaling drawn in a run that does not move is skipped, so a later run
  // starts from rest as if that run had not been made.
  expect_still_run_leaves_no_trace("0.0 300 0 1.0 1\n", [] {});
}

TEST_F(RunLoopTest, StartVelocitiesFromFile) {
  // Opposite velocities of atoms 1 and 2 along x (no centre-of-mass motion).
  const double v = 1e-3, dt = 10.0;
  write_file("VELOCITY.0", " 1.0e-3 0 0\n-1.0e-3 0 0\n0 0 0\n");
  molecule(2);
  run("10.0 300 0 0 2\n");
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_NE(out.str().find(" Starting velocities read from VELOCITY.0\n"), std::string::npos);
  // The velocities replace the half-step start: x1 = x0 + v dt - dt^2 g xmrc.
  const Coordinates g = gradient_at(visited[0]);
  const double xmrc = 1.0 / (12.0 * 1822.887451171875);
  const double vel[3] = {v, -v, 0.0};
  for (int i = 1; i <= 3; ++i)
    for (int d = 1; d <= 3; ++d) {
      const double expected = visited[0](d, i) + (d == 1 ? vel[i - 1] * dt : 0.0) - dt * dt * g(d, i) * xmrc;
      EXPECT_NEAR(visited[1](d, i), expected, 1e-12) << "atom " << i << " direction " << d;
    }
}

TEST_F(RunLoopTest, StartVelocitiesWithoutTimeStepAreNotTakenForPositions) {
  // A first run without a time step cannot use the velocities; the next
  // run then starts from rest, exactly as without the file.
  write_file("VELOCITY.0", "1.0e-3 0 0\n-1.0e-3 0 0\n0 0 0\n");
  expect_still_run_leaves_no_trace("0.0 300 0 0 1\n", [] { std::filesystem::remove("VELOCITY.0"); });
}

TEST_F(RunLoopTest, PeriodicCellFoldsAtomsAndKeepsVelocities) {
  // Cubic cell of edge 10 Bohr; atom 2 starts one cell out along x. Step 1
  // moves the centre of mass to the origin and folds atom 2 back by one
  // edge, shifting its previous position alike, so that the Verlet update
  // continues with the velocities of VELOCITY.0; the last step of the run
  // moves the centre of mass to the origin again.
  const double edge = 10.0, v = 1e-3, dt = 10.0;
  write_file("VELOCITY.0", "1.0e-3 0 0\n-1.0e-3 0 0\n0 0 0\n");
  molecule(2);
  tables::setup::box.periodic = true;
  for (int d = 1; d <= 3; ++d) {
    tables::setup::box.latvec(d, d) = edge;
    tables::setup::box.latinv(d, d) = 1.0 / edge;
  }
  rs.x(1, 2) += edge;  // 12.3: folded to 12.3 - c - 10 after the centre-of-mass shift c
  run("10.0 300 0 0 1\n");
  ASSERT_EQ(visited.size(), 1u);
  const double c = (0.0 + 12.3 + 0.9) / 3.0;
  EXPECT_NEAR(visited[0](1, 2), 12.3 - c - edge, 1e-12);
  EXPECT_NEAR(visited[0](1, 1), -c, 1e-12);
  EXPECT_NEAR(visited[0](1, 3), 0.9 - c, 1e-12);

  const Coordinates g = gradient_at(visited[0]);
  const double xmrc = 1.0 / (12.0 * 1822.887451171875);
  const double vel[3] = {v, -v, 0.0};
  Coordinates x1;
  for (int d = 1; d <= 3; ++d) {
    double mean = 0.0;
    for (int i = 1; i <= 3; ++i) {
      x1(d, i) = visited[0](d, i) + (d == 1 ? vel[i - 1] * dt : 0.0) - dt * dt * g(d, i) * xmrc;
      mean += x1(d, i) / 3.0;
    }
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(rs.x(d, i), x1(d, i) - mean, 1e-12) << "atom " << i << " direction " << d;
  }
}

TEST_F(RunLoopTest, ShortVelocityFileIsATextError) {
  write_file("VELOCITY.0", "1.0e-3 0 0\n-1.0e-3 0 0\n");
  molecule(2);
  EXPECT_THROW(loop("5.0 300 0 0 2\n"), EndOfFile);
}

TEST_F(RunLoopTest, WarningForFiniteElectronTemperature) {
  for (int maxrun : {1, 2}) {
    molecule(3);
    out.clear();
    run("0.1 300 10 0 " + std::to_string(maxrun) + "\n");
    const bool warned = out.str().find(
                            " Warning: Relaxation with finite electron temperature may not\n"
                            "          lead to the right result!\n") != std::string::npos;
    EXPECT_EQ(warned, maxrun == 2);
  }
}

TEST_F(RunLoopTest, MolecularDynamicsRunsAreNumbered) {
  molecule(1);
  run("5.0 300 0 0 3\n5.0 300 0 0 3\n");
  EXPECT_EQ(visited.size(), 6u);
  const auto lines = energy_lines();
  ASSERT_EQ(lines.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(lines[k].substr(0, 5), k < 3 ? "    1" : "    2");
    EXPECT_EQ(lines[k].substr(5, 6), " " + std::string(4, ' ') + std::to_string(k % 3 + 1));
  }
  EXPECT_TRUE(std::filesystem::exists("geom0001"));
  EXPECT_TRUE(std::filesystem::exists("geom0002"));
  // The header precedes each run.
  std::size_t headers = 0;
  for (std::size_t p = out.str().find("cycle    iter"); p != std::string::npos;
       p = out.str().find("cycle    iter", p + 1))
    ++headers;
  EXPECT_EQ(headers, 2u);
}

TEST_F(RunLoopTest, HeatBathScalesToTheBathTemperature) {
  // Random start velocities, rescaled at step 1 to nmove * 1.5 kB T; the
  // first update starts with the half step: x1 = x0 + v dt - dt^2/2 g xmrc.
  molecule(1);
  const double dt = 2.0, tatom = 500.0;
  run("2.0 500 0 0 2\n");
  ASSERT_EQ(visited.size(), 2u);
  const double me = 12.0 * 1822.887451171875;
  const Coordinates g = gradient_at(visited[0]);
  double kin = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int d = 1; d <= 3; ++d) {
      const double v = (visited[1](d, i) - visited[0](d, i) + 0.5 * dt * dt * g(d, i) / me) / dt;
      kin += 0.5 * me * v * v;
    }
  EXPECT_NEAR(kin, 3 * 4.750185e-06 * tatom, 1e-9 * 3 * 4.750185e-06 * tatom);
}

TEST_F(RunLoopTest, RescalingProbabilityZeroAndOne) {
  // Free dynamics from the velocities of VELOCITY.0 (atoms 1 and 2 opposite
  // along x). With wvscale 1 every step rescales to the bath temperature and
  // its update starts with the half step, x(n+1) = x(n) + v dt - dt^2/2 g xmrc,
  // where v carries the kinetic energy nmove * 1.5 kB T. With wvscale 0 the
  // first update is the plain Verlet step with the file's velocities.
  const double dt = 10.0, tatom = 1000.0, v = 1e-3;
  const double me = 12.0 * 1822.887451171875, xmrc = 1.0 / me;
  struct Case {
    std::string wvscale;
    double half;     // weight of dt^2 g xmrc in the update
    double kinetic;  // Hartree
    std::size_t checked_steps;
  };
  const Case cases[] = {
      {"1.0", 0.5, 3 * 4.750185e-06 * tatom, 3},
      {"0.0", 1.0, me * v * v, 1},
  };
  for (const Case& c : cases) {
    write_file("VELOCITY.0", "1.0e-3 0 0\n-1.0e-3 0 0\n0 0 0\n");
    molecule(2);
    forget_runs();
    run("10.0 1000 0 " + c.wvscale + " 4\n");
    ASSERT_EQ(visited.size(), 4u);
    for (std::size_t n = 0; n < c.checked_steps; ++n) {
      const Coordinates g = gradient_at(visited[n]);
      double kin = 0.0;
      for (int i = 1; i <= 3; ++i)
        for (int d = 1; d <= 3; ++d) {
          const double vel = (visited[n + 1](d, i) - visited[n](d, i) + c.half * dt * dt * g(d, i) * xmrc) / dt;
          kin += 0.5 * me * vel * vel;
        }
      EXPECT_NEAR(kin, c.kinetic, 1e-9 * c.kinetic) << "wvscale " << c.wvscale << " step " << n + 1;
    }
  }
}

TEST(RunLoopHelpers, CentreOfMassAndVelocityScaling) {
  Coordinates x, xold;
  FArray<double, cap::max_types> xm;
  TypeTable types;
  xm(1) = 1.0;
  xm(2) = 3.0;
  types(1) = 1;
  types(2) = 2;
  x(1, 1) = 4.0;
  x(1, 2) = 0.0;
  xold = x;
  xold(2, 1) = -0.5;  // atom 1 moves along y
  xnorm(2, x, xold, xm, types);
  EXPECT_DOUBLE_EQ(x(1, 1), 3.0);
  EXPECT_DOUBLE_EQ(x(1, 2), -1.0);
  EXPECT_DOUBLE_EQ(x(1, 1) - xold(1, 1), 0.0);  // velocities unchanged
  EXPECT_DOUBLE_EQ(x(2, 1) - xold(2, 1), 0.5);

  vnorm(2, x, xold, 300.0, 1.0, xm, types);
  // Centre-of-mass momentum removed, kinetic energy set to 2 * 1.5 kB T.
  const double v1 = x(2, 1) - xold(2, 1), v2 = x(2, 2) - xold(2, 2);
  EXPECT_NEAR(1.0 * v1 + 3.0 * v2, 0.0, 1e-15);
  const double kin = 0.5 * (1.0 * v1 * v1 + 3.0 * v2 * v2) * 1822.887451171875;
  EXPECT_NEAR(kin, 2 * 4.750185e-06 * 300.0, 1e-15);

  // One moveable atom: its velocity is all centre-of-mass motion.
  Coordinates y = x, yold = xold;
  vnorm(1, y, yold, 300.0, 1.0, xm, types);
  EXPECT_DOUBLE_EQ(y(2, 1) - yold(2, 1), 0.0);
}
