#ifndef VEXA_APPS_PLACER_PREFLIGHT_H
#define VEXA_APPS_PLACER_PREFLIGHT_H

// Checks of the placement before the first step runs: what would otherwise stop a step half-way through a
// long run is refused at the start, with one line that says what is wrong and what to run instead.

#include <cstdint>
#include <string>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"

namespace placer {

/// |dx| + |dy| of a cell's corner from its initial position, as the maximum displacement measures it.
int64_t displacement(vexa::Node const& n);

/// Whether a cell of the movable list may move: the list holds cells marked FIXED too.
bool movable(vexa::Node const& n);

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

/// Whether `step`, an LP row placement (MCF_WL or MCF_DISP), runs to its end on the placement as it stands:
/// the row placement stops the run at a window whose LP has no solution and at a cell its windows leave
/// beyond the maximum displacement. When not, `why` names the first such window and a cell of it. Found by
/// the row placement's own walk over its windows with each window's LP (RowPlace::checkLPRun); the
/// placement is left as it was.
bool lpWindowsSolvable(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step, std::string& why);

/// Whether `step` is a row placement by the LP window solver.
bool isLpRowPlace(vexa::AlgoParam const& step);

}  // namespace placer

#endif
