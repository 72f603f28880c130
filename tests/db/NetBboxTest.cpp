/*
 * Exercises AlgoDB's net bounding boxes on small hand-built designs and on seeded random ones. A
 * box is either computed fresh from pin positions or read from a per-net cache that setNetBbox
 * fills. Once the cache exists, a move takes removeNodeFromNetBbox, then placeCell, then
 * addNodeToNetBbox, and checkNetBbox compares every cached box with a fresh one. HPWL costs and a
 * node's optimal region, the median interval of its nets' box ends, are built on these boxes.
 * Nodes can be left out through IgnoreFunction objects, and a net left without pins gets a box 10
 * larger than the die on every side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/NetBboxFunctions.h"

namespace vexa {
namespace {

using test::DesignBuilder;

// Four rows of 100 sites (site 10, row 90): the row area and die are (0, 0)-(1000, 360).
class NetBboxTest : public ::testing::Test {
protected:
    // Site width 10 and row height 90. Cells and nets must be added before finish, which builds
    // the database and a fresh AlgoDB over it.
    NetBboxTest() : m_builder(10, 90) { m_builder.rows(4, 100); }
    PlaceDB& finish() {
        PlaceDB& db = m_builder.finish();
        // Each call replaces the AlgoDB, so every test calls finish once, after its design is
        // complete.
        m_algo.reset(new AlgoDB(db));
        return db;
    }
    DesignBuilder m_builder;
    std::unique_ptr<AlgoDB> m_algo;
};

// 4294967295u is the largest unsigned value. A filter on it matches neither 0 nor its neighbour,
// and IgnoreTwoNodes still answers correctly when called through an IgnoreFunction reference.
TEST(NetBboxFunctionsTest, IgnoreObjectsMatchOnlyTheirIds) {
    IgnoreSingleNode none(4294967295u);
    EXPECT_FALSE(none(0));
    EXPECT_FALSE(none(4294967294u));
    IgnoreSingleNode one(3);
    EXPECT_TRUE(one(3));
    EXPECT_FALSE(one(4));
    IgnoreTwoNodes two(1, 5);
    IgnoreFunction const& base = two;
    EXPECT_TRUE(base(1));
    EXPECT_TRUE(base(5));
    EXPECT_FALSE(base(3));
}

TEST_F(NetBboxTest, BoxCostsAndNoPinBox) {
    unsigned a = m_builder.cell("a", 100, 0, 20, 90);
    unsigned b = m_builder.cell("b", 300, 90, 20, 90);
    unsigned n0 = m_builder.net("n0", {{int(a), 5, 10}, {int(b), 15, 20}});
    unsigned n1 = m_builder.net("n1", {{int(a), 0, 0}, {int(a), 10, 80}});  // all on one cell: ignored
    PlaceDB& db = finish();
    ASSERT_TRUE(db.isIgnoredNet(n1));

    Box<int> box;
    // Pin positions are node corner plus offset: a's pin is at (105, 10) and b's at (315, 110).
    // 4294967295u leaves no node out. Leaving out a shrinks the box to b's pin. Leaving out both
    // gives the no-pin box, the die (0, 0)-(1000, 360) grown by 10.
    m_algo->computeHPWLBox(box, db.net(n0), 4294967295u);
    EXPECT_EQ(box, Box<int>(105, 10, 315, 110));
    m_algo->computeHPWLBox(box, db.net(n0), a);
    EXPECT_EQ(box, Box<int>(315, 110, 315, 110));
    m_algo->computeHPWLBox(box, db.net(n0), a, b);
    EXPECT_EQ(box, Box<int>(-10, -10, 1010, 370));
    // Cost is box width plus height, 210 + 100. n1 is ignored, so the design total counts n0
    // alone, and n1's own box (100, 0)-(110, 80) is reported apart as 10 + 80.
    EXPECT_EQ(m_algo->getHPWLCost(db.net(n0), false), 210 + 100);

    EXPECT_EQ(m_algo->getHPWLCost(false), 310);
    EXPECT_EQ(m_algo->getHPWLCostForIgnoredNets(), 10 + 80);

    // The cost of a at (x, y) over its non-ignored net, fresh and from the cached box.
    EXPECT_EQ(m_algo->getHPWLCost(db.node(a), 500, 180, false), (505 - 315) + (190 - 110));
    m_algo->setNetBbox();
    EXPECT_EQ(m_algo->getHPWLCost(true), 310);
    // The cached box still holds a's old pin at (105, 10), so the cached cost is measured from
    // there: 400 + 180, against 190 + 80 fresh.
    EXPECT_EQ(m_algo->getHPWLCost(db.node(a), 500, 180, true), (505 - 105) + (190 - 10));
}

TEST_F(NetBboxTest, CostOfNodeAloneOnNetIsTheNoPinBoxWhereverItGoes) {
    unsigned a = m_builder.cell("a", 100, 0, 20, 90);
    unsigned b = m_builder.cell("b", 300, 90, 20, 90);
    m_builder.net("n0", {{int(a), 5, 10}, {int(a), 0, 0}, {int(b), 0, 0}});
    m_builder.net("n1", {{int(a), 0, 0}, {int(b), 0, 0}});
    PlaceDB& db = finish();
    // Leaving out every node of the nets gives each of a's three pins the no-pin box, wherever a goes.
    IgnoreTwoNodes both(a, b);
    // Half-perimeter of the no-pin box: 1020 + 380 = 1000 + 360 + 40. It is charged once per pin
    // of a, so n0 counts twice.
    int64_t die = 1000 + 360 + 40;
    for (int x : {0, 400, 980})
        EXPECT_EQ(m_algo->getHPWLCost(db.node(a), x, 90, false, both, PinOffsetFunction()), 3 * die);
}

TEST_F(NetBboxTest, UpkeepFollowsMovesAndRecomputesTheNoPinBox) {
    unsigned a = m_builder.cell("a", 100, 0, 20, 90);
    unsigned b = m_builder.cell("b", 300, 180, 20, 90);
    unsigned c = m_builder.cell("c", 200, 90, 20, 90);
    unsigned n0 = m_builder.net("n0", {{int(a), 0, 0}, {int(b), 0, 0}, {int(c), 0, 0}});
    unsigned n1 = m_builder.net("n1", {{int(c), 10, 45}, {int(a), 10, 10}});
    unsigned n2 = m_builder.net("n2", {{int(b), 0, 0}, {int(b), 10, 10}});
    PlaceDB& db = finish();
    m_algo->setNetBbox();

    // c's pin on n0 lies inside the box: removing c leaves the box as it is.
    m_algo->removeNodeFromNetBbox(db.node(c));
    EXPECT_EQ(db.net(n0).bbox(), Box<int>(100, 0, 300, 180));
    // On n1 c's pin is on the border: the box shrinks to a's pin.
    EXPECT_EQ(db.net(n1).bbox(), Box<int>(110, 10, 110, 10));
    // placeCell sits between remove and add, so the removal works from c's old pins and the
    // addition from its new ones.
    m_algo->placeCell(db.node(c), 600, 270);
    m_algo->addNodeToNetBbox(db.node(c));
    m_algo->checkNetBbox();

    // A net that holds only the moving node gets the no-pin box on remove and is recomputed, not grown, on
    // add.
    m_algo->removeNodeFromNetBbox(db.node(b));
    EXPECT_EQ(db.net(n2).bbox(), Box<int>(-10, -10, 1010, 370));
    m_algo->placeCell(db.node(b), 0, 0);
    m_algo->addNodeToNetBbox(db.node(b));
    // b's pins (0, 0) and (10, 10) lie inside the no-pin box, so growing that box would have left
    // it unchanged. The result shows the box was rebuilt from the pins.
    EXPECT_EQ(db.net(n2).bbox(), Box<int>(0, 0, 10, 10));
    m_algo->checkNetBbox();
}

TEST_F(NetBboxTest, CheckNetBboxStopsOnAStaleBox) {
    unsigned a = m_builder.cell("a", 100, 0, 20, 90);
    unsigned b = m_builder.cell("b", 300, 90, 20, 90);
    m_builder.net("n0", {{int(a), 0, 0}, {int(b), 0, 0}});
    PlaceDB& db = finish();
    m_algo->setNetBbox();
    m_algo->checkNetBbox();
    // moveTo changes b's position without touching any cached box. The stored n0 box then differs
    // from a fresh one, and the assertion in checkNetBbox ends the process.
    db.node(b).moveTo(400, 90);
    EXPECT_DEATH(m_algo->checkNetBbox(), "AlgoDB:[0-9]+: .*Assertion `wl1 == wl2' failed");
}

TEST_F(NetBboxTest, OptimalRegion) {
    // One pin, offset 10, the other pins of its net span [100, 300] in x.
    unsigned a = m_builder.cell("a", 500, 90, 20, 90);
    unsigned p = m_builder.cell("p", 100, 0, 20, 90);
    unsigned q = m_builder.cell("q", 300, 180, 20, 90);
    // Two pins on two nets with boxes [0, 10] and [20, 30] in x.
    unsigned m = m_builder.cell("m", 700, 0, 20, 90);
    unsigned r = m_builder.cell("r", 0, 0, 10, 90);
    unsigned s = m_builder.cell("s", 20, 0, 10, 90);
    unsigned lone = m_builder.cell("lone", 0, 270, 10, 90);
    m_builder.net("n0", {{int(a), 10, 0}, {int(p), 0, 0}, {int(q), 0, 0}});
    m_builder.net("n1", {{int(m), 0, 0}, {int(r), 0, 0}, {int(r), 10, 0}});
    m_builder.net("n2", {{int(m), 0, 0}, {int(s), 0, 0}, {int(s), 10, 0}});
    PlaceDB& db = finish();
    m_algo->setNetBbox();

    Box<int> region;
    m_algo->computeOptimalRegion(db.node(a), region, false);
    // a's pin offset is 10 in x, so the region is the other pins' span shifted back by it: [100 -
    // 10, 300 - 10] = [90, 290]. With offset 0 in y it stays [0, 180].
    EXPECT_EQ(region.xl(), 90);
    EXPECT_EQ(region.xh(), 290);
    EXPECT_EQ(region.yl(), 0);
    EXPECT_EQ(region.yh(), 180);
    // m has one pin on each of n1 and n2. The sorted box ends 0, 10, 20, 30 give the middle pair
    // 10 and 20.
    m_algo->computeOptimalRegion(db.node(m), region, true);
    EXPECT_EQ(region.xl(), 10);
    EXPECT_EQ(region.xh(), 20);
    // A node with no pins has nothing pulling it, so it gets the whole die area.
    m_algo->computeOptimalRegion(db.node(lone), region, false);
    EXPECT_EQ(region, db.dieArea());

    // A pin-offset function object is called through its base with the pin's index in its node.
    struct Shifted : PinOffsetFunction {
        Point<int> operator()(Pin const& pin, Node const&, unsigned pinIndex) const override {
            return Point<int>(pin.offset().x + 100 * int(pinIndex), pin.offset().y);
        }
    };
    m_algo->computeOptimalRegion(db.node(m), region, false, RecomputeNetBbox(*m_algo), Shifted());
    // Values 0, 10, 20 - 100 and 30 - 100.
    EXPECT_EQ(region.xl(), -70);
    EXPECT_EQ(region.xh(), 0);
}

TEST(NetBboxRandomTest, OptimalRegionIsTheMedianIntervalOfTheBoxEnds) {
    // Cells with few pins (sorted on the stack) and with many (selected), the pins spread over the cell.
    std::mt19937 rng(99);
    // The fixed seed makes every run build the same designs.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int numPins : {1, 2, 3, 16, 17, 40}) {
        DesignBuilder builder(10, 90);
        builder.rows(6, 80);
        unsigned cell = builder.cell("cell", 400, 180, 40, 90);
        std::vector<unsigned> others;
        for (int i = 0; i < 12; ++i)
            others.push_back(
                builder.cell("o" + std::to_string(i), 10 * uniform(0, 75), 90 * uniform(0, 5), 20, 90));
        // Each net joins the tested cell by exactly one pin to one to three other cells, so the
        // cell has numPins pins and 2 * numPins box ends per axis.
        for (int n = 0; n < numPins; ++n) {
            std::vector<std::vector<int>> pins = {{int(cell), uniform(0, 40), uniform(0, 90)}};
            for (int k = 0, m = uniform(1, 3); k < m; ++k)
                pins.push_back({int(others[std::size_t(uniform(0, 11))]), uniform(0, 20), uniform(0, 90)});
            builder.net("n" + std::to_string(n), pins);
        }
        PlaceDB& db = builder.finish();
        AlgoDB algo(db);
        std::vector<int> xs, ys;
        for (unsigned pinId : db.node(cell).pins()) {
            Pin const& pin = db.pin(pinId);
            Box<int> b;
            // Leaving the cell out gives the box of the net's other pins. Subtracting the pin
            // offset turns each end into a cell position.
            algo.computeHPWLBox(b, db.net(pin.netId()), cell);
            xs.insert(xs.end(), {b.xl() - pin.offset().x, b.xh() - pin.offset().x});
            ys.insert(ys.end(), {b.yl() - pin.offset().y, b.yh() - pin.offset().y});
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        // The region is the middle pair of the 2n sorted ends, xs[n - 1] to xs[n]. With one pin
        // this is the box itself shifted by the offset.
        std::size_t n = std::size_t(numPins);
        Box<int> region;
        algo.computeOptimalRegion(db.node(cell), region, false);
        EXPECT_EQ(region, Box<int>(xs[n - 1], ys[n - 1], xs[n], ys[n])) << numPins << " pins";
    }
}

TEST_F(NetBboxTest, RecomputeKeepsTheCachedBoxUnlessThePinIsOnItsBorder) {
    unsigned a = m_builder.cell("a", 200, 90, 20, 90);
    unsigned b = m_builder.cell("b", 100, 0, 20, 90);
    unsigned c = m_builder.cell("c", 300, 180, 20, 90);
    unsigned n0 = m_builder.net("n0", {{int(a), 0, 0}, {int(b), 0, 0}, {int(c), 0, 0}});
    PlaceDB& db = finish();
    m_algo->setNetBbox();
    RecomputeNetBbox recompute(*m_algo);
    Net const& net = db.net(n0);
    // a's pin at (200, 90) lies inside the cached box, so that box comes back unchanged. b's pin
    // at (100, 0) is its corner, so the box is recomputed from a and c alone.
    EXPECT_EQ(recompute(db.node(a), net, db.pin(db.node(a).pins()[0]), true), Box<int>(100, 0, 300, 180));
    EXPECT_EQ(recompute(db.node(b), net, db.pin(db.node(b).pins()[0]), true), Box<int>(200, 90, 300, 180));
    // With false the result is again (100, 0)-(300, 180), which also equals the box of b's and c's
    // pins without a.
    EXPECT_EQ(recompute(db.node(a), net, db.pin(db.node(a).pins()[0]), false), Box<int>(100, 0, 300, 180));
}

TEST_F(NetBboxTest, ConnectionsPinsInRowAndPinPairRatio) {
    unsigned a = m_builder.cell("a", 100, 0, 20, 90);
    unsigned b = m_builder.cell("b", 120, 0, 30, 90);
    unsigned c = m_builder.cell("c", 500, 0, 20, 90);
    unsigned d = m_builder.cell("d", 700, 0, 20, 90);
    unsigned n0 = m_builder.net("n0", {{int(a), 0, 0}, {int(b), 0, 0}, {int(c), 0, 0}});
    unsigned n1 = m_builder.net("n1", {{int(a), 0, 90}, {int(a), 5, 45}, {int(c), 0, 0}});
    unsigned n2 = m_builder.net("n2", {{int(d), 0, 0}, {int(c), 5, 0}});
    PlaceDB& db = finish();

    // A node's pins follow the order its nets were built, so c's pin on n1 is its second and its
    // pin on n2 its third. A node not on the net gives 4294967295u.
    EXPECT_EQ(m_algo->pinConnectToNet(db.node(a), db.net(n0)), db.node(a).pins()[0]);
    EXPECT_EQ(m_algo->pinConnectToNet(db.node(c), db.net(n1)), db.node(c).pins()[1]);
    EXPECT_EQ(m_algo->pinConnectToNet(db.node(c), db.net(n2)), db.node(c).pins()[2]);
    EXPECT_EQ(m_algo->pinConnectToNet(db.node(b), db.net(n2)), 4294967295u);
    EXPECT_TRUE(m_algo->connectToNet(db.node(d), db.net(n2)));
    EXPECT_FALSE(m_algo->connectToNet(db.node(d), db.net(n0)));

    struct Case {
        unsigned x, y, expected;
    };
    // A shared net counts once per repeated entry, and so do a's two pins on n1.
    for (Case const& k : {Case{a, b, 2}, Case{b, d, 0}, Case{b, c, 1}, Case{a, c, 3}, Case{a, d, 1}})
        EXPECT_EQ(m_algo->countConnection(db.node(k.x), db.node(k.y)), k.expected) << k.x << " " << k.y;

    Row const& row0 = db.row(0);
    EXPECT_EQ(m_algo->countNodePinInRow(db.node(a), 0, row0), 3u);   // 0, 90 (top edge) and 45
    EXPECT_EQ(m_algo->countNodePinInRow(db.node(a), 90, row0), 1u);  // 90 only
    // Pins 3 + 1 over a span of [100, 150) = 5 sites.
    EXPECT_DOUBLE_EQ(m_algo->getPinPairRatio(db.node(a), db.node(b), row0), 4.0 / 5.0);
    // With a at x 300 and b at x 100 the span runs from 100 to 320, which is 22 sites of width 10,
    // for the same 3 + 1 pins in row 0.
    EXPECT_DOUBLE_EQ(m_algo->getPinPairRatio(db.node(a), 300, 0, db.node(b), 100, 0, row0), 4.0 / 22.0);
}

// A long run of remove / placeCell / add moves keeps every cached box exact, with many pins landing on box
// borders (coarse positions) and cells flipping orientation as they change rows.
TEST(NetBboxRandomTest, IncrementalUpkeepMatchesRecomputation) {
    // Rows of 60 sites are 600 wide. x positions are multiples of 50 up to 550, so 30-wide cells
    // always fit, and pins often share coordinates.
    DesignBuilder builder(10, 90);
    builder.rows(8, 60);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coarseX(0, 11), row(0, 7), pick(0, 59), off(0, 2), numPins(2, 5);
    std::vector<unsigned> cells;
    for (int i = 0; i < 60; ++i)
        cells.push_back(builder.cell("c" + std::to_string(i), 50 * coarseX(rng), 90 * row(rng), 30, 90));
    unsigned pad = builder.iopin("pad", 0, 400);
    for (int n = 0; n < 80; ++n) {
        std::vector<std::vector<int>> pins;
        int k = numPins(rng);
        for (int j = 0; j < k; ++j) pins.push_back({int(cells[pick(rng)]), 10 * off(rng), 45 * off(rng)});
        // Every tenth net also reaches the io pin, which never moves.
        if (n % 10 == 0) pins.push_back({int(pad), 0, 0});
        builder.net("n" + std::to_string(n), pins);
    }
    PlaceDB& db = builder.finish();
    // id % 8 spreads orientation codes 0 to 7 over the cells.
    for (unsigned id : cells) db.node(id).setOrient(int8_t(id % 8));
    AlgoDB algo(db);
    algo.setNetBbox();
    for (int move = 0; move < 20000; ++move) {
        Node& node = db.node(cells[pick(rng)]);
        algo.removeNodeFromNetBbox(node);
        algo.placeCell(node, 50 * coarseX(rng), 90 * row(rng));
        algo.addNodeToNetBbox(node);
        // Every 500 moves the cache is checked net by net, and the total HPWL from cached boxes
        // must equal the total from fresh ones.
        if (move % 500 == 0) {
            algo.checkNetBbox();
            ASSERT_EQ(algo.getHPWLCost(true), algo.getHPWLCost(false)) << "move " << move;
        }
    }
    algo.checkNetBbox();
    EXPECT_EQ(algo.getHPWLCost(true), algo.getHPWLCost(false));
}

}  // namespace
}  // namespace vexa
