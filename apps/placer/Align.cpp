/*
 * Snaps movable cells of the placement database onto the grid of rows and sites, and gives
 * quarter-turned cells back their unturned box. roundToNearestRowsAndSites rounds each lower-left
 * corner with nearest, against the row box's origin, site width and row height. unturnCells swaps
 * the width and height of W, E, FW and FE cells after turning their pin offsets back. Both change
 * the nodes in place and return how many they changed.
 */
#include "apps/placer/Align.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "vexa/platform/Msg.h"

namespace placer {

namespace {

// The grid point of origin + k * step nearest to v (halves go up), within [lo, hi] when that holds one.
int64_t nearest(int64_t v, int64_t origin, int64_t step, int64_t lo, int64_t hi) {
    // Adding half a step before flooring rounds halves up: with origin 0 and step 10, v = 14 gives
    // d = 19 and p = 10, while v = 15 gives p = 20.
    int64_t const d = v - origin + step / 2;
    // Floors negative d as well, where / alone would truncate toward zero: d = -1 with step 10
    // gives k = -1.
    int64_t k = d >= 0 ? d / step : -((-d + step - 1) / step);
    int64_t p = origin + k * step;
    if (p > hi) p = origin + (hi - origin) / step * step;
    // Checked last, so lo wins when the cell is wider or taller than the box and hi falls below
    // lo.
    if (p < lo) p = lo;
    return p;
}

bool turnedByAQuarter(int orient) {
    return orient == vexa::OrientEnum::W || orient == vexa::OrientEnum::E || orient == vexa::OrientEnum::FW ||
           orient == vexa::OrientEnum::FE;
}

}  // namespace

unsigned long roundToNearestRowsAndSites(vexa::AlgoDB& algo) {
    vexa::PlaceDB& db = algo.placeDB();
    // With no rows, or with a row or site size of zero or less, there is no grid, so no cell
    // moves.
    if (db.rows().empty() || db.siteWidth() <= 0 || db.rowHeight() <= 0) return 0;
    vexa::Box<int> const area = db.rowBbox();
    unsigned long moved = 0;
    int64_t maxDisp = 0;
    for (vexa::PlaceDB::MovableNodeIterator it = db.movableNodeBegin(); it.inRange(); ++it) {
        vexa::Node& node = it.deref();
        int64_t const w = node.width(), h = node.height();
        int64_t const x = nearest(node.xl(), area.xl(), db.siteWidth(), area.xl(), int64_t(area.xh()) - w);
        int64_t const y = nearest(node.yl(), area.yl(), db.rowHeight(), area.yl(), int64_t(area.yh()) - h);
        if (x == node.xl() && y == node.yl()) continue;
        // Manhattan distance in database units, which the message divides by the row height: 300
        // across and 1000 up with rows of 1000 prints 1.
        maxDisp = std::max<int64_t>(maxDisp, std::llabs(x - node.xl()) + std::llabs(y - node.yl()));
        node.set(int(x), int(y), int(x + w), int(y + h));
        ++moved;
    }
    vexa::vexaPrint(
        vexa::INFO,
        "round nodes to the nearest rows and sites, moved %lu/%lu nodes, max displacement %lld rows\n", moved,
        (unsigned long)db.numMovable(), (long long)(maxDisp / db.rowHeight()));
    return moved;
}

unsigned long unturnCells(vexa::AlgoDB& algo) {
    vexa::PlaceDB& db = algo.placeDB();
    unsigned long turned = 0;
    for (vexa::PlaceDB::MovableNodeIterator it = db.movableNodeBegin(); it.inRange(); ++it) {
        vexa::Node& node = it.deref();
        if (!turnedByAQuarter(node.orient())) continue;
        // Width and height trade places, which gives the box for orientation N.
        int64_t const w = node.height(), h = node.width();
        // The offsets are turned back while the box is still the turned one they are measured in.
        db.updateNodePinOffset(node, vexa::Orient(vexa::OrientEnum::OrientType(node.orient())),
                               vexa::Orient(vexa::OrientEnum::N));
        node.setOrient(vexa::OrientEnum::UNKNOWN);
        // The corner is held back so that x + w still fits in an int.
        int64_t const x = std::min<int64_t>(node.xl(), INT32_MAX - w);
        int64_t const y = std::min<int64_t>(node.yl(), INT32_MAX - h);
        node.set(int(x), int(y), int(x + w), int(y + h));
        // Run after the resize, because the height that the row span is derived from has changed.
        db.deriveMultiRowAttr(node);
        ++turned;
    }
    if (turned > 0)
        vexa::vexaPrint(vexa::INFO,
                        "%lu movable %s turned by a quarter take%s the unturned size for the rows\n", turned,
                        turned == 1 ? "cell" : "cells", turned == 1 ? "s" : "");
    return turned;
}

}  // namespace placer
