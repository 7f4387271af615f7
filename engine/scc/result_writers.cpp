/*
 * Formats the result files of the charge loop into strings and writes each file anew. ResultTexts
 * collects them: every text maker calls next(name) for a file's pieces and fills them, and write()
 * then rewrites the files in the order they were made. The files with one part per level (EVC.DAT
 * and CHS.DAT) are cut into blocks of 16 levels, formatted on all threads, with the header in
 * piece 0. The participation analysis takes each state's atom populations from the products S^T c:
 * dense columns for the first ndense levels, the sparse overlap for the rest. The debugging
 * writers write straight into a file through ResultFile or a given sink.
 */
#include "engine/scc/result_writers.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/lapack.h"
#include "common/parallel_loop.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/record_file.h"
#include "common/text/text_fields.h"
#include "engine/scc/occupations.h"
#include "engine/scc/sparse_overlap.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

// Below this the populations are taken as vanished, and the ratio becomes -1/nn^2 instead of a
// division by almost zero.
constexpr double vanishing_q2 = 1e-12;  // sum of squared state populations
constexpr double matrix_threshold = 1e-12;

// Labels of the orbital positions within an atom in EVC.DAT.
constexpr std::array<std::string_view, cap::orbitals_per_atom> orbital_label = {"S   ", "Px  ", "Py  ", "Pz  ", "Dxx ",
                                                                                "Dxy ", "Dyy ", "Dyz ", "Dzz "};

// A whole line of text.
const Layout& text_line() {
  // Built once on first use and shared by every writer in this file that writes a bare line.
  static const Layout layout("(A)");
  return layout;
}

// A text file opened for one writer and started anew: the first write
// truncates what an earlier call left; closed at the end of the writer.
class ResultFile {
 public:
  // TextFile::open hands back a reference, so the file is the one kept by TextFile, and rewinding
  // it at once makes this writer's first line replace the old content. Copying is deleted so that
  // no second destructor closes the same file.
  explicit ResultFile(const std::string& name) : file_(TextFile::open(name)) { file_.rewind(); }
  ~ResultFile() { file_.close(); }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  // The conversion lets a ResultFile go wherever a LineSink& is taken, as in charge_header(chr,
  // ...).
  operator LineSink&() { return file_; }

 private:
  TextFile& file_;
};

// The count is squared, so 3 gives 9 orbitals (the nine labels of orbital_label) and 2 gives 4 (S,
// Px, Py, Pz).
int orbital_count(const ShellCounts& lmax, const TypeTable& izp, int i) { return lmax(izp(i)) * lmax(izp(i)); }

// The populations of the orbitals of atom i.
std::span<const double> atom_orbitals(std::span<const double> qorb, std::span<const int> ind, const ShellCounts& lmax,
                                      const TypeTable& izp, int i) {
  // ind[i-1] is the 0-based position of atom i's first orbital in qorb.
  return qorb.subspan(ind[i - 1], orbital_count(lmax, izp, i));
}

// Mulliken populations of one state on the nn atoms into pat[0..nn-1].
void state_populations_into(std::span<const double> c1, std::span<const double> sc2, std::span<const int> ind,
                            std::span<double> pat) {
  // Atom a is 1-based and its orbitals are the 0-based indices ind[a-1]..ind[a]-1. The atom count
  // comes from pat.size(), so ind needs pat.size()+1 entries.
  for (std::size_t a = 1; a <= pat.size(); ++a) {
    double q = 0.0;
    for (int mu = ind[a - 1]; mu < ind[a]; ++mu) q += c1[mu] * sc2[mu];
    pat[a - 1] = q;
  }
}

// The sum qstate of a state's populations pat on the atoms and its
// participation ratio; see pstate.
double participation_ratio(std::span<const double> pat, double& qstate) {
  const int nn = int(pat.size());
  qstate = 0.0;
  double q2 = 0.0;
  for (const double q : pat) {
    qstate += q;
    q2 += q * q;
  }
  // With nn = 4, populations of 0.25 on each atom give q2 = 0.25 and a ratio of 1/0.25/4 = 1. A
  // population of 1 on one atom gives q2 = 1 and a ratio of 1/4. Vanishing populations give -1/16.
  if (q2 < vanishing_q2) return -1.0 / (double(nn) * nn);
  return 1.0 / q2 / nn;
}

// Populations and participation ratio of one state; see pstate.
double pstate_into(std::span<const double> c1, std::span<const double> sc2, std::span<const int> ind,
                   std::span<double> pat, double& qstate) {
  state_populations_into(c1, sc2, ind, pat);
  return participation_ratio(pat, qstate);
}

