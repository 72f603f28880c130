/*
 * Measures how crowded the placement is in two ways. rowOverflow sums the movable cells' widths
 * into sub-rows and reports how much exceeds each sub-row's own width. binCrowding refreshes the
 * density bins' demand and compares it with their capacity. describe turns a BinCrowding into one
 * line, using the 1e9 ratio that binCrowding gives a bin that holds cells but has no capacity.
 */
#include "apps/placer/Crowding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "apps/placer/Preflight.h"

namespace placer {

RowOverflow rowOverflow(vexa::AlgoDB const& algo) {
    vexa::PlaceDB const& db = algo.placeDB();
    RowOverflow r;
    r.numSubRows = algo.numSubRows();
    if (db.rows().empty() || r.numSubRows == 0) return r;
    std::vector<int64_t> demand(r.numSubRows, 0);
    int64_t total = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (!movable(n) || n.width() <= 0 || n.height() <= 0) continue;
        // The sum is taken in 64 bits, so xl + xh cannot overflow an int.
        int const mid = int((int64_t(n.xl()) + n.xh()) / 2);
        std::pair<unsigned, unsigned> const rows = db.getRowIndexRange(n.yl(), n.yh());
        for (unsigned row = rows.first; row <= rows.second; ++row) {
            // A cell counts once for each row it covers, so a two-row cell of width 50 adds 100.
            total += n.width();
            unsigned const s = algo.getNearestSubRowIndexInRow(mid, row);
            // A sub-row index out of range leaves the width counted in total only.
            if (s < demand.size()) demand[s] += n.width();
        }
    }
    int64_t beyond = 0;
    for (unsigned s = 0; s < r.numSubRows; ++s) {
        vexa::SubRow const& sub = algo.getSubRow(s);
        // A sub-row of width 1000 holding 1200 of cells adds 200 to beyond.
        int64_t const excess = demand[s] - (int64_t(sub.xh()) - sub.xl());
        if (excess <= 0) continue;
        beyond += excess;
        ++r.subRows;
    }
    r.share = total > 0 ? double(beyond) / double(total) : 0.0;
    return r;
}

BinCrowding binCrowding(vexa::AlgoDB& algo) {
    algo.setBinDemand(vexa::kBin);
    BinCrowding c;
    int64_t total = 0, over = 0;
    for (vexa::Bin const& bin : algo.binMap(vexa::kBin).bins()) {
        ++c.bins;
        total += bin.demand();
        if (bin.demand() <= bin.capacity()) continue;
        ++c.over;
        over += bin.demand();
        // A bin without free sites that holds cells is the fullest of all.
        double const ratio = bin.capacity() > 0 ? double(bin.demand()) / double(bin.capacity()) : 1e9;
        c.fullest = std::max(c.fullest, ratio);
    }
    c.shareOver = total > 0 ? double(over) / double(total) : 0.0;
    return c;
}

std::string describe(BinCrowding const& c) {
    char text[200];
    // This matches the 1e9 ratio binCrowding gives a bin with no capacity.
    if (c.fullest >= 1e9)
        std::snprintf(text, sizeof text,
                      "%.0f %% of the cell area lies in %zu of %zu density bins over capacity, some of them "
                      "without a free site",
                      100.0 * c.shareOver, c.over, c.bins);
    else
        std::snprintf(
            text, sizeof text,
            "%.0f %% of the cell area lies in %zu of %zu density bins over capacity, the fullest at "
            "%.1f times its capacity",
            100.0 * c.shareOver, c.over, c.bins, c.fullest);
    return text;
}

}  // namespace placer
