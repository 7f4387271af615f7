// vibrel on model molecules (pair springs and fixed charges) against the
// same quantities computed here from the model's exact Hessian: normal
// modes of the mass-weighted Hessian with translations and rotations
// projected out (LAPACK dsyev), in atomic units with CODATA constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/lapack.h"
#include "support/test_support.h"
#include "vibrel/model_molecule.h"
#include "vibrel_output.h"

using namespace cmn;

using namespace testing_support;
using namespace vibrel_model;
using namespace vibrel_test;

namespace {

constexpr double electron_masses_per_amu = 1822.888486;
constexpr double wavenumber_per_hartree = 219474.6313702;  // 1/cm
constexpr double bohr_in_angstrom = 0.529177249;           // the unit of the intensities

struct Mode {
  double lambda;          // Hartree / (Bohr^2 amu)
  std::vector<double> v;  // Cartesian, v^T M v = 1
  bool rigid;
};

struct Reference {
  std::vector<Mode> modes;        // ascending eigenvalue
  int rigid = 0;                  // rank of the translation and rotation space
  double zpe = 0.0;               // Hartree
  double de = 0.0;                // Hartree
  std::vector<double> predicted;  // Bohr
};

double wavenumber(double lambda) {
  const double w = std::sqrt(std::fabs(lambda) / electron_masses_per_amu) * wavenumber_per_hartree;
  return lambda < 0.0 ? -w : w;
}

double intensity(const Molecule& mol, const std::vector<double>& v) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    double d = 0.0;
    for (std::size_t a = 0; a < mol.atoms.size(); ++a) d += mol.atoms[a].charge * v[3 * a + c];
    s += d * d;
  }
  return s / (bohr_in_angstrom * bohr_in_angstrom);
}

// Projector I - W W^T (n x n, column order) onto the complement of the
// rigid motions in mass-weighted coordinates; `rank` receives the
// dimension of the rigid space.
std::vector<double> rigid_projector(const Molecule& mol, int& rank) {
  const int n = mol.n3();
  const std::vector<double> x = mol.reference_bohr(), m = mol.masses_per_coordinate();
  double total = 0.0, cnt[3] = {0, 0, 0};
  for (int q = 0; q < n; q += 3) {
    total += m[q];
    for (int c = 0; c < 3; ++c) cnt[c] += m[q] * x[q + c];
  }
  for (double& c : cnt) c /= total;

  // Rigid motions in mass-weighted coordinates and an orthonormal basis of
  // their span (eigenvectors of R R^T with non-zero eigenvalue).
  std::vector<double> g(n * n, 0.0), ge(n);
  for (int k = 0; k < 6; ++k) {
    std::vector<double> r(n, 0.0);
    for (int q = 0; q < n; q += 3) {
      const double s = std::sqrt(m[q]);
      const double p[3] = {x[q] - cnt[0], x[q + 1] - cnt[1], x[q + 2] - cnt[2]};
      if (k < 3) {
        r[q + k] = s;
      } else {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        r[q + i] = -s * p[j];
        r[q + j] = s * p[i];
      }
    }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) g[i + n * j] += r[i] * r[j];
  }
  EXPECT_EQ(lapack::dsyev('V', 'U', n, g.data(), n, ge.data()), 0);
  std::vector<double> p(n * n, 0.0);
  for (int i = 0; i < n; ++i) p[i + n * i] = 1.0;
  rank = 0;
  for (int k = 0; k < n; ++k) {
    if (ge[k] < 1e-8 * ge[n - 1]) continue;
    ++rank;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) p[i + n * j] -= g[i + n * k] * g[j + n * k];
  }
  return p;
}

// P M^-1/2 H M^-1/2 P of the exact Hessian at the reference geometry, P
// from rigid_projector.
std::vector<double> projected_mass_weighted_hessian(const Molecule& mol, const std::vector<double>& p) {
  const int n = mol.n3();
  const std::vector<double> m = mol.masses_per_coordinate(), h = mol.hessian(mol.reference_bohr());
  std::vector<double> hw(n * n), tmp(n * n, 0.0), hp(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) hw[i + n * j] = h[i + n * j] / std::sqrt(m[i] * m[j]);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) tmp[i + n * j] += hw[i + n * k] * p[k + n * j];
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) hp[i + n * j] += p[k + n * i] * tmp[k + n * j];
  return hp;
}

