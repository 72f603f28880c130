/*
 * Builds the placement grids over the rows of a PlaceDB and keeps the per-bin counts that the
 * placer's steps read. set first lets the database adjust its parameters, then counts sites, lays
 * out both kinds of bins with area and pin capacities, and builds the sub-row and bin-row maps,
 * each step reading what the one before it set. A site grid of flags, true where a site is not
 * free, is filled from the rows, fixed nodes and placement blockages, and then read for each bin's
 * capacity. Movable nodes' area and pins are added to the bins either one node at a time or in a
 * full pass from scratch, and checkBinDemand recounts them for comparison.
 */
#include "vexa/db/AlgoDB.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

/// Marks the sites under a fixed node: its obstructions on blocking layers when it has any, else its box.
template <typename HelperType>
class ObsWraper {
public:
    ObsWraper(PlaceDB const& db, AlgoDB const& algo, AlgoDB::SiteGrid& grid)
        : m_db(db), m_helper(algo, grid) {}

    // Obstruction boxes are relative to the node's lower-left corner and are shifted onto it; a
    // node with no obstruction on a blocking layer, or any node when no macros are loaded, marks
    // its whole box.
    void operator()(Node const& node) {
        bool matched = false;
        if (!m_db.macros().empty()) {
            auto const& obs = m_db.macroObs(node);
            for (auto const& layer : obs) {
                if (m_db.blockingLayers().count(layer.first) == 0) continue;
                matched = true;
                for (Box<int> const& b : layer.second)
                    m_helper(Box<int>(b.xl() + node.xl(), b.yl() + node.yl(), b.xh() + node.xl(),
                                      b.yh() + node.yl()));
            }
        }
        if (!matched) m_helper(node);
    }

private:
    PlaceDB const& m_db;
    HelperType m_helper;
};

class UpdateCellSiteUsedHelper {
public:
    UpdateCellSiteUsedHelper(AlgoDB const& algo, AlgoDB::SiteGrid& grid) : m_algo(algo), m_grid(grid) {}
    void operator()(Box<int> const& box) { m_algo.updateCellSiteUsedInBox(box, m_grid); }

private:
    AlgoDB const& m_algo;
    AlgoDB::SiteGrid& m_grid;
};

// The shared length of [alow, ahigh) and [blow, bhigh) is computed in 64 bits so distant ends
// cannot overflow; spans that only touch give 0, e.g. (0, 5) and (5, 9).
inline int64_t overlapLength(int alow, int ahigh, int blow, int bhigh) {
    int64_t d = int64_t(std::min(ahigh, bhigh)) - int64_t(std::max(alow, blow));
    return d > 0 ? d : 0;
}

/// The bin index arithmetic of one kind with its inputs read once, for passes over many nodes: the same
/// figures as AlgoDB::getBinIndex2D.
class BinGrid {
public:
    BinGrid() = default;
    // The row box edges, bin size and last index are read once per direction, so index() makes no
    // further calls into AlgoDB.
    BinGrid(AlgoDB const& algo, BinType t) : m_nx(algo.binMap(t).dimension(kX)) {
        Box<int> const& rb = algo.placeDB().rowBbox();
        for (Direction1DType d : {kX, kY}) {
            m_lo[d] = rb.low(d);
            m_hi[d] = rb.high(d);
            m_size[d] = uint32_t(algo.binSize(t, d));
            m_last[d] = algo.binMap(t).dimension(d) - 1;
        }
    }
    /// A map that is not empty has bins of positive size, and lo < c < hi leaves c - lo in 32 unsigned bits:
    /// the unsigned 32-bit quotient is the signed 64-bit one of getBinIndex2D.
    unsigned index(Direction1DType d, int c) const {
        // Example: lo 0, bins 10 wide, hi 95, last 9: c = -4 gives 0, c = 37 gives 3, and c = 95
        // or beyond gives 9.
        if (c <= m_lo[d]) return 0;
        if (c < m_hi[d]) return (uint32_t(c) - uint32_t(m_lo[d])) / m_size[d];
        return m_last[d];
    }
    // The one-dimensional index is row-major: a row of bins holds m_nx consecutive bins.
    unsigned index1D(unsigned ix, unsigned iy) const { return iy * m_nx + ix; }
    /// Whether the two grids find the same column for every x.
    bool sameColumns(BinGrid const& o) const {
        return m_lo[kX] == o.m_lo[kX] && m_hi[kX] == o.m_hi[kX] && m_size[kX] == o.m_size[kX] &&
               m_last[kX] == o.m_last[kX];
    }

private:
    unsigned m_nx = 0;
    int m_lo[2] = {0, 0}, m_hi[2] = {0, 0};
    uint32_t m_size[2] = {1, 1};
    unsigned m_last[2] = {0, 0};
};

