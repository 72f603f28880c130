#include "apps/placer/Legalize.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/placer/Crowding.h"
#include "apps/placer/Overlaps.h"
#include "apps/placer/Preflight.h"
#include "apps/placer/Scoped.h"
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

// A placement is crowded beyond what the assignment around each cell can spread, its hot spots wider than the
// assignment's reach, when after region assignment its rows hold this share of the cells' width beyond their
// free sites ...
double const kCrowdedShare = 0.01;
// ... and its density bins over capacity hold this share of the cell area: rows that cannot take their cells
// in a placement without hot spots (cells of fractions of sites, each taking whole ones) are no crowding to
// spread.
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

char const* const kChain = ALIGN_CHAIN;
char const* const kChainAll = "GlobalMove,algoType=CHAIN,effort=ULTRA,numIter=4";

/// Whether the design or --max-disp limits the displacement: without a limit the database holds one no move
/// inside the rows can reach.
bool displacementLimited(vexa::PlaceDB const& db) {
    vexa::Box<int> const& area = db.rowBbox();
    return db.maxDisplace() < (int64_t(area.xh()) - area.xl()) + (int64_t(area.yh()) - area.yl());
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

/// What the rounds over whole rows came to.
struct RowRounds {
    int rounds = 0;
    std::size_t heldBack = 0;  ///< the most cells a round took beyond the maximum displacement
    int64_t farthest = 0;      ///< the farthest a round took one of them from its input place
};

/// Region assignment over whole rows, in rounds, for a placement whose hot spots are wider than the
/// assignment around each cell reaches: the density bins of a second database as wide as the row area and one
/// row high make each bin row a whole sub-row, so that the assignment balances the rows and leaves the order
/// along them to the displacement LP. Each round counts its candidates from where the last one left the cells
/// (the input's places stand again after it), and a cell it takes beyond the maximum displacement goes back
/// to where the round found it.
RowRounds assignRows(vexa::AlgoDB& algo) {
    vexa::PlaceDB& db = algo.placeDB();
    int64_t const limit = db.maxDisplace();
    int(&sbin)[2] = db.params().binSizeRows[vexa::kSBin];
    int64_t const across = (int64_t(db.rowBbox().xh()) - db.rowBbox().xl()) / db.rowHeight() + 1;
    vexa::AlgoDB rows(db);
    {
        Setting<int> const wide(sbin[0],
                                int(std::min<int64_t>(across, INT32_MAX / std::max(1, db.rowHeight()))));
        Setting<int> const high(sbin[1], 1);
        rows.set();
    }

    vexa::RegionAssignParam param;
    param.maxNumBinRows = kRowCandidates;
    RowRounds out;
    RowOverflow before = rowOverflow(algo);
    for (int r = 1; r <= kRowRounds && before.subRows > 0; ++r) {
        Snapshot const start(db);
        {
            InitialPositionsAtPresent const here(db);
            vexa::RegionAssign assign(&rows, param);
            assign.run();
        }
        std::size_t held = 0;
        start.restore(algo, [&](vexa::Node const& n) {
            if (!movable(n) || displacement(n) <= limit) return false;
            ++held;
            out.farthest = std::max(out.farthest, displacement(n));
            return true;
        });
        out.heldBack = std::max(out.heldBack, held);
        out.rounds = r;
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
    return out;
}

bool lpSolvable(vexa::AlgoDB& algo, Flow const& lp, std::string& why) {
    return lpWindowsSolvable(algo, static_cast<vexa::RowPlaceParam const&>(lp.step(0)), why);
}

/// The displacement LP of each window of rows that has a solution, in the order of the row placement's own
/// run; a window without one (rows holding more than their sites, which the chain moves then empty) is left
/// as it is, where the run itself would stop. `instead`: it stands for the row placement of the step, else it
/// places the rows again after a chain move of the step.
void lpWhereSolvable(StepRunner& runner, Flow const& lp, bool instead) {
    vexa::AlgoDB& algo = runner.algo();
    vexa::PlaceDB const& db = algo.placeDB();
    vexa::RowPlaceParam const& param = static_cast<vexa::RowPlaceParam const&>(lp.step(0));
    vexa::vexaPrint(vexa::INFO, "step %zu/%zu %s: %s, on the windows of rows it has a solution for\n",
                    runner.count(), runner.total(), instead ? "instead" : "places the rows again",
                    lp.text(0).c_str());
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

/// The displacement LP over every pair of rows, pair by pair: on a legal placement, which is a solution of it
/// (every cell where it stands, in its row's order, within its bounds), what the row placement itself makes
/// of it, without its placement statistics; elsewhere the same where a pair has a solution. It writes the
/// positions alone: the bins and net boxes follow them at the next chain move's set-up, or at the end of the
/// legalization.
void placeRows(StepRunner& runner, Flow const& lp) {
    lpWhereSolvable(runner, lp, false);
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
    int const lowered = int(std::min<int64_t>(limit, db.params().maxDisplace));
    vexa::vexaPrint(vexa::INFO, "step %zu/%zu on %zu cells %s, within %lld: %s\n", runner.count(),
                    runner.total(), targets.size(), which, (long long)db.displacementInFileUnits(lowered),
                    text);
    Setting<int> const within(db.params().maxDisplace, lowered);
    vexa::GlobalMoveChain move(algo, param);
    if (param.numIter != 1 || param.effort.value() != vexa::GlobalMoveEffortEnum::MEDIUM) {
        move.run();
        return;
    }
    // One iteration as the move's run makes it (set-up, chains, clean-up), without the placement statistics
    // before and after it: the legalization runs many, on every cell of the design, and what it needs of them
    // it counts itself. At this effort every chain stays, whatever the wirelength reported last.
    move.set(true);
    unsigned const moved = move.runKernel();
    move.set(false);
    vexa::vexaPrint(vexa::INFO, "moved %u cells\n", moved);
}

/// Chain moves of the illegal cells, each followed by the displacement LP of the windows it has a solution
/// for, until none is left, the rounds are spent or a round placed less than a tenth of them (the cells left
/// then find no place in the next round either); whether none is left.
bool repairRounds(StepRunner& runner, Flow const& lp) {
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

}  // namespace

bool keepUnlessIllegal(vexa::AlgoDB& algo, std::function<void()> const& move,
                       std::function<bool()> const& repair) {
    Snapshot const before(algo.placeDB());
    move();
    if (illegalCells(algo).empty() || repair()) return true;
    before.restore(algo, [](vexa::Node const&) { return true; });
    vexa::vexaPrint(vexa::INFO, "the chain move left cells illegal; the placement before it stands\n");
    return false;
}

void warnIllegal(vexa::AlgoDB const& algo, LegalizationEnd const& end, bool limitSet) {
    vexa::PlaceDB const& db = algo.placeDB();
    if (end.state == Legalized::kLegal || db.rows().empty() || db.numMovable() == 0) return;
    std::size_t const bad = illegalCells(algo).size();
    if (end.state == Legalized::kTooCrowded) {
        // The cause was said as soon as it was known.
        vexa::vexaPrint(vexa::WARN, "the legalization leaves %zu cells overlapping or off their rows\n", bad);
        return;
    }
    // Without a limit set the database holds the die's width and height as one, which names no cause.
    bool const limited = limitSet && displacementLimited(db);
    bool const crowded = !end.crowding.empty();
    std::string advice;
    // The rounds over whole rows spread a crowded placement that comes here: where a limit holds, it is the
    // cause.
    if (crowded && limited)
        advice =
            "; the global placement is crowded (" + end.crowding +
            "), and region assignment over whole rows spread its cells over the rows: a larger --max-disp "
            "gives them room";
    else if (crowded)
        advice = "; the global placement is too crowded for the legalization (" + end.crowding +
                 "): it needs more spreading";
    else if (limited)
        advice =
            "; a larger --max-disp, or a global placement that spreads its crowded areas further, gives "
            "them room";
    else
        advice = "; a global placement that spreads its crowded areas further gives them room";
    std::string const within =
        limitSet ? " within the maximum displacement of " +
                       std::to_string((long long)db.displacementInFileUnits(db.maxDisplace()))
                 : std::string();
    vexa::vexaPrint(
        vexa::WARN,
        "the legalization leaves %zu cells overlapping or off their rows: the chain moves found no "
        "place for them%s%s\n",
        bad, within.c_str(), advice.c_str());
}

namespace {

/// The phases of one legalization and what they hand on to one another.
class Legalization {
public:
    explicit Legalization(StepRunner& runner)
        : m_runner(runner),
          m_algo(runner.algo()),
          m_db(m_algo.placeDB()),
          // Cells of several rows tie rows together in the order the row placement keeps, which region
          // assignment does not foresee: the first row placement leaves them out, and the chain moves put
          // them in place.
          m_lpFirst(hasMovableMultiRowCells(m_db) ? ALIGN_ROW_PLACE ",multiRowMovableStrategy=1"
                                                  : ALIGN_ROW_PLACE),
          m_lp(ALIGN_ROW_PLACE) {}

    /// 1. Region assignment in windows; whether it leaves the placement crowded beyond the windows' reach.
    void assign() {
        m_runner.noteMovedCells();
        std::string const ra = withWindows(ALIGN_ASSIGN, m_db);
        m_runner.begin(ra);
        m_input = binCrowding(m_algo);
        placer::assign(m_algo, ra);
        RowOverflow const over = rowOverflow(m_algo);
        m_crowded = over.share >= kCrowdedShare && m_input.shareOver >= kCrowdedBinShare;
        if (!m_crowded) return;
        m_left = over;
        vexa::vexaPrint(vexa::INFO,
                        "the global placement is crowded: %s; after region assignment %.1f %% of the cells' "
                        "width lies beyond the sub-rows that hold it: region assignment over whole rows, in "
                        "rounds\n",
                        describe(m_input).c_str(), 100.0 * over.share);
    }

    /// Where region assignment leaves rows holding more than their free sites: a crowded placement spread
    /// over whole rows in rounds, another assigned again with more candidates until the displacement LP has
    /// a solution for every pair of rows. A crowded placement that the rounds leave so is said to be too
    /// crowded at once.
    void spread() {
        if (m_crowded) {
            RowRounds const rounds = assignRows(m_algo);
            // The placement as the rounds leave it, measured anew.
            m_left = rowOverflow(m_algo);
            // Rows that still hold more than their sites by so much leave cells that no chain move places.
            m_hopeless = m_left.share >= kCrowdedShare;
            if (m_hopeless) warnTooCrowded(rounds);
        }
        m_solvable = lpSolvable(m_algo, m_lpFirst, m_why);
        for (int k = 0; k < kAssignAgain && !m_solvable && !m_crowded; ++k) {
            std::string const again = withWindows(kAssignAgainText, m_db);
            vexa::vexaPrint(vexa::INFO, "%s; step %zu/%zu again: %s\n", m_why.c_str(), m_runner.count(),
                            m_runner.total(), again.c_str());
            placer::assign(m_algo, again);
            m_solvable = lpSolvable(m_algo, m_lpFirst, m_why);
        }
    }

    /// The cause that holds: the limit, where the rounds would have taken cells beyond it, with the limit
    /// that would have let them; else rounds that did not spread the cells over the rows.
    void warnTooCrowded(RowRounds const& rounds) const {
        std::string const head = "the global placement is too crowded for the legalization";
        char still[96];
        std::snprintf(still, sizeof still,
                      "%.1f %% of the cells' width still lies beyond the sub-rows that hold it",
                      100.0 * m_left.share);
        if (rounds.heldBack > 0) {
            long long const limit = (long long)m_db.displacementInFileUnits(m_db.maxDisplace());
            long long const wanted = (long long)m_db.displacementInFileUnits(rounds.farthest);
            vexa::vexaPrint(vexa::WARN,
                            "%s within the maximum displacement of %lld: %s, and %s; region assignment over "
                            "whole rows would take up to %zu cells as far as %lld from their input places: a "
                            "--max-disp of %lld or more gives them room\n",
                            head.c_str(), limit, describe(m_input).c_str(), still, rounds.heldBack, wanted,
                            wanted);
        } else {
            vexa::vexaPrint(vexa::WARN,
                            "%s: %s, and %s after %d rounds of region assignment over whole rows; it needs "
                            "more spreading\n",
                            head.c_str(), describe(m_input).c_str(), still, rounds.rounds);
        }
    }

    /// 2. The displacement LP, or where some pair of rows has no solution, the LP of the others.
    void placeRows() {
        m_runner.begin(m_lpFirst.text(0));
        if (m_solvable) {
            m_runner.execute(m_lpFirst.step(0), m_lpFirst.text(0), true);
        } else {
            vexa::vexaPrint(vexa::INFO, "%s\n", m_why.c_str());
            lpWhereSolvable(m_runner, m_lpFirst, true);
        }
    }

    /// 3. Chain moves of the cells still illegal, and where those find no place, chains through every cell;
    /// whether the placement is legal then. A placement too crowded to legalize has far more cells illegal
    /// than chain moves place in a bounded time: it keeps what the row placement made of it.
    bool repair() {
        m_runner.begin(kChain);
        snapToSites(m_algo);
        if (m_db.rows().empty() || m_db.numMovable() == 0) return illegalCells(m_algo).empty();
        if (m_hopeless) {
            vexa::vexaPrint(vexa::INFO, "step %zu/%zu is left out: the placement is too crowded for it\n",
                            m_runner.count(), m_runner.total());
            return false;
        }
        // Region assignment over whole rows leaves the cells of a crowded placement tens of rows from their
        // input places, around the hot spots it emptied. Without a limit counted from the input, the chain
        // moves of the repair price a place by its distance from where the rounds left a cell, and search
        // there first, not in the hot spot that has no room.
        std::optional<InitialPositionsAtPresent> fromHere;
        if (m_crowded && !displacementLimited(m_db)) fromHere.emplace(m_db);
        if (repairRounds(m_runner, m_lp)) return true;
        // Where the illegal cells find no free place near them, chains through every cell make room.
        std::vector<unsigned> all;
        for (unsigned id : m_db.movableNodeIds())
            if (movable(m_db.node(id))) all.push_back(id);
        chainMove(m_runner, all, m_db.maxDisplace(), "in all", kChainAll);
        return repairRounds(m_runner, m_lp);
    }

    /// Chain moves of the cells displaced farthest, each within a share of the largest displacement; one that
    /// leaves cells illegal that the repair cannot place is undone. Not after spreading a crowded placement
    /// over whole rows: every cell has moved far there, and the pulls trade wirelength for the largest
    /// displacement, which the improvement flow gains more without.
    void pull() {
        if (m_crowded) return;
        int64_t largest = 0;
        for (unsigned id : m_db.movableNodeIds())
            if (movable(m_db.node(id))) largest = std::max(largest, displacement(m_db.node(id)));
        std::size_t const pulls = sizeof(kPullShares) / sizeof(kPullShares[0]);
        for (std::size_t k = 0; k <= pulls; ++k) {
            bool const last = k == pulls;
            int64_t const within = std::max<int64_t>(
                m_db.siteWidth(), int64_t((last ? kLastPullShare : kPullShares[k]) * largest));
            std::vector<unsigned> far;
            for (unsigned id : m_db.movableNodeIds())
                if (movable(m_db.node(id)) && displacement(m_db.node(id)) > within) far.push_back(id);
            if (far.empty()) continue;
            // The chain engine takes back a chain whose pushed cell finds no place; should a pull still leave
            // cells illegal that the repair cannot place, the placement before it stands.
            keepUnlessIllegal(
                m_algo,
                [&] {
                    chainMove(m_runner, far, within, "displaced farthest");
                    // The LP places every row anew: after a chain move of few cells it is left to the next
                    // pull.
                    if (!last && far.size() * 100 >= m_db.numMovable()) placer::placeRows(m_runner, m_lp);
                },
                [&] { return repairRounds(m_runner, m_lp); });
        }
    }

    /// How the legalization ended. The bins and net boxes follow the positions the displacement LP wrote.
    LegalizationEnd end(bool legal) {
        m_algo.setBinDemand();
        m_algo.setNetBbox();
        LegalizationEnd e;
        if (legal) return e;
        e.state = m_hopeless ? Legalized::kTooCrowded : Legalized::kIllegal;
        if (m_crowded && !m_hopeless) e.crowding = describe(m_input);
        return e;
    }

private:
    StepRunner& m_runner;
    vexa::AlgoDB& m_algo;
    vexa::PlaceDB& m_db;
    Flow const m_lpFirst;  ///< the first row placement
    Flow const m_lp;       ///< every row placement after it
    BinCrowding m_input;   ///< of the input placement
    bool m_crowded = false;
    RowOverflow m_left;       ///< what the rows of a crowded placement hold beyond their sites
    bool m_hopeless = false;  ///< crowded beyond what the chain moves place
    bool m_solvable = false;  ///< whether the displacement LP has a solution for every pair of rows
    std::string m_why;        ///< the pair of rows it has none for
};

}  // namespace

std::size_t legalizationSteps() {
    return 3;
}

LegalizationEnd legalize(StepRunner& runner) {
    Legalization l(runner);
    l.assign();
    l.spread();
    l.placeRows();
    bool const legal = l.repair();
    if (legal) l.pull();
    return l.end(legal);
}

}  // namespace placer
