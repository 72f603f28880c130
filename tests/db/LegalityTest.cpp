#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::DesignBuilder;

unsigned count(std::string const& text, std::string const& what) {
    unsigned n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Four rows of 100 sites alternating N, FS (site 10, row height 90), maximum displacement 100.
class LegalityTest : public ::testing::Test {
protected:
    LegalityTest() : m_builder(10, 90) { m_builder.rows(4, 100); }
    unsigned cell(std::string const& name, int x, int y, int w = 20, int h = 90) {
        return m_builder.cell(name, x, y, w, h);
    }
    PlaceDB& finish() {
        PlaceDB& db = m_builder.finish();
        db.params().maxDisplace = 100;
        m_algo.reset(new AlgoDB(db));
        return db;
    }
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

TEST_F(LegalityTest, EmptyDesignIsLegalAndSilent) {
    finish();
    EXPECT_TRUE(check(true, true));
    EXPECT_EQ(m_out, "");
}

TEST_F(LegalityTest, DisplacementBeyondTheLimitFailsAtOnce) {
    unsigned a = cell("a", 0, 0);
    unsigned b = cell("b", 0, 90);
    cell("c", 500, 0);
    cell("d", 500, 0);  // an overlap that must not be reached
    PlaceDB& db = finish();
    db.node(a).moveTo(100, 0);  // exactly the limit
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(count(m_out, "detect overlap between node c (2) and d (3) at row 0 [500, 520]\n"), 1u) << m_out;
    db.node(b).moveTo(11, 180);  // 11 + 90 = 101
    EXPECT_FALSE(check(true, true));
    EXPECT_NE(m_out.find("detect displacement violation for node b (1)\n"), std::string::npos) << m_out;
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;
}

TEST_F(LegalityTest, SiteMisalignmentFailsAtOnce) {
    cell("a", 0, 0);
    unsigned b = cell("b", 40, 90);
    cell("c", 500, 0);
    cell("d", 500, 0);
    PlaceDB& db = finish();
    db.node(b).moveTo(45, 90);
    EXPECT_FALSE(check(true, true));
    EXPECT_NE(m_out.find("detect site misalignment for node b (1) @ (45,90)\n"), std::string::npos) << m_out;
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;
}

TEST_F(LegalityTest, FixedNodesAndAbutment) {
    cell("a", 0, 0);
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
    EXPECT_NE(m_out.find("detect overlap between node f1 (1) and a (0) at row 1 [300, 410]\n"),
              std::string::npos)
        << m_out;
}

TEST_F(LegalityTest, OverlapReportingFollowsTheFlags) {
    // Three overlapping neighbour pairs, one per row, plus a pair two places apart that is not compared.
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
    for (Case const& k : {Case{false, false, 1, false}, Case{false, true, 4, false},
                          Case{true, false, 1, true}, Case{true, true, 4, true}}) {
        EXPECT_FALSE(check(k.summarize, k.printAll));
        EXPECT_EQ(count(m_out, "detect overlap between"), k.printed) << m_out;
        EXPECT_EQ(count(m_out, "detect 4 overlapping pairs of cells\n"), k.total ? 1u : 0u) << m_out;
    }
    check(false, false);
    EXPECT_NE(m_out.find("detect overlap between node a (0) and b (1) at row 0 [0, 50]\n"), std::string::npos)
        << m_out;
}

TEST_F(LegalityTest, PowerLineViolations) {
    // Two-row cells of attribute 2 may not start in an FS row (rows 1 and 3).
    unsigned p = cell("p", 0, 90, 20, 180);
    unsigned q = cell("q", 100, 90, 20, 180);
    cell("r", 200, 0, 20, 180);
    cell("s", 500, 0);
    unsigned t = cell("t", 510, 0);
    PlaceDB& db = finish();
    ASSERT_EQ(db.node(p).multiRowAttr(), 2);
    db.node(t).moveTo(600, 0);  // no overlap at first
    EXPECT_TRUE(check(false, true));
    EXPECT_EQ(count(m_out, "detect row alignment violation of multi-row cells"), 2u) << m_out;
    EXPECT_NE(m_out.find("detect row alignment violation of multi-row cells q (1) at row 1\n"),
              std::string::npos);
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;

    db.node(t).moveTo(510, 0);
    EXPECT_FALSE(check(true, false));
    EXPECT_EQ(count(m_out, "detect row alignment violation"), 1u) << m_out;
    std::size_t power = m_out.find("detect 2 power line alignment violations\n");
    std::size_t overlap = m_out.find("detect 1 overlapping pairs of cells\n");
    ASSERT_NE(power, std::string::npos) << m_out;
    ASSERT_NE(overlap, std::string::npos) << m_out;
    EXPECT_LT(power, overlap);
    (void)q;
}

TEST_F(LegalityTest, MultiRowCellIsCheckedInEachRow) {
    cell("tall", 100, 0, 20, 180);
    cell("low", 110, 0);
    cell("high", 110, 90);
    finish();
    EXPECT_FALSE(check(true, true));
    EXPECT_EQ(count(m_out, "detect overlap between node tall (0) and low (1) at row 0"), 1u) << m_out;
    EXPECT_EQ(count(m_out, "detect overlap between node tall (0) and high (2) at row 1"), 1u) << m_out;
    EXPECT_EQ(count(m_out, "detect 2 overlapping pairs of cells\n"), 1u) << m_out;
}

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
    EXPECT_FALSE(check(true, false, false));
    EXPECT_EQ(count(m_out, "detect overlap between"), 1u) << m_out;
    EXPECT_NE(m_out.find("detect 2 overlapping pairs of cells\n"), std::string::npos) << m_out;
    (void)b;
}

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
    cell("free", 250, 0);  // in the macro's box, but clear of its obstructions
    unsigned hit = cell("hit", 200, 90);
    unsigned ram = m_builder.fixed("ram", 100, 0, 200, 180);
    db.setNodeMacro(ram, macroId);
    finish();
    EXPECT_TRUE(check(true, true));
    EXPECT_EQ(m_out, "");
    db.node(hit).moveTo(140, 90);  // under the second M2 box [100, 150)
    EXPECT_FALSE(check(true, true));
    EXPECT_EQ(count(m_out, "detect overlap between node ram (2) and hit (1) at row 1 [100, 160]\n"), 1u)
        << m_out;
    EXPECT_EQ(count(m_out, "detect 1 overlapping pairs of cells\n"), 1u) << m_out;
}

