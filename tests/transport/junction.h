// A tight-binding junction of one-orbital atoms for the transport tests:
// a device chain between two contacts that are semi-infinite chains, with
// an orthonormal basis. Atoms 1..nd are the device; contact k's atoms run
// from the device outward (its first atom couples to the device).
#pragma once

#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/text_file.h"
#include "support/test_support.h"
#include "transport/driver/greentesk.h"
#include "transport/driver/transport_layer.h"

namespace transport_testing {

using cmn::LineSink;
using cmn::ModeLine;
using cmn::StringSink;
using transport::TransportLayer;

struct Junction {
  int nd = 2;                    // device atoms
  int ncat = 4;                  // atoms per contact (two principal layers of ncat/2)
  double onsite = 0.0;           // device on-site energy (Hartree)
  double overlap = 1.0;          // device on-site overlap
  double t = -0.05;              // hopping along the contacts (Hartree)
  double tdev = -0.05;           // hopping within the device
  double tc = -0.05;             // device-contact hopping
  double contact_overlap = 1.0;  // on-site overlap of the contacts' atoms
  std::vector<double> freq;      // mode energies (Hartree)
  std::vector<double> coupling;  // nd x nd x modes
  std::vector<ModeLine> modes;
  std::vector<int> izp;  // type of every atom and mass of every type (amu), for the phonon stage
  std::vector<double> xm;

  int natoms() const { return nd + 2 * ncat; }

  // Lower and upper triangles of the Hamiltonian and the unit overlap.
  void matrices(std::vector<double>& h, std::vector<double>& s) const {
    const int n = natoms();
    h.assign(std::size_t(n) * n, 0.0);
    s.assign(std::size_t(n) * n, 0.0);
    auto hop = [&](int a, int b, double v) {
      h[std::size_t(a - 1) * n + (b - 1)] = v;
      h[std::size_t(b - 1) * n + (a - 1)] = v;
    };
    for (int a = 1; a <= n; ++a) s[std::size_t(a - 1) * n + (a - 1)] = a <= nd ? overlap : contact_overlap;
    for (int a = 1; a <= nd; ++a) h[std::size_t(a - 1) * n + (a - 1)] = onsite;
    for (int a = 1; a < nd; ++a) hop(a, a + 1, tdev);
    for (int k = 0; k < 2; ++k) {
      const int first = nd + 1 + k * ncat;
      hop(k == 0 ? 1 : nd, first, tc);
      for (int a = first; a < first + ncat - 1; ++a) hop(a, a + 1, t);
    }
  }

  // LAYER.DEF's transport part (Hartree), lowest order, one population step.
  TransportLayer layer(double bias) const {
    TransportLayer l;
    l.ncont = 2;
    for (int k = 1; k <= 2; ++k) {
      l.iatc(1, k) = nd + 1 + (k - 1) * ncat;
      l.iatc(2, k) = nd + k * ncat;
      l.iatc(3, k) = l.iatc(1, k);
    }
    l.iatm(1) = 1;
    l.iatm(2) = nd;
    l.estep = 2e-6;
    l.bias = bias;
    l.eta = 1e-7;
    l.efermi = 0.0;
    l.readnq0 = 0;
    l.calcselfener = 1;
    l.maxscb = 0;
    l.scbtol = 1e-6;
    l.maxscpp = 1;
    l.popmix = 0.5;
    l.scpptol = 1e-4;
    l.calccurrent = 1;
    l.readjq = 1;
    return l;
  }

  // Runs one transport call in the working directory; returns standard output.
  std::string run(const TransportLayer& l, double telec, double tatom,
                  const transport::CallResources& resources = transport::machine_resources()) const {
    StringSink out;
    run_into(out, l, telec, tatom, resources);
    return out.str();
  }

  // The same with standard output going to `out`.
  void run_into(LineSink& out, const TransportLayer& l, double telec, double tatom,
                const transport::CallResources& resources) const {
    std::vector<double> h, s;
    matrices(h, s);
    std::vector<int> ind(natoms() + 1);
    for (int a = 0; a <= natoms(); ++a) ind[a] = a;
    transport::TransportArgs args;
    args.ndim = natoms();
    args.hmat = h.data();
    args.smat = s.data();
    args.coupling = coupling.data();
    args.telec = telec;
    args.tatom = tatom;
    args.norbdev = nd;
    args.freq = freq;
    args.ind = ind;
    args.izp = izp;
    args.xm = xm;
    transport::run_transport(l, modes, args, out, resources);
  }
};

// The numbers of a result file, in order.
inline std::vector<double> numbers_of(const std::string& name) {
  std::vector<double> v;
  std::istringstream in(testing_support::read_file(name));
  for (std::string tok; in >> tok;) v.push_back(std::stod(tok));
  return v;
}

}  // namespace transport_testing