/// Area of the bins touched by a node, by one-dimensional bin index. The bins come from a non-empty map
/// whose grid `g` describes, so every index is in range.
template <typename AreaFn>
void forEachAreaContribution(BinGrid const& g, Bin const* bins, Node const& node, unsigned ix0, unsigned ix1,
                             unsigned iy0, unsigned iy1, AreaFn area) {
    // The index ranges are inclusive and come from the node's xh and yh as well, so a node ending
    // exactly on a bin edge reaches the next bin, where its overlap is 0 and nothing is added.
    for (unsigned iy = iy0; iy <= iy1; ++iy) {
        // The bins of a row of bins span the same y, so a row the node only touches adds nothing.
        unsigned const row = g.index1D(0, iy);
        Box<int> const& rowBox = bins[row + ix0].box();
        int64_t h = overlapLength(node.yl(), node.yh(), rowBox.yl(), rowBox.yh());
        if (h == 0) continue;
        for (unsigned ix = ix0; ix <= ix1; ++ix) {
            Box<int> const& b = bins[row + ix].box();
            int64_t a = overlapLength(node.xl(), node.xh(), b.xl(), b.xh()) * h;
            if (a > 0) area(row + ix, a);
        }
    }
}

template <typename AreaFn>
void forEachAreaContribution(BinGrid const& g, Bin const* bins, Node const& node, AreaFn area) {
    forEachAreaContribution(g, bins, node, g.index(kX, node.xl()), g.index(kX, node.xh()),
                            g.index(kY, node.yl()), g.index(kY, node.yh()), area);
}

/// Where a pin lies: PlaceDB::pinPos without the bounds tests, for pin ids taken from the database's own
/// node lists.
inline Point<int> pinPosition(Pin const* pins, Node const* nodes, unsigned pinId) {
    Pin const& pin = pins[pinId];
    Node const& owner = nodes[pin.nodeId()];
    return Point<int>(owner.xl() + pin.offset().x, owner.yl() + pin.offset().y);
}

/// Area of the bins touched by a node, and the bin of each of its pins, by one-dimensional bin index.
template <typename AreaFn, typename PinFn>
void forEachContribution(AlgoDB const& algo, BinType t, Node const& node, AreaFn area, PinFn pin) {
    BinMap const& map = algo.binMap(t);
    // An empty map has no bins to index, and its bin size may be zero, so nothing is added.
    if (map.size() == 0) return;
    BinGrid g(algo, t);
    forEachAreaContribution(g, map.bins().data(), node, area);
    PlaceDB const& db = algo.placeDB();
    Pin const* pins = db.pins().data();
    Node const* nodes = db.nodes().data();
    for (unsigned pinId : node.pins()) {
        Point<int> p = pinPosition(pins, nodes, pinId);
        pin(g.index1D(g.index(kX, p.x), g.index(kY, p.y)));
    }
}