Reference reference_analysis(const Molecule& mol) {
  const int n = mol.n3();
  const std::vector<double> x = mol.reference_bohr(), f = mol.forces(x), m = mol.masses_per_coordinate();
  Reference ref;
  const std::vector<double> p = rigid_projector(mol, ref.rigid);
  std::vector<double> hp = projected_mass_weighted_hessian(mol, p), lambda(n);
  EXPECT_EQ(lapack::dsyev('V', 'U', n, hp.data(), n, lambda.data()), 0);

  ref.predicted = x;
  double fdr = 0.0;
  for (int k = 0; k < n; ++k) {
    Mode mode{lambda[k], std::vector<double>(n), false};
    double content = 0.0;  // squared length of the mode's part in the rigid space
    for (int i = 0; i < n; ++i) {
      double s = hp[i + n * k];  // (I - P) y
      for (int j = 0; j < n; ++j) s -= p[i + n * j] * hp[j + n * k];
      content += s * s;
      mode.v[i] = hp[i + n * k] / std::sqrt(m[i]);
    }
    mode.rigid = content > 0.5;
    if (!mode.rigid) {
      ref.zpe += 0.5 * std::sqrt(std::fabs(lambda[k]) / electron_masses_per_amu);
      double c = 0.0;  // Newton coefficient: (v . f) / lambda
      for (int i = 0; i < n; ++i) c += mode.v[i] * f[i];
      c /= lambda[k];
      for (int i = 0; i < n; ++i) ref.predicted[i] += c * mode.v[i];
      ref.de += 0.5 * c * c * lambda[k];
    }
    ref.modes.push_back(mode);
  }
  for (int i = 0; i < n; ++i) fdr += f[i] * (ref.predicted[i] - x[i]);
  ref.de -= fdr;
  return ref;
}

struct ModelRun {
  RunResult r;
  std::vector<double> ev, ir;
  std::vector<ModeRow> table;
};

// A small step keeps the truncation error of the central differences
// (proportional to the step squared) below 3e-6 of the wavenumbers.
constexpr double fine_step = 0.0025;  // Bohr

ModelRun run_model(const TempDir& dir, const Molecule& mol, const std::string& flags = "T T") {
  write_inputs(mol, dir.path(), fine_step);
  ModelRun run;
  run.r = run_program(VIBREL_BINARY, "", std::to_string(mol.atoms.size()) + " " + flags + "\n", dir.path());
  EXPECT_EQ(run.r.status, 0) << run.r.err;
  EXPECT_EQ(run.r.err, "");
  run.ev = read_column(dir / "ev.out");
  run.ir = read_column(dir / "ir.out");
  run.table = frequency_table(run.r.out);
  return run;
}

