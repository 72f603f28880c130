// Sub-rows, bin rows and the algorithm database's queries over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"

namespace vexa {
namespace {

using test::DesignBuilder;
// Horizontal spans as (xl, xh) pairs.
typedef std::vector<std::pair<int, int>> Spans;

// The largest unsigned value, which the index lookups below return when a point falls in no bin
// row or sub-row.
unsigned const kNone = 4294967295u;

/// Ten rows of 100 sites (site 10, row 90) with the given blockers in row 0.
struct Row0Design {
    DesignBuilder b{10, 90};
    // Each span becomes a 90-high fixed cell or placement blockage in row 0; rows 1 to 9 stay
    // clear.
    explicit Row0Design(Spans const& fixedCells, Spans const& blockages = Spans()) {
        b.rows(10, 100);
        int i = 0;
        for (auto const& f : fixedCells)
            b.fixed("f" + std::to_string(i++), f.first, 0, f.second - f.first, 90);
        for (auto const& k : blockages) b.db().addPlaceBlockage(Box<int>(k.first, 0, k.second, 90));
        b.finish();
    }
};

// The spans of one row's sub-rows in the order subRowsOfRow lists them, which the cases expect to
// run left to right.
Spans subRowSpans(AlgoDB const& algo, unsigned row) {
    Spans out;
    for (unsigned i : algo.subRowMap().subRowsOfRow(row))
        out.emplace_back(algo.getSubRow(i).xl(), algo.getSubRow(i).xh());
    return out;
}

TEST(RowMap, SubRowsBetweenBlockers) {
    struct Case {
        char const* name;
        Spans fixedCells, blockages, expected;
    } const cases[] = {
        {"fixed cell splits the row", {{100, 200}}, {}, {{0, 100}, {200, 1000}}},
        {"touching blockages merge", {}, {{100, 200}, {200, 300}}, {{0, 100}, {300, 1000}}},
        {"a gap narrower than a site is dropped", {}, {{100, 200}, {205, 300}}, {{0, 100}, {300, 1000}}},
        {"a gap of one site is kept", {}, {{100, 200}, {210, 300}}, {{0, 100}, {200, 210}, {300, 1000}}},
        {"a blockage widens outward to whole sites", {}, {{105, 195}}, {{0, 100}, {200, 1000}}},
        {"overlapping fixed cell and blockage merge", {{100, 250}}, {{240, 400}}, {{0, 100}, {400, 1000}}},
        {"blockers past both row ends", {}, {{-50, 30}, {990, 1100}}, {{30, 990}}},
        {"unsorted blockers", {}, {{600, 700}, {100, 200}}, {{0, 100}, {200, 600}, {700, 1000}}},
    };
    // In the cases, blockers widen outward to site boundaries (105-195 becomes 100-200) and
    // touching or overlapping ones merge. Gaps under one site (200-205) vanish, and blockers past
    // the row ends are cut to the row.
    for (Case const& c : cases) {
        Row0Design d(c.fixedCells, c.blockages);
        AlgoDB algo(d.b.db());
        algo.set();
        EXPECT_EQ(subRowSpans(algo, 0), c.expected) << c.name;
        EXPECT_EQ(subRowSpans(algo, 1), Spans({{0, 1000}})) << c.name;
        // Row 0's sub-rows plus one whole sub-row for each of the nine other rows.
        EXPECT_EQ(algo.numSubRows(), c.expected.size() + 9) << c.name;
    }
}

// A fixed box takes sites in every row it reaches into by any height, and a box of no area takes none, though
// widened to whole sites it would (site 10, rows 90 high).
TEST(RowMap, AFixedBoxBlocksEveryRowItReachesInto) {
    struct Case {
        char const* name;
        int xl, yl, xh, yh;
        Spans row0, row1;
    } const cases[] = {
        {"one unit down into row 0", 100, 89, 200, 180, {{0, 100}, {200, 1000}}, {{0, 100}, {200, 1000}}},
        {"one unit up into row 1", 100, 0, 200, 91, {{0, 100}, {200, 1000}}, {{0, 100}, {200, 1000}}},
        {"row 1 whole", 100, 90, 200, 180, {{0, 1000}}, {{0, 100}, {200, 1000}}},
        {"no width, off the grid", 105, 0, 105, 90, {{0, 1000}}, {{0, 1000}}},
        {"no height", 100, 45, 200, 45, {{0, 1000}}, {{0, 1000}}},
    };
    // A box from y = 89 reaches one unit into row 0 and so blocks x 100 to 200 there as well as in
    // row 1; a box with no width or no height blocks nothing.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DesignBuilder b(10, 90);
        b.rows(3, 100);
        b.fixed("f", c.xl, c.yl, c.xh - c.xl, c.yh - c.yl);
        b.finish();
        AlgoDB algo(b.db());
        algo.set();
        EXPECT_EQ(subRowSpans(algo, 0), c.row0);
        EXPECT_EQ(subRowSpans(algo, 1), c.row1);
        // Row 2 starts at y = 180, which no case's box reaches.
        EXPECT_EQ(subRowSpans(algo, 2), Spans({{0, 1000}}));
    }
}

TEST(RowMap, SubRowAndBinRowRecords) {
    Row0Design d({{100, 200}});
    AlgoDB algo(d.b.db());
    algo.set();
    // Row 0 has two sub-rows, the others one each, numbered row by row.
    SubRow const& s1 = algo.getSubRow(1);
    EXPECT_EQ(s1.index, 1u);
    EXPECT_EQ(s1.rowIndex, 0u);
    EXPECT_EQ(s1.indexInRow, 1u);
    EXPECT_EQ(s1.box, Box<int>(200, 0, 1000, 90));
    EXPECT_TRUE(s1.ids.empty());
    EXPECT_EQ(algo.getSubRow(2).rowIndex, 1u);
    EXPECT_EQ(algo.getSubRow(2).indexInRow, 0u);
    // Eleven sub-rows exist (two in row 0, one in each other row), so index 11 is out of range and
    // throws.
    EXPECT_THROW(algo.getSubRow(11), std::out_of_range);

    // Sbins are 810 wide: [0, 100) lies in one, [200, 1000) in two.
    ASSERT_EQ(algo.binRowMap().binRowsOfRow(0).size(), 3u);
    // Row 0 has [0, 100) and [200, 810) in the first sbin and [810, 1000) in the second; every
    // other row splits once at 810, giving 3 + 9 * 2 bin rows.
    EXPECT_EQ(algo.numBinRows(), 3u + 9 * 2);
    BinRow const& br = algo.getBinRow(2);
    // Bin row 2 is the part of row 0's second sub-row that lies in sbin 1.
    EXPECT_EQ(br.box, Box<int>(810, 0, 1000, 90));
    EXPECT_EQ(br.index, 2u);
    EXPECT_EQ(br.binIndex, 1u);
    EXPECT_EQ(br.subRowIndex, 1u);
    // The first sbin lists bin rows 0 and 1, while bin 0 of kBin keeps an empty bin-row list.
    EXPECT_EQ(algo.binMap(kSBin).getBin(0u).binRows().elements(), (std::vector<unsigned>{0, 1}));
    EXPECT_TRUE(algo.binMap(kBin).getBin(0u).binRows().elements().empty());
}

TEST(RowMap, SbinBinRowListsAreGroupedByRow) {
    DesignBuilder b(10, 90);
    b.rows(4, 100);
    b.fixed("wall", 0, 90, 1000, 90);  // row 1 fully blocked
    // Sbins two rows high, so the four rows form two rows of sbins.
    b.db().params().binSizeRows[kSBin][kY] = 2;
    AlgoDB algo(b.finish());
    algo.set();
    ASSERT_EQ(algo.binMap(kSBin).dimension(kY), 2u);
    // Sbin (0, 0) spans rows 0 and 1 and keeps one group of bin rows per row, with starts holding
    // where each group begins.
    HrchyList<unsigned> const& list = algo.binMap(kSBin).getBin(0, 0).binRows();
    ASSERT_EQ(list.starts().size(), 2u);
    EXPECT_EQ(list.starts()[0], 0u);
    // Row 1 is fully blocked, so its group is empty and its start is s_largeIdx + 1 rather than an
    // element position.
    EXPECT_EQ(list.starts()[1], HrchyList<unsigned>::s_largeIdx + 1);
    EXPECT_EQ(list.elements().size(), 1u);
    // Sbin (1, 1) covers x 810 to 1000 in rows 2 and 3, with one bin row in each; the second is in
    // row 3.
    HrchyList<unsigned> const& upper = algo.binMap(kSBin).getBin(1, 1).binRows();
    ASSERT_EQ(upper.starts().size(), 2u);
    EXPECT_EQ(upper.elements().size(), 2u);
    EXPECT_LT(upper.start(1), unsigned(HrchyList<unsigned>::s_largeIdx));
    EXPECT_EQ(algo.getSubRow(algo.getBinRow(upper.elements()[1]).subRowIndex).rowIndex, 3u);
    // The empty group gives no bin row; the other group of that sbin does.
    Bin const& sbin = algo.binMap(kSBin).getBin(0, 0);
    // y = 100 lies in the empty row 1 group and y = -10 lies below the sbin, so both give kNone; y
    // = 10 finds row 0's only bin row there.
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin, 50, 100), kNone);
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin, 50, 10), list.elements()[0]);
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin, 50, -10), kNone);
    // The range gives the first and last row groups the y span touches: 0 to 179 covers groups 0
    // and 1, while 90 to 179 covers only group 1.
    EXPECT_EQ(algo.getBinRowIndexRangeInSBin(sbin, 0, 179), std::make_pair(0u, 1u));
    EXPECT_EQ(algo.getBinRowIndexRangeInSBin(sbin, 90, 179), std::make_pair(1u, 1u));
}

