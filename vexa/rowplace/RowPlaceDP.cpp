/*
 * Legalizes a two-row window by a dynamic program over candidate left-edge sites, minimizing
 * displacement plus a pin-density penalty or, in wirelength mode, the growth of net spans.
 * prepareDpProblem first marks the sites taken in rows beyond the window that tall cells reach
 * into, sizes each cell's candidate window, and splits each row into segments between the movable
 * cells that span both rows; those cells and two boundary stages are the outer program's stages.
 * For each pair of outer candidates, the outer kernel solves the lower and upper segment between
 * them with the single-row kernel. The inner tables are overwritten for each pair, so solveDpDisp
 * runs the outer program a second time with every stage held at its chosen offset, letting the
 * inner programs record their cells' offsets; runDP then writes the positions back.
 */
#include "vexa/rowplace/RowPlaceDP.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

/// Cost sums saturate at INT_MAX, the infeasible cost.
inline int satAdd(int a, int64_t b) {
    // An infeasible partial cost stays infeasible, and a finite sum clamps to INT_MAX, so a huge
    // penalty reads as infeasible rather than wrapping.
    if (a == INT_MAX) return INT_MAX;
    int64_t s = int64_t(a) + b;
    return s >= INT_MAX ? INT_MAX : int(s);
}

inline int satSum(int a, int b) {
    // If either operand is infeasible, the sum is infeasible; otherwise the add saturates as in
    // satAdd.
    return (a == INT_MAX || b == INT_MAX) ? INT_MAX : satAdd(a, b);
}

inline bool isFixedOrDummy(Node const& n) {
    return n.status() == PlaceStatusEnum::FIXED || n.status() == PlaceStatusEnum::DUMMY_FIXED;
}

// Row index of a point just inside the cell's top edge, so a cell whose top lies on a row boundary
// is not counted in the row above.
inline unsigned topRow(PlaceDB const& db, Node const& n) {
    return db.getRowIndex(n.yh() - 2);
}
// Row index of a point just inside the bottom edge, for the same reason as topRow.
inline unsigned bottomRow(PlaceDB const& db, Node const& n) {
    return db.getRowIndex(n.yl() + 1);
}

// The bit fields hold at most 7 rows beyond the window.
inline uint8_t rowsBeyond(int64_t n) {
    // For example, a cell whose top row is 14 over a window topped by row 11 gives 3; a zero or
    // negative n means the cell does not reach beyond, which gives 0.
    return n > 0 ? uint8_t(std::min<int64_t>(n, 7)) : 0;
}

// A stage pinned at pos. It marks the ends of the outer program and of each segment.
NodeInfo boundaryStage(int pos) {
    NodeInfo info;
    info.costPosX = pos;
    info.pivot = pos;
    info.kind = NodeInfo::kBoundary;
    return info;
}

}  // namespace

// ---------------------------------------------------------------- DpData

void DpData::reset() {
    // Restores defaults; all-ones row indices mean no window has been set.
    solver = RowPlaceSolver(RowPlaceSolverEnum::RowPlaceSolverType(8));
    rowIdxL = rowIdxH = rowSpanL = rowSpanH = 4294967295u;
    maxDisp = 8;
    step = 1;
    numMultiRowNodes = 0;
    vMultiRowNodeId.clear();
    vMultiRowNodeInfo.clear();
    vDpTable.clear();
    vSegmentNodeId.clear();
    vSegmentNodeInfo.clear();
    vSingleRowDpTable.clear();
    vUsedSiteBelow.clear();
    vUsedSiteAbove.clear();
    prune = true;
}

void DpData::printDpTable(bool outer) const {
    RowPlace::DpTable const& t = outer ? vDpTable : vSingleRowDpTable;
    for (unsigned i = 0; i < t.size(); ++i) vexaPrint(NONE, "%u, ", i);
    vexaPrint(NONE, "\n");
    // Candidate rows up to twice the displacement window over the step: maxDisp 8 with step 1
    // prints offsets 0 to 16. A stage with fewer candidates prints x.
    int numCand = 2 * ((maxDisp + step - 1) / step);
    // The first pass prints costs, with i for infeasible, and the second prints the dominated
    // flags.
    for (int pass = 0; pass < 2; ++pass) {
        vexaPrint(NONE, pass == 0 ? "==== t ====\n" : "==== r ====\n");
        for (int j = 0; j <= numCand; ++j) {
            for (auto const& stage : t) {
                if (j >= int(stage.size())) {
                    vexaPrint(NONE, "x, ");
                } else if (pass == 0) {
                    if (stage[j].cost == INT_MAX)
                        vexaPrint(NONE, "i, ");
                    else
                        vexaPrint(NONE, "%d, ", stage[j].cost);
                } else {
                    vexaPrint(NONE, "%d, ", stage[j].dominated() ? 1 : 0);
                }
            }
            vexaPrint(NONE, "\n");
        }
    }
}

