// Region assignment on designs built in code: target positions, search boxes, candidate order, the window
// failures and infeasible windows, and the stops.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/regionassign/RegionAssignFixture.h"
#include "tests/support/CaseName.h"

namespace vexa {
namespace {

using test::RegionDesign;

Node cellAt(int x, int y, int w, int h) {
    Node n;
    n.set(x, y, x + w, y + h);
    return n;
}

BinRow binRow(int xl, int xh, unsigned subRow) {
    BinRow b;
    b.box.set(xl, 0, xh, 10);
    b.subRowIndex = subRow;
    return b;
}

struct TargetCase {
    char const* what;
    int x, w;      // the cell
    int brl, brh;  // the bin row, in the sub row [0, 300]
    Box<int> window;
    bool beyond;
    int expected;  // INT_MAX: no target
};

void PrintTo(TargetCase const& c, std::ostream* os) {
    *os << c.what;
}

class TargetPos : public ::testing::TestWithParam<TargetCase> {};

// Site width 10; one row whose single sub row is [0, 300].
TEST_P(TargetPos, CentreInsideTheBinRowAndTheCellInsideItsSubRow) {
    TargetCase const& c = GetParam();
    RegionDesign d(10, 10);
    d.builder.rows(1, 30);
    d.builder.cell("c", 0, 0, 10, 10);
    AlgoDB& algo = d.finish();
    ASSERT_EQ(algo.getSubRow(0).box, Box<int>(0, 0, 300, 10));
    RegionAssign ra(&algo, RegionAssignParam());
    Point<int> t = ra.computeTargetPos(cellAt(c.x, 0, c.w, 10), binRow(c.brl, c.brh, 0), c.window, c.beyond);
    EXPECT_EQ(t.x, c.expected);
    EXPECT_EQ(t.y, 0);
}

Box<int> const kWide(-1000, 0, 1000, 10);

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetPos,
    ::testing::Values(
        // The worked example: cell of width 40 (centre offset 20), bin row [100, 200] inside the sub row.
        TargetCase{"centre left of the bin row goes a site inside", 50, 40, 100, 200, kWide, false, 90},
        TargetCase{"centre right of the bin row goes a site inside", 250, 40, 100, 200, kWide, false, 170},
        TargetCase{"centre inside keeps its x", 120, 40, 100, 200, kWide, false, 120},
        TargetCase{"left end of the sub row pushes the cell inside", -15, 40, 0, 100, kWide, false, 0},
        TargetCase{"left end, centre beyond the right edge", 150, 40, 0, 100, kWide, false, 70},
        TargetCase{"right end of the sub row pulls the cell inside", 280, 40, 200, 300, kWide, false, 260},
        TargetCase{"right end, centre before the left edge", 100, 40, 200, 300, kWide, false, 190},
        TargetCase{"both ends, sticking out left", -5, 40, 0, 300, kWide, false, 0},
        TargetCase{"both ends, sticking out right", 290, 40, 0, 300, kWide, false, 260},
        TargetCase{"both ends, inside", 37, 40, 0, 300, kWide, false, 37},
        TargetCase{"the window pulls the cell in", 120, 40, 100, 200, Box<int>(0, 0, 150, 10), false, 110},
        TargetCase{"the window pushes the cell in", 120, 40, 100, 200, Box<int>(130, 0, 300, 10), false, 130},
        TargetCase{"beyond the window it is not limited", 120, 40, 100, 200, Box<int>(0, 0, 150, 10), true,
                   120},
        TargetCase{"a cell wider than the sub row has no target", 0, 310, 0, 300, kWide, false, INT_MAX},
        // Half of 35 is 17, a whole site of 10: the centre offset is 10.
        TargetCase{"the centre offset is rounded down to a site", 50, 35, 100, 200, kWide, false, 100}),
    [](::testing::TestParamInfo<TargetCase> const& info) { return test::caseName(info.param.what); });

TEST(RegionAssign, SearchBoxReachesTheLargestOfTheSbinAndOneAndAHalfWidths) {
    // Site width 10, row height 10: sbins are 90 wide and 10 high.
    RegionDesign d(10, 10);
    d.builder.rows(20, 100);
    d.builder.cell("c", 0, 0, 10, 10);
    AlgoDB& algo = d.finish();
    RegionAssign ra(&algo, RegionAssignParam());
    EXPECT_EQ(ra.computeSearchDistance(cellAt(0, 0, 40, 10)), 90);
    EXPECT_EQ(ra.computeSearchDistance(cellAt(0, 0, 70, 10)), 105);

    Box<int> const area(0, 0, 1000, 200);
    // Centre (520, 105): the box around it fits the area.
    EXPECT_EQ(ra.computeSearchBox(cellAt(500, 100, 40, 10), area), Box<int>(430, 15, 610, 195));
    // Near the corner it is shifted, not cut.
    EXPECT_EQ(ra.computeSearchBox(cellAt(0, 0, 40, 10), area), Box<int>(0, 0, 180, 180));
    EXPECT_EQ(ra.computeSearchBox(cellAt(980, 190, 20, 10), area), Box<int>(820, 20, 1000, 200));
    // A box larger than the window ends at the window's low edge.
    EXPECT_EQ(ra.computeSearchBox(cellAt(500, 100, 40, 10), Box<int>(480, 90, 560, 120)),
              Box<int>(480, 90, 660, 270));
}

/// Rows of 30 sites of 10, 10 high, sbins 300 wide: one bin row per row, cut by fixed cells.
struct ThreeRows {
    RegionDesign d{10, 10, 30};
    unsigned low, mid, top;
    ThreeRows() {
        d.builder.rows(3, 30);
        d.builder.fixed("f0", 0, 0, 100, 10);  // row 0 keeps [100, 200]
        d.builder.fixed("f1", 200, 0, 100, 10);
        d.builder.fixed("f2", 40, 20, 260, 10);  // row 2 keeps [0, 40]
        d.builder.cell("c", 120, 0, 20, 10);
        AlgoDB& algo = d.finish();
        low = d.binRowWithBox(Box<int>(100, 0, 200, 10));
        mid = d.binRowWithBox(Box<int>(0, 10, 300, 20));
        top = d.binRowWithBox(Box<int>(0, 20, 40, 30));
        EXPECT_EQ(algo.numBinRows(), 3u);
    }
};

TEST(RegionAssign, CandidatesComeByDistanceFromAPointThenByIndex) {
    ThreeRows t;
    ASSERT_NE(t.low, 4294967295u);
    ASSERT_NE(t.top, 4294967295u);
    // From (50, 0): the top bin row is 10 + 20 away, the bottom one 50, the middle one 10.
    CompareByBinRowDistance2Pos order(t.d.algo.get(), Point<int>(50, 0));
    EXPECT_EQ(order.distance(t.top), 30);
    EXPECT_EQ(order.distance(t.low), 50);
    EXPECT_EQ(order.distance(t.mid), 10);
    EXPECT_TRUE(order(t.top, t.low));
    EXPECT_FALSE(order(t.low, t.top));
    // A point on a border is at distance 0; equal distances go by index.
    CompareByBinRowDistance2Pos border(t.d.algo.get(), Point<int>(100, 10));
    EXPECT_EQ(border.distance(t.low), 0);
    EXPECT_EQ(border.distance(t.mid), 0);
    EXPECT_EQ(border(t.low, t.mid), t.low < t.mid);
    EXPECT_EQ(border(t.mid, t.low), t.mid < t.low);
}

TEST(RegionAssign, ALegalTargetIsInsideOneSubRowOfEveryRowWithTheRightPowerLine) {
    RegionDesign d(10, 10);
    d.builder.rows(4, 30);                  // N, FS, N, FS
    d.builder.fixed("f", 100, 10, 50, 10);  // row 1: sub rows [0, 100] and [150, 300]
    d.builder.cell("c", 0, 0, 10, 10);
    AlgoDB& algo = d.finish();
    RegionAssign ra(&algo, RegionAssignParam());
    Node one = cellAt(0, 0, 40, 10), two = cellAt(0, 0, 40, 20);
    two.setMultiRowAttr(2);  // an even number of rows: it must start on an N row
    struct {
        char const* what;
        Node const& node;
        int x, y;
        bool legal;
    } const cases[] = {
        {"inside a sub row", one, 150, 10, true},
        {"ending at a sub row's end", one, 60, 10, true},
        {"across a fixed cell", one, 80, 10, false},
        {"sticking out of the row", one, 280, 10, false},
        {"a two-row cell on an N row", two, 0, 20, true},
        {"a two-row cell on an FS row", two, 0, 10, false},
        {"a two-row cell over the fixed cell in its upper row", two, 120, 0, false},
        {"above the rows", one, 0, 40, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ra.checkLegalTargetPos(c.node, Point<int>(c.x, c.y)), c.legal) << c.what;
}

/// Rows of 30 sites of 10, 10 high, sbins 100 wide: bin rows [0, 100], [100, 200], [200, 300] in each row.
struct Grid {
    RegionDesign d{10, 10, 10};
    explicit Grid(unsigned rows = 4, unsigned sites = 30) { d.builder.rows(rows, sites); }
};

TEST(RegionAssign, OneBinRowPerCellTakesTheNearestToTheInitialPosition) {
    Grid g;
    unsigned up = g.d.builder.cell("up", 110, 10, 40, 10);      // started in row 3
    unsigned edge = g.d.builder.cell("edge", 100, 10, 20, 10);  // on the border of two bin rows
    unsigned stay = g.d.builder.cell("stay", 230, 0, 30, 10);
    AlgoDB& algo = g.d.finish();
    algo.placeDB().node(up).setInitPos(Point<int>(110, 33));

    PlaceDB& db = algo.placeDB();
    {
        // Without a limit the cheapest move is none.
        RegionAssign free(&algo, RegionDesign::param());
        free.run();
        EXPECT_EQ(ll(db.node(up)), Point<int>(110, 10));
        EXPECT_EQ(ll(db.node(edge)), Point<int>(100, 10));
    }
    RegionAssign one(&algo, RegionDesign::param({{"maxNumBinRows", "1"}}));
    one.run();
    EXPECT_EQ(ll(db.node(up)), Point<int>(110, 30));
    // Four bin rows touch (100, 10); the first by index, [0, 100] of the bottom row, ends its sub row on the
    // left only, so the centre goes one site inside its right edge.
    EXPECT_EQ(ll(db.node(edge)), Point<int>(80, 0));
    EXPECT_EQ(ll(db.node(stay)), Point<int>(230, 0));
}

TEST(RegionAssign, CellsSpreadOverBinRowsWithinTheirCapacities) {
    Grid g(3);
    // Four cells of 4 sites in the middle bin row of row 1 (capacity 10 sites).
    std::vector<unsigned> cells;
    for (int i = 0; i < 4; ++i)
        cells.push_back(g.d.builder.cell("c" + std::to_string(i), 120 + 5 * i, 12, 40, 10));
    AlgoDB& algo = g.d.finish();
    RegionAssign ra(&algo, RegionDesign::param());
    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(I) Region assignment finished with max/total movement "), std::string::npos) << out;
    EXPECT_NE(out.find(" #sites and 0 failed windows\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(I) adjust cell orientation to match that of rows\n"), std::string::npos) << out;
    EXPECT_TRUE(ra.failedNodes().empty());
    for (test::BinRowLoad const& l : test::binRowLoads(algo)) EXPECT_LE(l.used, l.capacity);
    for (unsigned id : cells) EXPECT_TRUE(test::inSubRows(algo, algo.placeDB().node(id))) << id;
    // Orientations follow the rows.
    for (unsigned id : cells) {
        Node const& n = algo.placeDB().node(id);
        EXPECT_EQ(n.orient(), (n.yl() / 10) % 2 ? OrientEnum::FS : OrientEnum::N) << id;
    }
}

TEST(RegionAssign, ACellWiderThanEverySubRowStaysWhereItIs) {
    Grid g(2);
    unsigned wide = g.d.builder.cell("wide", 5, 3, 310, 10);
    unsigned small = g.d.builder.cell("small", 43, 7, 20, 10);
    AlgoDB& algo = g.d.finish();
    RegionAssign ra(&algo, RegionDesign::param());
    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" and 0 failed windows\n"), std::string::npos) << out;
    EXPECT_EQ(ll(algo.placeDB().node(wide)), Point<int>(5, 3));
    EXPECT_TRUE(test::inSubRows(algo, algo.placeDB().node(small)));
}

