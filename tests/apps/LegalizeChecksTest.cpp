// What the legalization decides from the placement alone: which cells it hands to the repairing moves
// (against a count of every unit of every row), and which inputs it takes for unplaced.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Legalize.h"
#include "apps/placer/Overlaps.h"
#include "apps/placer/Unplaced.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/rowplace/RowPlace.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {
namespace {

int const kSite = 2, kRowH = 10, kRows = 6, kSites = 30;

/// Rows of 30 sites of 2 units, 10 high; a fixed block over two rows and two small ones, which wide cells may
/// cover whole, and pads outside the rows; cells of one and two rows, some off the grid, off the rows or
/// beyond them, crowded enough that about half overlap something.
PlaceDB& randomDesign(test::DesignBuilder& b, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    b.rows(kRows, kSites);
    b.fixed("m", kSite * pick(0, 25), kRowH * pick(0, 4), kSite * pick(1, 5), 2 * kRowH);
    b.fixed("f", kSite * pick(0, 29), kRowH * pick(0, 5), pick(1, 3), kRowH);
    b.fixed("g", kSite * pick(0, 29), kRowH * pick(0, 5), pick(1, 3), kRowH);
    // Pads beside the rows, above and below them, as real designs put them: they cover no site.
    b.fixed("above", kSite * pick(0, 29), kRows * kRowH + pick(0, 5), pick(1, 3), pick(1, 10));
    b.fixed("below", kSite * pick(0, 29), -pick(1, 10) - kRowH, pick(1, 3), pick(1, 10));
    int const cells = pick(4, 20);
    for (int k = 0; k < cells; ++k) {
        int const w = pick(1, 12), h = pick(0, 5) == 0 ? 2 * kRowH : kRowH;
        int x = kSite * pick(-1, kSites), y = kRowH * pick(0, kRows - 1);
        if (pick(0, 7) == 0) x += 1;  // off the grid
        if (pick(0, 7) == 0) y += 3;  // off the rows
        b.cell("c" + std::to_string(k), x, y, w, h);
    }
    return b.finish();
}

/// The cells at fault found unit by unit: each movable cell off the grid, off the rows, outside them or on a
/// row of the wrong power line, and each pair of nodes, not both fixed, that cover a unit of a row both.
struct Faults {
    std::set<unsigned> alone;
    std::vector<std::pair<unsigned, unsigned>> pairs;
};

Faults countUnits(AlgoDB const& algo) {
    PlaceDB const& db = algo.placeDB();
    Faults f;
    int const width = kSites * kSite, height = kRows * kRowH;
    std::vector<std::vector<std::vector<unsigned>>> cover(height, std::vector<std::vector<unsigned>>(width));
    for (unsigned id = 0; id < db.numMovable() + db.numFixed(); ++id) {
        Node const& n = db.node(id);
        bool const movable = n.status() != PlaceStatusEnum::FIXED;
        if (movable) {
            bool const inside = n.xl() >= 0 && n.xh() <= width && n.yl() >= 0 && n.yh() <= height;
            if (n.xl() % kSite != 0 || n.yl() % kRowH != 0 || !inside ||
                !algo.checkPowerLineAlignment(n, db.row(unsigned(std::max(0, n.yl()) / kRowH))))
                f.alone.insert(id);
        }
        for (int y = std::max(0, n.yl()); y < std::min(height, n.yh()); ++y)
            for (int x = std::max(0, n.xl()); x < std::min(width, n.xh()); ++x) cover[y][x].push_back(id);
    }
    std::set<std::pair<unsigned, unsigned>> seen;
    for (auto const& line : cover)
        for (auto const& ids : line)
            for (std::size_t i = 0; i < ids.size(); ++i)
                for (std::size_t j = i + 1; j < ids.size(); ++j) {
                    bool const bothFixed = db.node(ids[i]).status() == PlaceStatusEnum::FIXED &&
                                           db.node(ids[j]).status() == PlaceStatusEnum::FIXED;
                    if (!bothFixed && seen.insert({ids[i], ids[j]}).second)
                        f.pairs.push_back({ids[i], ids[j]});
                }
    return f;
}

TEST(IllegalCells, CoverEveryFaultAndOnlyFaults) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        test::DesignBuilder b(kSite, kRowH);
        PlaceDB& db = randomDesign(b, rng);
        AlgoDB algo(db);
        algo.set();
        std::vector<unsigned> const listed = placer::illegalCells(algo);
        std::set<unsigned> const bad(listed.begin(), listed.end());
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
        EXPECT_EQ(bad.size(), listed.size());
        Faults const f = countUnits(algo);
        for (unsigned id : f.alone) EXPECT_TRUE(bad.count(id)) << db.nodeName(id);
        std::set<unsigned> inPairs;
        for (auto const& p : f.pairs) {
            // A fixed block is never listed, so a cell over one is; of two cells at least one is.
            EXPECT_TRUE(bad.count(p.first) || bad.count(p.second))
                << db.nodeName(p.first) << " " << db.nodeName(p.second);
            inPairs.insert(p.first), inPairs.insert(p.second);
        }
        for (unsigned id : listed) {
            EXPECT_NE(db.node(id).status(), PlaceStatusEnum::FIXED);
            EXPECT_TRUE(f.alone.count(id) || inPairs.count(id)) << db.nodeName(id) << " is listed but legal";
        }
    }
}

