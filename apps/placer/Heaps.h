#ifndef VEXA_APPS_PLACER_HEAPS_H
#define VEXA_APPS_PLACER_HEAPS_H

// Heaps of cells that share a lower-left corner: a placement not made yet (Bookshelf sets often ship with
// every cell at (0, 0)) or one made too coarsely. Header-only, as the design generator, which stands on the
// standard library alone, warns of the heaps the placer would refuse.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace placer {

/// The fewest cells on the eight most crowded points that make a heap, for a design of `cells` movable
/// cells: 100 and a fifth of the cells, or 500 and 0.2 % of them, whichever is less. A global placement puts
/// a few cells on a point where its cells are of equal size and share a corner; a heap of this many is a
/// placement not yet made, and below it the legalization spreads the cells that share a point.
inline std::size_t unplacedLimit(std::size_t cells) {
    auto const ceilDiv = [](std::size_t a, std::size_t b) { return (a + b - 1) / b; };
    return std::max<std::size_t>(
        100, std::min(ceilDiv(cells, 5), std::max<std::size_t>(500, ceilDiv(cells, 500))));
}

/// How many cells share the most shared points.
struct Heaps {
    static constexpr std::size_t kPoints = 8;
    std::size_t cells = 0;  ///< the cells counted
    std::size_t most = 0;   ///< on the most shared point
    std::pair<int, int> mostAt;
    std::size_t crowded = 0;  ///< on the kPoints most shared points
    std::size_t points = 0;   ///< how many of those points there are

    /// Whether the placement counts as not placed yet.
    bool unplaced() const { return crowded >= unplacedLimit(cells); }
    /// "616 of its 10000 movable cells stand on one point, (465, 486), and 3110 more on 7 other points", the
    /// point as `shown` writes it.
    template <typename Shown>
    std::string where(Shown shown) const {
        std::string s = std::to_string(most) + " of its " + std::to_string(cells) +
                        " movable cells stand on one point, (" + shown(mostAt.first) + ", " +
                        shown(mostAt.second) + ")";
        if (crowded > most)
            s += ", and " + std::to_string(crowded - most) + " more on " + std::to_string(points - 1) +
                 " other points";
        return s;
    }
};

/// The heaps of the corners given (taken by value: they are sorted).
inline Heaps heapsOf(std::vector<std::pair<int, int>> corners) {
    std::sort(corners.begin(), corners.end());
    Heaps h;
    h.cells = corners.size();
    // The number of cells on each point, the largest kept with the point.
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < corners.size();) {
        std::size_t j = i;
        while (j < corners.size() && corners[j] == corners[i]) ++j;
        counts.push_back(j - i);
        if (j - i > h.most) h.most = j - i, h.mostAt = corners[i];
        i = j;
    }
    h.points = std::min(Heaps::kPoints, counts.size());
    std::partial_sort(counts.begin(), counts.begin() + h.points, counts.end(), std::greater<std::size_t>());
    for (std::size_t k = 0; k < h.points; ++k) h.crowded += counts[k];
    return h;
}

}  // namespace placer

#endif
