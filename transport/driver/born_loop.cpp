/*
 * Runs the self-consistent Born passes over the energy grid. BornPasses::Impl gives each worker a
 * PointWorkspace for one grid point and keeps per-point results in PointOutput, which the ordered
 * callback of for_grid_points drains so that files and sums are fed in grid order. Pass A builds
 * and saves the Green's functions of each point and reports their largest change from the previous
 * pass. Pass B reads them back, interpolates them at energies shifted by each mode energy and
 * forms the phonon self-energies, traces and, on the last pass, the current. run_born_loop calls
 * pass_a and then pass_b for each pass, and pass_b reuses the pass number that pass_a left in
 * pass_.
 */
#include "transport/driver/born_loop.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/parallel_loop.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_file.h"
#include "transport/negf/born_convergence.h"
#include "transport/negf/contact_current.h"
#include "transport/negf/device_green.h"
#include "transport/negf/finite_results.h"
#include "transport/negf/interpolation.h"
#include "transport/negf/phonon_self_energy.h"

namespace transport {

using namespace cmn;

namespace {

using complex = std::complex<double>;

// Output of one grid point that must reach its file in grid order.
struct PointOutput {
  // Indexed by grid point j from 0 to ntot; a worker fills entry j and the ordered callback
  // empties it.
  std::vector<std::string> messages, itot_rows, cinout_rows;
  // trabs and tremi hold entry j * modes + q; with 3 modes, point 2 and mode 1 use entry 7.
  std::vector<double> conv, di, trabs, tremi;  // per point (trabs, tremi: per point and mode)

  PointOutput(int points, int modes)
      : messages(points),
        itot_rows(points),
        cinout_rows(points),
        conv(points, 0.0),
        di(points, 0.0),
        trabs(std::size_t(points) * modes, 0.0),
        tremi(std::size_t(points) * modes, 0.0) {}
};

void zero(Mat<complex>& m) { m.fill(complex()); }

// Keeps only the imaginary parts: the stored lesser and greater functions
// have zero real parts everywhere.
void keep_imaginary(Mat<complex>& m) {
  complex* p = m.data();
  // Walks all rows times cols entries through one pointer.
  for (std::size_t k = 0, size = std::size_t(m.rows()) * m.cols(); k < size; ++k) p[k] = complex(0.0, p[k].imag());
}

// The retarded electron-phonon self-energy: i (Im S> - Im S<) / 2.
void retarded_phonon_selfenergy(const ComplexView& less, const ComplexView& great, Mat<complex>& retarded) {
  for (int j = 1; j <= retarded.cols(); ++j) {
    const complex* l = less.col(j);
    const complex* g = great.col(j);
    complex* r = retarded.col(j);
    // Columns are 1-based and rows 0-based; with Im S> = 3 and Im S< = 1 the entry becomes 0 + 1i.
    for (int i = 0; i < retarded.rows(); ++i) r[i] = complex(0.0, 0.5 * (g[i].imag() - l[i].imag()));
  }
}

// Hands the lines of one grid point to their file (nothing for no file).
void put_lines(LineSink* sink, std::string& text) {
  if (sink && !text.empty()) sink->put(text, false);
  // Swapping with an empty string releases the buffer, so a long grid does not keep every point's
  // text allocated.
  std::string().swap(text);
}

}  // namespace

class BornPasses::Impl {
 public:
  // out_ has one slot per point 0..ntot, and stays empty when ntot is negative; the stored_
  // lookups read the saved Green's functions through a caller-given scratch view.
  Impl(const BornSetup& s, std::span<const double> nq)
      : s_(s),
        g_(*s.grid),
        nq_(nq),
        modes_(static_cast<int>(s.freq.size())),
        out_(std::max(0, g_.ntot + 1), modes_),
        threads_(static_cast<int>(s.work->size())),
        stored_{[this](int j, const ComplexView& scratch) { return s_.greens->less.view(j, scratch); },
                [this](int j, const ComplexView& scratch) { return s_.greens->great.view(j, scratch); }} {}

  double pass_a(int p, LineSink& out) {
    // Pass 1 covers the whole grid. Later passes cover only the inner window, because pass B saves
    // phonon self-energies only there and pass A of a later pass reads them back.
    const int first = p == 1 ? 0 : g_.inner_first(), last = p == 1 ? g_.ntot : g_.inner_last();
    pass_ = p;
    begin_progress(p, "Green's functions", first, last);
    double conv = 0.0;
    for_grid_points(
        first, last, threads_,
        [&](int j, int worker) {
          green_functions(p, j, (*s_.work)[worker], out);
          point_done();
        },
        [&](int j) {
          // Runs in grid order; pass 1 has nothing earlier to compare against, so its result stays
          // 0.
          if (p > 1) conv = largest_change(conv, out_.conv[j]);
        });
    return conv;
  }

