// Cell placement, orientation to rows, site alignment and displacement of the algorithm database.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

/// The orientation a node takes when placed on a row: it keeps its own when it already matches the row or the
/// row's flipped pair, otherwise it is mirrored to the row's side.
int8_t orientForRow(int8_t o, int r) {
    // An orientation is kept when it equals the row's, when it is UNKNOWN, or when it and the
    // row's differ by exactly four.
    if (o == r || o == OrientEnum::UNKNOWN) return o;
    if (o <= 3 && o + 4 == r) return o;
    if (o >= 4 && o - 4 == r) return o;
    // Otherwise the lowest bit is toggled and the result moved into the other half of the range;
    // for example, 2 becomes 3 and then 7.
    int m = o ^ 1;
    if (m == OrientEnum::UNKNOWN) return OrientEnum::UNKNOWN;
    return int8_t(m <= 3 ? m + 4 : m - 4);
}

// Without rows, the die area serves as the origin for site alignment and as the clamping box.
Box<int> const& rowArea(PlaceDB const& db) {
    return db.rows().empty() ? db.dieArea() : db.rowBbox();
}

}  // namespace

void AlgoDB::placeCell(Node& node, int x, int y) {
    PlaceDB& db = placeDB();
    node.moveTo(x, y);
    Row const& row = db.row(db.getRowIndex(y));
    int8_t from = node.orient();
    int8_t to = orientForRow(from, row.orient().value());
    // The pin offsets need both the old and the new orientation, so `from` must be read before
    // setOrient overwrites it.
    db.updateNodePinOffset(node, Orient(OrientEnum::OrientType(from)), Orient(OrientEnum::OrientType(to)));
    node.setOrient(to);
}

void AlgoDB::adjustNodeOrientToRows() {
    PlaceDB& db = placeDB();
    vexaPrint(INFO, "adjust cell orientation to match that of rows\n");
    for (PlaceDB::MovableNodeIterator it = db.movableNodeBegin(); it.inRange(); ++it) {
        Node& node = it.deref();
        // Looking up at yl + 1 picks the row that the cell's bottom edge stands in. A cell sitting
        // exactly on a boundary maps to the row above that boundary.
        Row const& row = db.row(db.getRowIndex(node.yl() + 1));
        int r = row.orient().value();
        int8_t o = node.orient();
        int8_t to = o;
        // The sideways orientations and UNKNOWN simply take the row's orientation. Upright ones
        // are mirrored to the row's side, and those already on that side stay unchanged.
        bool turned = o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW ||
                      o == OrientEnum::FE || o == OrientEnum::UNKNOWN;
        if (r == OrientEnum::S || r == OrientEnum::FS) {
            if (turned)
                to = int8_t(r);
            else if (o == OrientEnum::N)
                to = OrientEnum::FS;
            else if (o == OrientEnum::FN)
                to = OrientEnum::S;
        } else if (r == OrientEnum::N || r == OrientEnum::FN) {
            if (turned)
                to = int8_t(r);
            else if (o == OrientEnum::S)
                to = OrientEnum::FN;
            else if (o == OrientEnum::FS)
                to = OrientEnum::N;
        } else {
            // A row with any orientation other than these four is a hard failure.
            vexaAssertFail("unsupported row orientation %s", std::string(row.orient()).c_str());
        }
        db.updateNodePinOffset(node, Orient(OrientEnum::OrientType(o)), Orient(OrientEnum::OrientType(to)));
        node.setOrient(to);
    }
}

bool AlgoDB::checkPowerLineAlignment(Node const& node, Row const& row) const {
    // With the check turned off, every cell passes.
    if (!placeDB().params().checkPowerLine) return true;
    int r = row.orient().value();
    // A multi-row attribute of 2 is rejected on S and FS rows, and a value of 3 is rejected on N
    // and FN rows.
    if (r == OrientEnum::S || r == OrientEnum::FS) return node.multiRowAttr() != 2;
    if (r == OrientEnum::N || r == OrientEnum::FN) return node.multiRowAttr() != 3;
    vexaAssertFail("unsupported row orientation %s", std::string(row.orient()).c_str());
    return false;
}

int AlgoDB::alignPosToSite(int x, bool down) const {
    PlaceDB const& db = placeDB();
    int x0 = rowArea(db).xl();
    int sw = db.siteWidth();
    // Example: with x0=100 and sw=20, x=155 rounds down to 140 and up to 100+20*ceil(2.75)=160.
    if (down) return x0 + sw * ((x - x0) / sw);
    float q = std::ceil(float(x - x0) / float(sw));
    return int(double(x0) + double(sw) * double(q));
}

