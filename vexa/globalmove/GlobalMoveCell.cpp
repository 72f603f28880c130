/*
 * Moves one cell at a time towards its optimal region while weighing density. run() first checks
 * whether the cell already sits in its optimal region. If not, it lifts the cell out of the net
 * boxes and bin demand and scores its current place. It then walks super-bins ordered by distance
 * to that region, growing the search box one bin per side until a good enough candidate turns up
 * or the box can grow no further within the displacement limit. Finally it places the cell at the
 * best candidate, which puts its demand back. Helpers score density against thresholds from the
 * first metrics record, and can reorder the target list.
 */
#include "vexa/globalmove/GlobalMoveCell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

int clampToInt(int64_t v) {
    // Saturates instead of wrapping, so a box edge pushed past the int range stops at INT_MIN or
    // INT_MAX.
    return int(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX));
}

/// a / c; a positive amount over no capacity is as dense as it gets, nothing over nothing is empty.
double guardedRatio(double a, double c) {
    if (c != 0) return a / c;
    return a != 0 ? DBL_MAX : 0;
}

/// Distance between two intervals, 0 when they overlap or touch.
int64_t intervalGap(int alow, int ahigh, int blow, int bhigh) {
    // For [0,10] and [15,20] this gives 15 - 10 = 5; for [0,10] and [5,20] it gives 5 - 10 = -5,
    // which becomes 0.
    return std::max<int64_t>(0, int64_t(std::max(alow, blow)) - std::min(ahigh, bhigh));
}

int64_t overlapArea(Box<int> const& a, Box<int> const& b) {
    int64_t w = int64_t(std::min(a.xh(), b.xh())) - std::max(a.xl(), b.xl());
    int64_t h = int64_t(std::min(a.yh(), b.yh())) - std::max(a.yl(), b.yl());
    // Boxes that only share an edge have w or h equal to 0 and count as no overlap; the product is
    // taken in 64 bits.
    return w > 0 && h > 0 ? w * h : 0;
}

/// The even number at or below a + b, in wrapping 32-bit arithmetic.
int32_t evenSum(int a, int b) {
    // For example 3 + 6 = 9 gives 8, and -3 + 0 gives -4, since clearing the low bit rounds down
    // in two's complement.
    return int32_t((uint32_t(a) + uint32_t(b)) & ~uint32_t(1));
}

}  // namespace

void GlobalMoveCandidate::reset() {
    // These sentinels mark an empty candidate: a cost of DBL_MAX means no place has been scored.
    // kickOutCells is cleared but keeps its storage.
    nodeId = 4294967295u;
    x = INT_MAX;
    y = INT_MAX;
    cost = DBL_MAX;
    violations = 0;
    kickOutCells.clear();
}

GlobalMoveCell::GlobalMoveCell(AlgoDB& db, GlobalMoveParam& param) : m_db(db), m_param(param) {}

GlobalMoveCell::~GlobalMoveCell() {}

