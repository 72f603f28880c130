/*
 * Legalizes cells row window by row window: setRowNodes lists each movable or fixed cell, or each
 * obstruction box of a blocking layer, in every row it reaches. Each window of numRows rows is
 * then sorted, handed to runLP or runDP, has its stored spans refreshed from the placed cells, and
 * is checked. Later windows see the cells the earlier ones moved. Coordinates go to site numbers
 * and back through the scale helpers, relative to siteOrigin. Cells that stay illegal collect in
 * m_failedNodes. collectFailNodes also disables their row entries by moving their ids past
 * numNodes.
 */
#include "vexa/rowplace/RowPlace.h"

#include <boost/timer/timer.hpp>
#include <cfloat>
#include <cstdlib>
#include <string>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/db/DrawPlaceExt.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

// Both differences are taken in 64 bits, so coordinates near the int limits cannot overflow the
// sum.
int64_t manhattanDistance(Point<int> const& a, Point<int> const& b) {
    return std::llabs(int64_t(a.x) - b.x) + std::llabs(int64_t(a.y) - b.y);
}

// With zero capacity, any demand counts as infinitely dense (DBL_MAX) and no demand as empty
// (0.0). For example, demand 30 on capacity 40 gives 0.75.
double densityOf(int64_t demand, int64_t capacity) {
    if (capacity == 0) return demand != 0 ? DBL_MAX : 0.0;
    return double(demand) / double(capacity);
}

}  // namespace

// A fixed entry sorts by its left edge, a movable one by the floor of its span midpoint. For
// example, movable [10,21] gives 15 and fixed [12,40] gives 12, so the fixed one comes first. Ties
// fall to initial x and then node id, so the order is total.
bool CompareByNodeInitPosX::operator()(NodeMapElement const& a, NodeMapElement const& b,
                                       PlaceDB const& db) const {
    Node const& na = db.node(a.nodeId);
    Node const& nb = db.node(b.nodeId);
    int64_t ka =
        na.status() == PlaceStatusEnum::FIXED ? a.span.low : (int64_t(a.span.low) + a.span.high) >> 1;
    int64_t kb =
        nb.status() == PlaceStatusEnum::FIXED ? b.span.low : (int64_t(b.span.low) + b.span.high) >> 1;
    if (ka != kb) return ka < kb;
    if (a.initX != b.initX) return a.initX < b.initX;
    return a.nodeId < b.nodeId;
}

RowPlace::RowPlace(AlgoDB* db, RowPlaceParam const& param)
    : m_algoDB(db), m_param(param), m_lpData(nullptr) {}

// Starts from a null database and default parameters before copying, so the LP-data pointer is
// already null when destroyLpData later sees it.
RowPlace::RowPlace(RowPlace const& other) : m_algoDB(nullptr), m_param(), m_lpData(nullptr) {
    copy(other);
}

RowPlace& RowPlace::operator=(RowPlace const& other) {
    if (this != &other) copy(other);
    return *this;
}

RowPlace::~RowPlace() {
    destroyLpData();
}

void RowPlace::copy(RowPlace const& other) {
    // LP data is per object: a copy never shares or takes it over.
    m_algoDB = other.m_algoDB;
    m_param = other.m_param;
    m_rowNodes = other.m_rowNodes;
    m_failedNodes = other.m_failedNodes;
    m_binRowUsedWidth = other.m_binRowUsedWidth;
}