void DpData::printUsedSite() const {
    vexaPrint(NONE, "==== used sites below/above ====\n");
    for (std::size_t i = 0; i < vUsedSiteBelow.size(); ++i) {
        vexaPrint(NONE, "Site %u: ", unsigned(i));
        // Bits print from the row next to the window outward.
        for (int b = 0; b < 8; ++b) vexaPrint(NONE, "%u", unsigned((vUsedSiteBelow[i] >> b) & 1u));
        vexaPrint(NONE, ", ");
        // The above bitmap may be shorter, and its missing sites print as zero.
        uint8_t above = i < vUsedSiteAbove.size() ? vUsedSiteAbove[i] : 0;
        for (int b = 0; b < 8; ++b) vexaPrint(NONE, "%u", unsigned((above >> b) & 1u));
        vexaPrint(NONE, ", ");
        vexaPrint(NONE, "\n");
    }
}

// ---------------------------------------------------------------- visitors

void VisitorRowSpan::cbkL2(RowPlace& rp) {
    PlaceDB const& db = rp.algoDB().placeDB();
    Node const& node = db.node(elem->nodeId);
    // Only movable multi-row cells widen the span, so the used-site bitmaps cover every row such a
    // cell reaches beyond the window.
    if (isFixedOrDummy(node) || node.multiRowAttr() == 0) return;
    data.rowSpanL = std::min(data.rowSpanL, bottomRow(db, node));
    data.rowSpanH = std::max(data.rowSpanH, topRow(db, node));
}

void VisitorUsedSite::cbkL2(RowPlace& rp) {
    AlgoDB const& adb = rp.algoDB();
    PlaceDB const& db = adb.placeDB();
    Node const& node = db.node(elem->nodeId);
    index_type f = rowL, l = rowH;
    // Movable multi-row cells reaching into the window are stages of the window, not obstacles.
    if (node.status() != PlaceStatusEnum::FIXED && node.multiRowAttr() != 0) {
        // Below the window, reaching past the top of row rowL-1 means entering the window; above
        // it, reaching under the bottom of row rowH+1 does the same.
        if (below && node.yh() > db.row(l).yh()) return;
        if (!below && node.yl() < db.row(f).yl()) return;
    }
    // Sites under the element's span, its right edge excluded.
    auto sites = adb.getSiteIndexRange(kX, elem->span.low, elem->span.high - 1);
    // A fixed box takes sites in every row it reaches into, as the row lists hold it.
    std::pair<unsigned, unsigned> const rows = node.status() == PlaceStatusEnum::FIXED
                                                   ? rowsOverlapping(db, node.yl(), node.yh())
                                                   : std::make_pair(bottomRow(db, node), topRow(db, node));
    // Only rows inside the visited range are marked.
    index_type r0 = std::max<index_type>(f, rows.first);
    index_type r1 = std::min<index_type>(l, rows.second);
    if (r0 > r1) return;
    uint8_t mask = 0;
    for (index_type r = r0; r <= r1; ++r) {
        // Bit 0 is the row next to the window on each side. With window rows 10 and 11, a cell
        // below on rows 8 and 9 sets bits 1 and 0, giving mask 3; rows eight or more away are
        // dropped.
        int64_t bit = below ? int64_t(data.rowIdxL) - 1 - r : int64_t(r) - data.rowIdxH - 1;
        if (bit >= 0 && bit < 8) mask |= uint8_t(1u << bit);
    }
    std::vector<uint8_t>& bitmap = below ? data.vUsedSiteBelow : data.vUsedSiteAbove;
    // The mask is ORed into every covered site, clipped to the bitmap's size.
    for (unsigned s = sites.first; s <= sites.second && s < bitmap.size(); ++s) bitmap[s] |= mask;
}

void VisitorPrepareDp::cbkL1Before(RowPlace& rp) {
    // Sorting each row before its elements are visited makes elemIdx-1 the left neighbour used in
    // the overlap test.
    std::sort(vRowNode->begin(), vRowNode->end(),
              CompareNodeWraper<CompareByNodeInitPosX>(rp.algoDB().placeDB()));
}

