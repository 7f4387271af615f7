/*
 * Writes the result files of an electronic-structure step: levels and occupations, Mulliken
 * charges per atom and orbital, eigenvectors, participation ratios with per-state atomic charges,
 * and the non-negligible lower triangle of a matrix. Each public writer opens its files through
 * ResultFile, which rewinds on opening and closes on leaving scope, so every call replaces what an
 * earlier call left. Atoms are numbered from 1, while ind holds 0-based orbital offsets: atom a
 * owns orbitals ind[a-1] to ind[a]-1, and ind[nn] is the orbital count. Small helpers write blocks
 * that several files share, so those blocks read the same in each of them.
 */
#include "engine/result_writers.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/fixed_format.h"
#include "common/free_format_output.h"
#include "common/lapack.h"
#include "common/record_file.h"
#include "engine/occupations.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

// Below this, a state has practically no population on any atom, and pstate_from_product returns a
// negative value instead of dividing by q2.
constexpr double vanishing_q2 = 1e-12;  // sum of squared state populations
constexpr double matrix_threshold = 1e-12;

// Labels of the orbital positions within an atom in EVC.DAT.
constexpr std::array<std::string_view, cap::orbitals_per_atom> orbital_label = {"S   ", "Px  ", "Py  ", "Pz  ", "Dxx ",
                                                                                "Dxy ", "Dyy ", "Dyz ", "Dzz "};

// A whole line of text.
const Layout& text_line() {
  static const Layout layout("(A)");
  return layout;
}

// A text file opened for one writer and started anew: the first write
// truncates what an earlier call left; closed at the end of the writer.
class ResultFile {
 public:
  explicit ResultFile(const std::string& name) : file_(TextFile::open(name)) { file_.rewind(); }
  ~ResultFile() { file_.close(); }
  // Copying is deleted so that each file is closed once, by its one owner.
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  operator LineSink&() { return file_; }

 private:
  TextFile& file_;
};

// Orbital count of atom i is the square of its type's lmax entry: 1 gives one orbital (S), 2 gives
// four (S, P), 3 gives all nine labels.
int orbital_count(const ShellCounts& lmax, const TypeTable& izp, int i) { return lmax(izp(i)) * lmax(izp(i)); }

// The populations of the orbitals of atom i.
std::span<const double> atom_orbitals(std::span<const double> qorb, std::span<const int> ind, const ShellCounts& lmax,
                                      const TypeTable& izp, int i) {
  // i is 1-based while ind holds 0-based offsets, so atom i's populations start at ind[i-1].
  return qorb.subspan(ind[i - 1], orbital_count(lmax, izp, i));
}

void charge_header(LineSink& f, int nn, int nmove) {
  static const Layout count("(A,TR2,I4)");
  fmt_write(f, text_line(), "#MULLIKEN CHARGE");
  fmt_write(f, text_line(), "#CHARGE PER ATOM / PER ATOMIC STATES");
  fmt_write(f, text_line(), "#ATOM No.");
  fmt_write(f, count, "#", nmove);
  fmt_write(f, count, "#", nn);
}

// One line per atom: its number, total population qmat(i), then its orbital populations; the
// caller's layout sets the precision, so outspec and outchr share these lines.
void atom_charge_lines(LineSink& f, const Layout& layout, int nn, std::span<const int> ind, const ShellCounts& lmax,
                       const TypeTable& izp, const AtomValues& qmat, std::span<const double> qorb) {
  for (int i = 1; i <= nn; ++i) {
    FormattedWriter w(f, layout);
    w << i << qmat(i) << atom_orbitals(qorb, ind, lmax, izp, i);
    w.end();
  }
}

void total_charge(LineSink& f, double qtot) {
  static const Layout total("(TR1,F20.12)");
  fmt_write(f, text_line(), "Total charge");
  fmt_write(f, text_line(), "============");
  fmt_write(f, total, qtot);
  fmt_write(f, text_line(), " ");
}

void eigenvector_header(LineSink& f, std::span<const double> occ, int nlevels) {
  static const Layout title("(TR20,A)");
  int filled = 0, half = 0;
  // Occupation above 1 counts as filled, above 0 up to 1 as half occupied, and empty levels are
  // not counted; e.g. occ 2, 2, 1, 0 gives 2 filled and 1 half.
  for (int k = 0; k < nlevels; ++k) {
    if (occ[k] > 1.0)
      ++filled;
    else if (occ[k] > 0.0)
      ++half;
  }
  fmt_write(f, title, "THE ONE-ELECTRON EIGENVALUES AND EIGENVECTORS");
  ListWriter(f).end();
  ListWriter(f).end();
  list_write(f, "NUMBER OF FILLED LEVELS: ", filled);
  if (half > 0) list_write(f, "NUMBER OF HALF OCCUPIED STATES: ", half);
  ListWriter(f).end();
  ListWriter(f).end();
}

