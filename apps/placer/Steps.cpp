#include "apps/placer/Steps.h"

#include <vector>

#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/globalmove/GlobalMoveWL.h"
#include "vexa/regionassign/RegionAssign.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

void runStep(vexa::AlgoDB& algo, vexa::AlgoParam const& step) {
    if (step.algo() == "RegionAssign") {
        vexa::RegionAssign regionAssign(&algo, static_cast<vexa::RegionAssignParam const&>(step));
        regionAssign.run();
        return;
    }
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
    // The flow text holds no other step (checkFlowText).
    vexa::RowPlace rowPlace(&algo, static_cast<vexa::RowPlaceParam const&>(step));
    rowPlace.run();
}

}  // namespace placer
