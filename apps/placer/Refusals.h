#ifndef VEXA_APPS_PLACER_REFUSALS_H
#define VEXA_APPS_PLACER_REFUSALS_H

// What the placer refuses between reading the design and running a step, where the step would otherwise
// stop the program half-way: one line that names what is wrong and what to do, and status 1.

#include <string>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"

namespace placer {

/// Throws Failure when a movable cell fits no place of the rows: wider than the widest row, or taller than
/// the row area. --align legalizes every cell, and the dynamic program stops at the overlap such a cell
/// leaves with its neighbours.
void checkCellsFitRows(vexa::AlgoDB const& algo);

/// Throws Failure when no placement of the movable cells can be legal, whatever the steps do: a movable cell
/// whose height no row takes under the power-line rule (its bottom row must have an orientation the rule
/// accepts, with room up to the top of the rows), or movable cells whose area exceeds the free row area
/// (the sub-rows: the rows less fixed cells, macro obstructions and placement blockages). Cells taller than
/// the row area are left to checkCellsFitRows, and movable cells marked FIXED count on neither side. With
/// `unturned` (--align, which gives a cell turned by a quarter its unturned size) such a cell is judged by
/// its unturned height, unless the placement is legal already and is left as it is.
void checkCellsCanBeLegal(vexa::AlgoDB const& algo, bool unturned = false);

/// Throws Failure when a cell that `step`, named `stepText`, checks after its windows stands beyond the
/// maximum displacement already: the row placement stops the program at such a cell.
void checkRowPlaceDisplacement(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step,
                               std::string const& stepText);

}  // namespace placer

#endif