unsigned GlobalMoveCell::run(unsigned id) {
    Node& node = getNodeGeneralized(id);
    Box<int> optBox, prevSearchBox, searchBox;
    if (computeOptimalRegion(node, optBox)) return 0;
    computeSearchRegion(node, optBox, searchBox);
    // From here on every path reaches applyCandidate, so a lifted cell is always placed again and
    // its demand restored. Lifting first keeps the cell's own area out of the bin demand that
    // candidates are scored against.
    liftCell(node);

    // The two candidates keep their storage from cell to cell.
    GlobalMoveCandidate& orig = m_orig;
    orig.reset();
    // When this reports the cell settled, the search is skipped and the cell is put back where it
    // was.
    bool const settled = prepareOrigCandidate(node, optBox, orig);
    GlobalMoveCandidate& best = m_best;
    // Starting from the current place means a candidate must beat it in cost, or in violations
    // under updateCandidate's rule.
    best = orig;
    if (!settled) {
        BinMap const& sbins = m_db.binMap(kSBin);
        int64_t const maxDisp = m_db.placeDB().maxDisplace();
        int const binW = m_db.binSize(kBin, kX);
        int const binH = m_db.binSize(kBin, kY);
        std::vector<RegionCandidate>& regions = m_regions;
        while (true) {
            prepareCandidateRegions(regions, optBox, searchBox, prevSearchBox);
            unsigned goodVisits = 0;
            for (RegionCandidate const& region : regions) {
                computeLocationInSBin(node, sbins.getBin(region.binIndex), optBox, searchBox, best);
                ++numRegionsSearched;
                // Only regions visited while best already beats the current place count; after
                // maxRegionCandidates of them the pass ends early.
                if (best.cost < orig.cost && ++goodVisits >= m_param.maxRegionCandidates) break;
            }
            // The search ends once a finite-cost candidate exists, and, for efforts whose two low
            // bits are not both zero, that candidate must also be free of violations.
            if (best.cost != DBL_MAX && ((effort() & 3) == 0 || best.violations == 0)) break;

            prevSearchBox = searchBox;
            // The box grows by one bin width and one bin height on every side.
            searchBox.set(
                clampToInt(int64_t(searchBox.xl()) - binW), clampToInt(int64_t(searchBox.yl()) - binH),
                clampToInt(int64_t(searchBox.xh()) + binW), clampToInt(int64_t(searchBox.yh()) + binH));
            ++numSearchBoxExtensions;
            // A box that can grow no further would be searched again and again.
            if (searchBox == prevSearchBox) break;
            int64_t const x = node.xl(), y = node.yl();
            // This is the distance from the cell's lower-left corner to the nearest edge of the
            // grown box. With x = 100 and a box spanning 40..300 in x, the x part is 60.
            int64_t nearest =
                std::min(std::min(std::llabs(x - searchBox.xl()), std::llabs(x - searchBox.xh())),
                         std::min(std::llabs(y - searchBox.yl()), std::llabs(y - searchBox.yh())));
            if (nearest >= maxDisp) break;
        }
    }
    applyCandidate(best);
    // Returns 1 if the cell ended at a different place, otherwise 0.
    return best.x != orig.x || best.y != orig.y ? 1 : 0;
}

Node const& GlobalMoveCell::getNodeGeneralized(unsigned id) const {
    return m_db.placeDB().node(id);
}

Node& GlobalMoveCell::getNodeGeneralized(unsigned id) {
    return m_db.placeDB().node(id);
}

bool GlobalMoveCell::computeOptimalRegion(Node const& node, Box<int>& box) const {
    // In the MEDIUM and ULTRA modes the region is a square of half-side one bin height. For
    // example, a bin height of 20 around initPos (100, 50) gives (80, 30)-(120, 70).
    int64_t const r = m_db.binSize(kBin, kY);
    auto square = [&](int64_t cx, int64_t cy) {
        box.set(clampToInt(cx - r), clampToInt(cy - r), clampToInt(cx + r), clampToInt(cy + r));
    };
    if (effort() == GlobalMoveEffortEnum::MEDIUM)
        square(node.initPos().x, node.initPos().y);
    else if (effort() == GlobalMoveEffortEnum::ULTRA)
        square((int64_t(node.xl()) + node.xh()) >> 1, (int64_t(node.yl()) + node.yh()) >> 1);
    else
        m_db.computeOptimalRegion(node, box, true);
    // A true result makes run() leave the cell untouched.
    return box.contain(node.xl(), node.yl());
}

