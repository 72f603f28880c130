#ifndef VEXA_APPS_PLACER_UNPLACED_H
#define VEXA_APPS_PLACER_UNPLACED_H

// A design whose cells have not been placed yet (Bookshelf sets often ship with every cell at (0, 0)) is
// refused before the first step: the steps legalize and improve a placement and would spend a long time on
// one heap of cells without a useful result.

#include <cstddef>

#include "vexa/platform/PlaceDB.h"

namespace placer {

/// The fewest cells on the eight most crowded points that make a heap, for a design of `cells` movable
/// cells: 100 and a fifth of the cells, or 500 and 0.2 % of them, whichever is less. A global placement puts
/// a few cells on a point where its cells are of equal size and share a corner; a heap of this many is a
/// placement not yet made, and below it the legalization spreads the cells that share a point.
std::size_t unplacedLimit(std::size_t cells);

/// Throws Failure when the eight points that the most movable cells share hold unplacedLimit of them.
void checkPlacedInput(vexa::PlaceDB const& db);

}  // namespace placer

#endif
