#include "apps/placer/Preflight.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/placer/Failure.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Units.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

namespace {

// The dynamic program stops at an overlap of more sites than this between a cell and its left neighbour.
int const kMaxDpOverlapSites = 100;

// What legalizes such a placement: the default flow of --align, or any flow that starts with region
// assignment.
char const* const kLegalize =
    "legalize it first: run with --align and without --flow, or start the flow with RegionAssign";
char const* const kLegalizeAligned =
    "legalize it first: leave out --flow, or start the flow with RegionAssign";
// Region assignment leaves cells of a bin row overlapping; the displacement LP orders them at any overlap.
char const* const kRemoveOverlaps =
    "run RowPlace,solverType=MCF_DISP before it, which removes overlaps of any size";

std::string plural(unsigned long n, char const* one, char const* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool fixedOrDummy(vexa::Node const& n) {
    return n.status() == vexa::PlaceStatusEnum::FIXED || n.status() == vexa::PlaceStatusEnum::DUMMY_FIXED;
}

}  // namespace

void checkAlignedDisplacement(vexa::AlgoDB const& algo) {
    vexa::PlaceDB const& db = algo.placeDB();
    int64_t const limit = db.maxDisplace();
    unsigned long count = 0;
    unsigned worst = 0;
    int64_t worstDisp = -1;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        int64_t d = std::llabs(int64_t(n.xl()) - n.initPos().x) + std::llabs(int64_t(n.yl()) - n.initPos().y);
        if (d <= limit) continue;
        ++count;
        if (d > worstDisp) worst = id, worstDisp = d;
    }
    if (count == 0) return;
    throw Failure(
        "--align leaves " + plural(count, "cell", "cells") + " beyond the maximum displacement of " +
        std::to_string(db.displacementInFileUnits(limit)) + ", the farthest " + db.nodeName(worst) + " at " +
        vexa::unitsText(worstDisp, db.unitDecimals()) + " from its initial position; raise --max-disp to " +
        std::to_string(db.displacementInFileUnits(worstDisp)) + " or more");
}

void checkRowPlaceInput(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step, std::string const& stepText,
                        DpRemedy remedy) {
    int const solver = int(step.solverType.value());
    // A window of one row holds no dynamic program; more than two are refused with the flow text.
    if (solver < 4 || solver > 7 || step.numRows != 2) return;

    // The row lists exactly as the run builds and sorts them for each two-row window, so that what is
    // measured here is what the program meets.
    vexa::PlaceDB const& db = algo.placeDB();
    vexa::RowPlace rp(&algo, step);
    rp.setRowNodes();
    vexa::CompareNodeWraper<vexa::CompareByNodeInitPosX> order(db);
    std::vector<unsigned> offenders;
    unsigned worst = 0, worstLeft = 0;
    int worstOv = -1;
    unsigned const numRows = unsigned(db.rows().size());
    for (unsigned lo = 0; lo + 1 < numRows; lo += 2) {
        rp.sortRowNodes(lo, lo + 1);
        for (unsigned r = lo; r <= lo + 1; ++r) {
            std::vector<vexa::NodeMapElement>& list = rp.rowNodes().at(r);
            std::sort(list.begin(), list.end(), order);
            for (std::size_t k = 0; k < list.size(); ++k) {
                vexa::NodeMapElement const& cur = list[k];
                bool const prevFixed = k == 0 || fixedOrDummy(db.node(list[k - 1].nodeId));
                if (prevFixed && fixedOrDummy(db.node(cur.nodeId))) continue;
                int const edge = k == 0 ? db.row(r).xl() : list[k - 1].span.high;
                int ov = rp.scaleDistanceToSiteNum(long(edge) - cur.span.low);
                if (ov <= kMaxDpOverlapSites) continue;
                offenders.push_back(cur.nodeId);
                if (ov > worstOv) {
                    worstOv = ov;
                    worst = cur.nodeId;
                    worstLeft = k == 0 ? UINT32_MAX : list[k - 1].nodeId;
                }
            }
        }
    }
    if (offenders.empty()) return;
    vexa::removeDuplicates(offenders);
    std::string example =
        worstLeft == UINT32_MAX
            ? db.nodeName(worst) + " starts " + std::to_string(worstOv) + " sites left of its row"
            : db.nodeName(worst) + " overlaps " + db.nodeName(worstLeft) + " by " + std::to_string(worstOv) +
                  " sites";
    std::string const who = offenders.size() == 1
                                ? std::string("1 cell overlaps its left neighbour")
                                : std::to_string(offenders.size()) + " cells overlap their left neighbours";
    throw Failure("cannot run " + stepText + ": " + who + " by more than the " +
                  std::to_string(kMaxDpOverlapSites) + " sites the dynamic program takes (" + example +
                  "); " +
                  (remedy == DpRemedy::kLegalize          ? kLegalize
                   : remedy == DpRemedy::kLegalizeAligned ? kLegalizeAligned
                                                          : kRemoveOverlaps));
}

bool isLpRowPlace(vexa::AlgoParam const& step) {
    if (step.algo() != "RowPlace") return false;
    int const solver = int(static_cast<vexa::RowPlaceParam const&>(step).solverType.value());
    return solver == vexa::RowPlaceSolverEnum::MCF_WL || solver == vexa::RowPlaceSolverEnum::MCF_DISP;
}

