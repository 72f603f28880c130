// The chain engine on small designs: generalized ids, sub-row index upkeep, legality, kick-out cost, the
// pool, the bin-row search, and the application, scoring and undoing of chains.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveCellChain.h"

namespace vexa {
namespace {

using test::captured;
using test::GlobalMoveDesign;

// Passed as the cluster argument to addNodeToCluster to ask for a new cluster. The tests show that
// the new cluster takes the next generalized id, starting at numNodes().
unsigned const kNone = GlobalMoveCellChain::s_none;

/// The engine with its scratch and move counts in reach.
class Probe : public GlobalMoveCellChain {
public:
    using GlobalMoveCellChain::GlobalMoveCellChain;
    // Gives access to the candidate x positions that the last computeLocationInBinRow call
    // gathered, so a test can compare the whole offered set and not only the winner.
    ComputeLocationInBinRowHelper const& helper() const { return m_helper; }
    // Wraps the protected costLowerBound so a test can compare the bound of a bin row against the
    // real chain cost at every x in that row.
    double lowerBound(Node const& node, BinRow const& binRow) const { return costLowerBound(node, binRow); }
    // Uses at(), so an id past the move-count vector throws instead of writing out of range. Tests
    // use this to make a cell look as if it had already moved n times before a kick-out is priced.
    void setMoved(unsigned id, uint8_t count) { m_nodeMoved.at(id) = count; }
};

// Each test builds its design through d, then calls engine(). Any later call to engine() throws
// away the previous Probe and builds a fresh one over the same database.
class ChainEngine : public ::testing::Test {
protected:
    // Site width and row height of the design. KickOutCost shrinks them to 1 and 10 so that cell
    // areas stay small whole numbers.
    explicit ChainEngine(int siteWidth = 10, int rowHeight = 100) : d(siteWidth, rowHeight) {}

    // The setup order is demand, then sub-row index, then chain helpers. Searches and legality
    // checks read all three. The returned reference is valid only until the next engine() call,
    // because reset() destroys the old Probe.
    Probe& engine(std::vector<std::pair<std::string, std::string>> const& opts = {}) {
        // p lives in the fixture and not in a local. Tests edit its fields (maxChainLength,
        // kickOutCountPins, multiRowInOneBin and others) after engine() returns, and expect the
        // engine to see those edits.
        p = d.param(opts);
        e.reset(new Probe(*d.algo, p));
        e->setBinAndSBinDemand();
        e->setSubRowNodeMap();
        e->setChainHelpers();
        return *e;
    }
    // Only plain node ids work here. Cluster ids are at or above numNodes and must go through
    // getNodeGeneralized.
    Node& node(unsigned id) { return d.db().node(id); }
    /// One move as run makes it: lift, then apply the candidate.
    void move(unsigned id, int x, int y, std::vector<unsigned> const& kicks = {}, double cost = 1) {
        // The cell leaves the sub-row index and demand before its candidate is applied, so
        // applyCandidate never sees the mover as an obstacle at its own old place.
        e->liftCell(e->getNodeGeneralized(id));
        // reset() clears the fields left from earlier use, so only the fields set below describe
        // the move.
        GlobalMoveCandidate c;
        c.reset();
        c.nodeId = id;
        c.x = x;
        c.y = y;
        c.cost = cost;
        c.kickOutCells = kicks;
        // The tests show what this does: it records the move in the open scoreboard entry, pools
        // the kicked cells, and closes the entry once the pool is empty.
        e->applyCandidate(c);
    }
    /// The best candidate of one bin row (the one holding (x, y)) for the node, lifted as run lifts it.
    GlobalMoveCandidate searchRow(unsigned id, int x, int y, Box<int> const& optBox) {
        GlobalMoveCandidate best;
        best.reset();
        // (x, y) only chooses which bin row is searched. The node itself stays where it is.
        BinRow const& binRow = d.algo->getBinRow(d.algo->getBinRowIndex(x, y));
        Node& n = e->getNodeGeneralized(id);
        // The node is lifted so that its own footprint does not block or get kicked in the row it
        // already sits in.
        e->liftCell(n);
        e->computeLocationInBinRow(n, binRow, optBox, optBox, best);
        // The search does not move the node. Placing it back at its unchanged corner puts it back
        // into the index and demand, so each searchRow call leaves the design as it found it.
        e->placeCell(n, n.xl(), n.yl());
        return best;
    }
    std::vector<int> const& locations() const { return e->helper().locations; }
    // Compares three caches against values computed afresh: the net boxes, the bin demand and the
    // sub-row index. Any stale entry after a chain means some update was skipped.
    void expectFresh() {
        EXPECT_EQ(test::countStaleNetBoxes(d.db()), 0u);
        EXPECT_EQ(test::countStaleBinDemand(*d.algo), 0u);
        EXPECT_EQ(test::countStaleSubRowIndexes(e->subRowNodeMap(), *d.algo), 0u);
    }

