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

TEST(DiskSpace, StoreRecordFilesOfOnePassAndResults) {
  struct Case {
    const char* what;
    int npass;
    bool rebuild;
    std::vector<double> results;
    double block;
    double store, records, result_bytes;
  };
  // n = 3, two contacts: a store file holds 9 values of at most 52 bytes
  // (and the store its description), a record file 16 x 9 bytes and two
  // length words.
  const Case cases[] = {
      {"exact bytes, Born passes", 2, true, {}, 1.0, 10 * 2 * 9 * 52.0 + 1024, (2 * 10 + 2 * 6) * 152.0, 0},
      {"exact bytes, lowest order: no phonon self-energies",
       1,
       true,
       {},
       1.0,
       10 * 2 * 9 * 52.0 + 1024,
       2 * 10 * 152.0,
       0},
      {"store loaded: no store written", 2, false, {}, 1.0, 0.0, (2 * 10 + 2 * 6) * 152.0, 0},
      {"every file takes a whole block",
       2,
       true,
       {50, 4100, 0},
       4096.0,
       (10 * 2 + 1) * 4096.0,
       (2 * 10 + 2 * 6) * 4096.0,
       3 * 4096.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const transport::CallFiles f = transport::call_file_bytes(small_grid(c.npass), 3, 2, c.rebuild, c.results, c.block);
    EXPECT_EQ(f.store, c.store);
    EXPECT_EQ(f.records, c.records);
    EXPECT_EQ(f.results, c.result_bytes);
  }
}

// The driver's result files: current.dat, power.dat with a row per mode,
// config.dat; the rows of the current and of the modes' traces, twice when
// a population step writes them beside those of the step before; the
// table of molecular orbitals.
TEST(DiskSpace, DriverResultFiles) {
  struct Case {
    const char* what;
    transport::DriverResults r;
    std::vector<double> files;
  };
  // The inner window of small_grid: 6 points.
  const Case cases[] = {
      {"no modes, no rows", {false, 0, 0, 1, 0}, {50, 0, 14}},
      {"current rows, one step", {true, 0, 2, 1, 0}, {50, 150, 14, 6 * 43.0}},
      {"current and trace rows of two modes, two steps",
       {true, 2, 3, 2, 0},
       {50, 225, 14, 6 * 43.0, 14 + 6 * 2 * 61.0, 6 * 43.0, 14 + 6 * 2 * 61.0}},
      {"table of 4 orbitals and 3 modes", {false, 0, 3, 5, 4}, {50, 225, 14, 4 * 39.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transport::driver_result_files(small_grid(2), c.r), c.files);
  }
}

// The grid of an electron temperature of 1e7 K on the junction example
// (16 device orbitals, two contacts): 344790 points.
TEST(DiskSpace, GridTooLargeForTheDiskIsRefusedWithTheFigures) {
  transport::TransportGrid g;
  g.ntot = 344789;
  g.npass = 1;
  const std::vector<double> results = {1e6};
  const transport::CallFiles need = transport::call_file_bytes(g, 16, 2, true, results, 4096.0);
  EXPECT_EQ(need.store, 344790 * 2 * 16384.0 + 4096);  // 256 values: 13312 bytes, four blocks
  EXPECT_EQ(need.records, 344790 * 2 * 8192.0);        // 4104 bytes: two blocks
  EXPECT_EQ(need.results, 245 * 4096.0);
  EXPECT_EQ(stop_message([&] { transport::check_disk_space(need, 5e9); }),
            "ERROR transport: the contact self-energies, the record files of one pass and the results need up to "
            "16.9 GB (store 11.3 GB, record files 5.65 GB, results 1 MB); the file system of the working directory "
            "has 5 GB free\n");
  transport::check_disk_space(need, need.store + need.records + need.results);  // just enough
}

// A rebuilt store is made beside the old one, which stays until the new one
// is complete: the old one frees nothing.
TEST(DiskSpace, OldStoreOfARebuildFreesNothing) {
  testing_support::TempWorkingDir dir;
  const double block = transport::working_directory_space().block;
  const transport::TransportGrid g = small_grid(2);
  const transport::CallFiles need = transport::call_file_bytes(g, 3, 2, true, {}, block);
  const double total = need.store + need.records;
  std::filesystem::create_directory("SelfEneR");
  testing_support::write_file("SelfEneR/SelfEneR_000000_000001.dat", std::string(200, 'x'));
  EXPECT_NE(stop_message([&] { transport::check_call_disk_space(g, 3, 2, true, {}, total - 100.0); }), "");
  transport::check_call_disk_space(g, 3, 2, true, {}, total);
}

}  // namespace
