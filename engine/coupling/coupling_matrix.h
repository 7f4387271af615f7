// One electron-phonon coupling matrix, norbdev x norbdev (Hartree), as the
// coupling stage hands it on. Modes may share one: the diagonal model gives
// every mode the same matrix, stored once.
#pragma once

#include <memory>

#include "common/farray.h"

namespace engine {

using cmn::Mat;

using CouplingMatrix = std::shared_ptr<const Mat<double>>;

}  // namespace engine
