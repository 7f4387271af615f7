// Shared set-up of the energy-evaluation tests: the synthetic Slater-Koster
// tables of tests/data/sk (type 1 H: s, type 2 C: sp, type 3 M: spd), small
// structures of them, a scratch working directory with the mode files and
// LAYER.DEF that every evaluation reads, and a guard that restores the
// global tables the tests change.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/lapack.h"
#include "common/text/free_format_output.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/global_tables_guard.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/slater_koster_file.h"
#include "engine/tables/structure_file.h"
#include "support/test_support.h"

namespace lapack = cmn::lapack;
namespace tables = engine::tables;
using cmn::list_write;
using cmn::StringSink;
using engine::AtomValues;
using engine::ConCgr;
using engine::Coordinates;
using engine::read_pair_file;

namespace eglcao_test {

namespace fs = std::filesystem;

inline constexpr int H = 1, C = 2, M = 3;

// Restores every global table an evaluation reads or writes.
using engine_testing::GlobalTablesGuard;

// Reads the nine pair files of H, C and M into the global tables.
inline void load_tables() {
  const char* names[] = {"H", "C", "M"};
  StringSink discard;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      read_pair_file(
          testing_support::data_path(std::string("sk/") + names[i - 1] + "-" + names[j - 1] + ".skf").string(), i, j,
          discard);
  tables::setup::lmax.lmax(H) = 1;
  tables::setup::lmax.lmax(C) = 2;
  tables::setup::lmax.lmax(M) = 3;
  tables::setup::machine.macheps = lapack::dlamch('P');
  tables::setup::concgr = ConCgr{};
}

// A structure: types and coordinates (Bohr) of its atoms.
struct Structure {
  std::vector<int> types;
  std::vector<std::array<double, 3>> pos;
  int nn() const { return static_cast<int>(types.size()); }
  void add(int type, double x, double y, double z) {
    types.push_back(type);
    pos.push_back({x, y, z});
  }
};

// A small molecule with atoms of every kind of shell: M (spd) bound to a
// CH3 group and to two H atoms; 14 electrons. No symmetry, so that no level
// is degenerate.
inline Structure molecule() {
  Structure s;
  s.add(M, 0.0, 0.0, 0.0);
  s.add(C, 3.6, 0.2, -0.1);
  s.add(H, 4.3, 2.1, 0.3);
  s.add(H, 4.4, -0.9, 1.6);
  s.add(H, 4.2, -0.7, -1.8);
  s.add(H, -2.7, 0.4, 0.5);
  s.add(H, -0.3, -2.6, -0.9);
  return s;
}

// Puts the structure into the global tables (types, electron count of the
// neutral atoms, moveable atoms) and returns its coordinates.
inline Coordinates install(const Structure& s, int nmove) {
  Coordinates x;
  tables::setup::izp.nel = 0.0;
  for (int a = 1; a <= s.nn(); ++a) {
    tables::setup::izp.izp(a) = s.types[std::size_t(a) - 1];
    tables::setup::izp.nel += tables::setup::mcharge.qzero(tables::setup::izp.izp(a));
    for (int k = 1; k <= 3; ++k) x(k, a) = s.pos[std::size_t(a) - 1][std::size_t(k) - 1];
  }
  tables::setup::izp.nmove = nmove;
  return x;
}

// Neutral starting charges.
inline AtomValues neutral_charges(int nn) {
  AtomValues q;
  for (int a = 1; a <= nn; ++a) q(a) = tables::setup::mcharge.qzero(tables::setup::izp.izp(a));
  return q;
}

// A LAYER.DEF with the contact rows `contacts` ("first last bound" each),
// device atoms first..last, the bias (eV) and field direction of the bias
// routine, and the coupling scale; the transport lines after them up to
// line ncont+24 hold harmless values (lowest order, one population step,
// no current, damping rates from Jq.dat).
inline std::string layer_def(const std::vector<std::string>& contacts, int first, int last, double bias = 0.0,
                             int biasdir = 1, double scale = 1.0) {
  std::ostringstream s;
  s.precision(17);
  s << "layers\n---\n" << contacts.size() << "\n";
  for (const std::string& c : contacts) s << c << "\n";
  s << first << " " << last << "\n1\n2\n0.01\n"
    << bias << "\n"
    << biasdir << "\n0.001\n-4.5\n"
    << scale << "\n0\n1\nSCBA\n0\n1e-6\nPhonons\n1\n0.3\n1e-5\n0\n1\n0\n";
  return s.str();
}

// A LAYER.DEF of a cluster: two contact rows naming no atom, device atoms
// 1..last, no bias (without contact atoms there is no field), coupling
// scale 1.
inline std::string cluster_layer(int last) { return layer_def({"0 0 0", "0 0 0"}, 1, last); }

// ev.out and es.out of vibrel for nmove moveable atoms: 3 nmove modes of
// made-up wavenumbers and vectors, their damping rates in Jq.dat and a
// MODES.DEF that lists them all (read by the transport stage). The first
// vector is non-zero, or with diagonal_model zero, so that the evaluations
// build their coupling matrices by the diagonal model, which leaves the
// charges alone.
inline void write_mode_files(const fs::path& dir, int nmove, bool diagonal_model = false) {
  StringSink ev, es, jq, modes;
  for (int m = 1; m <= 3 * nmove; ++m) {
    list_write(ev, 100.0 * m);
    list_write(jq, 1e11);
    list_write(modes, m, 1, 0);
    for (int a = 1; a <= nmove; ++a) {
      if (diagonal_model && m == 1 && a == 1)
        list_write(es, 0.0, 0.0, 0.0, 0.0);
      else
        list_write(es, 0.1 * m, -0.01 * a, 0.02 * (m + a), 0.0);
    }
  }
  testing_support::write_file(dir / "ev.out", ev.str());
  testing_support::write_file(dir / "es.out", es.str());
  testing_support::write_file(dir / "Jq.dat", jq.str());
  testing_support::write_file(dir / "MODES.DEF", modes.str());
}

// A scratch directory that is the working directory while the object lives.
class WorkingDirectory {
 public:
  const fs::path& path() const { return dir_.path(); }
  std::string read(const std::string& name) const { return testing_support::read_file(dir_.path() / name); }
  void write(const std::string& name, const std::string& text) const {
    testing_support::write_file(dir_.path() / name, text);
  }
  bool exists(const std::string& name) const { return fs::exists(dir_.path() / name); }

 private:
  testing_support::TempWorkingDir dir_;
};

}  // namespace eglcao_test
