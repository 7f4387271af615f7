/*
 * Builds the model chain's Hessian from its springs, writes the phph/ input files, and reads the
 * written modes back. write_phph writes HEAT.DEF and MODES.DEF first. It then writes two lower
 * triangles of the Hessian. Last, it solves the molecule block's mass-weighted eigenproblem and
 * writes wavenumbers and vectors. written_mode parses those files relative to the working
 * directory, so write_phph must have written into that directory before it is called.
 */
#include "phonon_junction.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <sstream>
#include <stdexcept>

#include "common/dense_matrix.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "support/test_support.h"

using namespace cmn;

namespace phonon_testing {

namespace {

// vibrel's factors: sqrt(Hartree/Bohr^2/amu) to angular frequency (1/s),
// angular frequency to wavenumber (1/cm).
constexpr double freqfac = 9.682889679e14;
constexpr double wnfac = 5.308837459e-12;

// Writes n, then the lower triangle row by row, three values per record; only the leading n by n
// block of k is used, so n = 3 gives six values in two records.
void write_hessian_file(const std::string& name, const Mat<double>& k, int n) {
  std::vector<double> triangle;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) triangle.push_back(k(i, j));
  TextFile& f = TextFile::open(name);
  f.rewind();
  list_write(f, n);
  static const Layout rows("(3D20.10)");
  fmt_write(f, rows, std::span<const double>(triangle));
  f.close();
}

// The sign of an eigenvector is the solver's choice, which differs between
// the kernels of one library: each column is turned so that its first
// component of some size (above 1e-6 of its largest, far above the
// rounding of the components that are 0 by symmetry) is positive. 0 - c
// keeps a component of +0 from turning into -0, which prints otherwise.
void fix_sign(double* column, int n) {
  double largest = 0.0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(column[i]));
  for (int i = 0; i < n; ++i) {
    // A zero column has largest 0, skips every component and stays as it is.
    if (std::fabs(column[i]) <= 1e-6 * largest) continue;
    if (column[i] < 0.0)
      for (int k = 0; k < n; ++k) column[k] = 0.0 - column[k];
    return;
  }
}

}  // namespace

Mat<double> Junction::hessian() const {
  const int n = 3 * atoms();
  Mat<double> k(n, n);
  for (const Spring& sp : springs)
    for (int d = 1; d <= 3; ++d) {
      const double s = sp.k[std::size_t(d) - 1];
      // Atom a's direction d is degree of freedom 3(a-1)+d, so atom 2 along y is 5. The four
      // updates leave every row summing to zero, as for free springs.
      const int i = 3 * (sp.a - 1) + d, j = 3 * (sp.b - 1) + d;
      k(i, i) += s;
      k(j, j) += s;
      k(i, j) -= s;
      k(j, i) -= s;
    }
  return k;
}

Junction chain(int natmol, double mmol, std::array<double, 3> kmol, std::array<double, 3> kjunction, int ncontact,
               double mcont, std::array<double, 3> kcont) {
  Junction j;
  j.natmol = natmol;
  for (int a = 1; a <= natmol + ncontact; ++a) {
    j.mass.push_back(a <= natmol ? mmol : mcont);
    // Atom a is joined to a+1: kmol inside the molecule, kjunction from the last molecular atom,
    // kcont beyond. With natmol 2 and ncontact 3, the springs 1-2, 2-3, 3-4 and 4-5 take kmol,
    // kjunction, kcont, kcont; the last atom starts no spring.
    if (a < natmol + ncontact) j.springs.push_back({a, a + 1, a < natmol ? kmol : a == natmol ? kjunction : kcont});
  }
  return j;
}

std::string HeatSwitches::text() const {
  std::ostringstream s;
  s << nqmol << "   number of modes\n";
  // The order of these seven switches fixes records two to eight of HEAT.DEF.
  for (bool b : {lhesstot, lpscat, lldspmol, lldsptot, ldens, lldspcont, lacc}) s << (b ? "T" : "F") << "   switch\n";
  return s.str();
}

