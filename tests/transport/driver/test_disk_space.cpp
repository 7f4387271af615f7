// The disk space a transport call needs before its first result, against
// the space free on the file system of the working directory (given by the
// test instead of the file system's figure).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(DiskSpace, StoreAndRecordFilesOfOnePass) {
  struct Case {
    const char* what;
    int npass;
    bool rebuild;
    double block;
    double store, records;
  };
  // n = 3, two contacts: a store file holds 9 values of at most 52 bytes,
  // a record file 16 x 9 bytes and two length words.
  const Case cases[] = {
      {"exact bytes, Born passes", 2, true, 1.0, 10 * 2 * 9 * 52.0, (2 * 10 + 2 * 6) * 152.0},
      {"exact bytes, lowest order: no phonon self-energies", 1, true, 1.0, 10 * 2 * 9 * 52.0, 2 * 10 * 152.0},
      {"store loaded: no store written", 2, false, 1.0, 0.0, (2 * 10 + 2 * 6) * 152.0},
      {"every file takes a whole block", 2, true, 4096.0, 10 * 2 * 4096.0, (2 * 10 + 2 * 6) * 4096.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const transport::CallFiles f = transport::call_file_bytes(small_grid(c.npass), 3, 2, c.rebuild, c.block);
    EXPECT_EQ(f.store, c.store);
    EXPECT_EQ(f.records, c.records);
  }
}

// The grid of an electron temperature of 1e7 K on the junction example
// (16 device orbitals, two contacts): 344790 points.
TEST(DiskSpace, GridTooLargeForTheDiskIsRefusedWithBothFigures) {
  transport::TransportGrid g;
  g.ntot = 344789;
  g.npass = 1;
  const transport::CallFiles need = transport::call_file_bytes(g, 16, 2, true, 4096.0);
  EXPECT_EQ(need.store, 344790 * 2 * 16384.0);   // 256 values: 13312 bytes, four blocks
  EXPECT_EQ(need.records, 344790 * 2 * 8192.0);  // 4104 bytes: two blocks
  EXPECT_EQ(stop_message([&] { transport::check_disk_space(need, 5e9); }),
            "ERROR transport: the contact self-energies and the record files of one pass need up to 16.9 GB "
            "(store 11.3 GB, record files 5.65 GB); the file system of the working directory has 5 GB free\n");
  transport::check_disk_space(need, need.store + need.records);  // just enough
}

// The store that a rebuild removes gives its space back.
TEST(DiskSpace, RebuiltStoreCountsTheOldOneAsFree) {
  testing_support::TempWorkingDir dir;
  const double block = transport::working_directory_space().block;
  const transport::TransportGrid g = small_grid(2);
  const transport::CallFiles need = transport::call_file_bytes(g, 3, 2, true, block);
  const double total = need.store + need.records;
  const double short_by = 100.0;
  EXPECT_NE(stop_message([&] { transport::check_call_disk_space(g, 3, 2, true, total - short_by); }), "");
  std::filesystem::create_directory("SelfEneR");
  testing_support::write_file("SelfEneR/SelfEneR_000000_000001.dat", std::string(200, 'x'));
  transport::check_call_disk_space(g, 3, 2, true, total - short_by);
  // A loaded store stays: it gives nothing back.
  const double records = transport::call_file_bytes(g, 3, 2, false, block).records;
  EXPECT_NE(stop_message([&] { transport::check_call_disk_space(g, 3, 2, false, records - short_by); }), "");
}

}  // namespace
