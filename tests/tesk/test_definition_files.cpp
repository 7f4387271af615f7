// The readers of the definition files side by side: the layout shared by
// every reader, the energy and bias routines' views and the transport
// driver's, which take different leading parts of the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/text_error.h"
#include "engine/definition_files.h"
#include "support/stop_message.h"
#include "support/test_support.h"
#include "transport/driver/transport_layer.h"

using namespace cmn;
using namespace engine;
using namespace transport;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int nn = 12;  // atoms of the structure the files describe

// Runs each test in a fresh working directory.
class DefinitionFiles : public ::testing::Test {
 protected:
  // The two-contact LAYER.DEF with line `line` replaced (0: unchanged) and
  // cut after `keep` lines (0: all).
  static void write_layer(int line = 0, const std::string& text = "", int keep = 0) {
    std::istringstream in(read_file(data_path("definition_files/LAYER.DEF.two_contacts")));
    std::string out, l;
    for (int n = 1; std::getline(in, l) && (keep == 0 || n <= keep); ++n) out += (n == line ? text : l) + "\n";
    write_file("LAYER.DEF", out);
  }

 private:
  TempWorkingDir dir_;
};

using testing_support::stop_message;

TEST_F(DefinitionFiles, EachReaderTakesItsLinesOfLayerDef) {
  write_layer();
  const EnergyLayer e = read_energy_layer(nn);
  EXPECT_EQ(e.ncont, 2);
  EXPECT_EQ(e.iatc(1, 1), 7);
  EXPECT_EQ(e.iatc(2, 1), 9);
  EXPECT_EQ(e.iatc(3, 1), 7);  // bound-layer end 5 raised to the first atom
  EXPECT_EQ(e.iatc(3, 2), 11);
  EXPECT_EQ(e.iatm(1), 1);
  EXPECT_EQ(e.iatm(2), 6);
  EXPECT_EQ(e.scale, 2.0);  // the comment after the value is ignored

  const BiasLayer b = read_bias_layer(nn);
  EXPECT_EQ(b.ncont, 2);
  EXPECT_EQ(b.iatc(3, 1), 5);  // as read
  EXPECT_EQ(b.iatc(1, 2), 10);
  EXPECT_NEAR(b.vb, 0.5 / 27.2108, 1e-17);
  EXPECT_EQ(b.biasdir, 3);
  EXPECT_EQ(b.pinmode, 1);

  const TransportLayer t = read_transport_layer(nn);
  EXPECT_EQ(t.iatc(3, 1), 7);
  EXPECT_EQ(t.reserved1, 1);
  EXPECT_NEAR(t.estep, 0.01 / 27.2114, 1e-18);
  EXPECT_NEAR(t.bias, 0.5 / 27.2114, 1e-17);
  EXPECT_NEAR(t.eta, 0.001 / 27.2114, 1e-19);
  EXPECT_NEAR(t.efermi, -4.5 / 27.2114, 1e-16);
  EXPECT_EQ(t.readnq0, 1);
  EXPECT_EQ(t.calcselfener, 1);
  EXPECT_EQ(t.maxscb, 5);
  EXPECT_NEAR(t.scbtol, 1e-6, 1e-21);
  EXPECT_EQ(t.maxscpp, 10);
  EXPECT_NEAR(t.popmix, 0.3, 1e-16);
  EXPECT_NEAR(t.scpptol, 1e-5, 1e-20);
  EXPECT_EQ(t.calccurrent, 1);
  EXPECT_EQ(t.readjq, 0);
  // The two readers see the same bias through different conversions.
  EXPECT_NEAR(b.vb / t.bias - 1.0, 2.2e-5, 1e-7);
}

TEST_F(DefinitionFiles, ReadersNeedDifferentLeadingParts) {
  // The energy routine does not parse the grid, broadening and Fermi lines
  // (9, 12, 13) nor anything after the scale (line 14).
  write_layer(9, "no value here", 14);
  EXPECT_EQ(read_energy_layer(nn).scale, 2.0);
  EXPECT_THROW(read_transport_layer(nn), TextError);

  // ncont + 23 lines serve the energy routine and the transport driver;
  // the bias routine also needs the pinning line.
  write_layer(0, "", 25);
  EXPECT_NO_THROW(read_energy_layer(nn));
  EXPECT_EQ(read_transport_layer(nn).readjq, 0);
  EXPECT_THROW(read_bias_layer(nn), EndOfFile);

  // An integer switch written as a real is truncated by the transport
  // driver; the bias routine reads it as a number it does not use.
  write_layer(18, "5.9");
  EXPECT_EQ(read_transport_layer(nn).maxscb, 5);
  EXPECT_EQ(read_bias_layer(nn).pinmode, 1);
}

