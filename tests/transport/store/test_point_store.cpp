#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "common/text/free_format_output.h"
#include "common/text/text_error.h"
#include "support/test_support.h"
#include "transport/store/point_store.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport_testing;
using testing_support::read_file;
using testing_support::TempWorkingDir;

constexpr int n = 3;
constexpr std::size_t one = 16 * n * n;  // the bytes of one matrix held whole

TEST(GridFiles, NamesWithSixDigitIndices) {
  EXPECT_EQ(step_text(0), "000000");
  EXPECT_EQ(step_text(999999), "999999");
  EXPECT_THROW(step_text(1000000), std::out_of_range);
  EXPECT_THROW(step_text(-1), std::out_of_range);
  EXPECT_EQ(selfener_file(7, 2), "SelfEneR/SelfEneR_000007_000002.dat");
  EXPECT_EQ(selfener_file(7, 2).size(), 35u);
  EXPECT_EQ(gless_file(12), "GL/GLESS_000012.dat");
  EXPECT_EQ(ggreat_file(12), "GG/GGREAT_000012.dat");
  EXPECT_EQ(gless_file(12).size(), 19u);
  EXPECT_EQ(ggreat_file(12).size(), 20u);
  EXPECT_EQ(selfphless_file(3), "SelfPhLess/SelfPhLess_000003.dat");
  EXPECT_EQ(selfphgreat_file(3), "SelfPhGreat/SelfPhGreat_000003.dat");
}

// The text of a stored matrix is the free-format statement of its values
// in column order, +0.0 as one constant item and every other value (-0.0,
// non-finite, both notations, lines of one or two items) as ListWriter
// gives it.
TEST(MatrixText, IsTheFreeFormatStatementOfTheValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::complex<double>> values = {{0.0, 0.0},    {0.5, 0.25},  {0.5, 0.25}, {-0.0, 0.0},
                                              {1e-3, -2e17}, {0.0, 0.0},   {0.0, 0.0},  {nan, 1.0},
                                              {0.0, -0.0},   {123.0, 0.1}, {3e-9, 0.0}, {0.0, 1e15}};
  const cmn::ComplexView m(values.data(), 4, 3, 4);
  cmn::StringSink expected;
  {
    cmn::ListWriter w(expected);
    for (const auto& z : values) w << z;
  }
  EXPECT_EQ(format_matrix_text(m), expected.str());
  const cmn::ComplexView empty(values.data(), 0, 0, 1);
  EXPECT_EQ(format_matrix_text(empty), " \n");
}

TEST(MemoryBudget, TakesWhatIsLeftAndNothingMore) {
  MemoryBudget budget(1000);
  EXPECT_TRUE(budget.take(600));
  EXPECT_FALSE(budget.take(500));  // refused whole: nothing taken
  EXPECT_TRUE(budget.take(400));
  EXPECT_FALSE(budget.take(1));
  EXPECT_TRUE(budget.take(0));
  EXPECT_FALSE(budget.take(std::numeric_limits<double>::quiet_NaN()));
  budget.give(300);
  EXPECT_FALSE(budget.take(301));
  EXPECT_TRUE(budget.take(300));
}

// The record store of GL/, with no room in the budget or room for all.
class HeldRecords : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { std::filesystem::create_directory("GL"); }
  TempWorkingDir dir;
  MemoryBudget budget{GetParam() ? std::size_t(1) << 30 : 0};
};

// Held or not, the matrices read back are exactly those saved, and a later
// save of a point replaces it. Only a matrix that memory does not hold
// goes to its file, with the bytes of its record.
TEST_P(HeldRecords, FilesAndValuesAsWritten) {
  const bool held = GetParam();
  LesserGreater store = green_function_store(3, budget);
  RecordStore& records = store.less;
  Matrix a = random_matrix(n, n, 71), b = random_matrix(n, n, 72), c = random_matrix(n, n, 73);
  const auto expect_file = [&](Matrix& m) {
    if (held) {
      EXPECT_FALSE(std::filesystem::exists("GL/GLESS_000000.dat"));
      return;
    }
    save_matrix("GL/reference.dat", m);
    const std::string file0 = read_file("GL/GLESS_000000.dat");
    EXPECT_EQ(file0, read_file("GL/reference.dat"));
    EXPECT_EQ(file0.size(), 8u + 16u * n * n);
  };
  records.save(0, a);
  records.save(3, b);
  expect_file(a);
  Matrix back(n, n), scratch(n, n);
  records.load(3, back);
  EXPECT_EQ(max_difference(back, b), 0.0);
  EXPECT_EQ(max_difference(records.view(0, scratch), a), 0.0);
  records.save(0, c);
  EXPECT_EQ(max_difference(records.view(0, scratch), c), 0.0);
  records.load(0, back);
  EXPECT_EQ(max_difference(back, c), 0.0);
  expect_file(c);
}

