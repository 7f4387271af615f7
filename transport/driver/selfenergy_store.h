// The store of retarded contact self-energies on the energy grid: one text
// file SelfEneR/SelfEneR_<step>_<contact>.dat per grid point and contact
// (a SelfEnergyStore, transport/store/point_store.h), built by the driver or left
// by an earlier run. The Born loop reads all contacts of a grid point at
// every point of every pass; the contact current reads contact 2.
//
// A store is rebuilt beside the old one, in SelfEneR.new, and takes the old
// one's place only once it is complete, its description written last: a
// rebuild that stops or is killed leaves the old store as it was, and what
// it had written is never read as a store. Once in place, the new store
// stays, also when the call fails later: it is complete, and its
// description tells a later call whether it can load it.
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

// The store, the directory a new one is built in, and the one the old one
// moves to while the new one takes its place.
inline constexpr const char* store_dir = "SelfEneR";
inline constexpr const char* store_staged = "SelfEneR.new";
inline constexpr const char* store_replaced = "SelfEneR.old";

// A store left by an earlier run is to be used: every file of grid points
// 0..ntot and contacts 1..ncont must be there. The first one missing (a
// store of another grid, or one of an older version cut short) ends the
// run with an error of the text layer naming it, before any of the store
// is used.
void require_selfenergy_files(int ncont, int ntot);

// Builds the whole store in SelfEneR.new (made afresh), through `store`,
// which names its files there until put_store_in_place: at every grid point z = E + i eta the
// contacts' surface Green's functions and self-energies, saved point by
// point (the points run in parallel, one workspace per worker; each
// matrix's text is formatted on the threads, of `threads` in all, that the
// workers leave free, and its file written in the background: all are on
// disk when the build returns). A singular
// block of a contact stops the run with the message of inv on out; a
// self-energy that is not finite (a surface Green's function beyond the
// range of a double: eta too small) stops it naming the grid point and the
// contact, before it is saved. Each point done counts on the status line
// `progress` (null: none).
void build_selfenergy_store(SelfEnergyStore& store, const TransportGrid& grid, double eta, const ComplexStack& hc,
                            const ComplexStack& sc, const ComplexStack& tm, const ComplexStack& st,
                            std::span<const ContactShape> contacts, std::vector<PointWorkspace>& work, int threads,
                            cmn::LineSink& out, TransportProgress* progress = nullptr);

// The complete store of SelfEneR.new, its description written, takes the
// place of SelfEneR: the old store moves aside to SelfEneR.old, the new one
// takes its name, and the old one is removed (a removal that fails leaves a
// warning on out; the next call removes it). `store` reads from SelfEneR
// from then on. A move that fails stops the run, and one complete store
// survives, named in the message: the old one as SelfEneR (moved back when
// it had been moved aside) or, when it cannot take its name again, as
// SelfEneR.old; without an old store, the new one as SelfEneR.new.
void put_store_in_place(SelfEnergyStore& store, cmn::LineSink& out);

// Before a call's work, what an interrupted or failed swap left takes its
// place: without SelfEneR, SelfEneR.old (the complete earlier store) takes
// its name again, or else a complete SelfEneR.new (its description
// written); beside SelfEneR, a SelfEneR.old is removed. A move or removal
// that fails stops the run before the work, naming where the store is.
void settle_interrupted_store_swap();

// Removes a store that was being built (SelfEneR.new): before a call
// writes, that of a killed call; when a call stops, its own. A complete
// one that is the only store left is kept for the next call.
void discard_staged_store();

}  // namespace transport
