// The store of retarded contact self-energies on the energy grid: one text
// file SelfEneR/SelfEneR_<step>_<contact>.dat per grid point and contact
// (a SelfEnergyStore, transport/store/point_store.h), built by the driver or left
// by an earlier run. The Born loop reads all contacts of a grid point at
// every point of every pass; the contact current reads contact 2.
#pragma once

#include <span>
#include <vector>

#include "transport/driver/point_workspace.h"
#include "transport/driver/transport_grid.h"
#include "transport/driver/transport_progress.h"
#include "transport/negf/complex_stack.h"
#include "transport/negf/contact_layout.h"
#include "transport/store/point_store.h"

namespace transport {

// A store left by an earlier run is to be used: every file of grid points
// 0..ntot and contacts 1..ncont must be there. The first one missing (a run
// that built the store was killed, or another grid) ends the run with an
// error of the text layer naming it, before any of the store is used.
void require_selfenergy_files(int ncont, int ntot);

// Builds the whole store: at every grid point z = E + i eta the contacts'
// surface Green's functions and self-energies, saved point by point (the
// points run in parallel, one workspace per worker). A singular block of a
// contact stops the run with the message of inv on out. Each point done
// counts on the status line `progress` (null: none).
void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work,
                            cmn::LineSink& out, TransportProgress* progress = nullptr);

}  // namespace transport
