#include "apps/placer/Steps.h"

#include "vexa/rowplace/RowPlace.h"

namespace placer {

std::string defaultFlow(bool align) {
    return align ? ALIGN_FLOW ":" DEFAULT_FLOW : DEFAULT_FLOW;
}

void checkFlow(vexa::AlgoActions const& flow) {
    for (vexa::AlgoParam const* step : flow.algoParams())
        if (step->algo() != "RowPlace")
            throw StepRefused("flow step " + step->algo() + " is not available in this build");
}

void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step) {
    // checkFlow has let only row placement through.
    vexa::RowPlace rowPlace(&algo, static_cast<vexa::RowPlaceParam const&>(step));
    rowPlace.run();
}

}  // namespace placer
