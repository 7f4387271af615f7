// Partition of the structure into device, contacts and couplings: the
// report lines and the blocks taken from the lower triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "transport/driver/device_partition.h"

using namespace cmn;

namespace {

using transport::DevicePartition;
using transport::PartitionInput;

// Atoms with 4, 1, 4, 4, 1, 9, 1, 1 orbitals.
const std::vector<int> ind{0, 4, 5, 9, 13, 14, 23, 24, 25};

TEST(DevicePartition, ReportAndShapes) {
  // Device atoms 1-2; contact 1 atoms 3-5 with bound layer 3-4; contact 2
  // atoms 6-8 without a bound layer; contact 3 fictitious (bound layer to
  // its last atom, starting past its first).
  PartitionInput in{3, {{3, 5, 4}, {6, 8, 6}, {7, 8, 8}}, 1, 2};
  StringSink out;
  const DevicePartition p = transport::partition_structure(in, ind, out);
  EXPECT_EQ(out.str(),
            "BOUND LAYER #  1\n"
            "---Atom start =    3\n"
            "--------------- MAT start  =     6\n"
            "---Atom end =    4\n"
            "--------------- MAT end    =    13\n"
            "CONTACT #  1\n"
            "---Atom start =    5\n"
            "--------------- MAT start  =    14\n"
            "---Atom end =    5\n"
            "--------------- MAT end    =    14\n"
            "CONTACT #  2\n"
            "---Atom start =    7\n"
            "--------------- MAT start  =    24\n"
            "---Atom end =    8\n"
            "--------------- MAT end    =    25\n"
            "FICTICIOUS CONTACT #  3\n"
            "---Atom start =    7\n"
            "--------------- MAT start  =    24\n"
            "---Atom end =    8\n"
            "--------------- MAT end    =    25\n"
            "MOLECULE\n"
            "---Atom start =    1\n"
            "--------------- MAT start  =     1\n"
            "---Atom end =    2\n"
            "--------------- MAT end    =     5\n"
            "  \n");
  ASSERT_EQ(p.contacts.size(), 3u);
  EXPECT_EQ(p.contacts[0].ncdim, 9);
  EXPECT_EQ(p.contacts[0].mbound_end, 8);
  EXPECT_FALSE(p.contacts[0].fictcont);
  EXPECT_EQ(p.contacts[1].ncdim, 11);
  EXPECT_EQ(p.contacts[1].mbound_end, 0);
  // Fictitious with a bound layer beyond its first atom: the bound layer is the whole block.
  EXPECT_TRUE(p.contacts[2].fictcont);
  EXPECT_EQ(p.contacts[2].ncdim, 2);
  EXPECT_EQ(p.contacts[2].mbound_end, 2);
  EXPECT_EQ(p.cstart, (std::vector<int>{6, 15, 24}));
  EXPECT_EQ(p.cend, (std::vector<int>{14, 25, 25}));
  EXPECT_EQ(p.ncdimmax, 11);
  EXPECT_EQ(p.mstart, 1);
  EXPECT_EQ(p.mend, 5);
}

TEST(DevicePartition, ClusterModeHasNoContactOrbitals) {
  PartitionInput in{2, {{0, 0, 0}, {0, 0, 0}}, 1, 3};
  StringSink out;
  const DevicePartition p = transport::partition_structure(in, ind, out);
  EXPECT_EQ(out.str().substr(0, out.str().find("MOLECULE")), "CLUSTER\n");
  for (const auto& c : p.contacts) {
    EXPECT_EQ(c.ncdim, 1);
    EXPECT_EQ(c.mbound_end, 0);
    EXPECT_FALSE(c.fictcont);
  }
  EXPECT_EQ(p.ncdimmax, 1);
  EXPECT_EQ(p.cstart, (std::vector<int>{0, 0}));
  // No coupling and no contact block element is taken.
  const int ndim = 9;
  std::vector<double> h(ndim * ndim, 1.0), s(ndim * ndim, 1.0);
  const transport::DeviceBlocks b = transport::extract_blocks(p, 9, ndim, h.data(), s.data(), out);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(b.tm.plane(k)(1, 1), 0.0);
    EXPECT_EQ(b.hc.plane(k)(1, 1), 0.0);
  }
}