void VisitorPrepareDp::cbkL2(RowPlace& rp) {
    PlaceDB const& db = rp.algoDB().placeDB();
    NodeMapElement const& cur = *elem;
    Node const& node = db.node(cur.nodeId);
    // A cell spanning both window rows is seen once per row; counting it only on the lower row
    // gives one outer stage per cell.
    if (node.status() != PlaceStatusEnum::FIXED && node.multiRowAttr() != 0 &&
        bottomRow(db, node) <= data.rowIdxL && topRow(db, node) >= data.rowIdxH && rowIdx == data.rowIdxL)
        ++data.numMultiRowNodes;
    int e;
    bool prevFixed, curFixed = isFixedOrDummy(node);
    // The first element is checked against the row's left edge, treated as fixed, so only a
    // movable cell sticking out past that edge counts.
    if (elemIdx == 0) {
        e = row->xl();
        prevFixed = true;
    } else {
        NodeMapElement const& prev = (*vRowNode)[elemIdx - 1];
        e = prev.span.high;
        prevFixed = isFixedOrDummy(db.node(prev.nodeId));
    }
    // Overlap in sites, rounded up: a left neighbour ending 50 units past this cell's start, with
    // 20-unit sites, gives 3. A gap gives a negative value.
    int ov = rp.scaleWidthToSiteNum(long(e) - cur.span.low);
    // Two fixed cells are never moved, so their overlap does not widen the window.
    if (prevFixed && curFixed) return;
    if (ov < 0) return;
    vexaAssertMsg(ov <= 100, "there should be no overlap that is so large: %d, prevFixed = %d, curFixed = %d",
                  ov, int(prevFixed), int(curFixed));
    // Every candidate window must reach at least this far so that the overlap can be removed.
    data.maxDisp = std::max(data.maxDisp, ov);
}

void VisitorConstructDp::setNodePivot(RowPlace const& rp, NodeMapElement const& e, NodeInfo& info) {
    // Fixed and boundary stages keep their single position.
    if (info.kind != NodeInfo::kSingleRow && info.kind != NodeInfo::kMultiRow) return;
    Interval<int> b = rp.computeScaledMoveBound(e, *row, data);
    // Width of the legal bound; the candidate window [pivot, pivot+range] is fitted inside it.
    int64_t d = int64_t(b.high) - b.low;
    if (d < 0) {
        // No legal window (already displaced beyond the limit): the cell may only stay.
        info.pivot = info.costPosX;
        info.range = 0;
    } else if (d <= info.range) {
        info.pivot = b.low;
        info.range = uint16_t(d);
    } else if (info.pivot < b.low) {
        info.pivot = b.low;
    } else if (int64_t(info.pivot) + info.range > b.high) {
        info.pivot = b.high - info.range;
    }
}

void VisitorConstructDp::cbkL2(RowPlace& rp) {
    AlgoDB const& adb = rp.algoDB();
    PlaceDB const& db = adb.placeDB();
    NodeMapElement const& e = *elem;
    Node const& node = db.node(e.nodeId);
    bool isMulti = node.multiRowAttr() != 0 && node.status() != PlaceStatusEnum::FIXED;
    bool isFixed = isFixedOrDummy(node);

    // Pins in each window row, both counted from the cell's own bottom.
    unsigned pins[2] = {adb.countNodePinInRow(node, node.yl(), db.row(data.rowIdxL)),
                        adb.countNodePinInRow(node, node.yl(), db.row(data.rowIdxH))};
    // Counts are stored in 8 bits, so larger ones are clamped with a warning.
    for (unsigned& p : pins) {
        if (p > 255) {
            vexaPrint(WARN, "overflow detected on pin number computation of node %u, %u => %u\n", e.nodeId, p,
                      255u);
            p = 255;
        }
    }
    unsigned bottom = bottomRow(db, node), top = topRow(db, node);

    NodeInfo info;
    // Positions and widths are in sites; the width is rounded up so a cell never appears narrower
    // than it is.
    info.costPosX = rp.scalePosToSiteNum(e.span.low);
    // Candidates run from costPosX - maxDisp to costPosX + maxDisp; offset -1 means no position
    // has been chosen yet.
    info.range = uint16_t(2 * data.maxDisp);
    info.pivot = info.costPosX - info.range / 2;
    info.width = uint16_t(rp.scaleWidthToSiteNum(long(e.span.high) - e.span.low));
    info.offset = -1;
    info.pinsL = uint8_t(pins[0]);
    info.pinsH = uint8_t(pins[1]);
    // How far the cell reaches past the window, read by the vertical-span check against the
    // used-site bitmaps.
    info.rowsAbove = rowsBeyond(int64_t(top) - data.rowIdxH);
    info.rowsBelow = rowsBeyond(int64_t(data.rowIdxL) - bottom);

    // A movable cell spanning both rows becomes an outer stage, recorded on the lower row only.
    // Advancing segment on both rows puts the cells after it into the next segment.
    if (isMulti && bottom <= data.rowIdxL && top >= data.rowIdxH) {
        if (rowIdx == data.rowIdxL) {
            info.kind = NodeInfo::kMultiRow;
            setNodePivot(rp, e, info);
            data.vMultiRowNodeInfo.at(segment) = info;
            data.vMultiRowNodeId.at(segment) = e.nodeId;
        }
        ++segment;
        return;
    }
    // A multi-row cell that only partly enters the window stays a stage inside a segment, still
    // marked multi-row so that its reach beyond the window is checked.
    info.kind = isMulti ? NodeInfo::kMultiRow : (isFixed ? NodeInfo::kFixed : NodeInfo::kSingleRow);
    // A fixed cell has one candidate, and its offset counts as already chosen.
    if (info.kind == NodeInfo::kFixed) {
        info.pivot = info.costPosX;
        info.range = 0;
        info.offset = 0;
        // When the span's right edge lies past the site-grid end of costPosX+width, the excess in
        // sites, rounded up, widens the fixed stage: with 10-unit sites, an edge 5 units past
        // gives 0.5 and adds one site.
        double rest =
            double(int64_t(e.span.high) - rp.scaleSiteNumToPos(info.costPosX + info.width)) / db.siteWidth();
        info.width = uint16_t(info.width + std::max(0.0, std::ceil(rest)));
    } else {
        setNodePivot(rp, e, info);
    }
    // r is 0 for the lower row and 1 for the upper.
    unsigned r = rowIdx - data.rowIdxL;
    data.vSegmentNodeInfo.at(segment).at(r).push_back(info);
    data.vSegmentNodeId.at(segment).at(r).push_back(e.nodeId);
}

