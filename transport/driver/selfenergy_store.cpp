#include "transport/driver/selfenergy_store.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/file_queue.h"
#include "common/parallel_loop.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "transport/driver/store_description.h"
#include "transport/driver/swap_step.h"
#include "transport/negf/finite_results.h"
#include "transport/negf/self_energy.h"
#include "transport/negf/surface_green.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

namespace fs = std::filesystem;

bool finite(const ConstComplexView& m) {
  for (int j = 1; j <= m.cols(); ++j)
    for (int i = 1; i <= m.rows(); ++i)
      if (!std::isfinite(m(i, j).real()) || !std::isfinite(m(i, j).imag())) return false;
  return true;
}

// The self-energies of grid point j at energy e (Hartree), finite before
// they are saved. With eta far below the energy scale of a contact, the
// decimation of its principal layers meets blocks whose inverses leave the
// range of a double.
void require_finite_selfenergies(const ComplexStack& selfener, int j, double e, double eta) {
  for (int k = 1; k <= selfener.count(); ++k)
    if (!finite(selfener.plane(k)))
      stop_program(StopKind::error, to_error,
                   "ERROR transport: the self-energy of contact " + std::to_string(k) + " at " + grid_point_text(j, e) +
                       " is not finite; eta = " + message_number(eta * ev_per_hartree) +
                       " eV (LAYER.DEF) is likely too small for the contact's surface Green's function there");
}

// A store built to its end: its description is written last.
bool complete_staged_store() { return entry_exists(std::string(store_staged) + "/" + store_description_name); }

[[noreturn]] void stop_store_swap(const char* name, const std::string& what, const std::error_code& ec,
                                  const std::string& left) {
  stop_program(StopKind::error, to_error, swap_failure(name, what, ec, left));
}

// The new store could not take the name SelfEneR: the old one, moved
// aside to SelfEneR.old, takes it back; the new one is discarded.
[[noreturn]] void stop_unplaced_store(const std::error_code& ec, bool had_old) {
  const std::string what = "the new store cannot take the name " + std::string(store_dir);
  if (!had_old)
    stop_store_swap(store_staged, what, ec,
                    std::string("the new store is whole in ") + store_staged + ", which the next call puts in place");
  const std::error_code back = move_entry(store_replaced, store_dir);
  if (!back) stop_store_swap(store_staged, what, ec, std::string("the store stays as it was in ") + store_dir);
  stop_store_swap(store_staged, what, ec,
                  std::string("the earlier store is whole in ") + store_replaced + " (it cannot take its name again: " +
                      back.message() + "), which the next call puts back as " + store_dir);
}

// A singular block in the decimation of a contact, or in the attachment
// of its bound layer: the message of inv, then a line naming the grid
// point, the contact and the likely cause. A vanishing eta reaches this
// stop as it reaches a self-energy that is not finite or an unsound
// surface function: which one, and where, the BLAS kernel decides.
[[noreturn]] void stop_singular_decimation(const SurfaceStatus& status, const std::string& where,
                                           const std::string& cause, cmn::LineSink& out) {
  stop_program(
      StopKind::error, to_output(out), inversion_failure_text(status.inversion), status.inversion.info,
      "at " + where + ", the surface Green's function of contact " + std::to_string(status.contact) + "; " + cause);
}

// While the store is built by `workers` workers out of `threads`, each
// matrix's text is formatted on the threads that the workers leave free,
// and the files are written while the points go on, by as many threads as
// there are workers, or contacts when the threads allow (the files of one
// point side by side): at most 16 files or 512 MiB of text wait (a larger
// file alone; the two files of a device of 2048 orbitals hold 420 MB). The
// store writes as before again when the build ends, also when it fails
// (the files still waiting are dropped).
struct WriteBehind {
  WriteBehind(SelfEnergyStore& s, int threads, int workers, int contacts)
      : queue(std::size_t(512) << 20, 16, std::max(workers, std::min(threads, contacts))), store(s) {
    store.codec() = {std::max(threads / workers, 1), &queue};
  }
  ~WriteBehind() { store.codec() = {}; }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  cmn::FileQueue queue;
  SelfEnergyStore& store;
};

}  // namespace

