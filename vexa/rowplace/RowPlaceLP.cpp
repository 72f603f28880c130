#include <cstdlib>

#include "vexa/platform/Msg.h"
#include "vexa/rowplace/RowPlace.h"

namespace vexa {

// The LP window solver is not part of this build yet; the data type only has to exist for ownership.
class LpData {};

double RowPlace::runLP(index_type rowL, index_type rowH, RowPlaceSolver const& solver) {
    vexaAssertFail(
        "LP window solver %s (solver type %d) is not available in this build for window of rows (%u, %u)",
        std::string(solver).c_str(), int(solver.value()), rowL, rowH);
    return 0;
}

void RowPlace::destroyLpData() {
    delete m_lpData;
    m_lpData = nullptr;
}

}  // namespace vexa