// ---------------------------------------------------------------- problem set-up

void RowPlace::prepareDpProblem(index_type rowL, index_type rowH, DpData& data) {
    AlgoDB const& adb = algoDB();
    PlaceDB const& db = adb.placeDB();
    data.rowIdxL = rowL;
    data.rowIdxH = rowH;
    // One byte per site column, each bit one row beyond the window.
    data.vUsedSiteBelow.resize(adb.siteNum(kX), 0);
    data.vUsedSiteAbove.resize(adb.siteNum(kX), 0);

    // Starts from the window itself and widens to every row that a spanning cell reaches.
    data.rowSpanL = rowL;
    data.rowSpanH = rowH;
    VisitorRowSpan(*this, data)(rowL, rowH);

    // The rows below are skipped for row 0, where rowL - 1 would wrap.
    if (rowL != 0) VisitorUsedSite(*this, data, true)(data.rowSpanL, rowL - 1);
    VisitorUsedSite(*this, data, false)(rowH + 1, data.rowSpanH);

    // This pass fixes numMultiRowNodes and maxDisp, which size the stages and candidate windows
    // built next.
    VisitorPrepareDp(*this, data)(rowL, rowH);
    // Wide windows try every other offset, roughly halving each stage's candidates.
    if (data.maxDisp > 30) data.step = 2;

    // The stages are the left boundary, each spanning cell, and the right boundary.
    unsigned numStages = data.numMultiRowNodes + 2;
    data.vMultiRowNodeId.assign(numStages, 4294967295u);
    data.vMultiRowNodeInfo.assign(numStages, NodeInfo());
    int rightEdge = scalePosToSiteNum(db.rows().empty() ? db.dieArea().xh() : db.rowBbox().xh());
    data.vMultiRowNodeInfo.front() = boundaryStage(0);
    data.vMultiRowNodeInfo.back() = boundaryStage(rightEdge);

    unsigned numRows = rowH - rowL + 1;
    // Segment k holds, for each row, the cells between outer stages k-1 and k; the kernels read
    // segments 1 onward.
    data.vSegmentNodeId.assign(numStages, std::vector<std::vector<uint32_t>>(numRows));
    data.vSegmentNodeInfo.assign(numStages, std::vector<std::vector<NodeInfo>>(numRows));
    // Each segment row opens with a boundary stage whose position is set for each outer candidate
    // pair.
    for (unsigned k = 1; k < numStages; ++k) {
        for (unsigned r = 0; r < numRows; ++r) {
            data.vSegmentNodeId[k][r].push_back(data.vMultiRowNodeId[k - 1]);
            data.vSegmentNodeInfo[k][r].push_back(boundaryStage(0));
        }
    }

    VisitorConstructDp(*this, data)(rowL, rowH);

    // Closing boundaries are added, and the end stages take the pins of the outer stages on either
    // side, so those pins enter the density cost at the segment edges.
    for (unsigned k = 1; k < numStages; ++k) {
        for (unsigned r = 0; r < numRows; ++r) {
            data.vSegmentNodeId[k][r].push_back(data.vMultiRowNodeId[k]);
            data.vSegmentNodeInfo[k][r].push_back(boundaryStage(0));
            NodeInfo& first = data.vSegmentNodeInfo[k][r].front();
            NodeInfo& last = data.vSegmentNodeInfo[k][r].back();
            first.pinsL = data.vMultiRowNodeInfo[k - 1].pinsL;
            first.pinsH = data.vMultiRowNodeInfo[k - 1].pinsH;
            last.pinsL = data.vMultiRowNodeInfo[k].pinsL;
            last.pinsH = data.vMultiRowNodeInfo[k].pinsH;
        }
    }

    if (data.wirelengthMode()) prepareNodeNetBbox(data);
}

