#include "transport/driver/device_partition.h"

#include <algorithm>
#include <string>

#include "common/allocation.h"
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
  auto in_device = [&](int g) { return g >= p.mstart && g <= p.mend; };
  auto in_contact = [&](int g, int k) { return g >= p.cstart[k] && g <= p.cend[k]; };
  for (int i = 1; i <= ndim; ++i) {
    const bool i_dev = in_device(i);
    for (int j = i; j <= ndim; ++j) {
      const double h = hmat[std::size_t(i - 1) * ndim + (j - 1)];
      const double s = smat[std::size_t(i - 1) * ndim + (j - 1)];
      const bool j_dev = in_device(j);
      if (i_dev && j_dev) {
        const int ii = i - p.device_offset, jj = j - p.device_offset;
        b.hm(ii, jj) = b.hm(jj, ii) = h;
        b.sm(ii, jj) = b.sm(jj, ii) = s;
      }
      for (int k = 0; k < ncont; ++k) {
        const bool i_con = in_contact(i, k), j_con = in_contact(j, k);
        if (!i_con && !j_con) continue;
        const int off = p.contact_offset[k];
        if (i_con && j_con) {
          const int ii = i - off, jj = j - off;
          b.hc.plane(k + 1)(ii, jj) = b.hc.plane(k + 1)(jj, ii) = h;
          b.sc.plane(k + 1)(ii, jj) = b.sc.plane(k + 1)(jj, ii) = s;
        }
        if (i_dev && j_con) {
          b.tm.plane(k + 1)(i - p.device_offset, j - off) = h;
          b.st.plane(k + 1)(i - p.device_offset, j - off) = s;
        } else if (i_con && j_dev) {
          list_write(out, "WARNING!!! The HAM OR OVR MAT IS NOT WELL DEFINED");
          list_write(out, "CONTACTS ATOMS SHOULD GO AFTER MOLECULAR ATOMS");
          b.tm.plane(k + 1)(j - p.device_offset, i - off) = h;
          b.st.plane(k + 1)(j - p.device_offset, i - off) = s;
        }
      }
    }
  }
  return b;
}

}  // namespace transport
