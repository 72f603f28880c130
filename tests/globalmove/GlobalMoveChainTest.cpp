// The chain driver: the kept prefix of chains by effort, an iteration's report with its failed cells, and the
// clusters of abutting cells.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveChain.h"

namespace vexa {
namespace {

using test::captured;
using test::countOf;
using test::expectInOrder;
using test::GlobalMoveDesign;

// Passed to addNodeToCluster as the cluster, s_none starts a new cluster; nodeClusterIds holds it
// for a node that is in no cluster.
unsigned const kNone = GlobalMoveCellChain::s_none;

// ---------------- the kept prefix ----------------

struct PrefixCase {
    char const* name;
    char const* effort;
    // Scores pushed onto the score board in this order, one entry each.
    std::vector<int64_t> deltas;
    int64_t hpwlFast;  ///< of the record reported before the iteration
    // Expected length of the kept prefix, as printed in the apply line.
    std::size_t kept;
};

void PrintTo(PrefixCase const& c, std::ostream* os) {
    *os << c.name;
}

class KeptPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(KeptPrefix, LeadingChainsStayByTheEffortsRule) {
    PrefixCase const& c = GetParam();
    GlobalMoveDesign d;
    d.builder.rows(1, 50);
    d.builder.cell("a", 0, 0, 20, 100);
    d.finish();
    GlobalMoveParam p = d.param({{"effort", c.effort}});
    GlobalMoveChain move(*d.algo, p);
    // At ULTRA the allowed sum grows with this value: 1000000 lets a prefix sum of 4000 pass but
    // not one of 6000.
    d.algo->lastPlaceMetrics(true).hpwlFast = c.hpwlFast;
    // Entries go straight onto the board. findBestHPWLAndApply prints kept/total, and in every
    // case here it moves nothing.
    for (int64_t delta : c.deltas) move.moveCell().scoreBoard().emplace_back(delta, 0);
    unsigned moved = 0;
    std::string out = captured([&] { moved = move.findBestHPWLAndApply(); });
    EXPECT_EQ(out,
              "(I) apply " + std::to_string(c.kept) + "/" + std::to_string(c.deltas.size()) + " entries\n");
    EXPECT_EQ(moved, 0u);
}

// At HIGH, the prefix sums -5, -2, -6 keep all three chains, and 2, 1 keep only the first. With
// -5, 0, -5 HIGH keeps one chain, because the later -5 is equal to the first and not lower. At
// ULTRA with hpwlFast 0, all three of -5, 0, -5 stay. LOW and MEDIUM keep every chain, and an
// empty board prints 0/0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptPrefix,
    ::testing::Values(
        PrefixCase{"HighEveryChainBetterOverall", "HIGH", {-5, 3, -4}, 0, 3},
        PrefixCase{"HighFirstChainStaysThoughWorse", "HIGH", {2, -1}, 0, 1},
        PrefixCase{"HighEqualSumIsNotBelow", "HIGH", {-5, 5, -5}, 0, 1},
        PrefixCase{"UltraKeepsWhatStaysBelowTheTolerance", "ULTRA", {-100, 4100, 2000}, 1000000, 2},
        PrefixCase{"UltraTakesTheLastPrefixBelowItsTolerance", "ULTRA", {-5, 5, -5}, 0, 3},
        PrefixCase{"LowKeepsAll", "LOW", {5, 5}, 0, 2},
        PrefixCase{"MediumKeepsAll", "MEDIUM", {3, -1, 7}, 0, 3}, PrefixCase{"HighNoChain", "HIGH", {}, 0, 0},
        PrefixCase{"UltraNoChain", "ULTRA", {}, 0, 0}, PrefixCase{"LowNoChain", "LOW", {}, 0, 0}),
    [](testing::TestParamInfo<PrefixCase> const& info) { return test::caseName(info.param.name); });

// ---------------- an iteration ----------------

/// Two big cells each pulled onto a small one that cannot move, since the maximum displacement is half a site
/// and the big cell covers its only place: both chains fail and are undone.
class FailingChains : public ::testing::Test {
protected:
    void SetUp() override {
        d.builder.rows(1, 60);
        for (int x0 : {0, 200}) {
            bigs.push_back(d.builder.cell("big" + std::to_string(x0), x0, 0, 30, 100));
            // In each pair the big cell spans x0 to x0 + 30 and the small one x0 + 40 to x0 + 50,
            // with one free site between them.
            small.push_back(d.builder.cell("small" + std::to_string(x0), x0 + 40, 0, 10, 100));
        }
        for (unsigned big : bigs) {
            int const x = d.db().node(big).xl() + 40;
            // Each big cell's only net runs to a pad at the small cell's x.
            unsigned pad = d.builder.iopin("pad" + std::to_string(x), x, 50);
            d.builder.net("n" + std::to_string(x), {{int(big), 0, 50}, {int(pad), 0, 0}});
        }
        // A maxDisplace of 5 is half a site of 10, so a small cell has nowhere to go but its own
        // place.
        d.finish(5);
        // The big cells were displaced before: their initial places are on the small ones.
        for (unsigned big : bigs) d.db().node(big).setInitPos(Point<int>(d.db().node(big).xl() + 40, 0));
    }

