#ifndef VEXA_APPS_PLACER_LEGALIZE_H
#define VEXA_APPS_PLACER_LEGALIZE_H

// The legalization flow that --align runs without --flow: a global placement made legal by the library's
// own steps, before the improvement flow.

#include <cstddef>

#include "apps/placer/Flow.h"

namespace placer {

/// The steps the legalization counts in the run's total.
std::size_t legalizationSteps();

/// Legalizes the rounded placement of `runner`'s database in three counted steps: region assignment (again
/// with more candidates where the displacement LP has no solution for it), row placement by that LP (of the
/// pairs of rows it has a solution for where some pair still has none), and chain moves that pull cells back
/// towards their input places:
/// first the cells still illegal, then those displaced farthest. No step leaves a cell beyond the maximum
/// displacement; a warning names the cells still illegal at the end.
void legalize(StepRunner& runner);

}  // namespace placer

#endif
