#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "engine/scc/broyden.h"
#include "support/stop_message.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Vec = std::vector<double>;

class Broyden : public ::testing::Test {
 protected:
  // One call: the mixed charges for the next iteration.
  static Vec mix(int niter, double mixpar, const Vec& vin, const Vec& vout) {
    AtomValues qmold, qmat;
    const int n = static_cast<int>(vin.size());
    for (int i = 1; i <= n; ++i) {
      qmold(i) = vin[i - 1];
      qmat(i) = vout[i - 1];
    }
    broyden(niter, mixpar, n, qmold, qmat);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(qmat(i), vout[i - 1]) << "output charges changed";
    return Vec(qmold.data(), qmold.data() + n);
  }

  static int record_count(const std::string& name) {
    RecordFile& f = RecordFile::open(name, OpenStatus::old);
    f.rewind();
    int count = 0;
    Record r;
    while (f.read(r)) ++count;
    f.close();
    return count;
  }

 private:
  TempWorkingDir dir_;
};

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The modified Broyden step with a single stored pair, written out from
// Johnson's formulas: the pair (u, v) from the change of input and residual
// since the previous iteration, and x = vin + amix F - w gamma u with
// gamma = w <v|F> / (w^2 <v|v> + w0) and w = max(0.01/|F|, 1).
Vec one_pair_step(double amix, const Vec& vin_old, const Vec& f_old, const Vec& vin, const Vec& vout) {
  const std::size_t n = vin.size();
  Vec f(n), df(n), dv(n);
  for (std::size_t i = 0; i < n; ++i) {
    f[i] = vout[i] - vin[i];
    df[i] = f[i] - f_old[i];
    dv[i] = vin[i] - vin_old[i];
  }
  const double dfnorm = std::sqrt(dot(df, df));
  Vec u(n), v(n);
  for (std::size_t i = 0; i < n; ++i) {
    u[i] = (amix * df[i] + dv[i]) / dfnorm;
    v[i] = df[i] / dfnorm;
  }
  const double w = std::max(0.01 / std::sqrt(dot(f, f)), 1.0);
  const double gamma = dot(v, f) * w / (w * w * dot(v, v) + 1e-4);
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = vin[i] + amix * f[i] - w * gamma * u[i];
  return x;
}

// The modified Broyden step of iteration m = vins.size() from the whole
// sequence of inputs and outputs of iterations 1..m, written out from
// Johnson's formulas: pair l (l = 1..m-1) from the changes between
// iterations l and l+1, normalised by |dF_l|, weighted by w_l =
// max(0.01/|F_(l+1)|, 1); c_l = <v_l|F_m>, a_kl = <v_k|v_l>; gamma solves
// (w_k w_l a_kl + w0 delta_kl) gamma = (w_k c_k); x = vin_m + amix F_m -
// sum_l w_l gamma_l u_l.
Vec johnson_step(double amix, const std::vector<Vec>& vins, const std::vector<Vec>& vouts) {
  const std::size_t m = vins.size(), n = vins[0].size(), l = m - 1;
  std::vector<Vec> f(m, Vec(n)), u(l, Vec(n)), v(l, Vec(n));
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t i = 0; i < n; ++i) f[k][i] = vouts[k][i] - vins[k][i];
  Vec w(l), c(l);
  for (std::size_t p = 0; p < l; ++p) {
    Vec df(n), dv(n);
    for (std::size_t i = 0; i < n; ++i) {
      df[i] = f[p + 1][i] - f[p][i];
      dv[i] = vins[p + 1][i] - vins[p][i];
    }
    const double norm = std::sqrt(dot(df, df));
    for (std::size_t i = 0; i < n; ++i) {
      u[p][i] = (amix * df[i] + dv[i]) / norm;
      v[p][i] = df[i] / norm;
    }
    w[p] = std::max(0.01 / std::sqrt(dot(f[p + 1], f[p + 1])), 1.0);
    c[p] = dot(v[p], f[m - 1]);
  }
  // Gaussian elimination on [D | w c].
  std::vector<Vec> d(l, Vec(l + 1));
  for (std::size_t a = 0; a < l; ++a) {
    for (std::size_t b = 0; b < l; ++b) d[a][b] = w[a] * w[b] * dot(v[a], v[b]) + (a == b ? 1e-4 : 0.0);
    d[a][l] = w[a] * c[a];
  }
  for (std::size_t p = 0; p < l; ++p)
    for (std::size_t r = p + 1; r < l; ++r) {
      const double factor = d[r][p] / d[p][p];
      for (std::size_t b = p; b <= l; ++b) d[r][b] -= factor * d[p][b];
    }
  Vec gamma(l);
  for (std::size_t p = l; p-- > 0;) {
    double rhs = d[p][l];
    for (std::size_t b = p + 1; b < l; ++b) rhs -= d[p][b] * gamma[b];
    gamma[p] = rhs / d[p][p];
  }
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = vins[m - 1][i] + amix * f[m - 1][i];
    for (std::size_t p = 0; p < l; ++p) x[i] -= w[p] * gamma[p] * u[p][i];
  }
  return x;
}

