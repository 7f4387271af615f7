// Weighting and selection of the modes: the tie order of the ranking, the
// four combinations of lmodes and lload, and COUPLING.DAT and SELMODES.DAT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/coupling/mode_selection.h"
#include "support/stop_message.h"
#include "support/test_support.h"

using namespace cmn;
using namespace engine;

using namespace testing_support;

namespace {

// One 2 x 2 matrix per weight, whose Frobenius norm is the weight.
std::vector<CouplingMatrix> matrices(const std::vector<double>& weights) {
  std::vector<CouplingMatrix> c;
  for (const double w : weights) {
    auto m = std::make_shared<Mat<double>>(2, 2);
    (*m)(1, 2) = w * 0.6;
    (*m)(2, 1) = -w * 0.8;
    c.push_back(m);
  }
  return c;
}

// Energies 0.001 m Hartree for the modes 1..n.
std::vector<double> energies(int n) {
  std::vector<double> f;
  for (int m = 1; m <= n; ++m) f.push_back(0.001 * m);
  return f;
}

class ModeSelection : public ::testing::Test {
 protected:
  TempWorkingDir dir_;
};

}  // namespace

TEST_F(ModeSelection, RankingSwapsEqualWeightsAtEveryComparison) {
  struct Case {
    std::vector<double> weights;
    std::vector<int> ranked;
  };
  const Case cases[] = {
      {{1, 1, 1}, {3, 2, 1}}, {{1, 1, 0}, {1, 2, 3}}, {{1, 1, 0, 0, 0}, {1, 2, 5, 4, 3}},
      {{2, 1, 3}, {3, 1, 2}}, {{0.5}, {1}},           {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> w = c.weights;
    std::vector<int> mode;
    for (std::size_t k = 1; k <= w.size(); ++k) mode.push_back(int(k));
    rank_modes(w, mode);
    EXPECT_EQ(mode, c.ranked);
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_EQ(w[k], c.weights[std::size_t(c.ranked[k]) - 1]);
  }
}

TEST_F(ModeSelection, EachCombinationOfModesDefAndLoading) {
  // Without MODES.DEF the list is modes 1..4 and is ranked (with or without
  // loading); with it the list is modes 5, 2, 6 of the file, taken in its
  // order, and with loading too neither weights nor files are written.
  struct Case {
    bool lmodes, lload;
    std::vector<double> weights;
    std::vector<int> selected;  // list positions, in selection order
    std::vector<double> freq;   // the energies after the selection
    std::string out, coupling_dat, selmodes_dat;
  };
  const std::string ranked_out =
      " Coupling matrix           2x           2\n"
      "Peso(  1) =    0.20000E+01\n"
      "Peso(  2) =    0.10000E+01\n"
      "Peso(  3) =    0.30000E+01\n"
      "Peso(  4) =    0.10000E+01\n"
      " Select modes\n";
  const std::string ranked_coupling =
      "  1   0.10000E-02   0.20000E+01\n"
      "  2   0.20000E-02   0.10000E+01\n"
      "  3   0.30000E-02   0.30000E+01\n"
      "  4   0.40000E-02   0.10000E+01\n";
  // Ranked 3, 1, 4, 2 (the tie 2, 4 swapped): the first three selected.
  const std::string ranked_selected =
      "  3   0.30000E-02   0.30000E+01\n"
      "  1   0.10000E-02   0.20000E+01\n"
      "  4   0.40000E-02   0.10000E+01\n";
  const std::string listed =
      "  5   0.50000E-02   0.20000E+01\n"
      "  2   0.20000E-02   0.10000E+01\n"
      "  6   0.60000E-02   0.30000E+01\n";
  const std::vector<double> ranked_freq = {0.003, 0.001, 0.004, 0.004, 0.005, 0.006};
  const std::vector<double> listed_freq = {0.005, 0.002, 0.006, 0.004, 0.005, 0.006};
  const Case cases[] = {
      {false, false, {2, 1, 3, 1}, {3, 1, 4}, ranked_freq, ranked_out, ranked_coupling, ranked_selected},
      {false, true, {2, 1, 3, 1}, {3, 1, 4}, ranked_freq, ranked_out, ranked_coupling, ranked_selected},
      {true,
       false,
       {2, 1, 3},
       {1, 2, 3},
       listed_freq,
       " Coupling matrix           2x           2\n"
       "Peso(  1) =    0.20000E+01\n"
       "Peso(  2) =    0.10000E+01\n"
       "Peso(  3) =    0.30000E+01\n",
       listed,
       listed},
      {true, true, {2, 1, 3}, {1, 2, 3}, listed_freq, "", "earlier\n", "earlier\n"},
  };
  write_file(dir_ / "MODES.DEF", "5 1 0\n2 3 0\n6 1 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lmodes " << c.lmodes << " lload " << c.lload);
    write_file(dir_ / "COUPLING.DAT", "earlier\n");
    write_file(dir_ / "SELMODES.DAT", "earlier\n");
    const std::vector<CouplingMatrix> matrix = matrices(c.weights);
    const std::vector<CouplingMatrix> before = matrix;
    std::vector<double> freq = energies(6);
    StringSink out;
    const std::vector<CouplingMatrix> sel = select_modes(matrix, freq, 3, c.lmodes, c.lload, out);
    EXPECT_EQ(out.str(), c.out);
    std::vector<CouplingMatrix> expected;
    for (const int k : c.selected) expected.push_back(before[std::size_t(k) - 1]);
    EXPECT_EQ(sel, expected);
    EXPECT_EQ(freq, c.freq);
    EXPECT_EQ(read_file("COUPLING.DAT"), c.coupling_dat);
    EXPECT_EQ(read_file("SELMODES.DAT"), c.selmodes_dat);
  }
}

