/*
 * Drives the stage status line: the constructor opens the self-energy phase, with a count of 0
 * when loading, and population_step counts loop steps.
 */
#include "transport/driver/transport_progress.h"

#include <string>

namespace transport {

TransportProgress::TransportProgress(bool builds_store, int points, int maxscpp, int npass)
    : progress_("transport", builds_store ? "contact self-energies" : "stored self-energies",
                builds_store ? points : 0),
      maxscpp_(maxscpp),
      npass_(npass) {}

void TransportProgress::population_step() { ++step_; }

// Reports step 0 unless population_step ran first.
void TransportProgress::born_pass(int p, const char* what, int points) {
  progress_.begin("population step " + std::to_string(step_) + "/" + std::to_string(maxscpp_) + "  Born pass " +
                      std::to_string(p) + "/" + std::to_string(npass_) + "  " + what,
                  points);
}

}  // namespace transport
