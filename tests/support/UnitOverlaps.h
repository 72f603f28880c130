#ifndef VEXA_TESTS_SUPPORT_UNITOVERLAPS_H
#define VEXA_TESTS_SUPPORT_UNITOVERLAPS_H

// Overlaps of a placement counted unit by unit over the rows, apart from the library's sweep: what the
// legality count, its verdict and the placer's repair list are checked against.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace test {

struct UnitOverlaps {
    /// In each row, the nodes (by left edge, then id) that cover a unit of the row an earlier one covers, the
    /// two not both fixed.
    unsigned long entries = 0;
    /// Per node: it shares a unit of a row with another node, the two not both fixed.
    std::vector<bool> overlapping;
};

/// Over `numRows` rows `rowHeight` high stacked from y 0 and `width` units wide from x 0, each node (cells
/// and fixed nodes, not I/O pins) on its own box.
inline UnitOverlaps countUnitOverlaps(PlaceDB const& db, int numRows, int rowHeight, int width) {
    UnitOverlaps out;
    unsigned const n = db.numMovable() + db.numFixed();
    out.overlapping.assign(n, false);
    auto fixed = [&](unsigned id) { return db.node(id).status() == PlaceStatusEnum::FIXED; };
    for (int r = 0; r < numRows; ++r) {
        int const y0 = r * rowHeight, y1 = y0 + rowHeight;
        std::vector<unsigned> row;
        for (unsigned id = 0; id < n; ++id)
            if (db.node(id).yl() < y1 && db.node(id).yh() > y0) row.push_back(id);
        std::sort(row.begin(), row.end(), [&](unsigned a, unsigned b) {
            return db.node(a).xl() != db.node(b).xl() ? db.node(a).xl() < db.node(b).xl() : a < b;
        });
        std::vector<std::vector<unsigned>> cover(std::size_t(rowHeight) * std::size_t(width));
        for (unsigned id : row) {
            Node const& cur = db.node(id);
            bool hit = false;
            for (int y = std::max(cur.yl(), y0); y < std::min(cur.yh(), y1); ++y)
                for (int x = std::max(cur.xl(), 0); x < std::min(cur.xh(), width); ++x) {
                    std::vector<unsigned>& unit =
                        cover[std::size_t(y - y0) * std::size_t(width) + std::size_t(x)];
                    for (unsigned other : unit) {
                        if (fixed(other) && fixed(id)) continue;
                        hit = true;
                        out.overlapping[other] = out.overlapping[id] = true;
                    }
                    unit.push_back(id);
                }
            out.entries += hit;
        }
    }
    return out;
}

}  // namespace test
}  // namespace vexa

#endif
