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
    bool const hasMacros = !db.macros().empty();

    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned i = 0; i < numCells; ++i) {
        Node const& node = db.node(i);
        if (dummyFixedOnly && node.status() != PlaceStatusEnum::DUMMY_FIXED) continue;

        // The row index of a y beyond the rows is the nearest row's: a fixed box wholly above or below the
        // rows (a pad) covers no site of that row, and between two cells of it would hide their overlap.
        bool const fixed = node.status() == PlaceStatusEnum::FIXED;
        auto enter = [&](Box<int> const& box) {
            if (fixed && !db.rows().empty() &&
                (box.yh() <= db.rowBbox().yl() || box.yl() >= db.rowBbox().yh()))
                return;
            checkLegalPlacementConstructNodeMap(rowLists, i, box);
        };
        bool entered = false;
        if (hasMacros) {
            for (auto const& layer : db.macroObs(node)) {
                if (db.blockingLayers().count(layer.first) == 0) continue;
                entered = true;
                for (Box<int> const& b : layer.second)
                    enter(Box<int>(b.xl() + node.xl(), b.yl() + node.yl(), b.xh() + node.xl(),
                                   b.yh() + node.yl()));
            }
        }
        if (!entered) enter(node);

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

    CompareNodeWraper<CompareHelperByNodeLeftCoord> compare(db);
    auto isFixed = [&](unsigned id) { return db.node(id).status() == PlaceStatusEnum::FIXED; };
    // Entries of two nodes that overlap, not both fixed. Several obstruction boxes of one node may touch or
    // overlap each other; that is not an overlap of two cells.
    auto overlapping = [&](std::pair<unsigned, Box<int>> const& left,
                           std::pair<unsigned, Box<int>> const& right) {
        if (left.first == right.first) return false;
        Box<int> const& a = left.second;
        Box<int> const& b = right.second;
        if (!(std::max(a.xl(), b.xl()) < std::min(a.xh(), b.xh()) &&
              std::max(a.yl(), b.yl()) < std::min(a.yh(), b.yh())))
            return false;
        return !(isFixed(left.first) && isFixed(right.first));
    };
    for (unsigned r = 0; r < rowLists.size(); ++r) {
        auto& list = rowLists[r];
        if (list.empty()) continue;
        std::sort(list.begin(), list.end(), compare);
        // Two fixed entries are never a violation, so the last of several fixed entries may be a small one
        // held inside a larger one and hide the larger one's reach from the cell after it: a cell that does
        // not overlap its neighbour is also compared with every fixed entry since the last entry that is not
        // fixed. In rows where no fixed entry reaches past the right end of a fixed entry after it, that
        // finds nothing the neighbours do not.
        std::size_t fixedFrom = 0;  // the fixed entries just before k are fixedFrom to k - 1
        bool leftFixed = isFixed(list[0].first), fixed = leftFixed;
        for (std::size_t k = 1; k < list.size(); ++k, leftFixed = fixed) {
            fixed = isFixed(list[k].first);
            if (!leftFixed) fixedFrom = k;
            std::size_t left = k - 1;
            bool hit = overlapping(list[left], list[k]);
            if (!hit && leftFixed && !fixed)
                for (std::size_t i = fixedFrom; i + 1 < k && !hit; ++i)
                    if (overlapping(list[i], list[k])) hit = true, left = i;
            if (!hit) continue;
            ++c.overlaps;
            if (!silent && (c.overlaps == 1 || printAll))
                vexaPrint(WARN, "detect overlap between node %s (%u) and %s (%u) at row %u [%d, %d]\n",
                          db.nodeName(list[left].first).c_str(), list[left].first,
                          db.nodeName(list[k].first).c_str(), list[k].first, r,
                          db.node(list[left].first).xl(), db.node(list[k].first).xh());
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