    GlobalMoveDesign d;
    GlobalMoveParam p;
    std::unique_ptr<Probe> e;
};

// ---------------- generalized ids, sub-row index, legality ----------------

TEST_F(ChainEngine, IdsAtOrAboveTheNodeCountNameClusters) {
    // rows(count, sites). With site width 10, each row here is 500 wide.
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned b = d.builder.cell("b", 20, 0, 20, 100);
    d.finish();
    Probe& eng = engine();
    unsigned const n = d.db().numNodes();
    // The first cluster gets id numNodes(), the first id past the real nodes.
    unsigned c = eng.addNodeToCluster(kNone, a);
    EXPECT_EQ(c, n);
    EXPECT_EQ(eng.addNodeToCluster(c, b), c);
    // kNone with a cell that already belongs to a cluster returns that cluster and does not start
    // a second one.
    EXPECT_EQ(eng.addNodeToCluster(kNone, b), c) << "a member stays in its cluster";
    EXPECT_EQ(&eng.getNodeGeneralized(a), &node(a));
    EXPECT_EQ(&eng.getNodeGeneralized(c), &eng.clusters().at(0));
    EXPECT_EQ(eng.getNodeGeneralized(c).id(), c);
    // Only one cluster exists, so c + 1 names nothing and throws.
    EXPECT_THROW(eng.getNodeGeneralized(c + 1), std::out_of_range);
    // A plain node id is not a cluster id, so getCluster refuses it.
    EXPECT_THROW(eng.getCluster(a), std::out_of_range);
    EXPECT_EQ(eng.generalizedId(b), c);

    // The first member's count stands for the cluster.
    move(c, 100, 0);
    // A cluster's move count is read from its first member a. Both members still get their own
    // count of 1.
    EXPECT_EQ(eng.nodeMovedGeneralized(c), 1);
    EXPECT_EQ(eng.nodeMovedGeneralized(a), 1);
    EXPECT_EQ(eng.nodeMoved().at(b), 1);
}

TEST_F(ChainEngine, SubRowIndexFollowsLiftsAndPlacementsOfCellsAndClusters) {
    d.builder.rows(2, 50);
    // Height 200 is two rows, so the tall cell is listed in both row 0 and row 1 of the index.
    unsigned tall = d.builder.cell("tall", 0, 0, 20, 200);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned b = d.builder.cell("b", 120, 0, 20, 100);
    d.finish();
    Probe& eng = engine();
    SubRowNodeMap const& index = eng.subRowNodeMap();
    EXPECT_TRUE(index.count(0, node(tall)));
    EXPECT_TRUE(index.count(1, node(tall)));

    // A lift removes the cell from every row it covers, not only from its bottom row.
    eng.liftCell(node(tall));
    EXPECT_FALSE(index.count(0, node(tall)));
    EXPECT_FALSE(index.count(1, node(tall)));
    eng.placeCell(node(tall), 300, 0);
    EXPECT_TRUE(index.count(0, node(tall)));
    EXPECT_TRUE(index.count(1, node(tall)));

    unsigned c = eng.addNodeToCluster(kNone, a);
    eng.addNodeToCluster(c, b);
    Node& cluster = eng.getNodeGeneralized(c);
    eng.liftCell(cluster);
    EXPECT_FALSE(index.count(0, node(a)));
    EXPECT_FALSE(index.count(0, node(b)));
    // Members keep their offsets inside the cluster. b started 20 to the right of a, so it lands
    // at 220 when the cluster corner goes to 200. Both members move up to row 1.
    eng.placeCell(cluster, 200, 100);
    EXPECT_EQ(node(a).xl(), 200);
    EXPECT_EQ(node(b).xl(), 220);
    EXPECT_EQ(node(b).yl(), 100);
    // The cluster box is the union of its members: width 20 + 20 = 40 and one row high, at (200,
    // 100).
    EXPECT_EQ(static_cast<Box<int> const&>(cluster), Box<int>(200, 100, 240, 200));
    // Placing the cluster leaves its initial position at a's original corner (100, 0), which is
    // what displacement is measured against.
    EXPECT_EQ(cluster.initPos(), Point<int>(100, 0));
    expectFresh();
}

TEST_F(ChainEngine, LegalPositionsLieInTheSubRowsOfEveryRowTheCellCovers) {
    d.builder.rows(3, 50);
    // s is 30 wide. Row 0 allows corners up to 170 in [0, 200] (170 + 30 = 200) and from 300 up to
    // 470 in [300, 500]. So 180 and 480 overrun a sub-row end, and 290 overlaps the macro.
    unsigned s = d.builder.cell("s", 0, 0, 30, 100);
    unsigned tall = d.builder.cell("tall", 400, 0, 30, 200);
    unsigned c1 = d.builder.cell("c1", 0, 200, 20, 100);
    unsigned c2 = d.builder.cell("c2", 20, 200, 20, 100);
    d.builder.fixed("macro", 200, 0, 100, 100);  // row 0 splits into [0, 200] and [300, 500]
    d.builder.fixed("wall", 0, 100, 500, 100);   // row 1 has no sub-row at all
    d.finish();
    Probe& eng = engine();
    struct Case {
        unsigned id;
        int x, y;
        bool legal;
    };
    Case const cases[] = {
        {s, 0, 0, true},
        {s, 170, 0, true},
        {s, 180, 0, false},
        {s, 290, 0, false},
        {s, 300, 0, true},
        {s, 480, 0, false},
        {s, 0, 200, true},
        {s, 0, 100, false},     // the sub-row a blocked row answers
                                // with lies in another row
        {tall, 0, 0, false},    // its upper row is blocked
        {tall, 0, 200, false},  // it would stand out above the rows
    };
    // Each case is a corner for the whole cell. A two-row cell needs a free sub-row in every row
    // it spans, so the blocked row 1 rules out tall at y = 0.
    for (Case const& c : cases)
        EXPECT_EQ(eng.checkLegalMoveGeneralized(node(c.id), c.x, c.y, nullptr), c.legal)
            << d.db().nodeName(c.id) << " at " << c.x << ", " << c.y;
    // s started at x = 0, so a corner at 150 is a displacement of exactly 150 and is allowed,
    // while 170 is beyond it.
    d.db().params().maxDisplace = 150;
    EXPECT_TRUE(eng.checkLegalMoveGeneralized(node(s), 150, 0, nullptr));
    EXPECT_FALSE(eng.checkLegalMoveGeneralized(node(s), 170, 0, nullptr));

    // A cluster fits as a whole, each member within the maximum displacement from its own initial place.
    node(c2).setInitPos(Point<int>(60, 200));
    unsigned c = eng.addNodeToCluster(kNone, c1);
    eng.addNodeToCluster(c, c2);
    Node const& cluster = eng.getNodeGeneralized(c);
    d.db().params().maxDisplace = 1000;
    // The cluster is 40 wide and row 2 ends at 500, so 460 fits and 470 runs past the row.
    EXPECT_TRUE(eng.checkLegalMoveGeneralized(cluster, 460, 200, nullptr));
    EXPECT_FALSE(eng.checkLegalMoveGeneralized(cluster, 470, 200, nullptr));
    // With a limit of 440, a corner at 440 moves c1 by 440 and c2 to 460, which is 400 from its
    // initial 60. At 460, c1 would move 460, which is over the limit.
    d.db().params().maxDisplace = 440;
    EXPECT_TRUE(eng.checkLegalMoveGeneralized(cluster, 440, 200, nullptr));
    EXPECT_FALSE(eng.checkLegalMoveGeneralized(cluster, 460, 200, nullptr)) << "c1 would move 460";
}

TEST_F(ChainEngine, PowerLineOfTallCellsAndOfEveryClusterMember) {
    d.builder.rows(2, 50);
    unsigned tall = d.builder.cell("tall", 0, 0, 20, 200);  // two rows: must start on an N row
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    d.finish();
    Probe& eng = engine();
    // Rows alternate N and FS from row 0. A two-row cell has only one legal orientation, so it
    // must start on row 0 and not on row 1.
    EXPECT_TRUE(eng.checkPowerLineAlignmentGeneralized(node(tall), 0));
    EXPECT_FALSE(eng.checkPowerLineAlignmentGeneralized(node(tall), 100));
    unsigned c = eng.addNodeToCluster(kNone, a);
    // The cluster has a single one-row member, and such a member can flip to fit either rail, so
    // row 1 (y = 100) is accepted.
    EXPECT_TRUE(eng.checkPowerLineAlignmentGeneralized(eng.getNodeGeneralized(c), 100));
}

// ---------------- kick-out cost ----------------

/// Site 1 and row height 10: cells of area 10 (one site) and 20 (two sites).
class KickOutCost : public ChainEngine {
protected:
    // Site width 1 and row height 10. A cell of w sites then has area 10·w, so a, b and m have
    // areas 10, 20 and 30.
    KickOutCost() : ChainEngine(1, 10) {}
};

// One kick-out pricing scenario. The expected cost is given as a function of movedNodePenalty, so
// the cases do not depend on its value.
struct KickCase {
    char const* name;
    char const* effort;
    char const* countPins;
    char const* mover;  ///< "m" (area 30), "small" (10) or "twin" (20)
    int x;              ///< the candidate's x; row 0
    std::vector<char const*> kicked;
    unsigned movesOfA;
    bool bIsDummyFixed;
    unsigned maxNodeMoveCount;
    std::function<double(double)> expected;  ///< of the move penalty
};

// gtest uses this to name a failing case by its label instead of dumping the struct as bytes.
void PrintTo(KickCase const& c, std::ostream* os) {
    *os << c.name;
}

class KickOutCostCases : public KickOutCost, public ::testing::WithParamInterface<KickCase> {};

TEST_P(KickOutCostCases, AreaAndPenaltyOfTheKickedCellsTimesTheirPinsPerRowHeight) {
    KickCase const& c = GetParam();
    d.builder.rows(1, 100);
    std::map<std::string, unsigned> id;
    // Pin offset (0, 5) is mid-height on a cell 10 high.
    id["a"] = d.builder.cell("a", 10, 0, 1, 10);  // 3 pins on n1 to n3
    id["b"] = d.builder.cell("b", 20, 0, 2, 10);  // 5 pins on n3 to n7
    id["m"] = d.builder.cell("m", 50, 0, 3, 10);
    id["small"] = d.builder.cell("small", 60, 0, 1, 10);
    id["twin"] = d.builder.cell("twin", 70, 0, 2, 10);
    unsigned pad = d.builder.iopin("pad", 90, 5);
    // a sits on nets n1 to n3 and b on n3 to n7. Together they have 8 pins on 7 distinct nets,
    // because n3 is shared. This is why the cases multiply by 8 when pins are counted and by 7
    // when nets are counted.
    for (int k = 1; k <= 7; ++k) {
        std::vector<std::vector<int>> pins = {{int(pad), 0, 0}};
        if (k <= 3) pins.push_back({int(id["a"]), 0, 5});
        if (k >= 3) pins.push_back({int(id["b"]), 0, 5});
        d.builder.net("n" + std::to_string(k), pins);
    }
    d.finish();
    Probe& eng = engine({{"effort", c.effort}});
    // With kickOutCountPins = 1 the cost multiplies by the kicked cells' pin count. With 0 it
    // multiplies by the count of distinct nets they touch.
    p.kickOutCountPins = uint8_t(std::atoi(c.countPins));
    p.maxNodeMoveCount = uint8_t(c.maxNodeMoveCount);
    // Move counts and DUMMY_FIXED are set on the built engine, just before pricing, so the cost
    // sees them.
    eng.setMoved(id["a"], uint8_t(c.movesOfA));
    if (c.bIsDummyFixed) node(id["b"]).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    // The penalty per earlier move is checked to be 1100 for this design, and the expected lambdas
    // use it as given.
    EXPECT_EQ(eng.movedNodePenalty, 10 * (100 + 10));

    GlobalMoveCandidate cand;
    cand.reset();
    cand.nodeId = id[c.mover];
    cand.x = c.x;
    cand.y = 0;
    for (char const* k : c.kicked) cand.kickOutCells.push_back(id[k]);
    double const expected = c.expected(double(eng.movedNodePenalty));
    // A rejection is exactly DBL_MAX and is compared as such. Finite costs are compared within a
    // few ulps, because the formulas divide.
    if (expected == DBL_MAX)
        EXPECT_EQ(eng.getKickOutCost(cand), DBL_MAX);
    else
        EXPECT_DOUBLE_EQ(eng.getKickOutCost(cand), expected);
}

// In every case the cost is (pins or distinct nets) × (kicked area + earlier moves × penalty) /
// row height. For example, HighCountsPins gives (3 + 5) × (10 + pen + 20) / 10, with a moved once.
// HIGH and ULTRA count full area. LOW counts only the overlap: m at 9 covers a whole, giving 10.
// MEDIUM at 7 only touches a, so it adds no area but keeps a's penalty. Kicking a larger cell, a
// DUMMY_FIXED cell, or a cell at its move bound gives DBL_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, KickOutCostCases,
    ::testing::Values(
        KickCase{"HighCountsPins",
                 "HIGH",
                 "1",
                 "m",
                 0,
                 {"a", "b"},
                 1,
                 false,
                 2,
                 [](double pen) { return (3 + 5) * (10 + pen + 20) / 10; }},
        KickCase{"HighCountsDistinctNets",
                 "HIGH",
                 "0",
                 "m",
                 0,
                 {"a", "b"},
                 1,
                 false,
                 2,
                 [](double pen) { return 7 * (10 + pen + 20) / 10; }},
        KickCase{"UltraAsHigh",
                 "ULTRA",
                 "1",
                 "m",
                 0,
                 {"a", "b"},
                 0,
                 false,
                 2,
                 [](double) { return 8 * 30 / 10.0; }},
        KickCase{"LowCountsTheOverlapOnly",
                 "LOW",
                 "1",
                 "m",
                 9,
                 {"a", "b"},
                 0,
                 false,
                 2,
                 [](double) { return 8 * 10 / 10.0; }},
        KickCase{"MediumTouchingAddsThePenaltyButNoArea",
                 "MEDIUM",
                 "1",
                 "m",
                 7,
                 {"a", "b"},
                 1,
                 false,
                 2,
                 [](double pen) { return 8 * pen / 10; }},
        KickCase{"EmptyListCostsNothing", "HIGH", "1", "m", 0, {}, 0, false, 2, [](double) { return 0.0; }},
        KickCase{"EqualAreaCanBeKicked",
                 "HIGH",
                 "1",
                 "twin",
                 0,
                 {"b"},
                 0,
                 false,
                 2,
                 [](double) { return 5 * 20 / 10.0; }},
        KickCase{
            "LargerAreaCannot", "HIGH", "1", "small", 0, {"b"}, 0, false, 2, [](double) { return DBL_MAX; }},
        KickCase{"MovedTooOftenCannot",
                 "HIGH",
                 "1",
                 "m",
                 0,
                 {"a", "b"},
                 2,
                 false,
                 2,
                 [](double) { return DBL_MAX; }},
        KickCase{"MovedTwiceUnderAHigherBound",
                 "HIGH",
                 "1",
                 "m",
                 0,
                 {"a"},
                 2,
                 false,
                 3,
                 [](double pen) { return 3 * (10 + 2 * pen) / 10; }},
        KickCase{
            "DummyFixedCannot", "HIGH", "1", "m", 0, {"a", "b"}, 0, true, 2, [](double) { return DBL_MAX; }}),
    [](testing::TestParamInfo<KickCase> const& info) { return test::caseName(info.param.name); });

// Under moveDummyFixedOnly, a DUMMY_FIXED cell in the kick list is not priced as DBL_MAX. It stops
// the program in an assertion instead, so callers must never offer such a list.
TEST_F(KickOutCost, DummyFixedKickedUnderMoveDummyFixedOnlyIsABrokenPrecondition) {
    d.builder.rows(1, 100);
    unsigned a = d.builder.cell("a", 10, 0, 1, 10);
    unsigned m = d.builder.cell("m", 50, 0, 3, 10);
    d.finish();
    Probe& eng = engine();
    p.moveDummyFixedOnly = true;
    node(a).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    GlobalMoveCandidate cand;
    cand.reset();
    cand.nodeId = m;
    cand.x = cand.y = 0;
    cand.kickOutCells = {a};
    // The death test matches the assertion text, so it only passes in builds where assert is
    // active and prints the pretty function name.
    EXPECT_DEATH(eng.getKickOutCost(cand),
                 "GlobalMoveCellChain:[0-9]+: double vexa::GlobalMoveCellChain::getKickOutCost\\(const "
                 "vexa::GlobalMoveCandidate&\\) const: Assertion `kickOutNode.status\\(\\) != "
                 "PlaceStatusEnum::DUMMY_FIXED' failed");
}

// ---------------- the candidate at the current position ----------------

TEST_F(ChainEngine, CellInItsRegionOverlappingNothingIsPlacedBackWithoutASearch) {
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned far = d.builder.cell("far", 300, 100, 20, 100);
    unsigned pad = d.builder.iopin("pad", 10, 50);
    d.builder.net("na", {{int(a), 10, 50}, {int(pad), 0, 0}});
    d.builder.net("nfar", {{int(far), 10, 50}, {int(pad), 0, 0}});
    d.finish();
    Probe& eng = engine();
    Box<int> region;
    // a is already inside its own optimal region, which contains its corner (0, 0).
    EXPECT_FALSE(eng.computeOptimalRegion(node(a), region));
    EXPECT_TRUE(region.contain(0, 0));

    test::PlacementSnapshot before(d.db());
    // A cell inside its region with nothing on it is put back without any bin-row search. A
    // one-move entry with zero delta is still recorded on the scoreboard, and no coordinate
    // changes.
    EXPECT_EQ(eng.run(a), 0u);
    EXPECT_EQ(eng.numRegionsSearched, 0u);
    ASSERT_EQ(eng.scoreBoard().size(), 1u);
    EXPECT_EQ(eng.scoreBoard()[0].deltaHPWL, 0);
    EXPECT_EQ(before.countChanged(d.db()), 0u);

    // A cell away from its region searches.
    EXPECT_EQ(eng.run(far), 1u);
    EXPECT_GT(eng.numRegionsSearched, 0u);
    while (!eng.pool().empty()) eng.run(eng.popPool());
    expectFresh();
}

TEST_F(ChainEngine, CurrentPositionKicksWhatItCoversOrCostsNothingWhenItCannot) {
    d.builder.rows(1, 50);
    // big spans 0 to 40 and fully covers small (20 to 30) and other (30 to 40).
    unsigned big = d.builder.cell("big", 0, 0, 40, 100);
    unsigned small = d.builder.cell("small", 20, 0, 10, 100);
    unsigned other = d.builder.cell("other", 30, 0, 10, 100);
    d.finish();
    Probe& eng = engine();
    Box<int> everywhere(-1000, -1000, 1000, 1000);
    GlobalMoveCandidate orig;
    orig.reset();
    eng.liftCell(node(big));
    // From its current place, big would kick both covered cells. They are smaller, so the cost is
    // finite, and the candidate has no violations.
    EXPECT_FALSE(eng.prepareOrigCandidate(node(big), everywhere, orig));
    EXPECT_EQ(orig.kickOutCells, (std::vector<unsigned>{small, other}));
    EXPECT_LT(orig.cost, DBL_MAX);
    EXPECT_EQ(orig.violations, 0);
    // big goes back before the second check, so small's place is covered by big again.
    eng.placeCell(node(big), 0, 0);

    orig.reset();
    eng.liftCell(node(small));
    // small still lists big as the cell on its place, but big is larger and cannot be kicked, so
    // the cost stays DBL_MAX.
    EXPECT_FALSE(eng.prepareOrigCandidate(node(small), everywhere, orig));
    EXPECT_EQ(orig.kickOutCells, (std::vector<unsigned>{big}));
    EXPECT_EQ(orig.cost, DBL_MAX);
}

// ---------------- kick-out lists, pool and the function objects ----------------

TEST_F(ChainEngine, KickedCellsJoinThePoolSortedBehindThoseBeforeThem) {
    d.builder.rows(1, 50);
    std::vector<unsigned> ids;
    // Cells are 20 wide and 60 apart, so none of them overlap.
    for (int i = 0; i < 6; ++i) ids.push_back(d.builder.cell("c" + std::to_string(i), 60 * i, 0, 20, 100));
    d.finish();
    Probe& eng = engine();
    unsigned c = eng.addNodeToCluster(kNone, ids[4]);
    eng.addNodeToCluster(c, ids[5]);

    // An empty pool prints only the newline.
    EXPECT_EQ(captured([&] { eng.printPool(); }), "\n");
    GlobalMoveCandidate first, second;
    first.reset();
    second.reset();
    // The kick list is sorted and duplicates are dropped. Member ids[5] is replaced by its cluster
    // id c, which sorts last because it is at or above numNodes.
    eng.addKickOutCell({ids[3], ids[1], ids[3], ids[5]}, first);
    EXPECT_EQ(first.kickOutCells, (std::vector<unsigned>{ids[1], ids[3], c}));
    eng.addKickOutCell({ids[2], ids[0]}, second);
    // Pooling appends each candidate's list in its own order, so the pool is first's list followed
    // by second's.
    eng.addNodesToPool(first);
    eng.addNodesToPool(second);
    EXPECT_EQ(std::vector<unsigned>(eng.pool().begin(), eng.pool().end()),
              (std::vector<unsigned>{ids[1], ids[3], c, ids[0], ids[2]}));
    EXPECT_TRUE(eng.nodeInPool(ids[4])) << "a member is pooled through its cluster";
    EXPECT_EQ(captured([&] { eng.printPool(); }),
              "Pool(5): " + std::to_string(ids[1]) + ", " + std::to_string(ids[3]) + ", " +
                  std::to_string(c) + ", " + std::to_string(ids[0]) + ", " + std::to_string(ids[2]) + "\n");

    // First in, first out; a cell can wait twice.
    eng.addNodesToPool(second);
    EXPECT_EQ(eng.popPool(), ids[1]);
    EXPECT_FALSE(eng.nodeInPool(ids[1]));
    for (int i = 0; i < 4; ++i) eng.popPool();
    EXPECT_TRUE(eng.nodeInPool(ids[2]));
    eng.popPool();
    EXPECT_EQ(eng.popPool(), ids[2]);
    EXPECT_TRUE(eng.pool().empty());
    EXPECT_FALSE(eng.nodeInPool(ids[2]));
}

TEST_F(ChainEngine, OptimalRegionLeavesOutPooledCellsOnTheNetBoxBorder) {
    d.builder.rows(1, 50);
    unsigned x = d.builder.cell("x", 200, 0, 10, 100);
    unsigned pooled = d.builder.cell("pooled", 0, 0, 10, 100);
    unsigned q = d.builder.cell("q", 400, 0, 10, 100);
    // Every pin is at offset (5, 50). Without x, the other corners span from 0 (pooled) to 400
    // (q).
    d.builder.net("n", {{int(x), 5, 50}, {int(pooled), 5, 50}, {int(q), 5, 50}});
    d.finish();
    Probe& eng = engine();
    Box<int> region;
    eng.computeOptimalRegion(node(x), region);
    EXPECT_EQ(region.xl(), 0);
    EXPECT_EQ(region.xh(), 400);

    GlobalMoveCandidate kick;
    kick.reset();
    kick.kickOutCells = {pooled};
    // A pooled cell is about to move, so its pin no longer bounds the region. Only q is left.
    eng.addNodesToPool(kick);
    eng.computeOptimalRegion(node(x), region);
    EXPECT_EQ(region.xl(), 400) << "the box is that of q alone";
    EXPECT_EQ(region.xh(), 400);
}

TEST_F(ChainEngine, ClusterPinsSitAtTheirRecordedOffsets) {
    d.builder.rows(1, 50);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned b = d.builder.cell("b", 120, 0, 20, 100);
    unsigned pad = d.builder.iopin("pad", 400, 50);
    // a has one pin on n and b has two, one on n and one on m.
    d.builder.net("n", {{int(a), 5, 10}, {int(b), 15, 20}, {int(pad), 0, 0}});
    d.builder.net("m", {{int(b), 5, 70}, {int(pad), 0, 0}});
    d.finish();
    Probe& eng = engine();
    unsigned c = eng.addNodeToCluster(kNone, a);
    eng.addNodeToCluster(c, b);
    NodeCluster const& cluster = eng.getCluster(c);
    // The cluster keeps one pin per net. For n that is a's pin at (5, 10). For m it is b's (5, 70)
    // shifted by b's 20 offset inside the cluster, giving (25, 70).
    ASSERT_EQ(cluster.pins().size(), 2u) << "one pin per net";
    EXPECT_EQ(cluster.pinOffsets, (std::vector<Point<int>>{{5, 10}, {25, 70}}));
    GeneralizedPinOffset offset(eng);
    PlaceDB const& db = d.db();
    // The same pin reads as cluster-relative through the cluster and as member-relative through b.
    EXPECT_EQ(offset(db.pin(cluster.pins()[1]), cluster, 1), Point<int>(25, 70));
    EXPECT_EQ(offset(db.pin(cluster.pins()[1]), node(b), 1), Point<int>(5, 70));
}

// ---------------- bin-row search ----------------

TEST_F(ChainEngine, BinRowOffersItsEndsTheCurrentXTheRegionEdgesAndTheNeighbourEdges) {
    d.builder.rows(2, 50);
    // a and b are the only cells in row 0, so they are the only neighbours.
    d.builder.cell("a", 100, 0, 20, 100);
    d.builder.cell("b", 300, 0, 40, 100);
    unsigned m = d.builder.cell("m", 0, 100, 30, 100);
    d.finish();
    engine();
    // The region's edges are rounded to sites (155 up, 255 down), whatever the effort.
    searchRow(m, 0, 0, Box<int>(155, 0, 255, 0));
    EXPECT_EQ(locations(), (std::vector<int>{0, 70, 90, 100, 120, 160, 250, 270, 300, 310, 340, 470}));
}

TEST_F(ChainEngine, RightEdgeNeverPullsAPositionLeftOfTheBinRow) {
    d.builder.rows(2, 120);  // sbin columns [0, 900) and [900, 1200]
    d.builder.cell("g", 880, 0, 40, 100);
    unsigned m = d.builder.cell("m", 0, 100, 30, 100);
    d.finish();
    engine();
    // g ends at 920. Its right edge minus 30 would be 890, left of column 1's start at 900, so it
    // is not offered.
    searchRow(m, 950, 0, Box<int>(0, 0, 0, 0));
    EXPECT_EQ(locations(), (std::vector<int>{900, 920, 1170})) << "g's right edge gives no 890";
}

TEST_F(ChainEngine, LeftEdgeCanPullAPositionLeftOfTheBinRow) {
    d.builder.rows(2, 120);
    d.builder.cell("g", 880, 0, 40, 100);
    d.builder.cell("h", 920, 0, 20, 100);
    unsigned m = d.builder.cell("m", 0, 100, 30, 100);
    d.finish();
    engine();
    // h's left edge 920 minus m's 30 gives 890. Unlike a right-edge corner, this is kept even
    // though it is left of the bin row start.
    searchRow(m, 950, 0, Box<int>(0, 0, 0, 0));
    EXPECT_EQ(locations(), (std::vector<int>{890, 900, 910, 920, 940, 1170})) << "h's left edge gives 890";
}

TEST_F(ChainEngine, PositionsOffTheSiteGridAreRoundedOntoIt) {
    d.builder.rows(2, 50);
    d.builder.cell("n", 100, 0, 25, 100);  // 2.5 sites
    unsigned m = d.builder.cell("m", 0, 100, 25, 100);
    d.finish();
    for (char const* effort : {"HIGH", "ULTRA", "LOW"}) {
        // Each effort gets a fresh engine, and each must offer the same rounded set.
        engine({{"effort", effort}});
        searchRow(m, 0, 0, Box<int>(0, 0, 0, 0));
        // 475 and 75 down to 470 and 70; the right edge 125 up to 130, and 125 - 25 stays 100.
        EXPECT_EQ(locations(), (std::vector<int>{0, 70, 100, 130, 470})) << effort;
    }
}

// The best candidate's relation to a single cell p at 200 to 220, for different mover widths and
// states of p.
struct RejectCase {
    char const* name;
    int moverWidth;
    bool pooled;
    uint8_t moves;
    bool dummyFixed;
    bool overlapTaken;  ///< the best candidate covers p
    bool kicked;        ///< p is in its kick-out list
};

void PrintTo(RejectCase const& c, std::ostream* os) {
    *os << c.name;
}

class BinRowRejections : public ChainEngine, public ::testing::WithParamInterface<RejectCase> {};

// The search is pulled toward p by the region at 200. The case then decides whether the best
// candidate may cover p, and whether p appears in its kick list.
TEST_P(BinRowRejections, PooledCellIsNotKickedAgainButCanStillRejectAPosition) {
    RejectCase const& c = GetParam();
    d.builder.rows(2, 50);
    unsigned target = d.builder.cell("p", 200, 0, 20, 100);
    unsigned m = d.builder.cell("m", 0, 100, c.moverWidth, 100);
    d.finish();
    Probe& eng = engine();
    if (c.pooled) {
        GlobalMoveCandidate kick;
        kick.reset();
        kick.kickOutCells = {target};
        eng.addNodesToPool(kick);
    }
    eng.setMoved(target, c.moves);
    if (c.dummyFixed) node(target).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    // The target's state is set before searching, and it decides which positions are allowed to
    // cover p.
    GlobalMoveCandidate best = searchRow(m, 0, 0, Box<int>(200, 0, 200, 0));
    ASSERT_LT(best.cost, DBL_MAX);
    // The mover covers p when its span overlaps 200 to 220, that is when 200 − width < x < 220.
    bool const covers = best.x < 220 && best.x + c.moverWidth > 200;
    EXPECT_EQ(covers, c.overlapTaken) << best.x;
    EXPECT_EQ(std::count(best.kickOutCells.begin(), best.kickOutCells.end(), target) == 1, c.kicked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinRowRejections,
    ::testing::Values(RejectCase{"Kickable", 30, false, 0, false, true, true},
                      RejectCase{"PooledIsNotKickedAgain", 30, true, 0, false, true, false},
                      RejectCase{"PooledMovedTwiceRejects", 30, true, 2, false, false, false},
                      RejectCase{"MovedTwiceRejects", 30, false, 2, false, false, false},
                      RejectCase{"PooledLargerRejects", 10, true, 0, false, false, false},
                      RejectCase{"PooledDummyFixedRejects", 30, true, 0, true, false, false}),
    [](testing::TestParamInfo<RejectCase> const& info) { return test::caseName(info.param.name); });

TEST_F(ChainEngine, TallCellSkipsABinRowWhoseColumnEndsBelowItsTop) {
    PlaceDB& db = d.db();
    // Rows 0 and 1 are 1000 wide and row 2 is 500 wide, alternating N and FS.
    for (int i = 0; i < 3; ++i)
        db.addRow(Box<int>(0, 100 * i, i < 2 ? 1000 : 500, 100 * i + 100),
                  Orient(i % 2 == 0 ? OrientEnum::N : OrientEnum::FS), 10, "row" + std::to_string(i), "core");
    unsigned tall = d.builder.cell("tall", 0, 0, 20, 300);  // three rows: either rail
    d.finish();
    engine();
    // At x = 100, all three rows reach into the searched bin row's column, so a place is found.
    GlobalMoveCandidate inColumn0 = searchRow(tall, 100, 0, Box<int>(0, 0, 0, 0));
    EXPECT_LT(inColumn0.cost, DBL_MAX);
    GlobalMoveCandidate inColumn1 = searchRow(tall, 950, 0, Box<int>(0, 0, 0, 0));
    EXPECT_EQ(inColumn1.cost, DBL_MAX) << "column 1 has no bin row in row 2";
}

TEST_F(ChainEngine, TallCellNeverGoesWhereItsUpperRowWasNotLookedAt) {
    d.builder.rows(2, 120);                        // sbin columns [0, 900) and [900, 1200]
    // Row 1's sub-row at 900 ends where the macro starts, and column 1 begins at 900.
    d.builder.fixed("macro", 900, 100, 100, 100);  // row 1 of column 1 holds only the sub-row from 1000
    d.builder.cell("d", 900, 0, 20, 100);
    unsigned u = d.builder.cell("u", 870, 100, 30, 100);
    unsigned tall = d.builder.cell("tall", 0, 0, 30, 200);
    d.finish();
    engine();
    // 870 (left of d) is legal, but u there lies in a sub-row of row 1 that column 1 does not reach.
    GlobalMoveCandidate best = searchRow(tall, 950, 0, Box<int>(870, 0, 870, 0));
    ASSERT_LT(best.cost, DBL_MAX);
    // This only fails when the best candidate overlaps u's span from 870 to 900 without kicking u.
    EXPECT_FALSE(best.x < 900 && best.x + 30 > 870 &&
                 std::find(best.kickOutCells.begin(), best.kickOutCells.end(), u) == best.kickOutCells.end())
        << best.x;
}

TEST_F(ChainEngine, NoPositionOfABinRowCostsLessThanItsBound) {
    // Random cells and nets over four rows of two sbin columns; every bin row is skipped once its bound
    // reaches the best cost, so the bound must never exceed the chain cost of a position the search can
    // offer.
    d.builder.rows(4, 120);
    // A fixed seed makes the random design the same on every run.
    std::mt19937 rng(7);
    std::vector<unsigned> cells;
    for (int i = 0; i < 24; ++i)
        cells.push_back(
            d.builder.cell("c" + std::to_string(i), 50 * (i % 24), 100 * (i % 4), 10 * (1 + i % 3), 100));
    unsigned pad = d.builder.iopin("pad", 1300, 250);
    for (int n = 0; n < 30; ++n) {
        std::vector<std::vector<int>> pins = {{int(pad), 0, 0}};
        for (int k = 0; k < 3; ++k)
            pins.push_back({int(cells[rng() % cells.size()]), int(rng() % 10), int(rng() % 100)});
        d.builder.net("n" + std::to_string(n), pins);
    }
    d.finish();
    for (char const* effort : {"LOW", "MEDIUM", "HIGH", "ULTRA"}) {
        Probe& eng = engine({{"effort", effort}});
        for (unsigned id : {cells[0], cells[5], cells[13]}) {
            Node& n = node(id);
            // The cell is lifted so that the bound and the cost are computed as a real search
            // would compute them.
            eng.liftCell(n);
            for (BinRow const& binRow : d.algo->binRowMap().binRows()) {
                double const bound = eng.lowerBound(n, binRow);
                // The sweep runs from one width plus 10 left of the bin row to 10 past its end, in
                // steps of 10. This covers corners just outside the row, like those produced by
                // neighbour left edges.
                for (int x = binRow.xl() - n.width() - 10; x <= binRow.xh() + 10; x += 10) {
                    GlobalMoveCandidate c;
                    c.reset();
                    c.nodeId = id;
                    c.x = x;
                    c.y = binRow.yl();
                    // The bound must not exceed any cost, including DBL_MAX ones.
                    EXPECT_LE(bound, eng.getEstHPWLAndKickOutCost(c)) << effort << " " << id << " at " << x;
                }
            }
            // The cell goes back to its own corner before the next id is lifted.
            eng.placeCell(n, n.xl(), n.yl());
        }
    }
}

TEST_F(ChainEngine, RowScanStopsAfterTheGivenNumberOfImprovements) {
    d.builder.rows(2, 50);
    // q1 and q2 become a 20-wide cluster at 0 to 20, larger than the 10-wide m.
    unsigned q1 = d.builder.cell("q1", 0, 0, 10, 100);
    unsigned q2 = d.builder.cell("q2", 10, 0, 10, 100);
    unsigned m = d.builder.cell("m", 250, 100, 10, 100);
    d.finish();
    struct Case {
        uint8_t updates;
        int x;  ///< INT_MAX: no candidate
    };
    // Locations are scanned in order. 0 and 10 overlap the cluster and cost DBL_MAX, so 20 is the
    // first improvement. With 255 allowed updates the scan reaches the region at 480. With 1 it
    // stops at 20. With 0 nothing is taken and x keeps its reset value.
    for (Case c : {Case{255, 480}, Case{1, 20}, Case{0, INT_MAX}}) {
        Probe& eng = engine();
        unsigned cluster = eng.addNodeToCluster(kNone, q1);
        eng.addNodeToCluster(cluster, q2);  // kicking it costs DBL_MAX: it is larger than m
        // The limit is set after engine() and is read during the search.
        p.maxRowCandidateUpdates = c.updates;
        GlobalMoveCandidate best = searchRow(m, 0, 0, Box<int>(480, 0, 480, 0));
        EXPECT_EQ(locations(), (std::vector<int>{0, 10, 20, 250, 480, 490}));
        EXPECT_EQ(best.x, c.x) << int(c.updates);
    }
}

TEST_F(ChainEngine, MultiRowCellUnderMultiRowInOneBinStaysInsideItsBin) {
    // Height 200 at y = 800 covers rows 8 and 9, which lie in different bins. At y = 600 it covers
    // rows 6 and 7, inside the one bin.
    d.builder.rows(10, 50);  // one bin of 9 rows, then row 9 in the next
    unsigned tall = d.builder.cell("tall", 0, 0, 20, 200);
    unsigned single = d.builder.cell("single", 100, 0, 20, 100);
    d.finish();
    engine();
    EXPECT_LT(searchRow(tall, 0, 800, Box<int>(0, 0, 0, 0)).cost, DBL_MAX);
    // Set after engine(), so only the later searches are limited by it.
    p.multiRowInOneBin = 1;
    EXPECT_EQ(searchRow(tall, 0, 800, Box<int>(0, 0, 0, 0)).cost, DBL_MAX) << "its top would leave the bin";
    EXPECT_LT(searchRow(tall, 0, 600, Box<int>(0, 0, 0, 0)).cost, DBL_MAX);
    EXPECT_LT(searchRow(single, 0, 800, Box<int>(0, 0, 0, 0)).cost, DBL_MAX);
}

// ---------------- applying, scoring and undoing chains ----------------

TEST_F(ChainEngine, ChainOfTwoMovesScoresTheRealChangeOfItsNets) {
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned b = d.builder.cell("b", 300, 0, 20, 100);
    // pa sits high in row 2's band and pb low in row 0's, so each net has vertical extent.
    unsigned pa = d.builder.iopin("pa", 400, 250);
    unsigned pb = d.builder.iopin("pb", 50, 0);
    // Pins off the middle: b turns in row 1, and its old pins must be scored where they stood.
    d.builder.net("na", {{int(a), 5, 20}, {int(pa), 0, 0}});
    d.builder.net("nb", {{int(b), 5, 20}, {int(pb), 0, 0}});
    d.builder.net("nab", {{int(a), 15, 70}, {int(b), 10, 10}});
    d.finish();
    Probe& eng = engine();
    int64_t const before = test::plainHpwl(d.db());
    // a takes b's place and kicks b. b waits in the pool, and the entry stays open until the pool
    // is empty.
    move(a, 300, 0, {b});
    EXPECT_EQ(std::vector<unsigned>(eng.pool().begin(), eng.pool().end()), (std::vector<unsigned>{b}));
    EXPECT_TRUE(eng.scoreBoard().back().open());
    // b moves to row 1, which is FS, so it flips and its pin offsets change. Its old pins must be
    // scored at their pre-flip places.
    move(eng.popPool(), 100, 100);
    ASSERT_EQ(eng.scoreBoard().size(), 1u);
    ScoreBoardEntry const& entry = eng.scoreBoard()[0];
    ASSERT_EQ(entry.moves.size(), 2u);
    // Each recorded move holds the corner the cell had before that move.
    EXPECT_EQ(entry.moves[0].pos, Point<int>(0, 0));
    EXPECT_EQ(entry.moves[1].pos, Point<int>(300, 0));
    EXPECT_EQ(node(b).orient(), OrientEnum::FS);
    // The entry's delta must match the real change in plain HPWL over all three nets.
    EXPECT_EQ(entry.deltaHPWL, test::plainHpwl(d.db()) - before);
    expectFresh();
}

TEST_F(ChainEngine, CellMovedAwayAndBackCountsItsIntermediateCorner) {
    d.builder.rows(1, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned b = d.builder.cell("b", 200, 0, 20, 100);
    unsigned pa = d.builder.iopin("pa", 0, 50);
    d.builder.net("na", {{int(a), 0, 50}, {int(pa), 0, 0}});
    d.finish();
    Probe& eng = engine();
    int64_t const before = test::plainHpwl(d.db());

    // A stay on its own closes with no change.
    move(a, 0, 0);
    ASSERT_EQ(eng.scoreBoard().size(), 1u);
    EXPECT_EQ(eng.scoreBoard()[0].deltaHPWL, 0);

    move(a, 200, 0, {b});
    // b lands on a's new place at 200 and kicks a, so a moves twice in the same entry.
    move(eng.popPool(), 200, 0, {a});  // b stays on a, which must move again
    move(eng.popPool(), 0, 0);
    ASSERT_EQ(eng.scoreBoard().size(), 2u);
    // The second entry holds three moves: a, b, then a again.
    EXPECT_EQ(eng.scoreBoard()[1].moves.size(), 3u);
    EXPECT_EQ(test::plainHpwl(d.db()), before);
    EXPECT_EQ(eng.scoreBoard()[1].deltaHPWL, -200) << "a at 200 widened na in the old boxes";
    expectFresh();
}

TEST_F(ChainEngine, MovedClusterScoresItsMembersFromTheRecordedCorner) {
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned b = d.builder.cell("b", 20, 0, 20, 100);
    unsigned pa = d.builder.iopin("pa", 400, 150);
    d.builder.net("nab", {{int(a), 5, 20}, {int(b), 5, 30}});
    d.builder.net("na", {{int(a), 15, 30}, {int(pa), 0, 0}});
    d.builder.net("nb", {{int(b), 10, 80}, {int(pa), 0, 0}});
    d.finish();
    Probe& eng = engine();
    // The cluster spans 0 to 40 in row 0. Its members have pins on three nets.
    unsigned c = eng.addNodeToCluster(kNone, a);
    eng.addNodeToCluster(c, b);
    int64_t const before = test::plainHpwl(d.db());
    // Row 1 is FS, so the members flip as the cluster moves. Each member's old pins are scored
    // from its own recorded corner.
    move(c, 200, 100);
    ASSERT_EQ(eng.scoreBoard().size(), 1u);
    EXPECT_EQ(node(a).orient(), OrientEnum::FS);
    EXPECT_EQ(eng.scoreBoard()[0].deltaHPWL, test::plainHpwl(d.db()) - before);
    expectFresh();
}

TEST_F(ChainEngine, NetWhoseOtherPinsSpanTheDieIsScoredOverTheChainsPinsAndKeepsItsBox) {
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 20, 100);
    unsigned b = d.builder.cell("b", 300, 0, 20, 100);
    unsigned ll = d.builder.iopin("ll", 0, 0);
    unsigned ur = d.builder.iopin("ur", 500, 200);
    // ll and ur fix the net box to the whole die, whatever happens to a and b.
    d.builder.net("n", {{int(ll), 0, 0}, {int(ur), 0, 0}, {int(a), 10, 50}, {int(b), 10, 50}});
    d.finish();
    Probe& eng = engine();
    move(a, 300, 0, {b});
    move(eng.popPool(), 100, 100);
    // Old pins (10, 50) and (310, 50): 300; new ones (310, 50) and (110, 150): 300.
    EXPECT_EQ(eng.scoreBoard()[0].deltaHPWL, 0);
    // The box is still set by the two pads, so the chain leaves it unchanged.
    EXPECT_EQ(d.db().net(0).bbox(), Box<int>(0, 0, 500, 200));
    expectFresh();
}

// A chain that exceeds maxChainLength, either while still open or as it closes.
struct DiscardCase {
    char const* name;
    unsigned maxChainLength;
    bool kicks;  ///< a kicks b and c, else nothing: the chain closes at once
    char const* warning;
};

void PrintTo(DiscardCase const& c, std::ostream* os) {
    *os << c.name;
}

class OverLongChains : public ChainEngine, public ::testing::WithParamInterface<DiscardCase> {};

// The whole chain is undone at once, and the warning is the only output.
TEST_P(OverLongChains, AreUndoneAtOnceWithTheirCellsAsTheyWere) {
    DiscardCase const& c = GetParam();
    d.builder.rows(2, 50);
    // S does not suit row 0 (N): put back by a placement alone, a would come back as FN.
    unsigned a = d.db().addNode("a", 0, 0, 30, 100, PlaceDB::NodeKind::MOVABLE, OrientEnum::S);
    unsigned b = d.builder.cell("b", 300, 100, 10, 100);
    unsigned c2 = d.builder.cell("c", 310, 100, 10, 100);
    unsigned pad = d.builder.iopin("pad", 500, 100);
    d.builder.net("n", {{int(a), 5, 20}, {int(b), 5, 20}, {int(pad), 0, 0}});
    d.builder.net("m", {{int(c2), 5, 70}, {int(pad), 0, 0}});
    d.finish();
    Probe& eng = engine();
    // Set after engine(), so the limit applies to the move below.
    p.maxChainLength = c.maxChainLength;
    test::PlacementSnapshot before(d.db());
    std::string out = captured([&] {
        // In OpenChain, one move plus two pooled cells is 3, over the limit of 2. In JustClosed,
        // one move and an empty pool is 1, over the limit of 0.
        move(a, 300, 100, c.kicks ? std::vector<unsigned>{b, c2} : std::vector<unsigned>{});
    });
    EXPECT_EQ(out, std::string("(W) ") + c.warning);
    // The undo restores the corner and also the recorded orientation S.
    EXPECT_EQ(before.countChanged(d.db()), 0u) << "a turned back to S in row 0";
    EXPECT_TRUE(eng.scoreBoard().empty());
    EXPECT_TRUE(eng.pool().empty());
    // The undo does not roll back move counts, so a still counts one move.
    EXPECT_EQ(eng.nodeMoved().at(a), 1) << "move counts stay";
    // A discarded chain is not a failure, so nothing is listed.
    EXPECT_TRUE(eng.failedNodes().empty());
    expectFresh();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverLongChains,
    ::testing::Values(
        DiscardCase{"OpenChain", 2, true,
                    "Length of chain exceeds upper bound 2 for entry 0, discard 1 movements in "
                    "scoreboard and 2 cells in the pool\n"},
        // Pool plus moves never shrinks, so only a chain of one move can be too long as it closes.
        DiscardCase{"JustClosed", 0, false,
                    "Length of chain exceeds upper bound 0 for entry 0, discard 1 movements in "
                    "scoreboard and 0 cells in the pool\n"}),
    [](testing::TestParamInfo<DiscardCase> const& info) { return test::caseName(info.param.name); });

TEST_F(ChainEngine, CellThatCannotLeaveTheCellsOnItUndoesItsChain) {
    d.builder.rows(1, 50);
    unsigned a = d.builder.cell("a", 0, 0, 30, 100);
    unsigned b = d.builder.cell("b", 100, 0, 10, 100);
    d.finish();
    Probe& eng = engine();
    // b cannot move: a site away is beyond the maximum displacement, and a covers its place.
    d.db().params().maxDisplace = 1;
    test::PlacementSnapshot before(d.db());
    move(a, 100, 0, {b});
    // run(b) finds no candidate. The whole chain, including a's move, is undone, and b is listed
    // as failed.
    EXPECT_EQ(eng.run(eng.popPool()), 0u);
    EXPECT_EQ(before.countChanged(d.db()), 0u);
    EXPECT_TRUE(eng.scoreBoard().empty());
    EXPECT_EQ(eng.failedNodes(), (std::vector<unsigned>{b}));
    // Once a is back at 0, a and b overlap nowhere.
    EXPECT_EQ(test::countSiteConflicts(d.db()), 0u);
    expectFresh();
}

TEST_F(ChainEngine, FailedClusterIsListedByItsOwnId) {
    d.builder.rows(1, 50);
    unsigned g = d.builder.cell("g", 0, 0, 60, 100);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned b = d.builder.cell("b", 120, 0, 20, 100);
    d.finish();
    Probe& eng = engine();
    unsigned c = eng.addNodeToCluster(kNone, a);
    eng.addNodeToCluster(c, b);
    d.db().params().maxDisplace = 1;
    test::PlacementSnapshot before(d.db());
    // g is 60 wide. At 100 it covers the whole cluster (100 to 140), so the cluster is kicked.
    move(g, 100, 0, {c});
    EXPECT_EQ(eng.run(eng.popPool()), 0u);
    // The failed list holds the cluster's own generalized id, not its members.
    EXPECT_EQ(eng.failedNodes(), (std::vector<unsigned>{c}));
    EXPECT_GE(c, d.db().numNodes());
    EXPECT_EQ(before.countChanged(d.db()), 0u);
    EXPECT_TRUE(eng.scoreBoard().empty());
}

TEST_F(ChainEngine, UndoneMoveWritesBackCornerOrientationAndPins) {
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 30, 100);
    unsigned b = d.builder.cell("b", 100, 0, 20, 100);
    unsigned c = d.builder.cell("c", 120, 0, 20, 100);
    unsigned pad = d.builder.iopin("pad", 500, 100);
    d.builder.net("n", {{int(a), 5, 20}, {int(b), 5, 30}, {int(pad), 0, 0}});
    d.builder.net("m", {{int(c), 5, 10}, {int(pad), 0, 0}});
    d.finish();
    Probe& eng = engine();
    unsigned cluster = eng.addNodeToCluster(kNone, b);
    eng.addNodeToCluster(cluster, c);
    test::PlacementSnapshot before(d.db());
    // Each move kicks nothing, so each closes its own entry: two entries with one move each.
    move(a, 200, 100);
    move(cluster, 300, 100);
    ASSERT_EQ(eng.scoreBoard().size(), 2u);
    std::vector<unsigned> nets;
    // Entries are undone from last to first. writeBackMove collects the touched nets, so the boxes
    // are computed only once afterwards.
    for (std::size_t e2 = eng.scoreBoard().size(); e2-- > 0;) {
        ScoreBoardEntry const& entry = eng.scoreBoard()[e2];
        eng.writeBackMove(entry.moves[0], entry.memberOrients.data(), nets);
    }
    // writeBackMove does not recompute net boxes. They stay stale until this call.
    eng.recomputeNetBoxes(nets);
    EXPECT_EQ(before.countChanged(d.db()), 0u);
    EXPECT_EQ(test::countStaleNetBoxes(d.db()), 0u);
}

TEST_F(ChainEngine, UndoKeepingTheMapsLeavesBinDemandAndSubRowIndexAsFreshOnes) {
    // Random chains of random moves of cells, tall cells and clusters over rows of both orientations and a
    // macro, undone move by move with the maps kept: demand and index must equal ones computed afresh.
    d.builder.rows(6, 120);
    d.builder.fixed("macro", 400, 200, 200, 100);
    std::mt19937 rng(11);
    std::vector<unsigned> cells;
    for (int i = 0; i < 30; ++i) {
        // Every seventh cell is two rows tall.
        int const h = i % 7 == 0 ? 200 : 100;
        cells.push_back(d.builder.cell("c" + std::to_string(i), 10 * int(rng() % 110), 100 * int(rng() % 5),
                                       10 * (1 + int(rng() % 4)), h));
    }
    unsigned pad = d.builder.iopin("pad", 1300, 250);
    for (int n = 0; n < 20; ++n)
        d.builder.net(
            "n" + std::to_string(n),
            {{int(pad), 0, 0}, {int(cells[rng() % cells.size()]), 5, 10}, {int(cells[rng() % 30]), 5, 50}});
    d.finish();
    for (int round = 0; round < 8; ++round) {
        Probe& eng = engine();
        // Demand is brought up to date before the moves, so the kept maps start fresh.
        eng.refreshBinDemand();
        // Two single-row cells of one row become a cluster.
        unsigned cluster = kNone;
        // The first pair of one-row cells in the same row becomes the cluster, if such a pair
        // exists.
        for (std::size_t i = 0; i + 1 < cells.size() && cluster == kNone; ++i)
            for (std::size_t j = i + 1; j < cells.size() && cluster == kNone; ++j)
                if (node(cells[i]).height() == 100 && node(cells[i]).yl() == node(cells[j]).yl()) {
                    cluster = eng.addNodeToCluster(kNone, cells[i]);
                    eng.addNodeToCluster(cluster, cells[j]);
                }
        for (int k = 0; k < 12; ++k) {
            // Every fourth move goes to the cluster when there is one. Otherwise a random cell
            // moves.
            unsigned id = k % 4 == 0 && cluster != kNone ? cluster : cells[rng() % cells.size()];
            Node const& g = eng.getNodeGeneralized(id);
            int const top = 600 - g.height();
            // x is a multiple of 10 with x + width ≤ 1200. y is a multiple of 100 with y + height
            // ≤ 600. Legality is not checked.
            move(id, 10 * int(rng() % (121 - g.width() / 10)), 100 * int(rng() % (top / 100 + 1)));
        }
        ASSERT_TRUE(eng.demandInStep());
        std::vector<unsigned> nets;
        // Rounds 3 and 7 undo without keeping the maps, and the test then only checks that the
        // in-step flags drop.
        bool const keep = round % 4 != 3;
        for (std::size_t e2 = eng.scoreBoard().size(); e2-- > 0;) {
            ScoreBoardEntry const& entry = eng.scoreBoard()[e2];
            // memberOrients holds the member orientations of an entry's cluster moves, one slice
            // per cluster move. Walking the moves backwards, each cluster move steps the offset
            // back by its member count to reach its own slice.
            std::size_t orients = entry.memberOrients.size();
            for (auto it = entry.moves.rbegin(); it != entry.moves.rend(); ++it) {
                if (eng.isCluster(it->nodeId)) orients -= eng.getCluster(it->nodeId).members.size();
                eng.writeBackMove(*it, entry.memberOrients.data() + orients, nets, keep);
            }
        }
        eng.recomputeNetBoxes(nets);
        // Keeping the maps leaves demand and index in step. Otherwise both are reported out of
        // step.
        EXPECT_EQ(eng.demandInStep(), keep);
        EXPECT_EQ(eng.indexInStep(), keep);
        if (!keep) continue;
        EXPECT_EQ(test::countStaleBinDemand(*d.algo), 0u) << round;
        EXPECT_EQ(test::countStaleSubRowIndexes(eng.subRowNodeMap(), *d.algo), 0u) << round;
    }
}

// discardChainMove requires at least one scoreboard entry. On an empty board it asserts instead of
// doing nothing.
TEST_F(ChainEngine, DiscardOnAnEmptyScoreBoardIsABrokenPrecondition) {
    d.builder.rows(1, 50);
    d.builder.cell("a", 0, 0, 20, 100);
    d.finish();
    Probe& eng = engine();
    EXPECT_DEATH(
        eng.discardChainMove(),
        "GlobalMoveCellChain:[0-9]+: void vexa::GlobalMoveCellChain::discardChainMove\\(\\): Assertion "
        "`!m_scoreBoard.empty\\(\\)' failed");
}

}  // namespace
}  // namespace vexa
