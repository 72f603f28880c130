#include "apps/placer/Unplaced.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apps/placer/Failure.h"

namespace placer {

namespace {

std::size_t const kPoints = 8;
// A heap that is a large part of a small design.
std::size_t const kLeastCells = 100;
std::size_t const kSmallShareDivisor = 5;
// A heap in a large design: real global placements put about 80 cells on their eight most shared points.
std::size_t const kHeapCells = 500;
std::size_t const kLargeShareDivisor = 500;

std::size_t ceilDiv(std::size_t a, std::size_t b) {
    return (a + b - 1) / b;
}

}  // namespace

std::size_t unplacedLimit(std::size_t cells) {
    return std::max(kLeastCells, std::min(ceilDiv(cells, kSmallShareDivisor),
                                          std::max(kHeapCells, ceilDiv(cells, kLargeShareDivisor))));
}

void checkPlacedInput(vexa::PlaceDB const& db) {
    std::vector<std::pair<int, int>> corners;
    corners.reserve(db.numMovable());
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() != vexa::PlaceStatusEnum::FIXED) corners.emplace_back(n.initPos().x, n.initPos().y);
    }
    std::sort(corners.begin(), corners.end());
    // The number of cells on each point, the largest kept with the point.
    std::vector<std::size_t> counts;
    std::size_t most = 0;
    std::pair<int, int> mostAt;
    for (std::size_t i = 0; i < corners.size();) {
        std::size_t j = i;
        while (j < corners.size() && corners[j] == corners[i]) ++j;
        counts.push_back(j - i);
        if (j - i > most) most = j - i, mostAt = corners[i];
        i = j;
    }
    std::size_t const top = std::min(kPoints, counts.size());
    std::partial_sort(counts.begin(), counts.begin() + top, counts.end(), std::greater<std::size_t>());
    std::size_t crowded = 0;
    for (std::size_t k = 0; k < top; ++k) crowded += counts[k];
    if (crowded < unplacedLimit(corners.size())) return;
    std::string const at = "(" + std::to_string(mostAt.first) + ", " + std::to_string(mostAt.second) + ")";
    std::string where = std::to_string(most) + " of its " + std::to_string(corners.size()) +
                        " movable cells stand on one point, " + at;
    if (crowded > most)
        where += ", and " + std::to_string(crowded - most) + " more on " + std::to_string(top - 1) +
                 " other points";
    throw Failure("cannot place " + db.designName() + ": " + where +
                  "; it needs a global placement first (the placer legalizes and improves placements, it "
                  "does not place cells from scratch)");
}

}  // namespace placer