  void pass_b(bool lastpass, BornSums& sums, LineSink* itot, LineSink* cinout, LineSink& out) {
    const int first = g_.inner_first(), last = g_.inner_last();
    // pass_ is the number set by the pass_a that ran just before.
    begin_progress(pass_, lastpass ? "rates and current" : "phonon self-energies", first, last);
    for_grid_points(
        first, last, threads_,
        [&](int j, int worker) {
          phonon_selfenergies(lastpass, j, (*s_.work)[worker]);
          point_done();
        },
        [&](int j) {
          put_lines(&out, out_.messages[j]);
          if (!lastpass) return;
          // Checked before any row is written or any value summed, so a non-finite trace or
          // current stops the run before it reaches a file or the sums.
          if (const auto message = not_finite_at(j)) stop_program(StopKind::error, to_error, *message);
          put_lines(cinout, out_.cinout_rows[j]);
          put_lines(itot, out_.itot_rows[j]);
          for (int q = 0; q < modes_; ++q) {
            sums.aqsum[q] += out_.trabs[std::size_t(j) * modes_ + q];
            sums.eqsum[q] += out_.tremi[std::size_t(j) * modes_ + q];
          }
          // sums.itot was reset to 0 by run_born_loop just before this last pass.
          if (s_.calccurrent) sums.itot += out_.di[j];
        });
  }

 private:
  // Grid energy with the broadening eta as its imaginary part.
  complex z(int j) const { return complex(g_.energy(j), s_.eta); }

  void begin_progress(int p, const char* what, int first, int last) const {
    // An empty window (last < first) reports 0 points instead of a negative count.
    if (s_.progress) s_.progress->born_pass(p, what, std::max(0, last - first + 1));
  }
  void point_done() const {
    if (s_.progress) s_.progress->point_done();
  }

  // The traces and the current of grid point j on the last pass, checked
  // before their rows are written and they are summed: the message of the
  // first that is not finite.
  std::optional<std::string> not_finite_at(int j) const {
    const auto at = [&](const std::string& what) { return what + " at " + grid_point_text(j, g_.energy(j)); };
    for (int q = 1; q <= modes_; ++q) {
      // q counts from 1 for the message; k turns it back into the 0-based index.
      const std::size_t k = std::size_t(j) * modes_ + (q - 1);
      const std::pair<const char*, double> traces[] = {{"absorption", out_.trabs[k]}, {"emission", out_.tremi[k]}};
      for (const auto& t : traces) {
        const auto trace = [&] { return at(std::string("the ") + t.first + " trace of mode " + std::to_string(q)); };
        if (auto message = not_finite(t.second, "transport", trace)) return message;
      }
    }
    if (s_.calccurrent) return not_finite(out_.di[j], "transport", [&] { return at("the current"); });
    return std::nullopt;
  }

  void green_functions(int p, int j, PointWorkspace& w, LineSink& out) {
    s_.contacts->load_point(j, w.selfener);
    // A store left by an earlier run is checked only while pass 1 loads it.
    if (p == 1 && s_.stored) s_.stored->check(j, g_.energy(j), w.selfener);
    ComplexView less = w.selfphless, great = w.selfphgreat;
    // Pass 1 has no phonon self-energy yet and uses zeros; later passes read the ones pass B
    // saved, using the workspace matrices as scratch.
    if (p == 1) {
      zero(w.selfphless);
      zero(w.selfphgreat);
    } else {
      less = s_.selfph->less.view(j, w.selfphless);
      great = s_.selfph->great.view(j, w.selfphgreat);
    }
    retarded_phonon_selfenergy(less, great, w.selfeneph);
    const InversionStatus status = greenr(z(j), w.selfener, w.selfeneph, s_.hm, s_.sm, w.green1, w.kernels);
    if (!status.ok()) {
      // The store adds its own report before the common inversion stop.
      if (s_.stored) s_.stored->stop_failed_inversion(status, j, g_.energy(j), w.selfener.count(), out);
      stop_inversion_failed(out, status);
    }
    const ContactOccupations occ{g_.mu1, g_.mu2, s_.telec};
    greenless(z(j), occ, w.selfener, less, w.green1, w.gless, w.kernels);
    greengreater(z(j), occ, w.selfener, great, w.green1, w.ggreat, w.kernels);
    keep_imaginary(w.gless);
    keep_imaginary(w.ggreat);
    // Must come before save_pair, which overwrites the previous pass's functions that the
    // comparison reads.
    if (p > 1) out_.conv[j] = change_from_last_pass(j, w);
    save_pair(*s_.greens, j, w.gless, w.ggreat);
  }

  // The lesser and greater matrices of point j to their stores: on two
  // threads when the grid leaves cores idle, as the two files are written
  // to disk one beside the other.
  void save_pair(LesserGreater& store, int j, const ComplexView& less, const ComplexView& great) const {
    // Block 1 writes the lesser matrix and block 2 the greater; pair_writers decides whether they
    // run side by side.
    parallel_blocks(2, s_.pair_writers, [&](int i, int) {
      if (i == 1)
        store.less.save(j, less);
      else
        store.great.save(j, great);
    });
  }

  // The change of the functions of grid point j against those stored by
  // the previous pass.
  double change_from_last_pass(int j, PointWorkspace& w) {
    const int n = s_.n;
    // The left and right scratch slots keep the two stored views from sharing memory.
    const ComplexView stored_less = s_.greens->less.view(j, w.kernels.scratch(Slot::left, n, n));
    const ComplexView stored_great = s_.greens->great.view(j, w.kernels.scratch(Slot::right, n, n));
    return checkconvscb(w.gless, w.ggreat, stored_less, stored_great);
  }