void GlobalMoveCell::computeSearchRegion(Node const& node, Box<int> const& optBox,
                                         Box<int>& searchBox) const {
    int const e = effort();
    int64_t const maxDisp = m_db.placeDB().maxDisplace();
    // Efforts 1, 2 and 8 limit the search to one bin height around the initial position, capped by
    // the maximum displacement; other efforts use the maximum displacement.
    int64_t const radius =
        (e == 1 || e == 2 || e == 8) ? std::min<int64_t>(m_db.binSize(kBin, kY), maxDisp) : maxDisp;
    int const x = node.xl(), y = node.yl();
    searchBox = optBox;
    searchBox.encompass(x, y);
    // The corner mirrored through the centre of the optimal region: the search looks as far beyond the region
    // as the cell stands before it.
    int32_t mx = int32_t(uint32_t(evenSum(optBox.xl(), optBox.xh())) - uint32_t(x));
    int32_t my = int32_t(uint32_t(evenSum(optBox.yl(), optBox.yh())) - uint32_t(y));
    searchBox.encompass(mx, my);

    // The box is clipped to within radius of the initial position. If the clip empties either
    // axis, the unclipped box is kept, so a cell far from home still gets a search area.
    int64_t const initX = node.initPos().x, initY = node.initPos().y;
    int64_t lx = std::max<int64_t>(searchBox.xl(), initX - radius);
    int64_t hx = std::min<int64_t>(searchBox.xh(), initX + radius);
    if (lx >= hx) return;
    int64_t ly = std::max<int64_t>(searchBox.yl(), initY - radius);
    int64_t hy = std::min<int64_t>(searchBox.yh(), initY + radius);
    if (ly >= hy) return;
    searchBox.set(int(lx), int(ly), int(hx), int(hy));
}

void GlobalMoveCell::setBinAndSBinDemand() {
    m_db.setBinDemand();
    numSearchBoxExtensions = 0;
    // The counters are reset together with the demand so they count one pass.
    numRegionsSearched = 0;
}

void GlobalMoveCell::computeLocationInSBin(Node const& node, Bin const& sbin, Box<int> const& optBox,
                                           Box<int> const& searchBox, GlobalMoveCandidate& best) const {
    // Every bin row of the super-bin is scored, and best is updated in place across all of them.
    for (unsigned index : sbin.binRows().elements())
        computeLocationInBinRow(node, m_db.getBinRow(index), optBox, searchBox, best);
}

int64_t GlobalMoveCell::getEstHPWLCost(int x, int y, Box<int> const& box) const {
    // Manhattan distance from the point to the box, 0 inside it. For a box spanning x 10..20 and x
    // = 5 with y inside, the cost is 5.
    int64_t dx = x < box.xl() ? int64_t(box.xl()) - x : (x > box.xh() ? int64_t(x) - box.xh() : 0);
    int64_t dy = y < box.yl() ? int64_t(box.yl()) - y : (y > box.yh() ? int64_t(y) - box.yh() : 0);
    return dx + dy;
}