/// Adds the movable nodes' demand to the bins of one or both kinds in one pass, so that each node and its
/// pins are read once. Demands are integer sums, which come out the same in any order.
class DemandPass {
public:
    // A kind whose map is empty is not added, so the count ends at 0, 1 or 2; with 0, run does
    // nothing.
    void addKind(AlgoDB const& algo, BinType t, BinMap& map) {
        if (map.size() == 0) return;
        m_grids[m_numKinds] = BinGrid(algo, t);
        m_bins[m_numKinds] = map.bins().data();
        ++m_numKinds;
    }
    void run(PlaceDB const& db) {
        // At most one of the three calls runs, chosen by the kind count and by whether the grids
        // agree in x.
        if (m_numKinds == 1) runKinds<1, false>(db);
        // Bins and sbins are usually as wide: their columns are then found once for both.
        if (m_numKinds == 2 && m_grids[0].sameColumns(m_grids[1])) runKinds<2, true>(db);
        if (m_numKinds == 2 && !m_grids[0].sameColumns(m_grids[1])) runKinds<2, false>(db);
    }

private:
    template <unsigned K, bool SharedColumns>
    void runKinds(PlaceDB const& db) {
        Pin const* pins = db.pins().data();
        Node const* nodes = db.nodes().data();
        for (unsigned id : db.movableNodeIds()) {
            Node const& node = nodes[id];
            // The first grid's columns are found once per node and reused for the second kind only
            // when SharedColumns says the columns agree.
            unsigned ix0 = m_grids[0].index(kX, node.xl()), ix1 = m_grids[0].index(kX, node.xh());
            for (unsigned k = 0; k < K; ++k) {
                BinGrid const& g = m_grids[k];
                Bin* bins = m_bins[k];
                auto add = [&](unsigned i, int64_t a) { bins[i].setDemand(bins[i].demand() + a); };
                if (SharedColumns || k == 0)
                    forEachAreaContribution(g, bins, node, ix0, ix1, g.index(kY, node.yl()),
                                            g.index(kY, node.yh()), add);
                else
                    forEachAreaContribution(g, bins, node, add);
            }
            // Each pin adds one to the pin demand of the bin holding it, in every kind.
            for (unsigned pinId : node.pins()) {
                Point<int> p = pinPosition(pins, nodes, pinId);
                unsigned ix = m_grids[0].index(kX, p.x);
                for (unsigned k = 0; k < K; ++k) {
                    BinGrid const& g = m_grids[k];
                    unsigned column = SharedColumns || k == 0 ? ix : g.index(kX, p.x);
                    Bin& bin = m_bins[k][g.index1D(column, g.index(kY, p.y))];
                    bin.setPinDemand(bin.pinDemand() + 1);
                }
            }
        }
    }

    BinGrid m_grids[2];
    Bin* m_bins[2] = {nullptr, nullptr};
    unsigned m_numKinds = 0;
};

}  // namespace

AlgoDB::AlgoDB(PlaceDB& db)
    : m_placeDB(db), m_binSize{{0, 0}, {0, 0}}, m_siteNum{0, 0}, m_placeDrawer(*this, nullptr, 15) {
    // Both maps stay empty until set() builds them, so lookups before then find no bins.
    m_binMaps[kBin].set(kBin, 0, 0);
    m_binMaps[kSBin].set(kBin, 0, 0);
}

AlgoDB::~AlgoDB() {}

// The order matters: bin sizes come from the parameters adjustParams may change, initBins needs
// the site counts, and initBinRows reads the whole AlgoDB, so it runs last.
void AlgoDB::set() {
    placeDB().adjustParams();
    initSiteNum();
    initBins();
    initSubRows();
    initBinRows();
}

void AlgoDB::initSiteNum() {
    PlaceDB const& db = placeDB();
    m_siteNum[kX] = m_siteNum[kY] = 0;
    // Without rows the row box is empty and there are no sites to count.
    if (db.rows().empty() || db.siteWidth() <= 0 || db.rowHeight() <= 0) return;
    Box<int> const& rb = db.rowBbox();
    // Integer division drops a partial last site: a row box 105 wide with sites 10 wide gives 10
    // columns.
    m_siteNum[kX] = unsigned((int64_t(rb.xh()) - rb.xl()) / db.siteWidth());
    m_siteNum[kY] = unsigned((int64_t(rb.yh()) - rb.yl()) / db.rowHeight());
}