TEST_F(ModeSelection, NoSelectedModeStillReplacesBothFiles) {
  write_file(dir_ / "SELMODES.DAT", "earlier\n");
  const std::vector<CouplingMatrix> c = matrices({1, 1});
  std::vector<double> freq = energies(2);
  StringSink out;
  EXPECT_TRUE(select_modes(c, freq, 0, false, false, out).empty());
  EXPECT_EQ(read_file("SELMODES.DAT"), "");
  EXPECT_EQ(read_file("COUPLING.DAT"),
            "  1   0.10000E-02   0.10000E+01\n"
            "  2   0.20000E-02   0.10000E+01\n");
}

TEST_F(ModeSelection, GoldenFilesWithAModeNumberTooWideForItsField) {
  // Mode 1000 prints as asterisks; weights of differing magnitudes.
  std::vector<double> freq = energies(1002);
  freq[999] = 1.5e-3;
  write_file(dir_ / "MODES.DEF", "1000 1 0\n2 1 0\n1002 2 0\n");
  const std::vector<CouplingMatrix> c = matrices({3.25e-4, 0.0, 12.5});
  StringSink out;
  select_modes(c, freq, 3, true, false, out);
  expect_golden(read_file("COUPLING.DAT"), "coupling/COUPLING.DAT");
  expect_golden(read_file("SELMODES.DAT"), "coupling/SELMODES.DAT");
  expect_golden(out.str(), "coupling/selection_stdout.txt");
}

// Every mode handed to the transport stage carries a phonon population, so
// it needs a positive finite energy, whether the ranking picks it or
// MODES.DEF lists it; the translations and rotations that vibrel writes
// with wavenumbers near 0 may stay in the list as long as they are not
// selected. The refusal names the line of ev.out, says what to do when the
// ranking picked the mode, and comes before the weights and the selection
// are written.
TEST_F(ModeSelection, SelectedModeWithoutAPositiveEnergyIsRefused) {
  struct Case {
    const char* what;
    bool lmodes, lload;
    double first_energy;          // of mode 1 (Hartree)
    std::vector<double> weights;  // of the modes 1..4 (lmodes: MODES.DEF lines 4, 1, 3)
    std::string message;          // empty: selected
  };
  const double translation = -79.192448 * 4.5562088e-06;
  const std::string refused =
      "ERROR ev.out line 1: mode 1 has the wavenumber -79.1924; the transport stage needs a positive finite mode "
      "energy";
  const std::string ranked =
      "; the ranking by coupling weight picked it: translations and rotations cannot carry a phonon population; "
      "MODES.DEF (evaluation line with lmodes T) can list the vibrations";
  const Case cases[] = {
      {"ranked first", false, false, translation, {3, 2, 1, 0.5}, refused + ranked + "\n"},
      {"ranked first, matrices loaded", false, true, translation, {3, 2, 1, 0.5}, refused + ranked + "\n"},
      {"of zero energy, ranked second",
       false,
       false,
       0.0,
       {2, 3, 1, 0.5},
       "ERROR ev.out line 1: mode 1 has the wavenumber 0; the transport stage needs a positive finite mode energy" +
           ranked + "\n"},
      {"ranked last, not selected", false, false, translation, {0.5, 2, 1, 3}, ""},
      {"listed in MODES.DEF", true, false, translation, {1, 1, 1}, refused + "\n"},
      {"listed in MODES.DEF, matrices loaded", true, true, translation, {1, 1, 1}, refused + "\n"},
  };
  write_file("MODES.DEF", "4 1 0\n1 1 0\n3 1 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("COUPLING.DAT", "earlier\n");
    write_file("SELMODES.DAT", "earlier\n");
    std::vector<double> freq = energies(4);
    freq[0] = c.first_energy;
    StringSink out;
    const std::vector<CouplingMatrix> matrix = matrices(c.weights);
    if (c.message.empty()) {
      EXPECT_EQ(select_modes(matrix, freq, 3, c.lmodes, c.lload, out).size(), 3u);
      EXPECT_EQ(freq[2], 0.003);
      continue;
    }
    EXPECT_EQ(stop_message([&] { select_modes(matrix, freq, 3, c.lmodes, c.lload, out); }), c.message);
    EXPECT_EQ(read_file("COUPLING.DAT"), "earlier\n");
    EXPECT_EQ(read_file("SELMODES.DAT"), "earlier\n");
    EXPECT_EQ(out.str(), "");
  }
}