using testing_support::stop_message;

TEST_F(Broyden, FirstIterationMixesSimply) {
  const Vec x = mix(1, 0.05, {1, 1}, {2, 0});
  EXPECT_NEAR(x[0], 1.05, 1e-15);
  EXPECT_NEAR(x[1], 0.95, 1e-15);
  EXPECT_EQ(record_count("BROYD02"), 3);
  // Record 1 holds the mixing parameter and the count 1: 12 bytes of
  // payload; records 2 and 3 two doubles each; every record framed by two
  // 4-byte lengths.
  EXPECT_EQ(fs::file_size("BROYD02"), 8u + 12 + 2 * (8 + 16));
  EXPECT_EQ(read_file("BROYD01"), "          DENSITY FOR ITERATION   2 PREPARED\n");
}

TEST_F(Broyden, SecondIterationStoresOnePair) {
  const Vec vin1 = {1, 1}, vout1 = {2, 0};
  const Vec vin2 = mix(1, 0.05, vin1, vout1);
  const Vec vout2 = {1.8, 0.3};
  // The mixing parameter of iteration 1 holds for the whole history.
  const Vec x = mix(2, 0.9, vin2, vout2);
  const Vec expected = one_pair_step(0.05, vin1, {1, -1}, vin2, vout2);
  EXPECT_NEAR(x[0], expected[0], 1e-14);
  EXPECT_NEAR(x[1], expected[1], 1e-14);
  EXPECT_EQ(record_count("BROYD02"), 5);
  EXPECT_EQ(record_count("BROYD03"), 2);
  // |dF| = |(-0.25, 0.35)| = 0.4301163, |F| = |(0.75, -0.65)| = 0.9924717.
  EXPECT_EQ(read_file("BROYD01"),
            " IN MIXING: SIMPLE MIX PARAMETER  0.050000,  FOR ITER=    3\n"
            "  DFNORM 0.430116E+00 FNORM 0.992472E+00\n"
            " CURRENT ITER=     2 INCLUDES VALUES FROM ITER=    1\n"
            "  WEIGHTING SET =  0.100000E+01\n"
            "          DENSITY FOR ITERATION   3 PREPARED\n");
  mix(3, 0.05, x, {1.5, 0.4});
  EXPECT_EQ(record_count("BROYD03"), 4);
}

TEST_F(Broyden, LaterIterationsUseEveryEarlierPair) {
  // Four iterations of three charges, outputs chosen freely; residuals
  // small enough in the last steps that the weights exceed 1.
  const std::vector<Vec> vouts = {
      {2.0, 0.0, 1.0}, {1.8, 0.3, 0.9}, {1.52, 0.47, 1.01}, {1.5004, 0.5002, 0.9997}, {1.50001, 0.49998, 1.00003}};
  std::vector<Vec> vins = {{1.0, 1.0, 1.0}};
  for (std::size_t m = 1; m <= vouts.size(); ++m) {
    SCOPED_TRACE(m);
    const Vec x = mix(static_cast<int>(m), 0.05, vins.back(), vouts[m - 1]);
    if (m >= 2) {
      const Vec expected = johnson_step(0.05, vins, std::vector<Vec>(vouts.begin(), vouts.begin() + m));
      for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << i;
    }
    vins.push_back(x);
  }
  EXPECT_EQ(record_count("BROYD03"), 8);
}

TEST_F(Broyden, NewHistoryReplacesALongerOne) {
  mix(1, 0.05, {1, 1}, {2, 0});
  mix(2, 0.05, {1.05, 0.95}, {1.8, 0.3});
  mix(3, 0.05, {1.2, 0.8}, {1.5, 0.4});
  mix(4, 0.05, {1.3, 0.7}, {1.45, 0.5});
  ASSERT_EQ(record_count("BROYD03"), 6);
  // A new loop: iteration 1 leaves three records in BROYD02, iteration 2
  // one pair in BROYD03, and iteration 2 mixes with that pair alone.
  const Vec vin2 = mix(1, 0.1, {0.5, 1.5}, {1, 1});
  EXPECT_EQ(record_count("BROYD02"), 3);
  const Vec x = mix(2, 0.05, vin2, {0.9, 1.2});
  EXPECT_EQ(record_count("BROYD02"), 5);
  EXPECT_EQ(record_count("BROYD03"), 2);
  const Vec expected = one_pair_step(0.1, {0.5, 1.5}, {0.5, -0.5}, vin2, {0.9, 1.2});
  EXPECT_NEAR(x[0], expected[0], 1e-14);
  EXPECT_NEAR(x[1], expected[1], 1e-14);
}