TEST(RowMap, NearestSubRowInRow) {
    struct Case {
        char const* name;
        Spans fixedCells;
        int x;
        unsigned expectedInRow;
    } const cases[] = {
        {"one sub-row", {}, 5000, 0},
        {"two: left of the first", {{100, 200}}, -10, 0},
        {"two: halfway goes right", {{100, 200}}, 150, 1},
        {"two: nearer the first", {{100, 200}}, 149, 0},
        {"two: inside the second", {{100, 200}}, 700, 1},
        {"three: halfway goes right", {{100, 200}, {300, 400}}, 350, 2},
        {"three: nearer the middle", {{100, 200}, {300, 400}}, 340, 1},
        {"four: inside", {{100, 200}, {300, 400}, {500, 600}}, 450, 2},
        {"four: halfway goes right", {{100, 200}, {300, 400}, {500, 600}}, 350, 2},
        {"four: halfway at the end goes right", {{100, 200}, {300, 400}, {500, 600}}, 550, 3},
        {"four: nearer the left one", {{100, 200}, {300, 400}, {500, 600}}, 540, 2},
        {"four: left of everything", {{100, 200}, {300, 400}, {500, 600}}, -100, 0},
        {"four: right of everything", {{100, 200}, {300, 400}, {500, 600}}, 5000, 3},
    };
    for (Case const& c : cases) {
        Row0Design d(c.fixedCells);
        AlgoDB algo(d.b.db());
        algo.set();
        // Halfway between two sub-rows the right one wins: x = 150 is 50 from both edges of the
        // gap [100, 200), while 149 is nearer [0, 100).
        unsigned s = algo.getNearestSubRowIndexInRow(c.x, 0);
        EXPECT_EQ(algo.getSubRow(s).rowIndex, 0u) << c.name;
        EXPECT_EQ(algo.getSubRow(s).indexInRow, c.expectedInRow) << c.name;
        // y = 45 lies in row 0, so the lookup by point agrees with the lookup by row.
        EXPECT_EQ(algo.getNearestSubRowIndex(c.x, 45), s) << c.name;
    }
}