void eigenvector_block(LineSink& f, const Mat<double>& evec, std::span<const double> ev, std::span<const int> ind,
                       int nn, const TypeTable& izp, int k) {
  static const Layout level("(TR1,A,I4,A,F15.8,A,TR4,F12.5,A)");
  static const Layout coefficient("(A,F8.5)");
  // k is 1-based, hence ev[k-1]; the eigenvalue is printed in Hartree and again in eV.
  fmt_write(f, level, "THE ", k, ". EIGENVALUE:", ev[k - 1], " H", ev[k - 1] * ev_per_hartree_2114_single, " eV");
  list_write(f, "Atom No.   Atom Type");
  for (int a = 1; a <= nn; ++a) {
    list_write(f, "  ", a, "         ", izp(a));
    // mu runs 1-based over atom a's orbitals, so mu - ind[a-1] - 1 is the 0-based position within
    // the atom that picks the label; column k of evec is level k.
    for (int mu = ind[a - 1] + 1; mu <= ind[a]; ++mu)
      fmt_write(f, coefficient, orbital_label[mu - ind[a - 1] - 1], evec(mu, k));
  }
  ListWriter(f).end();
}

void participation_headers(LineSink& prt, LineSink& chs, double efermi) {
  static const Layout fermi_level("(A,F15.8)");
  fmt_write(prt, text_line(), "# normalised participation ratios per state");
  fmt_write(prt, fermi_level, "# E_Fermi = ", efermi * ev_per_hartree_2116_single);
  fmt_write(prt, text_line(), "# set title \"Participation Ratio per state\"");
  fmt_write(prt, text_line(), "# set xlabel \"Energy/eV\"");
  fmt_write(prt, text_line(), "# set ylabel \"p\"");
  fmt_write(prt, text_line(), "# set yrange [0:]");
  fmt_write(chs, text_line(), "# atomic charges per state");
  fmt_write(chs, text_line(), "");
}

void participation_lines(LineSink& prt, LineSink& chs, int k, double energy, double p, int nn, const AtomValues& pat,
                         double qstate) {
  static const Layout ratio("(F10.5,F10.5)");
  static const Layout state("(A,I6,F10.5,A,F10.5)");
  static const Layout atom("(I4,F10.5)");
  static const Layout state_total("(A,F10.5)");
  fmt_write(prt, ratio, energy, p);
  fmt_write(chs, text_line(), "");
  fmt_write(chs, state, "# state", k, energy, " eV; p = ", p);
  for (int a = 1; a <= nn; ++a) fmt_write(chs, atom, a, pat(a));
  fmt_write(chs, state_total, "# q_state = ", qstate);
  fmt_write(chs, text_line(), "");
}

const char* const dimension_text = "# matrix dimension = ";

// Calls visit(i, j, a(i, j)) for the lower triangle of a (n x n), rows
// ascending and within a row columns ascending, skipping elements within
// 1e-12 of zero.
template <class Visit>
void lower_triangle(int n, const Mat<double>& a, Visit visit) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      if (std::fabs(a(i, j)) > matrix_threshold) visit(i, j, a(i, j));
}

}  // namespace

void outspec(int nn, int nmove, int ndim, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
             std::span<const double> ev, std::span<const double> occ, double efermi, const AtomValues& qmat,
             std::span<const double> qorb, double qtot) {
  {
    static const Layout fermi_level("(F20.12)");
    static const Layout level("(2(TR1,F20.12))");
    // Each file sits in its own block so that it is closed before the next one is opened.
    ResultFile spe("SPE.DAT");
    fmt_write(spe, fermi_level, efermi);
    for (int k = 0; k < ndim; ++k) fmt_write(spe, level, ev[k], occ[k]);
  }
  {
    static const Layout atom("(TR1,I4,11(TR1,F7.4))");
    ResultFile chr("CHR.DAT");
    charge_header(chr, nn, nmove);
    atom_charge_lines(chr, atom, nn, ind, lmax, izp, qmat, qorb);
  }
  ResultFile rest("REST.DAT");
  total_charge(rest, qtot);
}

void outeigenvectors(const Mat<double>& evec, std::span<const double> ev, std::span<const double> occ,
                     std::span<const int> ind, int nn, const TypeTable& izp) {
  ResultFile evc("EVC.DAT");
  // The total orbital count serves as the number of levels.
  const int nlevels = ind[nn];
  eigenvector_header(evc, occ, nlevels);
  for (int k = 1; k <= nlevels; ++k) eigenvector_block(evc, evec, ev, ind, nn, izp, k);
}

