#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/file_queue.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "support/test_support.h"
#include "transport/driver/selfenergy_store.h"
#include "transport/transport_testing.h"

using namespace cmn;
using namespace transport;

namespace {

using namespace transport_testing;
using testing_support::TempWorkingDir;

constexpr int n = 5;

template <class A, class B>
bool same_bits(const A& a, const B& b) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const complex x = a(i, j), y = b(i, j);
      if (std::memcmp(&x, &y, sizeof(complex)) != 0) return false;
    }
  return true;
}

void put(const Matrix& m, const ComplexView& out) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) out(i, j) = m(i, j);
}

// A contact's self-energy: only the device orbitals coupled to the contact
// (here `coupled`) hold anything.
Matrix coupled_block(std::initializer_list<int> coupled, unsigned seed) {
  const Matrix r = random_matrix(n, n, seed);
  Matrix m(n, n);
  for (int j : coupled)
    for (int i : coupled) m(i, j) = r(i, j);
  return m;
}

// The matrix comes back bit for bit, a negative zero included, and only
// the block of rows and columns that hold anything takes memory.
TEST(SupportBlock, BitForBitWithTheBlockOfWhatIsHeld) {
  struct Case {
    const char* what;
    Matrix m;
    double bytes;
  };
  Matrix negative_zero(n, n);
  negative_zero(2, 4) = complex(-0.0, 0.0);
  Matrix row_only(n, n);
  row_only(3, 1) = row_only(3, 5) = complex(1.0, -2.0);  // one row, two columns
  const Case cases[] = {
      {"zero matrix", Matrix(n, n), 0.0},
      {"two coupled orbitals", coupled_block({1, n}, 81), 4 * 16.0 + 4 * 4.0},
      {"negative zero", negative_zero, 16.0 + 2 * 4.0},
      {"one row", row_only, 2 * 16.0 + 3 * 4.0},
      {"full", random_matrix(n, n, 82), n * n * 16.0 + 2 * n * 4.0},
  };
  for (const Case& c : cases) {
    Matrix m = c.m;
    const SupportBlock block(m);
    EXPECT_EQ(SupportBlock::bytes(m), c.bytes) << c.what;
    Matrix back = random_matrix(n, n, 83);
    block.expand(back);
    EXPECT_TRUE(same_bits(back, m)) << c.what;
  }
  EXPECT_TRUE(std::signbit(negative_zero(2, 4).real()));
}

class SelfEnergyStoreFiles : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("SelfEneR");
    for (int j = 0; j <= 2; ++j) {
      planes[j] = ComplexStack(n, n, 2);
      put(coupled_block({1, 2}, 90 + j), planes[j].plane(1));
      put(coupled_block({n}, 95 + j), planes[j].plane(2));
      // Values whose text is of another kind: zeros of either sign beside
      // other parts, the smallest and largest magnitudes.
      planes[j].plane(2)(3, 3) = complex(-0.0, 0.0);
      planes[j].plane(2)(2, 1) = complex(1e-310, -0.0);
      planes[j].plane(2)(4, 4) = complex(0.0, -1.7e308);
    }
  }
  // The values a store must give: the text of the file parsed back.
  Matrix from_file(int j, int k) {
    Matrix m(n, n);
    parse_matrix_text(read_whole_file(selfener_file(j, k)), selfener_file(j, k), m);
    return m;
  }
  TempWorkingDir dir;
  ComplexStack planes[3];
};

