// Text files that hold the current electronic state of the charge loop,
// rewritten from their start at every call so that they always show the
// latest iteration:
//   SPE.DAT  Fermi level, then every level's energy and occupation (Hartree)
//   CHR.DAT  Mulliken population per atom and per orbital (five header
//            lines, then one line per atom; readable as starting charges)
//   REST.DAT the total population
//   EVC.DAT  eigenvalues and eigenvectors, atom by atom
//   PRT.DAT  participation ratio of every state (energies in eV)
//   CHS.DAT  the Mulliken population of every state on every atom
// and a few writers for debugging (eglcao.out, matrices).
//
// ind[i] is the orbital offset of atom i (ind[0] = 0; the orbitals of atom i
// are ind[i-1]+1 .. ind[i]); matrices hold one level per column.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/farray.h"
#include "common/text/record_file.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/scc/sparse_overlap.h"
#include "engine/tables/structure_file.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::FArray;
using cmn::LineSink;
using cmn::Mat;
using cmn::RecordFile;

// SPE.DAT, CHR.DAT and REST.DAT.
void outspec(int nn, int nmove, int ndim, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
             std::span<const double> ev, std::span<const double> occ, double efermi, const AtomValues& qmat,
             std::span<const double> qorb, double qtot);

// EVC.DAT: the levels 1..ind[nn] with the coefficients of evec.
void outeigenvectors(const Mat<double>& evec, std::span<const double> ev, std::span<const double> occ,
                     std::span<const int> ind, int nn, const TypeTable& izp);

// PRT.DAT and CHS.DAT for the ndim levels (efermi, ev in Hartree).
void particip(int ndim, const Mat<double>& evec, const Mat<double>& smat, std::span<const double> ev, int nn,
              std::span<const int> ind, double efermi);

// Mulliken populations pat(a) of a state on the nn atoms (occupation not
// included) from the coefficients c1 and c2 (n each) and the overlap s, and
// their sum qstate. Returns the participation ratio normalised to 1 for a
// state spread evenly over all atoms and 1/nn for one on a single atom;
// -1/nn^2 when the populations all but vanish.
double pstate(int n, std::span<const double> c1, std::span<const double> c2, const Mat<double>& s, int nn,
              std::span<const int> ind, AtomValues& pat, double& qstate);

// The same from c1 and the product sc2 = S^T c2 already formed.
double pstate_from_product(std::span<const double> c1, std::span<const double> sc2, int nn, std::span<const int> ind,
                           AtomValues& pat, double& qstate);

// The participation analysis of every level k = 1..levels(): ratio p,
// population qstate and the populations on the nn atoms.
struct StateAnalysis {
  int nn = 0;
  std::vector<double> p, qstate;
  std::vector<double> pat;  // level k on atom a at (k-1) nn + a-1
  int levels() const { return int(p.size()); }
  const double* populations(int k) const { return pat.data() + std::size_t(k - 1) * std::size_t(nn); }
};

// pstate for the ndim levels, from the products S^T c_k in the columns of
// sc (ndim x ndim).
StateAnalysis analyse_states(int ndim, const Mat<double>& evec, const Mat<double>& sc, int nn,
                             std::span<const int> ind);

// The same with the products of the levels 1..ndense alone in sc (its
// first ndense columns), the populations of the levels after them taken
// from the non-zero elements of the overlap (`overlap`, needed only when
// ndense < ndim). Their ratios agree with those of the dense products to
// the rounding of the sums, far below the five decimals of PRT.DAT and
// CHS.DAT.
StateAnalysis analyse_states(int ndim, const Mat<double>& evec, const Mat<double>& sc, int ndense,
                             const SparseOverlap* overlap, int nn, std::span<const int> ind);

// PRT.DAT and CHS.DAT of an analysis, as particip writes them.
void write_participation(std::span<const double> ev, double efermi, const StateAnalysis& states);

// What the result files of one iteration of the charge loop are made
// from: PRT.DAT and CHS.DAT when `states` is set, SPE.DAT, CHR.DAT,
// REST.DAT, and EVC.DAT when `evec` is set. The spans and the eigenvectors
// are those of the loop's state; they are read only while the text is made.
struct IterationFiles {
  int nn = 0, nmove = 0;
  std::span<const int> ind;
  ShellCounts lmax;
  TypeTable izp;
  std::span<const double> ev, occ, qorb;
  double efermi = 0.0, qtot = 0.0;
  AtomValues qmat;
  std::optional<StateAnalysis> states;
  const Mat<double>* evec = nullptr;
};

// The text of one result file: its pieces, one after the other.
struct ResultText {
  std::string name;
  std::vector<std::string> pieces;
};

// The texts of a set of result files. A set filled again after rewind()
// keeps the strings of its earlier files, file by file in order, so that
// the charge loop, which makes the same files in every iteration, formats
// into storage it already has.
class ResultTexts {
 public:
  void rewind() { used_ = 0; }
  // The pieces of the next file, named `name`: those the file in this
  // place had before rewind(), to be emptied or overwritten.
  std::vector<std::string>& next(std::string name);
  // Each file replaced by its text, in order (see rewrite_file): what may
  // run on a thread of its own while the program goes on.
  void write() const;

 private:
  std::vector<ResultText> files_;
  std::size_t used_ = 0;  // files of the set since rewind()
};

// The texts of the files, in the order particip, outspec, outeigenvectors;
// their blocks of levels are formatted on all cores.
void iteration_texts(const IterationFiles& files, ResultTexts& texts);

// Called after every energy evaluation with the moveable-atom count, the
// types, the gradient and the masses; writes nothing.
inline void outforces(int /*nmove*/, const TypeTable& /*izp*/, const Coordinates& /*gr*/,
                      const FArray<double, cap::max_types>& /*xm*/) {}

// Debugging writers.

// CHR.DAT with twelve decimals per population, followed by the lines of
// REST.DAT in the same file.
void outchr(int nn, int nmove, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
            const AtomValues& qmat, std::span<const double> qorb, double qtot);

// eglcao.out: levels, Fermi level, Mulliken charges and total charge.
void outeglcao(int nn, int nmove, int ndim, std::span<const int> ind, const ShellCounts& lmax, const TypeTable& izp,
               std::span<const double> ev, std::span<const double> occ, double efermi, const AtomValues& qmat,
               std::span<const double> qorb, double qtot);

// The lower triangle of a (n x n) without its elements within 1e-12 of
// zero: a dimension line, a "#" line and one line (i, j, value) per
// element; as text lines, or the same items as one record per line.
void outmat(int n, const Mat<double>& a, LineSink& file);
void outmat(int n, const Mat<double>& a, RecordFile& file);

}  // namespace engine