TEST(RegionAssign, AWindowWhoseCellMustLookOutsideIsEnlargedAndSolvedAgain) {
    // Windows of one sbin column: a cell of 15 sites centred in [0, 100] fits no bin row inside it.
    Grid g(2, 100);
    unsigned big = g.d.builder.cell("big", 3, 2, 150, 10);
    unsigned other = g.d.builder.cell("other", 205, 11, 30, 10);
    AlgoDB& algo = g.d.finish();
    RegionAssign ra(&algo, RegionDesign::param({{"width", "100"}, {"height", "20"}}));

    algo.setBinNodes(kSBin);
    Box<int> const window(0, 0, 100, 20);
    DisplaceMetrics m = ra.runLP(window, RegionAssignSolver());
    // The first search box reaches 225 (1.5 widths) from the centre (78, 7): shifted to [0, 450] in x, it
    // finds nothing inside the window; grown by 225 and cut to the rows it leaves the window, and the legal
    // place it then finds fails the window, enlarged to the search box.
    EXPECT_EQ(m.box, Box<int>(0, 0, 675, 20));
    EXPECT_EQ(m.maxDisp, 0);
    EXPECT_EQ(m.totalDisp, 0);
    EXPECT_EQ(ll(algo.placeDB().node(big)), Point<int>(3, 2));

    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" #sites and 1 failed windows\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(I) Region assignment of fail window 0 finished with max/total movement "),
              std::string::npos)
        << out;
    EXPECT_TRUE(test::inSubRows(algo, algo.placeDB().node(big)));
    EXPECT_TRUE(test::inSubRows(algo, algo.placeDB().node(other)));
}

