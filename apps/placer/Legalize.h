#ifndef VEXA_APPS_PLACER_LEGALIZE_H
#define VEXA_APPS_PLACER_LEGALIZE_H

// The legalization flow that --align runs without --flow: a global placement made legal by the library's
// own steps, before the improvement flow.

#include <cstddef>

#include "apps/placer/Flow.h"

namespace placer {

/// The steps the legalization counts in the run's total.
std::size_t legalizationSteps();

/// Legalizes the aligned placement of `runner`'s database, one counted step after another.
void legalize(StepRunner& runner);

}  // namespace placer

#endif
