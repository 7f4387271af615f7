#include "engine/coupling/coupling_matrices.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "common/allocation.h"
#include "common/dense_matrix.h"
#include "common/lapack.h"
#include "common/text/fixed_format.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "engine/coupling/coupling_files.h"
#include "engine/hamiltonian/matrix_assembly.h"
#include "engine/scc/energy_workspace.h"
#include "engine/scc/eshift_file.h"
#include "engine/scc/external_bias.h"
#include "engine/tables/global_tables.h"
#include "engine/units.h"

namespace engine {

using namespace cmn;

namespace {

[[noreturn]] void refuse(const std::string& message) { stop_program(StopKind::error, to_error, "ERROR " + message); }

// The device block of a full matrix.
RealView device_block(Mat<double>& a, const DeviceBlock& d) {
  return RealView(a).block(d.offset + 1, d.offset + 1, d.norbdev, d.norbdev);
}
ReadView device_block(const Mat<double>& a, const DeviceBlock& d) {
  return ReadView(a.data(), a.rows(), a.cols()).block(d.offset + 1, d.offset + 1, d.norbdev, d.norbdev);
}

// Mode list of the stage: the first selmodes entries of MODES.DEF with
// lmodes, every mode otherwise.
void make_list(const CouplingInputs& in, CouplingMatrices& cm) {
  const int modes = in.control.lmodes ? in.control.selmodes : in.modes.modes;
  cm.list.assign(in.modes.modind.begin(), in.modes.modind.begin() + modes);
  cm.deg.assign(in.modes.deg.begin(), in.modes.deg.begin() + modes);
  const double n = in.device.norbdev;
  if (!in.modes.diagflag) require_memory("no space for allocation (coupling1)", modes * n * n * sizeof(double));
}

// A zero matrix of the device block's order.
std::shared_ptr<Mat<double>> device_matrix(const CouplingInputs& in) {
  std::shared_ptr<Mat<double>> c;
  allocate_or_stop("no space for allocation (coupling1)",
                   [&] { c = std::make_shared<Mat<double>>(in.device.norbdev, in.device.norbdev); });
  return c;
}

// scale on the diagonal of the orbitals 1..ind(nmove) of the moveable atoms
// that lie in the device block.
void diagonal_model(const CouplingInputs& in, CouplingMatrices& cm, LineSink& out) {
  const int moved = in.ind[std::size_t(in.nmove)];
  list_write(out, "Diagonal phonons", moved);
  const int first = std::max(1, in.device.offset + 1);
  const int last = std::min(moved, in.device.offset + in.device.norbdev);
  const std::shared_ptr<Mat<double>> c = device_matrix(in);
  for (int o = first; o <= last; ++o) (*c)(o - in.device.offset, o - in.device.offset) = in.scale;
  cm.coupling.assign(cm.list.size(), c);
}

void load_matrices(const CouplingInputs& in, CouplingMatrices& cm, LineSink& out) {
  list_write(out, "Load coupling matrices");
  for (std::size_t k = 0; k < cm.list.size(); ++k) {
    const std::shared_ptr<Mat<double>> c = device_matrix(in);
    cm.coupling.push_back(c);
    if (!load_coupling_matrix(cm.list[k], in.scale, cm.deg[k], RealView(*c))) {
      // The run goes on without selection and transport for this
      // evaluation; the message goes to standard error as well, where a
      // script looks for trouble.
      const std::string message = "ERROR: Coupling for mode " + mode_digits(cm.list[k]) + " was not found";
      list_write(out, message);
      TextFile::standard_error().put(message, true);
      cm.complete = false;
      return;
    }
  }
}

// Differences need a non-zero amplitude, the prefactor a positive energy.
void check_displacements(const CouplingInputs& in, const CouplingMatrices& cm) {
  if (cm.list.empty()) return;
  if (!std::isfinite(in.control.dampl) || in.control.dampl == 0.0)
    refuse("ModeControlLine: the finite-difference coupling needs a finite non-zero displacement amplitude");
  for (const int m : cm.list) require_positive_mode_energy(in.modes.freq, m, "the finite-difference coupling");
}

// A matrix of a displaced run beyond reason (mode vectors or an amplitude
// far too large) is neither written to its COUPL file, which later runs
// would load, nor used.
void require_finite_coupling(int mode, const Mat<double>& c) {
  for (int j = 1; j <= c.cols(); ++j)
    for (int i = 1; i <= c.rows(); ++i)
      if (!std::isfinite(c(i, j)))
        refuse("the coupling matrix of mode " + std::to_string(mode) + " is not finite (element (" + std::to_string(i) +
               ", " + std::to_string(j) + ") = " + message_number(c(i, j)) + "); it is neither written nor used");
}

// One displaced geometry after another, each with a complete charge loop.
class DisplacedRuns {
 public:
  DisplacedRuns(const CouplingInputs& in, LineSink& out) : in_(in), out_(out) {
    const int ndim = static_cast<int>(in.ev.size());
    const int n = in.device.norbdev;
    allocate_or_stop("no space for allocation", [&] {
      sinv_.resize(ndim, ndim);
      hmat1_.resize(ndim, ndim);
      smat1_.resize(ndim, ndim);
      ev1_.assign(std::size_t(ndim), 0.0);
    });
    allocate_or_stop("no space for allocation (tmp_mat)", [&] { tmp_.resize(n, n); });
    if (const InversionStatus s = invr(sinv_.data(), in.smat.data(), ndim, ndim); !s.ok())
      stop_inversion_failed(out, s);
  }

