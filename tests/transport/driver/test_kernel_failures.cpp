// How the transport driver and its kernels stop: storage that cannot be
// had names the matrix on standard error; a kernel that meets a singular
// block returns the inversion's status, and the driver stops with the
// inversion message on the sink it was given. Device sizes are bounded by
// the atom capacity, so the storage rows are shown with requests far beyond
// any machine's memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "support/stop_message.h"
#include "transport/driver/device_partition.h"
#include "transport/driver/point_workspace.h"
#include "transport/junction.h"
#include "transport/negf/device_green.h"
#include "transport/negf/surface_green.h"

using namespace cmn;
using namespace transport;

namespace {

// 10^12 complex elements: 16 TB.
constexpr int huge = 1000000;

// The partition of a device of n orbitals and one contact of ncdim orbitals.
DevicePartition partition(int n, int ncdim) {
  DevicePartition p;
  p.contacts = {ContactShape{ncdim, 0, false}};
  p.cstart = {n + 1};
  p.cend = {n + ncdim};
  p.contact_offset = {n};
  p.ncdimmax = ncdim;
  p.mstart = 1;
  p.mend = n;
  return p;
}

}  // namespace

TEST(TransportStorage, ExhaustedMemoryNamesTheMatrix) {
  struct Case {
    const char* what;
    std::function<void()> allocate;
    std::string message;
  };
  StringSink out;
  KernelWorkspace ws;
  // The kernels' scratch matrices are reported by the workspace; the call
  // stops with the report (as run_transport does).
  auto scratch = [&ws](Slot s) {
    return [&ws, s] { cmn::stop_on_allocation_failure([&] { ws.scratch(s, huge, huge); }); };
  };
  const std::vector<Case> cases = {
      {"surface Green's functions of the contacts",
       [] {
         PointWorkspace({1, 2, huge, false});
       },
       "no space for allocation (GS)"},
      {"contact self-energies",
       [] {
         PointWorkspace({huge, 2, 1, false});
       },
       "no space for allocation (SelfEneR)"},
      {"device block", [&] { extract_blocks(partition(huge, 1), huge, huge + 1, nullptr, nullptr, out); },
       "no space for allocation (HM)"},
      {"contact block", [&] { extract_blocks(partition(1, huge), 1, huge + 1, nullptr, nullptr, out); },
       "no space for allocation (HC)"},
      {"self-energy product", scratch(Slot::tau), "no space for allocation (TG)"},
      {"self-energy product, transposed", scratch(Slot::tau_g), "no space for allocation (TG)"},
      {"lower grid neighbour", scratch(Slot::left), "no space for allocation (Gless_left)"},
      {"upper grid neighbour", scratch(Slot::right), "no space for allocation (Gless_right)"},
      {"lesser self-energy of the selected contact", scratch(Slot::aux_a), "no space for allocation (ImagSelf1)"},
      {"greater self-energy of the selected contact", scratch(Slot::aux_b), "no space for allocation (ImagSelf2)"},
      {"total lesser self-energy", scratch(Slot::aux_c), "no space for allocation (SelfLessC)"},
      {"total greater self-energy", scratch(Slot::aux_d), "no space for allocation (SelfGreatC)"},
      {"first trace product", scratch(Slot::aux_product), "no space for allocation (GT)"},
      {"second trace product", scratch(Slot::aux_result), "no space for allocation (GT2)"},
      {"retarded function's work matrix", scratch(Slot::sigma), "no space for allocation (kernel workspace)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testing_support::stop_message(c.allocate), c.message + "\n");
  }
  EXPECT_TRUE(out.str().empty());
}

// The kernels report a singular block and leave the decision to their
// caller: nothing is written.
TEST(TransportKernels, SingularBlocksReturnTheInversionStatus) {
  struct Case {
    const char* what;
    std::function<InversionStatus()> call;
  };
  KernelWorkspace ws;
  // Zero blocks at z = 0: z S - H is the zero matrix.
  const int n = 2;
  const ComplexStack zero_stack(n, n, 2), zero_contact(4, 4, 1);
  Mat<std::complex<double>> zero(n, n), green(n, n);
  ComplexStack gs(4, 4, 1);
  const ContactShape decimated{4, 0, false};
  const Case cases[] = {
      {"retarded Green's function", [&] { return greenr(0.0, zero_stack, zero, zero, zero, green, ws); }},
      {"principal layers of a contact",
       [&] {
         return surface_green(0.0, zero_contact, zero_contact, gs, {&decimated, 1}, ws).inversion;
       }},
      {"decimation",
       [&] { return decimation2(0.0, zero_contact.plane(1), zero_contact.plane(1), 1, 3, 2, green, ws).status; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStdout();
    const InversionStatus status = c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status.part, 1);
    EXPECT_EQ(status.info, 1);
  }
}

// A singular block inside a grid point ends the transport call: the
// inversion message (with, for a contact's surface function, a line naming
// the point, the contact and the likely cause) ends the sink the driver was given,
// written once, nothing goes straight to standard output, and the run
// stops as an error, also when the points run on several threads. The grid
// (no temperature, no modes, eta = 0) is five points from efermi - 0.01 to
// efermi Hartree, so z S - H is singular at its first point E = 0 for a
// contact without hopping (on-site energy 0) and, at E = 0.01, for the
// device orbital of that on-site energy, which nothing couples.
TEST(TransportDriver, SingularBlockInAGridPointStopsOnTheDriversSink) {
  struct Case {
    const char* what;
    double efermi;
    double contact_hopping;
    const char* reached;      // a line printed before the stop
    const char* not_reached;  // a line that would have followed
    std::string where;        // the line after the inversion's, naming the place and the cause
  };
  const Case cases[] = {
      {"a contact's principal layer, while the store is built", 0.01, 0.0, "Computation of Contact Self Energies...",
       "Self Energies computed",
       " at grid point 0 (E = 0 eV), the surface Green's function of contact 1; eta = 0 eV (LAYER.DEF) is likely "
       "too small for the decimation there\n"},
      {"the device's retarded function, in the Born loop", 0.02, -0.05, "Lowest order el-ph interaction",
       "POWER STATISTICS:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempWorkingDir dir;
    testing_support::write_file("Jq.dat", "");
    transport_testing::Junction j;
    j.onsite = 0.01;
    j.tdev = 0.0;
    j.tc = 0.0;
    j.t = c.contact_hopping;
    TransportLayer layer = j.layer(0.01);
    layer.efermi = c.efermi;
    layer.estep = 0.0025;
    layer.eta = 0.0;
    StringSink out;
    int status = -1;
    ::testing::internal::CaptureStdout();
    try {
      j.run_into(out, layer, 0.0, 300.0, {4, std::size_t(1) << 30});
    } catch (const ProgramStop& stop) {
      status = stop.status;
    }
    TextFile::standard_output().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 1);
    const std::string message = " ERROR in INVERSION part 1           1\n" + c.where;
    const std::string text = out.str();
    ASSERT_GE(text.size(), message.size()) << text;
    EXPECT_EQ(text.substr(text.size() - message.size()), message) << text;
    EXPECT_EQ(text.find("ERROR"), text.size() - message.size() + 1) << text;
    EXPECT_NE(text.find("Total N. of steps=           4"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reached), std::string::npos) << text;
    EXPECT_EQ(text.find(c.not_reached), std::string::npos) << text;
  }
}

// A contact whose surface Green's function no route makes satisfy its
// defining equation (here a negative overlap, for which no retarded
// function exists) ends the call while the store is built: an error naming
// the contact, the grid point and the check's figures.
TEST(TransportDriver, SurfaceFunctionThatFailsItsCheckStopsTheCall) {
  testing_support::TempWorkingDir dir;
  testing_support::write_file("Jq.dat", "");
  transport_testing::Junction j;
  j.contact_overlap = -1.0;
  const std::string message = testing_support::stop_message([&] { j.run(j.layer(0.01), 0.0, 300.0); });
  EXPECT_EQ(message.rfind("ERROR transport: the surface Green's function of contact 1 at grid point 0 (E = ", 0), 0u)
      << message;
  for (const char* part : {"does not satisfy its defining equation", "relative residual ", "(at most 1e-09)",
                           "its spectral function is not positive",
                           "; eta = 2.72114e-06 eV (LAYER.DEF) is likely too small for the decimation there"})
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
}

// The table of device molecular orbitals (a fictitious first contact and a
// selected mode) needs the generalized eigenproblem of the device block; an
// overlap that is not positive definite stops the call before the table is
// written, instead of a table made of whatever the solver left.
TEST(TransportDriver, DeviceOrbitalsThatCannotBeFormedStop) {
  testing_support::TempWorkingDir dir;
  testing_support::write_file("Jq.dat", "1e11\n");
  std::filesystem::create_directory("COUPL");
  transport_testing::Junction j;
  j.overlap = -1.0;
  j.freq = {0.01};
  j.coupling.assign(std::size_t(j.nd) * j.nd, 0.0);
  j.modes = {ModeLine{1, 1, 0}};
  TransportLayer layer = j.layer(0.0);
  layer.iatc(3, 1) = layer.iatc(2, 1);  // contact 1 fictitious
  // The solver's code 2n + 1: the leading minor of order 1 is negative.
  EXPECT_EQ(testing_support::stop_message([&] { j.run(layer, 0.0, 300.0); }),
            "transport: the molecular orbitals of the device cannot be formed (eigen-solver code 5)\n");
  EXPECT_FALSE(std::filesystem::exists("COUPL/COUPLDMO_Mol.DAT"));
}

// A store left by an earlier call whose values, within every bound of a
// contact's self-energy, make the device's Green's function singular: the
// inversion message names the grid point and the store's files. Grid point
// 0 of the junction lies at E = -0.01 Hartree with eta = 0.5, and contact
// 1's stored values there make z S - H - Sigma the matrix of rank 1 whose
// elements are all 0.25 + 0.5 i (sums that are exact in binary).
TEST(TransportDriver, SingularFunctionOnStoredSelfEnergiesNamesTheFiles) {
  testing_support::TempWorkingDir dir;
  testing_support::write_file("Jq.dat", "");
  transport_testing::Junction j;
  j.onsite = 0.0;
  j.tdev = -0.05;
  TransportLayer layer = j.layer(0.01);
  layer.efermi = 0.0;
  layer.estep = 0.0025;
  layer.eta = 0.5;
  j.run(layer, 0.0, 300.0);
  testing_support::write_file("SelfEneR/SelfEneR_000000_000001.dat",
                              " (-0.26,0.0)\n (-0.2,-0.5)\n (-0.2,-0.5)\n (-0.26,0.0)\n");
  testing_support::write_file("SelfEneR/SelfEneR_000000_000002.dat",
                              " (0.0,0.0)\n (0.0,0.0)\n (0.0,0.0)\n (0.0,0.0)\n");
  layer.calcselfener = 0;
  StringSink out;
  int status = -1;
  try {
    j.run_into(out, layer, 0.0, 300.0, {4, std::size_t(1) << 30});
  } catch (const ProgramStop& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  const std::string message =
      " ERROR in INVERSION part 1           2\n at grid point 0 (E = -0.272114 eV), the device's Green's function "
      "with the stored self-energies SelfEneR/SelfEneR_000000_000001.dat, SelfEneR/SelfEneR_000000_000002.dat\n";
  const std::string text = out.str();
  ASSERT_GE(text.size(), message.size()) << text;
  EXPECT_EQ(text.substr(text.size() - message.size()), message) << text;
}

// A broadening so small that its inverse leaves the range of a double: at
// grid point 0, E = 0, the on-site energy of the contacts' chains (principal
// layers of one atom), the decimation inverts z - 0 = i eta, which
// overflows. The self-energies are
// checked where they are computed: the call stops naming the grid point,
// the contact and eta, before the store of the call before is replaced,
// with nothing of its own left behind.
TEST(TransportDriver, SelfEnergyBeyondADoubleStopsTheStoreBuild) {
  namespace fs = std::filesystem;
  testing_support::TempWorkingDir dir;
  testing_support::write_file("Jq.dat", "");
  transport_testing::Junction j;
  j.ncat = 2;
  TransportLayer layer = j.layer(0.01);
  layer.efermi = 0.01;
  layer.estep = 0.0025;
  j.run(layer, 0.0, 300.0);
  const std::string stored = testing_support::read_file("SelfEneR/SelfEneR_000000_000001.dat");
  const std::string current = testing_support::read_file("current/current.dat");
  layer.eta = 1e-320;
  StringSink out;
  // 1e-320 Hartree is a subnormal number: 2.72112e-319 eV to six digits.
  EXPECT_EQ(testing_support::stop_message([&] {
              j.run_into(out, layer, 0.0, 300.0, {4, std::size_t(1) << 30});
            }),
            "ERROR transport: the self-energy of contact 1 at grid point 0 (E = 0 eV) is not finite; eta = "
            "2.72112e-319 eV (LAYER.DEF) is likely too small for the contact's surface Green's function there\n");
  EXPECT_EQ(testing_support::read_file("SelfEneR/SelfEneR_000000_000001.dat"), stored);
  EXPECT_EQ(testing_support::read_file("current/current.dat"), current);
  for (const char* left : {"SelfEneR.new", "GL", "GG"}) EXPECT_FALSE(fs::exists(left)) << left;
}
