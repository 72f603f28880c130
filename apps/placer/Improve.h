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

/// A flow text, its rounds and how far it may take a cell.
struct Improvement {
    std::string flow;
    Rounds rounds;
    /// The most rows, counted as displacement is, that a cell may end from where the improvement finds it;
    /// 0: as far as the maximum displacement lets it.
    unsigned reachRows = 0;
};

/// What the placer runs without --flow on a design of `movableCells` movable cells; `limited`: the design or
/// the user sets a maximum displacement, which then bounds the moves alone.
Improvement defaultImprovement(std::size_t movableCells, bool limited);

/// Runs `round` over `runner`'s database in rounds. Its steps are numbered after the steps counted so far,
/// the same numbers in every round: "step k/N, round r: TEXT" ("step k/N: TEXT" when there is one round at
/// most). An LP row placement that some window of the placement has no solution for is left out of its round,
/// with the line that says why. Returns the number of rounds run.
unsigned improve(StepRunner& runner, Flow const& round, Rounds const& rounds);

/// The same for an improvement given by its text. With a reach, for the improvement's time the maximum
/// displacement is lowered to it, or to the largest displacement from the input where a legalization took a
/// cell farther, and measured from where the cells stand, with a line that says so; the design's limit and
/// the cells' input places stand again after it. A reach at or beyond the maximum displacement bounds
/// nothing. `heldWithin`, where given, is set to the rows of the reach that bounded the moves, as that line
/// gives them, or to "" where none did.
unsigned improve(StepRunner& runner, Improvement const& improvement, std::string* heldWithin = nullptr);

}  // namespace placer

#endif
