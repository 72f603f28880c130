#include "vexa/db/AlgoHelpers.h"

#include <algorithm>
#include <cstdint>

namespace vexa {

RowFit rowFit(PlaceDB const& db, Node const& node) {
    RowFit f;
    int64_t const origin = db.rows().empty() ? db.dieArea().xl() : db.rowBbox().xl();
    int64_t const sw = db.siteWidth();
    f.onGrid = sw > 0 && (int64_t(node.xl()) - origin) % sw == 0;
    if (db.rows().empty()) return f;
    // The row index clamps, so a cell below or above the rows maps to the first or last row: test the edges.
    unsigned const first = db.getRowIndex(node.yl() + 1);
    unsigned const last = db.getRowIndex(node.yh() - 1);
    f.insideRows = node.yl() >= db.row(first).yl() && node.yh() <= db.row(last).yh();
    for (unsigned r = first; r <= last && f.insideRows; ++r)
        f.insideRows = node.xl() >= db.row(r).xl() && node.xh() <= db.row(r).xh();
    f.onRow = f.insideRows && node.yl() == db.row(first).yl();
    return f;
}

std::pair<unsigned, unsigned> rowsOverlapping(PlaceDB const& db, int yl, int yh) {
    if (db.rows().empty()) return {1, 0};
    Box<int> const& area = db.rowBbox();
    int const lo = std::max(yl, area.yl()), hi = std::min(yh, area.yh());
    if (lo >= hi) return {1, 0};
    return {db.getRowIndex(lo), db.getRowIndex(hi - 1)};
}

}  // namespace vexa