  // The matrix of list position k (mode m) into c, the orbital-energy
  // changes times the prefactor into column k of coupling_mo; qmat carries
  // the charges from one run to the next.
  void run(int k, int m, AtomValues& qmat, Mat<double>& c, Mat<double>& coupling_mo) {
    const double dampl = in_.control.dampl;
    displace(m);
    assemble(m);
    for (int i = 1; i <= cap::max_atoms; ++i) bias1_(i) = 0.0;
    externalbias(in_.geometry.nn, cap::max_atoms, x1_, bias1_, out_);
    if (!state_) {
      state_ = std::make_unique<ElectronicState>(static_cast<int>(in_.ev.size()));
      workspace_ = std::make_unique<EnergyWorkspace>();
    }
    list_write(out_, "SCC for displaced system along mode", m);
    settings_.mode = m;
    int niter = 0;
    charge_loop(in_.geometry.nn, in_.nmove, x1_, hmat1_, smat1_, in_.ind, bias1_, settings_, qmat, *state_, *workspace_,
                niter, out_);
    if (settings_.scf) write_eshift("ESHIFT1.DAT", in_.geometry.nn, state_->shift, bias1_);
    add_charge_shift(in_.geometry.nn, in_.ind, state_->shift, smat1_, hmat1_, ShiftedBlocks::all);

    const std::size_t ndim = in_.ev.size();
    for (std::size_t i = 0; i < ndim; ++i) ev1_[i] = (state_->ev[i] - in_.ev[i]) / dampl;
    // dH and dS are needed on the device block only.
    const RealView dh = device_block(hmat1_, in_.device), ds = device_block(smat1_, in_.device);
    const ReadView h = device_block(in_.hmat, in_.device), s = device_block(in_.smat, in_.device);
    for (int b = 1; b <= dh.cols(); ++b)
      for (int a = 1; a <= dh.rows(); ++a) {
        dh(a, b) = (dh(a, b) - h(a, b)) / dampl;
        ds(a, b) = (ds(a, b) - s(a, b)) / dampl;
      }

    list_write(out_, "Computing coupling", k);
    const double cplfac = coupling_prefactor(in_.scale, in_.modes.freq[std::size_t(m) - 1]);
    const Mat<double>& dhmat = hmat1_;
    const Mat<double>& dsmat = smat1_;
    coupling_from_differences(cplfac, device_block(dhmat, in_.device), device_block(dsmat, in_.device), h,
                              device_block(std::as_const(sinv_), in_.device), tmp_, c);
    require_finite_coupling(m, c);
    if (in_.control.lmodes) write_coupling_matrix(m, c);
    list_write(out_, "Computing MO coupling", k);
    for (std::size_t i = 0; i < ndim; ++i) coupling_mo(int(i) + 1, k) = cplfac * ev1_[i];
  }