TEST_F(Broyden, WeightOfTheResidual) {
  struct Case {
    double fnorm;
    const char* line;
  };
  // 0.01/|F|, raised to at least 1, and 1e5 from |F| <= 1e-7 on.
  for (const Case& c : {Case{1e-7, "  WEIGHTING SET =  0.100000E+06"}, Case{1.1e-7, "  WEIGHTING SET =  0.909091E+05"},
                        Case{1e-3, "  WEIGHTING SET =  0.100000E+02"}, Case{0.05, "  WEIGHTING SET =  0.100000E+01"}}) {
    SCOPED_TRACE(c.fnorm);
    mix(1, 0.05, {0}, {1});
    mix(2, 0.05, {0}, {c.fnorm});  // F = fnorm exactly
    const std::string log = read_file("BROYD01");
    EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
  }
}

TEST_F(Broyden, ConvergesOnALinearProblem) {
  // vout = M vin + b, the largest eigenvalue of M 0.91: simple mixing with
  // 0.05 would shrink the slowest error by 0.9956 per iteration.
  const std::vector<Vec> m = {
      {0.5, 0.2, 0.0, 0.1}, {0.2, -0.6, 0.1, 0.0}, {0.0, 0.1, 0.9, 0.05}, {0.1, 0.0, 0.05, 0.3}};
  const Vec b = {1.0, 2.0, 0.5, -1.0};
  Vec vin = {0, 0, 0, 0};
  double fnorm = 1.0;
  int niter = 0;
  while (fnorm > 1e-10 && niter < 20) {
    ++niter;
    Vec vout(4);
    for (int i = 0; i < 4; ++i) vout[i] = b[i] + dot(m[i], vin);
    Vec f(4);
    for (int i = 0; i < 4; ++i) f[i] = vout[i] - vin[i];
    fnorm = std::sqrt(dot(f, f));
    if (fnorm > 1e-10) vin = mix(niter, 0.05, vin, vout);
  }
  EXPECT_LE(niter, 12);
  EXPECT_LE(fnorm, 1e-10);
}

TEST_F(Broyden, StaysConvergedWhenIteratedToTheLimit) {
  // A charge loop with a zero energy tolerance mixes on after the charges
  // have converged to rounding: the residual changes are then noise, and
  // the mixing must keep the converged charges instead of following it.
  const std::vector<Vec> m = {
      {0.5, 0.2, 0.0, 0.1}, {0.2, -0.6, 0.1, 0.0}, {0.0, 0.1, 0.9, 0.05}, {0.1, 0.0, 0.05, 0.3}};
  const Vec b = {1.0, 2.0, 0.5, -1.0};
  Vec vin = {0, 0, 0, 0};
  double fnorm = 1.0;
  unsigned noise = 12345;  // the output charges carry rounding noise of 1e-14
  for (int niter = 1; niter <= 35; ++niter) {
    Vec vout(4), f(4);
    for (int i = 0; i < 4; ++i) {
      noise = noise * 1103515245u + 12345u;
      vout[i] = b[i] + dot(m[i], vin) + 1e-14 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
    }
    for (int i = 0; i < 4; ++i) f[i] = vout[i] - vin[i];
    fnorm = std::sqrt(dot(f, f));
    vin = mix(niter, 0.05, vin, vout);
  }
  EXPECT_LE(fnorm, 1e-12);
}

TEST_F(Broyden, UnchangedResidualMixesSimply) {
  const Vec vin1 = {1, 1}, vout1 = {2, 0};
  mix(1, 0.05, vin1, vout1);
  // Input and output moved by the same amount: the residual did not change.
  const Vec vin2 = {1.1, 0.9}, vout2 = {2.1, -0.1};
  const Vec x2 = mix(2, 0.05, vin2, vout2);
  EXPECT_NEAR(x2[0], 1.1 + 0.05 * 1.0, 1e-15);
  EXPECT_NEAR(x2[1], 0.9 - 0.05 * 1.0, 1e-15);
  EXPECT_NE(read_file("BROYD01").find("  DFNORM 0.000000E+00"), std::string::npos);
  // The empty pair adds nothing later: the next step is the one-pair step
  // from iteration 2.
  const Vec vout3 = {1.7, 0.2};
  const Vec x3 = mix(3, 0.05, x2, vout3);
  const Vec expected = one_pair_step(0.05, vin2, {1.0, -1.0}, x2, vout3);
  EXPECT_NEAR(x3[0], expected[0], 1e-14);
  EXPECT_NEAR(x3[1], expected[1], 1e-14);
}

