#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/text/text_error.h"
#include "engine/scc/external_bias.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using namespace testing_support;

namespace {

// A chain along z: contact 1 = atoms 7..9 at z = 0, -1, -2; the device
// atoms 1..6 at z = 1..6; contact 2 = atoms 10..12 at z = 7, 8, 9. All
// atoms at x = y = 0.
class ExternalBias : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int a = 1; a <= 6; ++a) x(3, a) = a;
    for (int a = 7; a <= 9; ++a) x(3, a) = 7 - a;
    for (int a = 10; a <= 12; ++a) x(3, a) = a - 3;
    shift.fill(99.0);  // every entry the routine owns must be set
  }
  // The two-contact LAYER.DEF (bias 0.5 eV along z, pinning) with some
  // lines replaced: {line, text} pairs.
  static void write_layer(std::initializer_list<std::pair<int, std::string>> changes) {
    std::istringstream in(read_file(data_path("definition_files/LAYER.DEF.two_contacts")));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) {
      for (const auto& [line, text] : changes)
        if (line == n) l = text;
      out += l + "\n";
    }
    write_file("LAYER.DEF", out);
  }

  std::string run() {
    out_.clear();
    externalbias(nn, 600, x, shift, out_);
    return out_.str();
  }

  static constexpr int nn = 12;
  static constexpr int bias_line = 10, dir_line = 11, pin_line = 26;
  Coordinates x;
  AtomValues shift;

 private:
  TempWorkingDir dir_;
  StringSink out_;
};

TEST_F(ExternalBias, LinearFieldOnEveryDeviceAtom) {
  write_layer({{bias_line, "1.0"}, {pin_line, "0"}});
  EXPECT_EQ(run(), " nopinning\n");
  const double vb = 0.03675011392535317;  // 1 eV at 27.2108 eV per Hartree
  for (int a = 7; a <= 9; ++a) EXPECT_EQ(shift(a), 0.0) << a;
  for (int a = 10; a <= 12; ++a) EXPECT_NEAR(shift(a), vb, 1e-17) << a;
  // 0 at the first atom of contact 1 (z = 0), vb at that of contact 2 (z = 7).
  for (int a = 1; a <= 6; ++a) EXPECT_NEAR(shift(a), vb * a / 7.0, 1e-16) << a;
  for (int a = 13; a <= 600; ++a) ASSERT_EQ(shift(a), 0.0) << a;
}

TEST_F(ExternalBias, PinningPutsTheDeviceAtTheSecondContact) {
  write_layer({});
  EXPECT_EQ(run(), " pinning\n");
  const double vb = 0.018375056962676585;  // 0.5 eV
  for (int a = 1; a <= 6; ++a) EXPECT_NEAR(shift(a), vb, 1e-17) << a;
  for (int a = 10; a <= 12; ++a) EXPECT_NEAR(shift(a), vb, 1e-17) << a;
  EXPECT_EQ(shift(7), 0.0);
}

TEST_F(ExternalBias, FieldDirections) {
  const double vb = 0.018375056962676585;
  // Direction 4 clears everything, contacts included, after two lines.
  write_layer({{dir_line, "4"}});
  EXPECT_EQ(run(), "  Direction of the field not implemented\n  Bias is set = 0 !\n");
  for (int a = 1; a <= 600; ++a) ASSERT_EQ(shift(a), 0.0) << a;
  // Any other direction keeps the contact potentials, silently, without a field.
  for (const char* dir : {"0", "5"}) {
    SCOPED_TRACE(dir);
    write_layer({{dir_line, dir}});
    EXPECT_EQ(run(), "");
    EXPECT_NEAR(shift(11), vb, 1e-17);
    EXPECT_EQ(shift(3), 0.0);
  }
  // Along y every atom is at 0: the contacts touch in the field direction.
  write_layer({{dir_line, "2"}});
  StringSink out;
  EXPECT_THROW(externalbias(nn, 600, x, shift, out), ProgramStop);
  EXPECT_EQ(out.str(), " ERROR: the contacts touch in the direction of the field\n");
}

TEST_F(ExternalBias, EmptyDeviceRangeKeepsTheContactsOnly) {
  write_layer({{6, "6 1"}});
  EXPECT_EQ(run(), "");  // no pinning line: the field step is left at once
  const double vb = 0.018375056962676585;
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(shift(a), 0.0) << a;
  for (int a = 10; a <= 12; ++a) EXPECT_NEAR(shift(a), vb, 1e-17) << a;
}

TEST_F(ExternalBias, FewerThanTwoContactsGiveNoField) {
  // One contact (atoms 7..9) or none: there is no second contact to raise
  // to the bias or to span a field to, along z or without a direction.
  std::istringstream in(read_file(data_path("definition_files/LAYER.DEF.two_contacts")));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (const char* rows : {"1\n7 9 5\n", "0\n"}) {
    SCOPED_TRACE(rows);
    std::string text = lines[0] + "\n" + lines[1] + "\n" + rows;
    for (std::size_t n = 5; n < lines.size(); ++n) text += lines[n] + "\n";
    write_file("LAYER.DEF", text);
    EXPECT_EQ(run(), "");
    for (int a = 1; a <= 600; ++a) ASSERT_EQ(shift(a), 0.0) << a;
  }
}

TEST_F(ExternalBias, NoBiasWithThreeContactsOrClusterRows) {
  write_file("LAYER.DEF", "title\ntitle\n3\n");
  EXPECT_EQ(run(), " ExternalBias with more than two contact not implemented\n  Bias is set =0 !\n");
  for (int a = 1; a <= 600; ++a) ASSERT_EQ(shift(a), 0.0) << a;

  // Contact rows "0 0 0" name no atom: no potential and no field anywhere.
  write_file("LAYER.DEF", read_file(data_path("definition_files/LAYER.DEF.cluster")));
  EXPECT_EQ(run(), "");
  for (int a = 1; a <= 600; ++a) ASSERT_EQ(shift(a), 0.0) << a;
}

}  // namespace