TEST_F(DefinitionFiles, ThreeContactsStopTheBiasReaderAfterLineThree) {
  write_file("LAYER.DEF", "t\nt\n3\n");
  EXPECT_EQ(read_bias_layer(nn).ncont, 3);
  EXPECT_THROW(read_energy_layer(nn), EndOfFile);  // wants the three contact rows
}

TEST_F(DefinitionFiles, ContactCountShiftsTheLaterLines) {
  // The two-contact file with its count and contact rows replaced: every
  // later line moves with the number of rows.
  struct Case {
    int ncont;
    std::string rows;
  };
  std::istringstream in(read_file(data_path("definition_files/LAYER.DEF.two_contacts")));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (const Case& c : {Case{0, ""}, Case{1, "7 9 0\n"}, Case{3, "7 8 0\n9 10 9\n11 12 0\n"}}) {
    SCOPED_TRACE(c.ncont);
    std::string text = lines[0] + "\n" + lines[1] + "\n" + std::to_string(c.ncont) + "\n" + c.rows;
    for (std::size_t n = 5; n < lines.size(); ++n) text += lines[n] + "\n";
    write_file("LAYER.DEF", text);

    const EnergyLayer e = read_energy_layer(nn);
    EXPECT_EQ(e.ncont, c.ncont);
    EXPECT_EQ(e.iatm(1), 1);
    EXPECT_EQ(e.iatm(2), 6);
    EXPECT_EQ(e.scale, 2.0);
    const TransportLayer t = read_transport_layer(nn);
    EXPECT_NEAR(t.efermi, -4.5 / 27.2114, 1e-16);
    EXPECT_EQ(t.maxscpp, 10);
    EXPECT_EQ(t.calccurrent, 1);
    if (c.ncont >= 1) {
      EXPECT_EQ(e.iatc(3, 1), 7);  // no bound layer: raised to the first atom
      EXPECT_EQ(t.iatc(2, 1), c.ncont == 1 ? 9 : 8);
    }
    if (c.ncont == 3) {
      EXPECT_EQ(t.iatc(1, 3), 11);
      EXPECT_EQ(t.iatc(3, 3), 11);
      EXPECT_EQ(read_bias_layer(nn).biasdir, 0);  // stops after line 3
    } else {
      const BiasLayer b = read_bias_layer(nn);
      EXPECT_EQ(b.biasdir, 3);
      EXPECT_EQ(b.pinmode, 1);
    }
  }
}

TEST_F(DefinitionFiles, ClusterRowsNameNoAtom) {
  write_file("LAYER.DEF", read_file(data_path("definition_files/LAYER.DEF.cluster")));
  const TransportLayer t = read_transport_layer(4);
  EXPECT_EQ(t.iatc(1, 1), 0);
  EXPECT_EQ(t.iatc(3, 2), 0);
  EXPECT_EQ(t.iatm(2), 4);
}

