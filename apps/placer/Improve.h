#ifndef VEXA_APPS_PLACER_IMPROVE_H
#define VEXA_APPS_PLACER_IMPROVE_H

// The improvement flow the placer runs without --flow: a flow of wirelength steps that the driver repeats in
// rounds while a round still pays.

#include <cstddef>
#include <string>

#include "apps/placer/Flow.h"

namespace placer {

/// How often a flow runs: at most `maxRounds` times, and again only after a round that lowered HPWL by at
/// least `minGain` (a fraction of the HPWL before it).
struct Rounds {
    unsigned maxRounds = 1;
    double minGain = 0;
};

/// A flow text and its rounds.
struct Improvement {
    std::string flow;
    Rounds rounds;
};

/// What the placer runs without --flow on a design of `movableCells` movable cells.
Improvement defaultImprovement(std::size_t movableCells);

/// Runs `round` over `runner`'s database in rounds. Its steps are numbered after the steps counted so far,
/// the same numbers in every round: "step k/N, round r: TEXT" ("step k/N: TEXT" when there is one round at
/// most). An LP row placement that some window of the placement has no solution for is left out of its round,
/// with the line that says why. Returns the number of rounds run.
unsigned improve(StepRunner& runner, Flow const& round, Rounds const& rounds);

/// The same for an improvement given by its text.
unsigned improve(StepRunner& runner, Improvement const& improvement);

}  // namespace placer

#endif