double pstate_from_product(std::span<const double> c1, std::span<const double> sc2, int nn, std::span<const int> ind,
                           AtomValues& pat, double& qstate) {
  qstate = 0.0;
  double q2 = 0.0;
  for (int a = 1; a <= nn; ++a) {
    double q = 0.0;
    // Population of this state on atom a: the sum of c_mu (S^T c)_mu over a's orbitals; qstate
    // sums these over all atoms.
    for (int mu = ind[a - 1]; mu < ind[a]; ++mu) q += c1[mu] * sc2[mu];
    pat(a) = q;
    qstate += q;
    q2 += q * q;
  }
  // A negative ratio scaled by nn marks a state without usable population, so callers can tell it
  // from any real ratio, which is always positive.
  if (q2 < vanishing_q2) return -1.0 / (double(nn) * nn);
  // Normalised participation ratio: with nn = 4 and q = 0.25 on each atom, q2 = 0.25 and p = 1;
  // all on one atom gives q2 = 1 and p = 0.25.
  return 1.0 / q2 / nn;
}

double pstate(int n, std::span<const double> c1, std::span<const double> c2, const Mat<double>& s, int nn,
              std::span<const int> ind, AtomValues& pat, double& qstate) {
  std::vector<double> sc2(n);
  // sc2 = S^T c2 as an n x 1 product; the leading dimension of s is its row count, and that of c2
  // and sc2 is n.
  lapack::dgemm('T', 'N', n, 1, n, 1.0, s.data(), s.rows(), c2.data(), n, 0.0, sc2.data(), n);
  return pstate_from_product(c1, sc2, nn, ind, pat, qstate);
}

void particip(int ndim, const Mat<double>& evec, const Mat<double>& smat, std::span<const double> ev, int nn,
              std::span<const int> ind, double efermi) {
  ResultFile prt("PRT.DAT");
  ResultFile chs("CHS.DAT");
  participation_headers(prt, chs, efermi);
  AtomValues pat;
  // overlap_products calls back with each level k (1-based, hence ev[k-1]), its coefficients and
  // its S^T c column; pat and qstate are refilled for every level.
  overlap_products(smat, evec, ndim, ndim, [&](int k, const double* c, const double* sc) {
    double qstate = 0.0;
    const double p = pstate_from_product({c, std::size_t(ndim)}, {sc, std::size_t(ndim)}, nn, ind, pat, qstate);
    participation_lines(prt, chs, k, ev[k - 1] * ev_per_hartree_2116_single, p, nn, pat, qstate);
  });
}

void outchr(int nn, int nmove, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
            const AtomValues& qmat, std::span<const double> qorb, double qtot) {
  // Same atom lines as outspec's CHR.DAT but with twelve decimals, and the total charge goes into
  // this file rather than into REST.DAT.
  static const Layout atom("(TR1,I4,11(TR1,F20.12))");
  ResultFile chr("CHR.DAT");
  charge_header(chr, nn, nmove);
  atom_charge_lines(chr, atom, nn, ind, lmax, izp, qmat, qorb);
  total_charge(chr, qtot);
}

void outeglcao(int nn, int /*nmove*/, int ndim, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
               std::span<const double> ev, std::span<const double> occ, double efermi, const AtomValues& qmat,
               std::span<const double> qorb, double qtot) {
  static const Layout level("(3(TR1,F20.12))");
  static const Layout fermi_level("(F20.12)");
  static const Layout atom("(A,I4,A,F20.12)");
  ResultFile out("eglcao.out");
  // Each level line carries its occupation twice.
  for (int k = 0; k < ndim; ++k) fmt_write(out, level, ev[k], occ[k], occ[k]);
  fmt_write(out, fermi_level, efermi);
  fmt_write(out, text_line(), " ");
  fmt_write(out, text_line(), "Mulliken charges");
  fmt_write(out, text_line(), "================");
  for (int i = 1; i <= nn; ++i) {
    fmt_write(out, atom, "Atom ", i, ": ", qmat(i));
    // The orbital populations reuse the level layout of three values per line.
    FormattedWriter w(out, level);
    w << atom_orbitals(qorb, ind, lmax, izp, i);
    w.end();
  }
  fmt_write(out, text_line(), " ");
  total_charge(out, qtot);
}

void outmat(int n, const Mat<double>& a, LineSink& file) {
  static const Layout dimension("(A,I8,A,I8)");
  static const Layout element("(2I8,F20.10)");
  // The header gives the dimension as n x n; only elements above the threshold follow, as row,
  // column, value.
  fmt_write(file, dimension, dimension_text, n, " x ", n);
  fmt_write(file, text_line(), "#");
  lower_triangle(n, a, [&](int i, int j, double v) { fmt_write(file, element, i, j, v); });
}

void outmat(int n, const Mat<double>& a, RecordFile& file) {
  // Each call builds one record from the given items in order and writes it, so every record
  // matches one line of the text overload.
  auto record = [&file](auto&&... items) {
    RecordBuilder r;
    (r << ... << items);
    file.write(r);
  };
  // Indices and the dimension are stored as 32-bit integers and the element values as doubles.
  record(std::string_view(dimension_text), std::int32_t(n), std::string_view(" x "), std::int32_t(n));
  record(std::string_view("#"));
  lower_triangle(n, a, [&](int i, int j, double v) { record(std::int32_t(i), std::int32_t(j), v); });
}

}  // namespace engine