  void phonon_selfenergies(bool lastpass, int j, PointWorkspace& w) {
    // The functions of this point stored by pass A, needed on the last pass.
    ComplexView gless = w.gless, ggreat = w.ggreat;
    if (lastpass) {
      gless = s_.greens->less.view(j, w.gless);
      ggreat = s_.greens->great.view(j, w.ggreat);
    }
    zero(w.selfphless);
    zero(w.selfphgreat);
    const EnergyGrid cells{g_.emin_ex, g_.emax_ex, g_.estep};
    StringSink messages, cinout;
    const ShiftedGreens shifted{w.less_below, w.less_above, w.great_below, w.great_above};
    for (int q = 0; q < modes_; ++q) {
      const double wq = s_.freq[q];
      // Below and above are the functions at z - wq and z + wq, taken from the stored grid through
      // stored_.
      interpolation(z(j) - wq, w.less_below, w.great_below, cells, stored_, messages, w.kernels);
      interpolation(z(j) + wq, w.less_above, w.great_above, cells, stored_, messages, w.kernels);
      // Mode q's n x n coupling matrix starts q * n * n doubles into the array.
      const ConstRealView coupling(s_.coupling + std::size_t(q) * s_.n * s_.n, s_.n, s_.n);
      // The last pass stores no self-energies: only its traces are formed.
      const ModePass mode{nq_[q], lastpass, g_.npass >= 2, s_.curdens[q], !lastpass};
      const ModeTraces t =
          selfeneless_greater(z(j), ggreat, shifted, coupling, mode, w.selfphless, w.selfphgreat, &cinout, w.kernels);
      out_.trabs[std::size_t(j) * modes_ + q] = t.trabs;
      out_.tremi[std::size_t(j) * modes_ + q] = t.tremi;
    }
    out_.messages[j] = messages.str();
    out_.cinout_rows[j] = cinout.str();
    // Other passes save the self-energies for the next pass A. The last pass computes instead the
    // current from contact 2's self-energy and mu2, using the functions read back above.
    if (!lastpass) {
      save_pair(*s_.selfph, j, w.selfphless, w.selfphgreat);
    } else if (s_.calccurrent) {
      s_.contacts->load(j, w.selfener2, 2);
      StringSink row;
      out_.di[j] = currentot(z(j), gless, ggreat, s_.telec, g_.mu2, w.selfener2, &row);
      out_.itot_rows[j] = row.str();
    }
  }

  const BornSetup& s_;
  const TransportGrid& g_;
  std::span<const double> nq_;
  int modes_;
  PointOutput out_;
  int threads_;
  int pass_ = 0;         // the pass of the last pass A
  StoredGreens stored_;  // the lookups of the interpolation
};

// All work is forwarded to Impl, which owns the per-point buffers.
BornPasses::BornPasses(const BornSetup& setup, std::span<const double> nq) : impl_(std::make_unique<Impl>(setup, nq)) {}
BornPasses::~BornPasses() = default;
double BornPasses::pass_a(int p, LineSink& out) { return impl_->pass_a(p, out); }
void BornPasses::pass_b(bool lastpass, BornSums& sums, LineSink* itot, LineSink* cinout, LineSink& out) {
  impl_->pass_b(lastpass, sums, itot, cinout, out);
}

void run_born_loop(const BornSetup& setup, std::span<const double> nq, BornSums& sums, LineSink* itot, LineSink* cinout,
                   LineSink& out) {
  const TransportGrid& g = *setup.grid;
  list_write(out);
  list_write(out, g.npass >= 2 ? "Start SCB" : "Lowest order el-ph interaction");
  list_write(out);
  // Zeroed once per run; only the last pass_b adds to them.
  std::fill(sums.aqsum.begin(), sums.aqsum.end(), 0.0);
  std::fill(sums.eqsum.begin(), sums.eqsum.end(), 0.0);
  BornPasses loop(setup, nq);
  for (int p = 1; p <= g.npass; ++p) {
    const double conv = loop.pass_a(p, out);
    // Pass 1's change is always 0, so it is the last pass only when npass is 1. With npass 5 and
    // scbtol 1e-4, a pass 3 change of 5e-5 ends the loop there.
    const bool lastpass = (p > 1 && conv < setup.scbtol) || p >= g.npass;
    // Reset only before the last pass_b, so itot keeps its value when npass is below 1 and no pass
    // runs.
    if (lastpass) sums.itot = 0.0;
    loop.pass_b(lastpass, sums, itot, cinout, out);
    // Iteration lines are written only for a self-consistent run with more than one pass.
    if (g.npass > 1) {
      if (p == 1)
        list_write(out, "End of iter:", p);
      else
        list_write(out, "End of iter:", p, "  Convergence test:", conv);
      if (lastpass) {
        list_write(out);
        list_write(out, "End SCB");
        list_write(out);
      }
    }
    if (lastpass) break;
  }
}

}  // namespace transport
