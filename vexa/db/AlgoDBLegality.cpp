// Legality check of a whole placement: displacement, site alignment, rows, power lines and overlaps per row.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

bool isFixed(Node const& n) {
    return n.status() == PlaceStatusEnum::FIXED;
}

/// The farthest right ends so far of the entries of one kind (fixed or not) and one y span in a row, held
/// for two different nodes, so that a node's own other boxes never hide another node's.
struct Band {
    struct Reach {
        int xh;
        unsigned node;
    };
    static constexpr unsigned kNone = UINT_MAX;
    int yl, yh;
    bool fixed;
    Reach best, second;

    /// The farthest right end of a node other than `node`.
    Reach const& other(unsigned node) const { return best.node != node ? best : second; }
    void add(unsigned node, int xh) {
        if (xh > best.xh) {
            if (best.node != node) second = best;
            best = Reach{xh, node};
        } else if (node != best.node && xh > second.xh) {
            second = Reach{xh, node};
        }
    }
};

}  // namespace

void AlgoDB::checkLegalPlacementConstructNodeMap(LegalityRowLists& rowLists, unsigned nodeId,
                                                 Box<int> const& box) const {
    PlaceDB const& db = placeDB();
    unsigned first = db.getRowIndex(box.yl() + 1);
    unsigned last = db.getRowIndex(box.yh() - 1);
    for (unsigned r = first; r <= last && first <= last; ++r) rowLists.at(r).emplace_back(nodeId, box);
}

void AlgoDB::enterLegalityRows(LegalityRowLists& rowLists, unsigned nodeId) const {
    PlaceDB const& db = placeDB();
    Node const& node = db.node(nodeId);
    bool const fixed = isFixed(node);
    // A box of no area covers no site: entered, it would stand between two cells that overlap and hide them.
    auto enter = [&](Box<int> const& box) {
        if (box.xl() >= box.xh() || box.yl() >= box.yh() || db.rows().empty()) return;
        if (!fixed) {
            checkLegalPlacementConstructNodeMap(rowLists, nodeId, box);
            return;
        }
        std::pair<unsigned, unsigned> const rows = rowsOverlapping(db, box.yl(), box.yh());
        for (unsigned r = rows.first; r <= rows.second && rows.first <= rows.second; ++r)
            rowLists.at(r).emplace_back(nodeId, box);
    };
    forEachBlockingBox(db, node, enter);
}

bool AlgoDB::sweepOverlaps(LegalityRowLists& rowLists,
                           std::function<bool(RowOverlap const&)> const& found) const {
    PlaceDB const& db = placeDB();
    CompareNodeWraper<CompareHelperByNodeLeftCoord> compare(db);
    // In the order of the left edges an entry overlaps an earlier one exactly when one of a kind it may meet
    // and of a y span that meets its own reaches past its left edge. Fixed entries are kept apart from the
    // others, so that a small fixed box held in a larger one hides nothing from the cells after it.
    std::vector<Band> bands;
    std::vector<unsigned> partners;
    // Read in node order, not in the rows' order that jumps over the node list.
    std::vector<char> fixedNode(db.numNodes());
    for (unsigned i = 0; i < fixedNode.size(); ++i) fixedNode[i] = isFixed(db.node(i));
    for (unsigned r = 0; r < rowLists.size(); ++r) {
        auto& list = rowLists[r];
        if (list.empty()) continue;
        std::sort(list.begin(), list.end(), compare);
        bands.clear();
        for (std::size_t k = 0; k < list.size(); ++k) {
            unsigned const id = list[k].first;
            Box<int> const& box = list[k].second;
            bool const fixed = fixedNode[id];
            // Nothing from here on starts left of this one: a span that ends at its left edge meets no more.
            bands.erase(std::remove_if(bands.begin(), bands.end(),
                                       [&](Band const& b) { return b.best.xh <= box.xl(); }),
                        bands.end());
            partners.clear();
            unsigned named = Band::kNone;
            int farthest = INT_MIN;
            Band* own = nullptr;
            for (Band& b : bands) {
                if (b.fixed == fixed && b.yl == box.yl() && b.yh == box.yh()) own = &b;
                if ((fixed && b.fixed) || std::max(b.yl, box.yl()) >= std::min(b.yh, box.yh())) continue;
                Band::Reach const& reach = b.other(id);
                if (reach.node == Band::kNone || reach.xh <= box.xl()) continue;
                partners.push_back(reach.node);
                if (reach.xh > farthest) farthest = reach.xh, named = reach.node;
            }
            if (!partners.empty()) {
                std::pair<unsigned, Box<int>> const& left = list[k - 1];
                Box<int> const& lb = left.second;
                if (left.first != id && !(fixed && fixedNode[left.first]) && lb.xh() > box.xl() &&
                    std::max(lb.yl(), box.yl()) < std::min(lb.yh(), box.yh()))
                    named = left.first;
                if (!found(RowOverlap{r, id, named, partners})) return false;
            }
            if (!own) {
                bands.push_back(
                    Band{box.yl(), box.yh(), fixed, {INT_MIN, Band::kNone}, {INT_MIN, Band::kNone}});
                own = &bands.back();
            }
            own->add(id, box.xh());
        }
    }
    return true;
}

