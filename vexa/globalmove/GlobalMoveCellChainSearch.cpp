// The chain engine's search of one bin row: positions derived from the bin row, the optimal region and the
// cells around it, priced by the cells they would kick out plus their distance to the optimal region.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "vexa/globalmove/GlobalMoveCellChain.h"

namespace vexa {

namespace {

int clampToInt(int64_t v) {
    return int(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX));
}

/// Division by the site width, which the search does for every position it offers: for distances below
/// 2^32 by a multiplication with the divisor's inverse, exact for every such distance (Lemire, Kaser and
/// Kurz, "Faster remainder by direct computation", 2019); else by the division itself.
class SiteDivider {
public:
    explicit SiteDivider(int64_t d)
        : m_d(d), m_inverse(d > 1 && d <= int64_t(UINT32_MAX) ? UINT64_MAX / uint64_t(d) + 1 : 0) {}
    /// a / d for a >= 0.
    int64_t quotient(int64_t a) const {
        if (m_inverse != 0 && a <= int64_t(UINT32_MAX))
            return int64_t((static_cast<unsigned __int128>(m_inverse) * uint64_t(a)) >> 64);
        return a / m_d;
    }
    /// Whether d divides a, for a >= 0.
    bool divides(int64_t a) const {
        if (m_inverse != 0 && a <= int64_t(UINT32_MAX)) return m_inverse * uint64_t(a) <= m_inverse - 1;
        return a % m_d == 0;
    }

private:
    int64_t m_d;
    uint64_t m_inverse;  ///< 0: divide
};

}  // namespace

void GlobalMoveCellChain::addCandidateLocation(std::vector<int>& locations,
                                               std::vector<unsigned char>& siteUsed, int base, int x) const {
    int64_t const siteWidth = m_db.placeDB().siteWidth();
    if (siteWidth <= 0) return;
    int64_t const slot = (int64_t(x) - base) / siteWidth;
    // A position rounded up past the bin row's end has no slot: it is not offered.
    if (slot < 0 || uint64_t(slot) >= siteUsed.size()) return;
    if (siteUsed[std::size_t(slot)]) return;
    siteUsed[std::size_t(slot)] = 1;
    locations.push_back(x);
}

bool GlobalMoveCellChain::displacementWindow(Node const& node, int y, int64_t& lo, int64_t& hi) const {
    // |x + dx - initX| + |y + dy - initY| <= maxDisplace for the node, or for every member of a cluster at
    // its offsets: the x that pass form one interval.
    int64_t const maxDisp = m_db.placeDB().maxDisplace();
    lo = INT64_MIN;
    hi = INT64_MAX;
    auto narrow = [&](Node const& n, int64_t dx, int64_t dy) {
        int64_t const r = maxDisp - std::llabs(int64_t(y) + dy - n.initPos().y);
        lo = std::max(lo, int64_t(n.initPos().x) - r - dx);
        hi = std::min(hi, int64_t(n.initPos().x) + r - dx);
    };
    if (!isCluster(node.id())) {
        narrow(node, 0, 0);
    } else {
        PlaceDB const& db = m_db.placeDB();
        for (ClusterNodeInfo const& m : getCluster(node.id()).members)
            narrow(db.node(m.nodeId), m.offsetX, m.offsetY);
    }
    return lo <= hi;
}

