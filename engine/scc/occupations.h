// Occupations of the one-electron levels and Mulliken populations.
//
// fermi fills the levels with the structure's electrons (two per level) by
// the Fermi-Dirac distribution at the electron temperature, or by equal
// shares among degenerate levels at the Fermi level at or below 5 K, and
// fixes the Fermi level. mulliken turns the occupied eigenvectors into
// populations per orbital, per atom and in total (electrons).
#pragma once

#include <functional>
#include <span>

#include "common/capacities.h"
#include "common/farray.h"
#include "common/text/text_file.h"
#include "engine/electrostatics/gamma.h"
#include "engine/tables/structure_file.h"

namespace engine {

namespace cap = cmn::cap;
using cmn::LineSink;
using cmn::TextFile;

// nel electrons (need not be whole) in the ndim levels ev (Hartree,
// ascending) at telec kelvin: occ(k) in 0..2 and efermi (Hartree). occtol
// scales the tolerances of the Fermi-level search. With no electrons
// (nel < 1e-5) every level is empty and efermi is left as it was; with
// nel = 2 ndim every level is full and efermi is the highest level. More
// electrons than that stop the program after two lines on `out`.
void fermi(double nel, double telec, int ndim, std::span<const double> ev, double occtol, std::span<double> occ,
           double& efermi, LineSink& out = TextFile::standard_output());

// Mulliken populations of the levels 1, 2, ... up to the first one whose
// occupation is below occtol: qorb(mu) = sum_j occ_j c_mu,j (S c_j)_mu for
// the ndim orbitals, qmat(i) the sum over the orbitals of atom i (ind[i-1]+1
// .. ind[i]) and qtot the sum over the nn atoms. evec holds the eigenvectors
// in its columns (normalised with the overlap smat, full square).
void mulliken(int nn, const TypeTable& izp, AtomValues& qmat, std::span<double> qorb, double& qtot, int ndim,
              double occtol, std::span<const double> occ, const Mat<double>& evec, const Mat<double>& smat,
              const FArray<int, cap::max_types>& lmax, std::span<const int> ind);

// Number of leading levels with occupation at least occtol: the levels
// that every sum over occupied levels runs over.
int occupied_levels(int ndim, std::span<const double> occ, double occtol);

// Calls visit(j, c_j, S^T c_j) for the levels j = 1..nlevels in order, c_j
// being column j of evec (ndim x ndim) and S the overlap smat; the products
// are formed by blocks of levels, one matrix product per block.
void overlap_products(const Mat<double>& smat, const Mat<double>& evec, int ndim, int nlevels,
                      const std::function<void(int, const double*, const double*)>& visit);

// S^T c_j for the levels j = first..last into the columns first..last of
// sc, in blocks of levels from `first` on: from first = 1, the products
// that overlap_products forms over the levels 1..last, to the bit.
void overlap_product_columns(const Mat<double>& smat, const Mat<double>& evec, int ndim, int first, int last,
                             Mat<double>& sc);

// S^T c_j for all ndim levels into sc (ndim x ndim), in blocks that begin
// anew after level `split`: the products of the levels 1..split are the
// ones overlap_products forms over them, to the bit.
void overlap_product_matrix(const Mat<double>& smat, const Mat<double>& evec, int ndim, int split, Mat<double>& sc);

// mulliken with the products S^T c_j already formed (column j of sc), at
// least for the levels 1..occupied_levels(ndim, occ, occtol): the same
// populations to the bit when sc comes from overlap_product_matrix with
// that split.
void mulliken_from_products(int nn, const TypeTable& izp, AtomValues& qmat, std::span<double> qorb, double& qtot,
                            int ndim, double occtol, std::span<const double> occ, const Mat<double>& evec,
                            const Mat<double>& sc, const FArray<int, cap::max_types>& lmax, std::span<const int> ind);

}  // namespace engine
