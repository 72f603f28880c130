#ifndef VEXA_APPS_PLACER_LEGALIZE_H
#define VEXA_APPS_PLACER_LEGALIZE_H

// The legalization flow that --align runs without --flow: a global placement made legal by the library's
// own steps, before the improvement flow.

#include <cstddef>
#include <functional>
#include <string>

#include "apps/placer/Flow.h"

namespace placer {

/// How a legalization ended.
enum class Legalized {
    kLegal,
    kIllegal,     ///< cells left overlapping or off their rows
    kTooCrowded,  ///< most cells left so, the placement too crowded for the steps
};

/// A legalization's end and what its warning on the cells it leaves illegal needs to know.
struct LegalizationEnd {
    Legalized state = Legalized::kLegal;
    std::string crowding;  ///< how crowded the input was, where it was spread over whole rows; else empty
};

/// The steps the legalization counts in the run's total.
std::size_t legalizationSteps();

/// Legalizes the rounded placement of `runner`'s database in three counted steps: region assignment (over
/// whole rows in rounds where the placement is crowded, else again with more candidates where the
/// displacement LP has no solution for it), row placement by that LP (of
/// the pairs of rows it has a solution for where some pair still has none), and chain moves: first of the
/// cells still illegal, then, but for a crowded placement, of those displaced farthest. No step leaves a cell
/// beyond the maximum displacement. A placement too crowded to legalize is said to be so as soon as that is
/// known; cells left illegal otherwise are for the caller to warn of (warnIllegal), as a later step may still
/// place them.
LegalizationEnd legalize(StepRunner& runner);

/// Runs `move`; should it leave cells illegal that `repair` cannot place, every movable cell goes back to
/// where it stood before the move, and the log says so. Whether the move's placement stands.
bool keepUnlessIllegal(vexa::AlgoDB& algo, std::function<void()> const& move,
                       std::function<bool()> const& repair);

/// The warning on the cells a legalization leaves illegal, with the advice that can help; `limitSet`: the
/// design or --max-disp sets a maximum displacement, which the warning then names.
void warnIllegal(vexa::AlgoDB const& algo, LegalizationEnd const& end, bool limitSet);

}  // namespace placer

#endif