void charge_header(LineSink& f, int nn, int nmove) {
  static const Layout count("(A,TR2,I4)");
  fmt_write(f, text_line(), "#MULLIKEN CHARGE");
  fmt_write(f, text_line(), "#CHARGE PER ATOM / PER ATOMIC STATES");
  fmt_write(f, text_line(), "#ATOM No.");
  // The "#" lines hold nmove first, then nn.
  fmt_write(f, count, "#", nmove);
  fmt_write(f, count, "#", nn);
}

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
  // Occupations run from 0 to 2: above 1 counts as filled, above 0 up to 1 as half occupied, and
  // exactly 0 is not counted. Only the first nlevels levels are looked at.
  int filled = 0, half = 0;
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

// Levels per block of text formatted (or analysed) on one thread.
constexpr int levels_per_block = 16;

// Levels from which their analysis is worth the threads.
constexpr int parallel_levels = 512;

// Rounds up: 33 levels make 3 blocks (16, 16, 1), and 0 levels make none.
int level_block_count(int nlevels) { return (nlevels + levels_per_block - 1) / levels_per_block; }

// level(k) for the levels k of block b (1-based) of nlevels, in order.
template <class Level>
void for_block_levels(int b, int nlevels, Level level) {
  // For block 3 of 33 levels, first is 33 and the loop ends at min(33, 48) = 33.
  const int first = (b - 1) * levels_per_block + 1;
  for (int k = first; k <= std::min(nlevels, first + levels_per_block - 1); ++k) level(k);
}

// The text of the levels 1..nlevels into `pieces`: `head`, then one block
// per work item on all threads (BLAS's idle threads stopped, so that they
// do not poll for work on the same cores). Pieces already there are emptied
// and filled again, so that the storage of an earlier call is reused
// instead of being given back and faulted in anew.
template <class Level>
void level_blocks(std::vector<std::string>& pieces, std::string_view head, int nlevels, Level level) {
  const int nblocks = level_block_count(nlevels);
  // Piece 0 holds the header and block b (from 1) goes into piece b, so there are nblocks+1
  // pieces. Pieces beyond that from an earlier call are dropped.
  pieces.resize(std::size_t(nblocks) + 1);
  pieces[0].assign(head);
  parallel_for(nblocks, available_threads(), [&](int b, int) {
    // Filled on the worker's stack: the strings of neighbouring blocks share
    // cache lines, which every append would otherwise pass between cores.
    std::string text;
    // Swapping takes over the piece's earlier capacity without copying, clear() keeps that
    // capacity, and the swap after the loop hands the string back.
    text.swap(pieces[std::size_t(b)]);
    text.clear();
    for_block_levels(b, nlevels, [&](int k) { level(text, k); });
    text.swap(pieces[std::size_t(b)]);
  });
}

// The lines of every atom before its coefficients in EVC.DAT: the same for
// every level.
std::vector<std::string> eigenvector_atom_lines(int nn, const TypeTable& izp) {
  std::vector<std::string> lines;
  for (int a = 1; a <= nn; ++a) {
    StringSink line;
    list_write(line, "  ", a, "         ", izp(a));
    lines.push_back(line.str());
  }
  return lines;
}

void eigenvector_text(const Mat<double>& evec, std::span<const double> ev, std::span<const double> occ,
                      std::span<const int> ind, int nn, const TypeTable& izp, std::vector<std::string>& pieces) {
  static const Layout level("(TR1,A,I4,A,F15.8,A,TR4,F12.5,A)");
  // Formatted once through the list writer and then appended as ready text for every level.
  static const std::string atoms_title = [] {
    StringSink line;
    list_write(line, "Atom No.   Atom Type");
    return line.str();
  }();
  // One level per orbital: ind[nn] is the total orbital count.
  const int nlevels = ind[nn];
  StringSink head;
  eigenvector_header(head, occ, nlevels);
  const std::vector<std::string> atom_lines = eigenvector_atom_lines(nn, izp);
  level_blocks(pieces, head.str(), nlevels, [&](std::string& text, int k) {
    text +=
        fmt_string(level, "THE ", k, ". EIGENVALUE:", ev[k - 1], " H", ev[k - 1] * ev_per_hartree_2114_single, " eV");
    text += atoms_title;
    const double* c = evec.col(k);
    for (int a = 1; a <= nn; ++a) {
      text += atom_lines[std::size_t(a) - 1];
      // (A,F8.5): the orbital's label and its coefficient
      for (int mu = ind[a - 1]; mu < ind[a]; ++mu) {
        // The position within the atom indexes orbital_label, so an atom may have at most
        // cap::orbitals_per_atom orbitals.
        text.append(orbital_label[std::size_t(mu - ind[a - 1])]);
        append_fixed(text, 8, 5, c[mu]);
        text.push_back('\n');
      }
    }
    // A line holding one blank ends each level.
    text += " \n";
  });
}

