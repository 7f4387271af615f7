#include "transport/driver/device_partition.h"

#include <algorithm>
#include <complex>
#include <string>
#include <utility>

#include "common/allocation.h"
#include "common/parallel_loop.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_file.h"

namespace transport {

using namespace cmn;

namespace {

// Head lines carry a contact number, the other lines an atom or an orbital.
const Layout& head_layout() {
  static const Layout l("(A,I3)");
  return l;
}
const Layout& atom_layout() {
  static const Layout l("(A,I4)");
  return l;
}
const Layout& orbital_layout() {
  static const Layout l("(A,I5)");
  return l;
}

// The four lines of an atom range and its global orbitals.
void report_range(LineSink& out, std::span<const int> ind, int first_atom, int last_atom) {
  fmt_write(out, atom_layout(), "---Atom start = ", first_atom);
  fmt_write(out, orbital_layout(), "--------------- MAT start  = ", ind[first_atom - 1] + 1);
  fmt_write(out, atom_layout(), "---Atom end = ", last_atom);
  fmt_write(out, orbital_layout(), "--------------- MAT end    = ", ind[last_atom]);
}

// The orbital layout of a contact of a transport structure.
ContactShape contact_shape(std::array<int, 3> row, std::span<const int> ind) {
  const int a = row[0], b = row[1], c = row[2];
  ContactShape s;
  s.ncdim = ind[b] - ind[a - 1];
  s.mbound_end = c == a ? 0 : ind[c] - ind[a - 1];
  s.fictcont = b == c;
  return s;
}

// Contact k of a transport structure: its shape, block range and report.
void partition_contact(DevicePartition& p, int k, std::array<int, 3> row, std::span<const int> ind, LineSink& out) {
  const int a = row[0], b = row[1], c = row[2];
  ContactShape& s = p.contacts[k - 1];
  s = contact_shape(row, ind);
  if (s.fictcont) {
    fmt_write(out, head_layout(), "FICTICIOUS CONTACT #", k);
    report_range(out, ind, a, b);
  } else {
    if (s.mbound_end > 0) {
      fmt_write(out, head_layout(), "BOUND LAYER #", k);
      report_range(out, ind, a, c);
    }
    fmt_write(out, head_layout(), "CONTACT #", k);
    report_range(out, ind, c + 1, b);
  }
  p.cstart[k - 1] = ind[a - 1] + 1;
  p.cend[k - 1] = ind[b];
  p.contact_offset[k - 1] = ind[a - 1];
}

// The lower triangles of the Hamiltonian and the overlap (ndim x ndim,
// column order): element (j, i), j >= i, of global orbitals i and j.
struct SourceTriangles {
  const double* hmat;
  const double* smat;
  int ndim;
};

// Orbitals from which a symmetric block is copied on all cores, and the
// side of the tiles its upper triangle is mirrored by.
constexpr int parallel_orbitals = 512;
constexpr int mirror_tile = 64;

// The symmetric block of the global orbitals first..last of a lower
// triangle as m(1.., 1..), both triangles: the lower one column by column
// from the contiguous columns of the source, then the upper one mirrored
// from it tile by tile (a transposed read of one tile stays in cache).
// Orbitals past ndim are not read; their rows and columns stay 0.
void symmetric_block(const double* a, int ndim, int first, int last, const ComplexView& m) {
  const int size = std::min(last, ndim) - first + 1;
  if (size < 1) return;
  const int tiles = (size + mirror_tile - 1) / mirror_tile;
  const int threads = size >= parallel_orbitals ? available_threads() : 1;
  const auto tile_columns = [&](int t) {
    return std::pair{(t - 1) * mirror_tile + 1, std::min(t * mirror_tile, size)};
  };
  parallel_blocks(tiles, threads, [&](int t, int) {
    const auto [c0, c1] = tile_columns(t);
    for (int c = c0; c <= c1; ++c) {
      const double* source = a + std::size_t(first + c - 2) * std::size_t(ndim) + std::size_t(first - 1);
      std::complex<double>* column = m.col(c);
      for (int r = c; r <= size; ++r) column[r - 1] = source[r - 1];
    }
  });
  parallel_blocks(tiles, threads, [&](int t, int) {
    const auto [c0, c1] = tile_columns(t);
    for (int u = 1; u <= t; ++u) {
      const auto [r0, r1] = tile_columns(u);
      for (int c = c0; c <= c1; ++c) {
        std::complex<double>* column = m.col(c);
        for (int r = r0; r <= std::min(r1, c - 1); ++r) column[r - 1] = m.col(r)[c - 1];
      }
    }
  });
}

void symmetric_blocks(const SourceTriangles& a, int first, int last, const ComplexView& h, const ComplexView& s) {
  symmetric_block(a.hmat, a.ndim, first, last, h);
  symmetric_block(a.smat, a.ndim, first, last, s);
}

// Calls visit(i', j'', h, s, misordered) for every pair of orbitals i <= j
// of which one is the device's (device index i') and the other contact
// k's (0-based; contact index j''), with their elements h and s of the
// lower triangles; misordered when the contact orbital comes first.
template <class Visit>
void for_each_coupling(const SourceTriangles& a, const DevicePartition& p, int k, Visit visit) {
  auto in_device = [&](int g) { return g >= p.mstart && g <= p.mend; };
  auto in_contact = [&](int g) { return g >= p.cstart[k] && g <= p.cend[k]; };
  const int off = p.contact_offset[k];
  const int lo = std::max(1, std::min(p.mstart, p.cstart[k])), hi = std::min(a.ndim, std::max(p.mend, p.cend[k]));
  for (int i = lo; i <= hi; ++i) {
    const bool i_dev = in_device(i), i_con = in_contact(i);
    if (!i_dev && !i_con) continue;
    const std::size_t column = std::size_t(i - 1) * std::size_t(a.ndim);
    for (int j = i; j <= hi; ++j) {
      const double h = a.hmat[column + std::size_t(j - 1)], s = a.smat[column + std::size_t(j - 1)];
      if (i_dev && in_contact(j))
        visit(i - p.device_offset, j - off, h, s, false);
      else if (i_con && in_device(j))
        visit(j - p.device_offset, i - off, h, s, true);
    }
  }
}

// The couplings of contact k (0-based) to the device. A contact orbital
// numbered before a device orbital prints the two warning lines for the
// pair and is used all the same.
void contact_couplings(const SourceTriangles& a, const DevicePartition& p, int k, DeviceBlocks& b, LineSink& out) {
  const ComplexView tm = b.tm.plane(k + 1), st = b.st.plane(k + 1);
  for_each_coupling(a, p, k, [&](int d, int c, double h, double s, bool misordered) {
    if (misordered) {
      list_write(out, "WARNING!!! The HAM OR OVR MAT IS NOT WELL DEFINED");
      list_write(out, "CONTACTS ATOMS SHOULD GO AFTER MOLECULAR ATOMS");
    }
    tm(d, c) = h;
    st(d, c) = s;
  });
}

}  // namespace

void check_principal_layers(const PartitionInput& in, std::span<const int> ind) {
  if (in.ncont < 1 || in.iatc[0][0] == 0) return;
  for (int k = 1; k <= in.ncont; ++k) {
    const std::array<int, 3> row = in.iatc[k - 1];
    const ContactShape s = contact_shape(row, ind);
    if (s.fictcont || s.plsize() >= 1) continue;
    refuse_input("LAYER.DEF", 3 + k,
                 "contact " + std::to_string(k) + " (atoms " + std::to_string(row[0]) + ".." + std::to_string(row[1]) +
                     ") leaves " + std::to_string(s.ncdim - s.mbound_end) +
                     " orbital(s) for its two principal layers; they need at least 2");
  }
}

DevicePartition partition_structure(const PartitionInput& in, std::span<const int> ind, LineSink& out) {
  DevicePartition p;
  const int ncont = in.ncont;
  p.contacts.assign(ncont, ContactShape{});
  p.cstart.assign(ncont, 0);
  p.cend.assign(ncont, 0);
  p.contact_offset.assign(ncont, 0);
  p.cluster = ncont >= 1 && in.iatc[0][0] == 0;
  if (p.cluster) {
    // One-orbital zero blocks: no orbital belongs to a contact.
    for (ContactShape& s : p.contacts) s.ncdim = 1;
    fmt_write(out, head_layout(), "CLUSTER");
  } else {
    for (int k = 1; k <= ncont; ++k) partition_contact(p, k, in.iatc[k - 1], ind, out);
  }
  fmt_write(out, head_layout(), "MOLECULE");
  report_range(out, ind, in.iatm_first, in.iatm_last);
  // The report ends with the text " " (a line of two blanks), unlike the
  // empty lines of the rest of the call, which hold one blank.
  list_write(out, " ");
  p.mstart = ind[in.iatm_first - 1] + 1;
  p.mend = ind[in.iatm_last];
  p.device_offset = ind[in.iatm_first - 1];
  for (const ContactShape& s : p.contacts) p.ncdimmax = std::max(p.ncdimmax, s.ncdim);
  return p;
}

std::vector<int> coupled_device_orbitals(const DevicePartition& p, int ndim, const double* hmat, const double* smat) {
  const SourceTriangles a{hmat, smat, ndim};
  std::vector<int> counts;
  for (int k = 0; k < static_cast<int>(p.contacts.size()); ++k) {
    int first = 0, last = -1;
    if (p.cstart[k] >= 1)
      for_each_coupling(a, p, k, [&](int d, int, double h, double s, bool) {
        if (h == 0.0 && s == 0.0) return;
        first = first == 0 ? d : std::min(first, d);
        last = std::max(last, d);
      });
    counts.push_back(last - first + 1);
  }
  return counts;
}

DeviceBlocks extract_blocks(const DevicePartition& p, int n, int ndim, const double* hmat, const double* smat,
                            LineSink& out) {
  if (p.mend - p.mstart + 1 != n)
    stop_program(StopKind::error, to_error,
                 "transport: the device atoms of LAYER.DEF own " + std::to_string(p.mend - p.mstart + 1) +
                     " orbitals, the coupling matrices " + std::to_string(n));
  const int ncont = static_cast<int>(p.contacts.size());
  DeviceBlocks b;
  allocate_matrix(b.hm, allocation_message("HM"), n, n);
  allocate_matrix(b.sm, allocation_message("SM"), n, n);
  allocate_matrix(b.tm, allocation_message("TM"), n, p.ncdimmax, ncont);
  allocate_matrix(b.st, allocation_message("ST"), n, p.ncdimmax, ncont);
  allocate_matrix(b.hc, allocation_message("HC"), p.ncdimmax, p.ncdimmax, ncont);
  allocate_matrix(b.sc, allocation_message("SC"), p.ncdimmax, p.ncdimmax, ncont);
  const SourceTriangles a{hmat, smat, ndim};
  symmetric_blocks(a, p.mstart, p.mend, b.hm, b.sm);
  for (int k = 0; k < ncont; ++k) {
    if (p.cstart[k] < 1) continue;  // cluster mode: no orbital is a contact's
    symmetric_blocks(a, p.cstart[k], p.cend[k], b.hc.plane(k + 1), b.sc.plane(k + 1));
    contact_couplings(a, p, k, b, out);
  }
  return b;
}

}  // namespace transport