TEST(RowMap, NearestSubRowOfAFullyBlockedRowIsInTheNearestRowWithOne) {
    DesignBuilder b(10, 90);
    b.rows(5, 100);
    b.fixed("r0", 300, 0, 700, 90);     // row 0 keeps [0, 300)
    b.fixed("r1", 0, 90, 1000, 90);     // row 1 fully blocked
    b.fixed("r2", 0, 180, 500, 90);     // row 2 keeps [500, 1000)
    b.fixed("r34", 0, 270, 1000, 180);  // rows 3 and 4 fully blocked
    AlgoDB algo(b.finish());
    algo.set();
    // Row 1 keeps no sub-row, so lookups in it must answer with another row.
    ASSERT_TRUE(algo.subRowMap().subRowsOfRow(1).empty());
    struct Case {
        int x;
        unsigned row, expectedRow;
    } const cases[] = {
        {450, 1, 2},               // rows 0 and 2 are equally far: the sub-row nearer in x wins
        {350, 1, 0}, {400, 1, 0},  // equally near in x too: the lower row
        {100, 3, 2}, {100, 4, 2},  // two rows down
        {900, 0, 0},               // a row with a sub-row answers for itself
    };
    for (Case const& c : cases) {
        unsigned s = algo.getNearestSubRowIndexInRow(c.x, c.row);
        ASSERT_LT(s, algo.numSubRows()) << c.x << " " << c.row;
        EXPECT_EQ(algo.getSubRow(s).rowIndex, c.expectedRow) << c.x << " " << c.row;
    }
    // (100, 300) lies in blocked row 3, and the safe lookup falls back to the sub-row in row 2.
    EXPECT_EQ(algo.getSubRow(algo.getSubRowIndexSafe(100, 300)).rowIndex, 2u);
    // Only rows 0 to 4 exist.
    EXPECT_THROW(algo.getNearestSubRowIndexInRow(0, 5), std::out_of_range);
}