void participation_headers(LineSink& prt, LineSink& chs, double efermi) {
  static const Layout fermi_level("(A,F15.8)");
  fmt_write(prt, text_line(), "# normalised participation ratios per state");
  // The Fermi level uses the same eV factor as state_energy, so it lies on the same energy axis as
  // the ratios.
  fmt_write(prt, fermi_level, "# E_Fermi = ", efermi * ev_per_hartree_2116_single);
  fmt_write(prt, text_line(), "# set title \"Participation Ratio per state\"");
  fmt_write(prt, text_line(), "# set xlabel \"Energy/eV\"");
  fmt_write(prt, text_line(), "# set ylabel \"p\"");
  fmt_write(prt, text_line(), "# set yrange [0:]");
  fmt_write(chs, text_line(), "# atomic charges per state");
  fmt_write(chs, text_line(), "");
}

double state_energy(std::span<const double> ev, int k) { return ev[k - 1] * ev_per_hartree_2116_single; }

// PRT.DAT: (F10.5,F10.5) energy and ratio of every level.
std::string participation_text(std::string head, std::span<const double> ev, const StateAnalysis& states) {
  // The header is taken by value and extended in place. The file stays a single piece, with one
  // short line per level.
  for (int k = 1; k <= states.levels(); ++k) {
    append_fixed(head, 10, 5, state_energy(ev, k));
    append_fixed(head, 10, 5, states.p[std::size_t(k) - 1]);
    head.push_back('\n');
  }
  return head;
}

// CHS.DAT: the populations of every level on the atoms.
void state_charge_text(std::string_view head, std::span<const double> ev, const StateAnalysis& states,
                       std::vector<std::string>& pieces) {
  static const Layout state("(A,I6,F10.5,A,F10.5)");
  static const Layout state_total("(A,F10.5)");
  // CHS.DAT is formatted in blocks of levels like EVC.DAT, with the header in piece 0.
  level_blocks(pieces, head, states.levels(), [&](std::string& text, int k) {
    const double p = states.p[std::size_t(k) - 1];
    text.push_back('\n');
    text += fmt_string(state, "# state", k, state_energy(ev, k), " eV; p = ", p);
    const double* pat = states.populations(k);
    // (I4,F10.5): the atom and the state's population on it
    for (int a = 1; a <= states.nn; ++a) {
      append_integer(text, 4, a);
      append_fixed(text, 10, 5, pat[a - 1]);
      text.push_back('\n');
    }
    text += fmt_string(state_total, "# q_state = ", states.qstate[std::size_t(k) - 1]);
    text.push_back('\n');
  });
}

std::string spectrum_text(int ndim, std::span<const double> ev, std::span<const double> occ, double efermi) {
  static const Layout fermi_level("(F20.12)");
  static const Layout level("(2(TR1,F20.12))");
  StringSink spe;
  fmt_write(spe, fermi_level, efermi);
  for (int k = 0; k < ndim; ++k) fmt_write(spe, level, ev[k], occ[k]);
  return spe.str();
}

std::string charge_text(int nn, int nmove, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
                        const AtomValues& qmat, std::span<const double> qorb) {
  static const Layout atom("(TR1,I4,11(TR1,F7.4))");
  StringSink chr;
  charge_header(chr, nn, nmove);
  atom_charge_lines(chr, atom, nn, ind, lmax, izp, qmat, qorb);
  return chr.str();
}

std::string total_charge_text(double qtot) {
  StringSink rest;
  total_charge(rest, qtot);
  return rest.str();
}

// SPE.DAT, CHR.DAT and REST.DAT.
void spectrum_texts(int nn, int nmove, int ndim, std::span<const int> ind, const ShellCounts& lmax,
                    const TypeTable& izp, std::span<const double> ev, std::span<const double> occ, double efermi,
                    const AtomValues& qmat, std::span<const double> qorb, double qtot, ResultTexts& texts) {
  // assign(1, ...) leaves exactly one piece and drops any further pieces this slot held from an
  // earlier fill.
  texts.next("SPE.DAT").assign(1, spectrum_text(ndim, ev, occ, efermi));
  texts.next("CHR.DAT").assign(1, charge_text(nn, nmove, ind, lmax, izp, qmat, qorb));
  texts.next("REST.DAT").assign(1, total_charge_text(qtot));
}