void AlgoDB::initBins() {
    PlaceDB const& db = placeDB();
    // Every site starts as not free; only the sites that rows cover are freed below.
    SiteGrid grid(m_siteNum[kY], std::vector<bool>(m_siteNum[kX], true));
    for (Row const& row : db.rows()) {
        // The range takes its last coordinate inside the row, hence xh - 1; a row outside the row
        // box gives first > second and is skipped.
        std::pair<unsigned, unsigned> r = getSiteIndexRange(kX, row.xl(), row.xh() - 1);
        if (r.first > r.second || m_siteNum[kX] == 0) continue;
        std::vector<bool>& flags = grid.at(row.index());
        std::fill(flags.begin() + r.first, flags.begin() + r.second + 1, false);
    }
    // Fixed nodes and blockages are marked after the rows so that they take back sites the rows
    // freed.
    for (auto it = db.fixedNodeBegin(); it.inRange(); ++it) updateCellSiteUsed(it.deref(), grid);
    for (Box<int> const& b : db.placeBlockages()) updateCellSiteUsedInBox(b, grid);

    int const rowHeight = db.rowHeight();
    int const siteWidth = db.siteWidth();
    // Without rows the bins cover the die area, otherwise the row box.
    Box<int> const& area = db.rows().empty() ? db.dieArea() : db.rowBbox();
    Box<int> const& rb = db.rowBbox();
    for (BinType t = kBin; t < kBinTypeEnd; ++t) {
        // Nine rows of more than 238609294 units leave 32 bits: such a bin is clamped and spans the area.
        int binW = int(std::min<int64_t>(int64_t(db.params().binSizeRows[t][kX]) * rowHeight, INT_MAX));
        int binH = int(std::min<int64_t>(int64_t(db.params().binSizeRows[t][kY]) * rowHeight, INT_MAX));
        m_binSize[t][kX] = binW;
        m_binSize[t][kY] = binH;
        unsigned nx = 0, ny = 0;
        if (!area.empty() && binW > 0 && binH > 0) {
            // Rounding up lets the last column hold the remainder: an area 100 wide with bins 32
            // wide gives 4 columns, the last spanning 96 to 100.
            nx = unsigned(std::ceil(double(int64_t(area.xh()) - area.xl()) / binW));
            ny = unsigned(std::ceil(double(int64_t(area.yh()) - area.yl()) / binH));
        }
        m_binMaps[t].set(t, nx, ny);

        // 64 bits: the step past the last row of bins may leave the coordinate range.
        int64_t x0 = area.xl(), y0 = area.yl();
        for (Bin& bin : m_binMaps[t].bins()) {
            // The last column and the last row of bins end at the area's edge rather than a full
            // bin size past their start.
            int64_t xh = bin.ix() + 1 == nx ? area.xh() : x0 + binW;
            int64_t yh = bin.iy() + 1 == ny ? area.yh() : y0 + binH;
            bin.box().set(int(x0), int(y0), int(xh), int(yh));
            bin.setDemand(0);
            bin.setPinDemand(0);
            // Free whole sites touched by the bin become its pin capacity; area capacity is
            // computed separately below.
            long freeSites = computeSiteAvailInBox(bin.box(), grid);
            // A site that straddles a bin edge counts only its part inside the bin, so the capacity of a
            // bin never exceeds its area when the bin width is not a whole number of sites.
            int64_t capacity = 0;
            if (freeSites > 0) {
                std::vector<unsigned> r =
                    getSiteIndexRange(bin.box().xl(), bin.box().yl(), bin.box().xh() - 1, bin.box().yh() - 1);
                // Example: sites 10 wide, bin x from 0 to 25: sites 0 and 1 add 10 each while site
                // 2, over 20 to 30, adds only 5.
                for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
                    int rowYl = rb.yl() + int(iy) * rowHeight;
                    int64_t h = overlapLength(rowYl, rowYl + rowHeight, bin.box().yl(), bin.box().yh());
                    std::vector<bool> const& flags = grid[iy];
                    int64_t w = 0;
                    for (unsigned ix = r[0]; ix <= r[1]; ++ix) {
                        if (flags[ix]) continue;
                        if (ix == r[0] || ix == r[1]) {
                            int sxl = rb.xl() + int(ix) * siteWidth;
                            w += overlapLength(sxl, sxl + siteWidth, bin.box().xl(), bin.box().xh());
                        } else {
                            w += siteWidth;
                        }
                    }
                    capacity += w * h;
                }
            }
            bin.setCapacity(capacity);
            vexaAssertMsg(bin.capacity() <= bin.area(),
                          "capacity of a bin is larger than its area: %ld > %ld at (%u, %u)",
                          long(bin.capacity()), long(bin.area()), bin.ix(), bin.iy());
            bin.setPinCapacity(freeSites);
            // After the last column the walk returns to the left edge of the next row of bins;
            // otherwise it steps one bin right.
            if (bin.ix() + 1 == nx) {
                x0 = area.xl();
                y0 += binH;
            } else {
                x0 += binW;
            }
        }
    }
}

