/*
 * Tests the convergence measure of a Born self-consistency pass and the grid file names it depends
 * on. The fixture saves one lesser and one greater matrix at grid point 7. checkconvscb compares
 * the matrices it is given against the stored ones and returns the largest change in an imaginary
 * part over both functions. largest_change is the fold that combines per-point changes, so a NaN
 * anywhere keeps the pass unconverged.
 */
#include "transport/born_convergence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/text_error.h"
#include "support/test_support.h"
#include "transport/green_store.h"
#include "transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport;
using namespace transport_testing;
using testing_support::TempWorkingDir;

class BornConvergence : public ::testing::Test {
 protected:
  // The GL and GG directories must exist inside the temporary working directory before save_less
  // and save_great can write their records.
  void SetUp() override {
    std::filesystem::create_directory("GL");
    std::filesystem::create_directory("GG");
    files.save_less(7, less);
    files.save_great(7, great);
  }
  TempWorkingDir dir;
  GreenFiles files;
  KernelWorkspace ws;
  Matrix less = random_matrix(4, 4, 1), great = random_matrix(4, 4, 2);
};

TEST_F(BornConvergence, LargestImaginaryChangeOfEitherFunction) {
  // Unchanged matrices give exactly zero, so only what the test edits below counts.
  EXPECT_EQ(checkconvscb(less, great, 7, files, ws), 0.0);
  Matrix l = less, g = great;
  for (int j = 1; j <= 4; ++j) l(2, j) += complex(5.0, 0.0);  // real parts take no part
  EXPECT_EQ(checkconvscb(l, g, 7, files, ws), 0.0);
  l(1, 1) += complex(0.0, 0.1);
  l(4, 2) -= complex(0.0, 0.2);
  g(3, 4) += complex(0.0, 0.3);
  g(1, 2) += complex(0.0, -0.05);
  // The imaginary changes are 0.1 and 0.2 in the lesser function and 0.3 and 0.05 in the greater
  // one; the largest absolute value is 0.3.
  EXPECT_NEAR(checkconvscb(l, g, 7, files, ws), 0.3, 1e-15);
  g(3, 4) = great(3, 4);
  // With the 0.3 change undone, the largest remaining change is the lesser function's 0.2 at (4,
  // 2).
  EXPECT_NEAR(checkconvscb(l, g, 7, files, ws), 0.2, 1e-15);
  // The files are read, not changed.
  Matrix back(4, 4);
  files.load_less(7, back);
  EXPECT_EQ(max_difference(back, less), 0.0);
}

TEST_F(BornConvergence, NotANumberIsNeverConverged) {
  Matrix g = great;
  g(2, 2) = complex(0.0, std::nan(""));
  EXPECT_TRUE(std::isnan(checkconvscb(less, g, 7, files, ws)));
  Matrix l = less;
  l(1, 1) = complex(0.0, std::nan(""));
  EXPECT_TRUE(std::isnan(checkconvscb(l, great, 7, files, ws)));
}

// The largest change over the grid points of a pass: a change that is not a
// number, met at any point, stays, so the pass cannot read as converged.
TEST(BornConvergenceMaximum, NotANumberStays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double lowest = -std::numeric_limits<double>::max();  // an empty device
  struct Case {
    const char* what;
    std::vector<double> changes;
    double expected;  // NaN: not a number
  };
  const Case cases[] = {
      {"largest of numbers", {0.1, 0.3, 0.2}, 0.3},
      {"empty device's change leaves 0", {lowest}, 0.0},
      {"not a number first", {nan, 0.5, 0.1}, nan},
      {"not a number in the middle", {0.2, nan, 0.7}, nan},
      {"not a number last", {0.2, 0.7, nan}, nan},
  };
  for (const Case& c : cases) {
    // Folding starts from 0.0, so a lone lowest-double change gives 0, while checkconvscb on an
    // empty device returns the lowest double itself.
    double conv = 0.0;
    for (double change : c.changes) conv = largest_change(conv, change);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(conv)) << c.what;
    else
      EXPECT_EQ(conv, c.expected) << c.what;
  }
}

TEST_F(BornConvergence, MissingFileEndsWithRecordErrorAndStaysMissing) {
  // Point 8 was never saved, so its record cannot be read, and the failed read does not create the
  // file.
  EXPECT_THROW(checkconvscb(less, great, 8, files, ws), RecordError);
  EXPECT_FALSE(std::filesystem::exists("GL/GLESS_000008.dat"));
  Matrix bigger(5, 5);
  EXPECT_THROW(checkconvscb(bigger, bigger, 7, files, ws), RecordError);  // record shorter than 5 x 5
}

TEST_F(BornConvergence, EmptyDeviceGivesMostNegativeDouble) {
  Matrix empty(0, 0);
  files.save_less(0, empty);
  files.save_great(0, empty);
  // A 0 x 0 device has no elements to compare, so the result stays at its starting value,
  // -std::numeric_limits<double>::max().
  EXPECT_EQ(checkconvscb(empty, empty, 0, files, ws), -1.7976931348623157e+308);
}

TEST(GridFiles, NamesWithSixDigitIndices) {
  EXPECT_EQ(step_text(0), "000000");
  EXPECT_EQ(step_text(999999), "999999");
  // Indices must lie in [0, 999999] to fit six digits.
  EXPECT_THROW(step_text(1000000), std::out_of_range);
  EXPECT_THROW(step_text(-1), std::out_of_range);
  EXPECT_EQ(selfener_file(7, 2), "SelfEneR/SelfEneR_000007_000002.dat");
  // Directory and prefix take 9 characters each, the two indices 6 and 7 with the separating
  // underscore, and ".dat" 4, which makes 35.
  EXPECT_EQ(selfener_file(7, 2).size(), 35u);
  EXPECT_EQ(gless_file(12), "GL/GLESS_000012.dat");
  EXPECT_EQ(ggreat_file(12), "GG/GGREAT_000012.dat");
  EXPECT_EQ(gless_file(12).size(), 19u);
  EXPECT_EQ(ggreat_file(12).size(), 20u);
  EXPECT_EQ(selfphless_file(3), "SelfPhLess/SelfPhLess_000003.dat");
  EXPECT_EQ(selfphgreat_file(3), "SelfPhGreat/SelfPhGreat_000003.dat");
}

}  // namespace