    GlobalMoveDesign d;
    std::vector<unsigned> bigs, small;
};

TEST_F(FailingChains, IterationReportsItsSearchItsChainsAndItsFailedCellsInOrder) {
    test::PlacementSnapshot before(d.db());
    GlobalMoveParam p = d.param();
    GlobalMoveChain move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    // Both chains fail, so nothing is applied, and the failed cells reported are the two small
    // ones at their unchanged places.
    expectInOrder(
        out,
        {"placement statistics (GlobalMove WL Chain mode HIGH effort initial)",
         "(I) GlobalMove WL Chain mode HIGH effort iteration 1\n", "(I) number of search box extensions: ",
         "(I) number of regions searched: ", "(I) apply 0/0 entries\n",
         "(W) iteration finishes with 2 failed cells: node " + std::to_string(small[0]) + "@(40,0), node " +
             std::to_string(small[1]) + "@(240,0)\n",
         "(I) moved 0 cells (0%, 0%)\n",
         "placement statistics (GlobalMove WL Chain mode HIGH effort iteration 1)",
         "(I) GlobalMove WL Chain mode iteration 1 takes ", "(I) GlobalMove WL Chain mode takes "});
    // The failed chains are undone: no node changed place, and no site is covered twice.
    EXPECT_EQ(before.countChanged(d.db()), 0u);
    EXPECT_EQ(test::countSiteConflicts(d.db()), 0u);
}

// ---------------- clusters ----------------

/// One row of 100 sites; cells are 20 wide unless the case says otherwise.
struct ClusterCase {
    char const* name;
    // Adds the cells and nets of one case to the single empty row.
    std::function<void(test::DesignBuilder&)> build;
    std::vector<std::vector<std::string>> clusters;  ///< member names in joining order
    // The info line expected after "(I) ".
    char const* message;
};

void PrintTo(ClusterCase const& c, std::ostream* os) {
    *os << c.name;
}

/// Cells named c0, c1, ... abutting from x = 0, each neighbouring pair on a net of its own.
void abuttingChain(test::DesignBuilder& b, int n) {
    for (int i = 0; i < n; ++i) b.cell("c" + std::to_string(i), 20 * i, 0, 20, 100);
    // Node ids i - 1 and i name the cells, since these are the first nodes built. The pin of
    // c(i-1) at offset 15 and the pin of ci at offset 5 lie 10 apart across the shared edge.
    for (int i = 1; i < n; ++i) b.net("n" + std::to_string(i), {{i - 1, 15, 50}, {i, 5, 50}});
}

/// Two abutting cells on one net of the given pin count, the other pins on pads.
void sharedNetOf(test::DesignBuilder& b, int pins) {
    unsigned a = b.cell("a", 0, 0, 20, 100);
    unsigned c = b.cell("b", 20, 0, 20, 100);
    std::vector<std::vector<int>> list = {{int(a), 5, 50}, {int(c), 5, 50}};
    for (int k = 2; k < pins; ++k) {
        // Pads spread from x 100 to 1000. For 100 pins, k - 2 runs from 0 to 97 and is scaled by
        // 900 / 97. max keeps the divisor at least 1 when there are three pins.
        unsigned pad = b.iopin("pad" + std::to_string(k), 100 + (900 * (k - 2)) / std::max(1, pins - 3), 50);
        list.push_back({int(pad), 0, 0});
    }
    b.net("shared", list);
}

class Clustering : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clustering, AbuttingSingleRowCellsOnASmallSharedNetJoinFromLeftToRight) {
    ClusterCase const& c = GetParam();
    GlobalMoveDesign d;
    d.builder.rows(1, 100);
    c.build(d.builder);
    d.finish();
    GlobalMoveParam p = d.param();
    p.enableClustering = 1;
    GlobalMoveCellChain engine(*d.algo, p);
    // At the default HIGH effort, setClusterNodes(false) builds the clusters and prints one info
    // line with their count and sizes.
    std::string out = captured([&] { engine.setClusterNodes(false); });
    EXPECT_EQ(out, std::string("(I) ") + c.message);
    std::vector<std::vector<std::string>> got;
    for (NodeCluster const& cluster : engine.clusters()) {
        got.emplace_back();
        for (ClusterNodeInfo const& m : cluster.members) got.back().push_back(d.db().nodeName(m.nodeId));
    }
    EXPECT_EQ(got, c.clusters);
}

