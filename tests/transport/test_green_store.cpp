#include "transport/green_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "common/text_error.h"
#include "support/test_support.h"
#include "transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport_testing;
using testing_support::read_file;
using testing_support::TempWorkingDir;

constexpr int n = 3;

TEST(MemoryBudget, TakesWhatIsLeftAndNothingMore) {
  MemoryBudget budget(1000);
  EXPECT_TRUE(budget.take(600));
  EXPECT_FALSE(budget.take(500));  // refused whole: nothing taken
  EXPECT_TRUE(budget.take(400));
  EXPECT_FALSE(budget.take(1));
  EXPECT_TRUE(budget.take(0));
  EXPECT_FALSE(budget.take(std::numeric_limits<double>::quiet_NaN()));
}

class HeldRecords : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { std::filesystem::create_directory("GL"); }
  TempWorkingDir dir;
  MemoryBudget budget{std::size_t(1) << 30};
  MemoryBudget* offered() { return GetParam() ? &budget : nullptr; }
};

// Held or not, the files get the same bytes and the matrices read back are
// exactly those saved; a later save of a point replaces it.
TEST_P(HeldRecords, FilesAndValuesAsWritten) {
  PointRecords records(gless_file, n, 4, offered());
  Matrix a = random_matrix(n, n, 71), b = random_matrix(n, n, 72), c = random_matrix(n, n, 73);
  records.save(0, a);
  records.save(3, b);
  const std::string file0 = read_file("GL/GLESS_000000.dat");
  save_matrix("GL/reference.dat", a);
  EXPECT_EQ(file0, read_file("GL/reference.dat"));
  EXPECT_EQ(file0.size(), 8u + 16u * n * n);
  Matrix back(n, n), scratch(n, n);
  records.load(3, back);
  EXPECT_EQ(max_difference(back, b), 0.0);
  EXPECT_EQ(max_difference(records.view(0, scratch), a), 0.0);
  records.save(0, c);
  EXPECT_EQ(max_difference(records.view(0, scratch), c), 0.0);
  records.load(0, back);
  EXPECT_EQ(max_difference(back, c), 0.0);
  save_matrix("GL/reference.dat", c);
  EXPECT_EQ(read_file("GL/GLESS_000000.dat"), read_file("GL/reference.dat"));
}

// Only a held store reads what it wrote without going back to the file; a
// point never saved and a point past the grid go to their files, with the
// record layer's errors, in both.
TEST_P(HeldRecords, ReadsBackFromMemoryOnlyWhenHeld) {
  PointRecords records(gless_file, n, 2, offered());
  Matrix a = random_matrix(n, n, 74);
  records.save(1, a);
  std::filesystem::remove("GL/GLESS_000001.dat");
  Matrix back(n, n), scratch(n, n);
  if (GetParam()) {
    records.load(1, back);
    EXPECT_EQ(max_difference(back, a), 0.0);
    EXPECT_EQ(max_difference(records.view(1, scratch), a), 0.0);
  } else {
    EXPECT_THROW(records.load(1, back), RecordError);
  }
  EXPECT_THROW(records.load(0, back), RecordError);     // never saved
  EXPECT_THROW(records.view(2, scratch), RecordError);  // past the grid
  EXPECT_FALSE(std::filesystem::exists("GL/GLESS_000002.dat"));  // a read creates nothing
  // A file of a point never saved is read as it is.
  save_matrix("GL/GLESS_000000.dat", a);
  EXPECT_EQ(max_difference(records.view(0, scratch), a), 0.0);
}

INSTANTIATE_TEST_SUITE_P(FilesOnlyAndHeld, HeldRecords, ::testing::Bool());

// Points are held while the budget has room, in the order they are first
// saved; the others are read from their files.
TEST(GreenFilesStore, HeldPointByPointWithinTheBudget) {
  TempWorkingDir dir;
  std::filesystem::create_directory("GL");
  std::filesystem::create_directory("GG");
  const std::size_t one = 16 * n * n;
  MemoryBudget budget(4 * one - 1);  // room for three matrices
  GreenFiles greens(n, 4, &budget);
  Matrix a = random_matrix(n, n, 75), b = random_matrix(n, n, 76);
  for (int j : {4, 2}) {
    greens.save_less(j, a);
    greens.save_great(j, b);
  }
  greens.save_less(4, b);  // a point held already takes nothing more
  EXPECT_FALSE(budget.take(double(one)));
  EXPECT_TRUE(budget.take(double(one - 1)));
  std::filesystem::remove_all("GL");
  std::filesystem::remove_all("GG");
  Matrix scratch(n, n);
  EXPECT_EQ(max_difference(greens.less(4, scratch), b), 0.0);
  EXPECT_EQ(max_difference(greens.great(4, scratch), b), 0.0);
  EXPECT_EQ(max_difference(greens.less(2, scratch), a), 0.0);
  EXPECT_THROW(greens.great(2, scratch), TextError);  // beyond the budget: its file is gone
}

}  // namespace