TEST_F(DefinitionFiles, OutOfRangeValuesStopWithFileAndLine) {
  struct Case {
    int line;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {3, "11", "ERROR LAYER.DEF line 3: number of contacts 11 outside 0..10"},
      {3, "-1", "ERROR LAYER.DEF line 3: number of contacts -1 outside 0..10"},
      {4, "7 13 7", "ERROR LAYER.DEF line 4: contact atom 13 outside 1..12"},
      {5, "10 12 -1", "ERROR LAYER.DEF line 5: contact atom -1 outside 0..12"},
      // Outside a cluster a contact starts and ends at real atoms.
      {4, "7 0 5", "ERROR LAYER.DEF line 4: contact atom 0 outside 1..12"},
      {5, "0 12 11", "ERROR LAYER.DEF line 5: contact atom 0 outside 1..12"},
      {5, "0 0 0", "ERROR LAYER.DEF line 5: contact atom 0 outside 1..12"},
      {6, "0 6", "ERROR LAYER.DEF line 6: device atom 0 outside 1..12"},
      {6, "1 13", "ERROR LAYER.DEF line 6: device atom 13 outside 1..12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_layer(c.line, c.text);
    for (LayerReader who : {LayerReader::energy, LayerReader::bias, LayerReader::transport})
      EXPECT_EQ(stop_message([&] { read_layer_def(who, nn); }), c.message + "\n");
  }
}

TEST_F(DefinitionFiles, EnergyRoutineNeedsADeviceOfAtLeastOneAtom) {
  // The coupling matrices live on the device orbitals.
  write_layer(6, "5 4");
  EXPECT_EQ(stop_message([&] { read_layer_def(LayerReader::energy, nn); }),
            "ERROR LAYER.DEF line 6: device atoms 5..4 hold no atom\n");
  write_layer(6, "5 5");
  EXPECT_EQ(read_layer_def(LayerReader::energy, nn).iatm(1), 5);
}

TEST_F(DefinitionFiles, MissingLayerDef) {
  EXPECT_EQ(stop_message([] { read_energy_layer(nn); }), "ERROR file LAYER.DEF not found\n");
  // The other readers do not test: the missing file reads as empty, and
  // is not created.
  EXPECT_THROW(read_transport_layer(nn), EndOfFile);
  EXPECT_FALSE(fs::exists("LAYER.DEF"));
}

TEST_F(DefinitionFiles, ModesDefColumnsPerReader) {
  write_file("MODES.DEF", "3 2 1  first mode\n5 1 0\n9 1 1\n");
  const auto e = read_modes_def(ModeColumns::degeneracy, MissingModes::stop, 2, 12);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].mode, 5);
  EXPECT_EQ(e[0].deg, 2);
  EXPECT_EQ(e[0].curdens, 0);
  const auto s = read_modes_def(ModeColumns::mode, MissingModes::create, 3, 12);
  EXPECT_EQ(s[2].mode, 9);
  EXPECT_EQ(s[0].deg, 0);
  const auto t = read_transport_modes(3, 12);
  EXPECT_EQ(t[0].curdens, 1);
  EXPECT_EQ(t[1].curdens, 0);
  EXPECT_EQ(t[2].mode, 9);
}

TEST_F(DefinitionFiles, TwoColumnModesDefIsMisreadByTheTransportDriver) {
  write_file("MODES.DEF", "3 1\n5 2\n7 1\n9 1\n");
  const auto e = read_modes_def(ModeColumns::degeneracy, MissingModes::stop, 2, 12);
  EXPECT_EQ(e[1].mode, 5);
  EXPECT_EQ(e[1].deg, 2);
  // Each three-integer read takes the first value of the next line and the
  // next read starts on the line after it.
  const auto t = read_transport_modes(2, 12);
  EXPECT_EQ(t[0].curdens, 5);
  EXPECT_EQ(t[1].mode, 7);
}

TEST_F(DefinitionFiles, ModesDefRangesAndMissingFile) {
  write_file("MODES.DEF", "3 1 0\n13 1 0\n");
  EXPECT_EQ(stop_message([] { read_modes_def(ModeColumns::degeneracy, MissingModes::stop, 2, 12); }),
            "ERROR MODES.DEF line 2: mode number 13 outside 1..12\n");
  write_file("MODES.DEF", "0 1 0\n");
  EXPECT_EQ(stop_message([] { read_modes_def(ModeColumns::mode, MissingModes::create, 1, 12); }),
            "ERROR MODES.DEF line 1: mode number 0 outside 1..12\n");

  fs::remove("MODES.DEF");
  EXPECT_EQ(stop_message([] { read_modes_def(ModeColumns::degeneracy, MissingModes::stop, 0, 12); }),
            "ERROR file MODES.DEF not found\n");
  // The transport driver opens it without testing: with no mode to read it
  // leaves an empty file behind; with one it meets the end of the file and
  // creates nothing.
  EXPECT_TRUE(read_transport_modes(0, 12).empty());
  EXPECT_EQ(read_file("MODES.DEF"), "");
  fs::remove("MODES.DEF");
  EXPECT_THROW(read_transport_modes(1, 12), EndOfFile);
  EXPECT_FALSE(fs::exists("MODES.DEF"));
}

}  // namespace
