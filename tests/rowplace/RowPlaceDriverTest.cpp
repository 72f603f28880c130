/*
 * Tests for the row-by-row placement driver, run against small designs made by the RowPlaceDesign
 * fixture, where rows are 100 high. Most tests build rows and cells, call finish on the design,
 * then build a RowPlace from the algorithm database and a parameter set. The per-row element lists
 * come from setRowNodes, so sortRowNodes, updateRowNodes, checkLegality and collectFailNodes are
 * called only after it. run is tested end to end: its windows, the solver checks that stop the
 * program, the failed-cell report and the metrics record.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "tests/rowplace/RowPlaceFixture.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

// Keeps only node ids, in list order, so that a whole row list can be compared in one expectation.
std::vector<unsigned> idsOf(std::vector<NodeMapElement> const& list) {
    std::vector<unsigned> ids;
    for (auto const& e : list) ids.push_back(e.nodeId);
    return ids;
}

// Both movable2 and fixed2 are 200 high, so they reach rows 0 and 1. Strategy 1 keeps movable and
// DUMMY_FIXED multi-row cells out of every list, while fixed2 still stands in both rows. With the
// default parameters, row 1 lists all three multi-row cells.
TEST(RowPlaceDriver, MultiRowStrategyOneKeepsMovableMultiRowCellsOutOfTheLists) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned single = d.builder.cell("s", 0, 0, 30, 100);
    unsigned movable2 = d.builder.cell("m", 100, 0, 30, 200);
    unsigned dummy2 = d.builder.cell("d", 200, 0, 30, 200);
    unsigned fixed2 = d.builder.fixed("f", 300, 0, 30, 200);
    // The status is set after the cell is built, so dummy2 is still built as a movable cell.
    d.db().node(dummy2).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"multiRowMovableStrategy", "1"}}));
    rp.setRowNodes();
    ASSERT_EQ(rp.rowNodes().size(), 2u);
    EXPECT_EQ(idsOf(rp.rowNodes()[0]), (std::vector<unsigned>{single, fixed2}));
    EXPECT_EQ(idsOf(rp.rowNodes()[1]), (std::vector<unsigned>{fixed2}));

    RowPlace all(d.algo.get(), RowPlaceDesign::param());
    all.setRowNodes();
    EXPECT_EQ(idsOf(all.rowNodes()[1]), (std::vector<unsigned>{movable2, dummy2, fixed2}));
}

// Rows 100 high: a fixed box stands in every row it reaches into, one of no area in none; a cell keeps the
// rows from the one above its lower edge.
TEST(RowPlaceDriver, AFixedBoxIsInTheListOfEveryRowItReachesInto) {
    RowPlaceDesign d;
    d.builder.rows(3, 50);
    // This box spans y 99 to 200, touching row 0 by one unit, so it is listed in rows 0 and 1.
    // "up" spans 100 to 201 and is listed in rows 1 and 2.
    unsigned down = d.builder.fixed("down", 0, 99, 30, 101);
    unsigned up = d.builder.fixed("up", 100, 100, 30, 101);
    d.builder.fixed("thin", 200, 0, 0, 100);
    d.builder.fixed("flat", 250, 50, 30, 0);
    // The lower edge at 99 lies in row 0, yet the cell is listed only in row 1.
    unsigned cell = d.builder.cell("cell", 300, 99, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    EXPECT_EQ(idsOf(rp.rowNodes()[0]), (std::vector<unsigned>{down}));
    EXPECT_EQ(idsOf(rp.rowNodes()[1]), (std::vector<unsigned>{down, up, cell}));
    EXPECT_EQ(idsOf(rp.rowNodes()[2]), (std::vector<unsigned>{up}));
}

TEST(RowPlaceDriver, MacroObstructionsOnBlockingLayersGiveOneElementPerBox) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned m = d.builder.fixed("m", 100, 0, 200, 100);
    unsigned c = d.builder.cell("c", 0, 100, 30, 100);
    Macro macro;
    macro.name = "M";
    // Only metal1 is made blocking, so the metal3 box is ignored. Each metal1 box, shifted by the
    // macro's x of 100, becomes an element of row 0: 0 to 50 gives 100 to 150, and 100 to 200
    // gives 200 to 300.
    macro.obs["metal1"] = {Box<int>(0, 0, 50, 100), Box<int>(100, 0, 200, 100)};
    macro.obs["metal3"] = {Box<int>(0, 0, 200, 100)};
    d.db().setNodeMacro(m, d.db().addMacro(macro));
    d.db().blockingLayers().insert("metal1");
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    auto const& row0 = rp.rowNodes()[0];
    ASSERT_EQ(row0.size(), 2u);
    EXPECT_EQ(row0[0].nodeId, m);
    EXPECT_EQ(row0[0].span, Interval<int>(100, 150));
    EXPECT_EQ(row0[1].span, Interval<int>(200, 300));
    EXPECT_EQ(idsOf(rp.rowNodes()[1]), (std::vector<unsigned>{c}));
}

// narrow, centred at 40, sorts before wide, centred at 50, even though wide starts further left.
// f2 lies inside f1, so its span is widened to end where f1 ends, 280 becoming 300, while f1 keeps
// its own span.
TEST(RowPlaceDriver, SortOrdersByCentreAndMergesOverlappingFixedNeighbours) {
    RowPlaceDesign d;
    d.builder.rows(1, 50);
    unsigned wide = d.builder.cell("wide", 0, 0, 100, 100);  // centre 50
    unsigned narrow = d.builder.cell("n", 30, 0, 20, 100);   // centre 40
    unsigned f1 = d.builder.fixed("f1", 200, 0, 100, 100);   // [200, 300]
    unsigned f2 = d.builder.fixed("f2", 250, 0, 30, 100);    // [250, 280]
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    rp.sortRowNodes();
    auto const& row = rp.rowNodes()[0];
    EXPECT_EQ(idsOf(row), (std::vector<unsigned>{narrow, wide, f1, f2}));
    EXPECT_EQ(row[2].span, Interval<int>(200, 300));
    EXPECT_EQ(row[3].span, Interval<int>(250, 300));
}

TEST(RowPlaceDriver, MoveBoundFollowsDisplacementBudgetRowEdgesAndSolverKind) {
    RowPlaceDesign d;
    d.builder.rows(3, 50);
    unsigned a = d.builder.cell("a", 40, 0, 30, 100);
    unsigned f = d.builder.fixed("f", 203, 0, 30, 100);
    unsigned v = d.builder.cell("v", 100, 200, 30, 100);
    unsigned r = d.builder.cell("r", 460, 100, 30, 100);
    unsigned o = d.builder.cell("o", 145, 0, 30, 100);
    // The bounds below show a move budget of 100 and sites 10 wide, in rows 500 wide.
    d.finish(100);
    d.db().node(v).setInitPos(Point<int>(100, 50));  // already 150 away vertically
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    Row const& row0 = d.db().row(0);
    NodeMapElement ea(a, 40, Interval<int>(40, 70));
    // 40 - 100 = -60 is clipped to the row's left edge at 0, and 40 + 100 gives 140. Divided by
    // the site width, that is 0 to 14.
    EXPECT_EQ(rp.computeMoveBound(ea, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_DISP)),
              Interval<int>(0, 140));
    EXPECT_EQ(rp.computeScaledMoveBound(ea, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_DISP)),
              Interval<int>(0, 14));
    // A budget that ends between two sites: the low end rounds up, so no site lies beyond the budget.
    NodeMapElement eo(o, 145, Interval<int>(145, 175));
    EXPECT_EQ(rp.computeMoveBound(eo, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_DISP)),
              Interval<int>(45, 245));
    // 45 / 10 = 4.5 rounds up to 5, and 245 / 10 = 24.5 rounds down to 24.
    EXPECT_EQ(rp.computeScaledMoveBound(eo, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_DISP)),
              Interval<int>(5, 24));
    // The right end keeps the whole cell inside the row.
    NodeMapElement eb(r, 460, Interval<int>(460, 490));
    // 460 + 100 = 560 is cut to 500 - 30 = 470, so that a cell 30 wide still ends inside the row.
    EXPECT_EQ(rp.computeMoveBound(eb, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_DISP)),
              Interval<int>(360, 470));
    // Fixed cells stay: at their node's position for the LP kinds, at the element for the DP kinds.
    NodeMapElement ef(f, 203, Interval<int>(190, 233));
    EXPECT_EQ(rp.computeMoveBound(ef, row0, RowPlaceSolver(RowPlaceSolverEnum::MCF_WL)),
              Interval<int>(203, 203));
    EXPECT_EQ(rp.computeMoveBound(ef, row0, RowPlaceSolver(RowPlaceSolverEnum::DP_WL)),
              Interval<int>(190, 190));
    NodeMapElement ev(v, 100, Interval<int>(100, 130));
    // v's initial y of 50 is 150 below where it stands in row 2, more than the budget of 100, so
    // no horizontal room is left and the bound comes back with low above high.
    Interval<int> empty = rp.computeMoveBound(ev, d.db().row(2), RowPlaceSolver(RowPlaceSolverEnum::DP_WL));
    EXPECT_GT(empty.low, empty.high);
}

TEST(RowPlaceDriver, ScalingCountsSitesFromTheRowAreaOrigin) {
    RowPlaceDesign d;
    // The bounds show sites 10 wide whose count starts at x 35.
    d.builder.rows(1, 20, 35, 0);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(rp.scalePosToSiteNum(35), 0);
    // (64 - 35) / 10 = 2.9 rounds down to 2. A distance of 29 or -29 truncates toward zero, giving
    // 2 or -2.
    EXPECT_EQ(rp.scalePosToSiteNum(64), 2);
    EXPECT_EQ(rp.scaleDistanceToSiteNum(29), 2);
    EXPECT_EQ(rp.scaleDistanceToSiteNum(-29), -2);
    // Back from sites: 35 + 3 × 10 = 65 for a position, and 3 × 10 = 30 for a distance.
    EXPECT_EQ(rp.scaleSiteNumToPos(3), 65);
    EXPECT_EQ(rp.scaleSiteNumToDistance(3), 30);
}

TEST(RowPlaceDriver, FirstVisitedRow) {
    RowPlaceDesign d;
    d.builder.rows(4, 20);
    unsigned c = d.builder.cell("c", 0, 100, 20, 200);
    unsigned f = d.builder.fixed("f", 40, 150, 20, 100);
    unsigned below = d.builder.cell("b", 80, 0, 20, 200);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    // c spans rows 1 to 2, f spans y 150 to 250, and b spans rows 0 to 1. With last argument 1,
    // row 1 counts as first visited for all three, b included, and row 2 for none.
    EXPECT_TRUE(rp.firstVisited(d.db().node(c), 1, 1));
    EXPECT_FALSE(rp.firstVisited(d.db().node(c), 2, 1));
    EXPECT_TRUE(rp.firstVisited(d.db().node(f), 1, 1));
    EXPECT_FALSE(rp.firstVisited(d.db().node(f), 2, 1));
    EXPECT_TRUE(rp.firstVisited(d.db().node(below), 1, 1));
    EXPECT_FALSE(rp.firstVisited(d.db().node(below), 2, 1));
}

TEST(RowPlaceDriver, UpdateRowNodesFollowsMovedCellsAndKeepsFixedIntervals) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 30, 100);
    unsigned f = d.builder.fixed("f", 200, 0, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    // Hand-set span for the fixed element. updateRowNodes must leave it as it is, although f's
    // node moves to 0.
    rp.rowNodes()[0][1].span = Interval<int>(190, 240);
    d.db().node(a).moveTo(70, 0);
    d.db().node(f).moveTo(0, 0);
    rp.updateRowNodes(0, 1);
    EXPECT_EQ(rp.rowNodes()[0][0].span, Interval<int>(70, 100));
    EXPECT_EQ(rp.rowNodes()[0][1].span, Interval<int>(190, 240));
}

// Row 0 holds a at 0 to 50, b at 40 to 90, c at 90 to 140 and e at 130 to 180. That gives two
// overlapping pairs, a-b and c-e, while b and c only touch.
struct LegalityFixture : ::testing::Test {
    void SetUp() override {
        d.builder.rows(2, 50);
        a = d.builder.cell("a", 0, 0, 50, 100);
        b = d.builder.cell("b", 40, 0, 50, 100);   // overlaps a
        c = d.builder.cell("c", 90, 0, 50, 100);   // touches b exactly
        e = d.builder.cell("e", 130, 0, 50, 100);  // overlaps c
        d.finish();
        rp.reset(new RowPlace(d.algo.get(), RowPlaceDesign::param()));
        rp->setRowNodes();
        rp->sortRowNodes();
    }
    RowPlaceDesign d;
    unsigned a = 0, b = 0, c = 0, e = 0;
    std::unique_ptr<RowPlace> rp;
};

TEST_F(LegalityFixture, FlagOneStopsAtTheFirstOverlap) {
    testing::internal::CaptureStdout();
    // Flag 1 reports the first overlap, a and b, by node id and x span. It stops before reaching
    // c, and it records no failed nodes.
    EXPECT_FALSE(rp->checkLegality(0, 1, 1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("overlap detected at row 0 between node 0@(0,50) and 1@(40,90)"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("node 2@"), std::string::npos) << out;
    EXPECT_TRUE(rp->failedNodes().empty());
}

TEST_F(LegalityFixture, RecordingModeCountsAllPrintsTheFirstAndCollectsOffenders) {
    testing::internal::CaptureStdout();
    // Flag 0x11 goes on past the first overlap to count both pairs. It still prints only the first
    // pair, and it records the right-hand cell of each pair, b and e.
    EXPECT_FALSE(rp->checkLegality(0, 1, 0x11));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("detect 2 overlapping pairs of cells"), std::string::npos) << out;
    EXPECT_EQ(out.find("and 3@"), std::string::npos) << out;
    EXPECT_EQ(rp->failedNodes(), (std::vector<unsigned>{b, e}));
}

TEST_F(LegalityFixture, TouchingCellsAreLegal) {
    // Each cell now starts exactly where the one to its left ends. Shared edges do not count as
    // overlap.
    d.db().node(b).moveTo(50, 0);
    d.db().node(c).moveTo(100, 0);
    d.db().node(e).moveTo(150, 0);
    rp->updateRowNodes(0, 1);
    EXPECT_TRUE(rp->checkLegality(0, 1, 0x11));
}

TEST_F(LegalityFixture, StopFlagIsFatal) {
    // The 0x2 bit turns a found overlap into an assertion failure instead of a false return.
    EXPECT_DEATH(rp->checkLegality(0, 1, 0x2), "Assertion `0' failed");
}

TEST_F(LegalityFixture, MaximumDisplacementIsFatalWhateverTheFlags) {
    d.db().params().maxDisplace = 100;
    // a still stands at (0,0), so its Manhattan distance from this start is 150, above the limit
    // of 100. With flags 0 this still aborts.
    d.db().node(a).setInitPos(Point<int>(0, 150));
    EXPECT_DEATH(
        rp->checkLegality(0, 1, 0),
        "Assertion `manhattanDistance\\(ll\\(node\\), node.initPos\\(\\)\\) <= "
        "algoDB\\(\\).placeDB\\(\\).maxDisplace\\(\\)' failed: max displacement violation detected at row 0 "
        "on node 0@\\(0,0\\), initially @\\(0,150\\)");
}

TEST(RowPlaceDriver, CopiesShareNothingButTheDatabase) {
    RowPlaceDesign d;
    d.builder.rows(1, 20);
    d.builder.cell("a", 0, 0, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"numRows", "3"}}));
    rp.setRowNodes();
    rp.failedNodes().push_back(7);
    RowPlace copy(rp);
    // The copy points at the same algorithm database, while the parameters, row lists and failed
    // nodes are copied by value.
    EXPECT_EQ(&copy.algoDB(), &rp.algoDB());
    EXPECT_EQ(copy.param().numRows, 3);
    EXPECT_EQ(copy.rowNodes().size(), 1u);
    EXPECT_EQ(copy.failedNodes(), (std::vector<unsigned>{7}));
    RowPlace other(d.algo.get(), RowPlaceDesign::param());
    other = rp;
    EXPECT_EQ(other.param().numRows, 3);
    // Self-assignment must keep the object's own state, here the failed node recorded before.
    other = other;
    EXPECT_EQ(other.failedNodes(), (std::vector<unsigned>{7}));
}

TEST(RowPlaceDriver, NoRowsStillAppendsAMetricsRecord) {
    RowPlaceDesign d;
    d.db().setDieArea(Box<int>(0, 0, 100, 100));
    d.builder.cell("a", 0, 0, 30, 100);
    d.finish();
    // Solver 9 is unknown and stops run in the next test. With no rows, no window is solved, yet
    // one metrics record is still added, named after the solver type, and no failed-cells line is
    // printed.
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "9"}}));
    testing::internal::CaptureStdout();
    rp.run();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(d.algo->placeMetrics().size(), 1u);
    EXPECT_EQ(d.algo->placeMetrics().back().name, "RowPlace 9");
    EXPECT_EQ(out.find("failed cells"), std::string::npos);
}

TEST(RowPlaceDriver, UnknownOrMissingSolversStopAtTheFirstWindow) {
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    d.builder.cell("a", 0, 0, 30, 100);
    d.finish();
    RowPlace unknown(d.algo.get(), RowPlaceDesign::param({{"solverType", "9"}}));
    // Both an unknown solver number and a negative one abort at the first window, while numRows 0
    // is refused with its own message.
    EXPECT_DEATH(unknown.run(), "RowPlace:[0-9]+: .*Assertion `0' failed: unknown SolverType");
    RowPlace negative(d.algo.get(), RowPlaceDesign::param({{"solverType", "-1"}}));
    EXPECT_DEATH(negative.run(), "Assertion `0' failed: unknown SolverType");
    RowPlace zero(d.algo.get(), RowPlaceDesign::param({{"numRows", "0"}}));
    EXPECT_DEATH(zero.run(), "numRows must be at least 1");
}

TEST(RowPlaceDriver, ThreeRowWindowsStopTheDynamicProgram) {
    RowPlaceDesign d;
    d.builder.rows(3, 20);
    d.builder.cell("a", 0, 0, 30, 100);
    d.finish();
    // Three rows per window give the window rows 0 to 2, but the dynamic-programming solvers
    // assert that a window holds exactly two adjacent rows.
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"numRows", "3"}, {"solverType", "DP_DISP"}}));
    EXPECT_DEATH(
        rp.run(),
        "Assertion `rowIdxL\\+1 == rowIdxH' failed: row place based on dynamic programming only works for 2 "
        "rows currently \\(0, 2\\)");
}

TEST(RowPlaceDriver, LastWindowOfOneRowKeepsItsCells) {
    // Five rows in windows (0,1), (2,3), (4,4): the overlap in row 4 is left alone and reported.
    RowPlaceDesign d;
    d.builder.rows(5, 30);
    unsigned a0 = d.builder.cell("a0", 0, 0, 50, 100);
    unsigned b0 = d.builder.cell("b0", 30, 0, 50, 100);
    unsigned a4 = d.builder.cell("a4", 0, 400, 50, 100);
    unsigned b4 = d.builder.cell("b4", 30, 400, 50, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "DP_DISP"}}));
    testing::internal::CaptureStdout();
    rp.run();
    std::string out = testing::internal::GetCapturedStdout();
    // The window of rows 0 and 1 is solved, so the overlap in row 0 is removed, while row 4 is
    // reported and its cells keep x 0 and 30.
    EXPECT_LE(d.db().node(a0).xh(), d.db().node(b0).xl());
    EXPECT_EQ(d.db().node(a4).xl(), 0);
    EXPECT_EQ(d.db().node(b4).xl(), 30);
    EXPECT_NE(out.find("overlap detected at row 4"), std::string::npos) << out;
    EXPECT_NE(out.find("RowPlace finished with 1 failed cells"), std::string::npos) << out;
    EXPECT_EQ(rp.failedNodes(), (std::vector<unsigned>{b4}));
}

TEST(RowPlaceDriver, CollectFailNodesRecordsCellsOfOverfullBinRowsOnly) {
    RowPlaceDesign d;
    d.builder.rows(2, 90);
    // The cell fills the 900-wide row 0 exactly, so that row's fill ratio is 1.0.
    d.builder.cell("a", 0, 0, 900, 100);  // fills a whole row
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    if (d.algo->numBinRows() == 0) GTEST_SKIP() << "no bin rows in this build";
    // At a limit of 1.0, the full row is not counted as overfull. At 0.5 its one cell, node 0, is
    // recorded as failed.
    EXPECT_EQ(rp.collectFailNodes(0, 1, 0x3, 1.0), 0u);
    EXPECT_EQ(rp.collectFailNodes(0, 1, 0x3, 0.5), 1u);
    EXPECT_EQ(rp.failedNodes(), (std::vector<unsigned>{0}));
    // The element's id is set past the last node, which marks it as disabled while its span stays
    // in the list.
    EXPECT_GE(rp.rowNodes()[0][0].nodeId, d.db().numNodes());
    // Disabled elements are passed over by the later steps of a window, not read as nodes.
    Interval<int> const span = rp.rowNodes()[0][0].span;
    EXPECT_NO_THROW(rp.updateRowNodes(0, 1));
    EXPECT_EQ(rp.rowNodes()[0][0].span, span);
    EXPECT_TRUE(rp.checkLegality(0, 1, 0x11));
}

}  // namespace
}  // namespace vexa
