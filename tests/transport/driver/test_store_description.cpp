// The description beside a store of contact self-energies, and the check of
// a store against the call that loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/driver/store_description.h"

namespace {

using testing_support::stop_message;
using testing_support::TempWorkingDir;
using testing_support::write_file;

// The call that builds the store and, changed case by case, the call that loads it. Contact 1
// spans orbitals 5..10 with a bound layer of 2 and is not fictitious; contact 2 spans 11..16, has
// no bound layer and is fictitious.
struct Call {
  transport::TransportGrid grid;
  std::vector<transport::ContactShape> contacts = {{6, 2, false}, {6, 0, true}};
  std::vector<int> cstart = {5, 11}, cend = {10, 16};
  transport::StoreShape shape() const { return {&grid, 0.001, 4, contacts, cstart, cend}; }
  Call() {
    // Twenty steps give 21 points in the file ("grid points = 21"). The first energy is written
    // with 17 significant digits, as -0.20000000000000001.
    grid.ntot = 20;
    grid.emin_ex = -0.2;
    grid.estep = 0.01;
  }
};

// Every refusal message is this prefix, then the differences joined by "; ", then `again`.
const std::string refused =
    "ERROR SelfEneR/DESCRIPTION.txt: the stored self-energies belong to another grid or "
    "other contacts (";
const std::string again = "); compute them again with calcselfener 1\n";

TEST(StoreDescription, LayoutOfTheFile) {
  TempWorkingDir dir;
  std::filesystem::create_directory("SelfEneR");
  const Call call;
  transport::write_store_description(call.shape(), "SelfEneR");
  // Each entry is one "name = value" line. The three lines of each contact follow in contact
  // order, and a fictitious flag is written as T or F.
  EXPECT_EQ(testing_support::read_file(transport::store_description_file),
            "grid points = 21\nfirst energy (Hartree) = -0.20000000000000001\nenergy step (Hartree) = "
            "0.01\neta (Hartree) = 0.001\ndevice orbitals = 4\ncontacts = 2\ncontact 1 orbitals = 5..10\n"
            "contact 1 bound layer orbitals = 2\ncontact 1 fictitious = F\ncontact 2 orbitals = 11..16\n"
            "contact 2 bound layer orbitals = 0\ncontact 2 fictitious = T\n");
  EXPECT_TRUE(transport::check_store_description(call.shape()));
}

// A store is taken only with the description of the call that loads it;
// one without a description is an older store, used unchecked.
TEST(StoreDescription, StoreOfAnotherCallIsRefusedNamingWhatDiffers) {
  // An empty `differences` means the loading call must be accepted. Otherwise it names each entry
  // as "store value in the store, call value in this call".
  struct Case {
    const char* what;
    void (*change)(Call&);    // the loading call against the one that built the store
    std::string differences;  // "" : accepted
  };
  const Case cases[] = {
      {"the same call", [](Call&) {}, ""},
      {"another step and one point fewer",
       [](Call& c) {
         // Only the step and the point count change, so the first energy is not listed. Twenty
         // points in this call against 21 in the store shows the count is ntot + 1.
         c.grid.estep = 0.02;
         c.grid.ntot = 19;
       },
       "grid points: 21 in the store, 20 in this call; energy step (Hartree): 0.01 in the store, 0.02 in this call"},
      {"a bound layer moved", [](Call& c) { c.contacts[0].mbound_end = 3; },
       "contact 1 bound layer orbitals: 2 in the store, 3 in this call"},
      {"a contact fewer",
       [](Call& c) {
         // All three vectors lose the same contact, so they stay aligned. Each of contact 2's
         // entries then reads "none in this call".
         c.contacts.pop_back();
         c.cstart.pop_back();
         c.cend.pop_back();
       },
       "contacts: 2 in the store, 1 in this call; contact 2 orbitals: 11..16 in the store, none in this call; "
       "contact 2 bound layer orbitals: 0 in the store, none in this call; contact 2 fictitious: T in the store, "
       "none in this call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempWorkingDir dir;
    std::filesystem::create_directory("SelfEneR");
    transport::write_store_description(Call().shape(), "SelfEneR");
    Call loading;
    c.change(loading);
    if (c.differences.empty())
      EXPECT_TRUE(transport::check_store_description(loading.shape()));
    else
      EXPECT_EQ(stop_message([&] { transport::check_store_description(loading.shape()); }),
                refused + c.differences + again);
  }
}

TEST(StoreDescription, DamagedOrMissingDescription) {
  TempWorkingDir dir;
  std::filesystem::create_directory("SelfEneR");
  const Call call;
  // With no description the check returns false and does not stop the call.
  EXPECT_FALSE(transport::check_store_description(call.shape()));
  // Every entry twice: no entry differs, the text does.
  const std::string text = transport::store_description(call.shape());
  // The doubled text has no entry whose value differs, so only the check of repetition and order
  // can refuse it.
  write_file(transport::store_description_file, text + text);
  EXPECT_EQ(stop_message([&] { transport::check_store_description(call.shape()); }),
            refused + "its entries are repeated or out of order" + again);
  // Cut short before its last entry (a run killed while writing it).
  write_file(transport::store_description_file, text.substr(0, text.rfind("contact 2 fictitious")));
  // An entry missing from a shortened file is reported as "none in the store".
  EXPECT_EQ(stop_message([&] { transport::check_store_description(call.shape()); }),
            refused + "contact 2 fictitious: none in the store, T in this call" + again);
}

}  // namespace
