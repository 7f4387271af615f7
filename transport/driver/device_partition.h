// Partition of the structure into the device (molecule), the contacts and
// their couplings, and the blocks of the Hamiltonian and overlap that the
// Green's functions work on.
//
// Atom a owns the global orbitals ind(a-1)+1..ind(a). The device owns the
// orbitals of atoms iatm(1)..iatm(2); contact k the orbitals of atoms
// iatc(1,k)..iatc(2,k), its bound layer those of iatc(1,k)..iatc(3,k) (none
// when iatc(3,k) = iatc(1,k)). A contact whose bound layer reaches its last
// atom is fictitious (a wide-band surface Green's function). Cluster mode
// (iatc(1,1) = 0) has one-orbital zero contact blocks that couple to
// nothing.
#pragma once

#include <array>
#include <complex>
#include <span>
#include <vector>

#include "common/farray.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"

namespace cmn {
class LineSink;
}  // namespace cmn

namespace transport {

using cmn::LineSink;
using cmn::Mat;

// The contact rows and device range as the driver has read them (third
// contact column already raised to at least the first).
struct PartitionInput {
  int ncont = 0;
  std::vector<std::array<int, 3>> iatc;  // per contact: first atom, last atom, last atom of its bound layer
  int iatm_first = 0, iatm_last = 0;
};

struct DevicePartition {
  bool cluster = false;
  std::vector<ContactShape> contacts;  // ncdim, mbound_end, fictcont per contact
  std::vector<int> cstart, cend;       // first and last global orbital of each contact block (0 in cluster mode)
  int ncdimmax = 0;
  int mstart = 0, mend = 0;         // global orbitals of the device
  int device_offset = 0;            // ind(iatm(1) - 1): device index = global - device_offset
  std::vector<int> contact_offset;  // ind(iatc(1,k) - 1): contact index = global - contact_offset
};

// Refuses a contact of a transport structure (not fictitious) whose
// principal layers would hold no orbital (fewer than 2 orbitals after its
// bound layer, which only a bound layer can leave): its surface Green's
// function would stay the identity, the bound layer never attached. The
// message names LAYER.DEF and the contact's line.
void check_principal_layers(const PartitionInput& in, std::span<const int> ind);

// Derives the partition from the contact rows and the orbital offsets
// ind(0..nn) and prints its report lines on `out`. Atom numbers must lie in
// the structure (the definition-file reader has checked them).
DevicePartition partition_structure(const PartitionInput& in, std::span<const int> ind, LineSink& out);

// Per contact, the number of device orbitals from the first to the last
// that couple to it through an element of hmat or smat other than 0 (0 when
// none does; in cluster mode none): the contact's self-energy is 0 outside
// that block of rows and columns.
std::vector<int> coupled_device_orbitals(const DevicePartition& p, int ndim, const double* hmat, const double* smat);

// The blocks of one call, all complex with imaginary parts 0.
struct DeviceBlocks {
  Mat<std::complex<double>> hm, sm;  // n x n device blocks
  ComplexStack hc, sc;               // ncdimmax x ncdimmax x ncont contact blocks
  ComplexStack tm, st;               // n x ncdimmax x ncont device-contact couplings
};

// Copies the blocks out of the lower triangles of hmat and smat (ndim x
// ndim, column order; the upper triangles are never read). n is the device
// orbital count. A contact orbital numbered before a device orbital prints
// the two warning lines for every such element and is used all the same.
DeviceBlocks extract_blocks(const DevicePartition& p, int n, int ndim, const double* hmat, const double* smat,
                            LineSink& out);

}  // namespace transport
