/*
 * Unit tests for the placement database's value types and helpers. They cover interval growth, box
 * intersection, duplicate removal, hierarchical list ranges, node map copies, per-kind node
 * iterators, BinType stepping, pin offsets under orientation, fixed-point unit text, multi-row
 * attributes and default bin sizes. Most tests build a PlaceDB by adding rows and nodes and then
 * calling finalize; DesignBuilder does the same for the multi-row and parameter cases. Death tests
 * match the assertion message text by regex.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/db/Bin.h"
#include "vexa/db/NodeMapElement.h"
#include "vexa/platform/Geometry.h"
#include "vexa/platform/PlaceDB.h"
#include "vexa/platform/Units.h"

namespace vexa {
namespace {

// A default interval is inverted (low INT_MAX, high INT_MIN), so the first encompass sets both
// ends to the value and later ones only widen it.
TEST(Interval, DefaultIsEmptyAndFirstValueMakesAPoint) {
    Interval<int> iv;
    EXPECT_EQ(iv.low, INT_MAX);
    EXPECT_EQ(iv.high, INT_MIN);
    iv.encompass(5);
    EXPECT_EQ(iv, Interval<int>(5, 5));
    iv.encompass(-2);
    EXPECT_EQ(iv, Interval<int>(-2, 5));
}

// Boxes a and b touch only along x = 10. The closed test accepts the zero-width overlap and the
// open test rejects it, yet both return the same box.
TEST(Intersection, SharedEdgeIsValidOnlyWhenClosed) {
    Box<int> a(0, 0, 10, 10), b(10, 2, 20, 8);
    auto closed = intersection(a, b, true);
    auto open = intersection(a, b, false);
    EXPECT_TRUE(closed.second);
    EXPECT_FALSE(open.second);
    EXPECT_EQ(closed.first, Box<int>(10, 2, 10, 8));
    EXPECT_EQ(open.first, Box<int>(10, 2, 10, 8));
    // Disjoint boxes still return the computed (inverted) box.
    auto apart = intersection(a, Box<int>(15, 0, 20, 10), true);
    // Here xl 15 exceeds xh 10, and only the bool marks the result as empty.
    EXPECT_FALSE(apart.second);
    EXPECT_EQ(apart.first.xl(), 15);
    EXPECT_EQ(apart.first.xh(), 10);
}

// The result is ascending as well as unique, and an empty vector is left empty.
TEST(RemoveDuplicates, SortsAndDropsRepeats) {
    std::vector<unsigned> v{3, 1, 3, 2, 1};
    removeDuplicates(v);
    EXPECT_EQ(v, (std::vector<unsigned>{1, 2, 3}));
    std::vector<unsigned> e;
    removeDuplicates(e);
    EXPECT_TRUE(e.empty());
}

TEST(HrchyList, EmptyGroupStartsAreReadThroughTheLargeIndex) {
    // Unary plus yields a prvalue copy of the static constant, so EXPECT_EQ does not bind a
    // reference to it.
    unsigned const large = +HrchyList<unsigned>::s_largeIdx;
    EXPECT_EQ(large, 2147483647u);
    HrchyList<unsigned> l;
    l.elements() = {7, 8, 9, 10};
    // Group 1 is empty, so its start is stored as the large index plus the real start 2. The range
    // calls read it back as 2, giving row 1 the span [2, 2) and ending row 0 at 2.
    l.starts() = {0, large + 2, 2};
    EXPECT_EQ(l.rowRange(1, 1), std::make_pair(2u, 2u));
    EXPECT_EQ(l.rowRange(0, 2), std::make_pair(0u, 4u));
    // The last row ends at the element count, 4.
    EXPECT_EQ(l.getNextRowBeginIndex(2), 4u);
    EXPECT_EQ(l.getNextRowBeginIndex(0), 2u);
}

TEST(NodeMapElement, CopyKeepsAllFields) {
    NodeMapElement a(7, -3, Interval<int>(4, 9));
    NodeMapElement b(a);
    EXPECT_EQ(b.nodeId, 7u);
    EXPECT_EQ(b.initX, -3);
    EXPECT_EQ(b.span, Interval<int>(4, 9));
    NodeMapElement c;
    c = a;
    // Self-assignment must leave every field unchanged.
    c = c;
    EXPECT_EQ(c.nodeId, 7u);
    EXPECT_EQ(c.span, a.span);
}

/// One movable cell, one fixed macro, one I/O pin.
PlaceDB smallDb() {
    // Node 0 is the 5 by 7 movable cell at the origin; the pin tests rely on that box and
    // position.
    PlaceDB db;
    db.addRow(Box<int>(0, 0, 100, 10), Orient(OrientEnum::N), 1);
    db.addNode("c", 0, 0, 5, 7, PlaceDB::NodeKind::MOVABLE);
    db.addNode("m", 20, 0, 10, 10, PlaceDB::NodeKind::FIXED);
    db.addNode("p", 50, 0, 0, 0, PlaceDB::NodeKind::IOPIN);
    db.finalize();
    return db;
}

TEST(DBIterator, EmptyRangeVisitsNothing) {
    PlaceDB db;
    db.addRow(Box<int>(0, 0, 100, 10), Orient(OrientEnum::N), 1);
    db.addNode("m", 20, 0, 10, 10, PlaceDB::NodeKind::FIXED);
    db.finalize();
    unsigned visits = 0;
    // The 0 * id() term keeps deref in the loop body without changing the count, so any visit
    // would be counted.
    for (auto it = db.movableNodeBegin(); it.inRange(); ++it) visits += 1 + 0 * it.deref().id();
    for (auto it = db.iopinNodeBegin(); it.inRange(); ++it) visits += 1 + 0 * it.deref().id();
    EXPECT_EQ(visits, 0u);
    unsigned fixed = 0;
    // The only node added gets id 0.
    for (auto it = db.fixedNodeBegin(); it.inRange(); ++it) fixed += it.deref().id() == 0;
    EXPECT_EQ(fixed, 1u);
}

TEST(DBIterator, EachKindVisitsItsNodes) {
    PlaceDB db = smallDb();
    auto mv = db.movableNodeBegin();
    ASSERT_TRUE(mv.inRange());
    EXPECT_EQ(db.nodeName(mv.deref()), "c");
    auto io = db.iopinNodeBegin();
    ASSERT_TRUE(io.inRange());
    EXPECT_EQ(db.nodeName(io.deref()), "p");
    ++io;
    EXPECT_FALSE(io.inRange());
}

TEST(DBIteratorDeathTest, DerefOutOfRangeAborts) {
    PlaceDB db = smallDb();
    auto it = db.movableNodeBegin();
    ++it;
    // After one increment the movable iterator sits at index 1, which is outside its range [0, 1].
    EXPECT_DEATH(it.deref(),
                 "Iterators:[0-9]+: .*Assertion `inRange\\(\\)' failed: index = 1 out of range \\[0, 1\\]");
}

// BinType steps from kBin to kSBin to kBinTypeEnd; one more increment hits the assertion.
TEST(BinTypeDeathTest, IncrementPastTheEndAborts) {
    BinType t = kBin;
    ++t;
    EXPECT_EQ(t, kSBin);
    ++t;
    EXPECT_EQ(t, kBinTypeEnd);
    EXPECT_DEATH(++t, "Bin:[0-9]+: .*Assertion `0' failed: overflow for increment BinType");
}

class PinOffsetOrient : public ::testing::TestWithParam<int> {};

// The parameter runs over the eight orientation values, 0 to 7.
TEST_P(PinOffsetOrient, FromNorthAndBackIsIdentity) {
    PlaceDB db = smallDb();
    unsigned net = db.addNet("n");
    db.addPin(0, net, Point<int>(1, 2));
    Orient north(OrientEnum::N);
    Orient o{OrientEnum::OrientType(GetParam())};
    Pin pin = db.pin(0);
    pin.offset() = db.getNodePinOffset(db.pin(0), north, o);
    // A rotated orientation swaps the box the offset lives in.
    bool rot = GetParam() == OrientEnum::W || GetParam() == OrientEnum::E || GetParam() == OrientEnum::FW ||
               GetParam() == OrientEnum::FE;
    // The four rotated orientations swap the 5 wide by 7 high box to 7 by 5.
    int w = rot ? 7 : 5, h = rot ? 5 : 7;
    EXPECT_GE(pin.offset().x, 0);
    EXPECT_LE(pin.offset().x, w);
    EXPECT_GE(pin.offset().y, 0);
    EXPECT_LE(pin.offset().y, h);
    Node& node = db.node(0);
    // The node is resized to the rotated box before mapping back, and the reverse mapping must
    // return the original (1, 2).
    node.set(node.xl(), node.yl(), node.xl() + w, node.yl() + h);
    EXPECT_EQ(db.getNodePinOffset(pin, o, north), Point<int>(1, 2));
}

INSTANTIATE_TEST_SUITE_P(AllEight, PinOffsetOrient, ::testing::Range(0, 8));

TEST(PinOffset, MirrorsWithinTheNodeBox) {
    PlaceDB db = smallDb();  // node "c" is 5 x 7
    unsigned net = db.addNet("n");
    db.addPin(0, net, Point<int>(1, 2));
    Orient north(OrientEnum::N);
    // FS mirrors y (7 - 2 = 5), FN mirrors x (5 - 1 = 4), and S does both.
    EXPECT_EQ(db.getNodePinOffset(db.pin(0), north, Orient(OrientEnum::FS)), Point<int>(1, 5));
    EXPECT_EQ(db.getNodePinOffset(db.pin(0), north, Orient(OrientEnum::FN)), Point<int>(4, 2));
    EXPECT_EQ(db.getNodePinOffset(db.pin(0), north, Orient(OrientEnum::S)), Point<int>(4, 5));
    // updateNodePinOffset stores the transformed offset in the pin itself. The node sits at the
    // origin, so pinPos equals that offset.
    db.updateNodePinOffset(db.node(0), north, Orient(OrientEnum::FS));
    EXPECT_EQ(db.pin(0).offset(), Point<int>(1, 5));
    EXPECT_EQ(db.pinPos(0u), Point<int>(1, 5));
}

// The decimal point goes `decimals` digits from the right and trailing fractional zeros are
// dropped: 800 with 2 gives "8", and 120 with 3 gives "0.12". The INT64 extremes must print
// exactly.
TEST(UnitsText, DatabaseUnitsReadBackAsTheFilesNumbers) {
    struct {
        int64_t value;
        int decimals;
        char const* text;
    } const cases[] = {
        {2046, 2, "20.46"},
        {800, 2, "8"},
        {-792, 2, "-7.92"},
        {-5, 2, "-0.05"},
        {0, 3, "0"},
        {105, 1, "10.5"},
        {120, 3, "0.12"},
        {123, 0, "123"},
        {-40, 0, "-40"},
        {1, 9, "0.000000001"},
        {INT64_MIN, 0, "-9223372036854775808"},
        {INT64_MIN, 2, "-92233720368547758.08"},
        {INT64_MAX, 18, "9.223372036854775807"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unitsText(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

}  // namespace
}  // namespace vexa

TEST(PlaceDBMultiRow, EvenHeightRestrictsMovableCellsOnly) {
    // DesignBuilder takes site width 10 and row height 90, so heights of 90, 180 and 270 are one,
    // two and three rows.
    vexa::test::DesignBuilder b(10, 90);
    b.rows(6, 20);
    unsigned single = b.cell("single", 0, 0, 10, 90);
    unsigned two = b.cell("two", 20, 0, 10, 180);
    unsigned three = b.cell("three", 40, 0, 10, 270);
    unsigned macro = b.fixed("macro", 100, 0, 50, 180);
    vexa::PlaceDB& db = b.finish();
    // The attribute is 0 for a single-row cell, 2 for an even row count and 1 for an odd one.
    EXPECT_EQ(db.node(single).multiRowAttr(), 0);
    EXPECT_EQ(db.node(two).multiRowAttr(), 2);
    EXPECT_EQ(db.node(three).multiRowAttr(), 1);
    // A fixed macro is multi-row but brings its own power structure.
    EXPECT_EQ(db.node(macro).multiRowAttr(), 1);
}

TEST(PlaceDBParams, CoordinatesAtTheEndsOf32BitsDoNotOverflow) {
    vexa::test::DesignBuilder b(10, 90);
    b.rows(2, 20);
    // These positions sit within 648 units of the 32-bit limits.
    b.cell("left", -2147483000, 0, 10, 90);
    b.cell("right", 2147483000, 0, 10, 90);
    unsigned tall = b.cell("tall", 0, 0, 10, 2147483647);
    vexa::PlaceDB& db = b.finish();
    // 23860930 rows: an even number.
    EXPECT_EQ(db.node(tall).multiRowAttr(), 2);
    // Despite the spread near both limits, maxDisplace comes out as INT_MAX.
    db.adjustParams();
    EXPECT_EQ(db.maxDisplace(), INT_MAX);
}

// Bins nine rows wide on rows far lower or higher than their sites are wide would hold a fraction of a site,
// or sbins hundreds of sites: the defaults keep bins at least nine sites wide and sbins at most 144.
TEST(PlaceDBParams, DefaultBinsSpanAWorkableNumberOfSites) {
    // Each case gives the site and row size and the expected x sizes, in rows, of bins and sbins.
    struct Case {
        int siteWidth, rowHeight;
        int binX, sbinX;  // in rows; both grids keep 9 and 1 rows in y
    } const cases[] = {
        {1, 16, 9, 9},      // ibm01: 144 sites, the defaults
        {10, 90, 9, 9},     // 81 sites
        {100, 10, 90, 90},  // rows a tenth of a site high: 9 sites
        {20, 10, 18, 18},   // 4.5 sites in 9 rows: 18 rows hold 9
        {2, 90, 9, 3},      // 405 sites: sbins of 135
        {1, 90, 9, 1},      // 810 sites: sbins of one row, 90 sites
        {1, 1000, 9, 1},    // a row holds more than 144 sites: sbins stay one row wide
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "sites " << c.siteWidth << " wide, rows " << c.rowHeight << " high");
        // Each case uses a fresh database with only the site width and row height set. For
        // example, sites 2 wide and rows 90 high make 9 rows hold 405 sites, so sbins shrink to 3
        // rows.
        vexa::PlaceDB db;
        db.setSiteWidth(c.siteWidth);
        db.setRowHeight(c.rowHeight);
        db.adjustParams();
        EXPECT_EQ(db.params().binSizeRows[vexa::kBin][vexa::kX], c.binX);
        EXPECT_EQ(db.params().binSizeRows[vexa::kBin][vexa::kY], 9);
        EXPECT_EQ(db.params().binSizeRows[vexa::kSBin][vexa::kX], c.sbinX);
        EXPECT_EQ(db.params().binSizeRows[vexa::kSBin][vexa::kY], 1);
    }
    // What the design sets stays.
    vexa::PlaceDB db;
    db.setSiteWidth(100);
    db.setRowHeight(10);
    // An sbin width set before adjustParams is kept, while the bin width is still derived (90
    // rows).
    db.params().binSizeRows[vexa::kSBin][vexa::kX] = 4;
    db.adjustParams();
    EXPECT_EQ(db.params().binSizeRows[vexa::kSBin][vexa::kX], 4);
    EXPECT_EQ(db.params().binSizeRows[vexa::kBin][vexa::kX], 90);
}
