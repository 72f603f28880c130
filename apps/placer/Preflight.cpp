/*
 * Checks run on the placement before any step. checkAlignedDisplacement measures every listed cell
 * with displacement() and reports the farthest one over the limit. checkRowPlaceInput rebuilds the
 * row placement's sorted two-row row lists and measures how many sites each cell overlaps its left
 * neighbour. lpWindowsSolvable asks the row placement to walk its LP windows and turns the outcome
 * into a reason. A refusal throws Failure with one line that counts the offenders, names the worst
 * one and advises a remedy.
 */
#include "apps/placer/Preflight.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/placer/Failure.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Units.h"
#include "vexa/rowplace/RowPlace.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace placer {

namespace {

// The dynamic program stops at an overlap of more sites than this between a cell and its left neighbour.
int const kMaxDpOverlapSites = 100;

// What legalizes such a placement: the default flow of --align, or any flow that starts with region
// assignment.
char const* const kLegalize =
    "legalize it first: run with --align and without --flow, or start the flow with RegionAssign";
// Used instead of kLegalize once --align has run, so --align is not advised a second time.
char const* const kLegalizeAligned =
    "legalize it first: leave out --flow, or start the flow with RegionAssign";
// Region assignment leaves cells of a bin row overlapping; the displacement LP orders them at any overlap.
char const* const kRemoveOverlaps =
    "run RowPlace,solverType=MCF_DISP before it, which removes overlaps of any size";

// Joins a count and the word that fits it: plural(1, "cell", "cells") gives "1 cell", and
// plural(3, ...) gives "3 cells".
std::string plural(unsigned long n, char const* one, char const* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Both statuses count as obstacles that the overlap walk does not move.
bool fixedOrDummy(vexa::Node const& n) {
    return n.status() == vexa::PlaceStatusEnum::FIXED || n.status() == vexa::PlaceStatusEnum::DUMMY_FIXED;
}

}  // namespace

// Works in int64_t, so the difference of two int coordinates cannot overflow. For example, a
// corner at (10, 5) with its initial position at (4, 9) gives 6 + 4 = 10.
int64_t displacement(vexa::Node const& n) {
    return std::llabs(int64_t(n.xl()) - n.initPos().x) + std::llabs(int64_t(n.yl()) - n.initPos().y);
}

bool movable(vexa::Node const& n) {
    return n.status() != vexa::PlaceStatusEnum::FIXED;
}

void checkAlignedDisplacement(vexa::AlgoDB const& algo) {
    vexa::PlaceDB const& db = algo.placeDB();
    int64_t const limit = db.maxDisplace();
    unsigned long count = 0;
    unsigned worst = 0;
    int64_t worstDisp = -1;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        int64_t const d = displacement(n);
        if (d <= limit) continue;
        ++count;
        // worstDisp starts at -1, so the first cell over the limit becomes the worst. The strict
        // comparison keeps the lower id when two cells tie.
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
    // Only numRows == 2 is measured here. Any other window size or solver returns without a check.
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
    // The windows pair rows (0,1), (2,3) and so on. With an odd number of rows, the last row falls
    // in no window and is not measured.
    for (unsigned lo = 0; lo + 1 < numRows; lo += 2) {
        rp.sortRowNodes(lo, lo + 1);
        for (unsigned r = lo; r <= lo + 1; ++r) {
            std::vector<vexa::NodeMapElement>& list = rp.rowNodes().at(r);
            std::sort(list.begin(), list.end(), order);
            for (std::size_t k = 0; k < list.size(); ++k) {
                vexa::NodeMapElement const& cur = list[k];
                // A cell is skipped when both it and its left neighbour are fixed or dummy. A cell
                // is also skipped when it is fixed and first in its row.
                bool const prevFixed = k == 0 || fixedOrDummy(db.node(list[k - 1].nodeId));
                if (prevFixed && fixedOrDummy(db.node(cur.nodeId))) continue;
                // The edge is the row's left end for the first cell and the previous element's
                // right end otherwise. Their gap, converted to sites, is the overlap. A value
                // above 100 makes the cell an offender.
                int const edge = k == 0 ? db.row(r).xl() : list[k - 1].span.high;
                int ov = rp.scaleWidthToSiteNum(long(edge) - cur.span.low);
                if (ov <= kMaxDpOverlapSites) continue;
                offenders.push_back(cur.nodeId);
                if (ov > worstOv) {
                    worstOv = ov;
                    worst = cur.nodeId;
                    // UINT32_MAX marks a cell with no left neighbour. The message then says that
                    // the cell starts left of its row.
                    worstLeft = k == 0 ? UINT32_MAX : list[k - 1].nodeId;
                    // Fixed neighbours are merged into one obstacle that ends where the farthest of them
                    // does: name that one (a macro, not the blockage it holds).
                    for (std::size_t j = k; j-- > 0;) {
                        // Walks left through fixed neighbours that end exactly at the edge. It
                        // stops at the first movable cell or at one that ends elsewhere.
                        if (!fixedOrDummy(db.node(list[j].nodeId)) || list[j].span.high != edge) break;
                        worstLeft = list[j].nodeId;
                    }
                }
            }
        }
    }
    if (offenders.empty()) return;
    // One cell can be recorded more than once, for instance once from each row of its window.
    // Duplicates are removed so that the count in the message counts each cell once.
    vexa::removeDuplicates(offenders);
    std::string example =
        worstLeft == UINT32_MAX
            ? db.nodeName(worst) + " starts " + std::to_string(worstOv) + " sites left of its row"
            : db.nodeName(worst) + " overlaps " + db.nodeName(worstLeft) + " by " + std::to_string(worstOv) +
                  " sites";
    std::string const who = offenders.size() == 1
                                ? std::string("1 cell overlaps its left neighbour")
                                : std::to_string(offenders.size()) + " cells overlap their left neighbours";
    // Only the last clause depends on the remedy. The overlap count and the example are the same
    // in every case.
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
    vexa::RowPlace rp(&algo, step);
    vexa::LpRunCheck const c = rp.checkLPRun();
    std::string const rows = "rows (" + std::to_string(c.rowL) + ", " + std::to_string(c.rowH) + ") ";
    switch (c.outcome) {
        case vexa::LpRunCheck::RUNS:
            return true;
        case vexa::LpRunCheck::NO_SOLUTION:
            why = rows + "hold more than their free sites can take in order within the maximum displacement";
            // The cell is named only when its id is a real node.
            if (c.nodeId < db.numNodes()) why += " (cell " + db.nodeName(c.nodeId) + ")";
            return false;
        case vexa::LpRunCheck::MAX_DISPLACEMENT:
            why = rows + "leave cell " + db.nodeName(c.nodeId) + " " + std::to_string(c.distance) +
                  " from its initial position, beyond the maximum displacement of " +
                  std::to_string(db.maxDisplace());
            return false;
        case vexa::LpRunCheck::NO_WINDOW:
            why = "numRows is " + std::to_string(step.numRows) + ": a window needs at least one row";
            return false;
    }
    // Reached only when the outcome matches no case above, and that counts as solvable.
    return true;
}

}  // namespace placer
