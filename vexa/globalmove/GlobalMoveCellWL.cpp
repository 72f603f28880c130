/*
 * Keeps a grid of signed byte counts, one per site, telling how many cells or blocking macro
 * shapes cover each site of the placement rows, and uses it to find free spots for a cell in a bin
 * row. setSiteCellCount zeroes the row sites and adds every placed node; liftCell and placeCell
 * then keep the grid current by removing or adding one node's footprint. computeLocationInBinRow
 * walks the free gaps of one grid row from left to right and stops near the least estimated
 * wirelength. It then scores that one location by exact HPWL and density.
 */
#include "vexa/globalmove/GlobalMoveCellWL.h"

#include <algorithm>

namespace vexa {

GlobalMoveCellWL::GlobalMoveCellWL(AlgoDB& db, GlobalMoveParam& param) : GlobalMoveCell(db, param) {
    initSiteCellCount();
}

GlobalMoveCellWL::~GlobalMoveCellWL() {}

void GlobalMoveCellWL::initSiteCellCount() {
    // One vector per vertical site index, each as long as the horizontal site count; every entry
    // starts at s_noRow until a row clears it.
    m_siteCellCount.resize(m_db.siteNum(kY), std::vector<int8_t>(m_db.siteNum(kX), s_noRow));
}

void GlobalMoveCellWL::setSiteCellCount() {
    PlaceDB const& db = m_db.placeDB();
    for (unsigned r = 0; r < db.rows().size(); ++r) {
        Row const& row = db.row(r);
        std::pair<unsigned, unsigned> sites = m_db.getSiteIndexRange(kX, row.xl(), row.xh() - 1);
        if (sites.first > sites.second) continue;
        std::vector<int8_t>& counts = m_siteCellCount.at(r);
        std::fill(counts.begin() + sites.first, counts.begin() + sites.second + 1, int8_t(0));
    }
    // Counting must come after the zeroing, because a site still at s_noRow is never counted.
    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned id = 0; id < numCells; ++id) updateCellSiteCount(db.node(id), false);
}

void GlobalMoveCellWL::updateCellSiteCount(Node const& node, bool remove) {
    PlaceDB const& db = m_db.placeDB();
    Box<int> const& rb = db.rowBbox();
    if (!overlap(node.xl(), node.xh(), rb.xl(), rb.xh()) || !overlap(node.yl(), node.yh(), rb.yl(), rb.yh()))
        return;
    if (!db.macros().empty()) {
        bool matched = false;
        // Obstruction boxes are shifted by the node's corner; when any blocking layer matches,
        // only those boxes count, not the node's outline.
        for (auto const& layer : db.macroObs(node)) {
            if (db.blockingLayers().count(layer.first) == 0) continue;
            matched = true;
            for (Box<int> const& b : layer.second)
                updateCellSiteCountInBox(
                    Box<int>(b.xl() + node.xl(), b.yl() + node.yl(), b.xh() + node.xl(), b.yh() + node.yl()),
                    remove);
        }
        if (matched) return;
    }
    updateCellSiteCountInBox(node, remove);
}

void GlobalMoveCellWL::updateCellSiteCountInBox(Box<int> const& box, bool remove) {
    std::pair<unsigned, unsigned> const rx = m_db.getSiteIndexRange(kX, box.xl(), box.xh() - 1);
    std::pair<unsigned, unsigned> const ry = m_db.getSiteIndexRange(kY, box.yl(), box.yh() - 1);
    if (rx.first > rx.second || ry.first > ry.second) return;
    for (unsigned iy = ry.first; iy <= ry.second; ++iy) {
        std::vector<int8_t>& counts = m_siteCellCount.at(iy);
        for (unsigned ix = rx.first; ix <= rx.second; ++ix) {
            int8_t& c = counts.at(ix);
            // Sites outside rows stay at s_noRow however often cells are added or removed.
            if (c == s_noRow) continue;
            c = int8_t(remove ? c - 1 : c + 1);
        }
    }
}

void GlobalMoveCellWL::liftCell(Node const& node) {
    GlobalMoveCell::liftCell(node);
    updateCellSiteCount(node, true);
}

void GlobalMoveCellWL::placeCell(Node& node, int x, int y) {
    GlobalMoveCell::placeCell(node, x, y);
    // Counting runs after the base call and reads the node's box as that call leaves it.
    updateCellSiteCount(node, false);
}

