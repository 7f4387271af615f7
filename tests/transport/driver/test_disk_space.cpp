// The disk space a transport call needs before it writes anything, against
// the space free on the file system of the working directory (given by the
// test instead of the file system's figure).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/driver/disk_space.h"

namespace {

using testing_support::stop_message;

// Ten grid points 0..9, inner window 2..7.
transport::TransportGrid small_grid(int npass) {
  transport::TransportGrid g;
  g.ntot = 9;
  g.nw = 2;
  g.npass = npass;
  return g;
}

// A memory bound that holds no record matrix: every record file is written.
const transport::CallMemory no_memory{};

// n = 3: a record matrix takes 16 x 9 = 144 bytes in memory.
constexpr double matrix = 144.0;

// The record matrices memory does not hold: what is left of the bound after
// the workers' workspaces and the copies of the contact self-energies (ten
// grid points each), GL and GG of the ten grid points first, then the
// phonon self-energies of the six inner points when there are Born passes.
TEST(DiskSpace, RecordsOnlyBeyondTheMemoryBound) {
  struct Case {
    const char* what;
    int npass;
    transport::CallMemory memory;
    int unheld;
  };
  const Case cases[] = {
      {"no memory, Born passes", 2, no_memory, 2 * 10 + 2 * 6},
      {"no memory, lowest order: no phonon self-energies", 1, no_memory, 2 * 10},
      {"memory for everything", 2, {1e12, 1000.0, 8, {100.0, 100.0}}, 0},
      {"two workspaces and five matrices", 2, {2 * 1000.0 + 5 * matrix, 1000.0, 2, {}}, 32 - 5},
      {"as many workspaces as fit, then the matrices", 2, {2 * 1000.0 + 5 * matrix, 1000.0, 8, {}}, 32 - 5},
      {"contact copies before the matrices",
       2,
       {1000.0 + 10 * (50.0 + 20.0) + 3 * matrix, 1000.0, 1, {50.0, 20.0}},
       32 - 3},
      {"contact copies that do not all fit leave the rest",
       2,
       {1000.0 + 3 * 200.0 + 150.0, 1000.0, 1, {200.0}},
       32 - 1},
      {"not one workspace fits: it takes everything", 2, {900.0, 1000.0, 1, {}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transport::unheld_record_matrices(small_grid(c.npass), 3, c.memory), c.unheld);
  }
}

TEST(DiskSpace, StoreRecordFilesAndResults) {
  struct Case {
    const char* what;
    int npass;
    bool rebuild;
    std::vector<double> results;
    transport::CallMemory memory;
    double block;
    double store, records, result_bytes;
  };
  // n = 3, two contacts: a store file holds 9 values of at most 52 bytes
  // (and the store its description), a record file 16 x 9 bytes and two
  // length words.
  const Case cases[] = {
      {"exact bytes, Born passes", 2, true, {}, no_memory, 1.0, 10 * 2 * 9 * 52.0 + 1024, (2 * 10 + 2 * 6) * 152.0, 0},
      {"exact bytes, lowest order: no phonon self-energies",
       1,
       true,
       {},
       no_memory,
       1.0,
       10 * 2 * 9 * 52.0 + 1024,
       2 * 10 * 152.0,
       0},
      {"store loaded: no store written", 2, false, {}, no_memory, 1.0, 0.0, (2 * 10 + 2 * 6) * 152.0, 0},
      {"records that memory holds are not written",
       2,
       true,
       {},
       {30 * matrix, 0.0, 1, {}},
       1.0,
       10 * 2 * 9 * 52.0 + 1024,
       2 * 152.0,
       0},
      {"every file takes a whole block",
       2,
       true,
       {50, 4100, 0},
       no_memory,
       4096.0,
       (10 * 2 + 1) * 4096.0,
       (2 * 10 + 2 * 6) * 4096.0,
       3 * 4096.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const transport::CallFiles f =
        transport::call_file_bytes(small_grid(c.npass), 3, 2, c.rebuild, c.results, c.memory, c.block);
    EXPECT_EQ(f.store, c.store);
    EXPECT_EQ(f.records, c.records);
    EXPECT_EQ(f.results, c.result_bytes);
    EXPECT_EQ(f.old_store, 0.0);
  }
}

// A rebuilt store is made beside the old one, which is removed once the new
// one is complete: the call's peak is the larger of the store's build
// (results and new store) and the Born loop (results, new store and
// records, the old store gone).
TEST(DiskSpace, PeakCountsTheOldStoreFreedAfterTheBuild) {
  struct Case {
    const char* what;
    transport::CallFiles files;
    double peak;
  };
  const Case cases[] = {
      {"a first build: nothing freed", {100, 40, 10, 0}, 150},
      {"old store larger than the records", {100, 40, 10, 100}, 110},
      {"old store smaller than the records", {100, 40, 10, 25}, 125},
      {"store loaded", {0, 40, 10, 0}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.files.peak(), c.peak);
    transport::check_disk_space(c.files, c.peak);  // just enough
    EXPECT_NE(stop_message([&] { transport::check_disk_space(c.files, c.peak - 1.0); }), "");
  }
}

// The grid of an electron temperature of 1e7 K on the junction example
// (16 device orbitals, two contacts): 344790 points, none of whose records
// memory holds.
TEST(DiskSpace, GridTooLargeForTheDiskIsRefusedWithTheFigures) {
  transport::TransportGrid g;
  g.ntot = 344789;
  g.npass = 1;
  const std::vector<double> results = {1e6};
  transport::CallFiles need = transport::call_file_bytes(g, 16, 2, true, results, no_memory, 4096.0);
  EXPECT_EQ(need.store, 344790 * 2 * 16384.0 + 4096);  // 256 values: 13312 bytes, four blocks
  EXPECT_EQ(need.records, 344790 * 2 * 8192.0);        // 4104 bytes: two blocks
  EXPECT_EQ(need.results, 245 * 4096.0);
  EXPECT_EQ(stop_message([&] { transport::check_disk_space(need, 5e9); }),
            "ERROR transport: the contact self-energies, the record files that memory does not hold and the results "
            "need up to 16.9 GB at once (store 11.3 GB, record files 5.65 GB, results 1 MB); the file system of the "
            "working directory has 5 GB free\n");
  need.old_store = 2e9;
  EXPECT_EQ(stop_message([&] { transport::check_disk_space(need, 5e9); }),
            "ERROR transport: the contact self-energies, the record files that memory does not hold and the results "
            "need up to 14.9 GB at once (store 11.3 GB, record files 5.65 GB, results 1 MB, less the old store of 2 GB "
            "once the new one is complete); the file system of the working directory has 5 GB free\n");
}

// The whole check in a working directory: the old store is SelfEneR, counted
// as freed only when the call rebuilds it, and only once the new store is
// complete.
TEST(DiskSpace, OldStoreOfARebuildIsFreedOnceTheNewOneIsComplete) {
  testing_support::TempWorkingDir dir;
  const double block = transport::working_directory_space().block;
  const transport::TransportGrid g = small_grid(2);
  const transport::CallFiles need = transport::call_file_bytes(g, 3, 2, true, {}, no_memory, block);
  std::filesystem::create_directory("SelfEneR");
  for (int f = 0; f < 40; ++f)
    testing_support::write_file("SelfEneR/SelfEneR_" + std::to_string(f) + ".dat", std::string(200, 'x'));
  testing_support::write_file("SelfEneR/DESCRIPTION.txt", "grid points = 10\n");
  EXPECT_EQ(transport::stored_bytes("SelfEneR", block), 41 * block);
  EXPECT_EQ(transport::stored_bytes("no store", block), 0.0);
  ASSERT_LT(need.records, 41 * block);  // the records fit where the old store was
  transport::check_call_disk_space(g, 3, 2, true, {}, no_memory, need.store);
  EXPECT_NE(stop_message([&] { transport::check_call_disk_space(g, 3, 2, true, {}, no_memory, need.store - 1.0); }),
            "");
  // A call that loads the store frees nothing: its records need their own room.
  transport::check_call_disk_space(g, 3, 2, false, {}, no_memory, need.records);
  EXPECT_NE(stop_message([&] { transport::check_call_disk_space(g, 3, 2, false, {}, no_memory, need.records - 1.0); }),
            "");
}

}  // namespace