unsigned long AlgoDB::alignNodeToNearestSites(bool powerLine) {
    PlaceDB& db = placeDB();
    Box<int> const area = rowArea(db);
    int const sw = db.siteWidth();
    int const rh = db.rowHeight();
    unsigned long moved = 0;
    int maxDisp = 0;
    for (PlaceDB::MovableNodeIterator it = db.movableNodeBegin(); it.inRange(); ++it) {
        Node& node = it.deref();
        int const x0 = node.xl(), y0 = node.yl();
        int const w = node.width(), h = node.height();
        // The cell is clamped so that its whole width lies in the area. The arithmetic is 64-bit
        // because area.xh()-w could overflow an int. Example: an area of [0,1000), w=50 and x0=980
        // give 950.
        int const xc = int(std::min<int64_t>(std::max<int64_t>(x0, area.xl()), int64_t(area.xh()) - w));
        int const yc = int(std::min<int64_t>(std::max<int64_t>(y0, area.yl()), int64_t(area.yh()) - h));
        unsigned s = getSubRowIndexSafe(xc, yc);
        if (powerLine && !checkPowerLineAlignment(node, db.row(getSubRow(s).rowIndex))) {
            // Search rows alternately below and above; the side tried first alternates with the count of
            // moved nodes so that the search does not push all cells one way.
            unsigned const first = s;
            bool found = false;
            int const sign = moved % 2 == 0 ? -1 : 1;
            // The search steps one row height further on each pass, trying both sides of the
            // start.
            for (int64_t k = 1; !found; ++k) {
                bool anyInside = false;
                for (int side = 0; side < 2 && !found; ++side) {
                    int64_t y = int64_t(yc) + (side == 0 ? sign : -sign) * k * rh;
                    if (y < area.yl() || y >= area.yh()) continue;
                    anyInside = true;
                    unsigned t = getSubRowIndexSafe(xc, int(y));
                    if (checkPowerLineAlignment(node, db.row(getSubRow(t).rowIndex))) {
                        s = t;
                        found = true;
                    }
                }
                // Once both candidate rows lie outside the area, no farther step can succeed, so
                // the search ends.
                if (!anyInside) break;
            }
            // If no row satisfies the power line check, the node keeps its nearest sub-row.
            if (!found) s = first;
        }
        SubRow const& sr = getSubRow(s);
        int x;
        if (xc < sr.xl()) {
            // The nearest sub-row lies wholly to the right: start at its left end, or, when the node is wider
            // than it, end at its right end so the node stays as near as it can.
            x = w > sr.xh() - sr.xl() ? sr.xh() - w : sr.xl();
        } else {
            // This snaps down to the sub-row's site grid. Example: sr.xl()=100, sw=10 and xc=137
            // give 130.
            x = sr.xl() + sw * ((xc - sr.xl()) / sw);
            // If the node would run past the sub-row's end, its right edge is set to that end. If
            // the node is as wide as the sub-row or wider, it goes to the left end instead.
            if (x + w > sr.xh()) x = w < sr.xh() - sr.xl() ? sr.xh() - w : sr.xl();
        }
        node.set(x, sr.yl(), x + w, sr.yl() + h);
        if (x != x0 || sr.yl() != y0) {
            ++moved;
            // Displacement here is Manhattan distance. The log reports its largest value in whole
            // rows, truncated by integer division.
            maxDisp = std::max(maxDisp, std::abs(x - x0) + std::abs(sr.yl() - y0));
        }
    }
    vexaPrint(INFO, "align nodes to nearest sites, moved %lu/%lu nodes, max displacement %d rows\n", moved,
              (unsigned long)db.numMovable(), maxDisp / rh);
    return moved;
}

std::pair<int64_t, int64_t> AlgoDB::getDispCost() const {
    PlaceDB const& db = placeDB();
    int64_t maxDisp = 0, total = 0;
    std::vector<Node> const& nodes = db.nodes();
    for (unsigned id : db.movableNodeIds()) {
        Node const& node = nodes[id];
        // The largest per-node cost and the sum of all costs are collected over the movable nodes
        // only.
        int64_t d = getDispCost(node, node.xl(), node.yl(), true);
        maxDisp = std::max(maxDisp, d);
        total += d;
    }
    return {maxDisp, total};
}

}  // namespace vexa
