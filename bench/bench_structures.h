// Synthetic structures and tables shared by the benchmarks of the energy
// evaluation: diamond lattices of C atoms (type 2, sp) with the synthetic
// Slater-Koster tables of tests/data/sk, and a cluster LAYER.DEF.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/lapack.h"
#include "common/text/text_file.h"
#include "engine/tables/global_tables.h"
#include "engine/tables/slater_koster_file.h"
#include "engine/tables/structure_file.h"

namespace lapack = cmn::lapack;
namespace tables = engine::tables;
using cmn::StringSink;
using cmn::TextFile;
using engine::Coordinates;
using engine::read_pair_file;

namespace bench {

namespace fs = std::filesystem;

constexpr int H = 1, C = 2;
constexpr double diamond_a = 6.74;  // cubic lattice constant of diamond, Bohr

template <class F>
inline double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void load_tables(const fs::path& dir) {
  StringSink discard;
  const char* names[] = {"H", "C"};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      read_pair_file((dir / (std::string(names[i - 1]) + "-" + names[j - 1] + ".skf")).string(), i, j, discard);
  tables::setup::lmax.lmax(H) = 1;
  tables::setup::lmax.lmax(C) = 2;
  tables::setup::machine.macheps = lapack::dlamch('P');
}

// Sites of the diamond lattice in cells 0..n-1 per direction (Bohr).
inline std::vector<std::array<double, 3>> diamond(int n) {
  const double basis[8][3] = {{0, 0, 0},          {0, 0.5, 0.5},      {0.5, 0, 0.5},      {0.5, 0.5, 0},
                              {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  std::vector<std::array<double, 3>> sites;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const auto& b : basis)
          sites.push_back({(i + b[0]) * diamond_a, (j + b[1]) * diamond_a, (k + b[2]) * diamond_a});
  return sites;
}

// The `count` sites nearest to the centre of a large diamond block.
inline std::vector<std::array<double, 3>> diamond_ball(int count) {
  std::vector<std::array<double, 3>> sites = diamond(8);
  const double c = 4.0 * diamond_a + 0.1;
  auto r2 = [c](const std::array<double, 3>& p) {
    return (p[0] - c) * (p[0] - c) + (p[1] - c) * (p[1] - c) + (p[2] - c) * (p[2] - c);
  };
  std::sort(sites.begin(), sites.end(), [&](const auto& a, const auto& b) { return r2(a) < r2(b); });
  sites.resize(std::size_t(count));
  return sites;
}

// Atoms of type C at the sites, slightly displaced so that the gradient is
// not zero by symmetry; every atom moveable.
inline Coordinates install(const std::vector<std::array<double, 3>>& sites) {
  Coordinates x;
  tables::setup::izp.nel = 0.0;
  for (std::size_t a = 0; a < sites.size(); ++a) {
    const int i = int(a) + 1;
    tables::setup::izp.izp(i) = C;
    tables::setup::izp.nel += tables::setup::mcharge.qzero(C);
    for (int k = 1; k <= 3; ++k) x(k, i) = sites[a][std::size_t(k) - 1] + 0.05 * std::sin(1.3 * i + 2.1 * k);
  }
  tables::setup::izp.nmove = int(sites.size());
  return x;
}

// LAYER.DEF of a cluster whose device is the atoms 1..nn: two contacts
// that name no atom, one transport grid point at zero bias, no current,
// and the damping rates of the modes read from Jq.dat (readjq 1).
inline void write_cluster_layer(int nn) {
  TextFile& layer = TextFile::open("LAYER.DEF");
  layer.rewind();
  layer.put("cluster\n---\n2\n0 0 0\n0 0 0\n1 " + std::to_string(nn) +
                "\n1\n2\n0.01\n0.0\n1\n0.001\n-4.5\n1.0\n0\n1\nSCBA\n0\n1e-6\nPhonons\n1\n0.3\n1e-5\n0\n1\n0",
            true);
  layer.close();
}

}  // namespace bench
