#include "apps/placer/Flow.h"

#include <malloc.h>

#include <algorithm>
#include <climits>

#include "apps/placer/Failure.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Refusals.h"
#include "apps/placer/Steps.h"
#include "vexa/platform/Msg.h"

namespace placer {

void keepFreedMemory() {
    // The largest threshold the C library takes: arrays below it come from the heap, and the heap keeps
    // what is freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

namespace {

/// The text of each step of the flow, as the flow reader splits it: a step name and the options after it.
std::vector<std::string> stepTexts(std::string const& text, vexa::AlgoActions const& flow) {
    auto isStep = [&](std::string const& item) {
        for (vexa::AlgoParam const* step : flow.algoParams())
            if (step->algo() == item) return true;
        return false;
    };
    std::vector<std::string> steps;
    std::size_t p = 0;
    while (p <= text.size()) {
        std::size_t e = std::min(text.find(':', p), text.size());
        // The flow reader passes over a part of one character between colons.
        for (std::size_t s = p; e - p != 1 && s <= e;) {
            std::size_t c = std::min(text.find(',', s), e);
            std::string item = text.substr(s, c - s);
            if (isStep(item))
                steps.push_back(item);
            else if (!item.empty() && !steps.empty())
                steps.back() += "," + item;
            s = c + 1;
        }
        p = e + 1;
    }
    if (steps.size() != flow.size()) {
        steps.clear();
        for (vexa::AlgoParam const* step : flow.algoParams()) steps.push_back(step->algo());
    }
    return steps;
}

}  // namespace

Flow::Flow(std::string const& text) {
    m_actions.read(text);
    m_texts = stepTexts(text, m_actions);
}

void StepRunner::begin(std::string const& text) {
    ++m_count;
    vexa::vexaPrint(vexa::INFO, "step %zu/%zu: %s\n", m_count, m_total, text.c_str());
}

void StepRunner::check(vexa::AlgoParam const& step, std::string const& text) {
    bool const overlapsMayHaveGrown = m_overlapsMayHaveGrown;
    // Global moves only move cells into free sites; region assignment and row placement may leave overlaps.
    if (step.algo() != "GlobalMove") m_overlapsMayHaveGrown = true;
    if (step.algo() != "RowPlace") return;
    auto const& rowPlace = static_cast<vexa::RowPlaceParam const&>(step);
    // Earlier steps may have moved cells beyond the limit (region assignment does not read it).
    checkRowPlaceDisplacement(m_algo, rowPlace, text);
    // Before the first step that moves cells the placer has checked the input already.
    if (overlapsMayHaveGrown) checkRowPlaceInput(m_algo, rowPlace, text, DpRemedy::kRemoveOverlaps);
}

void StepRunner::execute(vexa::AlgoParam const& step, std::string const& text, bool lpChecked) {
    check(step, text);
    std::string why;
    if (!lpChecked && isLpRowPlace(step) &&
        !lpWindowsSolvable(m_algo, static_cast<vexa::RowPlaceParam const&>(step), why))
        throw Failure("cannot run " + text + ": " + why);
    runStep(m_algo, step);
}

void StepRunner::runAll(Flow const& flow) {
    for (std::size_t k = 0; k < flow.size(); ++k) run(flow, k);
}

}  // namespace placer