void RowPlace::prepareNodeNetBbox(DpData& data) const {
    // Only movable stages get net intervals; the others have none, so they add nothing to the
    // wirelength cost.
    auto fill = [&](NodeInfo& info, uint32_t id) {
        if (info.kind == NodeInfo::kSingleRow || info.kind == NodeInfo::kMultiRow)
            prepareNodeNetBbox(data, info, id);
        else
            info.vNetInterval.clear();
    };
    for (std::size_t k = 0; k < data.vMultiRowNodeInfo.size(); ++k)
        fill(data.vMultiRowNodeInfo[k], data.vMultiRowNodeId.at(k));
    for (std::size_t k = 0; k < data.vSegmentNodeInfo.size(); ++k)
        for (std::size_t r = 0; r < data.vSegmentNodeInfo[k].size(); ++r)
            for (std::size_t i = 0; i < data.vSegmentNodeInfo[k][r].size(); ++i)
                fill(data.vSegmentNodeInfo[k][r][i], data.vSegmentNodeId.at(k).at(r).at(i));
}

void RowPlace::prepareNodeNetBbox(DpData const&, NodeInfo& info, index_type nodeId) const {
    PlaceDB const& db = algoDB().placeDB();
    Node const& node = db.node(nodeId);
    std::vector<Interval<int>>& iv = info.vNetInterval;
    // Each pin starts with an empty interval, low above high.
    iv.assign(node.pins().size(), Interval<int>(INT_MAX, INT_MIN));
    for (std::size_t k = 0; k < node.pins().size(); ++k) {
        Pin const& p = db.pin(node.pins()[k]);
        Net const& net = db.net(p.netId());
        // Nets with ignoreNetSize pins or more are left out, so their intervals stay empty.
        if (int64_t(net.pins().size()) >= int64_t(m_param.ignoreNetSize)) continue;
        for (unsigned q : net.pins()) {
            Pin const& pq = db.pin(q);
            // The cell's own pins move with it, so they are skipped.
            if (pq.nodeId() == nodeId) continue;
            int x = db.pinPos(pq, kX);
            iv[k].low = std::min(iv[k].low, x);
            iv[k].high = std::max(iv[k].high, x);
        }
        // Shifted by the pin's offset, the interval becomes the range of left-edge sites at which
        // this pin lies inside the box of the net's other pins.
        if (iv[k].low <= iv[k].high)
            iv[k] = Interval<int>(scalePosToSiteNum(iv[k].low - p.offset().x),
                                  scalePosToSiteNum(iv[k].high - p.offset().x));
    }
    // Empty intervals are dropped by swapping in the last one; the order changes, which the cost
    // sum does not depend on.
    for (std::size_t k = 0; k < iv.size();) {
        if (iv[k].low > iv[k].high) {
            iv[k] = iv.back();
            iv.pop_back();
        } else {
            ++k;
        }
    }
}

// ---------------------------------------------------------------- solving

double RowPlace::runDP(index_type rowIdxL, index_type rowIdxH, RowPlaceSolver const& solver) {
    // A single-row window has nothing to solve and reports zero movement.
    if (rowIdxL == rowIdxH) return 0;
    // clang-format off
    vexaAssertMsg(rowIdxL+1 == rowIdxH, "row place based on dynamic programming only works for 2 rows currently (%u, %u)",
                  rowIdxL, rowIdxH);
    // clang-format on
    DpData data;
    data.solver = solver;
    // Starts from the parameter's displacement limit, which prepareDpProblem may raise to cover
    // overlaps.
    data.maxDisp = m_param.maxDispSites;
    // Pruning is on only for solver values 6 and 7; otherwise the kernels scan every candidate
    // pair.
    data.prune = solver.value() == 6 || solver.value() == 7;
    prepareDpProblem(rowIdxL, rowIdxH, data);
    int cost = solveDpDisp(data);
    if (cost == INT_MAX) {
        // No arrangement fits the candidate windows: the window keeps its cells where they are.
        vexaPrint(WARN, "no feasible placement for rows (%u, %u); the window is left unchanged\n", rowIdxL,
                  rowIdxH);
        return 0;
    }

    PlaceDB& db = algoDB().placeDB();
    int64_t maxMove = 0;
    // Fixed and boundary stages, and cells with no chosen offset, keep their positions.
    auto apply = [&](NodeInfo const& info, uint32_t id) {
        if (info.kind != NodeInfo::kSingleRow && info.kind != NodeInfo::kMultiRow) return;
        if (info.offset < 0) return;
        Node& node = db.node(id);
        int w = node.width();
        int pos = info.pivot + info.offset;
        int xl = scaleSiteNumToPos(pos);
        node.setXL(xl);
        node.setXH(xl + w);
        // Tracks the largest move in sites, which is returned.
        maxMove = std::max<int64_t>(maxMove, std::llabs(int64_t(pos) - info.costPosX));
    };
    // Outer stages and segments share the index k, since both have numStages entries.
    for (std::size_t k = 0; k < data.vMultiRowNodeInfo.size(); ++k) {
        apply(data.vMultiRowNodeInfo[k], data.vMultiRowNodeId.at(k));
        for (std::size_t r = 0; r < data.vSegmentNodeInfo.at(k).size(); ++r)
            for (std::size_t i = 0; i < data.vSegmentNodeInfo[k][r].size(); ++i)
                apply(data.vSegmentNodeInfo[k][r][i], data.vSegmentNodeId.at(k).at(r).at(i));
    }
    return double(maxMove);
}

