/*
 * Refuses a design whose movable cells, FIXED ones left out, still crowd onto a few shared initial
 * positions. heapsOf groups their corners, and when it judges them unplaced the message names
 * where they heap, in the design's units.
 */
#include "apps/placer/Unplaced.h"

#include <utility>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Heaps.h"
#include "vexa/platform/Units.h"

namespace placer {

void checkPlacedInput(vexa::PlaceDB const& db) {
    std::vector<std::pair<int, int>> corners;
    corners.reserve(db.numMovable());
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() != vexa::PlaceStatusEnum::FIXED) corners.emplace_back(n.initPos().x, n.initPos().y);
    }
    Heaps const heaps = heapsOf(std::move(corners));
    if (!heaps.unplaced()) return;
    throw Failure("cannot place " + db.designName() + ": " +
                  heaps.where([&](int v) { return vexa::unitsText(v, db.unitDecimals()); }) +
                  "; it needs a global placement first (the placer legalizes and improves placements, it "
                  "does not place cells from scratch)");
}

}  // namespace placer
