#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/text_error.h"
#include "transport/phonon/phonon_inputs.h"

using namespace cmn;
using namespace transport;

namespace {

using transport::read_hessian_triangle;
using transport::read_molecular_modes;

TEST(HeatDef, OneValuePerLineWithCommentsAfterIt) {
  StringSource src("4  modes\nT lhesstot\nF\nT ldspmol\nF\nT\nF\nT acc\n");
  const transport::HeatDef h = transport::read_heat_def(src);
  EXPECT_EQ(h.nqmol, 4);
  EXPECT_TRUE(h.lhesstot);
  EXPECT_FALSE(h.lpscat);
  EXPECT_TRUE(h.lldspmol);
  EXPECT_FALSE(h.lldsptot);
  EXPECT_TRUE(h.ldens);
  EXPECT_FALSE(h.lldspcont);
  EXPECT_TRUE(h.lacc);
}

TEST(HeatDef, ShortFileIsAnErrorNamingIt) {
  StringSource src("4\nT\nF\n", "phph/HEAT.DEF");
  try {
    transport::read_heat_def(src);
    FAIL() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_EQ(e.file(), "phph/HEAT.DEF");
  }
}

// Two atoms: the count line, then 21 values on 7 lines of three, running
// across row boundaries.
TEST(HessianTriangle, TwoAtomsReadSevenLinesAfterTheCount) {
  std::string text = "           6\n";
  for (int l = 0; l < 7; ++l) {
    for (int k = 3 * l + 1; k <= 3 * l + 3; ++k) text += "  0." + std::to_string(k) + "5D+02";
    text += "\n";
  }
  text += "this line is not read\n";
  StringSource src(text);
  const std::vector<double> aa = read_hessian_triangle(src, 6);
  ASSERT_EQ(aa.size(), 21u);
  for (int k = 1; k <= 21; ++k) EXPECT_DOUBLE_EQ(aa[std::size_t(k) - 1], k < 10 ? 10 * k + 5 : k + 0.5) << k;
  EXPECT_EQ(src.line_number(), 8);
}

// A short file ends at its end, also when its count line promises a
// triangle far beyond the machine's memory (nothing of that size is
// allocated).
TEST(HessianTriangle, ShortFileIsAnErrorNamingIt) {
  for (const int ndof : {6, 3000000}) {
    StringSource src(std::to_string(ndof) + "\n1 2 3\n4 5 6\n", "phph/Hessiantot.dat");
    try {
      read_hessian_triangle(src, ndof);
      ADD_FAILURE() << "no error for " << ndof;
    } catch (const EndOfFile& e) {
      EXPECT_EQ(e.file(), "phph/Hessiantot.dat");
      EXPECT_EQ(e.line(), 4) << ndof;
    }
  }
}

// Mode files of 6 modes of a 2-atom molecule: mode m has wavenumber 100 m
// and on atom a the components m + a/10 + c/100 (c = 1, 2, 3), the fourth
// value 9.
struct ModeFiles {
  std::string ev, es;
  ModeFiles() {
    for (int m = 1; m <= 6; ++m) {
      ev += std::to_string(100 * m) + ".0\n";
      for (int a = 1; a <= 2; ++a) {
        for (int c = 1; c <= 3; ++c) (es += ' ') += std::to_string(m + 0.1 * a + 0.01 * c);
        es += " 9.0\n";
      }
    }
  }
};

struct SkipCase {
  std::string modes_def;
  std::vector<int> modes_read;
};

class ModesDefSkipping : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ModesDefSkipping, ReadsForwardOnly) {
  const SkipCase& c = GetParam();
  const ModeFiles files;
  StringSource modes_def(c.modes_def), ev(files.ev), es(files.es);
  const int nqmol = int(c.modes_read.size());
  const transport::MolecularModes modes = read_molecular_modes(modes_def, ev, es, nqmol, 2);
  ASSERT_EQ(modes.freq.size(), c.modes_read.size());
  for (int q = 1; q <= nqmol; ++q) {
    const int m = c.modes_read[std::size_t(q) - 1];
    EXPECT_DOUBLE_EQ(modes.freq[std::size_t(q) - 1], 100.0 * m / 219475.0) << "q=" << q;
    EXPECT_EQ(modes.evmol_lines[std::size_t(q) - 1], m) << "q=" << q;  // one line a mode
    for (int a = 1; a <= 2; ++a)
      for (int d = 1; d <= 3; ++d) EXPECT_DOUBLE_EQ(modes.evecmol(3 * a - 3 + d, q), m + 0.1 * a + 0.01 * d);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModesDefSkipping,
                         ::testing::Values(SkipCase{"2\n5\n", {2, 5}},  // skips modes 1, 3 and 4
                                           SkipCase{"1\n2\n3\n", {1, 2, 3}}, SkipCase{"6  last\n", {6}}));

TEST(ModesDef, ModeBeyondTheFilesIsAnErrorNamingTheFile) {
  const ModeFiles files;
  StringSource modes_def("4\n6\n"), ev(files.ev.substr(0, files.ev.rfind("600")), "phph/evmol.out"),
      es(files.es, "phph/esmol.out");
  try {
    read_molecular_modes(modes_def, ev, es, 2, 2);
    FAIL() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_EQ(e.file(), "phph/evmol.out");
  }
}

// Modes that are skipped are not looked at: vibrel writes the translations
// and rotations with small negative wavenumbers.
TEST(ModesDef, UnselectedModesMayHaveNoPositiveWavenumber) {
  ModeFiles files;
  files.ev.replace(0, files.ev.find('\n'), "-0.000012");
  StringSource modes_def("2\n5\n"), ev(files.ev, "phph/evmol.out"), es(files.es, "phph/esmol.out");
  EXPECT_DOUBLE_EQ(read_molecular_modes(modes_def, ev, es, 2, 2).freq[0], 200.0 / 219475.0);
}

}  // namespace