int RowPlace::solveDpDisp(DpData& data) {
    // In the first pass the inner flags are 1 and 2. It finds the cost and the outer offsets, but
    // each inner table is reused for every outer pair, so inner offsets are lost.
    initDpTable(data, data.vMultiRowNodeInfo, data.vDpTable, 0);
    int cost1 = solveDpMultiRowKernel(data, data.vMultiRowNodeInfo, data.vDpTable, 0);
    // With no arrangement there is nothing to replay.
    if (cost1 == INT_MAX) return cost1;
    // The replay holds each outer stage at its offset. Each inner program then runs once with
    // flags 4 and 5, which write the cell offsets, and must reach the same cost.
    initDpTable(data, data.vMultiRowNodeInfo, data.vDpTable, 3);
    int cost2 = solveDpMultiRowKernel(data, data.vMultiRowNodeInfo, data.vDpTable, 3);
    vexaAssertMsg(cost1 == cost2, "%d != %d", cost1, cost2);
    return cost1;
}

void RowPlace::initDpTable(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag) {
    // The table only grows, so that the inner programs reuse their storage from segment to segment.
    if (t.size() < stages.size()) t.resize(stages.size());
    for (std::size_t s = 0; s < stages.size(); ++s) {
        NodeInfo const& info = stages[s];
        std::vector<DpElement>& list = t[s];
        // In the replay, each stage has one candidate at the offset found before.
        if (callFlag == 3) {
            list.assign(1, DpElement());
            list[0].setOffset(info.offset);
        } else if (info.kind == NodeInfo::kFixed || info.kind == NodeInfo::kBoundary) {
            list.assign(1, DpElement());
        } else {
            // Range 16 gives 17 candidates at offsets 0 to 16 with step 1, and 8 at offsets 0 to
            // 14 with step 2; at least one candidate always remains.
            int n = (int(info.range) + 1) / data.step;
            list.assign(std::size_t(std::max(n, 1)), DpElement());
            for (int j = 0; j < int(list.size()); ++j) list[j].setOffset(data.step * j);
        }
    }
    // Every path starts at stage 0 with zero cost; the candidates of later stages are lowered only
    // by the kernels.
    if (!stages.empty())
        for (DpElement& e : t[0]) e.cost = 0;
}

void RowPlace::initDpTableSingleRow(DpData& data, std::vector<NodeInfo>& stages, DpTable& t,
                                    NodeInfo const& left, int leftPos, NodeInfo const& /*right*/,
                                    int rightPos, char callFlag) {
    // The segment's left end sits at the right edge of the outer candidate on its left, and its
    // right end at the left edge of the one on its right, so the segment's cells must fit between
    // them.
    stages.front().pivot = stages.front().costPosX = leftPos + left.width;
    stages.back().pivot = stages.back().costPosX = rightPos;
    initDpTable(data, stages, t, callFlag);
}

namespace {

/// Marks every candidate that is no cheaper than an earlier one of the same stage.
void markDominated(std::vector<DpElement>& list) {
    // For example, costs 5, 7, 4, 4 mark the second and the fourth.
    int m = INT_MAX;
    for (DpElement& e : list) {
        if (e.cost < m)
            m = e.cost;
        else
            e.setDominated(true);
    }
}

}  // namespace

