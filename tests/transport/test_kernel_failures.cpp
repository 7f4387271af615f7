// How the transport driver and its kernels stop: storage that cannot be
// had names the matrix on standard error; a singular block stops with the
// inversion message on standard output. Device sizes are bounded by the
// atom capacity, so the storage rows are shown with requests far beyond
// any machine's memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "junction.h"
#include "support/stop_message.h"
#include "transport/device_green.h"
#include "transport/device_partition.h"
#include "transport/point_workspace.h"
#include "transport/surface_green.h"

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

// Runs `call`, which must end in the program's own stop for an error (exit
// status 1); returns its standard output.
std::string stop_output(const std::function<void()>& call) {
  ::testing::internal::CaptureStdout();
  try {
    call();
    ADD_FAILURE() << "the call did not stop the program";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.status, 1) << "exit status of the stop";
  }
  TextFile::standard_output().flush();
  return ::testing::internal::GetCapturedStdout();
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
  auto scratch = [&ws](Slot s) { return [&ws, s] { ws.scratch(s, huge, huge); }; };
  const std::vector<Case> cases = {
      {"surface Green's functions of the contacts", [] { PointWorkspace(1, 2, huge); }, "no space for allocation (GS)"},
      {"contact self-energies", [] { PointWorkspace(huge, 2, 1); }, "no space for allocation (SelfEneR)"},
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

TEST(TransportKernels, SingularBlocksStopWithTheInversionMessage) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  KernelWorkspace ws;
  // Zero blocks at z = 0: z S - H is the zero matrix.
  const int n = 2;
  const ComplexStack zero_stack(n, n, 2), zero_contact(4, 4, 1);
  Mat<std::complex<double>> zero(n, n), green(n, n);
  ComplexStack gs(4, 4, 1);
  const ContactShape decimated{4, 0, false};
  const Case cases[] = {
      {"retarded Green's function", [&] { greenr(0.0, zero_stack, zero, zero, zero, green, ws); }},
      {"principal layers of a contact",
       [&] { surface_green(0.0, zero_contact, zero_contact, gs, {&decimated, 1}, ws); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stop_output(c.call), " ERROR in INVERSION part 1           1\n");
  }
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