void AlgoDB::forEachOverlap(std::function<bool(RowOverlap const&)> const& found) const {
    PlaceDB const& db = placeDB();
    LegalityRowLists rowLists(db.rows().size());
    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned i = 0; i < numCells; ++i) enterLegalityRows(rowLists, i);
    sweepOverlaps(rowLists, found);
}

bool AlgoDB::checkLegalPlacement(bool summarize, bool printAll, bool dummyFixedOnly) const {
    return scanLegality(summarize, printAll, dummyFixedOnly, nullptr);
}

AlgoDB::LegalityCounts AlgoDB::countLegalityViolations() const {
    LegalityCounts counts;
    scanLegality(true, false, false, &counts);
    return counts;
}

bool AlgoDB::scanLegality(bool summarize, bool printAll, bool dummyFixedOnly, LegalityCounts* counts) const {
    PlaceDB const& db = placeDB();
    LegalityRowLists rowLists(db.rows().size());
    bool const silent = counts != nullptr;
    bool const stopEarly = !silent && !summarize && !printAll;
    LegalityCounts local;
    LegalityCounts& c = silent ? *counts : local;
    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned i = 0; i < numCells; ++i) {
        Node const& node = db.node(i);
        if (dummyFixedOnly && node.status() != PlaceStatusEnum::DUMMY_FIXED) continue;
        enterLegalityRows(rowLists, i);

        if (node.status() == PlaceStatusEnum::FIXED) continue;

        int64_t disp = std::llabs(int64_t(node.xl()) - node.initPos().x) +
                       std::llabs(int64_t(node.yl()) - node.initPos().y);
        if (disp > int64_t(db.maxDisplace())) {
            ++c.displacement;
            if (!silent) {
                vexaPrint(WARN, "detect displacement violation for node %s (%u)\n", db.nodeName(i).c_str(),
                          i);
                return false;
            }
        }
        RowFit const fit = rowFit(db, node);
        if (!fit.onGrid) {
            ++c.siteAlignment;
            if (!silent) {
                vexaPrint(WARN, "detect site misalignment for node %s (%u) @ (%d,%d)\n",
                          db.nodeName(i).c_str(), i, node.xl(), node.yl());
                return false;
            }
        }
        if (!fit.insideRows) {
            ++c.outsideRows;
            if (!silent && (c.outsideRows == 1 || printAll))
                vexaPrint(WARN, "detect cell outside the rows for node %s (%u) @ (%d,%d)\n",
                          db.nodeName(i).c_str(), i, node.xl(), node.yl());
            if (stopEarly) return false;
            continue;  // no row of its own to check the power line against
        }
        Row const& row = db.row(db.getRowIndex(node.yl() + 1));
        // A cell between two rows overlaps nothing in the row lists, yet stands on no row.
        if (!fit.onRow) {
            ++c.betweenRows;
            if (!silent && (c.betweenRows == 1 || printAll))
                vexaPrint(WARN, "detect cell between rows for node %s (%u) @ (%d,%d)\n",
                          db.nodeName(i).c_str(), i, node.xl(), node.yl());
            if (stopEarly) return false;
            continue;
        }
        if (!checkPowerLineAlignment(node, row)) {
            ++c.powerLine;
            if (!silent && (c.powerLine == 1 || printAll))
                vexaPrint(WARN, "detect row alignment violation of multi-row cells %s (%u) at row %u\n",
                          db.nodeName(i).c_str(), i, row.index());
            if (stopEarly) return false;
        }
    }

    bool const swept = sweepOverlaps(rowLists, [&](RowOverlap const& o) {
        ++c.overlaps;
        if (!silent && (c.overlaps == 1 || printAll))
            vexaPrint(WARN, "detect overlap between node %s (%u) and %s (%u) at row %u [%d, %d]\n",
                      db.nodeName(o.named).c_str(), o.named, db.nodeName(o.node).c_str(), o.node, o.row,
                      db.node(o.named).xl(), db.node(o.node).xh());
        return !stopEarly;
    });
    if (!swept) return false;

    if (summarize) {
        if (!silent) {
            if (c.outsideRows > 0) vexaPrint(WARN, "detect %lu cells outside the rows\n", c.outsideRows);
            if (c.betweenRows > 0) vexaPrint(WARN, "detect %lu cells between rows\n", c.betweenRows);
            if (c.powerLine > 0) vexaPrint(WARN, "detect %lu power line alignment violations\n", c.powerLine);
            if (c.overlaps > 0) vexaPrint(WARN, "detect %lu overlapping pairs of cells\n", c.overlaps);
        }
        return c.legal();
    }
    return c.overlaps == 0 && c.outsideRows == 0 && c.betweenRows == 0;
}

}  // namespace vexa
