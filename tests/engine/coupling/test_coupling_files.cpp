// The files of the coupling stage: the COUPLMAT record files byte for byte,
// their threshold and round trip, the refusal of a record outside the
// matrix, and the two per-orbital tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text/record_file.h"
#include "engine/coupling/coupling_files.h"
#include "support/stop_message.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class CouplingFiles : public ::testing::Test {
 protected:
  TempWorkingDir dir_;
};

// The bytes of one record (i, j, v) as the file layout fixes them.
std::string record_bytes(std::int32_t i, std::int32_t j, double v) {
  std::string s;
  auto put = [&s](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>(b[k]));  // the host is little endian
  };
  const std::int32_t length = 16;
  put(&length, 4);
  put(&i, 4);
  put(&j, 4);
  put(&v, 8);
  put(&length, 4);
  return s;
}

Mat<double> symmetric(int n, std::initializer_list<std::array<double, 3>> lower) {
  Mat<double> c(n, n);
  for (const auto& e : lower) {
    c(int(e[0]), int(e[1])) = e[2];
    c(int(e[1]), int(e[0])) = e[2];
  }
  return c;
}

}  // namespace

TEST_F(CouplingFiles, NamesCarryTheModeInFourDigits) {
  EXPECT_EQ(couplmat_name(7), "COUPL/COUPLMAT0007.DAT");
  EXPECT_EQ(couplmat_name(1234), "COUPL/COUPLMAT1234.DAT");
  EXPECT_EQ(mode_digits(42), "0042");
}

TEST_F(CouplingFiles, MatrixFileHoldsTheLowerTriangleAboveTheThreshold) {
  // Diagonal elements count like the others; 1e-12 exactly is left out,
  // the next representable values above it are kept, signs included.
  const Mat<double> c = symmetric(
      3, {{1, 1, 0.25}, {2, 1, 1e-12}, {2, 2, -1.0000001e-12}, {3, 1, -1e-12}, {3, 2, 1.0000001e-12}, {3, 3, -3.5}});
  write_coupling_matrix(7, c);
  ASSERT_TRUE(fs::is_directory("COUPL"));
  EXPECT_EQ(read_file("COUPL/COUPLMAT0007.DAT"), record_bytes(1, 1, 0.25) + record_bytes(2, 2, -1.0000001e-12) +
                                                     record_bytes(3, 2, 1.0000001e-12) + record_bytes(3, 3, -3.5));
}

TEST_F(CouplingFiles, ZeroMatrixReplacesAnEarlierFileByAnEmptyOne) {
  write_coupling_matrix(3, symmetric(2, {{1, 1, 1.0}, {2, 1, 0.5}}));
  ASSERT_FALSE(read_file("COUPL/COUPLMAT0003.DAT").empty());
  write_coupling_matrix(3, Mat<double>(2, 2));
  EXPECT_TRUE(fs::exists("COUPL/COUPLMAT0003.DAT"));
  EXPECT_EQ(fs::file_size("COUPL/COUPLMAT0003.DAT"), 0u);

  Mat<double> loaded(2, 2);
  loaded(1, 2) = 9.0;  // cleared by the load
  ASSERT_TRUE(load_coupling_matrix(3, 1.0, 1, loaded));
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(loaded(i, j), 0.0);
}

TEST_F(CouplingFiles, LoadedMatrixIsSymmetricTimesScaleAndDegeneracy) {
  // Written with scale s already in the values, loaded with scale s and
  // degeneracy 2: the file's values carry s twice and the degeneracy once.
  const double s = 0.5;
  const Mat<double> c = symmetric(4, {{1, 1, 0.1 * s}, {3, 1, -0.2 * s}, {4, 2, 0.3 * s}, {4, 4, 0.4 * s}});
  write_coupling_matrix(12, c);
  Mat<double> loaded(4, 4);
  ASSERT_TRUE(load_coupling_matrix(12, s, 2, loaded));
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(loaded(i, j), c(i, j) * s * 2) << i << "," << j;
      EXPECT_EQ(loaded(i, j), loaded(j, i));
    }
}