int RowPlace::solveDpSingleRowKernel(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag) {
    bool const wl = data.wirelengthMode();
    for (std::size_t k = 0; k + 1 < stages.size(); ++k) {
        NodeInfo const& infoi1 = stages[k];
        NodeInfo const& infoi = stages[k + 1];
        std::vector<DpElement>& from = t[k];
        std::vector<DpElement>& to = t[k + 1];
        // With pruning, the scan for the next target starts at the previous target's best
        // predecessor, since targets move right.
        std::size_t start = 0;
        for (std::size_t j = 0; j < to.size(); ++j) {
            int pi = infoi.pivot + to[j].offset();
            int v = 0;
            // Only multi-row stages can be blocked; a blocked target keeps its earlier cost.
            computeDpVerticalSpanCost(data, infoi, pi, callFlag, v);
            if (v == INT_MAX) continue;
            for (std::size_t i = start; i < from.size(); ++i) {
                if (from[i].dominated()) continue;
                int c = v;
                int pi1 = infoi1.pivot + from[i].offset();
                if (wl)
                    computeDpWLCellCost(data, infoi1, pi1, infoi, pi, callFlag, c);
                else
                    computeDpDispCellCost(data, infoi1, pi1, infoi, pi, callFlag, c);
                // With pruning, the first predecessor that is infeasible or brings no improvement
                // ends the scan for this target.
                if (std::max(c, from[i].cost) == INT_MAX || int64_t(c) + from[i].cost >= to[j].cost) {
                    if (data.prune) break;
                    continue;
                }
                to[j].cost = c + from[i].cost;
                to[j].setPrev(int(i));
                if (data.prune) start = i;
            }
        }
        // Dominated candidates are skipped as predecessors by the next stage.
        if (data.prune) markDominated(to);
    }
    return backtraceAndApply(stages, t, callFlag);
}

int RowPlace::solveDpMultiRowKernel(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag) {
    bool const wl = data.wirelengthMode();
    // Inner flags add 1 for the lower row and 2 for the upper, so 0 gives 1 and 2, and the replay
    // flag 3 gives 4 and 5.
    char const flagL = char(callFlag + 1), flagH = char(callFlag + 2);
    for (std::size_t k = 0; k + 1 < stages.size(); ++k) {
        NodeInfo const& infoi1 = stages[k];
        NodeInfo const& infoi = stages[k + 1];
        std::vector<DpElement>& from = t[k];
        std::vector<DpElement>& to = t[k + 1];
        std::vector<std::vector<NodeInfo>>& segment = data.vSegmentNodeInfo.at(k + 1);
        std::size_t start = 0;
        for (std::size_t j = 0; j < to.size(); ++j) {
            int pi = infoi.pivot + to[j].offset();
            int v = 0;
            computeDpVerticalSpanCost(data, infoi, pi, callFlag, v);
            if (v == INT_MAX) continue;
            for (std::size_t i = start; i < from.size(); ++i) {
                if (from[i].dominated()) continue;
                int c = 0;
                int pi1 = infoi1.pivot + from[i].offset();
                if (wl)
                    computeDpWLCellCost(data, infoi1, pi1, infoi, pi, callFlag, c);
                else
                    computeDpDispCellCost(data, infoi1, pi1, infoi, pi, callFlag, c);
                if (c == INT_MAX) {
                    if (data.prune) break;
                    continue;
                }
                int r = INT_MAX;
                // The lower row's segment is solved between the two outer candidates; the upper
                // row's is solved only if the lower one fits.
                initDpTableSingleRow(data, segment.at(0), data.vSingleRowDpTable, infoi1, pi1, infoi, pi,
                                     flagL);
                int r0 = solveDpSingleRowKernel(data, segment.at(0), data.vSingleRowDpTable, flagL);
                if (r0 != INT_MAX) {
                    initDpTableSingleRow(data, segment.at(1), data.vSingleRowDpTable, infoi1, pi1, infoi, pi,
                                         flagH);
                    int r1 = solveDpSingleRowKernel(data, segment.at(1), data.vSingleRowDpTable, flagH);
                    r = satSum(r0, r1);
                }
                int ci = satSum(c, from[i].cost);
                int sum = satSum(r, ci);
                // The target is updated only when every part is finite and the total improves.
                if (std::max(c, from[i].cost) != INT_MAX && std::max(ci, r) != INT_MAX && sum < to[j].cost) {
                    to[j].cost = sum;
                    to[j].setPrev(int(i));
                    if (data.prune) start = i;
                } else if (data.prune) {
                    break;
                }
            }
        }
        if (data.prune) markDominated(to);
    }
    return backtraceAndApply(stages, t, callFlag);
}

