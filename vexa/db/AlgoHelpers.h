#ifndef VEXA_DB_ALGOHELPERS_H
#define VEXA_DB_ALGOHELPERS_H

#include <algorithm>
#include <utility>
#include <vector>

#include "vexa/db/NodeMapElement.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {

/// Sorts ascending and drops repeats.
template <typename T>
inline void removeDuplicates(std::vector<T>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    v.shrink_to_fit();
}

/// Strict less-than by the left edge of a node.
struct CompareHelperByNodeLeftCoord {
    bool operator()(unsigned a, unsigned b, PlaceDB const& db) const {
        int xa = db.node(a).xl(), xb = db.node(b).xl();
        return xa < xb || (xa == xb && a < b);
    }
    bool operator()(std::pair<unsigned, Box<int>> const& a, std::pair<unsigned, Box<int>> const& b,
                    PlaceDB const&) const {
        return a.second.xl() < b.second.xl() || (a.second.xl() == b.second.xl() && a.first < b.first);
    }
    bool operator()(NodeMapElement const& a, NodeMapElement const& b, PlaceDB const&) const {
        return a.span.low < b.span.low;
    }
};

/// Turns a comparator that also takes the database into a two-argument one for sorting.
template <typename CompareType>
struct CompareNodeWraper {
    PlaceDB const& db;
    CompareType compare;
    explicit CompareNodeWraper(PlaceDB const& d, CompareType c = CompareType()) : db(d), compare(c) {}
    template <typename T>
    bool operator()(T const& a, T const& b) const {
        return compare(a, b, db);
    }
};

/// Where a cell stands against the site grid and the rows: its left edge on a site of the grid from the row
/// area's left edge; its box inside the rows in y and, in each row it covers, inside that row in x; its
/// bottom on a row's bottom.
struct RowFit {
    bool onGrid = false;
    bool insideRows = false;
    bool onRow = false;  ///< only known inside the rows
    bool onSites() const { return onGrid && insideRows && onRow; }
};

RowFit rowFit(PlaceDB const& db, Node const& node);

/// Calls `box(Box<int>)` for each box a node blocks: its obstruction boxes on the blocking layers, placed at
/// the node, when its macro has any such layer (even one without boxes), else its own box.
template <typename BoxFn>
void forEachBlockingBox(PlaceDB const& db, Node const& node, BoxFn box) {
    bool matched = false;
    if (!db.macros().empty()) {
        for (auto const& layer : db.macroObs(node)) {
            if (db.blockingLayers().count(layer.first) == 0) continue;
            matched = true;
            for (Box<int> const& b : layer.second)
                box(Box<int>(b.xl() + node.xl(), b.yl() + node.yl(), b.xh() + node.xl(), b.yh() + node.yl()));
        }
    }
    if (!matched) box(Box<int>(node));
}

/// The rows, first to last, that the y span [yl, yh) of a fixed box overlaps by any height: first > last
/// when it overlaps none (no height, or wholly above or below the rows). Unlike the rows of a cell, taken
/// from the one above its lower edge, this sees a block that reaches into a row by one unit.
std::pair<unsigned, unsigned> rowsOverlapping(PlaceDB const& db, int yl, int yh);

}  // namespace vexa

#endif
