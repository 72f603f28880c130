// Bin demand upkeep, its consistency check and the bin cell lists.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"

namespace vexa {
namespace {

using test::DesignBuilder;

/// Ten rows of 100 sites (site 10, row 90): bins are 810 square, sbins 810 by 90.
struct Fixture {
    DesignBuilder b{10, 90};
    // Ten rows of 100 sites give a 1000 by 900 row area. The bin grid is 2 by 2, with a right
    // column 190 wide and a top row 90 high, and the sbin grid is 2 columns by 10 rows.
    Fixture() { b.rows(10, 100); }
};

// Lists each bin's demand in the order bins() yields them, so two lists taken from one map compare
// bin for bin; pinDemands below does the same for pin demand.
std::vector<int64_t> demands(AlgoDB const& algo, BinType t) {
    std::vector<int64_t> v;
    for (Bin const& bin : algo.binMap(t).bins()) v.push_back(bin.demand());
    return v;
}

std::vector<unsigned> pinDemands(AlgoDB const& algo, BinType t) {
    std::vector<unsigned> v;
    for (Bin const& bin : algo.binMap(t).bins()) v.push_back(bin.pinDemand());
    return v;
}

TEST(AlgoDBDemand, CellOverTwoBinsAddsItsOverlapToEach) {
    Fixture f;
    unsigned a = f.b.cell("a", 800, 0, 30, 90);      // 10 units left of x 810, 20 right
    unsigned e = f.b.cell("edge", 780, 90, 30, 90);  // right edge on the bin boundary
    // Pins sit at offsets from their cell's corner. a's pins at x 805 and 825 fall either side of
    // 810, and the edge cell's pin at (809, 179) stays left, so bin (0, 0) gets 2 pins and bin (1,
    // 0) gets 1.
    f.b.net("n", {{int(a), 5, 5}, {int(a), 25, 5}, {int(e), 29, 89}});
    AlgoDB algo(f.b.finish());
    algo.set();
    // Only bins are filled here; sbin demand is filled by the second call below.
    algo.setBinDemand(kBin);
    BinMap const& bins = algo.binMap(kBin);
    EXPECT_EQ(bins.getBin(0, 0).demand(), 10 * 90 + 30 * 90);
    EXPECT_EQ(bins.getBin(1, 0).demand(), 20 * 90);
    // The split parts add up to the two cells' whole areas, with nothing counted twice or lost at
    // the boundary.
    EXPECT_EQ(bins.getBin(0, 0).demand() + bins.getBin(1, 0).demand(), int64_t(2) * 30 * 90);
    EXPECT_EQ(bins.getBin(0, 0).pinDemand(), 2u);
    EXPECT_EQ(bins.getBin(1, 0).pinDemand(), 1u);
    EXPECT_EQ(bins.getBin(0, 1).demand(), 0);
    algo.setBinDemand(kSBin);
    // The edge cell ends at x 810, the low edge of sbin (1, 1), so touching adds nothing there,
    // while sbin (0, 1), rows 90 to 180, takes all 30 by 90 of it.
    EXPECT_EQ(algo.binMap(kSBin).getBin(1, 1).demand(), 0);
    EXPECT_EQ(algo.binMap(kSBin).getBin(0, 1).demand(), 30 * 90);
    // checkBinDemand asserts at the first bin that differs from its own recount, so getting past
    // both calls shows the kept demand agrees for each kind.
    algo.checkBinDemand(kBin);
    algo.checkBinDemand(kSBin);
}

TEST(AlgoDBDemand, MoveWithDemandRemovedAndAddedAgainRestoresEveryBin) {
    Fixture f;
    unsigned a = f.b.cell("a", 700, 80, 200, 180);  // over four bins and three sbin rows
    unsigned c = f.b.cell("c", 10, 10, 20, 90);
    f.b.net("n", {{int(a), 0, 0}, {int(a), 199, 179}, {int(c), 3, 3}});
    AlgoDB algo(f.b.finish());
    algo.set();
    algo.setBinDemand();
    PlaceDB& db = algo.placeDB();
    for (BinType t = kBin; t < kBinTypeEnd; ++t) {
        std::vector<int64_t> before = demands(algo, t);
        std::vector<unsigned> pinsBefore = pinDemands(algo, t);
        // true takes the node's area and pins out of the bins it covers and false adds them back,
        // so the pair must leave every demand and pin count as it was.
        algo.updateBinDemand(t, db.node(a), true);
        algo.updateBinDemand(t, db.node(a), false);
        EXPECT_EQ(demands(algo, t), before);
        EXPECT_EQ(pinDemands(algo, t), pinsBefore);
    }
    // Moving the cell the way the moves do keeps demand equal to a recount.
    for (BinType t = kBin; t < kBinTypeEnd; ++t) algo.updateBinDemand(t, db.node(a), true);
    // At (100, 630) the cell spans y 630 to 810, so its top edge lies on the bin row boundary and
    // it adds to bin (0, 0) alone.
    db.node(a).moveTo(100, 630);
    for (BinType t = kBin; t < kBinTypeEnd; ++t) algo.updateBinDemand(t, db.node(a), false);
    algo.checkBinDemand(kBin);
    algo.checkBinDemand(kSBin);
    std::vector<int64_t> moved = demands(algo, kBin);
    // A full recount from scratch must agree with the values kept move by move.
    algo.setBinDemand();
    EXPECT_EQ(demands(algo, kBin), moved);
}

/// The column (x) or row (y) of bins holding c, found from the bins' own boxes: the first whose high edge
/// lies above c, the last one past the grid.
unsigned binAlong(BinMap const& map, Direction1DType d, int c) {
    unsigned n = map.dimension(d);
    // Only the first n - 1 bins are tested, so any c at or past the last inner edge, however far
    // out, gets the last index, and any c below the first high edge gets 0; with columns split at
    // 810, c = 1000 gives 1 and c = -2000 gives 0.
    for (unsigned i = 0; i + 1 < n; ++i)
        if (c < (d == kX ? map.getBin(i, 0) : map.getBin(0, i)).box().high(d)) return i;
    return n - 1;
}

/// Demand and pin demand of every bin of a kind, counted bin by bin over every movable node.
std::pair<std::vector<int64_t>, std::vector<unsigned>> recount(PlaceDB const& db, BinMap const& map) {
    std::vector<int64_t> demand(map.size(), 0);
    std::vector<unsigned> pins(map.size(), 0);
    // Only movable nodes count, so the fixed nodes add nothing to this recount.
    for (unsigned id : db.movableNodeIds()) {
        Node const& node = db.node(id);
        for (Bin const& bin : map.bins()) {
            Box<int> const& b = bin.box();
            // Overlap lengths are taken in 64 bits, so coordinates far apart cannot overflow. A
            // node at x 800 to 830 against a bin at 0 to 810 gives w = 810 - 800 = 10, and only
            // overlaps with positive width and height add area.
            int64_t w = int64_t(std::min(node.xh(), b.xh())) - std::max(node.xl(), b.xl());
            int64_t h = int64_t(std::min(node.yh(), b.yh())) - std::max(node.yl(), b.yl());
            if (w > 0 && h > 0) demand[bin.index1D()] += w * h;
        }
        for (unsigned pinId : node.pins()) {
            Point<int> p = db.pinPos(pinId);
            // Each pin goes to exactly one bin, chosen per axis by binAlong, so a pin outside the
            // grid counts in the nearest edge bin.
            ++pins[map.getBin(binAlong(map, kX, p.x), binAlong(map, kY, p.y)).index1D()];
        }
    }
    return {demand, pins};
}

TEST(AlgoDBDemand, FullAndIncrementalDemandMatchABinByBinRecount) {
    // A fixed seed makes the thirty rounds the same on every run, so a failing round can be run
    // again.
    std::mt19937 rng(11);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 30; ++round) {
        int siteWidth = uniform(1, 7), rowHeight = uniform(3, 12);
        unsigned numRows = unsigned(uniform(1, 30)), numSites = unsigned(uniform(1, 200));
        // Origins away from zero, negative ones included, mean the bins start at the row area's
        // corner and not at 0.
        int x0 = uniform(-500, 500), y0 = uniform(-500, 500);
        DesignBuilder b(siteWidth, rowHeight);
        b.rows(numRows, numSites, x0, y0);
        int width = int(numSites) * siteWidth, height = int(numRows) * rowHeight;
        // Cells of one to three rows, some over the edges of the rows or wholly outside them.
        auto randomPos = [&](int w, int h) {
            // x runs from w + 20 left of the rows to 20 past their right end, so a cell can sit
            // wholly outside on either side or straddle an edge; y works the same way.
            return Point<int>(x0 + uniform(-w - 20, width + 20), y0 + uniform(-h - 20, height + 20));
        };
        std::vector<unsigned> cells;
        for (int i = 0, n = uniform(1, 40); i < n; ++i) {
            int w = uniform(1, 40) * siteWidth, h = uniform(1, 3) * rowHeight;
            Point<int> p = randomPos(w, h);
            cells.push_back(b.cell("c" + std::to_string(i), p.x, p.y, w, h));
        }
        // A fixed node at the grid's corner; the recount skips it, so the kept demand must leave
        // it out too.
        b.fixed("f", x0, y0, siteWidth, rowHeight);
        for (int i = 0, n = uniform(0, 30); i < n; ++i) {
            std::vector<std::vector<int>> pins;
            for (int k = 0, m = uniform(1, 5); k < m; ++k) {
                unsigned c = cells[std::size_t(uniform(0, int(cells.size()) - 1))];
                // Offsets start 15 below and left of the corner, so some pins lie outside their
                // cell.
                pins.push_back({int(c), uniform(-15, 60), uniform(-15, 40)});  // some outside the cell
            }
            b.net("n" + std::to_string(i), pins);
        }
        PlaceDB& db = b.finish();
        // Every other round, bins and sbins of other sizes than the defaults, and of different widths.
        if (round % 2 == 1)
            for (BinType t = kBin; t < kBinTypeEnd; ++t)
                for (Direction1DType d : {kX, kY}) db.params().binSizeRows[t][d] = uniform(1, 6);
        AlgoDB algo(db);
        algo.set();
        auto expectRecount = [&](BinType t, char const* when) {
            auto expected = recount(db, algo.binMap(t));
            EXPECT_EQ(demands(algo, t), expected.first)
                << binTypeName(t) << " " << when << " round " << round;
            EXPECT_EQ(pinDemands(algo, t), expected.second)
                << binTypeName(t) << " " << when << " round " << round;
        };
        algo.setBinDemand();
        expectRecount(kBin, "set");
        expectRecount(kSBin, "set");
        for (int move = 0; move < 20; ++move) {
            Node& node = db.node(cells[std::size_t(uniform(0, int(cells.size()) - 1))]);
            // Same order as in the earlier test: remove at the old position, move, then add at the
            // new one.
            for (BinType t = kBin; t < kBinTypeEnd; ++t) algo.updateBinDemand(t, node, true);
            Point<int> p = randomPos(node.width(), node.height());
            node.moveTo(p.x, p.y);
            for (BinType t = kBin; t < kBinTypeEnd; ++t) algo.updateBinDemand(t, node, false);
        }
        expectRecount(kBin, "moved");
        expectRecount(kSBin, "moved");
        for (BinType t = kBin; t < kBinTypeEnd; ++t) {
            // Every stored demand is set to -1 first; matching the recount afterwards shows that
            // setBinDemand replaces values rather than adding to them.
            for (Bin& bin : algo.binMap(t).bins()) bin.setDemand(-1);
            algo.setBinDemand(t);
            expectRecount(t, "reset");
        }
    }
}

TEST(AlgoDBDemand, PinsOutsideTheGridCountInTheEdgeBin) {
    Fixture f;
    // The cell spans x 950 to 990 and y 850 to 890, inside bin (1, 1).
    unsigned a = f.b.cell("a", 950, 850, 40, 40);
    // Pin (100, 100) lands at (1050, 950), past the top right of the 1000 by 900 area, and pin
    // (-2000, -2000) at (-1050, -1150), below the bottom left; each counts in the corner bin
    // nearest to it.
    f.b.net("n", {{int(a), 100, 100}, {int(a), -2000, -2000}});
    AlgoDB algo(f.b.finish());
    algo.set();
    algo.setBinDemand(kBin);
    EXPECT_EQ(algo.binMap(kBin).getBin(1, 1).pinDemand(), 1u);
    EXPECT_EQ(algo.binMap(kBin).getBin(0, 0).pinDemand(), 1u);
    algo.checkBinDemand(kBin);
}

TEST(AlgoDBDemandDeathTest, MismatchStopsAtTheFirstDifferingBin) {
    Fixture f;
    unsigned a = f.b.cell("a", 0, 0, 20, 90);
    f.b.net("n", {{int(a), 1, 1}});
    AlgoDB algo(f.b.finish());
    algo.set();
    algo.setBinDemand();
    // Index 3 is column 1, row 1 of the 2-column grid (1 * 2 + 1). That sbin holds nothing, so the
    // recount's 0 is printed before the stored 7.
    algo.binMap(kSBin).getBin(3u).setDemand(7);
    EXPECT_DEATH(
        algo.checkBinDemand(kSBin),
        "Assertion `vBinDemand\\[bin.index1D\\(\\)\\] == bin.demand\\(\\)' failed: sbin 3 \\(1, 1\\) demand "
        "mismatch 0 != 7");
    // EXPECT_DEATH runs its statement in a child process, so this process still holds the altered
    // sbin until this recount.
    algo.setBinDemand();
    // Bin 0 truly holds a's single pin at (1, 1), hence 1 != 4.
    algo.binMap(kBin).getBin(0u).setPinDemand(4);
    EXPECT_DEATH(algo.checkBinDemand(kBin),
                 "Assertion `vBinPinDemand\\[bin.index1D\\(\\)\\] == bin.pinDemand\\(\\)' failed: bin 0 "
                 "\\(0, 0\\) pin "
                 "demand mismatch 1 != 4");
}

TEST(AlgoDBDemand, SubtractAreaNeverGoesBelowZero) {
    Fixture f;
    AlgoDB algo(f.b.finish());
    algo.set();
    // Only the copy is passed in, so only it loses capacity, and the database's own bins stay
    // whole, as the last check shows.
    BinMap copy = algo.binMap(kBin);
    algo.subtractAreaFromBin(Box<int>(-100, -100, 900, 100), kBin, copy);
    // Clipped to bin (0, 0), the box is 810 by 100 of its 810 by 810; clipped to bin (1, 0), which
    // is 190 by 810, it is 90 by 100.
    EXPECT_EQ(copy.getBin(0, 0).capacity(), 810 * 810 - 810 * 100);
    EXPECT_EQ(copy.getBin(1, 0).capacity(), 190 * 810 - 90 * 100);
    // This box takes more than bin (0, 0) has left, and the capacity stops at 0 instead of going
    // negative.
    algo.subtractAreaFromBin(Box<int>(-100, -100, 2000, 2000), kBin, copy);
    for (Bin const& bin : copy.bins()) EXPECT_EQ(bin.capacity(), 0);
    EXPECT_EQ(algo.binMap(kBin).getBin(0, 0).capacity(), 810 * 810);
}

TEST(AlgoDBDemand, BinNodesByFlooredCentre) {
    // Bins start at -1619, so the boundary at -809 lies between the floor and the truncation of a half.
    DesignBuilder b(1, 90);
    b.rows(10, 3000, -1619, 0);
    unsigned a = b.cell("a", -811, 0, 3, 90);  // centre x = floor(-1619 / 2) = -810
    // c spans -809 to -805, so its centre is -807, inside bin 1 whichever way the half is rounded.
    unsigned c = b.cell("c", -809, 0, 4, 90);
    AlgoDB algo(b.finish());
    algo.set();
    ASSERT_EQ(algo.binMap(kBin).getBin(1, 0).box().xl(), -809);
    algo.setBinNodes(kBin);
    EXPECT_EQ(algo.binMap(kBin).getBin(0, 0).nodes(), std::vector<unsigned>{a});
    EXPECT_EQ(algo.binMap(kBin).getBin(1, 0).nodes(), std::vector<unsigned>{c});
    algo.setBinNodes(kBin);  // refilling does not repeat entries
    EXPECT_EQ(algo.binMap(kBin).getBin(0, 0).nodes().size(), 1u);
    // After clearing, no bin lists any node.
    algo.clearBinNodes(kBin, true);
    for (Bin const& bin : algo.binMap(kBin).bins()) EXPECT_TRUE(bin.nodes().empty());
}

}  // namespace
}  // namespace vexa