 private:
  // x1 = x + dampl (dx, dy, dz) of mode m on the moveable atoms.
  void displace(int m) {
    const Coordinates& x = in_.geometry.x;
    const ModeData& md = in_.modes;
    const double dampl = in_.control.dampl;
    x1_ = x;
    for (int a = 1; a <= in_.nmove; ++a) {
      x1_(1, a) = x(1, a) + dampl * md.dx(m, a);
      x1_(2, a) = x(2, a) + dampl * md.dy(m, a);
      x1_(3, a) = x(3, a) + dampl * md.dz(m, a);
    }
  }

  // The bare Hamiltonian and overlap of x1, from the current geometry's
  // neighbour list when no atom moved by more than half its margin.
  void assemble(int m) {
    const ListedGeometry& g = in_.geometry;
    double moved = 0.0;
    for (int a = 1; a <= in_.nmove; ++a) {
      const double d2 = in_.modes.dx(m, a) * in_.modes.dx(m, a) + in_.modes.dy(m, a) * in_.modes.dy(m, a) +
                        in_.modes.dz(m, a) * in_.modes.dz(m, a);
      moved = std::max(moved, std::abs(in_.control.dampl) * std::sqrt(d2));
    }
    if (2.0 * moved <= g.margin) {
      assemble_hamiltonian(g.nn, x1_, in_.ind, g.near, hmat1_, smat1_);
    } else {
      const NeighbourList near1(g.nn, x1_, tables::box, largest_block_cutoff(g.nn, tables::izp.izp));
      assemble_hamiltonian(g.nn, x1_, in_.ind, near1, hmat1_, smat1_);
    }
  }

  const CouplingInputs& in_;
  LineSink& out_;
  ChargeLoopSettings settings_ = displaced_geometry_loop(in_.loop);
  Mat<double> sinv_, hmat1_, smat1_, tmp_;
  std::vector<double> ev1_;
  Coordinates x1_;
  AtomValues bias1_;
  // The displaced runs' own levels and working storage, made for the first
  // of them: the current geometry's results stay as they are.
  std::unique_ptr<ElectronicState> state_;
  std::unique_ptr<EnergyWorkspace> workspace_;
};

void finite_differences(const CouplingInputs& in, CouplingMatrices& cm, AtomValues& qmat, LineSink& out) {
  check_displacements(in, cm);
  const int modes = static_cast<int>(cm.list.size());
  Mat<double> coupling_mo;
  allocate_or_stop("no space for allocation (coupling_MO)",
                   [&] { coupling_mo.resize(static_cast<int>(in.ev.size()), modes); });
  DisplacedRuns runs(in, out);
  for (int k = 1; k <= modes; ++k) {
    const std::shared_ptr<Mat<double>> c = device_matrix(in);
    runs.run(k, cm.list[std::size_t(k) - 1], qmat, *c, coupling_mo);
    cm.coupling.push_back(c);
  }
  if (in.control.lmodes && modes >= 1) {
    write_coupldmo(in.ev, in.U, in.device.offset + 1, cm.coupling);
    write_couplmo(in.ev, coupling_mo);
  }
}

}  // namespace

double coupling_prefactor(double scale, double freq) {
  return scale * std::sqrt(1.0 / (2.0 * freq * electron_masses_per_amu));
}

void coupling_from_differences(double cplfac, ReadView dh, ReadView ds, ReadView h, ReadView sinv, Mat<double>& tmp,
                               Mat<double>& c) {
  const int n = c.rows();
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) c(a, b) = cplfac * dh(a, b);
  lapack::dgemm('N', 'N', n, n, n, -cplfac, h.data(), h.ld(), sinv.data(), sinv.ld(), 0.0, tmp.data(), n);
  lapack::dgemm('N', 'N', n, n, n, 0.5, tmp.data(), n, ds.data(), ds.ld(), 1.0, c.data(), n);
  lapack::dgemm('N', 'N', n, n, n, -cplfac, ds.data(), ds.ld(), sinv.data(), sinv.ld(), 0.0, tmp.data(), n);
  lapack::dgemm('N', 'N', n, n, n, 0.5, tmp.data(), n, h.data(), h.ld(), 1.0, c.data(), n);
}

CouplingMatrices coupling_matrices(const CouplingInputs& in, AtomValues& qmat, LineSink& out) {
  CouplingMatrices cm;
  make_list(in, cm);
  if (in.modes.diagflag)
    diagonal_model(in, cm, out);
  else if (in.control.lload)
    load_matrices(in, cm, out);
  else
    finite_differences(in, cm, qmat, out);
  return cm;
}

}  // namespace engine
