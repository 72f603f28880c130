#include "apps/placer/Legalize.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "apps/placer/Crowding.h"
#include "apps/placer/Overlaps.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Steps.h"
#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/platform/Msg.h"
#include "vexa/regionassign/RegionAssign.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

namespace {

// Windows of region assignment, in rows each way: large enough that few cells must look beyond them, small
// enough that the assignment's time stays in proportion to the cells.
int64_t const kWindowRows = 100;
// Where the displacement LP has no solution for the assignment, it runs again with more candidates per cell:
// the search around a cell's present place reaches further than around its input place.
char const* const kAssignAgainText = "RegionAssign,maxNumBinRows=16";
int const kAssignAgain = 2;
int const kRepairRounds = 3;
// The chain moves that pull the farthest cells in: each runs with the maximum displacement lowered to a share
// of the largest displacement after the repair, and the displacement LP then places the rows anew; the last
// one, without the LP after it, keeps the largest displacement within its share.
double const kPullShares[] = {0.55, 0.37, 0.25, 0.19, 0.125, 0.1};
double const kLastPullShare = 0.55;

// A placement whose rows, after region assignment, hold more than this share of the cells' width beyond their
// free sites is crowded beyond what the assignment around each cell can spread: its hot spots are wider than
// the assignment's reach. Global placements keep below a thousandth; crowded ones reach a third.
double const kCrowdedShare = 0.01;
// ... and whose density bins over capacity hold this share of the cell area: rows that cannot take their
// cells in a placement without hot spots (cells of fractions of sites, each taking whole ones) are no
// crowding to spread. Crowded placements hold a fifth to all of it there.
double const kCrowdedBinShare = 0.1;
// Region assignment over whole rows, where the cells of a crowded placement find room: each round reaches a
// few rows from where the last one left the cells, so that rounds spread a hot spot over the rows around it.
// A round that lowers the width beyond the rows by less than a tenth is followed by one with twice the
// candidates, which reach further, and one that raises it is undone. The rounds end when the rows hold their
// cells, when a round of the most candidates gains too little, or after the last one.
unsigned const kRowCandidates = 12;
unsigned const kMostRowCandidates = 48;
int const kRowRounds = 12;
double const kRowRoundGain = 0.1;
// The assignment over whole rows sorts every sub-row for every cell: beyond this many pairs it is not tried.
double const kRowRoundsBudget = 3e7;

char const* const kChain = ALIGN_CHAIN;
char const* const kChainAll = "GlobalMove,algoType=CHAIN,effort=ULTRA,numIter=4";

bool movable(vexa::Node const& n) {
    return n.status() != vexa::PlaceStatusEnum::FIXED;
}

bool hasMovableMultiRowCells(vexa::PlaceDB const& db) {
    for (unsigned id : db.movableNodeIds())
        if (movable(db.node(id)) && db.node(id).multiRowAttr() != 0) return true;
    return false;
}

std::string withWindows(char const* assign, vexa::PlaceDB const& db) {
    std::string const w = std::to_string(std::min<int64_t>(kWindowRows * db.rowHeight(), INT32_MAX));
    return std::string(assign) + ",width=" + w + ",height=" + w;
}

/// The corners of the movable cells, to go back to.
class Snapshot {
public:
    explicit Snapshot(vexa::PlaceDB const& db) {
        for (unsigned id : db.movableNodeIds())
            m_cells.push_back(Cell{id, db.node(id).xl(), db.node(id).yl()});
    }
    /// Puts back the cells for which `back` holds, each turned to its row; their number.
    template <typename Back>
    std::size_t restore(vexa::AlgoDB& algo, Back back) const {
        std::size_t n = 0;
        for (Cell const& c : m_cells) {
            vexa::Node& node = algo.placeDB().node(c.id);
            if ((node.xl() == c.x && node.yl() == c.y) || !back(node)) continue;
            algo.placeCell(node, c.x, c.y);
            ++n;
        }
        return n;
    }

private:
    struct Cell {
        unsigned id;
        int x, y;
    };
    std::vector<Cell> m_cells;
};

/// Region assignment does not read the maximum displacement: the cells it takes beyond it go back to where
/// they stood, and the steps after it, which all keep within it, take them from there.
void assign(vexa::AlgoDB& algo, std::string const& text) {
    int64_t const limit = algo.placeDB().maxDisplace();
    Snapshot const before(algo.placeDB());
    Flow const f(text);
    runStep(algo, f.step(0));
    std::size_t const back =
        before.restore(algo, [&](vexa::Node const& n) { return movable(n) && displacement(n) > limit; });
    if (back > 0)
        vexa::vexaPrint(vexa::INFO,
                        "%zu cells that region assignment took beyond the maximum displacement of %lld go "
                        "back to where they stood\n",
                        back, (long long)algo.placeDB().displacementInFileUnits(limit));
}

/// Region assignment over whole rows, in rounds, for a placement whose hot spots are wider than the
/// assignment around each cell reaches: the density bins of a second database as wide as the row area and one
/// row high make each bin row a whole sub-row, so that the assignment balances the rows and leaves the order
/// along them to the displacement LP. Each round counts its candidates from where the last one left the cells
/// (the input's places stand again after it), and a cell it takes beyond the maximum displacement goes back
/// to where the round found it. Returns what the rows hold beyond their sites after the last round.
RowOverflow assignRows(vexa::AlgoDB& algo) {
    vexa::PlaceDB& db = algo.placeDB();
    int64_t const limit = db.maxDisplace();
    int(&sbin)[2] = db.params().binSizeRows[vexa::kSBin];
    int const saved[2] = {sbin[0], sbin[1]};
    int64_t const across = (int64_t(db.rowBbox().xh()) - db.rowBbox().xl()) / db.rowHeight() + 1;
    sbin[0] = int(std::min<int64_t>(across, INT32_MAX / std::max(1, db.rowHeight())));
    sbin[1] = 1;
    vexa::AlgoDB rows(db);
    rows.set();
    sbin[0] = saved[0], sbin[1] = saved[1];

    std::vector<std::pair<unsigned, vexa::Point<int>>> inputs;
    for (unsigned id : db.movableNodeIds()) inputs.emplace_back(id, db.node(id).initPos());
    vexa::RegionAssignParam param;
    param.maxNumBinRows = kRowCandidates;
    RowOverflow before = rowOverflow(algo);
    for (int r = 1; r <= kRowRounds && before.subRows > 0; ++r) {
        Snapshot const start(db);
        for (auto const& c : inputs) {
            vexa::Node& n = db.node(c.first);
            n.setInitPos(vexa::Point<int>(n.xl(), n.yl()));
        }
        {
            vexa::RegionAssign assign(&rows, param);
            assign.run();
        }
        for (auto const& c : inputs) db.node(c.first).setInitPos(c.second);
        start.restore(algo, [&](vexa::Node const& n) { return movable(n) && displacement(n) > limit; });
        RowOverflow const now = rowOverflow(algo);
        bool const worse = now.share >= before.share;
        vexa::vexaPrint(
            vexa::INFO,
            "round %d over whole rows, %u candidates each: %.2f %% of the cells' width lies beyond "
            "the sub-rows that hold it, in %zu of %zu%s\n",
            r, param.maxNumBinRows, 100.0 * now.share, now.subRows, now.numSubRows,
            worse ? "; the placement before it stands" : "");
        bool const stalled = worse || now.share >= (1.0 - kRowRoundGain) * before.share;
        if (worse)
            start.restore(algo, [](vexa::Node const&) { return true; });
        else
            before = now;
        // Where the rows near the cells are full, the next round looks further.
        if (stalled && param.maxNumBinRows >= kMostRowCandidates) break;
        if (stalled) param.maxNumBinRows *= 2;
    }
    return before;
}

bool lpSolvable(vexa::AlgoDB& algo, Flow const& lp, std::string& why) {
    return lpWindowsSolvable(algo, static_cast<vexa::RowPlaceParam const&>(lp.step(0)), why);
}

/// The displacement LP of each window of rows that has a solution, in the order of the row placement's own
/// run; a window without one (rows holding more than their sites, which the chain moves then empty) is left
/// as it is, where the run itself would stop.
void lpWhereSolvable(StepRunner& runner, Flow const& lp) {
    vexa::AlgoDB& algo = runner.algo();
    vexa::PlaceDB const& db = algo.placeDB();
    vexa::RowPlaceParam const& param = static_cast<vexa::RowPlaceParam const&>(lp.step(0));
    vexa::vexaPrint(vexa::INFO, "step %zu/%zu instead: %s, on the windows of rows it has a solution for\n",
                    runner.count(), runner.total(), lp.text(0).c_str());
    vexa::RowPlace rp(&algo, param);
    rp.setRowNodes();
    int64_t const limit = db.maxDisplace();
    unsigned const n = unsigned(db.rows().size());
    std::size_t left = 0, windows = 0;
    std::vector<std::pair<unsigned, int>> before;
    for (unsigned i = 0; i < n; i += unsigned(param.numRows), ++windows) {
        unsigned const hi = std::min(i + unsigned(param.numRows), n) - 1;
        rp.sortRowNodes(i, hi);
        before.clear();
        for (unsigned r = i; r <= hi; ++r)
            for (vexa::NodeMapElement const& e : rp.rowNodes()[r])
                if (e.nodeId < db.numNodes()) before.emplace_back(e.nodeId, db.node(e.nodeId).xl());
        if (rp.runLP(i, hi, param.solverType) == DBL_MAX) {
            ++left;
        } else {
            // Where the run would stop at a cell that the window took beyond the maximum displacement, the
            // window goes back as it was.
            bool beyond = false;
            for (auto const& c : before) {
                vexa::Node const& node = db.node(c.first);
                beyond = beyond || (movable(node) && node.xl() != c.second && displacement(node) > limit);
            }
            if (beyond) {
                for (auto const& c : before) {
                    vexa::Node& node = algo.placeDB().node(c.first);
                    node.moveTo(c.second, node.yl());
                }
                ++left;
            }
        }
        rp.updateRowNodes(i, hi);
    }
    vexa::vexaPrint(vexa::INFO,
                    "the displacement LP placed %zu of %zu windows of rows; %zu left as they were\n",
                    windows - left, windows, left);
}

/// The displacement LP over every pair of rows: on a legal placement, which is a solution of it (every cell
/// where it stands, in its row's order, within its bounds), the row placement itself; elsewhere pair by pair,
/// which places the same where every pair has a solution, without first checking that each has one.
void placeRows(StepRunner& runner, Flow const& lp) {
    if (illegalCells(runner.algo()).empty())
        runner.runInstead(lp.step(0), lp.text(0));
    else
        lpWhereSolvable(runner, lp);
}

/// Region assignment leaves cells between sites, and a window the row placement cannot solve keeps them
/// there: each goes to the site beside it nearer its input x, which the chain moves can then take it from.
void snapToSites(vexa::AlgoDB& algo) {
    vexa::PlaceDB& db = algo.placeDB();
    int64_t const step = db.siteWidth();
    if (db.rows().empty() || step <= 0) return;
    vexa::Box<int> const area = db.rowBbox();
    std::size_t n = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node& node = db.node(id);
        int64_t const off = int64_t(node.xl()) - area.xl();
        if (!movable(node) || off % step == 0) continue;
        int64_t const left = area.xl() + (off >= 0 ? off / step : -((-off + step - 1) / step)) * step;
        int64_t const right = left + step;
        int64_t const hi = int64_t(area.xh()) - node.width();
        bool const leftIn = left >= area.xl(), rightIn = right <= hi;
        if (!leftIn && !rightIn) continue;
        int64_t const x0 = node.initPos().x;
        bool const toLeft = !rightIn || (leftIn && std::llabs(left - x0) <= std::llabs(right - x0));
        int64_t const x = toLeft ? left : right;
        algo.placeCell(node, int(x), node.yl());
        ++n;
    }
    if (n > 0)
        vexa::vexaPrint(vexa::INFO,
                        "%zu cells left between sites go to the site beside them nearer their input\n", n);
}

