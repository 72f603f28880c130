#ifndef VEXA_APPS_PLACER_PREFLIGHT_H
#define VEXA_APPS_PLACER_PREFLIGHT_H

// Checks of the placement before the first step runs: what would otherwise stop a step half-way through a
// long run is refused at the start, with one line that says what is wrong and what to run instead.

#include <string>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"

namespace placer {

/// Throws Failure when the alignment left movable cells beyond the maximum displacement, which every row
/// placement stops at.
void checkAlignedDisplacement(vexa::AlgoDB const& algo);

/// What the refusal of checkRowPlaceInput advises.
enum class DpRemedy {
    kLegalize,         ///< before the first step: legalize first
    kLegalizeAligned,  ///< likewise, after --align, which is not offered again
    kRemoveOverlaps,   ///< after earlier steps left the overlaps: the displacement LP takes them
};

/// Throws Failure when `step`, named `stepText`, is a dynamic-program row placement that the placement would
/// stop: a cell overlapping the one to its left (or the start of its row) by more sites than the dynamic
/// program takes.
void checkRowPlaceInput(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step, std::string const& stepText,
                        DpRemedy remedy);

/// Whether every window of `step`, an LP row placement (MCF_WL or MCF_DISP), has a solution for the placement
/// as it stands: the row placement stops the run at a window without one. When not, `why` names the first
/// such window and a cell of it. Computed on its own, from the constraints the LP keeps: each cell within its
/// move bound, after the one before it in each of its rows. The windows are taken as independent: under
/// multiRowMovableStrategy 2 a cell that reaches into two windows is moved by the first, and the second then
/// orders it where the first put it, which this check does not foresee.
bool lpWindowsSolvable(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step, std::string& why);

/// Whether `step` is a row placement by the LP window solver.
bool isLpRowPlace(vexa::AlgoParam const& step);

}  // namespace placer

#endif
