#include "apps/placer/Legalize.h"

#include <string>

#include "apps/placer/Preflight.h"
#include "apps/placer/Steps.h"
#include "vexa/platform/Msg.h"

namespace placer {

std::size_t legalizationSteps() {
    return Flow(ALIGN_FLOW).size();
}

void legalize(StepRunner& runner) {
    Flow const flow(ALIGN_FLOW);
    for (std::size_t k = 0; k < flow.size(); ++k) {
        vexa::AlgoParam const& step = flow.step(k);
        runner.begin(flow.text(k));
        std::string why;
        // The displacement LP stops the run at a pair of rows it cannot solve; the dynamic program's passes
        // leave such a pair as it is and place the others.
        if (k == ALIGN_FALLBACK_STEP && isLpRowPlace(step) &&
            !lpWindowsSolvable(runner.algo(), static_cast<vexa::RowPlaceParam const&>(step), why)) {
            Flow const fallback(ALIGN_FALLBACK_FLOW);
            vexa::vexaPrint(vexa::INFO, "%s; the dynamic program's displacement passes run instead\n",
                            why.c_str());
            for (std::size_t f = 0; f < fallback.size(); ++f)
                runner.runInstead(fallback.step(f), fallback.text(f));
            continue;
        }
        runner.execute(step, flow.text(k));
    }
}

}  // namespace placer