const char* const dimension_text = "# matrix dimension = ";

// Calls visit(i, j, a(i, j)) for the lower triangle of a (n x n), rows
// ascending and within a row columns ascending, skipping elements within
// 1e-12 of zero.
template <class Visit>
void lower_triangle(int n, const Mat<double>& a, Visit visit) {
  // Indices are 1-based, and the diagonal (j = i) is included.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      if (std::fabs(a(i, j)) > matrix_threshold) visit(i, j, a(i, j));
}

}  // namespace

std::vector<std::string>& ResultTexts::next(std::string name) {
  // A slot left from before rewind() is reused with its strings. Only a set grown past its earlier
  // size appends a new slot.
  if (files_.size() == used_) files_.emplace_back();
  ResultText& file = files_[used_++];
  file.name = std::move(name);
  return file.pieces;
}

void ResultTexts::write() const {
  // Only the files made since rewind() are written. Slots after them stay unwritten but keep their
  // storage.
  for (std::size_t f = 0; f < used_; ++f) rewrite_file(files_[f].name, files_[f].pieces);
}

void outspec(int nn, int nmove, int ndim, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
             std::span<const double> ev, std::span<const double> occ, double efermi, const AtomValues& qmat,
             std::span<const double> qorb, double qtot) {
  ResultTexts texts;
  spectrum_texts(nn, nmove, ndim, ind, lmax, izp, ev, occ, efermi, qmat, qorb, qtot, texts);
  texts.write();
}

void outeigenvectors(const Mat<double>& evec, std::span<const double> ev, std::span<const double> occ,
                     std::span<const int> ind, int nn, const TypeTable& izp) {
  ResultTexts texts;
  eigenvector_text(evec, ev, occ, ind, nn, izp, texts.next("EVC.DAT"));
  texts.write();
}

double pstate_from_product(std::span<const double> c1, std::span<const double> sc2, int nn, std::span<const int> ind,
                           AtomValues& pat, double& qstate) {
  // Views pat(1)..pat(nn) as one contiguous span of nn values.
  return pstate_into(c1, sc2, ind, std::span<double>(&pat(1), std::size_t(nn)), qstate);
}

double pstate(int n, std::span<const double> c1, std::span<const double> c2, const Mat<double>& s, int nn,
              std::span<const int> ind, AtomValues& pat, double& qstate) {
  std::vector<double> sc2(n);
  // One product of S^T (n x n, leading dimension s.rows()) with the single column c2 gives sc2 =
  // S^T c2.
  lapack::dgemm('T', 'N', n, 1, n, 1.0, s.data(), s.rows(), c2.data(), n, 0.0, sc2.data(), n);
  return pstate_from_product(c1, sc2, nn, ind, pat, qstate);
}

StateAnalysis analyse_states(int ndim, const Mat<double>& evec, const Mat<double>& sc, int nn,
                             std::span<const int> ind) {
  // All levels have their products in sc, so no overlap is needed.
  return analyse_states(ndim, evec, sc, ndim, nullptr, nn, ind);
}

StateAnalysis analyse_states(int ndim, const Mat<double>& evec, const Mat<double>& sc, int ndense,
                             const SparseOverlap* overlap, int nn, std::span<const int> ind) {
  // Levels after ndense can only be analysed from the sparse overlap, so it must be given.
  if (ndense < ndim && !overlap) throw std::invalid_argument("levels to analyse without their products");
  StateAnalysis states;
  states.nn = nn;
  states.p.resize(std::size_t(ndim));
  states.qstate.resize(std::size_t(ndim));
  // Level k's populations on the nn atoms start at (k-1)*nn, the layout that populations(k) in
  // StateAnalysis reads.
  states.pat.resize(std::size_t(ndim) * std::size_t(nn));
  const auto populations = [&](int k, int count) {
    return std::span<double>(states.pat.data() + std::size_t(k - 1) * std::size_t(nn), std::size_t(count * nn));
  };
  // The levels of block b, each on its own: populations, then ratios.
  const auto block = [&](int b, std::vector<double>& scratch) {
    // With ndense = 20, block 2 covers levels 17..32. Levels 17..20 come from the dense columns of
    // sc and 21..32 from the sparse overlap. The ratios are then formed for all of them.
    const int first = (b - 1) * levels_per_block + 1, last = std::min(ndim, b * levels_per_block);
    for (int k = first; k <= std::min(last, ndense); ++k)
      state_populations_into({evec.col(k), std::size_t(ndim)}, {sc.col(k), std::size_t(ndim)}, ind, populations(k, 1));
    const int from = std::max(first, ndense + 1);
    if (from <= last)
      state_populations(*overlap, evec, from, last, nn, ind, scratch, populations(from, last - from + 1));
    for (int k = first; k <= last; ++k)
      states.p[std::size_t(k) - 1] = participation_ratio(populations(k, 1), states.qstate[std::size_t(k) - 1]);
  };
  // A large spectrum in blocks of levels on all cores.
  std::vector<std::vector<double>> scratch(1);
  // Below 512 levels the blocks run in order on one scratch buffer. Above that, parallel_for hands
  // each call of block the scratch buffer it uses for the interleaved coefficients.
  if (ndim < parallel_levels)
    for (int b = 1; b <= level_block_count(ndim); ++b) block(b, scratch[0]);
  else
    parallel_for(level_block_count(ndim), available_threads(), scratch, block);
  return states;
}