void write_phph(const Junction& j, const HeatSwitches& heat, const std::vector<int>& modes, const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string phph = dir + "/phph/";
  fs::create_directories(phph);
  testing_support::write_file(phph + "HEAT.DEF", heat.text());
  std::string list;
  for (int m : modes) list += std::to_string(m) + "\n";
  testing_support::write_file(phph + "MODES.DEF", list);

  const Mat<double> k = j.hessian();
  write_hessian_file(phph + "Hessiantot.dat", k, 3 * j.phonon_system_atoms());
  const int n = 3 * j.natmol;
  write_hessian_file(phph + "hesmol.dat", k, n);

  // Normal modes of the molecule's block: K x = lambda M x, x^T M x = 1.
  Mat<double> a(n, n), b(n, n);
  for (int c = 1; c <= n; ++c) {
    for (int r = 1; r <= n; ++r) a(r, c) = k(r, c);
    // Degrees of freedom 3a-2..3a all take atom a's mass, held 0-based at a-1.
    b(c, c) = j.mass[std::size_t(c - 1) / 3];
  }
  std::vector<double> w(static_cast<std::size_t>(n)), extra(static_cast<std::size_t>(n));
  int ier = 0;
  // The loops below read the eigenvalues from w and the eigenvectors from a's columns; any nonzero
  // ier throws.
  ewevge(n, n, n, a.data(), b.data(), w.data(), extra.data(), 1, -1, ier);
  if (ier != 0) throw std::runtime_error("model molecule: eigenproblem failed");
  for (int m = 1; m <= n; ++m) fix_sign(a.col(m), n);
  TextFile& ev = TextFile::open(phph + "evmol.out");
  TextFile& es = TextFile::open(phph + "esmol.out");
  ev.rewind();
  es.rewind();
  static const Layout wavenumber("(F14.6)"), component("(4F20.12)");
  for (int m = 1; m <= n; ++m) {
    // A negative eigenvalue keeps its sign in the written wavenumber, through sqrt of its modulus.
    const double omega = std::sqrt(std::abs(w[std::size_t(m) - 1])) * freqfac * wnfac;
    fmt_write(ev, wavenumber, w[std::size_t(m) - 1] < 0 ? -omega : omega);
    for (int at = 1; at <= j.natmol; ++at)
      fmt_write(es, component, a(3 * at - 2, m), a(3 * at - 1, m), a(3 * at, m), 0.0);
  }
  ev.close();
  es.close();
}

WrittenMode written_mode(int m, int natmol) {
  WrittenMode mode;
  std::istringstream ev(testing_support::read_file("phph/evmol.out"));
  std::istringstream es(testing_support::read_file("phph/esmol.out"));
  std::string line;
  // After m reads, line holds mode m's wavenumber.
  for (int i = 1; i <= m; ++i) std::getline(ev, line);
  mode.wavenumber = std::stod(line);
  // Each mode takes natmol records, one per atom, so (m-1)*natmol are skipped.
  for (int i = 1; i <= (m - 1) * natmol; ++i) std::getline(es, line);
  for (int a = 1; a <= natmol; ++a) {
    double x = 0, y = 0, z = 0;
    es >> x >> y >> z;
    // Discards the rest of the record, including the padded fourth component.
    std::getline(es, line);
    mode.vector.insert(mode.vector.end(), {x, y, z});
  }
  return mode;
}

std::vector<int> types(const Junction& j) {
  std::vector<int> t;
  for (int a = 1; a <= j.atoms(); ++a) t.push_back(a);
  return t;
}

double phonon_unit(double k) {
  // Squaring f converts k through the same factors write_phph uses for wavenumbers.
  const double f = freqfac * wnfac / 219475.0;
  return k * f * f;
}

}  // namespace phonon_testing