// Eight abutting cells split into six and two, so a cluster takes at most six members. A shared
// net of 99 pins allows a cluster and one of 100 does not. A gap of 10, the lack of a common net,
// or a two-row neighbour each give no cluster.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clustering,
    ::testing::Values(ClusterCase{"AbuttingPair",
                                  [](test::DesignBuilder& b) { abuttingChain(b, 2); },
                                  {{"c0", "c1"}},
                                  "create 1 cell clusters, max cluster size 2, total cluster size 2\n"},
                      ClusterCase{"SevenAbuttingMakeSixAndAStart",
                                  [](test::DesignBuilder& b) { abuttingChain(b, 8); },
                                  {{"c0", "c1", "c2", "c3", "c4", "c5"}, {"c6", "c7"}},
                                  "create 2 cell clusters, max cluster size 6, total cluster size 8\n"},
                      ClusterCase{"AGapKeepsThemApart",
                                  [](test::DesignBuilder& b) {
                                      b.cell("a", 0, 0, 20, 100);
                                      b.cell("b", 30, 0, 20, 100);
                                      b.net("n", {{0, 15, 50}, {1, 5, 50}});
                                  },
                                  {},
                                  "create 0 cell clusters, max cluster size 0, total cluster size 0\n"},
                      ClusterCase{"NoSharedNet",
                                  [](test::DesignBuilder& b) {
                                      b.cell("a", 0, 0, 20, 100);
                                      b.cell("b", 20, 0, 20, 100);
                                      unsigned pad = b.iopin("pad", 900, 50);
                                      b.net("n", {{0, 15, 50}, {int(pad), 0, 0}});
                                      b.net("m", {{1, 5, 50}, {int(pad), 0, 0}});
                                  },
                                  {},
                                  "create 0 cell clusters, max cluster size 0, total cluster size 0\n"},
                      ClusterCase{"TallNeighbour",
                                  [](test::DesignBuilder& b) {
                                      b.cell("a", 0, 0, 20, 100);
                                      b.cell("b", 20, 0, 20, 200);
                                      b.net("n", {{0, 15, 50}, {1, 5, 50}});
                                  },
                                  {},
                                  "create 0 cell clusters, max cluster size 0, total cluster size 0\n"},
                      ClusterCase{"NinetyNinePins",
                                  [](test::DesignBuilder& b) { sharedNetOf(b, 99); },
                                  {{"a", "b"}},
                                  "create 1 cell clusters, max cluster size 2, total cluster size 2\n"},
                      ClusterCase{"HundredPins",
                                  [](test::DesignBuilder& b) { sharedNetOf(b, 100); },
                                  {},
                                  "create 0 cell clusters, max cluster size 0, total cluster size 0\n"}),
    [](testing::TestParamInfo<ClusterCase> const& info) { return test::caseName(info.param.name); });