// hmat(j,i) = 100 j + i in the lower triangle, a marker in the upper one,
// which must never be read.
std::vector<double> marked(int n, double offset) {
  std::vector<double> m(std::size_t(n) * n, -999.0);
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) m[std::size_t(i - 1) * n + (j - 1)] = 100.0 * j + i + offset;
  return m;
}

TEST(DevicePartition, BlocksFromTheLowerTriangles) {
  // Orbitals: device 1-2, contact 1 on 3-4, contact 2 on 5-6 (one orbital per atom).
  const std::vector<int> ind1{0, 1, 2, 3, 4, 5, 6};
  PartitionInput in{2, {{3, 4, 3}, {5, 6, 5}}, 1, 2};
  StringSink out;
  const DevicePartition p = transport::partition_structure(in, ind1, out);
  const std::vector<double> h = marked(6, 0.0), s = marked(6, 0.5);
  StringSink warnings;
  const transport::DeviceBlocks b = transport::extract_blocks(p, 2, 6, h.data(), s.data(), warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(b.hm(1, 2), 201.0);
  EXPECT_EQ(b.hm(2, 1), 201.0);
  EXPECT_EQ(b.sm(2, 2), 202.5);
  EXPECT_EQ(b.hc.plane(1)(1, 2), 403.0);  // orbitals 3 and 4 of contact 1
  EXPECT_EQ(b.hc.plane(2)(2, 1), 605.0);
  EXPECT_EQ(b.tm.plane(1)(1, 1), 301.0);  // device orbital 1, contact orbital 3
  EXPECT_EQ(b.st.plane(2)(2, 2), 602.5);  // device orbital 2, contact orbital 6
  EXPECT_EQ(b.tm.plane(2)(1, 2), 601.0);

  // A contact numbered before the device: one pair of warning lines per
  // element, and the couplings are taken all the same.
  PartitionInput first{2, {{1, 2, 1}, {5, 6, 5}}, 3, 4};
  const DevicePartition q = transport::partition_structure(first, ind1, out);
  warnings.clear();
  const transport::DeviceBlocks c = transport::extract_blocks(q, 2, 6, h.data(), s.data(), warnings);
  std::string pair =
      " WARNING!!! The HAM OR OVR MAT IS NOT WELL DEFINED\n CONTACTS ATOMS SHOULD GO AFTER MOLECULAR ATOMS\n";
  EXPECT_EQ(warnings.str(), pair + pair + pair + pair);
  EXPECT_EQ(c.tm.plane(1)(1, 2), 302.0);  // device orbital 3 (index 1), contact orbital 2
  EXPECT_EQ(c.st.plane(1)(2, 1), 401.5);
}

// The device orbitals that couple to each contact, from the first to the
// last (the block that holds the contact's self-energy): an element other
// than 0 in either matrix counts, also with the contact numbered first.
TEST(DevicePartition, CoupledDeviceOrbitalsSpanTheNonZeroCouplings) {
  // Orbitals: device 1-4, contact 1 on 5-6, contact 2 on 7-8.
  const std::vector<int> ind1{0, 1, 2, 3, 4, 5, 6, 7, 8};
  const int n = 8;
  std::vector<double> h(n * n, 0.0), s(n * n, 0.0);
  const auto lower = [n](std::vector<double>& m, int j, int i) -> double& {
    return m[std::size_t(i - 1) * n + (j - 1)];
  };
  lower(h, 5, 2) = -0.1;  // contact 1 to device orbitals 2 and 3
  lower(s, 6, 3) = 0.05;
  lower(h, 8, 4) = -0.2;  // contact 2 to device orbital 4 alone
  lower(h, 3, 1) = 1.0;   // within the device: no coupling
  StringSink out;
  const DevicePartition p = transport::partition_structure({2, {{5, 6, 5}, {7, 8, 7}}, 1, 4}, ind1, out);
  EXPECT_EQ(transport::coupled_device_orbitals(p, n, h.data(), s.data()), (std::vector<int>{2, 1}));
  lower(h, 5, 2) = 0.0;
  lower(s, 6, 3) = 0.0;
  lower(h, 7, 1) = -0.3;  // contact 2 to device orbitals 1..4; contact 1 to none
  EXPECT_EQ(transport::coupled_device_orbitals(p, n, h.data(), s.data()), (std::vector<int>{0, 4}));
  // Contact 1 on orbitals 1-2, before the device on 3-6.
  std::vector<double> g(n * n, 0.0), t(n * n, 0.0);
  lower(g, 4, 2) = -0.1;  // device orbital 2 of 4 (global 4)
  lower(t, 6, 1) = 0.02;  // device orbital 4 (global 6)
  const DevicePartition q = transport::partition_structure({2, {{1, 2, 1}, {7, 8, 7}}, 3, 6}, ind1, out);
  EXPECT_EQ(transport::coupled_device_orbitals(q, n, g.data(), t.data()), (std::vector<int>{3, 0}));
  // A cluster: no orbital is a contact's.
  const DevicePartition c = transport::partition_structure({2, {{0, 0, 0}, {0, 0, 0}}, 1, 4}, ind1, out);
  EXPECT_EQ(transport::coupled_device_orbitals(c, n, h.data(), s.data()), (std::vector<int>{0, 0}));
}

// Element (j, i), j >= i, of a lower triangle: a value of its own for every
// pair and block; the upper triangle holds a marker that must not be read.
std::vector<double> numbered(int n, double offset) {
  std::vector<double> m(std::size_t(n) * n, -999.0);
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) m[std::size_t(i - 1) * n + (j - 1)] = double(n) * j + i + offset;
  return m;
}

