// The threads of BLAS inside the programs' loops: what each call of a loop
// item runs on, and results that do not depend on the threads of the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <thread>
#include <vector>

#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/parallel_loop.h"

using namespace cmn;

namespace {

// A holder sets the count for its lifetime (never above BLAS's own), later
// holders on any thread change nothing, and the last one out restores it.
TEST(BlasThreads, FirstHolderDecidesAndTheLastRestores) {
  const int own = lapack::own_blas_threads();
  ASSERT_GE(own, 1);
  EXPECT_EQ(lapack::blas_threads(), own);
  {
    const lapack::BlasThreads outer(1);
    EXPECT_EQ(lapack::blas_threads(), 1);
    EXPECT_EQ(lapack::own_blas_threads(), own);
    std::thread([&] {
      const lapack::BlasThreads other(own);
      EXPECT_EQ(lapack::blas_threads(), 1);
    }).join();
    EXPECT_EQ(lapack::blas_threads(), 1);
  }
  EXPECT_EQ(lapack::blas_threads(), own);
  {
    const lapack::BlasThreads more_than_own(own + 5);
    EXPECT_EQ(lapack::blas_threads(), own);
  }
  EXPECT_EQ(lapack::blas_threads(), own);
}

TEST(BlasThreads, SharedOutAmongGridPoints) {
  const int own = lapack::own_blas_threads();
  struct Case {
    int points, expected;
  };
  const Case cases[] = {{1, own}, {2, std::max(1, own / 2)}, {3, std::max(1, own / 3)}, {own, 1}, {own + 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(blas_threads_per_point(c.points), c.expected);
    // Each point's calls run on its share, whatever the threads of the loop.
    for (int threads : {1, 4}) {
      std::vector<int> seen(std::size_t(c.points), 0);
      for_grid_points(
          1, c.points, threads, [&](int j, int) { seen[std::size_t(j - 1)] = lapack::blas_threads(); }, [](int) {});
      EXPECT_EQ(seen, std::vector<int>(std::size_t(c.points), c.expected)) << threads << " threads";
    }
  }
  EXPECT_EQ(lapack::blas_threads(), own);
}

// Products and inversions of an order that BLAS splits among its threads
// give the same bits whether the points run one after another or side by
// side, sharing the pool.
TEST(BlasThreads, GridPointResultsDoNotDependOnTheLoopThreads) {
  using complex = std::complex<double>;
  const int n = 100;
  auto matrix = [&](int point) {
    Mat<complex> a(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        a(i, j) = complex(std::sin(0.37 * i + 0.11 * j * point), std::cos(0.23 * i * j + point)) +
                  (i == j ? complex(3.0 * n, 0.5) : complex());
    return a;
  };
  for (int points : {1, 2, 3}) {
    std::vector<std::vector<complex>> serial;
    for (int threads : {1, 4}) {
      std::vector<std::vector<complex>> results(static_cast<std::size_t>(points));
      std::vector<InverseWorkspace> ws(4);
      for_grid_points(
          1, points, threads,
          [&](int j, int worker) {
            Mat<complex> a = matrix(j), p(n, n);
            lapack::zgemm('N', 'C', n, n, n, 1.0, a.data(), n, a.data(), n, 0.0, p.data(), n);
            ASSERT_TRUE(inv(ComplexView(p), ws[std::size_t(worker)]).ok());
            results[std::size_t(j - 1)].assign(p.data(), p.data() + std::size_t(n) * n);
          },
          [](int) {});
      if (threads == 1) {
        serial = results;
        continue;
      }
      for (int j = 0; j < points; ++j)
        EXPECT_EQ(0, std::memcmp(results[j].data(), serial[j].data(), serial[j].size() * sizeof(complex)))
            << "point " << j + 1 << " of " << points << ", " << threads << " threads";
    }
  }
}

}  // namespace