void AlgoDB::initSubRows() {
    m_subRowMap.set(placeDB());
}

void AlgoDB::initBinRows() {
    m_binRowMap.set(*this);
}

unsigned AlgoDB::getSiteIndex(Direction1DType d, int c) const {
    Box<int> const& rb = placeDB().rowBbox();
    int lo = rb.low(d), hi = rb.high(d);
    if (c <= lo) return 0;
    // Requires a non-empty grid in d: with no sites, m_siteNum[d] - 1 does not give a valid index.
    if (c >= hi) return m_siteNum[d] - 1;
    int step = d == kX ? placeDB().siteWidth() : placeDB().rowHeight();
    // When the row box is not a whole number of steps, its last partial step would index one past the grid.
    return std::min(unsigned((int64_t(c) - lo) / step), m_siteNum[d] - 1);
}

std::pair<unsigned, unsigned> AlgoDB::getSiteIndexRange(Direction1DType d, int a, int b) const {
    Box<int> const& rb = placeDB().rowBbox();
    // b is the last coordinate inside, so a range of one coordinate (a box one unit wide) is not empty.
    if (std::max(a, rb.low(d)) <= std::min<int64_t>(b, int64_t(rb.high(d)) - 1))
        return {getSiteIndex(d, a), getSiteIndex(d, b)};
    // An empty range is returned with first greater than second, which callers test: with the row
    // box x over [0, 100), a = 100 and b = 120 compare 100 > 99 and give {m_siteNum, 0}.
    return {m_siteNum[d], 0};
}

std::vector<unsigned> AlgoDB::getSiteIndexRange(int xl, int yl, int xh, int yh) const {
    std::pair<unsigned, unsigned> ry = getSiteIndexRange(kY, yl, yh);
    std::pair<unsigned, unsigned> rx = getSiteIndexRange(kX, xl, xh);
    return {rx.first, rx.second, ry.first, ry.second};
}

int AlgoDB::getSitePosByIndex(Direction1DType d, unsigned i) const {
    int step = d == kX ? placeDB().siteWidth() : placeDB().rowHeight();
    return int(i) * step + placeDB().rowBbox().low(d);
}

std::vector<unsigned> AlgoDB::getBinIndexRange(BinType t, int xl, int yl, int xh, int yh) const {
    return {getBinIndex2D(t, kX, xl), getBinIndex2D(t, kX, xh), getBinIndex2D(t, kY, yl),
            getBinIndex2D(t, kY, yh)};
}

Bin const& AlgoDB::getBin(BinType t, int x, int y) const {
    BinMap const& map = m_binMaps[t];
    // The flat index is the y index times the number of columns plus the x index, both clamped to
    // the map.
    return map.getBin(getBinIndex2D(t, kY, y) * map.dimension(kX) + getBinIndex2D(t, kX, x));
}

Bin& AlgoDB::getBin(BinType t, int x, int y) {
    BinMap& map = m_binMaps[t];
    return map.getBin(getBinIndex2D(t, kY, y) * map.dimension(kX) + getBinIndex2D(t, kX, x));
}

long AlgoDB::computeSiteAvailInBox(Box<int> const& box, SiteGrid const& grid) const {
    // The box's far edges are exclusive, hence xh - 1 and yh - 1; the count is the unflagged sites
    // of the range.
    std::vector<unsigned> r = getSiteIndexRange(box.xl(), box.yl(), box.xh() - 1, box.yh() - 1);
    if (r[0] > r[1] || r[2] > r[3] || m_siteNum[kX] == 0 || m_siteNum[kY] == 0) return 0;
    long count = 0;
    for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
        std::vector<bool> const& flags = grid.at(iy);
        long used = std::count(flags.begin() + r[0], flags.begin() + r[1] + 1, true);
        count += long(r[1] - r[0] + 1) - used;
    }
    return count;
}

void AlgoDB::updateCellSiteUsedInBox(Box<int> const& box, SiteGrid& grid) const {
    std::vector<unsigned> r = getSiteIndexRange(box.xl(), box.yl(), box.xh() - 1, box.yh() - 1);
    if (r[0] > r[1] || r[2] > r[3] || m_siteNum[kX] == 0 || m_siteNum[kY] == 0) return;
    for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
        std::vector<bool>& flags = grid.at(iy);
        std::fill(flags.begin() + r[0], flags.begin() + r[1] + 1, true);
    }
}