// For each bin that the cell's box at (x, y) would overlap, this measures how much the cell raises
// the density ratio, relative to the ratio before. The rise is added to every one of the four
// threshold levels that the new ratio exceeds. The levels are then weighted and scaled by the
// target utilisation.
double GlobalMoveCell::getDensityCost(Node const& node, int x, int y, BinType type, bool cellDensity,
                                      bool pinDensity) const {
    BinMap const& map = m_db.binMap(type);
    if (map.size() == 0) return 0;
    auto const& history = m_db.placeMetrics();
    vexaAssertMsg(!history.empty(),
                  "the density cost needs the metrics record of the placement before the move");
    // The thresholds come from the earliest record in the history.
    PlaceMetrics const& base = history.front();
    // A threshold the record does not hold is never exceeded.
    double cellThreshold[4], pinThreshold[4];
    for (std::size_t k = 0; k < 4; ++k) {
        cellThreshold[k] = k < base.abuPerGamma[type].size() ? base.abuPerGamma[type][k] : DBL_MAX;
        pinThreshold[k] = k < base.apuPerGamma[type].size() ? base.apuPerGamma[type][k] : DBL_MAX;
    }

    int const w = node.width(), h = node.height();
    Box<int> const box(x, y, clampToInt(int64_t(x) + w), clampToInt(int64_t(y) + h));
    int64_t const nodeArea = int64_t(w) * h;
    PlaceDB const& db = m_db.placeDB();
    double cellSum[4] = {0, 0, 0, 0}, pinSum[4] = {0, 0, 0, 0};
    // Bins the box only touches along an edge are left out.
    std::pair<unsigned, unsigned> const rx =
        m_db.getBinIndexRange(type, kX, x + 1, clampToInt(int64_t(x) + w - 1));
    std::pair<unsigned, unsigned> const ry =
        m_db.getBinIndexRange(type, kY, y + 1, clampToInt(int64_t(y) + h - 1));
    for (unsigned iy = ry.first; iy <= ry.second; ++iy) {
        for (unsigned ix = rx.first; ix <= rx.second; ++ix) {
            Bin const& bin = map.getBin(ix + iy * map.dimension(kX));
            int64_t const ov = overlapArea(box, bin.box());
            if (cellDensity) {
                // Example: demand 60, capacity 100 and overlap 20 give before 0.6 and after 0.8,
                // so rel is about 0.333. It is added to each level whose threshold is below 0.8.
                // The DBL_EPSILON keeps an empty bin from dividing by zero.
                double before = guardedRatio(double(bin.demand()), double(bin.capacity()));
                double after = guardedRatio(double(bin.demand() + ov), double(bin.capacity()));
                double rel = (after - before) / (before + DBL_EPSILON);
                for (int k = 0; k < 4; ++k)
                    if (cellThreshold[k] < after) cellSum[k] += rel;
            }
            if (pinDensity) {
                unsigned added = 0;
                if (m_param.estimatePinDensity) {
                    // Pins are assumed spread evenly over the cell: an overlap of 50 out of an
                    // area of 200 with 8 pins adds 2.
                    double share = nodeArea > 0 ? double(ov) / double(nodeArea) : 0;
                    added = unsigned(std::llround(share * double(node.pins().size())));
                } else {
                    // The exact count takes each pin's offset from the candidate corner and tests
                    // whether it lands inside this bin.
                    for (unsigned pinId : node.pins()) {
                        Point<int> const& o = db.pin(pinId).offset();
                        if (bin.box().contain(clampToInt(int64_t(x) + o.x), clampToInt(int64_t(y) + o.y)))
                            ++added;
                    }
                }
                double before = guardedRatio(double(bin.pinDemand()), double(bin.pinCapacity()));
                double after =
                    guardedRatio(double(uint32_t(bin.pinDemand() + added)), double(bin.pinCapacity()));
                double rel = (after - before) / (before + DBL_EPSILON);
                for (int k = 0; k < 4; ++k)
                    if (pinThreshold[k] < after) pinSum[k] += rel;
            }
        }
    }

    double cost = 0;
    PlaceDBParams const& params = db.params();
    // A sum of 0 adds nothing, even over a target of 0.
    double cellTerm = 10 * cellSum[0] + 4 * cellSum[1] + 2 * cellSum[2] + cellSum[3];
    double pinTerm = 10 * pinSum[0] + 4 * pinSum[1] + 2 * pinSum[2] + pinSum[3];
    if (cellDensity && cellTerm != 0) cost += cellTerm / params.targetUtil;
    // The pin target is softened halfway towards 1: a targetPinUtil of 0.8 divides by 0.9.
    if (pinDensity && pinTerm != 0) cost += pinTerm / (0.5 * params.targetPinUtil + 0.5);
    // With both kinds enabled, the result is the mean of the two terms.
    if (cellDensity && pinDensity) cost /= 2;
    return cost;
}

double GlobalMoveCell::getDensityCost(Node const& node, int x, int y, bool cellDensity,
                                      bool pinDensity) const {
    int const divisor = int(m_param.useBinDensity) + int(m_param.useSBinDensity);
    // No grid chosen: density does not count.
    if (divisor == 0) return 0;
    double sum = 0;
    if (m_param.useBinDensity != 0) sum += getDensityCost(node, x, y, kBin, cellDensity, pinDensity);
    if (m_param.useSBinDensity != 0) sum += getDensityCost(node, x, y, kSBin, cellDensity, pinDensity);
    // With both grids enabled, the result is the mean of the bin and super-bin costs.
    return sum / divisor;
}