/// A chain move of `targets` at the effort that prices a place by its displacement, with the maximum
/// displacement lowered to `limit` while it runs, so that the targets beyond it look for a place within it.
void chainMove(StepRunner& runner, std::vector<unsigned>& targets, int64_t limit, char const* which,
               char const* text = kChain) {
    vexa::AlgoDB& algo = runner.algo();
    vexa::PlaceDB& db = algo.placeDB();
    Flow const f(text);
    vexa::GlobalMoveParam param(static_cast<vexa::GlobalMoveParam const&>(f.step(0)));
    param.targetNodes = &targets;
    int const saved = db.params().maxDisplace;
    int const lowered = int(std::min<int64_t>(limit, saved));
    vexa::vexaPrint(vexa::INFO, "step %zu/%zu on %zu cells %s, within %lld: %s\n", runner.count(),
                    runner.total(), targets.size(), which, (long long)db.displacementInFileUnits(lowered),
                    text);
    db.params().maxDisplace = lowered;
    {
        vexa::GlobalMoveChain move(algo, param);
        move.run();
    }
    db.params().maxDisplace = saved;
}

/// Chain moves of the illegal cells, each followed by the displacement LP of the windows it has a solution
/// for, until none is left, the rounds are spent or a round placed less than a tenth of them (the cells left
/// then find no place in the next round either); whether none is left.
bool repair(StepRunner& runner, Flow const& lp) {
    vexa::AlgoDB& algo = runner.algo();
    int64_t before = -1;
    for (int r = 0; r < kRepairRounds; ++r) {
        std::vector<unsigned> bad = illegalCells(algo);
        if (bad.empty()) return true;
        int64_t const now = int64_t(bad.size());
        if (before >= 0 && (before - now) * 10 < before) break;
        before = now;
        chainMove(runner, bad, algo.placeDB().maxDisplace(), "still illegal");
        placeRows(runner, lp);
    }
    return illegalCells(algo).empty();
}