// Saved points come back as their text parses, held or not; a held point
// needs its files no more. The budget is the parameter: none, room for one
// point, room for all.
TEST_P(SelfEnergyStoreFiles, SavedPointsAsTheirTextParses) {
  MemoryBudget budget(GetParam());
  SelfEnergyStore store = selfenergy_store(2, 2, budget);
  ComplexStack saved[3] = {planes[0], planes[1], planes[2]};
  for (int j = 0; j <= 2; ++j) store.save_point(j, saved[j]);
  ComplexStack back(n, n, 2);
  Matrix contact(n, n);
  for (int j = 0; j <= 2; ++j) {
    for (int k = 1; k <= 2; ++k) {
      const Matrix expected = from_file(j, k);
      EXPECT_TRUE(same_bits(saved[j].plane(k), expected)) << j << " " << k;  // the caller's stack, parsed back
      EXPECT_LT(max_difference(expected, planes[j].plane(k)), 1e-14);        // the text holds 15 digits
      store.load(j, contact, k);
      EXPECT_TRUE(same_bits(contact, expected)) << j << " " << k;
    }
    store.load_point(j, back);
    EXPECT_TRUE(same_bits(back.plane(2), from_file(j, 2)));
  }
  const int held = GetParam() == 0 ? 0 : GetParam() < 1000 ? 1 : 3;
  std::filesystem::remove_all("SelfEneR");
  for (int j = 0; j <= 2; ++j) {
    if (j < held) {
      store.load_point(j, back);
      EXPECT_TRUE(same_bits(back.plane(1), saved[j].plane(1))) << j;
    } else {
      EXPECT_THROW(store.load_point(j, back), TextError) << j;
    }
  }
}

// A store left by an earlier run: a point is offered to the budget at its
// first full load; a single contact read before that goes to its file.
TEST_P(SelfEnergyStoreFiles, StoreOfAnEarlierRun) {
  {
    MemoryBudget none(0);
    SelfEnergyStore earlier = selfenergy_store(2, 2, none);
    for (int j = 0; j <= 2; ++j) earlier.save_point(j, planes[j]);
  }
  MemoryBudget budget(GetParam());
  SelfEnergyStore store = selfenergy_store(2, 2, budget);
  Matrix contact(n, n);
  store.load(1, contact, 2);
  EXPECT_TRUE(same_bits(contact, from_file(1, 2)));
  ComplexStack back(n, n, 2);
  for (int j = 0; j <= 2; ++j) store.load_point(j, back);
  EXPECT_TRUE(same_bits(back.plane(1), from_file(2, 1)));
  std::filesystem::remove_all("SelfEneR");
  if (GetParam() >= 1000) {
    store.load(1, contact, 2);
    EXPECT_TRUE(same_bits(contact, planes[1].plane(2)));
  } else {
    EXPECT_THROW(store.load(1, contact, 2), TextError);
  }
}

// Written behind, on several threads: the same files and the same values
// parsed back as written at once, on disk when the queue has finished; a
// file that cannot be written is named at finish.
TEST_P(SelfEnergyStoreFiles, WrittenBehindAsAtOnce) {
  MemoryBudget budget(GetParam());
  SelfEnergyStore at_once = selfenergy_store(2, 2, budget), behind = selfenergy_store(2, 2, budget);
  std::filesystem::create_directory("behind");
  behind.files_moved([](int j, int k) { return "behind/" + selfener_file(j, k).substr(9); });
  ComplexStack saved[3] = {planes[0], planes[1], planes[2]};
  {
    FileQueue queue(1000, 2);  // room for about one file at a time
    behind.codec() = {3, &queue};
    for (int j = 0; j <= 2; ++j) behind.save_point(j, planes[j]);
    queue.finish();
    behind.codec() = {};
  }
  for (int j = 0; j <= 2; ++j) at_once.save_point(j, saved[j]);
  for (int j = 0; j <= 2; ++j)
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(read_whole_file("behind/" + selfener_file(j, k).substr(9)), read_whole_file(selfener_file(j, k)));
      EXPECT_TRUE(same_bits(planes[j].plane(k), saved[j].plane(k))) << j << " " << k;
    }

  FileQueue queue(1000, 2);
  behind.codec() = {3, &queue};
  behind.files_moved([](int j, int k) { return "missing/" + selfener_file(j, k).substr(9); });
  try {
    behind.save_point(0, saved[0]);
    behind.save_point(1, saved[1]);  // the failure may be known here already
    queue.finish();
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.file(), "missing/SelfEneR_000000_000001.dat");
  }
  behind.codec() = {};
}

// A point of these planes takes 4 x 16 + 4 x 4 bytes for contact 1 (rows
// and columns 1, 2) and 16 x 16 + 8 x 4 for contact 2 (rows 2..5, columns
// 1, 3, 4, 5): 368 bytes.
INSTANTIATE_TEST_SUITE_P(Budgets, SelfEnergyStoreFiles, ::testing::Values(0u, 500u, 1u << 20));

}  // namespace