std::pair<unsigned, unsigned> GlobalMoveCellWL::getSpaceInRow(std::vector<int8_t> const& counts,
                                                              unsigned start, unsigned last,
                                                              unsigned& advance, unsigned width) const {
    unsigned const numSites = unsigned(std::min<std::size_t>(m_db.siteNum(kX), counts.size()));
    // The gap may reach up to width sites past last, so a cell starting at last can still fit.
    unsigned const limit = unsigned(std::min<uint64_t>(uint64_t(last) + width, numSites));
    unsigned i = start;
    while (i <= last && i < numSites && counts[i] != 0) ++i;
    unsigned end;
    if (i > last || i >= numSites) {
        i = end = last + 1;
    } else if (i >= limit) {
        end = i;
    } else {
        end = i + 1;
        while (end < limit && counts[end] == 0) ++end;
    }
    // A gap of no sites (nothing free, or a cell of no width) must still move the scan on.
    advance = end > start ? end - start : 1;
    return {i, end};
}

unsigned GlobalMoveCellWL::widthInSites(Node const& node) const {
    int64_t const sw = m_db.placeDB().siteWidth();
    int64_t const w = node.width();
    // Rounds up: width 250 on 100-wide sites covers 3 sites; a non-positive width or site width
    // gives 0.
    return sw > 0 && w > 0 ? unsigned((w + sw - 1) / sw) : 0;
}

bool GlobalMoveCellWL::fitsAboveRow(Node const& node, unsigned row, unsigned site, unsigned width) const {
    PlaceDB const& db = m_db.placeDB();
    int64_t const rh = db.rowHeight();
    // Rows spanned, rounded up; a non-positive row height counts the node as one row.
    int64_t const rowsHigh = rh > 0 ? (int64_t(node.height()) + rh - 1) / rh : 1;
    if (rowsHigh <= 1) return true;
    if (row + rowsHigh > int64_t(m_siteCellCount.size())) return false;
    if (!m_db.checkPowerLineAlignment(node, db.row(row))) return false;
    for (unsigned r = row + 1; r < row + rowsHigh; ++r) {
        std::vector<int8_t> const& counts = m_siteCellCount[r];
        if (uint64_t(site) + width > counts.size()) return false;
        // A site marked s_noRow is nonzero, so a cell reaching above the rows is rejected.
        for (unsigned k = site; k < site + width; ++k)
            if (counts[k] != 0) return false;
    }
    return true;
}

bool GlobalMoveCellWL::computeLocationInBinRow(Node const& node, BinRow const& binRow, Box<int> const& optBox,
                                               Box<int> const& searchBox, GlobalMoveCandidate& best) const {
    (void)searchBox;
    unsigned const row = m_db.getSiteIndex(kY, binRow.yl());
    std::vector<int8_t> const& counts = m_siteCellCount.at(row);
    std::pair<unsigned, unsigned> const range = m_db.getSiteIndexRange(kX, binRow.xl(), binRow.xh() - 1);
    if (range.first > range.second) return false;
    unsigned const first = range.first, last = range.second;
    unsigned const width = widthInSites(node);
    int const siteWidth = m_db.placeDB().siteWidth();
    int const y = binRow.yl();
    bool const tall = node.height() > m_db.placeDB().rowHeight();

    GlobalMoveCandidate trial;
    trial.reset();
    trial.nodeId = node.id();
    trial.y = y;
    GlobalMoveCandidate local(trial);
    local.cost = DBL_MAX;

    bool done = false;
    for (unsigned s = first; s <= last && !done;) {
        unsigned advance = 1;
        std::pair<unsigned, unsigned> gap = getSpaceInRow(counts, s, last, advance, width);
        if (gap.first <= last && gap.second - gap.first >= width) {
            int const x0 = m_db.getSitePosByIndex(kX, gap.first);
            for (unsigned k = gap.first; k + width <= gap.second; ++k) {
                int const x = x0 + int(k - gap.first) * siteWidth;
                if (!m_db.checkLegalMove(node, x, y) || (tall && !fitsAboveRow(node, row, k, width)))
                    continue;
                trial.x = x;
                // Trials are ranked only by estimated HPWL to optBox; the full cost is computed
                // once, for the winner.
                trial.cost = double(getEstHPWLCost(x, y, optBox));
                updateCandidate(local, trial);
                // Past the nearest point the distance only grows.
                if (local.cost < DBL_MAX && (trial.cost > local.cost || local.cost == 0)) {
                    done = true;
                    break;
                }
            }
        }
        s += advance;
    }
    if (local.cost == DBL_MAX) return false;

    double const hpwl = double(m_db.getHPWLCost(node, local.x, local.y, true));
    double const density = getDensityCost(node, local.x, local.y, true, true);
    // Example: HPWL 200 and density 0.1 give a cost of 220, or 400 at ULTRA effort.
    local.cost = hpwl * (1 + (effort() == GlobalMoveEffortEnum::ULTRA ? 10 * density : density));
    return updateCandidate(best, local);
}

}  // namespace vexa