/// The warning on the cells the chain moves leave illegal, with the advice that can help: a larger limit
/// only where the limit is below the size of the row area, more spreading where the placement is crowded.
void warnIllegal(vexa::AlgoDB const& algo, BinCrowding const* crowded) {
    vexa::PlaceDB const& db = algo.placeDB();
    std::size_t const bad = illegalCells(algo).size();
    vexa::Box<int> const& area = db.rowBbox();
    int64_t const span = (int64_t(area.xh()) - area.xl()) + (int64_t(area.yh()) - area.yl());
    bool const limited = db.maxDisplace() < span;
    std::string advice;
    if (crowded)
        advice = std::string(limited ? "; a larger --max-disp gives them room" : "") +
                 "; the global placement is too crowded for the legalization (" + describe(*crowded) +
                 "): it needs more spreading";
    else if (limited)
        advice =
            "; a larger --max-disp, or a global placement that spreads its crowded areas further, gives "
            "them room";
    else
        advice = "; a global placement that spreads its crowded areas further gives them room";
    vexa::vexaPrint(
        vexa::WARN,
        "the legalization leaves %zu cells overlapping or off their rows: the chain moves found no "
        "place for them within the maximum displacement of %lld%s\n",
        bad, (long long)db.displacementInFileUnits(db.maxDisplace()), advice.c_str());
}

}  // namespace

