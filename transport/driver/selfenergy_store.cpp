#include "transport/driver/selfenergy_store.h"

#include <complex>
#include <string>

#include "common/parallel_loop.h"
#include "common/text_error.h"
#include "common/text_file.h"
#include "transport/negf/self_energy.h"
#include "transport/negf/surface_green.h"

namespace transport {

using namespace cmn;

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
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work,
                            cmn::LineSink& out, TransportProgress* progress) {
  for_grid_points(
      0, grid.ntot, static_cast<int>(work.size()),
      [&](int j, int worker) {
        PointWorkspace& w = work[worker];
        const std::complex<double> z(grid.energy(j), eta);
        stop_if_failed(surface_green(z, hc, sc, w.gs, contacts, w.kernels), out);
        selfenergy(z, w.gs, tm, st, w.selfener, contacts, w.kernels);
        store.save_point(j, w.selfener);
        if (progress) progress->point_done();
      },
      [](int) {});
}

}  // namespace transport