void AlgoDB::updateCellSiteUsed(Node const& node, SiteGrid& grid) const {
    Box<int> const& rb = placeDB().rowBbox();
    // A node wholly outside the row box marks nothing.
    if (!overlap(node.xl(), node.xh(), rb.xl(), rb.xh()) || !overlap(node.yl(), node.yh(), rb.yl(), rb.yh()))
        return;
    ObsWraper<UpdateCellSiteUsedHelper> obs(placeDB(), *this, grid);
    obs(node);
}

// ---------------- sub-rows and bin rows ----------------

unsigned AlgoDB::getNearestSubRowIndexInRow(int x, unsigned row) const {
    std::vector<std::vector<unsigned>> const& rowLists = m_subRowMap.rowSubRows();
    // In a row with no sub-rows, the search widens one row at a time; the lower row is taken
    // first, and the upper one replaces it only when strictly nearer in x. It returns 4294967295
    // when no row has sub-rows.
    if (rowLists.at(row).empty()) {
        // A fully blocked row: take the nearest row that has sub-rows, the nearer sub-row in x on a tie.
        unsigned const none = 4294967295u;
        unsigned n = unsigned(rowLists.size());
        for (unsigned d = 1; d < n; ++d) {
            unsigned best = none;
            if (row >= d && !rowLists[row - d].empty()) best = getNearestSubRowIndexInRow(x, row - d);
            if (row + d < n && !rowLists[row + d].empty()) {
                unsigned up = getNearestSubRowIndexInRow(x, row + d);
                auto dist = [&](unsigned i) {
                    SubRow const& s = getSubRow(i);
                    return x < s.xl() ? int64_t(s.xl()) - x : (x > s.xh() ? int64_t(x) - s.xh() : 0);
                };
                if (best == none || dist(up) < dist(best)) best = up;
            }
            if (best != none) return best;
        }
        return none;
    }
    std::vector<unsigned> const& list = rowLists[row];
    // The walk below steps through ids from first to last, so a row's sub-rows are treated as
    // having consecutive ids in x order.
    unsigned first = list.front(), last = list.back();
    auto distance = [&](unsigned i) {
        SubRow const& s = getSubRow(i);
        if (x < s.xl()) return int64_t(s.xl()) - x;
        if (x > s.xh()) return int64_t(x) - s.xh();
        return int64_t(0);
    };
    if (first == last) return first;
    // With two or three sub-rows a linear scan is used; a tie goes right: first ending at 10, next
    // starting at 20 and x = 15 gives 5 and 5, so the second.
    if (last < first + 3) {
        if (x <= getSubRow(first).xh()) return first;
        for (unsigned i = first;; ++i) {
            if (x <= getSubRow(i + 1).xh() || i + 1 == last)
                return distance(i) >= distance(i + 1) ? i + 1 : i;
        }
    }
    unsigned lo = first, hi = last;
    // The distance falls and then rises along the row, so this finds the first sub-row whose
    // distance is less than its right neighbour's; equal distances move the search right.
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (distance(mid) < distance(mid + 1))
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}

unsigned AlgoDB::getNearestSubRowIndex(int x, int y) const {
    return getNearestSubRowIndexInRow(x, placeDB().getRowIndex(y));
}

unsigned AlgoDB::getBinRowIndexInSBin(Bin const& sbin, int x, int y) const {
    unsigned const none = 4294967295u;
    int rowHeight = placeDB().rowHeight();
    if (rowHeight <= 0) return none;
    // g is the row within the sbin: sbin bottom 100, rows 10 high and y = 135 give g = 3.
    int64_t g = (int64_t(y) - sbin.box().yl()) / rowHeight;
    HrchyList<unsigned> const& list = sbin.binRows();
    if (g < 0 || g >= int64_t(list.starts().size())) return none;
    unsigned gi = unsigned(g);
    // A start at or beyond s_largeIdx marks a row of the sbin with no bin rows.
    if (list.starts()[gi] >= HrchyList<unsigned>::s_largeIdx) return none;
    for (unsigned k = list.start(gi), e = list.getNextRowBeginIndex(gi); k < e; ++k) {
        unsigned br = list.elements()[k];
        if (getBinRow(br).box.contain(x, y)) return br;
    }
    return none;
}

