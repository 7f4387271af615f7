// The results of one transport call: the phonon stage's rates (Jq.dat) and
// its LDSP directory, current/current.dat, current/Itot.dat,
// current/cinout.dat, POWER/power.dat, POWER/config.dat and
// COUPL/COUPLDMO_Mol.DAT. The call writes each beside its place, as
// <name>.new (the new LDSP as the directory LDSP.new), and puts them all in
// place once it has finished; only then does the LDSP of the call before
// become LDSPold. A call that stops, or is killed, thus leaves the results
// of the call before it, LDSP and LDSPold as they were. What it wrote
// beside them is removed when it stops, or by the next call before that
// one writes, and is never read.
#pragma once

#include <span>
#include <string>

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

// Stops, before the call writes anything, when a result of the call
// (`files`, and a new LDSP when `ldsp`) cannot be put in its place: a
// result file that exists and cannot be rewritten (a directory, a file the
// system refuses, with its reason), or, for a new LDSP, an LDSPold whose
// entries cannot be removed.
void check_result_places(std::span<const std::string> files, bool ldsp);

// Removes every staged result: before a call writes, those a killed call
// left; when a call stops, its own.
void discard_staged_results();

// Puts every staged result in its place. A file replaces the earlier one
// (a link, device or pipe in the place is written through, as any rewrite
// of it would be). With a new LDSP, LDSPold is removed, LDSP becomes LDSPold
// and LDSP.new becomes LDSP. A move the system refuses stops the run naming
// the place and the reason; what is not yet in place stays staged.
void put_results_in_place();

}  // namespace transport