// Only a held store reads what it wrote without going back to the file; a
// point never saved, a point past the grid and a read into a matrix of
// another order go to their files, with the record layer's errors, in both.
TEST_P(HeldRecords, ReadsBackFromMemoryOnlyWhenHeld) {
  LesserGreater store = green_function_store(1, budget);
  RecordStore& records = store.less;
  Matrix a = random_matrix(n, n, 74);
  records.save(1, a);
  std::filesystem::remove("GL/GLESS_000001.dat");
  Matrix back(n, n), scratch(n, n), larger(n + 1, n + 1);
  if (GetParam()) {
    records.load(1, back);
    EXPECT_EQ(max_difference(back, a), 0.0);
    EXPECT_EQ(max_difference(records.view(1, scratch), a), 0.0);
  } else {
    EXPECT_THROW(records.load(1, back), RecordError);
  }
  EXPECT_THROW(records.load(1, larger), RecordError);            // not of the held order
  EXPECT_THROW(records.load(0, back), RecordError);              // never saved
  EXPECT_THROW(records.view(2, scratch), RecordError);           // past the grid
  EXPECT_FALSE(std::filesystem::exists("GL/GLESS_000002.dat"));  // a read creates nothing
  // A file of a point never saved is read as it is.
  save_matrix("GL/GLESS_000000.dat", a);
  EXPECT_EQ(max_difference(records.view(0, scratch), a), 0.0);
}

INSTANTIATE_TEST_SUITE_P(FilesOnlyAndHeld, HeldRecords, ::testing::Bool());

// Points are held while the budget has room, in the order they are first
// saved; the others are read from their files.
TEST(LesserGreaterStore, HeldPointByPointWithinTheBudget) {
  TempWorkingDir dir;
  std::filesystem::create_directory("GL");
  std::filesystem::create_directory("GG");
  MemoryBudget budget(4 * one - 1);  // room for three matrices
  LesserGreater greens = green_function_store(4, budget);
  Matrix a = random_matrix(n, n, 75), b = random_matrix(n, n, 76);
  for (int j : {4, 2}) {
    greens.less.save(j, a);
    greens.great.save(j, b);
  }
  greens.less.save(4, b);  // a point held already takes nothing more
  EXPECT_FALSE(budget.take(double(one)));
  EXPECT_TRUE(budget.take(double(one - 1)));
  // Only the matrix beyond the budget has a file.
  for (const char* f : {"GL/GLESS_000004.dat", "GG/GGREAT_000004.dat", "GL/GLESS_000002.dat"})
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::exists("GG/GGREAT_000002.dat"));
  std::filesystem::remove_all("GL");
  std::filesystem::remove_all("GG");
  Matrix scratch(n, n);
  EXPECT_EQ(max_difference(greens.less.view(4, scratch), b), 0.0);
  EXPECT_EQ(max_difference(greens.great.view(4, scratch), b), 0.0);
  EXPECT_EQ(max_difference(greens.less.view(2, scratch), a), 0.0);
  EXPECT_THROW(greens.great.view(2, scratch), TextError);  // beyond the budget: its file is gone
}

// A held matrix saved again with more to hold than the budget has room for
// is dropped, its bytes given back, and read from its new file; a matrix
// refused once is not offered again.
TEST(PointStoreBudget, ASaveThatNoLongerFitsDropsTheCopy) {
  TempWorkingDir dir;
  std::filesystem::create_directory("SelfEneR");
  const std::size_t small = 16 + 2 * 4;  // one element: a 1 x 1 block and its indices
  MemoryBudget budget(2 * small);
  SelfEnergyStore store = selfenergy_store(1, 1, budget);
  Matrix single(n, n), full = random_matrix(n, n, 77);
  single(2, 3) = complex(0.5, -0.25);
  store.save(0, single);
  store.save(0, full);                          // 9 elements: more than the budget holds
  EXPECT_TRUE(budget.take(double(2 * small)));  // the block's bytes came back
  budget.give(double(2 * small));
  Matrix back(n, n);
  store.load(0, back);
  EXPECT_LT(max_difference(back, full), 1e-14);  // its file, not the stale copy
  store.save(0, single);                         // refused once: not offered again
  std::filesystem::remove_all("SelfEneR");
  EXPECT_THROW(store.load(0, back), TextError);
  std::filesystem::create_directory("SelfEneR");
  store.save(1, single);  // a new matrix is offered as usual
  EXPECT_TRUE(budget.take(double(small)));
  EXPECT_FALSE(budget.take(1.0));
}

}  // namespace