bool GlobalMoveCellChain::computeLocationInBinRow(Node const& node, BinRow const& binRow,
                                                  Box<int> const& optBox, Box<int> const& searchBox,
                                                  GlobalMoveCandidate& best) const {
    (void)searchBox;
    PlaceDB const& db = m_db.placeDB();
    ComputeLocationInBinRowHelper& helper = m_helper;
    int const w = node.width(), h = node.height();
    int const y = binRow.yl();
    int64_t const top = int64_t(y) + h;
    SubRow const& subRow = m_db.getSubRow(binRow.subRowIndex);
    int64_t const siteWidth = db.siteWidth();
    if (siteWidth <= 0) return false;

    // A bin row whose every position costs at least the best candidate cannot replace it: its search would
    // change nothing. With effort 1 or 2 a best candidate with violations yields to any position.
    if ((best.violations == 0 || (effort() & 3) == 0) && costLowerBound(node, binRow) >= best.cost)
        return false;

    // Rows that cannot hold the cell at this y.
    int64_t const placementTop = db.rows().empty() ? db.dieArea().yh() : db.rowBbox().yh();
    if (top > placementTop) return false;
    if (!checkPowerLineAlignmentGeneralized(node, y)) return false;
    if (m_param.multiRowInOneBin != 0 && node.multiRowAttr() != 0 &&
        node.status() != PlaceStatusEnum::FIXED) {
        Bin const& bin = m_db.getBin(kBin, node.xl(), y);
        if (top < bin.box().yl() || top > bin.box().yh()) return false;
    }

    // The bin rows of the sbin column that cover the cell's rows.
    BinMap const& sbins = m_db.binMap(kSBin);
    Bin const& sbin = sbins.getBin(binRow.binIndex);
    unsigned const yTop = m_db.getBinIndex2D(kSBin, kY, clampToInt(top - 1));
    helper.binRows.clear();
    helper.subRows.clear();
    int64_t reach = binRow.yh();
    for (unsigned r = sbin.iy(); r <= yTop; ++r) {
        for (unsigned index : sbins.getBin(sbin.ix(), r).binRows().elements()) {
            BinRow const& other = m_db.getBinRow(index);
            if (std::max<int64_t>(other.yl(), y) >= std::min<int64_t>(other.yh(), top)) continue;
            helper.binRows.push_back(index);
            helper.subRows.push_back(other.subRowIndex);
            reach = std::max<int64_t>(reach, other.yh());
        }
    }
    if (reach < top) return false;

    // No position beyond the maximum displacement is legal: with none left the bin row offers nothing.
    int64_t legalLo, legalHi;
    if (!displacementWindow(node, y, legalLo, legalHi)) return false;

    // The cells around the searched bin row, in each collected bin row's sub-row; the index keeps them by
    // interval low already. What the scan of positions asks of each cell does not change during the search,
    // so it is looked up once here.
    std::size_t const numRows = helper.binRows.size();
    if (helper.rowNodes.size() < numRows) helper.rowNodes.resize(numRows);
    if (helper.rowKicks.size() < numRows) helper.rowKicks.resize(numRows);
    helper.rowCursors.assign(numRows, 0);
    int const base = clampToInt(int64_t(binRow.xl()) - w);
    int const reachRight = clampToInt(int64_t(binRow.xh()) + w);
    int64_t const moverArea = int64_t(w) * h;
    SubRowNodeMap const& map = index();
    for (std::size_t j = 0; j < numRows; ++j) {
        std::vector<NodeMapElement>& list = helper.rowNodes[j];
        map.queryRange(helper.subRows[j], base, reachRight, false, list);
        std::vector<ComputeLocationInBinRowHelper::Kick>& kicks = helper.rowKicks[j];
        kicks.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Only a cell that reaches into [legalLo, legalHi + w) can overlap a position that is kept.
            if (list[i].span.high <= legalLo || list[i].span.low >= legalHi + w) continue;
            unsigned const id = list[i].nodeId;
            Node const& other = db.node(id);
            ComputeLocationInBinRowHelper::Kick& k = kicks[i];
            k.id = generalizedId(id);
            // Whatever the pool, a cell that cannot be kicked makes a position over it fail. Cells of status
            // 3 never can: that also holds with moveDummyFixedOnly, where the index holds only them.
            k.blocked = m_nodeMoved.at(id) >= m_param.maxNodeMoveCount ||
                        other.status() == PlaceStatusEnum::DUMMY_FIXED || other.area() > moverArea;
            // A pooled cell is overlapped without being kicked again.
            k.pooled = inPoolGeneralized(k.id);
        }
    }

    // Candidate positions, one per site slot; the slot goes to the first position offered, legal or not, and
    // only positions within the maximum displacement are kept. Every position that is not on a site is
    // rounded to one (down for a cell ending at an edge, up for one starting there): a cell off the site grid
    // would not be legal.
    Box<int> const& area = db.rows().empty() ? db.dieArea() : db.rowBbox();
    SiteDivider const sites(siteWidth);
    auto onSite = [&](int x) {
        int64_t const a = int64_t(x) - area.xl();
        return sites.divides(a < 0 ? -a : a);
    };
    auto down = [&](int64_t x) {
        int const v = clampToInt(x);
        return onSite(v) ? v : m_db.alignPosToSite(v, true);
    };
    auto up = [&](int64_t x) {
        int const v = clampToInt(x);
        return onSite(v) ? v : m_db.alignPosToSite(v, false);
    };
    std::vector<int>& locations = helper.locations;
    locations.clear();
    int64_t const slots = (2 * int64_t(w) + binRow.xh() - binRow.xl()) / siteWidth;
    std::vector<unsigned char>& siteUsed = helper.siteUsed;
    siteUsed.assign(std::size_t(std::max<int64_t>(slots, 0)), 0);
    auto offer = [&](int x) {
        // The slot of (x - base) / siteWidth, truncated toward zero: 0 for a position less than a site left
        // of the base, none further left.
        int64_t const d = int64_t(x) - base;
        if (d < 0 && -d >= siteWidth) return;
        uint64_t const slot = d < 0 ? 0 : uint64_t(sites.quotient(d));
        // A position rounded up past the bin row's end has no slot: it is not offered.
        if (slot >= siteUsed.size() || siteUsed[std::size_t(slot)]) return;
        siteUsed[std::size_t(slot)] = 1;
        if (legalLo <= x && x <= legalHi) locations.push_back(x);
    };
    offer(up(binRow.xl()));
    if (int64_t(binRow.xh()) - w >= subRow.xl()) offer(down(int64_t(binRow.xh()) - w));
    if (binRow.xl() <= node.xl() && node.xl() < binRow.xh()) offer(node.xl());
    if (binRow.xl() <= optBox.xl() && optBox.xl() < binRow.xh())
        offer(m_db.alignPosToSite(optBox.xl(), false));
    if (binRow.xl() <= optBox.xh() && optBox.xh() < binRow.xh())
        offer(m_db.alignPosToSite(optBox.xh(), true));
    // A position moves by less than two sites when rounded, while its coordinate stays within 2^22 of the
    // grid's origin (the rounding up divides in single precision), and a slot is less than two sites wide:
    // a cell whose every position lies four sites beyond the legal ones offers nothing but slots that hold
    // no legal position, and is passed over.
    int64_t const margin = 4 * siteWidth;
    auto nearOrigin = [&](int64_t x) { return std::llabs(x - area.xl()) <= (int64_t(1) << 22); };
    for (std::size_t j = 0; j < numRows; ++j) {
        for (NodeMapElement const& e : helper.rowNodes[j]) {
            int const lo = e.span.low, hi = e.span.high;
            if ((int64_t(hi) + margin <= legalLo || int64_t(lo) - w - margin >= legalHi) &&
                nearOrigin(int64_t(lo) - w) && nearOrigin(hi))
                continue;
            if (binRow.xl() <= lo && lo < binRow.xh()) {
                if (int64_t(lo) - w >= subRow.xl()) offer(down(int64_t(lo) - w));
                offer(up(lo));
            }
            if (binRow.xl() <= hi && hi < binRow.xh()) {
                if (int64_t(hi) - w > binRow.xl()) offer(down(int64_t(hi) - w));
                offer(up(hi));
            }
        }
    }
    std::sort(locations.begin(), locations.end());

    // Positions compete by kick-out cost plus distance to the optimal region.
    GlobalMoveCandidate& current = helper.current;
    GlobalMoveCandidate& rowBest = helper.rowBest;
    current.reset();
    current.nodeId = node.id();
    current.y = y;
    rowBest = current;
    unsigned gains = 0;
    bool const tall = h > db.rowHeight();
    bool const cluster = isCluster(node.id());
    bool const plain = !tall && !cluster;
    int64_t const distY =
        y < optBox.yl() ? int64_t(optBox.yl()) - y : (y > optBox.yh() ? int64_t(y) - optBox.yh() : 0);
    for (int x : locations) {
        current.x = x;
        // The kick-out cost is never negative: a position whose distance alone reaches the bin row's best
        // cannot replace it, so it needs no further look.
        int64_t const dist =
            (x < optBox.xl() ? int64_t(optBox.xl()) - x : (x > optBox.xh() ? int64_t(x) - optBox.xh() : 0)) +
            distY;
        if (double(dist) >= rowBest.cost) continue;
        if (plain && subRow.xl() < int64_t(x) + 1 && int64_t(x) + 1 < subRow.xh()) {
            // Strictly inside the searched sub-row, x + 1 has no other sub-row as near: the test of
            // checkLegalPosition, done directly (the displacement passed when the position was offered).
            if (int64_t(x) + w > subRow.xh()) continue;
        } else if (tall && !cluster) {
            // checkLegalMove and the test below in one pass: each row's sub-row is looked up once.
            if (!m_db.checkLegalMove(node, x, y) || !fitsCollectedSubRows(node, x, y)) continue;
        } else if (!checkLegalMoveGeneralized(node, x, y, &subRow)) {
            continue;
        }
        // Each row of a tall cell must lie in a sub-row whose cells were collected, or an overlap there would
        // go unseen.
        if (tall && cluster && !inCollectedSubRows(node, x, y)) continue;
        current.kickOutCells.clear();
        int64_t const xEnd = int64_t(x) + w;
        bool rejected = false;
        for (std::size_t j = 0; j < numRows && !rejected; ++j) {
            std::vector<NodeMapElement> const& list = helper.rowNodes[j];
            std::vector<ComputeLocationInBinRowHelper::Kick> const& kicks = helper.rowKicks[j];
            bool first = true;
            for (std::size_t i = helper.rowCursors[j]; i < list.size() && list[i].span.low < xEnd; ++i) {
                NodeMapElement const& e = list[i];
                if (std::max<int64_t>(e.span.low, x) >= std::min<int64_t>(e.span.high, xEnd)) continue;
                // Elements before the first overlap end left of x, and so left of every later x.
                if (first) {
                    helper.rowCursors[j] = unsigned(i);
                    first = false;
                }
                if (kicks[i].blocked) {
                    rejected = true;
                    break;
                }
                if (!kicks[i].pooled) current.kickOutCells.push_back(kicks[i].id);
            }
        }
        if (rejected) continue;
        if (current.kickOutCells.size() > 1) sortUnique(current.kickOutCells);
        double const k = current.kickOutCells.empty() ? 0.0 : getKickOutCost(current);
        current.cost = k == DBL_MAX ? k : k + double(dist);
        if (updateCandidate(rowBest, current)) ++gains;
        if (gains >= m_param.maxRowCandidateUpdates) break;
    }

    // Only the bin row's winner is priced with the full chain cost.
    if (rowBest.cost >= DBL_MAX) return false;
    rowBest.cost = getEstHPWLAndKickOutCost(rowBest);
    return updateCandidate(best, rowBest);
}

