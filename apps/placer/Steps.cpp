#include "apps/placer/Steps.h"

#include <vector>

#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/globalmove/GlobalMoveWL.h"
#include "vexa/regionassign/RegionAssign.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

namespace {

/// What the library would stop at only after the design is read and the model of a window built.
void checkRegionAssign(vexa::RegionAssignParam const& step) {
    if (step.width <= 0 || step.height <= 0)
        throw StepRefused("flow step RegionAssign needs windows of positive width and height, not " +
                          std::to_string(step.width) + " x " + std::to_string(step.height));
    if (step.solverType.value() == vexa::RegionAssignSolverEnum::EXTERNAL_LP)
        throw StepRefused(
            "flow step RegionAssign,solverType=EXTERNAL_LP needs an external LP solver, which "
            "this build does not have");
}

}  // namespace

void checkFlow(vexa::AlgoActions const& flow) {
    for (vexa::AlgoParam const* step : flow.algoParams()) {
        if (step->algo() == "RowPlace" || step->algo() == "GlobalMove")
            continue;  // both global-move modes run
        if (step->algo() == "RegionAssign") {
            checkRegionAssign(static_cast<vexa::RegionAssignParam const&>(*step));
            continue;
        }
        throw StepRefused("flow step " + step->algo() + " is not available in this build");
    }
}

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
    // checkFlow has let only row placement through otherwise.
    vexa::RowPlace rowPlace(&algo, static_cast<vexa::RowPlaceParam const&>(step));
    rowPlace.run();
}

}  // namespace placer
