#include "apps/placer/Steps.h"

#include <vector>

#include "vexa/globalmove/GlobalMoveWL.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

std::string defaultFlow(bool align) {
    return align ? ALIGN_FLOW ":" DEFAULT_FLOW : DEFAULT_FLOW;
}

void checkFlow(vexa::AlgoActions const& flow) {
    for (vexa::AlgoParam const* step : flow.algoParams()) {
        if (step->algo() == "RowPlace") continue;
        if (step->algo() == "GlobalMove") {
            vexa::GlobalMoveAlgo const& type = static_cast<vexa::GlobalMoveParam const*>(step)->algoType;
            if (type == vexa::GlobalMoveAlgoEnum::WIRELENGTH) continue;
            throw StepRefused("flow step GlobalMove with algoType=" + std::string(type) +
                              " is not available in this build: use algoType=WIRELENGTH");
        }
        throw StepRefused("flow step " + step->algo() + " is not available in this build");
    }
}

void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step) {
    // checkFlow has let only row placement and wirelength global moves through.
    if (step.algo() == "GlobalMove") {
        vexa::PlaceDB const& db = algo.placeDB();
        // The move works on every movable cell, in id order; the list lives as long as the step.
        std::vector<unsigned> targets;
        targets.reserve(db.numMovable());
        for (unsigned id : db.movableNodeIds())
            if (db.node(id).status() != vexa::PlaceStatusEnum::FIXED && !db.isIOPin(db.node(id)))
                targets.push_back(id);
        vexa::GlobalMoveParam param(static_cast<vexa::GlobalMoveParam const&>(step));
        param.targetNodes = &targets;
        vexa::GlobalMoveWL move(algo, param);
        move.run();
        return;
    }
    vexa::RowPlace rowPlace(&algo, static_cast<vexa::RowPlaceParam const&>(step));
    rowPlace.run();
}

}  // namespace placer
