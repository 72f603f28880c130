#include "apps/placer/Steps.h"

#include <vector>

#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/globalmove/GlobalMoveWL.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

std::string defaultFlow(bool align) {
    return align ? ALIGN_FLOW ":" DEFAULT_FLOW : DEFAULT_FLOW;
}

void checkFlow(vexa::AlgoActions const& flow) {
    for (vexa::AlgoParam const* step : flow.algoParams()) {
        // Both global-move modes run; the option takes no other value.
        if (step->algo() == "RowPlace" || step->algo() == "GlobalMove") continue;
        throw StepRefused("flow step " + step->algo() + " is not available in this build");
    }
}

void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step) {
    // checkFlow has let only row placement and global moves in wirelength or chain mode through.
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
        if (param.algoType == vexa::GlobalMoveAlgoEnum::CHAIN) {
            vexa::GlobalMoveChain move(algo, param);
            move.run();
        } else {
            vexa::GlobalMoveWL move(algo, param);
            move.run();
        }
        return;
    }
    vexa::RowPlace rowPlace(&algo, static_cast<vexa::RowPlaceParam const&>(step));
    rowPlace.run();
}

}  // namespace placer