TEST(RowMap, PointLookupsOfBinRowsAndSubRows) {
    Row0Design d({{100, 200}});
    AlgoDB algo(d.b.db());
    algo.set();
    Bin const& sbin0 = algo.binMap(kSBin).getBin(0, 0);
    // The right edge of a bin row still belongs to it.
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin0, 810, 45), 1u);
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin0, 100, 90), kNone);  // next row: not in this sbin's groups
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin0, 100, 0), 0u);
    EXPECT_EQ(algo.getBinRowIndexInSBin(sbin0, 150, 45), kNone);  // inside the fixed cell
    // Looked up by point, x = 810 gives bin row 2, [810, 1000), the bin row that starts there
    // rather than the one that ends there.
    EXPECT_EQ(algo.getBinRowIndex(810, 45), 2u);
    EXPECT_EQ(algo.getSubRowIndex(150, 45), kNone);
    EXPECT_EQ(algo.getSubRowIndex(850, 45), 1u);
    // y = 100 is in row 1, whose only sub-row is number 2.
    EXPECT_EQ(algo.getSubRowIndex(850, 100), 2u);
    // x = 150 is 50 from both sub-rows and takes the right one; 120 is only 20 from the left one.
    EXPECT_EQ(algo.getSubRowIndexSafe(150, 45), 1u);  // halfway: the right one
    EXPECT_EQ(algo.getSubRowIndexSafe(120, 45), 0u);
}

TEST(RowMap, QueryBinRowsMatchesAScanOfAllBinRows) {
    Row0Design d({{100, 200}, {400, 430}});
    AlgoDB algo(d.b.db());
    algo.set();
    Box<int> const boxes[] = {
        Box<int>(50, 10, 150, 80),     // inside one sbin
        Box<int>(700, 10, 900, 170),   // two sbins, two rows
        Box<int>(0, 0, 1000, 900),     // everything
        Box<int>(100, 0, 200, 90),     // exactly the fixed cell
        Box<int>(300, 200, 950, 700),  // interior sbins
        Box<int>(810, 90, 811, 91),    // a tiny box on a corner
    };
    for (Box<int> const& box : boxes) {
        std::vector<unsigned> expected;
        // The expected list scans every bin row in index order and keeps those overlapping the box
        // on both axes, so queryBinRows must return the same ids in the same order.
        for (BinRow const& br : algo.binRowMap().binRows())
            if (overlap(br.xl(), br.xh(), box.xl(), box.xh()) &&
                overlap(br.yl(), br.yh(), box.yl(), box.yh()))
                expected.push_back(br.index);
        EXPECT_EQ(algo.queryBinRows(box), expected)
            << box.xl() << "," << box.yl() << "," << box.xh() << "," << box.yh();
    }
    EXPECT_EQ(algo.queryBinRows(Box<int>(50, 10, 150, 80)), std::vector<unsigned>{0});
}

}  // namespace
}  // namespace vexa
