#ifndef VEXA_APPS_PLACER_ALIGN_H
#define VEXA_APPS_PLACER_ALIGN_H

#include "vexa/db/AlgoDB.h"

namespace placer {

/// Moves every movable cell to the nearest row (by its bottom edge) and the nearest site of the row box, kept
/// inside the box; returns how many moved. The database's alignment, which runs next and settles cells on
/// blockages, fixed cells and power lines, takes the row below and the site left of a cell: from positions
/// already on the grid it moves only those cells, so a global placement loses half as much to the snapping.
unsigned long roundToNearestRowsAndSites(vexa::AlgoDB& algo);

/// Gives every movable cell turned by a quarter (W, E, FW, FE) its unturned box, the size for orientation N,
/// at its lower-left corner, its pins in that frame and no orientation, so that the rounding and alignment
/// see the cell's real box; adjustNodeOrientToRows, which must follow, gives it its row's orientation.
/// Returns how many were turned back.
unsigned long unturnCells(vexa::AlgoDB& algo);

}  // namespace placer

#endif