namespace {

// PRT.DAT and CHS.DAT of an analysis.
void participation_texts(std::span<const double> ev, double efermi, const StateAnalysis& states, ResultTexts& texts) {
  StringSink prt, chs;
  participation_headers(prt, chs, efermi);
  texts.next("PRT.DAT").assign(1, participation_text(prt.str(), ev, states));
  state_charge_text(chs.str(), ev, states, texts.next("CHS.DAT"));
}

}  // namespace

void write_participation(std::span<const double> ev, double efermi, const StateAnalysis& states) {
  ResultTexts texts;
  participation_texts(ev, efermi, states, texts);
  texts.write();
}

void particip(int ndim, const Mat<double>& evec, const Mat<double>& smat, std::span<const double> ev, int nn,
              std::span<const int> ind, double efermi) {
  Mat<double> sc(ndim, ndim);
  // A split equal to ndim forms the products of all levels the way overlap_products would.
  overlap_product_matrix(smat, evec, ndim, ndim, sc);
  write_participation(ev, efermi, analyse_states(ndim, evec, sc, nn, ind));
}

void iteration_texts(const IterationFiles& f, ResultTexts& texts) {
  const int ndim = int(f.ev.size());
  // BLAS's idle threads stopped once for all the blocks of the files.
  const cmn::lapack::SingleThreadedBlas blas_stopped;
  // The files are made in the same order in every iteration (PRT, CHS, SPE, CHR, REST, EVC), so
  // each slot reuses the strings of the same file from the last call.
  texts.rewind();
  if (f.states) participation_texts(f.ev, f.efermi, *f.states, texts);
  spectrum_texts(f.nn, f.nmove, ndim, f.ind, f.lmax, f.izp, f.ev, f.occ, f.efermi, f.qmat, f.qorb, f.qtot, texts);
  if (f.evec) eigenvector_text(*f.evec, f.ev, f.occ, f.ind, f.nn, f.izp, texts.next("EVC.DAT"));
}

void outchr(int nn, int nmove, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
            const AtomValues& qmat, std::span<const double> qorb, double qtot) {
  // Twelve decimals per population, against four in the CHR.DAT that spectrum_texts makes.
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
  // The occupation appears in both the second and the third column of each level.
  for (int k = 0; k < ndim; ++k) fmt_write(out, level, ev[k], occ[k], occ[k]);
  fmt_write(out, fermi_level, efermi);
  fmt_write(out, text_line(), " ");
  fmt_write(out, text_line(), "Mulliken charges");
  fmt_write(out, text_line(), "================");
  for (int i = 1; i <= nn; ++i) {
    fmt_write(out, atom, "Atom ", i, ": ", qmat(i));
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
  fmt_write(file, dimension, dimension_text, n, " x ", n);
  fmt_write(file, text_line(), "#");
  lower_triangle(n, a, [&](int i, int j, double v) { fmt_write(file, element, i, j, v); });
}

void outmat(int n, const Mat<double>& a, RecordFile& file) {
  // The fold appends every item to one record, so each line of the text form becomes one record.
  auto record = [&file](auto&&... items) {
    RecordBuilder r;
    (r << ... << items);
    file.write(r);
  };
  record(std::string_view(dimension_text), std::int32_t(n), std::string_view(" x "), std::int32_t(n));
  record(std::string_view("#"));
  lower_triangle(n, a, [&](int i, int j, double v) { record(std::int32_t(i), std::int32_t(j), v); });
}

}  // namespace engine