// Efforts 1 and 2 also accept a candidate with fewer violations but no lower cost, as long as it
// has a finite cost. The result tells whether best changed.
bool GlobalMoveCell::updateCandidate(GlobalMoveCandidate& best, GlobalMoveCandidate const& candidate) const {
    bool replace = candidate.cost < best.cost;
    if (!replace && (effort() == 1 || effort() == 2))
        replace = candidate.violations < best.violations && candidate.cost != DBL_MAX;
    if (replace) best = candidate;
    return replace;
}

void GlobalMoveCell::liftCell(Node const& node) {
    m_db.removeNodeFromNetBbox(node);
    m_db.updateBinDemand(kBin, node, true);
    m_db.updateBinDemand(kSBin, node, true);
}

void GlobalMoveCell::placeCell(Node& node, int x, int y) {
    // This undoes liftCell once the cell stands at (x, y): the net boxes and both grids' demand
    // take it back.
    m_db.placeCell(node, x, y);
    m_db.addNodeToNetBbox(node);
    m_db.updateBinDemand(kBin, node, false);
    m_db.updateBinDemand(kSBin, node, false);
}

void GlobalMoveCell::applyCandidate(GlobalMoveCandidate const& candidate) {
    Node& node = m_db.placeDB().node(candidate.nodeId);
    placeCell(node, candidate.x, candidate.y);
    // A cell counts as failed when no place was scored, or, for efforts with a nonzero low pair of
    // bits, when its place still has violations.
    if (candidate.cost == DBL_MAX || ((effort() & 3) != 0 && candidate.violations != 0))
        m_failedNodes.push_back(node.id());
}

bool GlobalMoveCell::prepareOrigCandidate(Node const& node, Box<int> const& optBox,
                                          GlobalMoveCandidate& orig) const {
    (void)optBox;
    orig.nodeId = node.id();
    orig.x = node.xl();
    orig.y = node.yl();
    // The current place, scored by HPWL. This version never reports the cell settled, so run()
    // always searches.
    orig.cost = double(m_db.getHPWLCost(node, node.xl(), node.yl(), true));
    return false;
}

void GlobalMoveCell::reorderTargetNodes() {
    vexaAssertMsg(m_param.targetNodes != nullptr, "no target list: set targetNodes before the move");
    std::vector<unsigned>& targets = *m_param.targetNodes;
    PlaceDB const& db = m_db.placeDB();
    switch (m_param.shuffleOrdering) {
        case 1: {
            vexaPrint(INFO, "sort cells by their distance to optimal regions\n");
            // The values are indexed by node id over all nodes; at() throws on an id outside that
            // range.
            std::vector<int64_t> values(db.numNodes(), 0);
            for (unsigned id : targets) {
                Node const& node = db.node(id);
                Box<int> box;
                computeOptimalRegion(node, box);
                values.at(id) = getEstHPWLCost(node.xl(), node.yl(), box);
            }
            // Sorted with the distance comparator and then reversed, which flips whatever order
            // the comparator gives.
            std::sort(targets.begin(), targets.end(),
                      CompareNodeWraper<CompareHelperByNodeDist2OptBox>(
                          db, CompareHelperByNodeDist2OptBox(values)));
            std::reverse(targets.begin(), targets.end());
            break;
        }
        case 2:
            vexaPrint(INFO, "shuffle cells to random order\n");
            // Each position is swapped with a random one at or before it, using rand(), so the
            // order repeats for the same seed.
            for (std::size_t i = 1; i < targets.size(); ++i)
                std::swap(targets[i], targets[std::size_t(rand()) % (i + 1)]);
            break;
        case 3: {
            vexaPrint(INFO, "sort cells by bin density\n");
            BinMap const& map = m_db.binMap(kBin);
            std::vector<double> values(db.numNodes(), 0.0);
            for (unsigned id : targets) {
                Node const& node = db.node(id);
                double densest = 0;
                if (map.size() != 0) {
                    // r holds the x index range in r[0..1] and the y index range in r[2..3]; the
                    // value kept is the densest bin under the cell.
                    std::vector<unsigned> r =
                        m_db.getBinIndexRange(kBin, node.xl(), node.yl(), node.xh(), node.yh());
                    for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
                        for (unsigned ix = r[0]; ix <= r[1]; ++ix) {
                            Bin const& bin = map.getBin(ix + iy * map.dimension(kX));
                            densest =
                                std::max(densest, guardedRatio(double(bin.demand()), double(bin.capacity())));
                        }
                    }
                }
                values.at(id) = densest;
            }
            std::sort(
                targets.begin(), targets.end(),
                CompareNodeWraper<CompareHelperByNodeBinDensity>(db, CompareHelperByNodeBinDensity(values)));
            break;
        }
        default:
            break;
    }
}