void require_selfenergy_files(int ncont, int ntot) {
  for (int j = 0; j <= ntot; ++j)
    for (int k = 1; k <= ncont; ++k) {
      const std::string name = selfener_file(j, k);
      if (!cmn::TextFile::exists(name))
        throw cmn::TextError(name, 0,
                             "file not found: the stored self-energies are incomplete (compute them again with "
                             "calcselfener 1)");
    }
}

void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work, int threads,
                            cmn::LineSink& out, TransportProgress* progress) {
  std::error_code ec;
  fs::remove_all(store_staged, ec);
  fs::create_directory(store_staged, ec);  // a failure shows at its first file
  store.files_moved([](int j, int k) { return selfener_file(j, k, store_staged); });
  WriteBehind behind(store, threads, loop_workers(grid.ntot + 1, int(work.size())), int(contacts.size()));
  const std::string unsound_cause =
      "eta = " + message_number(eta * ev_per_hartree) + " eV (LAYER.DEF) is likely too small for the decimation there";
  for_grid_points(
      0, grid.ntot, static_cast<int>(work.size()),
      [&](int j, int worker) {
        PointWorkspace& w = work[worker];
        const std::complex<double> z(grid.energy(j), eta);
        const SurfaceStatus status = surface_green(z, hc, sc, w.gs, contacts, w.kernels);
        if (!status.inversion.ok()) stop_singular_decimation(status, grid_point_text(j, z.real()), unsound_cause, out);
        if (!status.ok())
          stop_program(
              StopKind::error, to_error,
              "ERROR transport: " + unsound_surface_message(status, grid_point_text(j, z.real()), unsound_cause));
        selfenergy(z, w.gs, tm, st, w.selfener, contacts, w.kernels);
        require_finite_selfenergies(w.selfener, j, grid.energy(j), eta);
        store.save_point(j, w.selfener);
        if (progress) progress->point_done();
      },
      [](int) {});
  behind.queue.finish();
}

void put_store_in_place(SelfEnergyStore& store, cmn::LineSink& out) {
  // No SelfEneR.old is left here: the call settled it before its work.
  const bool had_old = entry_exists(store_dir);
  if (had_old)
    if (const std::error_code ec = move_entry(store_dir, store_replaced))
      stop_store_swap(store_dir, "the old store cannot be moved aside to " + std::string(store_replaced), ec,
                      std::string("the store stays as it was in ") + store_dir + ", the new one is discarded");
  if (const std::error_code ec = move_entry(store_staged, store_dir)) stop_unplaced_store(ec, had_old);
  store.files_moved([](int j, int k) { return selfener_file(j, k); });
  if (const std::error_code ec = remove_entry(store_replaced))
    list_write(out, std::string("WARNING: ") + store_replaced + ", the store replaced, cannot be removed (" +
                        ec.message() + "); the next call removes it");
}

void settle_interrupted_store_swap() {
  if (entry_exists(store_replaced)) {
    if (!entry_exists(store_dir)) {
      if (const std::error_code ec = move_entry(store_replaced, store_dir))
        stop_store_swap(store_replaced,
                        "the store of an interrupted call cannot take the name " + std::string(store_dir) + " again",
                        ec, std::string("the store is whole in ") + store_replaced);
    } else if (const std::error_code ec = remove_entry(store_replaced)) {
      stop_store_swap(store_replaced, "the store an interrupted call replaced cannot be removed", ec,
                      std::string("the store is in ") + store_dir);
    }
  }
  if (!entry_exists(store_dir) && complete_staged_store())
    if (const std::error_code ec = move_entry(store_staged, store_dir))
      stop_store_swap(store_staged, "the store of an interrupted call cannot take the name " + std::string(store_dir),
                      ec, std::string("the store is whole in ") + store_staged);
}

void discard_staged_store() {
  std::error_code ec;
  if (entry_exists(store_dir) || entry_exists(store_replaced) || !complete_staged_store())
    fs::remove_all(store_staged, ec);
}

}  // namespace transport
