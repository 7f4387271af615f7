// Orbital offsets, IND.DAT, the neighbour search and the assembly of the
// Hamiltonian and overlap: the assembly over the pairs of the neighbour list
// must give exactly the matrices of the plain loops over every atom pair.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/hamiltonian/neighbour_list.h"
#include "engine/hamiltonian/slater_koster_blocks.h"
#include "engine/test_eglcao_setup.h"

using namespace cmn;
using namespace engine;

using namespace eglcao_test;

namespace {

// Atoms of random types at random places in a box of the given edge (Bohr),
// no two closer than 1.2 Bohr.
Structure random_structure(int n, double edge, unsigned seed, bool s_only = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, edge);
  std::uniform_int_distribution<int> t(1, 3);
  Structure s;
  while (s.nn() < n) {
    const std::array<double, 3> p{u(rng), u(rng), u(rng)};
    bool apart = true;
    for (const auto& q : s.pos) {
      const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
      apart = apart && d2 > 1.44;
    }
    if (apart) s.add(s_only ? H : t(rng), p[0], p[1], p[2]);
  }
  return s;
}

void set_cell(const double a[3][3], int n1, int n2, int n3) {
  tables::setup::box.periodic = true;
  for (int n = 1; n <= 3; ++n)
    for (int k = 1; k <= 3; ++k) tables::setup::box.latvec(n, k) = a[n - 1][k - 1];
  tables::setup::box.nimage(1) = n1;
  tables::setup::box.nimage(2) = n2;
  tables::setup::box.nimage(3) = n3;
}

double image_distance(const Coordinates& x, int a, int b, int c1, int c2, int c3) {
  double r2 = 0.0;
  for (int k = 1; k <= 3; ++k) {
    const double d = x(k, b) - x(k, a) -
                     (c1 * tables::setup::box.latvec(1, k) + c2 * tables::setup::box.latvec(2, k) +
                      c3 * tables::setup::box.latvec(3, k));
    r2 += d * d;
  }
  return std::sqrt(r2);
}

class MatrixAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    load_tables();
    tables::setup::box.periodic = false;
  }
  GlobalTablesGuard guard_;
};

// ---------------------------------------------------------------- offsets

TEST_F(MatrixAssembly, OrbitalOffsetsAndIndDat) {
  Structure s;
  s.add(H, 0, 0, 0);
  s.add(C, 2, 0, 0);
  s.add(M, 4, 0, 0);
  s.add(H, 6, 0, 0);
  install(s, 4);
  const std::vector<int> ind = orbital_offsets(4, tables::setup::izp.izp, tables::setup::lmax.lmax);
  EXPECT_EQ(ind, (std::vector<int>{0, 1, 5, 14, 15}));

  WorkingDirectory wd;
  write_ind_dat(4, ind);
  EXPECT_EQ(wd.read("IND.DAT"),
            "# atomic basis\n"
            "# number of atoms:        4\n"
            "    1  1    0\n"
            "    2  4    1\n"
            "    3  9    5\n"
            "    4  1   14\n");
}

// ---------------------------------------------------------------- neighbour search

struct SearchCase {
  const char* name;
  bool periodic;
  int nn;
  double edge, rc;
};

// Every pair (and image) closer than the cut-off is listed, nothing much
// farther is, and the entries come in the order the image sums need.
TEST_F(MatrixAssembly, NeighbourSearchAgreesWithTheSweepOverAllPairsAndImages) {
  const double cell[3][3] = {{9.0, 0.8, 0.0}, {-1.1, 8.0, 0.5}, {0.4, 0.3, 10.0}};
  const SearchCase cases[] = {
      {"cluster", false, 90, 30.0, 6.0},
      {"periodic cell", true, 30, 8.0, 12.5},
      {"cut-off beyond all images", true, 6, 8.0, std::numeric_limits<double>::infinity()},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Structure s = random_structure(c.nn, c.edge, 7);
    const Coordinates x = install(s, c.nn);
    tables::setup::box.periodic = false;
    if (c.periodic) set_cell(cell, 2, 1, 2);
    const int n1 = c.periodic ? 2 : 0, n2 = c.periodic ? 1 : 0, n3 = c.periodic ? 2 : 0;
    const NeighbourList near(c.nn, x, tables::setup::box, c.rc);
    int listed = 0, found = 0;
    for (int a = 1; a <= c.nn; ++a) {
      const auto list = near.of(a);
      for (std::size_t e = 1; e < list.size(); ++e) {
        const Neighbour &p = list[e - 1], &q = list[e];
        const bool ordered =
            p.atom < q.atom || (p.atom == q.atom && std::tie(p.c1, p.c2, p.c3) < std::tie(q.c1, q.c2, q.c3));
        ASSERT_TRUE(ordered) << "atom " << a << " entry " << e;
      }
      for (const Neighbour& n : list) {
        EXPECT_LT(image_distance(x, a, n.atom, n.c1, n.c2, n.c3), c.rc * (1.0 + 1e-8));
        ++listed;
      }
      for (int b = 1; b <= c.nn; ++b) {
        int in_range = 0;
        for (int c1 = -n1; c1 <= n1; ++c1)
          for (int c2 = -n2; c2 <= n2; ++c2)
            for (int c3 = -n3; c3 <= n3; ++c3)
              if (image_distance(x, a, b, c1, c2, c3) < c.rc) {
                ++in_range;
                bool present = false;
                for (const Neighbour& n : near.images(a, b))
                  present = present || (n.atom == b && n.c1 == c1 && n.c2 == c2 && n.c3 == c3);
                EXPECT_TRUE(present) << a << " " << b << " image " << c1 << " " << c2 << " " << c3;
              }
        found += in_range;
        EXPECT_EQ(near.images(a, b).size(), std::size_t(in_range)) << a << " " << b;
      }
    }
    EXPECT_EQ(listed, found);
    EXPECT_GT(found, c.nn);  // not only the atoms themselves
  }
}

