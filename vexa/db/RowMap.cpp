/*
 * Derives the free stretches of each placement row and splits them by sbin. SubRowMap::set
 * gathers, per row, the site-aligned x intervals of every fixed node's blocking boxes and of the
 * placement blockages. It merges them and keeps each gap at least one site wide as a sub-row.
 * BinRowMap::set then cuts each sub-row at sbin boundaries into bin rows, records them per row and
 * per sbin, and regroups each sbin's list by placement row. The bin-row map reads the sub-rows
 * through the AlgoDB, so the sub-row map must be built first.
 */
#include "vexa/db/RowMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {

void SubRowMap::collectBlockageIntervals(PlaceDB const& db, Box<int> const& box,
                                         std::vector<std::vector<Interval<int>>>& intervals) const {
    // Sites are counted from the left edge of the row bounding box, or of the die when there are
    // no rows.
    int const x0 = db.rows().empty() ? db.dieArea().xl() : db.rowBbox().xl();
    int const sw = db.siteWidth();
    // A box of no area takes no site, though widened to whole sites it would.
    if (sw <= 0 || box.xl() >= box.xh() || box.yl() >= box.yh()) return;
    // Widen outward to whole sites: a cell may not use a site it covers only in part.
    int64_t low = int64_t(x0) + int64_t(sw) * ((int64_t(box.xl()) - x0) / sw);
    int64_t high = int64_t(x0) + int64_t(sw) * int64_t(std::ceil(double(int64_t(box.xh()) - x0) / sw));
    // The clamps keep the int conversion below in range.
    low = std::max<int64_t>(low, INT32_MIN);
    high = std::min<int64_t>(high, INT32_MAX);
    std::pair<unsigned, unsigned> const rows = rowsOverlapping(db, box.yl(), box.yh());
    // Stops at the end of the caller's list or of the row list, whichever comes first.
    for (unsigned l = rows.first; l <= rows.second && l < intervals.size() && l < db.rows().size(); ++l) {
        Row const& row = db.row(l);
        if (overlap<int64_t>(row.xl(), row.xh(), low, high) &&
            overlap(row.yl(), row.yh(), box.yl(), box.yh()))
            intervals[l].emplace_back(int(low), int(high));
    }
}

void SubRowMap::set(PlaceDB const& db) {
    std::size_t const numRows = db.rows().size();
    m_subRows.clear();
    m_rowSubRows.assign(numRows, std::vector<unsigned>());
    std::vector<std::vector<Interval<int>>> blocked(numRows);

    for (auto it = db.fixedNodeBegin(); it.inRange(); ++it)
        forEachBlockingBox(db, it.deref(),
                           [&](Box<int> const& box) { collectBlockageIntervals(db, box, blocked); });
    for (Box<int> const& b : db.placeBlockages()) collectBlockageIntervals(db, b, blocked);

    for (std::vector<Interval<int>>& list : blocked) {
        std::sort(list.begin(), list.end(),
                  [](Interval<int> const& a, Interval<int> const& b) { return a.low < b.low; });
        std::vector<Interval<int>> merged;
        for (Interval<int> const& iv : list) {
            // Touching intervals merge too: [0,10] and [10,25] become [0,25], since the larger
            // low, 10, is not above the smaller high, 10.
            if (!merged.empty() &&
                std::max(merged.back().low, iv.low) <= std::min(merged.back().high, iv.high))
                merged.back().high = std::max(merged.back().high, iv.high);
            else
                merged.push_back(iv);
        }
        list.swap(merged);
    }

    int const sw = db.siteWidth();
    for (Row const& row : db.rows()) {
        std::vector<Interval<int>> const& b = blocked[row.index()];
        std::vector<unsigned>& rowList = m_rowSubRows.at(row.index());
        // Walks b.size() + 1 candidate gaps: before the first blockage, between neighbours and
        // after the last. With a row from 0 to 100 and one blocked interval [20,50], the sub-rows
        // are [0,20] and [50,100].
        for (std::size_t j = 0; j <= b.size(); ++j) {
            int left = j == 0 ? row.xl() : b[j - 1].high;
            int right = j < b.size() ? b[j].low : row.xh();
            // Drops gaps narrower than one site, including those where a blockage reaches past the
            // row end so that left exceeds right; the 64-bit sum cannot overflow.
            if (int64_t(left) + sw > right) continue;
            SubRow s;
            s.box.set(left, row.yl(), right, row.yh());
            s.index = unsigned(m_subRows.size());
            s.rowIndex = row.index();
            s.indexInRow = unsigned(rowList.size());
            rowList.push_back(s.index);
            m_subRows.push_back(std::move(s));
        }
    }
}

void BinRowMap::set(AlgoDB& algo) {
    PlaceDB const& db = algo.placeDB();
    m_binRows.clear();
    m_rowBinRows.assign(db.rows().size(), std::vector<unsigned>());
    BinMap& sbins = algo.binMap(kSBin);
    for (Bin& sbin : sbins.bins()) sbin.binRows().clear();
    if (sbins.size() == 0) return;

    for (SubRow const& s : algo.subRowMap().subRows()) {
        // The four entries are the low and high x indexes, then the low and high y indexes, of the
        // sbins the sub-row touches, with both ends inclusive.
        std::vector<unsigned> r = algo.getBinIndexRange(kSBin, s.xl(), s.yl(), s.xh(), s.yh());
        for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
            for (unsigned ix = r[0]; ix <= r[1]; ++ix) {
                Bin& sbin = sbins.getBin(ix, iy);
                Box<int> const& b = sbin.box();
                if (!overlap(b.xl(), b.xh(), s.xl(), s.xh()) || !overlap(b.yl(), b.yh(), s.yl(), s.yh()))
                    continue;
                BinRow br;
                // The bin row is clipped to the sbin in x only and keeps the full height of its
                // sub-row.
                br.box.set(std::max(b.xl(), s.xl()), s.yl(), std::min(b.xh(), s.xh()), s.yh());
                br.index = unsigned(m_binRows.size());
                br.binIndex = sbin.index1D();
                br.subRowIndex = s.index;
                m_rowBinRows.at(s.rowIndex).push_back(br.index);
                sbin.binRows().elements().push_back(br.index);
                m_binRows.push_back(br);
            }
        }
    }

    // Group each sbin's bin rows by placement row so a point lookup only scans one row of them.
    std::vector<std::vector<unsigned>> groups;
    for (Bin& sbin : sbins.bins()) {
        // Looks up the rows at points just inside the sbin's bottom and top edges; n counts the
        // rows from the first to the last.
        unsigned lo = db.getRowIndex(sbin.box().yl() + 1);
        unsigned hi = db.getRowIndex(sbin.box().yh() - 2) + 1;
        unsigned n = hi > lo ? hi - lo : 0;
        groups.assign(n, std::vector<unsigned>());
        HrchyList<unsigned>& list = sbin.binRows();
        for (unsigned br : list.elements()) {
            unsigned row = algo.getSubRow(m_binRows.at(br).subRowIndex).rowIndex;
            groups.at(row - lo).push_back(br);
        }
        list.elements().clear();
        list.starts().clear();
        for (std::vector<unsigned>& g : groups) {
            std::sort(g.begin(), g.end());
            unsigned start = unsigned(list.elements().size());
            // Each row in the range gets one start entry, and an empty row's start is offset by
            // s_largeIdx to mark it empty. Elements follow row order, with each row's ids
            // ascending.
            list.starts().push_back(g.empty() ? start + HrchyList<unsigned>::s_largeIdx : start);
            list.elements().insert(list.elements().end(), g.begin(), g.end());
        }
    }
}

}  // namespace vexa
