// Owning arrays indexed from 1: every index is checked, also into a matrix
// whose storage has moved away.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

#include "common/farray.h"

using namespace cmn;

namespace {

Mat<double> filled(int rows, int cols) {
  Mat<double> m(rows, cols);
  for (int j = 1; j <= cols; ++j)
    for (int i = 1; i <= rows; ++i) m(i, j) = 10.0 * i + j;
  return m;
}

TEST(Mat, IndicesAreCheckedAtBothBorders) {
  Mat<double> m = filled(3, 2);
  EXPECT_EQ(m(1, 1), 11.0);
  EXPECT_EQ(m(3, 2), 32.0);
  EXPECT_EQ(m.col(2)[2], 32.0);
  for (auto [i, j] : {std::pair{0, 1}, {4, 1}, {1, 0}, {1, 3}}) EXPECT_THROW(m(i, j), std::out_of_range);
  EXPECT_THROW(m.col(3), std::out_of_range);
}

TEST(Mat, MovedFromMatrixIsEmptyAndRefusesEveryIndex) {
  // Move construction and move assignment (onto a matrix of another shape).
  const std::function<Mat<double>(Mat<double>&)> moves[] = {
      [](Mat<double>& from) { return Mat<double>(std::move(from)); },
      [](Mat<double>& from) {
        Mat<double> to = filled(5, 5);
        to = std::move(from);
        return to;
      },
  };
  for (const auto& move : moves) {
    Mat<double> from = filled(3, 2);
    const Mat<double> to = move(from);
    EXPECT_EQ(to.rows(), 3);
    EXPECT_EQ(to.cols(), 2);
    EXPECT_EQ(to(3, 2), 32.0);
    EXPECT_EQ(from.rows(), 0);
    EXPECT_EQ(from.cols(), 0);
    EXPECT_THROW(from(1, 1), std::out_of_range);
    EXPECT_THROW(from.col(1), std::out_of_range);
    // It can be filled again.
    from.resize(2, 2);
    from(2, 2) = 1.5;
    EXPECT_EQ(from(2, 2), 1.5);
  }
}

TEST(Mat, SelfMoveAssignmentKeepsTheMatrix) {
  Mat<double> m = filled(2, 3);
  Mat<double>& alias = m;
  m = std::move(alias);
  EXPECT_EQ(m.rows(), 2);
  EXPECT_EQ(m(2, 3), 23.0);
}

}  // namespace
