// Legality check of a whole placement: displacement, site alignment, rows, power lines and overlaps per row.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

void AlgoDB::checkLegalPlacementConstructNodeMap(LegalityRowLists& rowLists, unsigned nodeId,
                                                 Box<int> const& box) const {
    PlaceDB const& db = placeDB();
    unsigned first = db.getRowIndex(box.yl() + 1);
    unsigned last = db.getRowIndex(box.yh() - 1);
    for (unsigned r = first; r <= last && first <= last; ++r) rowLists.at(r).emplace_back(nodeId, box);
}

bool AlgoDB::insideRows(Node const& node) const {
    PlaceDB const& db = placeDB();
    if (db.rows().empty()) return false;
    // The row index clamps, so a cell below or above the rows maps to the first or last row: test the edges.
    unsigned first = db.getRowIndex(node.yl() + 1);
    unsigned last = db.getRowIndex(node.yh() - 1);
    if (node.yl() < db.row(first).yl() || node.yh() > db.row(last).yh()) return false;
    for (unsigned r = first; r <= last; ++r) {
        Row const& row = db.row(r);
        if (node.xl() < row.xl() || node.xh() > row.xh()) return false;
    }
    return true;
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
    int const origin = db.rows().empty() ? db.dieArea().xl() : db.rowBbox().xl();
    int const sw = db.siteWidth();
    bool const hasMacros = !db.macros().empty();

    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned i = 0; i < numCells; ++i) {
        Node const& node = db.node(i);
        if (dummyFixedOnly && node.status() != PlaceStatusEnum::DUMMY_FIXED) continue;

        bool entered = false;
        if (hasMacros) {
            for (auto const& layer : db.macroObs(node)) {
                if (db.blockingLayers().count(layer.first) == 0) continue;
                entered = true;
                for (Box<int> const& b : layer.second)
                    checkLegalPlacementConstructNodeMap(rowLists, i,
                                                        Box<int>(b.xl() + node.xl(), b.yl() + node.yl(),
                                                                 b.xh() + node.xl(), b.yh() + node.yl()));
            }
        }
        if (!entered) checkLegalPlacementConstructNodeMap(rowLists, i, node);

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
        if ((node.xl() - origin) % sw != 0) {
            ++c.siteAlignment;
            if (!silent) {
                vexaPrint(WARN, "detect site misalignment for node %s (%u) @ (%d,%d)\n",
                          db.nodeName(i).c_str(), i, node.xl(), node.yl());
                return false;
            }
        }
        if (!insideRows(node)) {
            ++c.outsideRows;
            if (!silent && (c.outsideRows == 1 || printAll))
                vexaPrint(WARN, "detect cell outside the rows for node %s (%u) @ (%d,%d)\n",
                          db.nodeName(i).c_str(), i, node.xl(), node.yl());
            if (stopEarly) return false;
            continue;  // no row of its own to check the power line against
        }
        Row const& row = db.row(db.getRowIndex(node.yl() + 1));
        // A cell between two rows overlaps nothing in the row lists, yet stands on no row.
        if (node.yl() != row.yl()) {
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

    CompareNodeWraper<CompareHelperByNodeLeftCoord> compare(db);
    for (unsigned r = 0; r < rowLists.size(); ++r) {
        auto& list = rowLists[r];
        if (list.empty()) continue;
        std::sort(list.begin(), list.end(), compare);
        for (std::size_t k = 1; k < list.size(); ++k) {
            auto const& left = list[k - 1];
            auto const& right = list[k];
            // Several obstruction boxes of one node may touch or overlap each other; that is not an overlap
            // of two cells.
            if (left.first == right.first) continue;
            Box<int> const& a = left.second;
            Box<int> const& b = right.second;
            if (!(std::max(a.xl(), b.xl()) < std::min(a.xh(), b.xh()) &&
                  std::max(a.yl(), b.yl()) < std::min(a.yh(), b.yh())))
                continue;
            Node const& ln = db.node(left.first);
            Node const& rn = db.node(right.first);
            if (ln.status() == PlaceStatusEnum::FIXED && rn.status() == PlaceStatusEnum::FIXED) continue;
            ++c.overlaps;
            if (!silent && (c.overlaps == 1 || printAll))
                vexaPrint(WARN, "detect overlap between node %s (%u) and %s (%u) at row %u [%d, %d]\n",
                          db.nodeName(left.first).c_str(), left.first, db.nodeName(right.first).c_str(),
                          right.first, r, ln.xl(), rn.xh());
            if (stopEarly) return false;
        }
    }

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
