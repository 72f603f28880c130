/*
 * Exercises row placement by dynamic programming over two-row windows: how a DP element packs its
 * fields, how `DpData` resets, how `prepareDpProblem` turns a window into boundary, multi-row and
 * per-segment stages with candidate ranges, step, used-site bitmaps, pin counts and net intervals,
 * how the kernel cost functions and table behave on hand-built stages, and what `runDP` does to
 * whole windows. Setup tests go through `Prepared`, which builds a `RowPlace`, calls `setRowNodes`
 * and only then prepares the window. Kernel tests skip preparation and feed stages straight to
 * `initDpTable`, then `solveDpSingleRowKernel` with the same flag. End-to-end tests call
 * `setRowNodes`, often `sortRowNodes`, and then `runDP`.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/rowplace/RowPlaceFixture.h"
#include "tests/support/CaseName.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

// Builds a solver from its raw enum value; the tests pick kinds by number (4 to 8) and compare
// against those numbers, as `Prepared` does for pruning.
RowPlaceSolver solver(int v) {
    return RowPlaceSolver(RowPlaceSolverEnum::RowPlaceSolverType(v));
}

/// Prepares the window (rowL, rowL + 1) of a finished design.
struct Prepared {
    // The lambda runs inside the member initializer, so `maxDispSites` reaches the parameters
    // before `rp` exists. `opts` is taken by value, so appending to it leaves the caller's list
    // alone.
    Prepared(RowPlaceDesign& d, unsigned rowL, int solverValue = 5, int maxDispSites = 8,
             std::vector<std::pair<std::string, std::string>> opts = {})
        : rp(d.algo.get(), [&] {
              opts.push_back({"maxDispSites", std::to_string(maxDispSites)});
              return RowPlaceDesign::param(opts);
          }()) {
        // Row nodes must be set before the window is prepared, because preparation reads each
        // row's cells.
        rp.setRowNodes();
        data.solver = solver(solverValue);
        // Kept equal to the `maxDispSites` option so the data starts from the same limit the
        // parameters carry; preparation may then raise it.
        data.maxDisp = maxDispSites;
        // Pruning is on only for solver values 6 and up, the same split
        // `EqualSumsKeepTheLeftmostPredecessor` uses.
        data.prune = solverValue >= 6;
        rp.prepareDpProblem(rowL, rowL + 1, data);
    }
    RowPlace rp;
    DpData data;
};

// Checks each packed field at its extreme (offset 16383 and -5, predecessor -1 and 32767) and that
// setting one field leaves the others as they were.
TEST(DpElementLayout, PacksOffsetPredecessorAndFlagIntoOneWord) {
    DpElement e;
    EXPECT_EQ(e.cost, INT_MAX);
    EXPECT_EQ(e.offset(), 0);
    EXPECT_EQ(e.prev(), -1);
    EXPECT_FALSE(e.dominated());
    e.setOffset(16383);
    e.setPrev(-1);
    e.setDominated(true);
    EXPECT_EQ(e.offset(), 16383);
    EXPECT_EQ(e.prev(), -1);
    e.setPrev(32767);
    e.setOffset(-5);
    EXPECT_EQ(e.prev(), 32767);
    EXPECT_EQ(e.offset(), -5);
    EXPECT_TRUE(e.dominated());
}

// After changing fields by hand, `reset` must bring back the defaults: solver value 8, no lower
// row (all ones), a limit of 8, step 1, pruning on and an empty bitmap.
TEST(DpData, ResetRestoresTheFreshState) {
    DpData d;
    d.maxDisp = 40;
    d.step = 2;
    d.prune = false;
    d.vUsedSiteBelow.assign(4, 1);
    d.reset();
    EXPECT_EQ(int(d.solver.value()), 8);
    EXPECT_EQ(d.rowIdxL, 4294967295u);
    EXPECT_EQ(d.maxDisp, 8);
    EXPECT_EQ(d.step, 1);
    EXPECT_TRUE(d.prune);
    EXPECT_TRUE(d.vUsedSiteBelow.empty());
}

// With site width 10, cell widths of 30 become 3 sites, and the rows of 50 sites give boundaries
// at sites 0 and 50. With no cell spanning both rows there is a single segment between those
// boundaries, stored at index 1, while index 0 stays empty.
TEST(DpSetup, WindowWithoutSpanningCellHasTwoBoundariesAndOneSegment) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 30, 100);
    unsigned b = d.builder.cell("b", 100, 0, 30, 100);
    unsigned c = d.builder.cell("c", 50, 100, 30, 100);
    d.finish();
    Prepared p(d, 0);
    DpData const& data = p.data;
    EXPECT_EQ(data.numMultiRowNodes, 0u);
    ASSERT_EQ(data.vMultiRowNodeInfo.size(), 2u);
    EXPECT_EQ(data.vMultiRowNodeInfo[0].kind, NodeInfo::kBoundary);
    EXPECT_EQ(data.vMultiRowNodeInfo[0].pivot, 0);
    EXPECT_EQ(data.vMultiRowNodeInfo[1].kind, NodeInfo::kBoundary);
    EXPECT_EQ(data.vMultiRowNodeInfo[1].pivot, 50);
    ASSERT_EQ(data.vSegmentNodeInfo.size(), 2u);
    EXPECT_TRUE(data.vSegmentNodeInfo[0][0].empty());
    ASSERT_EQ(data.vSegmentNodeId[1][0].size(), 4u);
    EXPECT_EQ(data.vSegmentNodeId[1][0][1], a);
    EXPECT_EQ(data.vSegmentNodeId[1][0][2], b);
    // Row 1 holds only `c`, flanked by all-ones ids at the segment's two ends.
    EXPECT_EQ(data.vSegmentNodeId[1][1], (std::vector<uint32_t>{4294967295u, c, 4294967295u}));
    NodeInfo const& ia = data.vSegmentNodeInfo[1][0][1];
    EXPECT_EQ(ia.kind, NodeInfo::kSingleRow);
    EXPECT_EQ(ia.costPosX, 0);
    EXPECT_EQ(ia.width, 3);
    // The candidate window is pushed right to start inside the row.
    EXPECT_EQ(ia.pivot, 0);
    // The range is twice the limit of 8. For `b`, at site 10, the window runs 10 - 8 = 2 to 18;
    // for `a`, at site 0, it would start at -8, so it is shifted to 0 and keeps its full width of
    // 16.
    EXPECT_EQ(ia.range, 16);
    NodeInfo const& ib = data.vSegmentNodeInfo[1][0][2];
    EXPECT_EQ(ib.pivot, 2);
    EXPECT_EQ(ib.range, 16);
}

// Two cells `a` then `b` in row 0, each optional (a width of 0 leaves it out), with the row's x
// origin and the limits before and after preparation.
struct OverlapCase {
    char const* what;
    int firstX, firstW;
    bool firstFixed;
    int secondX, secondW;
    bool secondFixed;
    int maxDispSites;
    int expectMaxDisp;
    int expectStep;
    int rowX0;
};

void PrintTo(OverlapCase const& c, std::ostream* os) {
    *os << c.what;
}

class DpOverlap : public ::testing::TestWithParam<OverlapCase> {};

// The overlap counted is the first cell's right edge minus the second's left edge, in sites and
// rounded up. It raises the limit when it exceeds it, and above 30 sites the step becomes 2.
TEST_P(DpOverlap, LargestOverlapSetsTheCandidateWindow) {
    OverlapCase const& c = GetParam();
    RowPlaceDesign d;
    d.builder.rows(2, 300, c.rowX0, 0);
    auto add = [&](char const* n, int x, int w, bool fixed) {
        // Every cell is one row high (100), so all of them fall in row 0.
        if (w > 0) fixed ? d.builder.fixed(n, x, 0, w, 100) : d.builder.cell(n, x, 0, w, 100);
    };
    add("a", c.firstX, c.firstW, c.firstFixed);
    add("b", c.secondX, c.secondW, c.secondFixed);
    d.finish();
    // Solver 5 with the case's own starting limit.
    Prepared p(d, 0, 5, c.maxDispSites);
    EXPECT_EQ(p.data.maxDisp, c.expectMaxDisp) << c.what;
    EXPECT_EQ(p.data.step, c.expectStep) << c.what;
}

// Worked cases. 200 - 80 = 120 units gives 12 sites. 400 - 90 = 310 gives 31 sites and step 2. Two
// fixed cells leave the limit at 8. A fixed cell at 180 after a movable one ending at 300 counts
// 120, or 12 sites. 125 units round up to 13. A movable cell 5 sites left of a row starting at 100
// raises the limit from 2 to 5; a fixed one does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DpOverlap,
    ::testing::Values(OverlapCase{"12 sites", 0, 200, false, 80, 200, false, 8, 12, 1, 0},
                      OverlapCase{"31 sites", 0, 400, false, 90, 400, false, 8, 31, 2, 0},
                      OverlapCase{"30 sites keep step 1", 0, 400, false, 100, 400, false, 8, 30, 1, 0},
                      OverlapCase{"two fixed cells", 0, 200, true, 50, 200, true, 8, 8, 1, 0},
                      OverlapCase{"fixed after movable", 0, 300, false, 180, 100, true, 8, 12, 1, 0},
                      OverlapCase{"12.5 sites count 13", 0, 125, true, 0, 10, false, 8, 13, 1, 0},
                      OverlapCase{"movable left of the row", 50, 100, false, 0, 0, false, 2, 5, 1, 100},
                      OverlapCase{"fixed left of the row", 50, 100, true, 0, 0, false, 2, 2, 1, 100}),
    [](::testing::TestParamInfo<OverlapCase> const& info) { return test::caseName(info.param.what); });

// `b` starts 100 units into `a`, which ends at 1200, so the overlap is 1100 units, or 110 sites.
// That is past the 100 the assertion allows, so preparation aborts.
TEST(DpSetup, HugeOverlapIsFatal) {
    RowPlaceDesign d;
    d.builder.rows(2, 300);
    d.builder.cell("a", 0, 0, 1200, 100);
    d.builder.cell("b", 100, 0, 1200, 100);
    d.finish();
    EXPECT_DEATH(
        Prepared(d, 0),
        "Assertion `ov <= 100' failed: there should be no overlap that is so large: 110, prevFixed = 0, "
        "curFixed = 0");
}

// Preparing the window of rows 1 and 2 finds `tall` spanning rows 0 to 2. The span widens to rows
// 0 to 2, giving `tall` one row below and none above.
TEST(DpSetup, ThreeRowCellReachingBelowIsAnOuterStageAndRowsBelowAreMarked) {
    RowPlaceDesign d;
    d.builder.rows(4, 50);
    unsigned tall = d.builder.cell("tall", 100, 0, 50, 300);  // rows 0 to 2
    d.builder.cell("low", 300, 0, 30, 100);                   // row 0 only
    d.builder.cell("top", 0, 300, 30, 100);                   // row 3 only
    d.finish();
    Prepared p(d, 1);
    DpData const& data = p.data;
    EXPECT_EQ(data.rowSpanL, 0u);
    EXPECT_EQ(data.rowSpanH, 2u);
    ASSERT_EQ(data.numMultiRowNodes, 1u);
    ASSERT_EQ(data.vMultiRowNodeId.size(), 3u);
    EXPECT_EQ(data.vMultiRowNodeId[1], tall);
    NodeInfo const& info = data.vMultiRowNodeInfo[1];
    EXPECT_EQ(info.kind, NodeInfo::kMultiRow);
    EXPECT_EQ(info.rowsBelow, 1);
    EXPECT_EQ(info.rowsAbove, 0);
    // Its left edge at 100 is site 10 and its width of 50 is 5 sites. Those sites are not marked
    // as used below, while `low` at 300, 30 wide, takes sites 30 to 32.
    EXPECT_EQ(info.costPosX, 10);
    EXPECT_EQ(info.width, 5);
    for (unsigned s = 10; s < 15; ++s) EXPECT_EQ(data.vUsedSiteBelow[s], 0) << s;
    for (unsigned s = 30; s < 33; ++s) EXPECT_EQ(data.vUsedSiteBelow[s], 1) << s;
    EXPECT_EQ(data.vUsedSiteBelow[33], 0);
    // Row 3 is beyond the reach of the window's cells, so it is not marked.
    for (uint8_t v : data.vUsedSiteAbove) EXPECT_EQ(v, 0);
    // Two boundaries plus `tall` make three stages. The segments on either side of `tall` each
    // hold one cell stage and a segment end in one of the rows.
    ASSERT_EQ(data.vSegmentNodeInfo.size(), 3u);
    EXPECT_EQ(data.vSegmentNodeInfo[1][0].size(), 2u);
    EXPECT_EQ(data.vSegmentNodeInfo[2][1].size(), 2u);
}

// The row below the window holds a block that reaches into it by one unit: its sites there are taken for the
// cell that reaches down into that row.
TEST(DpSetup, ABlockReachingOneUnitIntoTheRowBelowTakesItsSites) {
    // The block spans y 99 to 200: one unit of row 0 and all of row 1. Only sites 30 to 32 are
    // marked in row 0's bitmap.
    RowPlaceDesign d;
    d.builder.rows(4, 50);
    d.builder.cell("tall", 100, 0, 50, 300);
    d.builder.fixed("block", 300, 99, 30, 101);
    d.finish();
    Prepared p(d, 1);
    for (unsigned s = 0; s < p.data.vUsedSiteBelow.size(); ++s)
        EXPECT_EQ(p.data.vUsedSiteBelow[s], s >= 30 && s < 33 ? 1 : 0) << s;
}

// With the window at rows 0 and 1 there is no row below, so that bitmap stays all zero. `tall`
// reaches one row above, into row 2, where `up` at site 30 is marked.
TEST(DpSetup, BottomWindowLeavesTheBelowBitmapEmpty) {
    RowPlaceDesign d;
    d.builder.rows(3, 50);
    d.builder.cell("tall", 100, 0, 50, 300);
    d.builder.cell("up", 300, 200, 30, 100);
    d.finish();
    Prepared p(d, 0);
    for (uint8_t v : p.data.vUsedSiteBelow) EXPECT_EQ(v, 0);
    EXPECT_EQ(p.data.vMultiRowNodeInfo[1].rowsAbove, 1);
    EXPECT_EQ(p.data.vUsedSiteAbove[30], 1);
}

// The fixed cell covers 105 to 121. Its left edge rounds down to site 10, and its width counts the
// sites 10, 11 and 12 it touches, so 3. A fixed cell has no range and no offset.
TEST(DpSetup, FixedCellWidthCoversItsRightEnd) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    d.builder.fixed("f", 105, 0, 16, 100);
    d.finish();
    Prepared p(d, 0);
    NodeInfo const& info = p.data.vSegmentNodeInfo[1][0][1];
    EXPECT_EQ(info.kind, NodeInfo::kFixed);
    EXPECT_EQ(info.costPosX, 10);
    EXPECT_EQ(info.pivot, 10);
    EXPECT_EQ(info.range, 0);
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.width, 3);
}

// `a` gets 300 pins at y offset 50 on one net. The count is capped at 255 with a message, and all
// of them land in `pinsL`.
TEST(DpSetup, PinCountsSaturateWithAWarning) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 30, 100);
    unsigned b = d.builder.cell("b", 100, 0, 30, 100);
    std::vector<std::vector<int>> pins;
    for (int k = 0; k < 300; ++k) pins.push_back({int(a), 5, 50});
    pins.push_back({int(b), 5, 50});
    d.builder.net("big", pins);
    d.finish();
    testing::internal::CaptureStdout();
    Prepared p(d, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("overflow detected on pin number computation of node 0, 300 => 255"),
              std::string::npos)
        << out;
    EXPECT_EQ(p.data.vSegmentNodeInfo[1][0][1].pinsL, 255);
    EXPECT_EQ(p.data.vSegmentNodeInfo[1][0][1].pinsH, 0);
    EXPECT_EQ(p.data.vSegmentNodeInfo[1][0][2].pinsL, 1);
}

// Solver 4 with `ignoreNetSize` of 3 drops the three-pin net. The net whose pins are all on `a`
// gives no interval either, so only net `ab` is left.
TEST(DpSetup, NetIntervalsInWirelengthModes) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 100, 0, 30, 100);
    unsigned b = d.builder.cell("b", 300, 0, 30, 100);
    unsigned c = d.builder.cell("c", 400, 100, 30, 100);
    d.builder.net("ab", {{int(a), 20, 50}, {int(b), 10, 50}});                  // b's pin at 310
    d.builder.net("self", {{int(a), 0, 50}, {int(a), 10, 50}});                 // only a
    d.builder.net("abc", {{int(a), 0, 50}, {int(b), 0, 50}, {int(c), 0, 50}});  // at the size limit
    d.finish();
    Prepared p(d, 0, 4, 8, {{"ignoreNetSize", "3"}});
    NodeInfo const& ia = p.data.vSegmentNodeInfo[1][0][1];
    // (310 - 20) / 10 = 29: where a's left edge puts its pin on b's.
    ASSERT_EQ(ia.vNetInterval.size(), 1u);
    EXPECT_EQ(ia.vNetInterval[0], Interval<int>(29, 29));
    EXPECT_TRUE(p.data.vSegmentNodeInfo[1][0][0].vNetInterval.empty());

    // Solver 5 collects no net intervals, even for the net that gave one under solver 4.
    Prepared disp(d, 0, 5);
    EXPECT_TRUE(disp.data.vSegmentNodeInfo[1][0][1].vNetInterval.empty());
}

// ---------------------------------------------------------------- solving

struct KernelFixture : ::testing::Test {
    // Two empty rows give the kernel a valid `RowPlace`. The limit is set by hand because no
    // window is prepared here.
    void SetUp() override {
        d.builder.rows(2, 50);
        d.finish();
        rp.reset(new RowPlace(d.algo.get(), RowPlaceDesign::param()));
        data.maxDisp = 8;
    }
    // Builds a stage from a raw kind and site values; kinds are passed as numbers and cast
    // straight into the field.
    static NodeInfo stage(int kind, int pivot, int range, int width, int costPosX) {
        NodeInfo s;
        s.kind = uint8_t(kind);
        s.pivot = pivot;
        s.range = uint16_t(range);
        s.width = uint16_t(width);
        s.costPosX = costPosX;
        return s;
    }
    RowPlaceDesign d;
    std::unique_ptr<RowPlace> rp;
    DpData data;
};

// With step 2 and range 16, the middle stage gets offsets 0, 2, up to 14: eight candidates, so
// offset 16 is not among them. The first stage starts at cost 0, and the last starts unreached at
// `INT_MAX`.
TEST_F(KernelFixture, StepTwoSkipsTheLastOddCandidate) {
    data.step = 2;
    std::vector<NodeInfo> stages{stage(3, 0, 0, 0, 0), stage(0, 10, 16, 2, 18), stage(2, 40, 0, 3, 40)};
    RowPlace::DpTable t;
    rp->initDpTable(data, stages, t, 1);
    ASSERT_EQ(t[1].size(), 8u);
    for (unsigned j = 0; j < 8; ++j) EXPECT_EQ(t[1][j].offset(), int(2 * j));
    EXPECT_EQ(t[0].size(), 1u);
    EXPECT_EQ(t[0][0].cost, 0);
    EXPECT_EQ(t[2].size(), 1u);
    EXPECT_EQ(t[2][0].cost, INT_MAX);
}

// The placement costs 16 with both cells at 5 pins side by side, and `INT_MAX` when `right` starts
// inside `left`'s two sites. With the row argument 2 it costs 0, since neither cell has pins
// counted for that row.
TEST_F(KernelFixture, PinPenaltyOfTwoCrowdedCells) {
    d.db().params().targetPPR = 0.5;
    NodeInfo left = stage(0, 0, 0, 2, 0), right = stage(0, 2, 0, 2, 2);
    left.pinsL = 5;
    right.pinsL = 5;
    int cost = 0;
    rp->computeDpDispCellCost(data, left, 0, right, 2, 1, cost);
    EXPECT_EQ(cost, 16);
    cost = 0;
    rp->computeDpDispCellCost(data, left, 0, right, 1, 1, cost);  // overlap
    EXPECT_EQ(cost, INT_MAX);
    cost = 0;
    rp->computeDpDispCellCost(data, left, 0, right, 2, 2, cost);  // the other row has no pins
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(rp->computeDpDispCellCost(right, 5), 3);
    // Two fixed neighbours are never tested for overlap.
    cost = 0;
    rp->computeDpDispCellCost(data, stage(2, 0, 0, 4, 0), 0, stage(2, 2, 0, 2, 2), 2, 2, cost);
    EXPECT_EQ(cost, 0);
}

// At position 4, the interval (3, 6) already covers it and adds 3. The interval (10, 12) is
// stretched down to 4 and adds 12 - 4 = 8.
TEST_F(KernelFixture, WirelengthCostSumsNetSpans) {
    NodeInfo cell = stage(0, 0, 10, 2, 0);
    cell.vNetInterval = {Interval<int>(3, 6), Interval<int>(10, 12)};
    int cost = 0;
    rp->computeDpWLCellCost(cell, 4, cost);
    EXPECT_EQ(cost, 3 + 8);
    cost = 0;
    // The five-site stage at 0 reaches past position 4, so the pair is rejected with `INT_MAX`.
    rp->computeDpWLCellCost(data, stage(0, 0, 0, 5, 0), 0, cell, 4, 1, cost);
    EXPECT_EQ(cost, INT_MAX);
}

// With the interval (0, 4), every candidate from 0 to 4 costs the same 4. Both the pruned and the
// unpruned kernel must then keep the leftmost: offset 0, and predecessor 0 for the last stage.
TEST_F(KernelFixture, EqualSumsKeepTheLeftmostPredecessor) {
    for (int solverValue : {4, 6}) {
        data.solver = solver(solverValue);
        data.prune = solverValue == 6;
        NodeInfo cell = stage(0, 0, 4, 1, 2);
        cell.vNetInterval = {Interval<int>(0, 4)};
        std::vector<NodeInfo> stages{stage(3, 0, 0, 0, 0), cell, stage(3, 10, 0, 0, 10)};
        RowPlace::DpTable t;
        rp->initDpTable(data, stages, t, 4);
        EXPECT_EQ(rp->solveDpSingleRowKernel(data, stages, t, 4), 4) << solverValue;
        EXPECT_EQ(stages[1].offset, 0) << solverValue;
        EXPECT_EQ(t[2][0].prev(), 0) << solverValue;
    }
}

// Pivot 2 plus offset 4 gives site 6, and pivot 8 plus 4 gives site 12, where the cells already
// are without overlap. The least cost is therefore 0.
TEST_F(KernelFixture, DisplacementModeKeepsALegalRowInPlaceAtZeroCost) {
    data.solver = solver(5);
    data.prune = false;
    std::vector<NodeInfo> stages{stage(3, 0, 0, 0, 0), stage(0, 2, 8, 3, 6), stage(0, 8, 8, 2, 12),
                                 stage(3, 50, 0, 0, 50)};
    RowPlace::DpTable t;
    rp->initDpTable(data, stages, t, 4);
    EXPECT_EQ(rp->solveDpSingleRowKernel(data, stages, t, 4), 0);
    EXPECT_EQ(stages[1].pivot + stages[1].offset, 6);
    EXPECT_EQ(stages[2].pivot + stages[2].offset, 12);
    // The search pass (flag 1) computes the same cost but writes no offsets.
    stages[1].offset = stages[2].offset = -1;
    rp->initDpTable(data, stages, t, 1);
    EXPECT_EQ(rp->solveDpSingleRowKernel(data, stages, t, 1), 0);
    EXPECT_EQ(stages[1].offset, -1);
}

// Width 3 with the used site 12 below. Staying at 10 (sites 10 to 12) is allowed, moving to 11
// (sites 11 to 13) is rejected, and 13 (sites 13 to 15) is clear.
TEST_F(KernelFixture, MultiRowCellMayStayOnUsedSitesButNotMoveOntoThem) {
    data.vUsedSiteBelow.assign(50, 0);
    data.vUsedSiteAbove.assign(50, 0);
    data.vUsedSiteBelow[12] = 1;
    NodeInfo cell = stage(1, 6, 10, 3, 10);
    cell.rowsBelow = 1;
    int cost = 0;
    rp->computeDpVerticalSpanCost(data, cell, 10, 0, cost);
    EXPECT_EQ(cost, 0);
    rp->computeDpVerticalSpanCost(data, cell, 11, 0, cost);
    EXPECT_EQ(cost, INT_MAX);
    cost = 0;
    rp->computeDpVerticalSpanCost(data, cell, 13, 0, cost);
    EXPECT_EQ(cost, 0);
    // `cost` is still 0 here, so this shows that with flag 3 the check is skipped altogether.
    rp->computeDpVerticalSpanCost(data, cell, 11, 3, cost);  // the replay does not test
    EXPECT_EQ(cost, 0);
    // With no row below, the bitmap below is never consulted.
    cell.rowsBelow = 0;
    rp->computeDpVerticalSpanCost(data, cell, 11, 0, cost);
    EXPECT_EQ(cost, 0);
}

// A window whose lower and upper rows are the same returns 0 and moves nothing, even with `a` and
// `b` overlapping.
TEST(DpSolve, OneRowWindowIsLeftUnchanged) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 0, 0, 50, 100);
    d.builder.cell("b", 30, 0, 50, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    EXPECT_EQ(rp.runDP(0, 0, solver(5)), 0.0);
    EXPECT_EQ(d.db().node(a).xl(), 0);
}

TEST(DpSolve, ThreeRowWindowIsFatal) {
    RowPlaceDesign d;
    d.builder.rows(3, 50);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    EXPECT_DEATH(
        rp.runDP(0, 2, solver(6)),
        "Assertion `rowIdxL\\+1 == rowIdxH' failed: row place based on dynamic programming only works for 2 "
        "rows currently \\(0, 2\\)");
}

class DpSolveModes : public ::testing::TestWithParam<int> {};

// `a` overlaps `m` by 10 units (1 site) in row 0, and `c` overlaps `m` by 20 units (2 sites) in
// row 1. Every kind must separate them without changing any row. The returned value must be
// positive and no more than the 8-site limit.
TEST_P(DpSolveModes, SpanningCellAndOverlapsAreResolvedWithinTheWindow) {
    // Row 0: a overlaps the two-row cell m; row 1: c overlaps m from the right.
    RowPlaceDesign d;
    d.builder.rows(2, 40);
    unsigned a = d.builder.cell("a", 60, 0, 50, 100);
    unsigned m = d.builder.cell("m", 100, 0, 40, 200);
    unsigned c = d.builder.cell("c", 120, 100, 40, 100);
    d.builder.net("n1", {{int(a), 10, 50}, {int(c), 10, 50}});
    d.builder.net("n2", {{int(m), 10, 50}, {int(c), 30, 50}});
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    rp.sortRowNodes(0, 1);
    double moved = rp.runDP(0, 1, solver(GetParam()));
    EXPECT_GT(moved, 0.0);
    EXPECT_LE(moved, 8.0);
    PlaceDB const& db = d.db();
    EXPECT_LE(db.node(a).xh(), db.node(m).xl());
    EXPECT_LE(db.node(m).xh(), db.node(c).xl());
    EXPECT_EQ(test::countOverlaps(db), 0u);
    EXPECT_EQ(test::countOffGrid(db), 0u);
    EXPECT_EQ(db.node(m).yl(), 0);
    EXPECT_EQ(db.node(c).yl(), 100);
    if (GetParam() == 5 || GetParam() == 7) {
        // Least total displacement: 3 sites, however it is split.
        int64_t disp = std::llabs(db.node(a).xl() - 60) + std::llabs(db.node(m).xl() - 100) +
                       std::llabs(db.node(c).xl() - 120);
        EXPECT_EQ(disp, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(AllDpKinds, DpSolveModes, ::testing::Values(4, 5, 6, 7));

// 18 sites of cells cannot fit in a 10-site row. `runDP` reports it, returns 0 and leaves every x
// as it was.
TEST(DpSolve, InfeasibleWindowKeepsItsCells) {
    // Three cells of 6 sites in a 10-site row cannot be separated.
    RowPlaceDesign d;
    d.builder.rows(2, 10);
    unsigned a = d.builder.cell("a", 0, 0, 60, 100);
    unsigned b = d.builder.cell("b", 20, 0, 60, 100);
    unsigned c = d.builder.cell("c", 40, 0, 60, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rp.runDP(0, 1, solver(7)), 0.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no feasible placement for rows (0, 1)"), std::string::npos) << out;
    EXPECT_EQ(d.db().node(a).xl(), 0);
    EXPECT_EQ(d.db().node(b).xl(), 20);
    EXPECT_EQ(d.db().node(c).xl(), 40);
}

// A run of overlapping cells pushed against the row's left edge (taken from a generated near-legal design).
// The cells may only move maxDisp (8) sites from where they are, so the run fits exactly when the total
// width, 39 sites, reaches no further than the last cell's rightmost candidate.
struct EdgeRunCase {
    // The site at which the fifth cell, 8 sites wide, starts.
    int lastSite;  ///< left edge of the run's last cell
    int solver;
    bool feasible;
};

// Gives each case a readable name, since its fields are plain numbers.
std::string edgeRunName(EdgeRunCase const& c) {
    return "lastSite" + std::to_string(c.lastSite) + "_solver" + std::to_string(c.solver);
}

void PrintTo(EdgeRunCase const& c, std::ostream* os) {
    *os << edgeRunName(c);
}

class DpEdgeRun : public ::testing::TestWithParam<EdgeRunCase> {};

TEST_P(DpEdgeRun, FitsExactlyWhenTheRunReachesTheLastCandidate) {
    EdgeRunCase const& tc = GetParam();
    int const sites[][2] = {{0, 4}, {3, 5}, {8, 12}, {14, 10}, {tc.lastSite, 8}};  // left edge, width
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    std::vector<unsigned> ids;
    for (auto const& s : sites)
        ids.push_back(d.builder.cell("c" + std::to_string(ids.size()), 10 * s[0], 0, 10 * s[1], 100));
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    rp.sortRowNodes(0, 1);
    testing::internal::CaptureStdout();
    double moved = rp.runDP(0, 1, solver(tc.solver));
    std::string out = testing::internal::GetCapturedStdout();
    PlaceDB const& db = d.db();
    // Packed from site 0, the first four cells take 4 + 5 + 12 + 10 = 31 sites. The last cell can
    // reach site 31 only when its start plus the limit of 8 is at least 31, so from 23 on.
    if (tc.feasible) {
        EXPECT_EQ(out.find("no feasible placement"), std::string::npos) << out;
        EXPECT_EQ(test::countOverlaps(db), 0u);
        EXPECT_EQ(moved, 8.0);
        EXPECT_EQ(db.node(ids.back()).xl(), 10 * (tc.lastSite + 8));  // its rightmost candidate
    } else {
        EXPECT_NE(out.find("no feasible placement for rows (0, 1); the window is left unchanged"),
                  std::string::npos)
            << out;
        EXPECT_EQ(moved, 0.0);
        for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(db.node(ids[k]).xl(), 10 * sites[k][0]);
    }
}

INSTANTIATE_TEST_SUITE_P(DisplacementModes, DpEdgeRun,
                         ::testing::Values(EdgeRunCase{21, 5, false}, EdgeRunCase{21, 7, false},
                                           EdgeRunCase{22, 5, false}, EdgeRunCase{22, 7, false},
                                           EdgeRunCase{23, 5, true}, EdgeRunCase{23, 7, true}),
                         [](::testing::TestParamInfo<EdgeRunCase> const& info) {
                             return edgeRunName(info.param);
                         });

// `v` sits in row 1 but starts from an initial y of -60. It is given range 0 at its own site 10,
// so it can only stay, and `w`, abutting it, stays too.
TEST(DpSolve, VerticallyDisplacedCellOnlyKeepsItsPlace) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned v = d.builder.cell("v", 100, 100, 30, 100);
    unsigned w = d.builder.cell("w", 130, 100, 30, 100);
    d.finish(100);
    d.db().node(v).setInitPos(Point<int>(100, -60));
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "DP_DISP"}}));
    rp.setRowNodes();
    // A separate preparation, used only to read `v`'s stage.
    Prepared p(d, 0, 5);
    NodeInfo const& info = p.data.vSegmentNodeInfo[1][1][1];
    EXPECT_EQ(info.range, 0);
    EXPECT_EQ(info.pivot, 10);
    rp.runDP(0, 1, solver(5));
    EXPECT_EQ(d.db().node(v).xl(), 100);
    EXPECT_EQ(d.db().node(w).xl(), 130);
}

}  // namespace
}  // namespace vexa
