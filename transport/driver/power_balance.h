// Rate balance of one vibrational mode: the current drives it by emission
// and absorption of phonons, the bath damps it towards its bath population
// at rate Jq. From the emission and absorption sums of the last Born pass
// (traces summed over the grid points) follow the rates, the steady-state
// population, the net rate of phonons handed to the bath and the power
// dissipated through the mode.
#pragma once

namespace transport {

struct ModeBalance {
  double eq = 0.0;     // emission rate (1/s)
  double aq = 0.0;     // absorption rate (1/s)
  double nq = 0.0;     // steady-state population
  double rq = 0.0;     // net rate into the bath (1/s)
  double power = 0.0;  // power dissipated through the mode (W)
};

// estep (Hartree) is the grid step, freq the mode energy (Hartree), jq the
// damping rate (1/s), nq0 the bath population. Eq = 2 eqsum estep / h and
// Aq = 2 aqsum estep / h with h in eV s and the energies in eV;
// Nq solves Eq (N + 1) - Aq N - Jq (N - N0) = 0; Rq = Jq (Nq - N0);
// power = Rq freq (in J). Rates that balance exactly (Aq - Eq + Jq = 0)
// give no 0/0: a mode without emission (and so without absorption and
// damping) keeps Nq = N0 with Rq = 0 and no power; emission that nothing
// balances has no steady state: Nq is infinite, and so are Rq and the
// power when Jq > 0 (0 when Jq = 0).
ModeBalance balance_mode(double aqsum, double eqsum, double estep, double freq, double jq, double nq0);

}  // namespace transport
