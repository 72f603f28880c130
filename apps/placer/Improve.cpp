#include "apps/placer/Improve.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "apps/placer/Failure.h"
#include "apps/placer/Inputs.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Scoped.h"
#include "apps/placer/Steps.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/platform/Msg.h"

namespace placer {

namespace {

int64_t hpwl(vexa::AlgoDB& algo) {
    algo.setNetBbox();
    return algo.getHPWLCost(false);
}

/// The largest displacement of a cell that may move from its input place.
int64_t farthest(vexa::PlaceDB const& db) {
    int64_t most = 0;
    for (unsigned id : db.movableNodeIds())
        if (movable(db.node(id))) most = std::max(most, displacement(db.node(id)));
    return most;
}

}  // namespace

Improvement defaultImprovement(std::size_t movableCells, bool limited) {
    unsigned const reach = limited ? 0 : DEFAULT_REACH_ROWS;
    if (movableCells > DEFAULT_ROUNDS_CELLS) return Improvement{DEFAULT_FLOW, Rounds(), reach};
    return Improvement{DEFAULT_ROUND_FLOW, Rounds{DEFAULT_ROUNDS_MAX, DEFAULT_ROUNDS_GAIN / 100.0}, reach};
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

unsigned improve(StepRunner& runner, Improvement const& improvement, std::string* heldWithin) {
    if (heldWithin) heldWithin->clear();
    Flow const flow(improvement.flow);
    vexa::AlgoDB& algo = runner.algo();
    vexa::PlaceDB& db = algo.placeDB();
    // A legalization that took cells farther (a crowded global placement spread over whole rows) leaves them
    // far from their nets: the improvement keeps that reach, to take them back.
    int64_t const taken = farthest(db);
    int64_t const own = int64_t(improvement.reachRows) * db.rowHeight();
    int64_t const reach = std::max(own, taken);
    // A reach beyond the design's limit, or without one the die's extent, bounds nothing.
    if (own == 0 || reach >= db.maxDisplace() || flow.empty())
        return improve(runner, flow, improvement.rounds);
    std::string more;
    if (taken > own)
        more = ", the farthest the legalization took a cell (its own reach is " +
               std::to_string(improvement.reachRows) + " rows)";
    if (taken > 0) more += ", and its reports count displacement from there";
    std::string const rows = rowsText(reach, db.rowHeight());
    if (heldWithin) *heldWithin = rows;
    vexa::vexaPrint(
        vexa::INFO,
        "neither the design nor --max-disp sets a maximum displacement: the improvement keeps each "
        "cell within %s rows of where it finds it%s\n",
        rows.c_str(), more.c_str());
    // The run's summary gives the result's displacement from the input.
    InitialPositionsAtPresent const here(db);
    Setting<int> const within(db.params().maxDisplace, int(reach));
    return improve(runner, flow, improvement.rounds);
}

}  // namespace placer
