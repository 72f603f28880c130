/*
 * Tests AlgoDB's per-cell placement on small generated designs: choosing a cell's orientation from
 * its row, power-line checks for two-row cells, snapping x to sites, displacement costs, and
 * moving cells into sub-rows with alignNodeToNearestSites. Each test builds rows and cells with
 * DesignBuilder and calls finish() to get the PlaceDB. It then wraps that in an AlgoDB, calling
 * set() first where sub-row queries are needed. Printed messages are captured from stdout and
 * searched, and a last test runs the alignment over a Bookshelf benchmark design.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::DesignBuilder;

// Rows 0..3 of orientations N, S, FN, FS (0, 1, 4, 5); site 10, row height 90, 100 sites.
PlaceDB& fourOrientRows(DesignBuilder& b) {
    int const orients[] = {OrientEnum::N, OrientEnum::S, OrientEnum::FN, OrientEnum::FS};
    // Row i covers y from 90 * i to 90 * (i + 1), so a node placed at 90 * rowIndex sits at the
    // bottom of that row.
    for (int i = 0; i < 4; ++i)
        b.db().addRow(Box<int>(0, 90 * i, 1000, 90 * (i + 1)), Orient(OrientEnum::OrientType(orients[i])),
                      10);
    return b.db();
}

TEST(PlaceCellTest, OrientationFollowsTheRowAndPinsFollowTheOrientation) {
    struct Case {
        // node is the orientation set before placing, rowIndex is the target row and expected is
        // the orientation placeCell must leave; for example {1, 0, 4} turns an S cell placed in
        // the N row into FN, while 8 stays 8 in the rows tried.
        int node, rowIndex, expected;
    };
    // Rows: 0 N, 1 S, 2 FN, 3 FS.
    Case const cases[] = {{4, 0, 4}, {1, 0, 4}, {0, 3, 5}, {8, 0, 8}, {8, 3, 8}, {2, 0, 7},
                          {0, 0, 0}, {5, 0, 0}, {4, 1, 1}, {1, 2, 4}, {6, 3, 3}, {5, 3, 5}};
    for (Case const& k : cases) {
        // A fresh design for each case, so each placement starts from an unmoved node and pin.
        DesignBuilder b(10, 90);
        fourOrientRows(b);
        unsigned id = b.cell("c", 0, 0, 20, 90);
        unsigned other = b.cell("d", 500, 0, 20, 90);
        // The net gives the placed cell one pin at offset (5, 10), which the placement must
        // transform.
        b.net("n", {{int(id), 5, 10}, {int(other), 0, 0}});
        PlaceDB& db = b.finish();
        Node& node = db.node(id);
        node.setOrient(int8_t(k.node));
        Pin const& pin = db.pin(node.pins()[0]);
        // The expected offset is taken from getNodePinOffset before placing, mapping the pin from
        // the set orientation to the expected one, so the check below shows placeCell moves pins
        // by the same rule.
        Point<int> expectedOffset = db.getNodePinOffset(pin, Orient(OrientEnum::OrientType(k.node)),
                                                        Orient(OrientEnum::OrientType(k.expected)));
        AlgoDB algo(db);
        algo.placeCell(node, 130, 90 * k.rowIndex);
        EXPECT_EQ(node.orient(), k.expected) << "orient " << k.node << " row " << k.rowIndex;
        // The node keeps its 20 x 90 size and lands with its lower left corner at (130, 90 *
        // rowIndex).
        EXPECT_EQ(node, Box<int>(130, 90 * k.rowIndex, 150, 90 * k.rowIndex + 90));
        EXPECT_EQ(pin.offset(), expectedOffset);
    }
}

TEST(PlaceCellTest, AdjustOrientationToRows) {
    struct Case {
        int node, rowIndex, expected;
    };
    // Rows: 0 N, 1 S, 2 FN, 3 FS. Unlike placeCell, turned orientations (2, 3, 6, 7) and 8 take the row's.
    Case const cases[] = {{2, 0, 0}, {2, 3, 5}, {7, 1, 1}, {8, 2, 4}, {0, 1, 5}, {4, 3, 1},
                          {1, 1, 1}, {5, 1, 5}, {1, 0, 4}, {5, 2, 0}, {0, 2, 0}, {4, 0, 4}};
    // One design holds every case: cell i sits in its case's row, so a single
    // adjustNodeOrientToRows call meets all four row orientations.
    DesignBuilder b(10, 90);
    fourOrientRows(b);
    std::vector<unsigned> ids;
    for (Case const& k : cases)
        ids.push_back(b.cell("c" + std::to_string(ids.size()), 0, 90 * k.rowIndex, 20, 90));
    PlaceDB& db = b.finish();
    for (std::size_t i = 0; i < ids.size(); ++i) db.node(ids[i]).setOrient(int8_t(cases[i].node));
    AlgoDB algo(db);
    testing::internal::CaptureStdout();
    algo.adjustNodeOrientToRows();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("adjust cell orientation to match that of rows\n"),
              std::string::npos);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(db.node(ids[i]).orient(), cases[i].expected)
            << "orient " << cases[i].node << " row " << cases[i].rowIndex;
}

TEST(PlaceCellDeathTest, UnsupportedRowOrientationStops) {
    DesignBuilder b(10, 90);
    // A single row of orientation W, which neither adjustNodeOrientToRows nor the power-line check
    // accepts; both stop on an assertion naming it.
    b.db().addRow(Box<int>(0, 0, 1000, 90), Orient(OrientEnum::W), 10);
    unsigned id = b.cell("c", 0, 0, 20, 90);
    PlaceDB& db = b.finish();
    AlgoDB algo(db);
    EXPECT_DEATH(algo.adjustNodeOrientToRows(), "Assertion `0' failed: unsupported row orientation W");
    EXPECT_DEATH(algo.checkPowerLineAlignment(db.node(id), db.row(0)),
                 "Assertion `0' failed: unsupported row orientation W");
    // With the power-line check off, no row is examined.
    db.params().checkPowerLine = false;
    EXPECT_TRUE(algo.checkPowerLineAlignment(db.node(id), db.row(0)));
}

TEST(PlaceCellTest, PowerLineAlignment) {
    DesignBuilder b(10, 90);
    fourOrientRows(b);
    // The cell is 180 high and spans two rows, so its multi-row attribute decides which rows it
    // may start in.
    unsigned id = b.cell("c", 0, 0, 20, 180);
    PlaceDB& db = b.finish();
    AlgoDB algo(db);
    Node& node = db.node(id);
    struct Case {
        int attr, rowIndex;
        bool expected;
    };
    // Attribute 2 passes only in the N and FN rows (0 and 2) and attribute 3 only in the S and FS
    // rows (1 and 3); attributes 0 and 1 pass in the rows tried.
    Case const cases[] = {{2, 1, false}, {2, 3, false}, {2, 0, true}, {2, 2, true}, {3, 0, false},
                          {3, 2, false}, {3, 1, true},  {3, 3, true}, {0, 1, true}, {1, 0, true}};
    for (Case const& k : cases) {
        node.setMultiRowAttr(uint8_t(k.attr));
        EXPECT_EQ(algo.checkPowerLineAlignment(node, db.row(k.rowIndex)), k.expected)
            << "attr " << k.attr << " row " << k.rowIndex;
    }
    // With checkPowerLine off, the attribute-2 node passes even in S row 1, where it failed above.
    db.params().checkPowerLine = false;
    node.setMultiRowAttr(2);
    EXPECT_TRUE(algo.checkPowerLineAlignment(node, db.row(1)));
}

TEST(PlaceCellTest, AlignPosToSiteDisplacementAndLegalMove) {
    DesignBuilder b(10, 90);
    b.rows(2, 100, 3, 0);  // the row area starts at x = 3
    unsigned a = b.cell("a", 103, 0, 20, 90);
    unsigned c = b.cell("c", 53, 90, 20, 90);
    PlaceDB& db = b.finish();
    db.params().maxDisplace = 100;
    AlgoDB algo(db);
    struct Case {
        int x;
        bool down;
        int expected;
    };
    // Sites lie at 3 + 10k: 108 rounds down to 103 or up to 113, and points on a site stay put; 1
    // rounded down gives 3 rather than -7, while -8 rounded up gives -7, left of the row start.
    Case const cases[] = {{108, true, 103}, {108, false, 113}, {103, false, 103}, {103, true, 103},
                          {113, true, 113}, {1, true, 3},      {-7, false, -7},   {-8, false, -7}};
    for (Case const& k : cases)
        EXPECT_EQ(algo.alignPosToSite(k.x, k.down), k.expected) << k.x << " " << k.down;

    Node& na = db.node(a);
    // From a's start at (103, 0), a move to (163, 40) is 60 + 40 = 100 and passes the limit of
    // 100. (164, 40) is 101, and (53, -51) is 50 + 51 = 101, so both fail.
    EXPECT_TRUE(algo.checkLegalMove(na, 103 + 60, 40));
    EXPECT_FALSE(algo.checkLegalMove(na, 103 + 61, 40));
    EXPECT_FALSE(algo.checkLegalMove(na, 103 - 50, -51));
    // With the flag true, the cost is measured from the node's starting position (103, 0): |90 -
    // 103| + |20 - 0| = 33.
    EXPECT_EQ(algo.getDispCost(na, 90, 20, true), 13 + 20);
    na.moveTo(200, 90);
    // After the move, the flag false measures from the current (200, 90), giving 10 + 90, while
    // true still measures from (103, 0), giving 87 + 0.
    EXPECT_EQ(algo.getDispCost(na, 190, 0, false), 10 + 90);
    EXPECT_EQ(algo.getDispCost(na, 190, 0, true), 87);
    db.node(c).moveTo(53, 0);
    // The overall cost is the pair (largest, total): a moved 97 + 90 = 187 and c moved 90, so the
    // pair is 187 and 277.
    std::pair<int64_t, int64_t> disp = algo.getDispCost();
    EXPECT_EQ(disp.first, 97 + 90);
    EXPECT_EQ(disp.second, 97 + 90 + 90);
}

// Rows alternate N, FS (site 10, row height 90, 100 sites). Row 1 is cut by a fixed cell [300, 400); row 2
// keeps only the 3-site sub-row [200, 230).
class AlignTest : public ::testing::Test {
protected:
    AlignTest() : m_builder(10, 90) { m_builder.rows(4, 100); }
    void blockages() {
        m_builder.fixed("f1", 300, 90, 100, 90);
        m_builder.fixed("f2", 0, 180, 200, 90);
        m_builder.fixed("f3", 230, 180, 770, 90);
    }
    AlgoDB& finish() {
        // set() comes before any alignment call; the AlgoDB is kept in the fixture so tests can
        // call align() after finish().
        m_algo.reset(new AlgoDB(m_builder.finish()));
        m_algo->set();
        return *m_algo;
    }
    // Runs the alignment, checks the returned count of moved nodes and returns what the call
    // printed.
    std::string align(bool powerLine, unsigned long expectedMoved) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(m_algo->alignNodeToNearestSites(powerLine), expectedMoved);
        return testing::internal::GetCapturedStdout();
    }
    Box<int> box(unsigned id) { return m_builder.db().node(id); }
    DesignBuilder m_builder;
    std::unique_ptr<AlgoDB> m_algo;
};

TEST_F(AlignTest, SnapsIntoTheNearestSubRowOnSites) {
    unsigned placed = m_builder.cell("placed", 100, 0, 20, 90);
    unsigned offSite = m_builder.cell("offSite", 105, 92, 20, 90);
    unsigned overhang = m_builder.cell("overhang", 290, 90, 30, 90);
    unsigned outside = m_builder.cell("outside", 995, 400, 20, 90);
    unsigned inBlock = m_builder.cell("inBlock", 350, 90, 20, 90);
    unsigned leftOfNarrow = m_builder.cell("leftOfNarrow", 150, 180, 50, 90);
    unsigned wideInNarrow = m_builder.cell("wideInNarrow", 210, 180, 50, 90);
    unsigned leftOfNarrowFits = m_builder.cell("leftOfNarrowFits", 150, 180, 20, 90);
    blockages();
    finish();
    // Seven of the eight cells move; placed is already on a site inside a sub-row and stays.
    // offSite snaps from (105, 92) to (100, 90), and overhang is pulled left so its right edge
    // meets the fixed cell at 300. outside is clamped into the top row with its right edge at
    // 1000.
    std::string out = align(false, 7);
    EXPECT_EQ(box(placed), Box<int>(100, 0, 120, 90));
    EXPECT_EQ(box(offSite), Box<int>(100, 90, 120, 180));
    EXPECT_EQ(box(overhang), Box<int>(270, 90, 300, 180));
    EXPECT_EQ(box(outside), Box<int>(980, 270, 1000, 360));
    // Halfway between [0, 300) and [400, 1000): the right one; it starts right of x, so the node goes to its
    // start.
    EXPECT_EQ(box(inBlock), Box<int>(400, 90, 420, 180));
    // A node wider than the sub-row to its right ends at the sub-row's end; one inside it starts at its
    // start.
    EXPECT_EQ(box(leftOfNarrow), Box<int>(180, 180, 230, 270));
    EXPECT_EQ(box(wideInNarrow), Box<int>(200, 180, 250, 270));
    EXPECT_EQ(box(leftOfNarrowFits), Box<int>(200, 180, 220, 270));
    // outside moved from (995, 400) to (980, 270): 15 + 130 = 145, one row of 90.
    EXPECT_NE(out.find("align nodes to nearest sites, moved 7/8 nodes, max displacement 1 rows\n"),
              std::string::npos)
        << out;
}

TEST_F(AlignTest, PowerLineSearchAlternatesWithTheMovedCount) {
    // A two-row cell may not start in an FS row (attribute 2). The first moves to the row below; after one
    // moved node the search tries the row above first.
    unsigned first = m_builder.cell("first", 500, 90, 20, 180);
    unsigned second = m_builder.cell("second", 700, 90, 20, 180);
    finish();
    // The 180-high cell starting at y = 90, in an FS row, has attribute 2; this is checked here
    // because the expected moves depend on it.
    ASSERT_EQ(m_builder.db().node(first).multiRowAttr(), 2);
    align(true, 2);
    // first goes down to row 0, while second, tried upward first once one node has moved, goes up
    // to row 2.
    EXPECT_EQ(box(first), Box<int>(500, 0, 520, 180));
    EXPECT_EQ(box(second), Box<int>(700, 180, 720, 360));
}

TEST_F(AlignTest, PowerLineOffKeepsTheRow) {
    unsigned c = m_builder.cell("c", 500, 90, 20, 180);
    finish();
    align(false, 0);
    // With the power-line search off, the two-row cell is already on a site and keeps y = 90 in
    // the FS row.
    EXPECT_EQ(box(c), Box<int>(500, 90, 520, 270));
}

TEST(AlignNoRowTest, NoSuitableRowLeavesTheNodeInTheFirstSubRowFound) {
    DesignBuilder b(10, 90);
    // Every row is FS, so the power-line search finds no row that suits the two-row cell.
    for (int i = 0; i < 3; ++i)
        b.db().addRow(Box<int>(0, 90 * i, 1000, 90 * (i + 1)), Orient(OrientEnum::FS), 10);
    unsigned c = b.cell("c", 503, 95, 20, 180);
    AlgoDB algo(b.finish());
    algo.set();
    testing::internal::CaptureStdout();
    EXPECT_EQ(algo.alignNodeToNearestSites(true), 1u);
    testing::internal::GetCapturedStdout();
    // The node still counts as moved: it snaps from (503, 95) to the site and row at (500, 90).
    EXPECT_EQ(Box<int>(b.db().node(c)), Box<int>(500, 90, 520, 270));
}

TEST(AlignBenchmarkTest, GlobalPlacementEndsInSubRowsOnSites) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    PlaceDB db;
    readBookshelf(aux, db);
    AlgoDB algo(db);
    algo.set();
    testing::internal::CaptureStdout();
    unsigned long moved = algo.alignNodeToNearestSites(true);
    algo.adjustNodeOrientToRows();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(moved, 0u);
    // Sites are counted from the left edge of the rows' bounding box.
    int const origin = db.rowBbox().xl();
    unsigned bad = 0;
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        SubRow const& s = algo.getSubRow(algo.getSubRowIndexSafe(n.xl(), n.yl()));
        bool inside = s.yl() == n.yl() && s.xl() <= n.xl() && n.xh() <= s.xh();
        bool onSite = (n.xl() - origin) % db.siteWidth() == 0;
        // yl + 1 picks the row whose span holds the node's bottom edge.
        Row const& row = db.row(db.getRowIndex(n.yl() + 1));
        // The node's orientation must equal the row's or the row's with bit 4 flipped, as with N
        // and FN (0 and 4) or S and FS (1 and 5).
        bool orientOk = n.orient() == row.orient().value() || n.orient() == (row.orient().value() ^ 4);
        if (!inside || !onSite || !orientOk) {
            // Only the first five bad nodes are reported, but all of them are counted.
            if (++bad <= 5) ADD_FAILURE() << db.nodeName(n) << " at (" << n.xl() << ", " << n.yl() << ")";
        }
    }
    EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace vexa