// A call that fails on the way (BROYD03 cannot be rewritten: a directory
// takes the name of its temporary file) throws the error naming the file
// and leaves the log and the history as the previous call wrote them, with
// no temporary file; once the obstacle is gone, the same call mixes as if
// it had not failed.
TEST_F(Broyden, FailedCallKeepsThePreviousFiles) {
  const Vec vin1 = {1, 1}, vout1 = {2, 0};
  const Vec vin2 = mix(1, 0.05, vin1, vout1);
  const std::string log = read_file("BROYD01"), state = read_file("BROYD02"), pairs = read_file("BROYD03");
  fs::create_directory("BROYD03.tmp");
  const Vec vout2 = {1.8, 0.3};
  AtomValues qmold, qmat;
  for (int i = 1; i <= 2; ++i) {
    qmold(i) = vin2[i - 1];
    qmat(i) = vout2[i - 1];
  }
  try {
    broyden(2, 0.05, 2, qmold, qmat);
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "BROYD03");
  }
  fs::remove("BROYD03.tmp");
  EXPECT_EQ(read_file("BROYD01"), log);
  EXPECT_EQ(read_file("BROYD02"), state);
  EXPECT_EQ(read_file("BROYD03"), pairs);
  for (const char* name : {"BROYD01.tmp", "BROYD02.tmp", "BROYD03.tmp"}) EXPECT_FALSE(fs::exists(name)) << name;

  const Vec x = mix(2, 0.05, vin2, vout2);
  const Vec expected = one_pair_step(0.05, vin1, {1, -1}, vin2, vout2);
  EXPECT_NEAR(x[0], expected[0], 1e-14);
  EXPECT_NEAR(x[1], expected[1], 1e-14);
}

TEST_F(Broyden, HistoryFilesMustBelongToThisSequence) {
  const AtomValues q;
  AtomValues qmold;
  EXPECT_EQ(stop_message([&] { broyden(2, 0.05, 2, qmold, q); }), "ERROR UNEXPECTED END OF FILE BROYDEN02\n");

  mix(1, 0.05, {1, 1}, {2, 0});
  mix(2, 0.05, {1.05, 0.95}, {1.8, 0.3});
  mix(3, 0.05, {1.2, 0.8}, {1.5, 0.4});
  // A new loop that does not start at iteration 1 finds a longer history.
  EXPECT_EQ(stop_message([&] { broyden(2, 0.05, 2, qmold, q); }),
            "ERROR BROYDEN02 holds the history of another sequence of iterations (stored iteration 3, current "
            "iteration 2)\n");
  // A history of another structure (two atoms, here three).
  EXPECT_EQ(stop_message([&] { broyden(4, 0.05, 3, qmold, q); }),
            "ERROR BROYDEN02 holds the history of another sequence of iterations (stored iteration 3, current "
            "iteration 4)\n");
}

}  // namespace

namespace {

// Bytes of one record holding `payload`.
std::string framed(const std::string& payload) {
  std::string length(4, '\0');
  const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
  for (int b = 0; b < 4; ++b) length[std::size_t(b)] = static_cast<char>((n >> (8 * b)) & 0xffu);
  return length + payload + length;
}

// History files damaged between calls: the state file BROYD02 that cannot
// give its first record stops the program with its message; any other
// damage is an error of the record layer.
TEST_F(Broyden, DamagedHistoryFiles) {
  struct Case {
    const char* what;
    std::function<void()> damage;  // after iterations 1 and 2
    int niter;
    std::string message;  // the stop's message, or empty for an error of the record layer
  };
  const std::string eof = "ERROR UNEXPECTED END OF FILE BROYDEN02\n";
  const Case cases[] = {
      {"BROYD02 missing", [] { fs::remove("BROYD02"); }, 3, eof},
      {"BROYD02 empty", [] { write_file("BROYD02", ""); }, 3, eof},
      {"first record cut short", [] { write_file("BROYD02", framed(std::string(12, '\0')).substr(0, 10)); }, 3, eof},
      {"first record without the count", [] { write_file("BROYD02", framed(std::string(8, '\0'))); }, 3, eof},
      {"BROYD03 missing", [] { fs::remove("BROYD03"); }, 3, ""},
      {"BROYD03 cut short",
       [] {
         const std::string pairs = read_file("BROYD03");
         write_file("BROYD03", pairs.substr(0, pairs.size() - 5));
       },
       3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mix(1, 0.05, {1, 1}, {2, 0});
    mix(2, 0.05, {1.05, 0.95}, {1.8, 0.3});
    c.damage();
    AtomValues qmold, q;
    if (c.message.empty()) {
      EXPECT_THROW(broyden(c.niter, 0.05, 2, qmold, q), TextError);
    } else {
      EXPECT_EQ(stop_message([&] { broyden(c.niter, 0.05, 2, qmold, q); }), c.message);
    }
  }
}

}  // namespace