// ---------------------------------------------------------------- assembly

// hmat and smat by the plain loops: every pair i >= j with slkmatrices,
// each element written as the blocks give it, starting from NaN so that an
// element left out shows.
void full_loops(int nn, const Coordinates& x, const std::vector<int>& ind, Mat<double>& h, Mat<double>& s) {
  const int ndim = ind[std::size_t(nn)];
  h.resize(ndim, ndim);
  s.resize(ndim, ndim);
  h.fill(std::nan(""));
  s.fill(std::nan(""));
  OrbitalBlock au, bu;
  for (int i = 1; i <= nn; ++i)
    for (int j = 1; j <= i; ++j) {
      slkmatrices(i, j, x, au, bu);
      const int ni = ind[std::size_t(i)] - ind[std::size_t(i) - 1], nj = ind[std::size_t(j)] - ind[std::size_t(j) - 1];
      for (int n = 1; n <= nj; ++n)
        for (int m = 1; m <= ni; ++m) {
          h(ind[std::size_t(i) - 1] + m, ind[std::size_t(j) - 1] + n) = au(m, n);
          h(ind[std::size_t(j) - 1] + n, ind[std::size_t(i) - 1] + m) = au(m, n);
          s(ind[std::size_t(i) - 1] + m, ind[std::size_t(j) - 1] + n) = bu(m, n);
          s(ind[std::size_t(j) - 1] + n, ind[std::size_t(i) - 1] + m) = bu(m, n);
        }
    }
}

int differences(const Mat<double>& a, const Mat<double>& b) {
  int n = 0;
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) n += !(a(i, j) == b(i, j));
  return n;
}

struct AssemblyCase {
  const char* name;
  bool periodic;
  bool s_only;
  int nn;
  double edge;
};

TEST_F(MatrixAssembly, NeighbourAssemblyEqualsThePlainLoopsBitForBit) {
  const double cell[3][3] = {{8.5, 0.6, 0.0}, {-0.9, 7.5, 0.4}, {0.3, 0.2, 9.0}};
  const AssemblyCase cases[] = {
      {"cluster wider than the cut-off", false, false, 40, 32.0},
      {"periodic cell", true, false, 12, 8.0},
      {"periodic cell of s atoms", true, true, 10, 8.0},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Coordinates x = install(random_structure(c.nn, c.edge, 11, c.s_only), c.nn);
    tables::setup::box.periodic = false;
    if (c.periodic) set_cell(cell, 2, 2, 2);
    const std::vector<int> ind = orbital_offsets(c.nn, tables::setup::izp.izp, tables::setup::lmax.lmax);
    if (c.s_only) {
      EXPECT_EQ(ind[std::size_t(c.nn)], c.nn);
    }

    Mat<double> h_ref, s_ref, h, s;
    full_loops(c.nn, x, ind, h_ref, s_ref);
    const NeighbourList near(c.nn, x, tables::setup::box, largest_block_cutoff(c.nn, tables::setup::izp.izp));
    // On any number of threads, and into matrices of the right order that
    // hold an earlier content, which must not show through.
    for (int threads : {1, 3}) {
      h.resize(ind[std::size_t(c.nn)], ind[std::size_t(c.nn)]);
      s.resize(ind[std::size_t(c.nn)], ind[std::size_t(c.nn)]);
      h.fill(std::numeric_limits<double>::quiet_NaN());
      s.fill(std::numeric_limits<double>::quiet_NaN());
      assemble_hamiltonian(c.nn, x, ind, near, h, s, threads);
      EXPECT_EQ(differences(h, h_ref), 0) << threads << " threads";
      EXPECT_EQ(differences(s, s_ref), 0) << threads << " threads";
    }

    // The list really leaves pairs out in the cluster, and the matrices are
    // symmetric with unit overlap on the diagonal.
    if (!c.periodic) {
      int far = 0;
      for (int i = 1; i <= c.nn; ++i) far += c.nn - int(near.of(i).size());
      EXPECT_GT(far, c.nn);
    }
    for (int j = 1; j <= h.cols(); ++j) {
      for (int i = 1; i < j; ++i) EXPECT_EQ(h(i, j), h(j, i));
      if (!c.periodic) {
        EXPECT_EQ(s(j, j), 1.0);
      }
    }
  }
}

}  // namespace