unsigned AlgoDB::getBinRowIndex(int x, int y) const {
    return getBinRowIndexInSBin(getBin(kSBin, x, y), x, y);
}

unsigned AlgoDB::getSubRowIndex(int x, int y) const {
    unsigned br = getBinRowIndex(x, y);
    // The no-match value passes through unchanged.
    return br == 4294967295u ? br : getBinRow(br).subRowIndex;
}

unsigned AlgoDB::getSubRowIndexSafe(int x, int y) const {
    unsigned s = getSubRowIndex(x, y);
    // When no bin row contains the point, e.g. where a blockage breaks the row, the nearest
    // sub-row of y's row is used instead.
    return s == 4294967295u ? getNearestSubRowIndex(x, y) : s;
}

std::pair<unsigned, unsigned> AlgoDB::getBinRowIndexRangeInSBin(Bin const& sbin, int yl, int yh) const {
    int rowHeight = placeDB().rowHeight();
    HrchyList<unsigned> const& list = sbin.binRows();
    if (rowHeight <= 0) return {0, 0};
    // Both ends are clamped to the sbin's y span first; an invalid range comes back as {0, 0}.
    int64_t g0 = (int64_t(std::max(yl, sbin.box().yl())) - sbin.box().yl()) / rowHeight;
    int64_t g1 = (int64_t(std::min(yh, sbin.box().yh())) - sbin.box().yl()) / rowHeight;
    if (g0 < 0 || g0 >= int64_t(list.starts().size()) || g1 < g0) return {0, 0};
    return list.rowRange(unsigned(g0), unsigned(g1));
}

void AlgoDB::collectBinRows(Bin const& sbin, Box<int> const& box, std::vector<unsigned>& out) const {
    for (unsigned br : sbin.binRows().elements()) {
        Box<int> const& b = getBinRow(br).box;
        if (overlap(b.xl(), b.xh(), box.xl(), box.xh()) && overlap(b.yl(), b.yh(), box.yl(), box.yh()))
            out.push_back(br);
    }
}

std::vector<unsigned> AlgoDB::queryBinRows(Box<int> const& box) const {
    std::vector<unsigned> out;
    BinMap const& map = m_binMaps[kSBin];
    // With no sbins there is nothing to search.
    if (map.size() == 0) return out;
    std::vector<unsigned> r = getBinIndexRange(kSBin, box.xl(), box.yl(), box.xh(), box.yh());
    unsigned ix0 = r[0], ix1 = r[1], iy0 = r[2], iy1 = r[3];
    // Only the border bins can hold bin rows outside the box, so only they are filtered; the
    // interior bins lie wholly inside it and are taken whole.
    for (unsigned ix = ix0; ix <= ix1; ++ix) {
        collectBinRows(map.getBin(ix, iy0), box, out);
        collectBinRows(map.getBin(ix, iy1), box, out);
    }
    for (unsigned iy = iy0 + 1; iy < iy1; ++iy) {
        collectBinRows(map.getBin(ix0, iy), box, out);
        collectBinRows(map.getBin(ix1, iy), box, out);
    }
    for (unsigned iy = iy0 + 1; iy < iy1; ++iy) {
        for (unsigned ix = ix0 + 1; ix < ix1; ++ix) {
            std::vector<unsigned> const& e = map.getBin(ix, iy).binRows().elements();
            out.insert(out.end(), e.begin(), e.end());
        }
    }
    // Corner bins are visited twice, and every bin twice when the range is one bin wide or tall,
    // so repeats are removed.
    removeDuplicates(out);
    return out;
}

// ---------------- bin demand and bin cell lists ----------------

void AlgoDB::updateBinDemand(BinType t, Node const& node, bool remove) {
    Bin* bins = m_binMaps[t].bins().data();
    // A removal must be made at the position the node had when it was added, or the bins' sums
    // drift.
    int64_t sign = remove ? -1 : 1;
    forEachContribution(
        *this, t, node, [&](unsigned i, int64_t a) { bins[i].setDemand(bins[i].demand() + sign * a); },
        [&](unsigned i) {
            Bin& bin = bins[i];
            bin.setPinDemand(remove ? bin.pinDemand() - 1 : bin.pinDemand() + 1);
        });
}