TEST(ClusterRecord, BoxMembersAndPinsAsOfTheLatestAddition) {
    GlobalMoveDesign d;
    d.builder.rows(1, 100);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned b = d.builder.cell("b", 120, 0, 30, 100);
    unsigned pad = d.builder.iopin("pad", 900, 50);
    d.builder.net("n", {{int(a), 15, 40}, {int(b), 5, 60}, {int(pad), 0, 0}});
    d.builder.net("m", {{int(b), 25, 10}, {int(pad), 0, 0}});
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveCellChain engine(*d.algo, p);
    unsigned const n = d.db().numNodes();
    // The first cluster's id is the node count, which is past every node id, and adding to that
    // cluster returns the same id.
    EXPECT_EQ(engine.addNodeToCluster(kNone, b), n);
    EXPECT_EQ(engine.addNodeToCluster(n, a), n);
    NodeCluster const& c = engine.getCluster(n);
    // The box covers both members, x 100 to 150. initPos here equals its lower-left corner.
    EXPECT_EQ(static_cast<Box<int> const&>(c), Box<int>(100, 0, 150, 100));
    EXPECT_EQ(c.initPos(), Point<int>(100, 0));
    EXPECT_EQ(c.id(), n);
    EXPECT_EQ(c.status(), PlaceStatusEnum::PLACED);
    EXPECT_EQ(c.orient(), OrientEnum::UNKNOWN);
    EXPECT_EQ(c.multiRowAttr(), 0);
    ASSERT_EQ(c.members.size(), 2u);
    EXPECT_EQ(c.members[0].nodeId, b);
    // Offsets are measured from the box as it stands after a joins: b at 120 sits 20 right of x
    // 100.
    EXPECT_EQ(c.members[0].offsetX, 20);
    EXPECT_EQ(c.members[1].nodeId, a);
    EXPECT_EQ(c.members[1].offsetX, 0);
    // b's pins come first; a adds none, its net n has one already.
    EXPECT_EQ(c.pins(), (std::vector<unsigned>{d.db().node(b).pins()[0], d.db().node(b).pins()[1]}));
    // Pin offsets are also taken from the current box: b's pin x offsets of 5 and 25 shift by 20
    // to 25 and 45, and y is unchanged.
    EXPECT_EQ(c.pinOffsets, (std::vector<Point<int>>{{25, 60}, {45, 10}}));
    EXPECT_EQ(engine.nodeClusterIds().at(a), n);
    // A node in no cluster maps to kNone.
    EXPECT_EQ(engine.nodeClusterIds().at(pad), kNone);
}

struct WhenCase {
    char const* effort;
    bool init;
    unsigned curIter;
    bool built;
};

void PrintTo(WhenCase const& c, std::ostream* os) {
    *os << c.effort << (c.init ? " init" : "") << " after iteration " << c.curIter;
}

class ClustersWhen : public ::testing::TestWithParam<WhenCase> {};

TEST_P(ClustersWhen, OnlyAtHighEffortAfterAnEvenIteration) {
    WhenCase const& c = GetParam();
    GlobalMoveDesign d;
    d.builder.rows(1, 100);
    abuttingChain(d.builder, 2);
    d.finish();
    GlobalMoveParam p = d.param({{"effort", c.effort}});
    p.enableClustering = 1;
    // curIter is set directly. The cases expect clusters after iterations 0 and 2 but not after 1,
    // and never when init is true.
    p.curIter = c.curIter;
    GlobalMoveCellChain engine(*d.algo, p);
    std::string out = captured([&] { engine.setClusterNodes(c.init); });
    EXPECT_EQ(engine.clusters().size(), c.built ? 1u : 0u);
    // The info line is printed only when clusters are built.
    EXPECT_EQ(out.empty(), !c.built) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClustersWhen,
    ::testing::Values(WhenCase{"HIGH", false, 0, true}, WhenCase{"HIGH", false, 2, true},
                      WhenCase{"HIGH", false, 1, false}, WhenCase{"HIGH", true, 0, false},
                      WhenCase{"MEDIUM", false, 0, false}, WhenCase{"ULTRA", false, 0, false},
                      WhenCase{"LOW", false, 0, false}),
    [](testing::TestParamInfo<WhenCase> const& info) {
        return test::caseName(std::string(info.param.effort) + (info.param.init ? "Init" : "") + "After" +
                              std::to_string(info.param.curIter));
    });