void GlobalMoveCell::prepareCandidateRegions(std::vector<RegionCandidate>& regions, Box<int> const& optBox,
                                             Box<int> const& searchBox, Box<int> const& prevSearchBox) const {
    // Lists the super-bins that overlap the search box and were not already offered. Each entry
    // gets its gap to the optimal region and a cell or pin density. Long lists are pruned of
    // blocked bins, and the rest is sorted by CompareByDist2OptBox.
    regions.clear();
    BinMap const& map = m_db.binMap(kSBin);
    if (map.size() == 0) return;
    // Efforts with any of these bits set rate regions by cell density; the others rate them by pin
    // density.
    bool const cellDensity = (effort() & 11) != 0;
    std::pair<unsigned, unsigned> const rx = m_db.getBinIndexRange(kSBin, kX, searchBox.xl(), searchBox.xh());
    std::pair<unsigned, unsigned> const ry = m_db.getBinIndexRange(kSBin, kY, searchBox.yl(), searchBox.yh());
    for (unsigned iy = ry.first; iy <= ry.second; ++iy) {
        for (unsigned ix = rx.first; ix <= rx.second; ++ix) {
            Bin const& sbin = map.getBin(ix + iy * map.dimension(kX));
            Box<int> const& b = sbin.box();
            // Offered in an earlier pass.
            if (prevSearchBox.xl() <= b.xl() && b.xh() <= prevSearchBox.xh() &&
                prevSearchBox.yl() <= b.yl() && b.yh() <= prevSearchBox.yh())
                continue;
            RegionCandidate c;
            c.binIndex = sbin.index1D();
            c.dist = intervalGap(b.xl(), b.xh(), optBox.xl(), optBox.xh()) +
                     intervalGap(b.yl(), b.yh(), optBox.yl(), optBox.yh());
            c.density = cellDensity ? guardedRatio(double(sbin.demand()), double(sbin.capacity()))
                                    : guardedRatio(double(sbin.pinDemand()), double(sbin.pinCapacity()));
            regions.push_back(c);
        }
    }

    // Long lists first lose their mostly blocked sbins.
    std::size_t const keep = 4 * std::size_t(m_param.maxRegionCandidates);
    double const areaRatio = m_db.placeDB().params().binAreaRatio;
    for (std::size_t j = 0; j < regions.size() && regions.size() > keep;) {
        Bin const& sbin = map.getBin(regions[j].binIndex);
        // A super-bin whose capacity falls below its area times binAreaRatio is dropped. The last
        // entry takes its slot and j stays put, so that entry is tested next.
        if (double(int64_t(sbin.box().width()) * sbin.box().height()) * areaRatio > double(sbin.capacity())) {
            regions[j] = regions.back();
            regions.pop_back();
        } else {
            ++j;
        }
    }
    std::sort(regions.begin(), regions.end(), RegionCandidate::CompareByDist2OptBox());
}

}  // namespace vexa
