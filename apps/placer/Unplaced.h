#ifndef VEXA_APPS_PLACER_UNPLACED_H
#define VEXA_APPS_PLACER_UNPLACED_H

// A design whose cells have not been placed yet (Bookshelf sets often ship with every cell at (0, 0)) is
// refused before the first step: the steps legalize and improve a placement and would spend a long time on
// one heap of cells without a useful result.

#include "vexa/platform/PlaceDB.h"

namespace placer {

/// Throws Failure when the few points that the most movable cells share hold many of them: at least 100 cells
/// and 1 % of the movable cells on the eight most crowded points. Global placements keep far below that
/// (lg_ibm01_cu85: 79 of 12,028 cells; generated ones: 16 of 100,000); a heap of 1 % of the cells on one
/// point of a design of 100,000 takes the legalization three times as long as the rest and does not fit
/// within the maximum displacement.
void checkPlacedInput(vexa::PlaceDB const& db);

}  // namespace placer

#endif
