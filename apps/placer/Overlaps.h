#ifndef VEXA_APPS_PLACER_OVERLAPS_H
#define VEXA_APPS_PLACER_OVERLAPS_H

// Which cells of a placement the legality check would find at fault, found on their own: the legalization
// hands them to the steps that repair them.

#include <vector>

#include "vexa/db/AlgoDB.h"

namespace placer {

/// The movable cells, in id order, that stand off the site grid, not wholly inside the rows, on a row of the
/// wrong power line, or over another cell or macro in a row as the legality check finds them (every cell of
/// each overlap). Cells beyond the maximum displacement are not listed for that alone.
std::vector<unsigned> illegalCells(vexa::AlgoDB const& algo);

}  // namespace placer

#endif
