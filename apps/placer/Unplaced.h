#ifndef VEXA_APPS_PLACER_UNPLACED_H
#define VEXA_APPS_PLACER_UNPLACED_H

// A design whose cells have not been placed yet (Bookshelf sets often ship with every cell at (0, 0)) is
// refused before the first step: the steps legalize and improve a placement and would spend a long time on
// one heap of cells without a useful result.

#include <cstddef>

#include "apps/placer/Heaps.h"
#include "vexa/platform/PlaceDB.h"

namespace placer {

/// Throws Failure when the eight points that the most movable cells share hold unplacedLimit of them
/// (Heaps.h).
void checkPlacedInput(vexa::PlaceDB const& db);

}  // namespace placer

#endif