// The legalization runs the displacement LP on a legal placement without checking its windows first.
TEST(IllegalCells, WhenNoneIsListedTheDisplacementLpHasASolution) {
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int legal = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        test::DesignBuilder b(kSite, kRowH);
        b.rows(kRows, kSites);
        // Cells dropped at random on the grid, each kept only where it covers no site taken before.
        std::vector<std::vector<bool>> taken(kRows, std::vector<bool>(kSites, false));
        int const mx = pick(0, 25), my = pick(0, 4), mw = pick(1, 5);
        b.fixed("m", kSite * mx, kRowH * my, kSite * mw, 2 * kRowH);
        for (int r = my; r < my + 2; ++r)
            for (int c = mx; c < mx + mw; ++c) taken[r][c] = true;
        for (int k = 0; k < 40; ++k) {
            int const w = pick(1, 6), rows = pick(0, 5) == 0 ? 2 : 1;
            int const x = pick(0, kSites - w), y = pick(0, kRows - rows);
            if (rows == 2 && y % 2 == 1) continue;  // the power line of its bottom row
            bool free = true;
            for (int r = y; r < y + rows; ++r)
                for (int c = x; c < x + w; ++c) free = free && !taken[r][c];
            if (!free) continue;
            for (int r = y; r < y + rows; ++r)
                for (int c = x; c < x + w; ++c) taken[r][c] = true;
            b.cell("c" + std::to_string(k), kSite * x, kRowH * y, kSite * w, kRowH * rows);
        }
        PlaceDB& db = b.finish();
        int const limit = pick(1, 8) * kSite + pick(0, 1) * kRowH;
        db.params().maxDisplace = limit;
        // Input places anywhere within the limit, beyond the rows too.
        for (unsigned id : db.movableNodeIds()) {
            Node& n = db.node(id);
            int const dx = pick(-limit, limit), rest = limit - std::abs(dx), dy = pick(-rest, rest);
            n.setInitPos(Point<int>(n.xl() + dx, n.yl() + dy));
        }
        AlgoDB algo(db);
        algo.set();
        if (!placer::illegalCells(algo).empty()) continue;  // a fixed block under a cell, a wrong power line
        ++legal;
        // Strategies 0 and 1, which the legalization runs; with 2 a cell of two rows moved by one window may
        // leave the next none.
        for (int strategy : {0, 1})
            for (int numRows : {1, 2, 4}) {
                RowPlaceParam param;
                param.solverType = RowPlaceSolverEnum::MCF_DISP;
                param.numRows = unsigned(numRows);
                param.multiRowMovableStrategy = strategy;
                EXPECT_EQ(RowPlace(&algo, param).checkLPRun().outcome, LpRunCheck::RUNS)
                    << "strategy " << strategy << ", windows of " << numRows;
            }
    }
    EXPECT_GT(legal, 50);
}

/// `cells` cells spread one per point, and `piled` of them moved onto `points` points instead.
PlaceDB& pileDesign(test::DesignBuilder& b, int cells, int piled, int points) {
    b.rows(40, 400);
    b.fixed("m", 0, 0, 40, 40);  // fixed nodes do not count, however many share a point
    b.fixed("n", 0, 0, 40, 40);
    for (int k = 0; k < cells; ++k) {
        int x = 2 * (k % 400) + 1, y = 10 * (k / 400);  // odd: never on a point of the heap
        if (k < piled) x = 100 * (k % points), y = 200;
        b.cell("c" + std::to_string(k), x, y, 2, 10);
    }
    return b.finish();
}

