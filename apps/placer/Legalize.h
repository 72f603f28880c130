#ifndef VEXA_APPS_PLACER_LEGALIZE_H
#define VEXA_APPS_PLACER_LEGALIZE_H

// The legalization flow that --align runs without --flow: a global placement made legal by the library's
// own steps, before the improvement flow.

#include <cstddef>

#include "apps/placer/Flow.h"

namespace placer {

/// How a legalization ended.
enum class Legalized {
    kLegal,
    kIllegal,     ///< cells left overlapping or off their rows
    kTooCrowded,  ///< most cells left so, the placement too crowded for the steps
};

/// The steps the legalization counts in the run's total.
std::size_t legalizationSteps();

/// Legalizes the rounded placement of `runner`'s database in three counted steps: region assignment (over
/// whole rows in rounds where the placement is crowded, else again with more candidates where the
/// displacement LP has no solution for it), row placement by that LP (of
/// the pairs of rows it has a solution for where some pair still has none), and chain moves: first of the
/// cells still illegal, then, but for a crowded placement, of those displaced farthest. No step leaves a cell
/// beyond the maximum displacement; a warning names the cells still illegal at the end, and a placement too
/// crowded to legalize is said to be so as soon as that is known.
Legalized legalize(StepRunner& runner);

}  // namespace placer

#endif
