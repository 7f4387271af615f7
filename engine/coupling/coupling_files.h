// The files of the electron-phonon coupling stage:
//
//   COUPL/COUPLMAT<nnnn>.DAT  the coupling matrix of mode nnnn (four digits,
//       zero-padded) as records (i, j, C(i, j)) of its lower triangle, row by
//       row, leaving out elements within 1e-12 of zero (Hartree);
//   COUPL/COUPLDMO.DAT  per molecular orbital its energy (eV) and, per mode,
//       the diagonal element |u^T C u| of the coupling in that orbital;
//   COUPL/COUPLMO.DAT   per molecular orbital its energy (Hartree) and, per
//       mode, the change of the orbital energy along the mode times the
//       coupling prefactor.
//
// The directory COUPL is created by the program when a matrix is written.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/farray.h"
#include "common/matrix_view.h"
#include "common/text/record_file.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_matrix.h"

namespace engine {

using cmn::Mat;
using cmn::MatrixView;
using cmn::RealView;
using cmn::RecordFile;
using cmn::TextFile;

// The text file `name`, to be rewritten whole: the new content (empty when
// nothing is written) replaces the earlier file when the file is closed,
// never before, so that a run killed or failing on the way leaves the
// earlier file whole.
TextFile& replaced_text_file(const std::string& name);

// "0007" for mode 7 (layout I4.4).
std::string mode_digits(int mode);
// "COUPL/COUPLMAT0007.DAT" for mode 7.
std::string couplmat_name(int mode);

// One record (i, j, a(i, j)) per element of the lower triangle of the
// leading m x m part of a (rows i = 1..m, columns j = 1..i), skipping the
// elements with |a(i, j)| <= 1e-12. The caller opens and closes the file.
void outmat_r(RecordFile& file, MatrixView<const double> a, int m);

// Creates COUPL when needed and writes the matrix c (n x n) of `mode` into
// its COUPLMAT file, created or replaced.
void write_coupling_matrix(int mode, const Mat<double>& c);

// Reads the COUPLMAT file of `mode` into c (n x n, cleared first): every
// record (i, j, v) sets c(i, j) and c(j, i) to v * scale * deg. Returns
// false, leaving c cleared, when the file does not exist. A record index
// outside 1..n, or a value that is not finite (as stored, or times scale
// and deg), stops the program with a message naming the file and the
// record.
bool load_coupling_matrix(int mode, double scale, int deg, RealView c);

// COUPL/COUPLDMO.DAT: for every orbital i = 1..ndim the line ev(i) (eV) and
// |u_i^T C_k u_i| for the matrices C_k of `coupling`, where u_i is the part
// of column i of u on the rows first_row .. first_row + n - 1 (n the order
// of the matrices).
void write_coupldmo(std::span<const double> ev, const Mat<double>& u, int first_row,
                    const std::vector<CouplingMatrix>& coupling);

// COUPL/COUPLMO.DAT: for every orbital i the line ev(i) (Hartree) and
// |coupling_mo(i, k)| for k = 1..coupling_mo.cols().
void write_couplmo(std::span<const double> ev, const Mat<double>& coupling_mo);

}  // namespace engine