void AlgoDB::setBinDemand(BinType t) {
    // Demand is rebuilt from zero over all movable nodes.
    m_binMaps[t].resetBinDemand();
    DemandPass pass;
    pass.addKind(*this, t, m_binMaps[t]);
    pass.run(placeDB());
}

void AlgoDB::setBinDemand() {
    // Both kinds are reset and then filled in one pass, so that each node is read once.
    m_binMaps[kBin].resetBinDemand();
    m_binMaps[kSBin].resetBinDemand();
    DemandPass pass;
    pass.addKind(*this, kBin, m_binMaps[kBin]);
    pass.addKind(*this, kSBin, m_binMaps[kSBin]);
    pass.run(placeDB());
}

void AlgoDB::checkBinDemand(BinType t) const {
    BinMap const& map = m_binMaps[t];
    // The recount uses forEachContribution for each node, apart from DemandPass's shared-column
    // path, so a mismatch in either shows up.
    std::vector<int64_t> vBinDemand(map.size(), 0);
    std::vector<unsigned> vBinPinDemand(map.size(), 0);
    for (auto it = placeDB().movableNodeBegin(); it.inRange(); ++it) {
        forEachContribution(
            *this, t, it.deref(), [&](unsigned i, int64_t a) { vBinDemand.at(i) += a; },
            [&](unsigned i) { ++vBinPinDemand.at(i); });
    }
    for (Bin const& bin : map.bins()) {
        vexaAssertMsg(vBinDemand[bin.index1D()] == bin.demand(), "%s %u (%u, %u) demand mismatch %lu != %lu",
                      binTypeName(t), bin.index1D(), bin.ix(), bin.iy(),
                      (unsigned long)vBinDemand[bin.index1D()], (unsigned long)bin.demand());
        vexaAssertMsg(vBinPinDemand[bin.index1D()] == bin.pinDemand(),
                      "%s %u (%u, %u) pin demand mismatch %lu != %lu", binTypeName(t), bin.index1D(),
                      bin.ix(), bin.iy(), (unsigned long)vBinPinDemand[bin.index1D()],
                      (unsigned long)bin.pinDemand());
    }
}

void AlgoDB::subtractAreaFromBin(Box<int> const& box, BinType t, BinMap& map) {
    std::vector<unsigned> r = getBinIndexRange(t, box.xl(), box.yl(), box.xh(), box.yh());
    for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
        for (unsigned ix = r[0]; ix <= r[1]; ++ix) {
            Bin& bin = map.getBin(ix, iy);
            int64_t a = overlapLength(box.xl(), box.xh(), bin.box().xl(), bin.box().xh()) *
                        overlapLength(box.yl(), box.yh(), bin.box().yl(), bin.box().yh());
            // Capacity is cut by the box's overlap with each bin and never goes below zero; pin
            // capacity is left as it is.
            bin.setCapacity(std::max<int64_t>(0, bin.capacity() - a));
        }
    }
}

void AlgoDB::clearBinNodes(BinType t, bool release) {
    for (Bin& bin : m_binMaps[t].bins()) {
        // Releasing swaps in an empty vector to free memory; otherwise clear keeps the capacity
        // for refilling.
        if (release)
            std::vector<unsigned>().swap(bin.nodes());
        else
            bin.nodes().clear();
    }
}

void AlgoDB::setBinNodes(BinType t) {
    clearBinNodes(t, false);
    if (m_binMaps[t].size() == 0) return;
    for (auto it = placeDB().movableNodeBegin(); it.inRange(); ++it) {
        Node const& node = it.deref();
        // The centre is found from a 64-bit sum so the addition cannot overflow: xl 3 and xh 8
        // give 5.
        int cx = int((int64_t(node.xl()) + node.xh()) >> 1);
        int cy = int((int64_t(node.yl()) + node.yh()) >> 1);
        // Each movable node goes in exactly one bin, the one holding its clamped centre, whatever
        // other bins it covers.
        getBin(t, cx, cy).nodes().push_back(node.id());
    }
}

}  // namespace vexa