TEST_F(CouplingFiles, MissingFileIsReportedAndLeavesAZeroMatrix) {
  Mat<double> loaded(2, 2);
  loaded(2, 2) = 1.0;
  EXPECT_FALSE(load_coupling_matrix(5, 1.0, 1, loaded));
  EXPECT_EQ(loaded(2, 2), 0.0);
}

TEST_F(CouplingFiles, RecordOutsideTheMatrixIsRefusedWithFileAndRecord) {
  struct Case {
    std::int32_t i, j;
    const char* message;
  };
  const Case cases[] = {
      {4, 1, "ERROR COUPL/COUPLMAT0002.DAT record 2: index (4, 1) outside 1..3\n"},
      {2, 0, "ERROR COUPL/COUPLMAT0002.DAT record 2: index (2, 0) outside 1..3\n"},
      {-1, 1, "ERROR COUPL/COUPLMAT0002.DAT record 2: index (-1, 1) outside 1..3\n"},
  };
  fs::create_directories("COUPL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_file("COUPL/COUPLMAT0002.DAT", record_bytes(1, 1, 0.5) + record_bytes(c.i, c.j, 0.25));
    Mat<double> loaded(3, 3);
    EXPECT_EQ(testing_support::stop_message([&] { load_coupling_matrix(2, 1.0, 1, loaded); }), c.message);
  }
}

TEST_F(CouplingFiles, TruncatedRecordIsAnErrorOfTheRecordLayer) {
  fs::create_directories("COUPL");
  write_file("COUPL/COUPLMAT0001.DAT", record_bytes(1, 1, 0.5).substr(0, 18));
  Mat<double> loaded(2, 2);
  EXPECT_THROW(load_coupling_matrix(1, 1.0, 1, loaded), RecordError);
}

TEST_F(CouplingFiles, OrbitalTablesHaveOneLinePerOrbital) {
  // Three orbitals, a two-orbital device block starting at orbital 2, two
  // modes. u_i^T C u_i on the block: C1 = diag(1, -2), C2 = [[0, 1], [1, 0]].
  Mat<double> u(3, 3);
  const double cols[3][3] = {{1.0, 0.5, -0.5}, {0.0, 1.0, 0.0}, {0.3, 0.0, 2.0}};
  for (int i = 1; i <= 3; ++i)
    for (int r = 1; r <= 3; ++r) u(r, i) = cols[i - 1][r - 1];
  const std::vector<CouplingMatrix> c = {std::make_shared<Mat<double>>(symmetric(2, {{1, 1, 1.0}, {2, 2, -2.0}})),
                                         std::make_shared<Mat<double>>(symmetric(2, {{2, 1, 1.0}}))};
  const std::vector<double> ev = {-0.5, 0.01, 1.25};
  fs::create_directories("COUPL");
  write_coupldmo(ev, u, 2, c);
  // Orbital 1: block (0.5, -0.5): 0.25 - 0.5 = -0.25 and 2 * 0.5 * -0.5.
  // Orbital 2: block (1, 0): 1 and 0. Orbital 3: block (0, 2): -8 and 0.
  EXPECT_EQ(read_file("COUPL/COUPLDMO.DAT"),
            " -13.606 2.500E-01 5.000E-01\n"
            "   0.272 1.000E+00 0.000E+00\n"
            "  34.014 8.000E+00 0.000E+00\n");

  Mat<double> mo(3, 2);
  mo(1, 1) = -0.125;
  mo(2, 2) = 12.3456;
  mo(3, 1) = 1e-4;
  write_couplmo(ev, mo);
  EXPECT_EQ(read_file("COUPL/COUPLMO.DAT"),
            "  -0.500   0.125   0.000\n"
            "   0.010   0.000  12.346\n"
            "   1.250   0.000   0.000\n");
}