int RowPlace::backtraceAndApply(std::vector<NodeInfo>& stages, DpTable& t, char callFlag) const {
    if (stages.empty()) return 0;
    std::vector<DpElement> const& last = t[stages.size() - 1];
    int best = -1;
    int bestCost = INT_MAX;
    for (std::size_t j = 0; j < last.size(); ++j) {
        // Takes the first cheapest candidate of the last stage; if all are infeasible, INT_MAX is
        // returned.
        if (best < 0 || last[j].cost < bestCost) {
            best = int(j);
            bestCost = last[j].cost;
        }
    }
    // Only the outer first pass (0) and the replayed inner programs (4, 5) write offsets;
    // first-pass inner results would be overwritten by the next outer pair.
    if ((callFlag == 0 || callFlag == 4 || callFlag == 5) && bestCost != INT_MAX) {
        for (std::size_t s = stages.size(); s-- > 0;) {
            DpElement const& e = t[s].at(std::size_t(best));
            stages[s].offset = int16_t(e.offset());
            best = e.prev();
            // A negative prev ends the walk at the first stage.
            if (best < 0) break;
        }
    }
    return bestCost;
}

// ---------------------------------------------------------------- cell costs

void RowPlace::computeDpVerticalSpanCost(DpData const& data, NodeInfo const& info, int pos, char callFlag,
                                         int& cost) const {
    // The replay skips this check, which already passed in the first pass.
    if (callFlag == 3 || info.kind != NodeInfo::kMultiRow) return;
    if (pos == info.costPosX) return;  // staying put is always allowed
    auto blocked = [&](std::vector<uint8_t> const& bitmap, unsigned n) {
        if (n == 0) return false;
        // The lowest n bits are the n rows the cell reaches past the window: rowsBelow 2 tests
        // mask 3 over every site under the cell.
        uint8_t mask = uint8_t((1u << n) - 1u);
        int end = std::min<int>(pos + info.width, int(bitmap.size()));
        for (int s = std::max(pos, 0); s < end; ++s)
            if (bitmap[s] & mask) return true;
        return false;
    };
    if (blocked(data.vUsedSiteBelow, info.rowsBelow) || blocked(data.vUsedSiteAbove, info.rowsAbove))
        cost = INT_MAX;
}

int RowPlace::computeDpDispCellCost(NodeInfo const& infoi, int pi) const {
    // Displacement in sites from the cell's starting site.
    return std::abs(pi - infoi.costPosX);
}

void RowPlace::computeDpDispCellCost(DpData const&, NodeInfo const& infoi1, int pi1, NodeInfo const& infoi,
                                     int pi, char callFlag, int& cost) const {
    // A stage starting before the previous one ends is infeasible, except between two fixed cells,
    // which are never moved.
    if (!(infoi1.kind == NodeInfo::kFixed && infoi.kind == NodeInfo::kFixed) && pi < pi1 + infoi1.width) {
        cost = INT_MAX;
        return;
    }
    int pL = infoi1.pinsL + infoi.pinsL, pH = infoi1.pinsH + infoi.pinsH;
    // Lower-row programs count lower-row pins, upper-row programs count upper-row pins, and outer
    // stages count the larger of the two.
    int pins = (callFlag == 1 || callFlag == 4)   ? pL
               : (callFlag == 2 || callFlag == 5) ? pH
                                                  : std::max(pL, pH);
    int span = pi + infoi.width - pi1;
    int64_t d = 0;
    // A zero span (two abutting boundaries) has no room whose crowding could be measured.
    if (span > 0) {
        // The density of both cells' pins per site above targetPPR, times 8 and truncated: 6 pins
        // over 4 sites with targetPPR 1.0 give 4. Density at or below the target adds nothing.
        double x = (double(pins) / span - algoDB().placeDB().params().targetPPR) * 8.0;
        if (x >= -DBL_EPSILON) d = x >= double(INT_MAX) ? int64_t(INT_MAX) : int64_t(x);
    }
    int64_t disp = computeDpDispCellCost(infoi, pi);
    cost = satAdd(cost, d + disp);
}

void RowPlace::computeDpWLCellCost(DpData const&, NodeInfo const& infoi1, int pi1, NodeInfo const& infoi,
                                   int pi, char, int& cost) const {
    if (!(infoi1.kind == NodeInfo::kFixed && infoi.kind == NodeInfo::kFixed) && pi < pi1 + infoi1.width) {
        cost = INT_MAX;
        return;
    }
    computeDpWLCellCost(infoi, pi, cost);
}

void RowPlace::computeDpWLCellCost(NodeInfo const& infoi, int pi, int& cost) const {
    // An infeasible cost stays infeasible.
    if (cost == INT_MAX) return;
    int64_t sum = 0;
    for (Interval<int> const& iv : infoi.vNetInterval)
        sum += int64_t(std::max(iv.high, pi)) - std::min(iv.low, pi);
    cost = satAdd(cost, sum);
}

}  // namespace vexa