void RowPlace::run() {
    std::string name = m_param.solverType;
    char fmt[256];
    // The doubled percent signs survive this formatting as %t and %w, which the boost timer fills
    // with CPU and wall time when it is destroyed at the end of run.
    vexaSPrint(INFO, fmt, "RowPlace %s takes %%t seconds CPU, %%w seconds real\n", name.c_str());
    boost::timer::auto_cpu_timer timer(fmt);

    setRowNodes();
    if (m_param.considerBinDensity) algoDB().setBinDemand(kBin);
    if (m_param.considerSBinDensity) algoDB().setBinDemand(kSBin);

    index_type n = index_type(algoDB().placeDB().rows().size());
    if (n > 0) {
        // A window of no rows would never advance.
        vexaAssertMsg(m_param.numRows >= 1, "numRows must be at least 1, got %d", m_param.numRows);
        index_type i = 0;
        do {
            // hi clamps the last window to the final row: with 10 rows and numRows 4, the windows
            // are [0,3], [4,7] and [8,9].
            index_type hi = std::min<index_type>(i + index_type(m_param.numRows), n) - 1;
            sortRowNodes(i, hi);
            // Solver values 0 to 3 go to runLP and 4 to 7 to runDP; anything else fails the
            // assertion.
            int v = int(m_param.solverType.value());
            double result = 0;
            if (v < 0) {
                vexaAssertFail("unknown SolverType");
            } else if (v <= 3) {
                result = runLP(i, hi, m_param.solverType);
            } else if (v <= 7) {
                result = runDP(i, hi, m_param.solverType);
            } else {
                vexaAssertFail("unknown SolverType");
            }
            // A window result of DBL_MAX ends the whole run; no partial placement is kept.
            if (result == DBL_MAX) {
                vexaPrintAssertMsg("0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                std::abort();
            }
            updateRowNodes(i, hi);
            // Flags 0x11 warn only at the first violation (0x1) and record every offender in
            // m_failedNodes (0x10).
            checkLegality(i, hi, 0x11);
            i += index_type(m_param.numRows);
        } while (i < n);
    }

    if (!m_failedNodes.empty()) {
        removeDuplicates(m_failedNodes);
        vexaPrint(WARN, "RowPlace finished with %lu failed cells\n", (unsigned long)m_failedNodes.size());
    }
    char label[256];
    vexaSPrint(NONE, label, "RowPlace %s", name.c_str());
    // The CPU times are stored before the timer's destructor prints them.
    PlaceMetrics& m = algoDB().lastPlaceMetrics(true);
    m.cpuTimes = timer.elapsed();
    algoDB().reportPlaceStats(m, true, label);
    std::fflush(stdout);
}

// Visits node ids 0 to numMovable + numFixed - 1, so movable and fixed cells must occupy the
// lowest ids. Resizing keeps whatever lists are already present.
void RowPlace::setRowNodes() {
    PlaceDB const& db = algoDB().placeDB();
    m_rowNodes.resize(db.rows().size());
    unsigned numCells = db.numMovable() + db.numFixed();
    for (unsigned k = 0; k < numCells; ++k) {
        Node const& node = db.node(k);
        if (db.macros().empty()) {
            constructRowNodeMap(node, node);
            continue;
        }
        // Obstruction boxes are relative to the cell's lower-left corner and are shifted to die
        // coordinates below. Only layers in blockingLayers count, so a cell with none of them is
        // listed by its full box.
        auto const& obs = db.macroObs(node);
        bool matched = false;
        for (auto const& entry : obs) {
            if (db.blockingLayers().count(entry.first) == 0) continue;
            matched = true;
            for (Box<int> const& b : entry.second) {
                constructRowNodeMap(node, Box<int>(b.xl() + node.xl(), b.yl() + node.yl(), b.xh() + node.xl(),
                                                   b.yh() + node.yl()));
            }
        }
        if (!matched) constructRowNodeMap(node, node);
    }
    m_failedNodes.clear();
}

void RowPlace::constructRowNodeMap(Node const& node, Box<int> const& box) {
    PlaceDB const& db = algoDB().placeDB();
    // Under strategy 1, movable multi-row cells get no row entries at all, so no window sorts,
    // solves, updates or checks them here.
    if (m_param.multiRowMovableStrategy == 1 && node.status() != PlaceStatusEnum::FIXED &&
        node.multiRowAttr() != 0)
        return;
    if (db.rows().empty()) return;
    // A fixed box stands in every row it reaches into, as the sub-rows and the legality check see it.
    auto range = node.status() == PlaceStatusEnum::FIXED ? rowsOverlapping(db, box.yl(), box.yh())
                                                         : db.getRowIndexRange(box.yl(), box.yh());
    // An entry is added only where the box really overlaps the row in both x and y, so a row range
    // that runs one row too wide adds nothing extra.
    for (unsigned r = range.first; r <= range.second; ++r) {
        Row const& row = db.row(r);
        if (overlap(row.xl(), row.xh(), box.xl(), box.xh()) &&
            overlap(row.yl(), row.yh(), box.yl(), box.yh())) {
            m_rowNodes.at(r).emplace_back(node.id(), node.initPos().x, Interval<int>(box.xl(), box.xh()));
        }
    }
}

void RowPlace::sortRowNodes(index_type rowL, index_type rowH) {
    if (rowL > rowH) return;
    PlaceDB const& db = algoDB().placeDB();
    CompareNodeWraper<CompareByNodeInitPosX> cmp(db);
    for (index_type r = rowL; r <= rowH; ++r) {
        std::vector<NodeMapElement>& list = m_rowNodes[r];
        if (list.empty()) continue;
        std::sort(list.begin(), list.end(), cmp);
        // Overlapping fixed neighbours are merged so that they act as one obstacle.
        for (std::size_t k = 1; k < list.size(); ++k) {
            NodeMapElement& prev = list[k - 1];
            NodeMapElement& cur = list[k];
            // Along a run of consecutive fixed or dummy entries, each one's right end grows to the
            // furthest right end so far. For example, [0,50] followed by [30,40] turns the second
            // into [30,50].
            if (isFixedOrDummy(db.node(prev.nodeId)) && isFixedOrDummy(db.node(cur.nodeId))) {
                cur.span.high = std::max(cur.span.high, prev.span.high);
                if (cur.span.low < prev.span.low) prev.span.low = cur.span.low;
            }
        }
    }
}

void RowPlace::sortRowNodes() {
    if (m_rowNodes.empty()) return;
    sortRowNodes(0, index_type(m_rowNodes.size() - 1));
}

// Returns the x range in which the cell's left edge may go: a point for fixed or dummy cells, and
// otherwise the part of the row within the maximum displacement, or the current x when dense bins
// freeze the cell.
Interval<int> RowPlace::computeMoveBound(NodeMapElement const& elem, Row const& row,
                                         RowPlaceSolver const& solver) const {
    PlaceDB const& db = algoDB().placeDB();
    Node const& node = db.node(elem.nodeId);
    if (isFixedOrDummy(node)) {
        // Casting to unsigned sends negative solver values to the span branch together with the
        // runDP values 4 to 7.
        int p = unsigned(solver.value()) <= 3u ? node.xl() : elem.span.low;
        return Interval<int>(p, p);
    }
    // Displacement is Manhattan, so the vertical shift already taken uses up part of the x budget.
    // For example, maxDisplace 100 with y moved by 30 leaves 70.
    int64_t budget = int64_t(db.maxDisplace()) - std::llabs(int64_t(node.yl()) - node.initPos().y);
    int64_t w = node.width();
    int64_t lo = std::max<int64_t>(row.xl(), node.initPos().x - budget);
    // Pulls a bound back so that the whole cell fits before row.xh(). For example, init x 500 and
    // budget 70 give hi 570; with row end 560 and width 20, hi becomes 540.
    if (lo + w > row.xh()) lo = row.xh() - w;
    int64_t hi = std::max<int64_t>(row.xl(), node.initPos().x + budget);
    if (hi + w > row.xh()) hi = row.xh() - w;

    // If both densities are enabled, the smaller bins (kSBin) are the ones tested.
    if (m_param.considerBinDensity || m_param.considerSBinDensity) {
        BinType type = m_param.considerSBinDensity ? kSBin : kBin;
        auto const& history = algoDB().placeMetrics();
        // Nothing measured yet: no threshold to freeze against.
        if (!history.empty() && !history.back().abuPerGamma[type].empty() &&
            !history.back().apuPerGamma[type].empty()) {
            // Thresholds are the latest recorded area and pin utilizations of that bin type,
            // scaled by densityThresholdRatio.
            double t1 = history.back().abuPerGamma[type].back() * m_param.densityThresholdRatio;
            double t2 = history.back().apuPerGamma[type].back() * m_param.densityThresholdRatio;
            // The box shrunk by one on each side picks only the bins inside the cell, not the
            // neighbours its edges merely touch. The result holds x low, x high, y low, y high.
            std::vector<unsigned> r =
                algoDB().getBinIndexRange(type, node.xl() + 1, node.yl() + 1, node.xh() - 1, node.yh() - 1);
            BinMap const& map = algoDB().binMap(type);
            bool freeze = false;
            for (unsigned iy = r.at(2); iy <= r.at(3) && !freeze; ++iy) {
                for (unsigned ix = r.at(0); ix <= r.at(1); ++ix) {
                    Bin const& bin = map.getBin(ix, iy);
                    if (densityOf(bin.demand(), bin.capacity()) > t1 ||
                        densityOf(bin.pinDemand(), bin.pinCapacity()) > t2) {
                        freeze = true;
                        break;
                    }
                }
            }
            // A cell over any overfull bin keeps its current x, however wide the budget.
            if (freeze) return Interval<int>(node.xl(), node.xl());
        }
    }
    return Interval<int>(int(lo), int(hi));
}

Interval<int> RowPlace::computeScaledMoveBound(NodeMapElement const& elem, Row const& row,
                                               RowPlaceSolver const& solver) const {
    Interval<int> b = computeMoveBound(elem, row, solver);
    Interval<int> sites(scalePosToSiteNum(b.low), scalePosToSiteNum(b.high));
    // A low end between two sites rounds up: rounding it down would let the solver take a site beyond the
    // maximum displacement, which the window's check then stops the run for. A bound of one point off the
    // grid (a fixed or frozen cell) keeps its site.
    if (scaleSiteNumToPos(sites.low) < b.low && sites.low < sites.high) ++sites.low;
    return sites;
}

// Sites count from the left of the row bounding box, or from the die's left edge when there are no
// rows.
RowPlace::coordinate_type RowPlace::siteOrigin() const {
    PlaceDB const& db = algoDB().placeDB();
    return db.rows().empty() ? db.dieArea().xl() : db.rowBbox().xl();
}

// Integer division truncates toward zero, so a position between two sites maps to the lower one
// when it lies right of the origin.
RowPlace::coordinate_type RowPlace::scalePosToSiteNum(coordinate_type x) const {
    return coordinate_type((int64_t(x) - siteOrigin()) / algoDB().placeDB().siteWidth());
}

RowPlace::coordinate_type RowPlace::scaleDistanceToSiteNum(long d) const {
    return coordinate_type(int64_t(d) / algoDB().placeDB().siteWidth());
}

// Widths round up, so a cell of width 25 with site width 10 takes 3 sites.
RowPlace::coordinate_type RowPlace::scaleWidthToSiteNum(long w) const {
    return coordinate_type(ceilDiv(int64_t(w), algoDB().placeDB().siteWidth()));
}

RowPlace::coordinate_type RowPlace::scaleSiteNumToPos(coordinate_type s) const {
    return coordinate_type(int64_t(s) * algoDB().placeDB().siteWidth() + siteOrigin());
}

RowPlace::coordinate_type RowPlace::scaleSiteNumToDistance(coordinate_type s) const {
    return coordinate_type(int64_t(s) * algoDB().placeDB().siteWidth());
}

// Tells whether row is the row in which the window first meets the node. For a fixed cell, that is
// any row whose y range, ends included, holds its bottom; for a movable one, the row sharing its
// bottom. A node that starts below the window is met first in firstRow.
bool RowPlace::firstVisited(Node const& node, index_type row, index_type firstRow) const {
    PlaceDB const& db = algoDB().placeDB();
    Row const& r = db.row(row);
    if (isFixedOrDummy(node)) {
        if (r.yl() <= node.yl() && node.yl() <= r.yh()) return true;
    } else if (node.yl() == r.yl()) {
        return true;
    }
    return node.yl() < db.row(firstRow).yl() && row == firstRow;
}

// The y range starts as the window's rows and grows to cover the movable multi-row cells listed in
// them. That way their entries in rows outside the window also get the new x.
void RowPlace::updateRowNodes(index_type rowL, index_type rowH) {
    PlaceDB const& db = algoDB().placeDB();
    int lo = db.row(rowL).yl();
    int hi = db.row(rowH).yh();
    if (rowL <= rowH) {
        for (index_type r = rowL; r <= rowH; ++r) {
            for (NodeMapElement const& e : m_rowNodes.at(r)) {
                if (isDisabled(e)) continue;
                Node const& node = db.node(e.nodeId);
                if (!isFixedOrDummy(node) && node.multiRowAttr() != 0) {
                    lo = std::min(lo, node.yl());
                    hi = std::max(hi, node.yh());
                }
            }
        }
        if (db.params().drawPlace) {
            Box<int> const& win = db.params().drawWindow;
            for (index_type r = rowL; r <= rowH; ++r) {
                Row const& row = db.row(r);
                if (overlap(row.xl(), row.xh(), win.xl(), win.xh()) &&
                    overlap(row.yl(), row.yh(), win.yl(), win.yh())) {
                    char fileName[64];
                    vexaSPrint(NONE, fileName, "RowPlace%lu.png", (unsigned long)rowL);
                    RowDPDrawerExt ext(&m_rowNodes, rowL, rowH, win);
                    PlaceDrawer drawer(algoDB(), &ext, 0);
                    drawer.run(fileName, PlaceDrawer::FileFormat(3));
                    // Only one image is drawn per window, named after its first row, however many
                    // of its rows meet the draw window.
                    break;
                }
            }
        }
    }
    // Each movable entry keeps its stored width and moves to the cell's placed x. Fixed entries
    // keep their span, including any widening done in sortRowNodes.
    auto range = db.getRowIndexRange(lo, hi);
    for (index_type r = range.first; r <= range.second; ++r) {
        for (NodeMapElement& e : m_rowNodes.at(r)) {
            if (isDisabled(e)) continue;
            Node const& node = db.node(e.nodeId);
            if (isFixedOrDummy(node)) continue;
            int w = e.span.high - e.span.low;
            e.span.low = node.xl();
            e.span.high = node.xl() + w;
        }
    }
}

// Walks each row's sorted entries. It tracks li as the nearest earlier entry that is not a
// recorded offender and tests each entry against it for overlap. Flags: 0x1 warns at the first
// violation of each kind, 0x4 warns at every one, exactly 1 returns false at the first, 0x2
// asserts, and 0x10 records offenders.
bool RowPlace::checkLegality(index_type rowL, index_type rowH, int flags) {
    if (rowL > rowH) return true;
    PlaceDB const& db = algoDB().placeDB();
    uint64_t numOverlaps = 0, numAlign = 0;
    for (index_type r = rowL; r <= rowH; ++r) {
        std::vector<NodeMapElement> const& list = m_rowNodes.at(r);
        Row const& row = db.row(r);
        if (list.empty()) continue;
        std::size_t li = 0;
        for (std::size_t ci = 0; ci < list.size(); ++ci) {
            NodeMapElement const& cur = list[ci];
            if (isDisabled(cur)) continue;
            Node const& node = db.node(cur.nodeId);
            // The maximum displacement check runs on every enabled entry, fixed ones included, and
            // it runs whatever the flags are.
            vexaAssertMsg(
                manhattanDistance(ll(node), node.initPos()) <= algoDB().placeDB().maxDisplace(),
                "max displacement violation detected at row %u on node %u@(%d,%d), initially @(%d,%d)", r,
                node.id(), node.xl(), node.yl(), node.initPos().x, node.initPos().y);
            if (ci == 0) continue;
            while (true) {
                NodeMapElement const& left = list[li];
                // Two fixed entries may overlap without counting as a violation.
                if (!isDisabled(left) &&
                    !(db.node(left.nodeId).status() == PlaceStatusEnum::FIXED &&
                      node.status() == PlaceStatusEnum::FIXED) &&
                    left.span.high > cur.span.low) {
                    ++numOverlaps;
                    if (((flags & 0x1) && numOverlaps == 1) || (flags & 0x4)) {
                        vexaPrint(WARN, "overlap detected at row %u between node %u@(%d,%d) and %u@(%d,%d)\n",
                                  r, left.nodeId, left.span.low, left.span.high, cur.nodeId, cur.span.low,
                                  cur.span.high);
                    }
                    if (flags == 1) return false;
                    if (flags & 0x2) vexaAssert(0);
                    // Of an overlapping pair, the movable cell is recorded: the left one when the
                    // current cell is fixed, otherwise the current one.
                    if (flags & 0x10)
                        m_failedNodes.push_back(node.status() == PlaceStatusEnum::FIXED ? left.nodeId
                                                                                        : cur.nodeId);
                }
                // An offender just recorded must not serve as the left neighbour of the next cell.
                if (m_failedNodes.empty()) {
                    li = ci;
                    break;
                }
                unsigned f = m_failedNodes.back();
                // If the current cell was just recorded, li stays, so the next cell is compared
                // with the same left neighbour.
                if (f != left.nodeId) {
                    if (f != cur.nodeId) li = ci;
                    break;
                }
                // The left neighbour was itself recorded. This walks back past earlier entries
                // that match the preceding failures in reverse order, and rechecks the current
                // cell against the first entry that is not one of them. If every earlier entry
                // matches, the current cell becomes the new left neighbour.
                std::size_t fi = m_failedNodes.size() - 1;
                std::size_t k = li;
                bool recheck = false;
                while (true) {
                    if (k == 0) break;
                    --k;
                    if (fi == 0 || list[k].nodeId != m_failedNodes[fi - 1]) {
                        recheck = true;
                        break;
                    }
                    --fi;
                }
                if (!recheck) {
                    li = ci;
                    break;
                }
                li = k;
            }
        }
        for (NodeMapElement const& e : list) {
            if (isDisabled(e)) continue;
            Node const& node = db.node(e.nodeId);
            // Alignment is tested once per cell, in the row its bottom sits on, and it applies to
            // every enabled cell in that row, single-row ones too.
            if (node.yl() != row.yl() || algoDB().checkPowerLineAlignment(node, row)) continue;
            ++numAlign;
            if (((flags & 0x1) && numAlign == 1) || (flags & 0x4)) {
                vexaPrint(
                    WARN,
                    "row alignment violation of multi-row cells detected at row %u for node %u @(%d, %d)\n",
                    r, node.id(), node.xl(), node.yl());
            }
            if (flags == 1) return false;
            if (flags & 0x2) vexaAssert(0);
            if (flags & 0x10) m_failedNodes.push_back(node.id());
        }
    }
    if (numOverlaps) vexaPrint(WARN, "detect %lu overlapping pairs of cells\n", (unsigned long)numOverlaps);
    if (numAlign) vexaPrint(WARN, "detect %lu power line alignment violations\n", (unsigned long)numAlign);
    // Returns true only when neither an overlap nor an alignment violation was found in rows rowL
    // to rowH.
    return numOverlaps == 0 && numAlign == 0;
}

// Returns how much the deduplicated failed list grew. flags picks the cells tested: 0x1 for
// single-row cells and 0x2 for multi-row ones.
uint64_t RowPlace::collectFailNodes(index_type rowL, index_type rowH, unsigned char flags, double threshold) {
    PlaceDB const& db = algoDB().placeDB();
    std::size_t before = m_failedNodes.size();
    // The widths are reset only for the window's bin rows; the widths of other bin rows are left
    // as they were.
    m_binRowUsedWidth.resize(algoDB().numBinRows(), 0);
    if (rowL <= rowH) {
        BinRowMap const& brm = algoDB().binRowMap();
        for (index_type r = rowL; r <= rowH; ++r)
            for (unsigned b : brm.binRowsOfRow(r)) m_binRowUsedWidth.at(b) = 0;
        for (index_type r = rowL; r <= rowH; ++r) {
            Row const& row = db.row(r);
            for (NodeMapElement const& e : m_rowNodes.at(r)) {
                if (isDisabled(e)) continue;
                Node const& node = db.node(e.nodeId);
                if (node.status() == PlaceStatusEnum::FIXED) continue;
                int x = node.xl();
                while (x < node.xh()) {
                    // Probing one unit inside the cell edge and row bottom avoids picking the bin
                    // row that merely touches that point. Each step then jumps one bin row width
                    // to the right and charges only the overlapping width.
                    unsigned b = algoDB().getBinRowIndex(x + 1, row.yl() + 1);
                    if (b == 4294967295u) break;  // no bin row to charge here
                    BinRow const& br = algoDB().getBinRow(b);
                    m_binRowUsedWidth.at(b) +=
                        std::max(0, std::min(br.xh(), node.xh()) - std::max(br.xl(), node.xl()));
                    int step = br.xh() - br.xl();
                    if (step <= 0) break;
                    x += step;
                }
            }
        }
        double const eps = DBL_EPSILON;
        unsigned const numNodes = db.numNodes();
        for (index_type r = rowL; r <= rowH; ++r) {
            for (NodeMapElement& e : m_rowNodes.at(r)) {
                if (isDisabled(e)) continue;
                Node const& node = db.node(e.nodeId);
                if (isFixedOrDummy(node)) continue;
                bool multi = node.multiRowAttr() != 0;
                if (!((multi && (flags & 0x2)) || (!multi && (flags & 0x1)))) continue;
                double util = 0;
                for (unsigned b : algoDB().queryBinRows(node)) {
                    BinRow const& br = algoDB().getBinRow(b);
                    // The epsilon keeps a zero-width bin row from dividing 0 by 0. For example,
                    // 120 used on a 100-wide bin row gives about 1.2, which exceeds a threshold of
                    // 1.0.
                    util = std::max(util, (m_binRowUsedWidth.at(b) + eps) / (br.xh() - br.xl() + eps));
                }
                if (util > threshold) {
                    m_failedNodes.push_back(e.nodeId);
                    // Adding numNodes takes the entry out of later checks, updates and width sums,
                    // and the real id is still nodeId - numNodes.
                    e.nodeId += numNodes;
                }
            }
        }
    }
    removeDuplicates(m_failedNodes);
    return uint64_t(m_failedNodes.size()) - before;
}

}  // namespace vexa