TEST(PlacedInput, ThePointsThatMostCellsShare) {
    struct {
        int cells, piled, points;
        char const* refusal;  // a part of the message, or null: accepted
    } const cases[] = {
        {1000, 1000, 1,
         "1000 of its 1000 movable cells stand on one point, (0, 200); it needs a global "
         "placement first"},
        // A fifth of a small design.
        {1000, 200, 8,
         "25 of its 1000 movable cells stand on one point, (0, 200), and 175 more on 7 other "
         "points;"},
        {1000, 199, 8, nullptr},
        {1000, 240, 12, nullptr},  // the eight most crowded points hold 160
        {99, 99, 1, nullptr},      // too few cells to take long
        {100, 100, 1, "100 of its 100 movable cells stand on one point"},
        // 500 cells in a large design, and 0.2 % of a larger one; a heap on one point counts 7 cells of
        // the spread ones with it.
        {20000, 492, 1, nullptr},
        {20000, 493, 1, "493 of its 20000 movable cells stand on one point, (0, 200), and 7 more"},
        {300000, 599, 8, nullptr},
        {300000, 600, 8, "75 of its 300000 movable cells stand on one point, (0, 200), and 525 more on 7"},
        {1000, 0, 1, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.piled) + " of " + std::to_string(c.cells) + " on " +
                     std::to_string(c.points));
        test::DesignBuilder b(2, 10);
        PlaceDB& db = pileDesign(b, c.cells, c.piled, c.points);
        if (!c.refusal) {
            EXPECT_NO_THROW(placer::checkPlacedInput(db));
            continue;
        }
        try {
            placer::checkPlacedInput(db);
            ADD_FAILURE() << "accepted";
        } catch (placer::Failure const& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

// A move that leaves cells illegal stands only where the repair then places them; else every movable cell,
// those the repair moved included, goes back to where it stood before the move.
TEST(KeepUnlessIllegal, AMoveThatLeavesCellsIllegalStandsOnlyWhereTheRepairPlacesThem) {
    struct Case {
        char const* name;
        bool overlap;    // the move puts a over b
        bool repaired;   // the repair takes a to free sites and says so
        bool kept;
    };
    Case const cases[] = {
        {"a legal move stands without a repair", false, false, true},
        {"an overlap the repair places stands", true, true, true},
        {"an overlap the repair cannot place is undone", true, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::DesignBuilder b(kSite, kRowH);
        b.rows(2, kSites);
        unsigned const a = b.cell("a", 0, 0, 4, kRowH);
        unsigned const bb = b.cell("b", 20, 0, 4, kRowH);
        unsigned const d = b.cell("d", 40, kRowH, 4, kRowH);
        PlaceDB& db = b.finish();
        AlgoDB algo(db);
        algo.set();
        ASSERT_TRUE(placer::illegalCells(algo).empty());
        bool repairRan = false;
        testing::internal::CaptureStdout();
        bool const kept = placer::keepUnlessIllegal(
            algo, [&] { algo.placeCell(db.node(a), c.overlap ? 20 : 8, 0); },
            [&] {
                repairRan = true;
                // A repair that fails may still have moved other cells: they go back too.
                algo.placeCell(db.node(d), 10, kRowH);
                if (c.repaired) algo.placeCell(db.node(a), 30, 0);
                return c.repaired;
            });
        std::string const out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(repairRan, c.overlap);
        EXPECT_TRUE(placer::illegalCells(algo).empty());
        bool const said = out.find("the chain move left cells illegal; the placement before it stands\n") !=
                          std::string::npos;
        EXPECT_EQ(said, !c.kept) << out;
        int const ax = c.kept ? (c.overlap ? 30 : 8) : 0;
        EXPECT_EQ(db.node(a).xl(), ax);
        EXPECT_EQ(db.node(bb).xl(), 20);
        EXPECT_EQ(db.node(d).xl(), c.overlap && c.kept ? 10 : 40);
        EXPECT_EQ(db.node(d).yl(), kRowH);
    }
}

}  // namespace
}  // namespace vexa
