// The results of one transport call, in two families: the driver's
// (current/current.dat, current/Itot.dat, current/cinout.dat,
// POWER/power.dat, POWER/config.dat, COUPL/COUPLDMO_Mol.DAT), written by
// every call, and the phonon stage's (Jq.dat and the LDSP directory),
// written by a call that runs the stage. The call writes each result
// beside its place, as <name>.new (the new LDSP as the directory LDSP.new),
// and puts them all in place once it has finished; only then does the LDSP
// of the call before become LDSPold. A result file of a family that the
// call does not write this time (current/Itot.dat without population step)
// is removed then, so that the files of a family are those of one call.
// A call that stops, or is killed before its swap, thus leaves the results
// of the call before it, LDSP and LDSPold as they were. What it wrote
// beside them is removed when it stops, or by the next call before that
// one writes, and is never read.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace transport {

// The result files.
inline constexpr const char* jq_result = "Jq.dat";
inline constexpr const char* current_result = "current/current.dat";
inline constexpr const char* itot_result = "current/Itot.dat";
inline constexpr const char* cinout_result = "current/cinout.dat";
inline constexpr const char* power_result = "POWER/power.dat";
inline constexpr const char* config_result = "POWER/config.dat";
inline constexpr const char* orbital_table_result = "COUPL/COUPLDMO_Mol.DAT";

// The name a result has until the call has finished: <name>.new.
std::string staged(const std::string& name);

// The phonon stage's directory, where the new one is made, and where the
// one of the call before goes.
inline constexpr const char* ldsp_dir = "LDSP";
inline constexpr const char* ldsp_staged = "LDSP.new";
inline constexpr const char* ldsp_old = "LDSPold";

// The result files a call replaces: the driver's, and Jq.dat when it runs
// the phonon stage (`stage`; otherwise Jq.dat may be its input).
std::vector<std::string> result_family(bool stage);

// Stops, before the call writes anything, when a result of the call
// (`files`, and a new LDSP when `ldsp`) cannot be put in its place: a
// result file that exists and cannot be rewritten or removed (a directory,
// a file the system refuses, with its reason), or, for a new LDSP, an
// LDSPold whose entries cannot be removed.
void check_result_places(std::span<const std::string> files, bool ldsp);

// Before a call's work: an LDSPold without LDSP is the LDSP of the call
// before one killed (or stopped) between its two moves, which takes its
// name again. A move that fails stops the run, saying where it is.
void settle_interrupted_ldsp_swap();

// Removes every staged result: before a call writes, those a killed call
// left; when a call stops, its own.
void discard_staged_results();

// Puts the staged results of the families in place, the phonon stage's
// first when it ran (`stage`): LDSPold is removed, LDSP becomes LDSPold and
// LDSP.new becomes LDSP; a move that fails there stops the run with every
// other result of the call before in place (its LDSP moved back, or in
// LDSPold when it cannot be, for the next call to put back). Then every
// file of the families takes the staged one (a link, device or pipe in the
// place is written through, as any rewrite of it would be), or, when the
// call did not write it, is removed (a link, device or pipe is left). A
// file that cannot be put in place has its earlier one removed, the other
// files go on, and the run stops naming each such file and what is left:
// every result in place is then one of this call.
void put_results_in_place(bool stage);

}  // namespace transport
