/*
 * Evaluates the phonon densities of states on the grid from ldsp_grid. For each grid energy E,
 * point_densities works at the squared energy z = E^2 + i·imaginary_part using the PhononGreen of
 * the worker thread. write_point then checks that the values are finite and writes E in 1/cm with
 * each density per unit of energy. phonon_densities computes points in parallel but prints and
 * writes them only through the ordered callback, so output comes in grid order. The contact
 * self-energy is computed only when the contact or coupled density is wanted.
 */
#include "transport/phonon/phonon_dos.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "common/allocation.h"
#include "common/parallel_loop.h"
#include "common/stage_progress.h"
#include "common/text/free_format_output.h"
#include "common/text/program_stop.h"
#include "common/text/text_error.h"
#include "transport/negf/finite_results.h"
#include "transport/units.h"

namespace transport {

using namespace cmn;

namespace {

constexpr double base_step = 1.8374651800348383e-06;  // 0.05 meV in Hartree
constexpr double minus_one_over_pi = -0.3183098861837907;
constexpr double imaginary_part = 1e-11;

// The densities of one grid point, per unit of squared energy.
struct PointDensities {
  // Densities whose sink is null stay 0 and are never checked or written.
  double dens = 0.0, mol = 0.0, cont = 0.0, tot = 0.0;
};

// -1/pi times the mass-weighted sum of Im g(i, i), i = 1..order of g; the
// mass of diagonal place i is mass[i-1].
double local_density(const ConstComplexView& g, const double* mass) {
  // The view is 1-based, hence mass[i - 1]; the caller offsets `mass` so it lines up with the
  // block g covers.
  double sum = 0.0;
  for (int i = 1; i <= g.rows(); ++i) sum += mass[i - 1] * g(i, i).imag();
  return minus_one_over_pi * sum;
}

PointDensities point_densities(double e, PhononGreen& green, const PhononSystem& system, const ModeDamping& damping,
                               const DosSinks& sinks) {
  PointDensities p;
  // The phonon problem works in squared energy, so the grid energy E enters as E^2 plus the small
  // imaginary part.
  const std::complex<double> z(e * e, imaginary_part);
  if (sinks.dens) p.dens = mode_density(e, damping);
  if (sinks.ldspmol) {
    // The isolated density must be read from dr before the coupled call below overwrites dr.
    green.molecular_green(z, false);
    p.mol = local_density(green.dr(), system.mass.data());
  }
  // This must come before molecular_green(z, true), which uses the self-energy of the last
  // contact_selfenergy call.
  if (sinks.ldspcont || sinks.ldsptot) green.contact_selfenergy(z);
  // The offset of cstart - 1 makes mass[i - 1] the mass of contact degree of freedom cstart + i -
  // 1, matching row i of GS.
  if (sinks.ldspcont) p.cont = local_density(green.gs(), system.mass.data() + (system.contact.cstart - 1));
  if (sinks.ldsptot) {
    green.molecular_green(z, true);
    p.tot = local_density(green.dr(), system.mass.data());
  }
  return p;
}

// The densities of point o as written (per unit of energy), each finite
// before any is written.
void write_point(int o, double e, const PointDensities& p, const DosSinks& sinks) {
  const double wavenumber = e * wavenumber_per_hartree;
  // The local densities are per unit of E^2, and d(E^2) = 2E dE, so they are scaled by 2E. The
  // mode density is written as computed.
  const struct {
    LineSink* sink;
    double value;
    const char* name;
  } lines[] = {{sinks.dens, p.dens, "mode-resolved density"},
               {sinks.ldspmol, 2 * e * p.mol, "local density of the molecule"},
               {sinks.ldspcont, 2 * e * p.cont, "local density of the contact"},
               {sinks.ldsptot, 2 * e * p.tot, "local density of the molecule with its contact"}};
  // Every wanted value is checked before any is written, so a stop leaves no partial row for this
  // point across the files.
  for (const auto& l : lines)
    if (l.sink) {
      const auto message = not_finite(l.value, "phonon stage", [&] {
        return std::string("the ") + l.name + " at point " + std::to_string(o) + " (" + message_number(wavenumber) +
               " 1/cm)";
      });
      if (message) stop_program(StopKind::error, to_error, *message);
    }
  for (const auto& l : lines)
    if (l.sink) list_write(*l.sink, wavenumber, l.value);
}

}  // namespace

// Worked example: freq_first 0.001 and freq_last 0.01 Hartree give e0 1e-5 and width 0.01009. Then
// count = 0.01009 / 1.8375e-6 ≈ 5491.3, so nlds is 5491 and h ≈ 1.8375e-6.
LdspGrid ldsp_grid(double freq_first, double freq_last) {
  LdspGrid g;
  g.e0 = 0.01 * freq_first;
  const double width = 1.01 * freq_last - g.e0;
  const double count = std::round(width / base_step);
  // The negated comparison also stops on a NaN count, since any comparison with NaN is false.
  if (!(std::abs(count) <= double(std::numeric_limits<int>::max())))
    stop_program(StopKind::error, to_error,
                 "phonon stage: the modes of phph/MODES.DEF span too many density-of-states points");
  g.nlds = int(count);
  // With no points, h still gets the nonzero base step.
  g.h = g.nlds >= 1 ? std::abs(width) / g.nlds : base_step;
  return g;
}

double mode_density(double e, const ModeDamping& damping) {
  double sum = 0.0;
  // Each mode adds a Lorentzian in E^2 centred at its renormalised w^2, with half-width |b| from
  // the contact damping, weighted by 2w/pi.
  for (std::size_t q = 0; q < damping.enenew.size(); ++q) {
    const double w = damping.enenew[q];
    const double a = e * e - w * w;
    const double b = imaginary_part - damping.ipiq[q];
    sum += (2.0 * w / pi) * b / (a * a + b * b);
  }
  return sum;
}

void phonon_densities(const PhononSystem& system, const std::vector<double>& freq, const ModeDamping& damping,
                      const DosSinks& sinks, LineSink& out, const CallResources& resources) {
  list_write(out, "********* Compute LDS of PHONONS *********");
  // freq must hold at least one mode, because front and back need a non-empty vector.
  const LdspGrid grid = ldsp_grid(freq.front(), freq.back());
  list_write(out, grid.nlds);
  if (sinks.any() && grid.nlds >= 1) {
    // Holds one slot per index 0..nlds, so a grid point o indexes it directly.
    std::vector<PointDensities> points(std::size_t(grid.nlds) + 1);
    MemoryBudget budget(resources.memory);
    // The worker count is bounded by the threads, the points and the memory budget for one
    // PhononGreen::bytes workspace each.
    const int workers = take_workers(resources.threads, grid.nlds, PhononGreen::bytes(system), budget,
                                     allocation_message("phonon workspace"));
    std::vector<std::unique_ptr<PhononGreen>> greens(static_cast<std::size_t>(workers));
    StageProgress progress("phonon stage", "densities of states", grid.nlds);
    ordered_parallel_for(
        grid.nlds, workers,
        [&](int o, int worker) {
          auto& green = greens[std::size_t(worker)];
          // Each worker builds its own workspace on first use, since a PhononGreen's matrices are
          // overwritten at every point.
          if (!green) green = std::make_unique<PhononGreen>(system, out);
          points[std::size_t(o)] = point_densities(grid.energy(o), *green, system, damping, sinks);
          progress.item_done();
        },
        [&](int o) {
          list_write(out, o, "/", grid.nlds);
          write_point(o, grid.energy(o), points[std::size_t(o)], sinks);
        });
  }
  list_write(out, "*********** End compute LDS of PHONONS **********");
}

}  // namespace transport
