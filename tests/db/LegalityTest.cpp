#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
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

// Two fixed cells are never compared, so a small one held inside a large one stands between the large one and
// the cells after it: each such cell on the large one is still an overlap, one pair for each cell that
// overlaps none of its neighbours, as the count would be without the small one.
TEST_F(LegalityTest, ACellOnAFixedCellThatHoldsAnotherIsAnOverlap) {
    struct Spec {
        char const* name;
        bool fixed;
        int x, y, w, h;
    };
    struct Case {
        char const* what;
        std::vector<Spec> nodes;
        unsigned overlaps;
        char const* first;  // the first warning, or null
    } const cases[] = {
        {"a cell on a macro beside the block it holds",
         {{"F0", true, 0, 0, 500, 90}, {"F1", true, 100, 0, 100, 90}, {"M", false, 300, 0, 50, 90}},
         1,
         "F0 (0) and M (2) at row 0 [0, 350]"},
        {"two cells on it, apart: one pair, as without the block",
         {{"F0", true, 0, 0, 500, 90},
          {"F1", true, 100, 0, 100, 90},
          {"M", false, 300, 0, 50, 90},
          {"N", false, 400, 0, 50, 90}},
         1,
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
        {"a pad below the rows, entered in the first one, inside the macro's span",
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
        // No fixed cell holds another: the neighbours' count, in which A stands for F0 before B.
        {"two cells on a macro that holds nothing",
         {{"F0", true, 0, 0, 500, 90}, {"A", false, 10, 0, 20, 90}, {"B", false, 30, 0, 20, 90}},
         1,
         "F0 (0) and A (1) at row 0 [0, 30]"},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        m_builder = DesignBuilder(10, 90);
        m_builder.rows(4, 100);
        for (Spec const& n : k.nodes)
            n.fixed ? m_builder.fixed(n.name, n.x, n.y, n.w, n.h)
                    : m_builder.cell(n.name, n.x, n.y, n.w, n.h);
        finish();
        EXPECT_EQ(m_algo->countLegalityViolations().overlaps, k.overlaps);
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

// Random rows of fixed blocks, many held inside others and some over two rows, and cells on the grid: the
// verdict is the brute force's (two nodes, not both fixed, covering one unit of the rows), and in rows where
// no fixed block reaches past the right end of a block after it the count is that of neighbours in the order
// of the left edges.
TEST(LegalityFixedBlocksTest, VerdictOfEveryPairCountOfNeighbours) {
    int const site = 2, rowH = 10, rows = 3, width = 80;
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int hidden = 0, plain = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        DesignBuilder b(site, rowH);
        b.rows(unsigned(rows), unsigned(width / site));
        struct Block {
            int xl, xh, yl, yh;
            bool inner;
        };
        std::vector<Block> blocks;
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
        for (int k = pick(1, 3); k > 0; --k) {
            int const w = site * pick(1, 6);
            bool const tall = pick(0, 4) == 0;  // two rows, from an N row
            int x = site * pick(0, (width - w) / site), y = tall ? 0 : rowH * pick(0, rows - 1);
            Block const& o = blocks[std::size_t(pick(0, int(blocks.size()) - 1))];
            if (!tall && o.inner && pick(0, 2) > 0) {  // just right of a block held in another
                x = std::min(width - w, site * ((o.xh + site - 1) / site + pick(0, 2))), y = o.yl;
            }
            b.cell("c" + std::to_string(k), x, y, w, tall ? 2 * rowH : rowH);
        }
        PlaceDB& db = b.finish();
        db.params().maxDisplace = 1000000;
        AlgoDB algo(db);
        unsigned const n = db.numMovable() + db.numFixed();
        auto fixed = [&](unsigned id) { return db.node(id).status() == PlaceStatusEnum::FIXED; };

        // Every unit of the rows with the nodes on it.
        std::vector<std::vector<std::vector<unsigned>>> cover(std::size_t(rows * rowH),
                                                              std::vector<std::vector<unsigned>>(width));
        for (unsigned id = 0; id < n; ++id)
            for (int y = db.node(id).yl(); y < db.node(id).yh(); ++y)
                for (int x = db.node(id).xl(); x < db.node(id).xh(); ++x) cover[y][x].push_back(id);
        bool shared = false;
        for (auto const& line : cover)
            for (auto const& ids : line)
                for (std::size_t i = 0; i < ids.size(); ++i)
                    for (std::size_t j = i + 1; j < ids.size(); ++j)
                        shared |= !(fixed(ids[i]) && fixed(ids[j]));

        // Neighbours in each row, by left edge then id; and whether a fixed block reaches past a later one.
        unsigned long neighbours = 0;
        bool holds = false;
        for (int r = 0; r < rows; ++r) {
            std::vector<unsigned> row;
            for (unsigned id = 0; id < n; ++id)
                if (db.node(id).yl() < (r + 1) * rowH && db.node(id).yh() > r * rowH) row.push_back(id);
            std::sort(row.begin(), row.end(), [&](unsigned a, unsigned c) {
                return db.node(a).xl() != db.node(c).xl() ? db.node(a).xl() < db.node(c).xl() : a < c;
            });
            int reach = -1;
            for (std::size_t i = 0; i < row.size(); ++i) {
                Node const& cur = db.node(row[i]);
                if (i > 0) {
                    Node const& prev = db.node(row[i - 1]);
                    neighbours += prev.xh() > cur.xl() && !(fixed(row[i - 1]) && fixed(row[i]));
                }
                if (!fixed(row[i])) continue;
                holds |= reach > cur.xh();
                reach = std::max(reach, cur.xh());
            }
        }

        AlgoDB::LegalityCounts const c = algo.countLegalityViolations();
        EXPECT_EQ(c.overlaps > 0, shared) << c.overlaps;
        EXPECT_EQ(c.overlaps == 0, c.legal());
        EXPECT_GE(c.overlaps, neighbours);
        if (!holds) {
            EXPECT_EQ(c.overlaps, neighbours);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(algo.checkLegalPlacement(false, false, false), !shared);
        testing::internal::GetCapturedStdout();
        hidden += shared && neighbours == 0;
        plain += !holds;
    }
    // Overlaps that no neighbours show, and designs whose blocks hold none, are both met often.
    EXPECT_GT(hidden, 20);
    EXPECT_GT(plain, 50);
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