// The four rows span [0, 1000) x [0, 360); a cell must lie wholly inside them.
TEST_F(LegalityTest, ACellOutsideTheRowsIsAViolation) {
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
    cell("x", 500, 45);
    PlaceDB& db = finish();
    EXPECT_FALSE(check(false, false));
    EXPECT_EQ(m_out, "(W) detect cell between rows for node x (1) @ (500,45)\n");
    EXPECT_FALSE(check(true, false));
    EXPECT_EQ(m_out,
              "(W) detect cell between rows for node x (1) @ (500,45)\n(W) detect 1 cells between rows\n");
    EXPECT_EQ(m_algo->countLegalityViolations().betweenRows, 1u);
    db.node(1).moveTo(500, 90);
    EXPECT_TRUE(check(true, false));
}

TEST_F(LegalityTest, CountsFindEveryViolationWhereTheCheckStopsAtTheFirst) {
    unsigned far1 = cell("far1", 0, 0);
    unsigned far2 = cell("far2", 100, 0);
    unsigned off = cell("off", 200, 0);
    cell("out", 0, -900);
    cell("tall", 300, 90, 20, 180);  // a two-row cell starting on an FS row
    cell("o1", 500, 180, 30);
    cell("o2", 520, 180, 30);
    cell("o3", 540, 180, 30);
    PlaceDB& db = finish();
    db.node(far1).moveTo(110, 0);
    db.node(far2).moveTo(300, 270);
    db.node(off).moveTo(205, 0);
    EXPECT_FALSE(check(true, false));
    EXPECT_EQ(count(m_out, "detect"), 1u) << m_out;

    testing::internal::CaptureStdout();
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
    db.node(db.nodeId("out")).moveTo(0, 270);
    db.node(db.nodeId("tall")).moveTo(300, 0);
    db.node(db.nodeId("o2")).moveTo(600, 180);
    db.node(db.nodeId("o3")).moveTo(700, 180);
    db.params().maxDisplace = 2000;
    EXPECT_TRUE(check(true, false)) << m_out;
    EXPECT_TRUE(m_algo->countLegalityViolations().legal());
}

TEST(LegalityRowMapTest, EntriesGoToEveryRowTheBoxSpans) {
    DesignBuilder b(10, 90);
    b.rows(4, 100);
    PlaceDB& db = b.finish();
    AlgoDB algo(db);
    AlgoDB::LegalityRowLists lists(4);
    algo.checkLegalPlacementConstructNodeMap(lists, 7, Box<int>(0, 90, 10, 270));
    algo.checkLegalPlacementConstructNodeMap(lists, 8, Box<int>(0, 300, 10, 500));  // clamped to the last row
    algo.checkLegalPlacementConstructNodeMap(lists, 9, Box<int>(0, 90, 10, 90));    // rows 1 to 0: none
    EXPECT_EQ(lists[0].size(), 0u);
    EXPECT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[2].size(), 1u);
    EXPECT_EQ(lists[3].size(), 1u);
    EXPECT_EQ(lists[3][0].first, 8u);
}

// The real legal placements pass; one overlap made from them fails with the overlap warning.
void checkRealPlacement(std::string const& aux) {
    PlaceDB db;
    readBookshelf(aux, db);
    std::string why;
    if (!checkRowsStacked(db, why)) GTEST_SKIP() << "rows not stacked one row height apart: " << why;
    AlgoDB algo(db);
    algo.set();
    testing::internal::CaptureStdout();
    bool legal = algo.checkLegalPlacement(true, false, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(legal) << out;
    EXPECT_EQ(out, "");

    // Put one movable cell onto another in the same row.
    std::vector<unsigned> const& movable = db.movableNodeIds();
    unsigned a = movable.front(), b = 4294967295u;
    for (unsigned id : movable)
        if (id != a && db.node(id).yl() == db.node(a).yl()) b = id;
    ASSERT_NE(b, 4294967295u);
    db.node(a).moveTo(db.node(b).xl(), db.node(b).yl());
    testing::internal::CaptureStdout();
    legal = algo.checkLegalPlacement(false, false, false);
    out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(legal);
    std::string na = db.nodeName(a), nb = db.nodeName(b);
    EXPECT_EQ(count(out, "detect overlap between node"), 1u) << out;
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
    db.params().maxDisplace = 2147483647;
    testing::internal::CaptureStdout();
    algo.alignNodeToNearestSites(true);
    Node& victim = db.node(db.movableNodeIds().at(100));
    victim.moveTo(victim.xl() + 1, victim.yl());
    bool legal = algo.checkLegalPlacement(true, false, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(legal);
    char expected[256];
    snprintf(expected, sizeof expected, "detect site misalignment for node %s (%u) @ (%d,%d)\n",
             db.nodeName(victim).c_str(), victim.id(), victim.xl(), victim.yl());
    EXPECT_NE(out.find(expected), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(count(out, "detect site misalignment"), 1u) << out.substr(0, 2000);
}

}  // namespace
}  // namespace vexa
