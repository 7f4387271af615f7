#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "support/test_support.h"
#include "transport/negf/interpolation.h"
#include "transport/store/point_store.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;

constexpr int n = 3;
const char* const out_range = " Something is wrong: E out-range\n";
const char* const too_far = " Something is wrong: distances > estep\n";

// Grid point j holds lesser matrices with every element (j, -j) and greater
// ones with (10 j, 1), filled into the scratch handed over; the lookups
// count their reads.
struct GridStore {
  std::map<int, int> loads;
  StoredGreens stored{[this](int j, const ComplexView& s) { return fill(s, complex(j, -j), j); },
                      [this](int j, const ComplexView& s) { return fill(s, complex(10.0 * j, 1.0), j); }};

  ComplexView fill(const ComplexView& out, complex v, int j) {
    ++loads[j];
    for (int c = 1; c <= out.cols(); ++c)
      for (int r = 1; r <= out.rows(); ++r) out(r, c) = v;
    return out;
  }
};

const EnergyGrid grid{-0.5, 0.5, 0.1};  // points 0..10

struct CellCase {
  const char* what;
  double x;
  int j;
  double dl, dr;
};

// Cells, their ends and the distances; a grid point k >= 1 belongs to cell
// k - 1, point 0 to cell 0.
TEST(InterpolationCell, EndsAndMidpoints) {
  const double lower4 = grid.emin_ex + 4 * grid.estep, lower5 = grid.emin_ex + 5 * grid.estep;
  const double half = 0.5 * (lower4 + lower5);
  const CellCase cases[] = {
      {"grid point 0", grid.emin_ex, 0, 0.0, grid.estep},
      {"grid point 1", grid.emin_ex + grid.estep, 0, grid.estep, 0.0},
      {"grid point 5", lower5, 4, std::abs(lower5 - lower4), 0.0},
      {"halfway between 4 and 5", half, 4, half - lower4, lower5 - half},
      {"just above point 4", std::nextafter(lower4, 1.0), 4, std::nextafter(lower4, 1.0) - lower4,
       lower5 - std::nextafter(lower4, 1.0)},
      {"last grid point", grid.emin_ex + 10 * grid.estep, 9, -1.0, -1.0},
  };
  for (const CellCase& c : cases) {
    StringSink messages;
    const GridCell cell = interpolation_cell(c.x, grid, messages);
    EXPECT_EQ(cell.j, c.j) << c.what;
    if (c.dl >= 0.0) {
      EXPECT_NEAR(cell.dl, c.dl, 1e-16) << c.what;
      EXPECT_NEAR(cell.dr, c.dr, 1e-16) << c.what;
    }
    EXPECT_EQ(messages.str(), "") << c.what;
  }
}

// Below the grid, above it and not a number: the scan runs to the top and
// warns; the distances are then too large as well.
TEST(InterpolationCell, OutsideTheGridWarnsTwice) {
  for (const double x : {-0.6, 0.75, std::numeric_limits<double>::quiet_NaN()}) {
    StringSink messages;
    const GridCell cell = interpolation_cell(x, grid, messages);
    EXPECT_EQ(cell.j, 11) << x;  // the first index whose grid energy lies above 0.5
    EXPECT_EQ(messages.str(), std::string(out_range) + (std::isnan(x) ? "" : too_far)) << x;
  }
  StringSink messages;
  EXPECT_EQ(interpolation_cell(0.1, {0.0, 1.0, 0.0}, messages).j, 0);  // a step of 0 never reaches the top
  EXPECT_EQ(messages.str(), std::string(out_range) + too_far);
}

TEST(Interpolation, WeightsAreDistancesToTheOppositeNeighbour) {
  GridStore store;
  KernelWorkspace ws;
  StringSink messages;
  Matrix gl(n, n), gg(n, n);
  const double x = grid.emin_ex + 4.25 * grid.estep;
  interpolation({x, 0.3}, gl, gg, grid, store.stored, messages, ws);  // the imaginary part plays no part
  const GridCell cell = interpolation_cell(x, grid, messages);
  const complex expected_less = (cell.dl * complex(5, -5) + cell.dr * complex(4, -4)) / grid.estep;
  const complex expected_great = (cell.dl * complex(50, 1) + cell.dr * complex(40, 1)) / grid.estep;
  EXPECT_NEAR(expected_less.real(), 4.25, 1e-12);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(gl(i, j), expected_less);
      EXPECT_EQ(gg(i, j), expected_great);
    }
  }
  EXPECT_EQ(messages.str(), "");
  EXPECT_EQ(store.loads, (std::map<int, int>{{4, 2}, {5, 2}}));
}

// From the record files of the grid points; a neighbour past the grid has
// no file: the read ends with the record layer's error and creates nothing.
TEST(Interpolation, FromRecordFilesAndPastTheGrid) {
  testing_support::TempWorkingDir dir;
  std::filesystem::create_directory("GL");
  std::filesystem::create_directory("GG");
  MemoryBudget none(0);
  LesserGreater greens = green_function_store(1, none);
  const StoredGreens files{[&](int j, const ComplexView& s) { return greens.less.view(j, s); },
                           [&](int j, const ComplexView& s) { return greens.great.view(j, s); }};
  Matrix a = random_matrix(n, n, 61), b = random_matrix(n, n, 62);
  greens.less.save(0, a);
  greens.less.save(1, b);
  greens.great.save(0, b);
  greens.great.save(1, a);
  KernelWorkspace ws;
  StringSink messages;
  Matrix gl(n, n), gg(n, n);
  interpolation({grid.emin_ex, 0.0}, gl, gg, grid, files, messages, ws);
  EXPECT_LT(max_difference(gl, a), 1e-15);
  EXPECT_LT(max_difference(gg, b), 1e-15);
  interpolation({grid.emin_ex + grid.estep, 0.0}, gl, gg, grid, files, messages, ws);
  EXPECT_LT(max_difference(gl, b), 1e-15);
  EXPECT_LT(max_difference(gg, a), 1e-15);
  EXPECT_THROW(interpolation({grid.emin_ex - 0.01, 0.0}, gl, gg, grid, files, messages, ws), RecordError);
  EXPECT_FALSE(std::filesystem::exists("GL/GLESS_000011.dat"));
  EXPECT_EQ(messages.str(), std::string(out_range) + too_far);
}

}  // namespace