bool lpWindowsSolvable(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step, std::string& why) {
    vexa::PlaceDB const& db = algo.placeDB();
    unsigned const numRows = unsigned(db.rows().size());
    if (numRows == 0 || step.numRows < 1)
        return true;  // the run has no window, or stops with its own message
    vexa::RowPlace rp(&algo, step);
    rp.setRowNodes();
    int const strategy = step.multiRowMovableStrategy;
    int64_t const areaXl = db.rowBbox().xl();
    int64_t const W = db.siteWidth();
    auto disabled = [&](vexa::NodeMapElement const& e) { return e.nodeId >= db.numNodes(); };

    // Per window: the bounds of each cell's site, and for each row its cells in order with the sites each
    // needs before the next. The least placement that keeps the order then has every cell as far left as the
    // cells before it and its lower bound allow; the window has a solution exactly when no cell of it ends
    // beyond its upper bound.
    std::vector<unsigned> var(db.numNodes(), UINT32_MAX);
    std::vector<int64_t> lb, ub;
    std::vector<unsigned> cellOf;
    std::vector<std::vector<std::pair<unsigned, int64_t>>> order;  // per row: (variable, width in sites)
    for (unsigned lo = 0; lo < numRows; lo += unsigned(step.numRows)) {
        unsigned const hi = std::min(lo + unsigned(step.numRows), numRows) - 1;
        rp.sortRowNodes(lo, hi);
        int const rowYL = db.row(lo).yl(), rowYH = db.row(hi).yh();
        for (unsigned c : cellOf) var[c] = UINT32_MAX;
        lb.clear(), ub.clear(), cellOf.clear(), order.assign(hi - lo + 1, {});
        for (unsigned r = lo; r <= hi; ++r) {
            std::vector<vexa::NodeMapElement> const& list = rp.rowNodes().at(r);
            for (vexa::NodeMapElement const& e : list) {
                if (disabled(e)) continue;
                vexa::Node const& n = db.node(e.nodeId);
                if (fixedOrDummy(n) || var[e.nodeId] != UINT32_MAX) continue;
                bool const inside = n.yl() >= rowYL && n.yh() <= rowYH;
                bool const reaches = strategy == 2 && std::max(n.yl(), rowYL) <= std::min(n.yh(), rowYH);
                vexa::Interval<int> b(rp.scalePosToSiteNum(e.span.low), rp.scalePosToSiteNum(e.span.low));
                if (inside || reaches) b = rp.computeScaledMoveBound(e, db.row(r), step.solverType);
                var[e.nodeId] = unsigned(lb.size());
                lb.push_back(b.low), ub.push_back(b.high), cellOf.push_back(e.nodeId);
            }
            // A fixed cell bounds the cells right beside it in the row.
            for (std::size_t k = 0; k < list.size(); ++k) {
                vexa::NodeMapElement const& f = list[k];
                if (disabled(f) || !fixedOrDummy(db.node(f.nodeId))) continue;
                if (k > 0 && !disabled(list[k - 1]) && var[list[k - 1].nodeId] != UINT32_MAX) {
                    vexa::NodeMapElement const& left = list[k - 1];
                    int64_t& u = ub[var[left.nodeId]];
                    u = std::min<int64_t>(
                        u, rp.scalePosToSiteNum(f.span.low - (left.span.high - left.span.low)));
                }
                if (k + 1 < list.size() && !disabled(list[k + 1]) && var[list[k + 1].nodeId] != UINT32_MAX) {
                    int64_t& l = lb[var[list[k + 1].nodeId]];
                    l = std::max<int64_t>(l, vexa::ceilDiv(int64_t(f.span.high) - areaXl, W));
                }
            }
            for (vexa::NodeMapElement const& e : list)
                if (!disabled(e) && var[e.nodeId] != UINT32_MAX)
                    order[r - lo].emplace_back(var[e.nodeId],
                                               rp.scaleDistanceToSiteNum(long(e.span.high) - e.span.low));
        }
        // Cells of several rows tie the rows together, so the cells are taken in an order that every row
        // agrees with (the rows sort by one key): each cell after all the cells before it in any of its rows.
        std::vector<std::vector<std::pair<unsigned, int64_t>>> next(lb.size());  // (cell after, sites needed)
        std::vector<unsigned> before(lb.size(), 0);
        for (auto const& row : order)
            for (std::size_t k = 1; k < row.size(); ++k) {
                next[row[k - 1].first].emplace_back(row[k].first, row[k - 1].second);
                ++before[row[k].first];
            }
        std::vector<int64_t> x(lb);
        std::vector<unsigned> ready;
        for (unsigned v = 0; v < lb.size(); ++v)
            if (before[v] == 0) ready.push_back(v);
        std::size_t done = 0;
        while (!ready.empty()) {
            unsigned const v = ready.back();
            ready.pop_back();
            ++done;
            if (x[v] > ub[v]) {
                why = "rows (" + std::to_string(lo) + ", " + std::to_string(hi) +
                      ") hold more than their free sites can take in order within the maximum displacement "
                      "(cell " +
                      db.nodeName(cellOf[v]) + ")";
                return false;
            }
            for (auto const& n : next[v]) {
                x[n.first] = std::max(x[n.first], x[v] + n.second);
                if (--before[n.first] == 0) ready.push_back(n.first);
            }
        }
        if (done < lb.size()) {
            why =
                "rows (" + std::to_string(lo) + ", " + std::to_string(hi) + ") order their cells in two ways";
            return false;
        }
    }
    return true;
}

}  // namespace placer