double GlobalMoveCellChain::costLowerBound(Node const& node, BinRow const& binRow) const {
    PlaceDB const& db = m_db.placeDB();
    // Every position the search can offer, rounding included, has its x in [lo, hi] and its y at the bin
    // row's.
    int64_t const siteWidth = db.siteWidth();
    int64_t const lo = int64_t(binRow.xl()) - node.width() - siteWidth, hi = int64_t(binRow.xh()) + siteWidth;
    int64_t const y = binRow.yl();
    auto gap = [](int64_t a, int64_t b, int64_t l, int64_t h) {
        return std::max<int64_t>({0, l - b, a - h});
    };
    // Effort 2 prices the displacement, and the others the wirelength, at no less than these; the kick-out
    // and density terms only add.
    if (effort() == GlobalMoveEffortEnum::MEDIUM)
        return double(gap(lo, hi, node.initPos().x, node.initPos().x) + std::llabs(y - node.initPos().y));
    GeneralizedPinOffset const offset(*this);
    int64_t bound = 0;
    for (unsigned i = 0; i < node.pins().size(); ++i) {
        Pin const& pin = db.pin(node.pins()[i]);
        if (db.isIgnoredNet(pin.netId())) continue;
        Box<int> const& b = db.net(pin.netId()).bbox();
        Point<int> const o = offset(pin, node, i);
        bound += (int64_t(b.xh()) - b.xl()) + (int64_t(b.yh()) - b.yl()) +
                 gap(lo + o.x, hi + o.x, b.xl(), b.xh()) + gap(y + o.y, y + o.y, b.yl(), b.yh());
    }
    return double(bound);
}

