#include "apps/placer/Improve.h"

#include <cstdint>
#include <string>

#include "apps/placer/Failure.h"
#include "apps/placer/Steps.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/platform/Msg.h"

namespace placer {

namespace {

int64_t hpwl(vexa::AlgoDB& algo) {
    algo.setNetBbox();
    return algo.getHPWLCost(false);
}

/// Whether the wirelength LP can keep every net of a movable cell inside the row area, where it bounds the
/// nets' spans; a pin it cannot reach there stops the run. A pin within its cell's width lies inside with the
/// cell; one beyond it must lie a site inside the area, for the rounding to sites.
bool pinsInsideRows(vexa::PlaceDB const& db, std::string& why) {
    vexa::Box<int> const& area = db.rowBbox();
    int const margin = db.siteWidth();
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() == vexa::PlaceStatusEnum::FIXED || n.status() == vexa::PlaceStatusEnum::DUMMY_FIXED)
            continue;
        for (unsigned p : n.pins()) {
            int64_t const x = int64_t(n.xl()) + db.pin(p).offset().x;
            if (x >= n.xl() && x <= n.xh()) continue;
            if (x >= int64_t(area.xl()) + margin && x <= int64_t(area.xh()) - margin) continue;
            why = "a pin of cell " + db.nodeName(id) + " lies at x " + std::to_string(x) +
                  ", beyond the rows' span the LP bounds its nets to (" + std::to_string(area.xl()) + " to " +
                  std::to_string(area.xh()) + ")";
            return false;
        }
    }
    return true;
}

bool isWirelengthLp(vexa::AlgoParam const& step) {
    return step.algo() == "RowPlace" && static_cast<vexa::RowPlaceParam const&>(step).solverType.value() ==
                                            vexa::RowPlaceSolverEnum::MCF_WL;
}

}  // namespace

Improvement defaultImprovement(std::size_t movableCells) {
    if (movableCells > DEFAULT_ROUNDS_CELLS) return Improvement{DEFAULT_FLOW, Rounds()};
    return Improvement{DEFAULT_ROUND_FLOW, Rounds{DEFAULT_ROUNDS_MAX, DEFAULT_ROUNDS_GAIN / 100.0}};
}

unsigned improve(StepRunner& runner, Flow const& round, Rounds const& rounds) {
    if (round.empty()) return 0;
    vexa::AlgoDB& algo = runner.algo();
    std::size_t const first = runner.count();
    int64_t before = rounds.maxRounds > 1 ? hpwl(algo) : 0;
    unsigned r = 1;
    for (;; ++r) {
        for (std::size_t k = 0; k < round.size(); ++k) {
            if (rounds.maxRounds > 1)
                vexa::vexaPrint(vexa::INFO, "step %zu/%zu, round %u: %s\n", first + k + 1, runner.total(), r,
                                round.text(k).c_str());
            else
                vexa::vexaPrint(vexa::INFO, "step %zu/%zu: %s\n", first + k + 1, runner.total(),
                                round.text(k).c_str());
            std::string why;
            if (isWirelengthLp(round.step(k)) && !pinsInsideRows(algo.placeDB(), why)) {
                vexa::vexaPrint(vexa::INFO, "cannot run %s: %s; the step is left out\n",
                                round.text(k).c_str(), why.c_str());
                continue;
            }
            try {
                runner.execute(round.step(k), round.text(k));
            } catch (Failure const& f) {
                // The LP would stop the run at such a window; the other steps still improve the placement.
                vexa::vexaPrint(vexa::INFO, "%s; the step is left out\n", f.what());
            }
        }
        if (r >= rounds.maxRounds) break;
        int64_t const after = hpwl(algo);
        double const gain = before > 0 ? double(before - after) / double(before) : 0.0;
        if (gain < rounds.minGain) {
            vexa::vexaPrint(vexa::INFO, "round %u lowered HPWL by %.3f%%, less than %g%%: the rounds end\n",
                            r, 100.0 * gain, 100.0 * rounds.minGain);
            break;
        }
        vexa::vexaPrint(vexa::INFO, "round %u lowered HPWL by %.3f%%: round %u of at most %u runs\n", r,
                        100.0 * gain, r + 1, rounds.maxRounds);
        before = after;
    }
    return r;
}

unsigned improve(StepRunner& runner, Improvement const& improvement) {
    Flow const flow(improvement.flow);
    return improve(runner, flow, improvement.rounds);
}

}  // namespace placer