std::size_t legalizationSteps() {
    return 3;
}

Legalized legalize(StepRunner& runner) {
    vexa::AlgoDB& algo = runner.algo();
    vexa::PlaceDB& db = algo.placeDB();
    bool const multiRow = hasMovableMultiRowCells(db);
    // Cells of several rows tie rows together in the order the row placement keeps, which region assignment
    // does not foresee: the first row placement leaves them out, and the chain moves put them in place.
    Flow const lpFirst(multiRow ? ALIGN_ROW_PLACE ",multiRowMovableStrategy=1" : ALIGN_ROW_PLACE);
    Flow const lp(ALIGN_ROW_PLACE);
    runner.noteMovedCells();

    // 1. Region assignment. Where it leaves rows holding more than their free sites: over whole rows in
    // rounds when the placement is crowded, else again with more candidates.
    std::string const ra = withWindows(ALIGN_ASSIGN, db);
    runner.begin(ra);
    BinCrowding const input = binCrowding(algo);
    assign(algo, ra);
    RowOverflow const over = rowOverflow(algo);
    bool const crowded = over.share >= kCrowdedShare && input.shareOver >= kCrowdedBinShare;
    bool hopeless = false;
    if (crowded) {
        double const pairs = double(db.numMovable()) * double(over.numSubRows);
        vexa::vexaPrint(vexa::INFO,
                        "the global placement is crowded: %s; after region assignment %.1f %% of the cells' "
                        "width lies beyond the sub-rows that hold it%s\n",
                        describe(input).c_str(), 100.0 * over.share,
                        pairs <= kRowRoundsBudget ? ": region assignment over whole rows, in rounds"
                                                  : ", on too many rows for region assignment over them");
        RowOverflow const left = pairs <= kRowRoundsBudget ? assignRows(algo) : over;
        // Rows that still hold more than their sites by so much leave cells that no chain move places:
        // said at once, and the steps after it only place what they can.
        hopeless = left.share >= kCrowdedShare;
        if (hopeless)
            vexa::vexaPrint(
                vexa::WARN,
                "the global placement is too crowded for the legalization: %s, and %.1f %% of the "
                "cells' width still lies beyond the sub-rows that hold it; it needs more "
                "spreading\n",
                describe(input).c_str(), 100.0 * left.share);
    }
    std::string why;
    bool solvable = lpSolvable(algo, lpFirst, why);
    for (int k = 0; k < kAssignAgain && !solvable && !crowded; ++k) {
        std::string const again = withWindows(kAssignAgainText, db);
        vexa::vexaPrint(vexa::INFO, "%s; step %zu/%zu again: %s\n", why.c_str(), runner.count(),
                        runner.total(), again.c_str());
        assign(algo, again);
        solvable = lpSolvable(algo, lpFirst, why);
    }

    // 2. Row placement: the displacement LP, or where some window has no solution, the LP of the others.
    runner.begin(lpFirst.text(0));
    if (solvable) {
        runner.execute(lpFirst.step(0), lpFirst.text(0), true);
    } else {
        vexa::vexaPrint(vexa::INFO, "%s\n", why.c_str());
        lpWhereSolvable(runner, lpFirst);
    }

    // 3. Chain moves: the cells still illegal, then the cells displaced farthest.
    runner.begin(kChain);
    snapToSites(algo);
    if (db.rows().empty() || db.numMovable() == 0)
        return illegalCells(algo).empty() ? Legalized::kLegal : Legalized::kIllegal;
    // A placement too crowded to legalize has far more cells illegal than chain moves place in a bounded
    // time: it ends with what the row placement made of it.
    if (hopeless) {
        vexa::vexaPrint(vexa::INFO, "step %zu/%zu is left out: the placement is too crowded for it\n",
                        runner.count(), runner.total());
        vexa::vexaPrint(vexa::WARN, "the legalization leaves %zu cells overlapping or off their rows\n",
                        illegalCells(algo).size());
        return Legalized::kTooCrowded;
    }
    bool legal = repair(runner, lp);
    if (!legal) {
        // Where the illegal cells find no free place near them, chains through every cell make room.
        std::vector<unsigned> all;
        for (unsigned id : db.movableNodeIds())
            if (movable(db.node(id))) all.push_back(id);
        chainMove(runner, all, db.maxDisplace(), "in all", kChainAll);
        legal = repair(runner, lp);
    }
    if (!legal) {
        warnIllegal(algo, crowded ? &input : nullptr);
        return Legalized::kIllegal;
    }
    // The pulls trade wirelength for the largest displacement: after spreading a crowded placement over
    // whole rows, every cell has moved far, and the improvement flow gains more without them.
    if (crowded) return Legalized::kLegal;
    int64_t largest = 0;
    for (unsigned id : db.movableNodeIds())
        if (movable(db.node(id))) largest = std::max(largest, displacement(db.node(id)));
    std::size_t const pulls = sizeof(kPullShares) / sizeof(kPullShares[0]);
    for (std::size_t k = 0; k <= pulls; ++k) {
        bool const last = k == pulls;
        int64_t const within =
            std::max<int64_t>(db.siteWidth(), int64_t((last ? kLastPullShare : kPullShares[k]) * largest));
        std::vector<unsigned> far;
        for (unsigned id : db.movableNodeIds())
            if (movable(db.node(id)) && displacement(db.node(id)) > within) far.push_back(id);
        if (far.empty()) continue;
        Snapshot const before(db);
        chainMove(runner, far, within, "displaced farthest");
        // The LP places every row anew: after a chain move of few cells it is left to the next pull.
        if (!last && far.size() * 100 >= db.numMovable()) placeRows(runner, lp);
        // A cell pushed aside that found no place stays over the one that pushed it.
        if (!illegalCells(algo).empty() && !repair(runner, lp)) {
            before.restore(algo, [](vexa::Node const&) { return true; });
            vexa::vexaPrint(vexa::INFO,
                            "the chain move left cells illegal; the placement before it stands\n");
        }
    }
    return Legalized::kLegal;
}

}  // namespace placer