TEST(RegionAssign, AnInfeasibleWindowRecordsItsCellsAndStillMovesThem) {
    // One row of 10 sites: two cells of 8 sites cannot share it.
    RegionDesign d(10, 10, 10);
    d.builder.rows(1, 10);
    unsigned a = d.builder.cell("a", 3, 4, 80, 10);
    unsigned b = d.builder.cell("b", 15, -7, 80, 10);
    AlgoDB& algo = d.finish();
    RegionAssign ra(&algo, RegionDesign::param());
    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(D) fail to find feasible solution for region (0, 0, 100, 10) with 1 negative slack "
                       "constraints\n"),
              std::string::npos)
        << out;
    // The row is 6 sites over: the first cell of the row accounts for it.
    EXPECT_EQ(ra.failedNodes(), std::vector<unsigned>{a});
    EXPECT_EQ(ll(algo.placeDB().node(a)), Point<int>(3, 0));
    EXPECT_EQ(ll(algo.placeDB().node(b)), Point<int>(15, 0));
    // The window still counts as solved: moves of 4 and 7, whole sites of 10 counted.
    EXPECT_NE(out.find("movement 0/1 #sites and 0 failed windows\n"), std::string::npos) << out;
}

TEST(RegionAssign, ARowAreaAwayFromTheOriginIsOneWindowByDefault) {
    RegionDesign d(10, 10, 10);
    d.builder.rows(4, 30, -1000, -505);
    std::vector<unsigned> cells;
    for (int i = 0; i < 6; ++i)
        cells.push_back(d.builder.cell("c" + std::to_string(i), -990 + 37 * i, -503 + 6 * i, 40, 10));
    AlgoDB& algo = d.finish();
    RegionAssign ra(&algo, RegionDesign::param());
    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" and 0 failed windows\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("fail window"), std::string::npos) << out;
    for (unsigned id : cells) EXPECT_TRUE(test::inSubRows(algo, algo.placeDB().node(id))) << id;
    for (test::BinRowLoad const& l : test::binRowLoads(algo)) EXPECT_LE(l.used, l.capacity);
}

