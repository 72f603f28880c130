/*
 * Tests AlgoDB's legality check and its counters on small designs built with DesignBuilder, and on
 * benchmark placements where they are present. checkLegalPlacement(summarize, printAll,
 * dummyFixedOnly) prints "(W) detect ..." warnings and returns the verdict;
 * countLegalityViolations counts each kind of violation without printing. Displacement and site
 * misalignment stop the check at the first warning. How many overlap and outside-row warnings are
 * printed, and whether a total line follows, depends on the flags. The cases cover displacement,
 * sites, rows, power lines, overlaps among fixed and movable nodes, and macro obstructions, plus a
 * random comparison against a unit-by-unit overlap count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "tests/support/UnitOverlaps.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::DesignBuilder;

// Searches again from one past each hit, so overlapping occurrences are all counted.
unsigned count(std::string const& text, std::string const& what) {
    unsigned n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Four rows of 100 sites alternating N, FS (site 10, row height 90), maximum displacement 100.
class LegalityTest : public ::testing::Test {
protected:
    // Cells default to 20 wide (two sites) and one row high.
    LegalityTest() : m_builder(10, 90) { m_builder.rows(4, 100); }
    unsigned cell(std::string const& name, int x, int y, int w = 20, int h = 90) {
        return m_builder.cell(name, x, y, w, h);
    }
    // Must run before check. It caps the displacement at 100 after the design is built, and
    // replaces m_algo, so a test can rebuild the design and call finish again.
    PlaceDB& finish() {
        PlaceDB& db = m_builder.finish();
        db.params().maxDisplace = 100;
        m_algo.reset(new AlgoDB(db));
        return db;
    }
    // Stdout is captured around the call, so m_out holds exactly what this one check printed.
    bool check(bool summarize, bool printAll, bool dummyFixedOnly = false) {
        testing::internal::CaptureStdout();
        bool legal = m_algo->checkLegalPlacement(summarize, printAll, dummyFixedOnly);
        m_out = testing::internal::GetCapturedStdout();
        return legal;
    }
    DesignBuilder m_builder;
    std::unique_ptr<AlgoDB> m_algo;
    std::string m_out;
};

// Even with summarize, nothing is printed when there is nothing to report.
TEST_F(LegalityTest, EmptyDesignIsLegalAndSilent) {
    finish();
    EXPECT_TRUE(check(true, true));
    EXPECT_EQ(m_out, "");
}

// a, b, c and d get ids 0 to 3. c and d share x = 500 in row 0, so an overlap exists for the first
// check to reach.
TEST_F(LegalityTest, DisplacementBeyondTheLimitFailsAtOnce) {
    unsigned a = cell("a", 0, 0);
    unsigned b = cell("b", 0, 90);
    cell("c", 500, 0);
    cell("d", 500, 0);  // an overlap that must not be reached
    PlaceDB& db = finish();
    // Moving (0,0) to (100,0) is a displacement of exactly 100, which is allowed, so the check
    // goes on to the c/d overlap.
    db.node(a).moveTo(100, 0);  // exactly the limit
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(count(m_out, "detect overlap between node c (2) and d (3) at row 0 [500, 520]\n"), 1u) << m_out;
    db.node(b).moveTo(11, 180);  // 11 + 90 = 101
    EXPECT_FALSE(check(true, true));
    EXPECT_NE(m_out.find("detect displacement violation for node b (1)\n"), std::string::npos) << m_out;
    // Only one line even with summarize and printAll: the displacement stops the check before the
    // overlap and before any total.
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;
}

TEST_F(LegalityTest, SiteMisalignmentFailsAtOnce) {
    cell("a", 0, 0);
    unsigned b = cell("b", 40, 90);
    cell("c", 500, 0);
    cell("d", 500, 0);
    PlaceDB& db = finish();
    // 45 is not a multiple of the site width 10. The c/d overlap stays unreported, as above.
    db.node(b).moveTo(45, 90);
    EXPECT_FALSE(check(true, true));
    EXPECT_NE(m_out.find("detect site misalignment for node b (1) @ (45,90)\n"), std::string::npos) << m_out;
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;
}

TEST_F(LegalityTest, FixedNodesAndAbutment) {
    cell("a", 0, 0);
    // b starts at a's right edge 20, which is no overlap.
    cell("b", 20, 0);  // abuts a
    m_builder.fixed("f1", 300, 0, 100, 180);
    m_builder.fixed("f2", 350, 90, 100, 90);  // fixed on fixed: no violation
    m_builder.fixed("f3", 703, 0, 50, 90);    // fixed cells are not checked for sites or displacement
    finish();
    EXPECT_TRUE(check(true, false));
    EXPECT_EQ(m_out, "");
}

TEST_F(LegalityTest, FixedOverlappingAMovableCellIsAViolation) {
    cell("a", 390, 90);
    m_builder.fixed("f1", 300, 0, 100, 180);
    finish();
    EXPECT_FALSE(check(false, false));
    // f1 spans [300, 400) over rows 0 and 1, and a spans [390, 410) in row 1. The reported
    // interval runs from the left edge of the first to the right edge of the second.
    EXPECT_NE(m_out.find("detect overlap between node f1 (1) and a (0) at row 1 [300, 410]\n"),
              std::string::npos)
        << m_out;
}

// Two fixed cells are no violation, yet a small one held inside a large one hides nothing: each cell on the
// large one is an overlap, named against its left neighbour where they overlap, else the one reaching
// farthest.
TEST_F(LegalityTest, ACellOnAFixedCellThatHoldsAnotherIsAnOverlap) {
    // overlaps is the expected count from countLegalityViolations. first is the only line a check
    // without flags prints.
    struct Case {
        char const* what;
        std::vector<test::NodeAt> nodes;
        unsigned overlaps;
        char const* first;  // the first warning, or null
    } const cases[] = {
        {"a cell on a macro beside the block it holds",
         {{"F0", true, 0, 0, 500, 90}, {"F1", true, 100, 0, 100, 90}, {"M", false, 300, 0, 50, 90}},
         1,
         "F0 (0) and M (2) at row 0 [0, 350]"},
        {"two cells on it, apart: a pair each",
         {{"F0", true, 0, 0, 500, 90},
          {"F1", true, 100, 0, 100, 90},
          {"M", false, 300, 0, 50, 90},
          {"N", false, 400, 0, 50, 90}},
         2,
         "F0 (0) and M (2) at row 0 [0, 350]"},
        {"a cell on the block itself",
         {{"F0", true, 0, 0, 500, 90}, {"F1", true, 100, 0, 100, 90}, {"M", false, 150, 0, 50, 90}},
         1,
         "F1 (1) and M (2) at row 0 [100, 200]"},
        {"a cell abutting the macro",
         {{"F0", true, 0, 0, 500, 90}, {"F1", true, 100, 0, 100, 90}, {"M", false, 500, 0, 50, 90}},
         0,
         nullptr},
        {"blocks nested three deep",
         {{"F0", true, 0, 0, 600, 90},
          {"F1", true, 100, 0, 400, 90},
          {"F2", true, 200, 0, 100, 90},
          {"M", false, 400, 0, 50, 90}},
         1,
         "F0 (0) and M (3) at row 0 [0, 450]"},
        {"a pad below the rows, inside the macro's span",
         {{"F0", true, 0, 0, 500, 90}, {"P", true, 100, -50, 10, 10}, {"M", false, 300, 0, 50, 90}},
         1,
         "F0 (0) and M (2) at row 0 [0, 350]"},
        {"a pad below the rows between two cells that overlap: it covers no site of the first row",
         {{"A", false, 0, 0, 50, 90}, {"P", true, 10, -50, 10, 10}, {"B", false, 30, 0, 50, 90}},
         1,
         "A (0) and B (2) at row 0 [0, 80]"},
        {"a macro over two rows holding a block in the upper one",
         {{"F0", true, 0, 0, 500, 180}, {"F1", true, 100, 90, 100, 90}, {"M", false, 300, 90, 50, 90}},
         1,
         "F0 (0) and M (2) at row 1 [0, 350]"},
        // A, between them, does not hide F0 from B.
        {"two cells abutting on a macro that holds nothing",
         {{"F0", true, 0, 0, 500, 90}, {"A", false, 10, 0, 20, 90}, {"B", false, 30, 0, 20, 90}},
         2,
         "F0 (0) and A (1) at row 0 [0, 30]"},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts a fresh design of four rows; finish then replaces the AlgoDB as well.
        m_builder = DesignBuilder(10, 90);
        m_builder.rows(4, 100);
        m_builder.nodes(k.nodes);
        finish();
        EXPECT_EQ(m_algo->countLegalityViolations().overlaps, k.overlaps);
        // Without flags, exactly the first warning is printed. With both flags, every pair is
        // printed plus one total line, and only when some pair exists.
        EXPECT_EQ(check(false, false), k.overlaps == 0) << m_out;
        std::string const first =
            k.first ? std::string("(W) detect overlap between node ") + k.first + "\n" : "";
        EXPECT_EQ(m_out, first);
        EXPECT_EQ(check(true, true), k.overlaps == 0);
        EXPECT_EQ(count(m_out, "detect overlap between"), k.overlaps) << m_out;
        std::string const total = "detect " + std::to_string(k.overlaps) + " overlapping pairs of cells\n";
        EXPECT_EQ(count(m_out, total), k.overlaps > 0 ? 1u : 0u) << m_out;
    }
}

// Rows 10 high of sites 1 wide: boxes of no area and blocks reaching into a row by one unit, as user designs
// have them (I/O terminals of no size inside the row area). Each case lists every warning of printAll.
TEST(LegalityBoxesTest, EveryBoxOfAreaStandsInTheRowsItCoversAndNoOtherHidesAnything) {
    // warnings is the exact printAll output in order. The design is 3 rows of 100 sites, each site
    // 1 unit wide and each row 10 high.
    struct Case {
        char const* what;
        std::vector<test::NodeAt> nodes;
        std::vector<char const*> warnings;
    } const cases[] = {
        {"a terminal of no width between two cells that overlap",
         {{"A", false, 0, 0, 20, 10}, {"Z", true, 5, 0, 0, 10}, {"B", false, 10, 0, 5, 10}},
         {"A (0) and B (2) at row 0 [0, 15]"}},
        {"a terminal of no height between them",
         {{"A", false, 0, 0, 20, 10}, {"Z", true, 3, 5, 4, 0}, {"B", false, 10, 0, 5, 10}},
         {"A (0) and B (2) at row 0 [0, 15]"}},
        {"a terminal of no size on a cell", {{"A", false, 0, 0, 20, 10}, {"Z", true, 5, 5, 0, 0}}, {}},
        {"a block reaching one unit down into the row of a cell",
         {{"F", true, 0, 9, 20, 21}, {"M", false, 5, 0, 5, 10}},
         {"F (0) and M (1) at row 0 [0, 10]"}},
        {"a block reaching one unit up into the row of a cell",
         {{"F", true, 0, 0, 20, 11}, {"M", false, 5, 10, 5, 10}},
         {"F (0) and M (1) at row 1 [0, 10]"}},
        {"a block whose top is the bottom of the cell's row",
         {{"F", true, 0, 0, 20, 10}, {"M", false, 5, 10, 5, 10}},
         {}},
        // Piled cells: one pair for each that overlaps one before it, named against the one reaching farthest
        // where its left neighbour is clear of it.
        {"a cell held in a longer one, and one after it on the longer one",
         {{"A", false, 0, 0, 30, 10}, {"B", false, 5, 0, 5, 10}, {"C", false, 20, 0, 5, 10}},
         {"A (0) and B (1) at row 0 [0, 10]", "A (0) and C (2) at row 0 [0, 25]"}},
        {"three cells piled on one another",
         {{"A", false, 0, 0, 10, 10}, {"B", false, 0, 0, 10, 10}, {"C", false, 0, 0, 10, 10}},
         {"A (0) and B (1) at row 0 [0, 10]", "B (1) and C (2) at row 0 [0, 10]"}},
        {"a small block in a large one, a cell on the large one beyond the small one",
         {{"F0", true, 0, 0, 30, 10}, {"F1", true, 0, 0, 5, 10}, {"M", false, 20, 0, 5, 10}},
         {"F0 (0) and M (2) at row 0 [0, 25]"}},
        {"a block of no width held in a block", {{"F0", true, 0, 0, 30, 10}, {"F1", true, 10, 0, 0, 10}}, {}},
        {"a block in the top unit of a row over a cell half a row high",
         {{"F", true, 0, 9, 20, 1}, {"M", false, 5, 0, 5, 5}},
         {}},
        {"a cell half a row high under the block of the row's top half",
         {{"F", true, 0, 5, 20, 5}, {"M", false, 5, 0, 5, 6}},
         {"F (0) and M (1) at row 0 [0, 10]"}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        DesignBuilder b(1, 10);
        b.rows(3, 100);
        b.nodes(k.nodes);
        PlaceDB& db = b.finish();
        // A limit of 1000 keeps displacement from ever ending these checks.
        db.params().maxDisplace = 1000;
        AlgoDB algo(db);
        EXPECT_EQ(algo.countLegalityViolations().overlaps, k.warnings.size());
        testing::internal::CaptureStdout();
        // printAll without summarize prints every overlap and no total line.
        EXPECT_EQ(algo.checkLegalPlacement(false, true, false), k.warnings.empty());
        std::string expected;
        for (char const* w : k.warnings)
            expected += std::string("(W) detect overlap between node ") + w + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
}

// a/b, c/d and e/f overlap in rows 0 to 2; row 3 adds g/h and g/i, five pairs in all.
TEST_F(LegalityTest, OverlapReportingFollowsTheFlags) {
    // Three overlapping neighbour pairs, one per row, and in the last row two cells on a longer one: i, clear
    // of its left neighbour h, is a pair with g.
    cell("a", 0, 0, 30);
    cell("b", 20, 0, 30);
    cell("c", 100, 90, 30);
    cell("d", 110, 90, 30);
    cell("e", 200, 180, 30);
    cell("f", 220, 180, 30);
    cell("g", 500, 270, 100);
    cell("h", 520, 270, 20);
    cell("i", 560, 270, 20);
    finish();
    struct Case {
        bool summarize, printAll;
        unsigned printed;
        bool total;
    };
    // Without printAll one overlap line is printed, with it all five; summarize adds the total
    // line in either case.
    for (Case const& k : {Case{false, false, 1, false}, Case{false, true, 5, false},
                          Case{true, false, 1, true}, Case{true, true, 5, true}}) {
        EXPECT_FALSE(check(k.summarize, k.printAll));
        EXPECT_EQ(count(m_out, "detect overlap between"), k.printed) << m_out;
        EXPECT_EQ(count(m_out, "detect 5 overlapping pairs of cells\n"), k.total ? 1u : 0u) << m_out;
    }
    // m_out still holds the last case, with both flags set.
    EXPECT_NE(m_out.find("detect overlap between node g (6) and i (8) at row 3 [500, 580]\n"),
              std::string::npos)
        << m_out;
    // The first pair printed is a [0, 30) with b [20, 50), reported as [0, 50].
    check(false, false);
    EXPECT_NE(m_out.find("detect overlap between node a (0) and b (1) at row 0 [0, 50]\n"), std::string::npos)
        << m_out;
}

// p and q start at y = 90, an FS row, so they are the two violations; r starts in N row 0.
TEST_F(LegalityTest, PowerLineViolations) {
    // Two-row cells of attribute 2 may not start in an FS row (rows 1 and 3).
    unsigned p = cell("p", 0, 90, 20, 180);
    unsigned q = cell("q", 100, 90, 20, 180);
    cell("r", 200, 0, 20, 180);
    cell("s", 500, 0);
    unsigned t = cell("t", 510, 0);
    PlaceDB& db = finish();
    ASSERT_EQ(db.node(p).multiRowAttr(), 2);
    // s spans [500, 520) and t [510, 530); moving t away leaves only the power-line violations.
    db.node(t).moveTo(600, 0);  // no overlap at first
    EXPECT_TRUE(check(false, true));
    // With printAll, both multi-row cells are named.
    EXPECT_EQ(count(m_out, "detect row alignment violation of multi-row cells"), 2u) << m_out;
    EXPECT_NE(m_out.find("detect row alignment violation of multi-row cells q (1) at row 1\n"),
              std::string::npos);
    // Without printAll, only the first power-line warning is printed.
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;

    // t back at 510 overlaps s by 10.
    db.node(t).moveTo(510, 0);
    EXPECT_FALSE(check(true, false));
    EXPECT_EQ(count(m_out, "detect row alignment violation"), 1u) << m_out;
    std::size_t power = m_out.find("detect 2 power line alignment violations\n");
    std::size_t overlap = m_out.find("detect 1 overlapping pairs of cells\n");
    ASSERT_NE(power, std::string::npos) << m_out;
    ASSERT_NE(overlap, std::string::npos) << m_out;
    // The power-line total is printed before the overlap total.
    EXPECT_LT(power, overlap);
    (void)q;
}

// tall covers [100, 120) in rows 0 and 1; low and high sit at 110 in one row each.
TEST_F(LegalityTest, MultiRowCellIsCheckedInEachRow) {
    cell("tall", 100, 0, 20, 180);
    cell("low", 110, 0);
    cell("high", 110, 90);
    finish();
    EXPECT_FALSE(check(true, true));
    EXPECT_EQ(count(m_out, "detect overlap between node tall (0) and low (1) at row 0"), 1u) << m_out;
    // The same tall cell is paired once in each row it spans, so the total is 2.
    EXPECT_EQ(count(m_out, "detect overlap between node tall (0) and high (2) at row 1"), 1u) << m_out;
    EXPECT_EQ(count(m_out, "detect 2 overlapping pairs of cells\n"), 1u) << m_out;
}

// a/b overlap in row 0 and c/d in row 1, each by 10.
TEST_F(LegalityTest, DummyFixedOnly) {
    unsigned a = cell("a", 0, 0);
    unsigned b = cell("b", 10, 0);
    unsigned c = cell("c", 300, 90);
    unsigned d = cell("d", 310, 90);
    PlaceDB& db = finish();
    db.node(a).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    // Only a is looked at, so its overlap with b goes unseen.
    EXPECT_TRUE(check(true, false, true));
    EXPECT_EQ(m_out, "");
    db.node(c).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    db.node(d).setStatus(PlaceStatusEnum::DUMMY_FIXED);
    EXPECT_FALSE(check(true, false, true));
    EXPECT_NE(m_out.find("detect overlap between node c (2) and d (3) at row 1"), std::string::npos) << m_out;
    // A full check counts both pairs but prints only the first, because printAll is off.
    EXPECT_FALSE(check(true, false, false));
    EXPECT_EQ(count(m_out, "detect overlap between"), 1u) << m_out;
    EXPECT_NE(m_out.find("detect 2 overlapping pairs of cells\n"), std::string::npos) << m_out;
    (void)b;
}

// Obstruction boxes are placed from the node's lower-left corner at (100, 0): M1 covers [100, 200)
// in row 0, and M2's second box covers [100, 150) in row 1. M9 covers the whole node but is not a
// blocking layer.
TEST_F(LegalityTest, MacroObstructionsOnBlockingLayers) {
    PlaceDB& db = m_builder.db();
    Macro m;
    m.name = "RAM";
    // The same lower-left shape on two blocking layers, and a layer that does not block.
    m.obs["M1"] = {Box<int>(0, 0, 100, 90)};
    m.obs["M2"] = {Box<int>(0, 0, 100, 90), Box<int>(0, 90, 50, 180)};
    m.obs["M9"] = {Box<int>(0, 0, 200, 180)};
    unsigned macroId = db.addMacro(m);
    db.blockingLayers().insert("M1");
    db.blockingLayers().insert("M2");
    // free spans [250, 270) in row 0, past M1's [100, 200); hit spans [200, 220) in row 1, past
    // M2's [100, 150). Ids are free 0, hit 1, ram 2.
    cell("free", 250, 0);  // in the macro's box, but clear of its obstructions
    unsigned hit = cell("hit", 200, 90);
    unsigned ram = m_builder.fixed("ram", 100, 0, 200, 180);
    db.setNodeMacro(ram, macroId);
    finish();
    EXPECT_TRUE(check(true, true));
    EXPECT_EQ(m_out, "");
    db.node(hit).moveTo(140, 90);  // under the second M2 box [100, 150)
    EXPECT_FALSE(check(true, true));
    // hit now spans [140, 160) against the [100, 150) box; the interval runs from the box's left
    // edge to hit's right edge.
    EXPECT_EQ(count(m_out, "detect overlap between node ram (2) and hit (1) at row 1 [100, 160]\n"), 1u)
        << m_out;
    EXPECT_EQ(count(m_out, "detect 1 overlapping pairs of cells\n"), 1u) << m_out;
}

// A movable node's own obstruction boxes overlap each other, which is no overlap of two cells, and do not
// hide it from another node: the cell on it is one pair, however many of its boxes it meets.
TEST_F(LegalityTest, BoxesOfOneMovableNodeAreNoOverlapAndHideNothing) {
    PlaceDB& db = m_builder.db();
    Macro m;
    m.name = "SOFT";
    // At x = 100 the boxes become [100, 140), [110, 120) and [100, 160), all in row 0.
    m.obs["M1"] = {Box<int>(0, 0, 40, 90), Box<int>(10, 0, 20, 90)};
    m.obs["M2"] = {Box<int>(0, 0, 60, 90)};
    unsigned macroId = db.addMacro(m);
    db.blockingLayers().insert("M1");
    db.blockingLayers().insert("M2");
    unsigned soft = cell("soft", 100, 0, 60, 90);
    unsigned c = cell("c", 200, 0);
    db.setNodeMacro(soft, macroId);
    finish();
    EXPECT_TRUE(check(true, true)) << m_out;
    // c spans [130, 150): inside [100, 140) and [100, 160), past [110, 120). The result is one
    // pair, reported from 100 to 150.
    db.node(c).moveTo(130, 0);  // on two of its boxes, past the end of the third
    EXPECT_FALSE(check(true, true));
    EXPECT_EQ(m_out,
              "(W) detect overlap between node soft (0) and c (1) at row 0 [100, 150]\n"
              "(W) detect 1 overlapping pairs of cells\n");
}

// The four rows span [0, 1000) x [0, 360); a cell must lie wholly inside them.
TEST_F(LegalityTest, ACellOutsideTheRowsIsAViolation) {
    // Only x is checked. a at the origin keeps the design non-empty and overlaps none of the
    // cases.
    struct Case {
        char const* what;
        int x, y, w, h;
        bool inside;
    } const cases[] = {
        {"far below the core", 0, -900000, 20, 90, false},
        {"one row below", 500, -90, 20, 90, false},
        {"above the top row", 500, 360, 20, 90, false},
        {"sticking out of the top", 500, 270, 20, 180, false},
        {"sticking out of the right end", 990, 0, 20, 90, false},
        {"left of the rows", -20, 90, 20, 90, false},
        {"ending at the right end", 980, 0, 20, 90, true},
        {"two rows at the top", 500, 180, 20, 180, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_builder = DesignBuilder(10, 90);
        m_builder.rows(4, 100);
        cell("a", 0, 0);
        cell("x", c.x, c.y, c.w, c.h);
        finish();
        // No flags prints one warning; summarize adds the total; printAll alone still fails.
        EXPECT_EQ(check(false, false), c.inside);
        if (c.inside) {
            EXPECT_EQ(m_out, "");
            continue;
        }
        char warning[128];
        std::snprintf(warning, sizeof warning, "detect cell outside the rows for node x (1) @ (%d,%d)\n", c.x,
                      c.y);
        EXPECT_EQ(m_out, std::string("(W) ") + warning);
        EXPECT_FALSE(check(true, false));
        EXPECT_EQ(m_out, std::string("(W) ") + warning + "(W) detect 1 cells outside the rows\n");
        EXPECT_FALSE(check(false, true));
    }
}

TEST_F(LegalityTest, ACellBetweenTwoRowsIsAViolation) {
    m_builder = DesignBuilder(10, 90);
    m_builder.rows(4, 100);
    cell("a", 0, 0);
    // 45 is halfway into row 0, so x sits between two rows.
    cell("x", 500, 45);
    PlaceDB& db = finish();
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(m_out, "(W) detect cell between rows for node x (1) @ (500,45)\n");
    EXPECT_FALSE(check(true, false));
    EXPECT_EQ(m_out,
              "(W) detect cell between rows for node x (1) @ (500,45)\n(W) detect 1 cells between rows\n");
    EXPECT_EQ(m_algo->countLegalityViolations().betweenRows, 1u);
    // Moving x onto row 1's bottom clears the only violation.
    db.node(1).moveTo(500, 90);
    EXPECT_TRUE(check(true, false));
}

TEST_F(LegalityTest, CountsFindEveryViolationWhereTheCheckStopsAtTheFirst) {
    // Ids 0 to 7 in order: far1, far2, off, out, tall, o1, o2, o3.
    unsigned far1 = cell("far1", 0, 0);
    unsigned far2 = cell("far2", 100, 0);
    unsigned off = cell("off", 200, 0);
    cell("out", 0, -900);
    cell("tall", 300, 90, 20, 180);  // a two-row cell starting on an FS row
    cell("o1", 500, 180, 30);
    cell("o2", 520, 180, 30);
    cell("o3", 540, 180, 30);
    PlaceDB& db = finish();
    // far1 moves 110 and far2 moves 200 + 270 = 470, both over 100. off moves 5, within the limit
    // but off the site grid. o1/o2 and o2/o3 overlap by 10 in row 2, and out lies 900 below the
    // rows.
    db.node(far1).moveTo(110, 0);
    db.node(far2).moveTo(300, 270);
    db.node(off).moveTo(205, 0);
    EXPECT_FALSE(check(true, false));
    // Even with summarize, the check stops at its first warning.
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;

    testing::internal::CaptureStdout();
    // The counts, by contrast, find every violation and print nothing.
    AlgoDB::LegalityCounts c = m_algo->countLegalityViolations();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(c.displacement, 2u);
    EXPECT_EQ(c.siteAlignment, 1u);
    EXPECT_EQ(c.outsideRows, 1u);
    EXPECT_EQ(c.powerLine, 1u);
    EXPECT_EQ(c.overlaps, 2u);
    EXPECT_FALSE(c.legal());

    for (unsigned id : {far1, far2, off})
        db.node(id).moveTo(db.node(id).initPos().x, db.node(id).initPos().y);
    // out has its initial place at y = -900, so moving it into row 3 displaces it by 1170; the
    // limit is raised to 2000 to allow this.
    db.node(db.nodeId("out")).moveTo(0, 270);
    db.node(db.nodeId("tall")).moveTo(300, 0);
    db.node(db.nodeId("o2")).moveTo(600, 180);
    db.node(db.nodeId("o3")).moveTo(700, 180);
    db.params().maxDisplace = 2000;
    EXPECT_TRUE(check(true, false)) << m_out;
    EXPECT_TRUE(m_algo->countLegalityViolations().legal());
}

// Random rows of fixed blocks, many held inside others and some over two rows, and cells on the grid, against
// a count unit by unit: in each row, in the order of the left edges, each node that covers a unit of the row
// that an earlier one covers, the two not both fixed, is one pair; the verdict is legal exactly without such.
TEST(LegalityFixedBlocksTest, CountOfEntriesOverAnEarlierOneUnitByUnit) {
    int const site = 2, rowH = 10, rows = 3, width = 80;
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int hidden = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        DesignBuilder b(site, rowH);
        b.rows(unsigned(rows), unsigned(width / site));
        struct Block {
            int xl, xh, yl, yh;
            bool inner;
        };
        std::vector<Block> blocks;
        // Each block after the first is, two times in three, inside an earlier block and one row
        // high. Otherwise it is up to 50 wide, 1 or 2 rows high, and cut off at the top of the
        // rows.
        for (int k = pick(2, 5); k > 0; --k) {
            Block f;
            f.inner = !blocks.empty() && pick(0, 2) > 0;
            if (f.inner) {  // inside an earlier block, in one of its rows
                Block const& o = blocks[std::size_t(pick(0, int(blocks.size()) - 1))];
                f.xl = pick(o.xl, o.xh - 1), f.xh = pick(f.xl + 1, o.xh);
                f.yl = rowH * pick(o.yl / rowH, o.yh / rowH - 1), f.yh = f.yl + rowH;
            } else {
                f.xl = pick(0, width - 1), f.xh = pick(f.xl + 1, std::min(width, f.xl + 50));
                f.yl = rowH * pick(0, rows - 1), f.yh = std::min(rows * rowH, f.yl + rowH * pick(1, 2));
            }
            b.fixed("f" + std::to_string(blocks.size()), f.xl, f.yl, f.xh - f.xl, f.yh - f.yl);
            blocks.push_back(f);
        }
        // Cells are 1 to 6 sites wide and always on the grid. A two-row cell starts at y = 0, an N
        // row, so no power-line violation arises.
        for (int k = pick(1, 3); k > 0; --k) {
            int const w = site * pick(1, 6);
            bool const tall = pick(0, 4) == 0;  // two rows, from an N row
            int x = site * pick(0, (width - w) / site), y = tall ? 0 : rowH * pick(0, rows - 1);
            Block const& o = blocks[std::size_t(pick(0, int(blocks.size()) - 1))];
            if (!tall && o.inner && pick(0, 2) > 0) {  // just right of a block held in another
                // The cell goes to the first site at or after the inner block's right edge, plus 0
                // to 2 sites, kept within the rows.
                x = std::min(width - w, site * ((o.xh + site - 1) / site + pick(0, 2))), y = o.yl;
            }
            b.cell("c" + std::to_string(k), x, y, w, tall ? 2 * rowH : rowH);
        }
        PlaceDB& db = b.finish();
        // A displacement limit this large means overlaps are the only possible violation.
        db.params().maxDisplace = 1000000;
        AlgoDB algo(db);
        unsigned const n = db.numMovable() + db.numFixed();
        auto fixed = [&](unsigned id) { return db.node(id).status() == PlaceStatusEnum::FIXED; };

        // The expected overlap count comes from the unit-by-unit helper.
        unsigned long const units = test::countUnitOverlaps(db, rows, rowH, width).entries;
        // Neighbours in each row, by left edge then id.
        unsigned long neighbours = 0;
        for (int r = 0; r < rows; ++r) {
            std::vector<unsigned> row;
            for (unsigned id = 0; id < n; ++id)
                if (db.node(id).yl() < (r + 1) * rowH && db.node(id).yh() > r * rowH) row.push_back(id);
            std::sort(row.begin(), row.end(), [&](unsigned a, unsigned c) {
                return db.node(a).xl() != db.node(c).xl() ? db.node(a).xl() < db.node(c).xl() : a < c;
            });
            // Counts left-edge neighbours that overlap and are not both fixed: the pairs a
            // neighbours-only check would see.
            for (std::size_t i = 1; i < row.size(); ++i)
                neighbours +=
                    db.node(row[i - 1]).xh() > db.node(row[i]).xl() && !(fixed(row[i - 1]) && fixed(row[i]));
        }

        AlgoDB::LegalityCounts const c = algo.countLegalityViolations();
        EXPECT_EQ(c.overlaps, units);
        EXPECT_EQ(c.overlaps == 0, c.legal());
        testing::internal::CaptureStdout();
        EXPECT_EQ(algo.checkLegalPlacement(false, false, false), units == 0);
        testing::internal::GetCapturedStdout();
        // A trial counts as hidden when the unit count exceeds the neighbour count.
        hidden += units > neighbours;
    }
    // Overlaps that the neighbours do not show are met often.
    EXPECT_GT(hidden, 50);
}

TEST(LegalityRowMapTest, EntriesGoToEveryRowTheBoxSpans) {
    DesignBuilder b(10, 90);
    b.rows(4, 100);
    PlaceDB& db = b.finish();
    AlgoDB algo(db);
    AlgoDB::LegalityRowLists lists(4);
    // The box covers y in [90, 270), rows 1 and 2; 270 is the bottom of row 3, so row 3 is not
    // included.
    algo.checkLegalPlacementConstructNodeMap(lists, 7, Box<int>(0, 90, 10, 270));
    // 300 / 90 falls in row 3, and the box's top beyond the rows adds nothing more.
    algo.checkLegalPlacementConstructNodeMap(lists, 8, Box<int>(0, 300, 10, 500));  // clamped to the last row
    algo.checkLegalPlacementConstructNodeMap(lists, 9, Box<int>(0, 90, 10, 90));    // rows 1 to 0: none
    EXPECT_EQ(lists[0].size(), 0u);
    EXPECT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[2].size(), 1u);
    EXPECT_EQ(lists[3].size(), 1u);
    // Only node 8 reaches row 3.
    EXPECT_EQ(lists[3][0].first, 8u);
}

// The real legal placements pass; one overlap made from them fails with the overlap warning.
void checkRealPlacement(std::string const& aux) {
    PlaceDB db;
    readBookshelf(aux, db);
    std::string why;
    // The skip ends only this helper; the test using it then ends as well.
    if (!checkRowsStacked(db, why)) GTEST_SKIP() << "rows not stacked one row height apart: " << why;
    AlgoDB algo(db);
    // set() runs before the first check on the benchmark.
    algo.set();
    testing::internal::CaptureStdout();
    bool legal = algo.checkLegalPlacement(true, false, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(legal) << out;
    EXPECT_EQ(out, "");

    // Put one movable cell onto another in the same row.
    std::vector<unsigned> const& movable = db.movableNodeIds();
    // 4294967295u marks "none found". b becomes the last other movable cell whose bottom equals
    // a's.
    unsigned a = movable.front(), b = 4294967295u;
    for (unsigned id : movable)
        if (id != a && db.node(id).yl() == db.node(a).yl()) b = id;
    ASSERT_NE(b, 4294967295u);
    // a is put exactly on b, so the two overlap in their shared row.
    db.node(a).moveTo(db.node(b).xl(), db.node(b).yl());
    testing::internal::CaptureStdout();
    legal = algo.checkLegalPlacement(false, false, false);
    out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(legal);
    std::string na = db.nodeName(a), nb = db.nodeName(b);
    EXPECT_EQ(count(out, "detect overlap between node"), 1u) << out;
    // The single warning must name both cells.
    EXPECT_TRUE(out.find(na) != std::string::npos && out.find(nb) != std::string::npos) << out;
}

TEST(LegalityBenchmarkTest, Ibm01IsuLegalPlacement) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    checkRealPlacement(aux);
}

TEST(LegalityBenchmarkTest, Ibm01LegalPlacement) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01/ibm01.legal.aux");
    checkRealPlacement(aux);
}

// Site width 1 in the ibm01 sets makes every x aligned; the aligned global placement of the legalization
// design (site 66) gives a misaligned cell.
TEST(LegalityBenchmarkTest, MisalignedCellAfterAlignment) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    PlaceDB db;
    readBookshelf(aux, db);
    AlgoDB algo(db);
    algo.set();
    // The largest int keeps displacement from ever failing, so only alignment is tested.
    db.params().maxDisplace = 2147483647;
    testing::internal::CaptureStdout();
    algo.alignNodeToNearestSites(true);
    Node& victim = db.node(db.movableNodeIds().at(100));
    // A 1-unit shift off a 66-wide site grid misaligns exactly this one cell.
    victim.moveTo(victim.xl() + 1, victim.yl());
    bool legal = algo.checkLegalPlacement(true, false, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(legal);
    char expected[256];
    snprintf(expected, sizeof expected, "detect site misalignment for node %s (%u) @ (%d,%d)\n",
             db.nodeName(victim).c_str(), victim.id(), victim.xl(), victim.yl());
    // The failure message shows only the first 2000 characters of the captured output.
    EXPECT_NE(out.find(expected), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(count(out, "detect site misalignment"), 1u) << out.substr(0, 2000);
}

}  // namespace
}  // namespace vexa