// Wavenumbers, contents, intensities, zero-point energy and the predicted
// geometry of molecules of different shape, with projection.
TEST(ModelMolecules, ProjectedAnalysisMatchesExactHessian) {
  struct Case {
    const char* name;
    Molecule mol;
    int rigid;
  };
  const Case cases[] = {{"bent triatomic", bent_triatomic(), 6},
                        {"asymmetric four atoms", asymmetric_four(), 6},
                        {"linear triatomic", linear_triatomic(), 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const ModelRun run = run_model(dir, c.mol);
    const Reference ref = reference_analysis(c.mol);
    ASSERT_EQ(ref.rigid, c.rigid);
    const int n = c.mol.n3();
    ASSERT_EQ(static_cast<int>(run.ev.size()), n);
    ASSERT_EQ(static_cast<int>(run.ir.size()), n);
    ASSERT_EQ(static_cast<int>(run.table.size()), n);

    // The rigid modes have near-zero wavenumbers of either sign and contents
    // adding up to one; a linear molecule has one more vibration. The
    // finite differences leave about the same error on every eigenvalue,
    // so signed squared wavenumbers are compared.
    double largest = 0.0;
    for (const Mode& mode : ref.modes) largest = std::max(largest, std::fabs(wavenumber(mode.lambda)));
    int rigid = 0;
    for (int k = 0; k < n; ++k) {
      const ModeRow& row = run.table[k];
      EXPECT_EQ(row.wavenumber, run.ev[k]);
      const bool is_rigid = row.translation + row.rotation > 0.5;
      if (is_rigid) {
        ++rigid;
        EXPECT_LT(std::fabs(run.ev[k]), 0.01);
        EXPECT_NEAR(row.translation * row.translation + row.rotation * row.rotation, 1.0, 1e-5);
        continue;
      }
      ASSERT_FALSE(ref.modes[k].rigid);
      const double w = wavenumber(ref.modes[k].lambda);
      EXPECT_NEAR(run.ev[k] * std::fabs(run.ev[k]), w * std::fabs(w), 1e-5 * largest * largest);
      EXPECT_NEAR(run.ir[k], intensity(c.mol, ref.modes[k].v), 1e-4 * run.ir[k] + 1e-6);
      EXPECT_EQ(row.translation, 0.0);
      EXPECT_EQ(row.rotation, 0.0);
      EXPECT_EQ(row.label, '0');
    }
    EXPECT_EQ(rigid, c.rigid);
    const std::string dependency = "Linear dependency in rotational modes, assuming linear molecule";
    EXPECT_EQ(run.r.out.find(dependency) != std::string::npos, c.rigid == 5);

    EXPECT_NEAR(report_value(run.r.out, "Total projection of trans & rot modes:"), c.rigid, 1e-7);
    EXPECT_NEAR(report_value(run.r.out, "Zero point vibrational energy:"), ref.zpe, 2e-5 * ref.zpe);
    const double e0 = c.mol.energy(c.mol.reference_bohr());
    EXPECT_NEAR(report_value(run.r.out, "Total energy for old geometry:"), e0, 1e-8);
    EXPECT_NEAR(report_value(run.r.out, "Predicted total energy for new geometry:"), e0 + ref.de, 2e-8);
    const auto geometry = predicted_geometry(run.r.out);
    ASSERT_EQ(static_cast<int>(geometry.size()), n / 3);
    double total = 0.0;
    for (int a = 0; a < n / 3; ++a) {
      double d2 = 0.0;
      for (int c3 = 0; c3 < 3; ++c3) {
        EXPECT_NEAR(geometry[a][c3], ref.predicted[3 * a + c3], 2e-6);
        const double d = ref.predicted[3 * a + c3] - c.mol.reference_bohr()[3 * a + c3];
        d2 += d * d;
      }
      EXPECT_NEAR(geometry[a][3], std::sqrt(d2), 2e-6);
      total += std::sqrt(d2);
    }
    EXPECT_NEAR(report_value(run.r.out, "Total displacement for new geometry :"), total, 1e-5);
  }
}

// hessian.dat: the count, then the lower triangle by rows (D exponents).
std::vector<double> read_hessian_file(const std::filesystem::path& file, int n) {
  std::string text = read_file(file);
  std::replace(text.begin(), text.end(), 'D', 'E');
  std::istringstream in(text);
  int count = 0;
  in >> count;
  EXPECT_EQ(count, n);
  std::vector<double> h(n * n, std::nan(""));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double x = std::nan("");
      in >> x;
      h[i + n * j] = h[j + n * i] = x;
    }
  double extra;
  EXPECT_FALSE(in >> extra) << "values after the lower triangle";
  return h;
}

// The Hessian written to hessian.dat is the finite-difference Hessian made
// symmetric; with the projection flag the translations and rotations are
// removed from it in the mass metric, P^T H P with P = I - T T^T M. Both
// against the model's exact Hessian at the (non-stationary) reference
// geometry.
TEST(ModelMolecules, HessianFileWithAndWithoutProjection) {
  const Molecule mol = bent_triatomic();
  const int n = mol.n3();
  const std::vector<double> m = mol.masses_per_coordinate();
  int rank = 0;
  const std::vector<double> p = rigid_projector(mol, rank);
  ASSERT_EQ(rank, 6);
  const std::vector<double> hp = projected_mass_weighted_hessian(mol, p);
  const std::vector<double> exact = mol.hessian(mol.reference_bohr());

  struct Case {
    const char* flags;
    bool projected;
  };
  for (const Case c : {Case{"F F", false}, Case{"T F", true}}) {
    SCOPED_TRACE(c.flags);
    TempDir dir;
    const ModelRun run = run_model(dir, mol, c.flags);
    const std::vector<double> h = read_hessian_file(dir / "hessian.dat", n);
    double largest = 0.0, projection = 0.0;
    for (int k = 0; k < n * n; ++k) {
      largest = std::max(largest, std::fabs(exact[k]));
      const int i = k % n, j = k / n;
      projection = std::max(projection, std::fabs(exact[k] - hp[k] * std::sqrt(m[i] * m[j])));
    }
    ASSERT_GT(projection, 1e-3 * largest);  // the projection changes this Hessian visibly
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double expected = c.projected ? hp[i + n * j] * std::sqrt(m[i] * m[j]) : exact[i + n * j];
        EXPECT_NEAR(h[i + n * j], expected, 2e-6 * largest) << i + 1 << "," << j + 1;
      }
  }
}

}  // namespace
