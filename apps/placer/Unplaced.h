#ifndef VEXA_APPS_PLACER_UNPLACED_H
#define VEXA_APPS_PLACER_UNPLACED_H

// A design whose cells have not been placed yet (Bookshelf sets often ship with every cell at (0, 0)) is
// refused before the first step: the steps legalize and improve a placement and would spend a long time on
// one heap of cells without a useful result.

#include <cstddef>

#include "vexa/platform/PlaceDB.h"

namespace placer {

/// The fewest cells on the eight most crowded points that make a heap, for a design of `cells` movable
/// cells: 100 and a fifth of the cells, or 500 and 0.2 % of them, whichever is less. Global placements keep
/// far below it: lg_ibm01_cu85 80 of 12,028 cells against 500, ibm01_isu_crowded_gp 16 of 12,506, generated
/// ones 8 to 16 of 10,000 to 1,000,000. Below it the legalization takes the crowding: 450 cells on one
/// point of a generated 100,000 came out legal in 17 s, against 11 s with 200.
std::size_t unplacedLimit(std::size_t cells);

/// Throws Failure when the eight points that the most movable cells share hold unplacedLimit of them.
void checkPlacedInput(vexa::PlaceDB const& db);

}  // namespace placer

#endif
