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
