// The coupling stage within the energy routine: a matrix file that is to
// be loaded and is missing ends the evaluation after the coupling stage,
// with its energy final and without the mode selection, and says so to its
// caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/coupling/coupling_files.h"
#include "engine/test_eglcao_setup.h"
#include "tesk/eglcao.h"

using namespace cmn;
using namespace engine;
using namespace tesk;

using namespace eglcao_test;

TEST(EglcaoCoupling, MissingMatrixFileEndsTheEvaluationWithoutSelection) {
  GlobalTablesGuard guard;
  WorkingDirectory wd;
  load_tables();
  tables::setup::box.periodic = false;
  const Structure s = molecule();
  const int nn = s.nn();
  const Coordinates x = install(s, nn);
  write_mode_files(wd.path(), nn);
  wd.write("LAYER.DEF", cluster_layer(nn));
  auto ws = std::make_unique<EnergyWorkspace>();

  struct Case {
    const char* control;
    const char* modes_def;
    const char* message;
  };
  // The file of mode 4 exists; mode 9 is missing; without MODES.DEF the
  // files 0001, 0002, ... are needed.
  const Case cases[] = {
      {"T 2 0.0 T", "4 1 0\n9 1 0\n", " ERROR: Coupling for mode 0009 was not found\n"},
      {"F 0 0.0 T", "", " ERROR: Coupling for mode 0001 was not found\n"},
  };
  Mat<double> c4(18, 18);
  c4(1, 1) = 0.1;
  write_coupling_matrix(4, c4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    wd.write("MODES.DEF", c.modes_def);
    StringSource in(std::string(c.control) + "\n");
    StringSink out;
    double etot = 0, ebs = 0;
    Coordinates gr;
    int niter = 0;
    AtomValues q = neutral_charges(nn);
    const FArray<double, cap::max_types> xm;
    EXPECT_FALSE(eglcao(3 * nn, 0.0, 300.0, x, 1e-10, true, etot, ebs, gr, niter, false, false, q, xm, *ws, in, out));
    const std::string text = out.str();
    const std::string tail = " Load coupling matrices\n" + std::string(c.message);
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_LT(etot, 0.0);  // the energy is final all the same
    EXPECT_FALSE(wd.exists("COUPLING.DAT"));
    EXPECT_FALSE(wd.exists("SELMODES.DAT"));
  }
}