/// The chain driver, with every iteration claimed to move all targets so that all iterations run; it records
/// the clusters each iteration had.
class EveryIterationRuns : public GlobalMoveChain {
public:
    using GlobalMoveChain::GlobalMoveChain;
    // Records the clusters the iteration starts with, then claims every target moved, so the
    // driver runs all numIter iterations.
    unsigned runKernel() override {
        clusters.push_back(m_moveCell.clusters().size());
        GlobalMoveChain::runKernel();
        return unsigned(m_param.targetNodes->size());
    }
    std::vector<std::size_t> clusters;
};

TEST(ChainDriver, ClustersExistInEveryOddIterationOnly) {
    GlobalMoveDesign d;
    d.builder.rows(2, 100);
    abuttingChain(d.builder, 4);
    unsigned pad = d.builder.iopin("pad", 900, 150);
    d.builder.net("far", {{0, 5, 50}, {int(pad), 0, 0}});
    d.finish();
    // Four iterations bring two cluster builds, seen as 0, 1, 0, 1 clusters at the starts of
    // iterations 1 to 4.
    GlobalMoveParam p = d.param({{"numIter", "4"}});
    p.enableClustering = 1;
    EveryIterationRuns move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    EXPECT_EQ(move.clusters, (std::vector<std::size_t>{0, 1, 0, 1})) << out;
    EXPECT_EQ(countOf(out, "(I) create 1 cell clusters, max cluster size "), 2u) << out;
    // No cluster id reaches the placement: every node keeps its own id and every pin its node.
    PlaceDB const& db = d.db();
    for (unsigned i = 0; i < db.numNodes(); ++i) EXPECT_EQ(db.node(i).id(), i);
    for (Pin const& pin : db.pins()) EXPECT_LT(pin.nodeId(), db.numNodes());
    for (unsigned id : d.targets) EXPECT_LT(id, db.numNodes());
    EXPECT_EQ(test::countSiteConflicts(db), 0u);
    EXPECT_EQ(test::countStaleNetBoxes(db), 0u);
}

TEST(ChainDriver, PrintInfoOfAClusterIsADebugLine) {
    GlobalMoveDesign d;
    d.builder.rows(1, 100);
    abuttingChain(d.builder, 2);
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveChain move(*d.algo, p);
    // A cluster of node 1 and then node 0, so its box starts at x 0 and covers both abutting
    // cells.
    unsigned c = move.moveCell().addNodeToCluster(kNone, 1);
    move.moveCell().addNodeToCluster(c, 0);
    // With the moved flag set, the line carries "moved". A plain node prints the same fields under
    // "node".
    EXPECT_EQ(captured([&] { move.printInfo(c, true); }),
              "(D) cluster " + std::to_string(c) + " @ ( 0 , 0 ) moved initPos (0, 0)\n");
    EXPECT_EQ(captured([&] { move.printInfo(c, false); }),
              "(D) cluster " + std::to_string(c) + " @ ( 0 , 0 )  initPos (0, 0)\n");
    EXPECT_EQ(captured([&] { move.printInfo(0, false); }), "(D) node 0 @ ( 0 , 0 )   initPos (0, 0)\n");
    // With two nodes and the one cluster 2, id c + 1 names neither a node nor a cluster, and the
    // lookup throws out_of_range.
    EXPECT_THROW(move.printInfo(c + 1, false), std::out_of_range);
}

}  // namespace
}  // namespace vexa