bool GlobalMoveCellChain::inCollectedSubRows(Node const& node, int x, int y) const {
    int64_t const rowHeight = m_db.placeDB().rowHeight();
    int64_t const top = int64_t(y) + node.height();
    std::vector<unsigned> const& subRows = m_helper.subRows;
    for (int64_t r = y; r < top; r += rowHeight) {
        unsigned const s = m_db.getNearestSubRowIndex(x + 1, int(r + 1));
        if (std::find(subRows.begin(), subRows.end(), s) == subRows.end()) return false;
    }
    return true;
}

bool GlobalMoveCellChain::fitsCollectedSubRows(Node const& node, int x, int y) const {
    int64_t const rowHeight = m_db.placeDB().rowHeight();
    if (rowHeight <= 0) return false;
    int64_t const top = int64_t(y) + node.height();
    std::vector<unsigned> const& subRows = m_helper.subRows;
    for (int64_t r = y; r < top; r += rowHeight) {
        unsigned const index = m_db.getNearestSubRowIndex(x + 1, int(r + 1));
        if (index >= m_db.numSubRows()) return false;
        SubRow const& s = m_db.getSubRow(index);
        if (r < s.yl() || r >= s.yh() || x < s.xl() || int64_t(x) + node.width() > s.xh()) return false;
        if (std::find(subRows.begin(), subRows.end(), index) == subRows.end()) return false;
    }
    return true;
}

void GlobalMoveCellChain::sortUnique(std::vector<unsigned>& ids) {
    // Kick-out lists hold a few ids: an insertion sort spares the general sort's set-up.
    if (ids.size() <= 16) {
        for (std::size_t i = 1; i < ids.size(); ++i) {
            unsigned const v = ids[i];
            std::size_t j = i;
            for (; j > 0 && ids[j - 1] > v; --j) ids[j] = ids[j - 1];
            ids[j] = v;
        }
    } else {
        std::sort(ids.begin(), ids.end());
    }
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace vexa