// Every element of a block against the value the definition gives it.
void expect_block(const cmn::ConstComplexView& got, const std::function<double(int, int)>& expected, const char* what) {
  int wrong = 0;
  for (int c = 1; c <= got.cols(); ++c)
    for (int r = 1; r <= got.rows(); ++r)
      if (got(r, c) != std::complex<double>(expected(r, c), 0.0) && ++wrong <= 3)
        ADD_FAILURE() << what << "(" << r << ", " << c << ") = " << got(r, c).real() << ", expected " << expected(r, c);
  EXPECT_EQ(wrong, 0) << what;
}

TEST(DevicePartition, LargeBlocksElementByElement) {
  // 700 orbitals, one per atom: contact 1 on 1-40 (numbered before the
  // device, so it warns), device 41-660 (large enough for all cores),
  // contact 2 on 661-700.
  const int ndim = 700, n = 620;
  std::vector<int> ind1(ndim + 1);
  for (int a = 0; a <= ndim; ++a) ind1[std::size_t(a)] = a;
  PartitionInput in{2, {{1, 40, 1}, {661, 700, 661}}, 41, 660};
  StringSink out;
  const DevicePartition p = transport::partition_structure(in, ind1, out);
  const std::vector<double> h = numbered(ndim, 0.0), s = numbered(ndim, 0.25);
  const auto lower = [&](const std::vector<double>& m, int i, int j) {  // global orbitals, either order
    return m[std::size_t(std::min(i, j) - 1) * ndim + std::size_t(std::max(i, j) - 1)];
  };
  StringSink warnings;
  const transport::DeviceBlocks b = transport::extract_blocks(p, n, ndim, h.data(), s.data(), warnings);
  expect_block(
      b.hm, [&](int r, int c) { return lower(h, 40 + r, 40 + c); }, "hm");
  expect_block(
      b.sm, [&](int r, int c) { return lower(s, 40 + r, 40 + c); }, "sm");
  // Contact 1 holds orbitals 1-40, contact 2 orbitals 661-700; both blocks are 40 x 40.
  expect_block(
      b.hc.plane(1), [&](int r, int c) { return lower(h, r, c); }, "hc 1");
  expect_block(
      b.sc.plane(2), [&](int r, int c) { return lower(s, 660 + r, 660 + c); }, "sc 2");
  expect_block(
      b.tm.plane(1), [&](int r, int c) { return lower(h, 40 + r, c); }, "tm 1");
  expect_block(
      b.st.plane(2), [&](int r, int c) { return lower(s, 40 + r, 660 + c); }, "st 2");
  // One pair of warning lines for every (contact 1, device) pair.
  const std::string text = warnings.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 40 * n);
}

}  // namespace