TEST(RegionAssignDeathTest, TheExternalSolverStopsAfterTheModelIsBuilt) {
    Grid g;
    g.d.builder.cell("c", 50, 5, 20, 10);
    AlgoDB& algo = g.d.finish();
    RegionAssign ra(&algo, RegionDesign::param({{"solverType", "EXTERNAL_LP"}}));
    EXPECT_DEATH(
        ra.run(),
        "RegionAssign:[0-9]+: vexa::DisplaceMetrics vexa::RegionAssign::runLP\\(const box_type&, "
        "vexa::RegionAssignSolver\\): Assertion `0' failed: RegionAssign LP is not available without "
        "GUROBI for window \\(0,0,300,40\\)");
}

TEST(RegionAssignDeathTest, WindowsWithoutExtentAreRefusedBeforeAnyWindowRuns) {
    Grid g;
    g.d.builder.cell("c", 50, 5, 20, 10);
    AlgoDB& algo = g.d.finish();
    for (auto const& opt :
         std::vector<std::pair<std::string, std::string>>{{"width", "0"}, {"height", "-5"}}) {
        RegionAssign ra(&algo, RegionDesign::param({opt}));
        EXPECT_DEATH(ra.run(), "needs windows of positive width and height, not -?[0-9]+ x -?[0-9]+")
            << opt.first;
    }
}

TEST(RegionAssign, CopiesKeepTheParametersButNotTheFailedCells) {
    RegionDesign d(10, 10);
    d.builder.rows(1, 10);
    d.builder.cell("a", 3, 4, 80, 10);
    d.builder.cell("b", 15, -2, 80, 10);
    AlgoDB& algo = d.finish();
    RegionAssign ra(&algo, RegionDesign::param({{"maxNumBinRows", "5"}}));
    testing::internal::CaptureStdout();
    ra.run();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(ra.failedNodes().empty());
    RegionAssign copy(ra);
    EXPECT_EQ(copy.param().maxNumBinRows, 5u);
    EXPECT_TRUE(copy.failedNodes().empty());
    RegionAssign assigned(&algo, RegionAssignParam());
    assigned = ra;
    EXPECT_EQ(assigned.param().maxNumBinRows, 5u);
    EXPECT_TRUE(assigned.param().optionSet("maxNumBinRows"));
}

}  // namespace
}  // namespace vexa
