// Fixed boxes over one another, as a blockage over a macro or pads over a block, boxes of no area and blocks
// reaching into a row by one unit: the legality verdicts see every cell on a fixed box, --check and the
// shortcut of --align alike, and agree with the cells the legalization hands to its repairs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "apps/placer/Overlaps.h"
#include "tests/apps/PlacerFixture.h"
#include "tests/apps/SiteCount.h"
#include "tests/support/DesignBuilder.h"
#include "tests/support/UnitOverlaps.h"
#include "vexa/db/AlgoDB.h"

namespace vexa {
namespace {

/// The sites of the rows that a movable cell shares with another node, counted from the files: fixed nodes
/// over one another are no fault.
long sharedSites(std::string const& scl, std::string const& nodesFile, std::string const& pl) {
    std::vector<test::RowSpec> const rows = test::readRows(scl);
    std::map<std::string, test::NodeSpec> const nodes = test::readNodes(nodesFile);
    auto const at = test::readPl(pl);
    long shared = 0;
    for (test::RowSpec const& row : rows) {
        std::vector<int> fixed(std::size_t(row.sites), 0), movable(std::size_t(row.sites), 0);
        for (auto const& [name, spec] : nodes) {
            long const xl = std::lround(at.at(name).first), yl = std::lround(at.at(name).second);
            // A node of no area covers no site.
            if (spec.pin || spec.w <= 0 || spec.h <= 0 || yl >= row.y + row.height || yl + spec.h <= row.y)
                continue;
            for (long s = std::max(0L, (xl - row.origin) / row.siteWidth);
                 s < std::min(row.sites, (xl + spec.w - row.origin + row.siteWidth - 1) / row.siteWidth); ++s)
                ++(spec.fixed ? fixed : movable)[std::size_t(s)];
        }
        for (long s = 0; s < row.sites; ++s)
            shared +=
                movable[std::size_t(s)] > 1 || (movable[std::size_t(s)] == 1 && fixed[std::size_t(s)] > 0);
    }
    return shared;
}

/// A .scl of `rows` rows 10 high of 1000 sites 1 wide, N and FS by turns from the bottom.
std::string rowsText(int rows) {
    std::string scl = "NumRows : " + std::to_string(rows) + "\n";
    for (int r = 0; r < rows; ++r)
        scl += "CoreRow Horizontal\n Coordinate : " + std::to_string(10 * r) +
               "\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : " + (r % 2 ? "FS" : "N") +
               "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 1000\nEnd\n";
    return scl;
}

class PlacerFixedCells : public test::PlacerFixture {
protected:
    /// Two rows of 1000 sites; on row 0 the macro F0 over x 0-500 holds the block F1 over 100-200, and the
    /// cell M stands on F0 over 300-350, clear of F1; N, on row 1, shares a net with M.
    std::string writeDesign() {
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
        write("t.nodes",
              "NumNodes : 4\nNumTerminals : 2\nF0 500 10 terminal\nF1 100 10 terminal\nM 50 10\nN 50 10\n");
        write("t.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nM O : 0 0\nN I : 0 0\n");
        write("t.pl", "F0 0 0 : N /FIXED\nF1 100 0 : N /FIXED\nM 300 0 : N\nN 700 10 : FS\n");
        write("t.scl", rowsText(2));
        return m_dir + "/t";
    }
};

TEST_F(PlacerFixedCells, ACellOnAMacroBesideTheBlockItHoldsIsNotLegal) {
    std::string const t = writeDesign();
    ASSERT_GT(sharedSites(t + ".scl", t + ".nodes", t + ".pl"), 0);
    test::ProgramResult r = run("--aux " + t + ".aux --flow '' --check");
    EXPECT_EQ(r.status, 2) << r.err;
    std::string const verdict = "placement is not legal: 1 overlapping pair of cells\n";
    ASSERT_GE(r.out.size(), verdict.size());
    EXPECT_EQ(r.out.substr(r.out.size() - verdict.size()), verdict) << r.out;
    EXPECT_NE(r.out.find("(W) detect overlap between node F0 (0) and M (2) at row 0 [0, 350]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "placer: " + verdict);
}

TEST_F(PlacerFixedCells, AlignLegalizesACellOnAMacroBesideTheBlockItHolds) {
    std::string const t = writeDesign();
    test::ProgramResult r = run("--aux " + t + ".aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("legal already"), std::string::npos) << r.out;
    std::string const verdict = "placement is legal\n";
    ASSERT_GE(r.out.size(), verdict.size());
    EXPECT_EQ(r.out.substr(r.out.size() - verdict.size()), verdict) << r.out;
    EXPECT_EQ(r.err, "");
    test::SiteCount const c = test::countSites(t + ".scl", t + ".nodes", t + ".pl", m_dir + "/o.pl", 1020);
    EXPECT_EQ(c.cells, 2u);
    EXPECT_EQ(c.offGrid + c.outside + c.beyond, 0u) << c.offGrid << " " << c.outside << " " << c.beyond;
    EXPECT_EQ(sharedSites(t + ".scl", t + ".nodes", m_dir + "/o.pl"), 0);
    auto const out = test::readPl(m_dir + "/o.pl");
    EXPECT_EQ(out.at("F0"), std::make_pair(0.0, 0.0));
    EXPECT_EQ(out.at("F1"), std::make_pair(100.0, 0.0));
}

// Boxes of no area among the cells, and a block that reaches into a row by one unit over a cell: --check
// finds the overlap they hid, and --align takes the cells apart (rows 10 high, sites 1 wide).
TEST_F(PlacerFixedCells, BoxesOfNoAreaHideNothingAndABlockStandsInEveryRowItReachesInto) {
    struct Case {
        char const* what;
        char const* nodes;  // a .nodes body: the first line is fixed
        char const* pl;
        int rows;
        char const* warning;
    } const cases[] = {
        {"a terminal of no width between two cells that overlap", "Z 0 10 terminal\nA 20 10\nB 5 10\n",
         "Z 5 0 : N /FIXED\nA 0 0 : N\nB 10 0 : N\n", 2, "A (1) and B (2) at row 0 [0, 15]"},
        {"a terminal of no height between them", "Z 4 0 terminal\nA 20 10\nB 5 10\n",
         "Z 3 5 : N /FIXED\nA 0 0 : N\nB 10 0 : N\n", 2, "A (1) and B (2) at row 0 [0, 15]"},
        {"a block reaching one unit down over a cell", "F 20 21 terminal\nA 5 10\nB 5 10\n",
         "F 0 9 : N /FIXED\nA 5 0 : N\nB 700 10 : FS\n", 3, "F (0) and A (1) at row 0 [0, 10]"},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
        write("t.nodes", std::string("NumNodes : 3\nNumTerminals : 1\n") + k.nodes);
        write("t.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nA O : 0 0\nB I : 0 0\n");
        write("t.pl", k.pl);
        write("t.scl", rowsText(k.rows));
        std::string const t = m_dir + "/t";
        ASSERT_GT(sharedSites(t + ".scl", t + ".nodes", t + ".pl"), 0);

        test::ProgramResult r = run("--aux " + t + ".aux --flow '' --check");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(std::string("(W) detect overlap between node ") + k.warning + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "placer: placement is not legal: 1 overlapping pair of cells\n");

        r = run("--aux " + t + ".aux --align --check --out " + m_dir + "/o.pl");
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.out.find("legal already"), std::string::npos) << r.out;
        EXPECT_EQ(sharedSites(t + ".scl", t + ".nodes", m_dir + "/o.pl"), 0);
        test::SiteCount const c =
            test::countSites(t + ".scl", t + ".nodes", t + ".pl", m_dir + "/o.pl", 2000);
        EXPECT_EQ(c.offGrid + c.outside + c.beyond, 0u) << c.offGrid << " " << c.outside << " " << c.beyond;
    }
}

// Every cell of each overlap goes to the repairs, also one that only a later cell overlaps past a block
// between them (rows 10 high, sites 1 wide).
TEST(FixedCellsVerdicts, TheRepairListHoldsEveryCellOfEachOverlap) {
    struct Case {
        char const* what;
        std::vector<test::NodeAt> nodes;
        std::vector<unsigned> listed;
    } const cases[] = {
        {"a cell half a row high, a block in the row's upper half, a cell over both",
         {{"M", false, 0, 0, 10, 5}, {"K", true, 2, 6, 4, 4}, {"Y", false, 4, 0, 4, 10}},
         {0, 2}},
        {"two cells on one macro, a third on both",
         {{"F", true, 0, 0, 50, 10},
          {"A", false, 10, 0, 10, 10},
          {"B", false, 30, 0, 10, 10},
          {"C", false, 15, 0, 20, 10}},
         {1, 2, 3}},
        {"cells beside a block and one another",
         {{"F", true, 0, 0, 10, 10}, {"A", false, 10, 0, 10, 10}},
         {}},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        test::DesignBuilder b(1, 10);
        b.rows(2, 100);
        b.nodes(k.nodes);
        PlaceDB& db = b.finish();
        db.params().maxDisplace = 1000;
        AlgoDB algo(db);
        algo.set();
        EXPECT_EQ(placer::illegalCells(algo), k.listed);
    }
}

// Random rows of cells on their sites (some half a row high) among fixed boxes of any size and place, of no
// width or height too, and reaching into rows by one unit: the library's count and verdict, the overlaps it
// reports and the cells the legalization hands to its repairs all follow a count unit by unit.
TEST(FixedCellsVerdicts, OneOverlapRuleForBoxesOfAnySize) {
    int const site = 2, rowH = 10, rows = 4, width = 60;
    std::mt19937 rng(17);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int legal = 0, illegal = 0;
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        test::DesignBuilder b(site, rowH);
        b.rows(unsigned(rows), unsigned(width / site));
        int fixedCount = 0;
        auto block = [&](int x, int y, int w, int h) {
            b.fixed("f" + std::to_string(fixedCount++), x, y, w, h);
        };
        for (int k = pick(0, 4); k > 0; --k) {
            int const w = pick(0, 3) == 0 ? 0 : pick(1, 30), h = pick(0, 3) == 0 ? 0 : pick(1, 2 * rowH + 2);
            int const edge = rowH * pick(0, rows);
            int y = pick(-3, rows * rowH + 2);
            if (pick(0, 2) == 0) y = edge - 1;                   // one unit down into the row below the edge
            if (pick(0, 3) == 0) y = edge + 1 - std::max(h, 1);  // one unit up into the row above it
            block(pick(-4, width + 2), y, w, h);
        }
        int const cells = pick(2, 8);
        for (int k = 0; k < cells; ++k) {
            int const w = site * pick(1, 6);
            bool const tall = pick(0, 4) == 0;  // two rows, from an N row
            int const x = site * pick(0, (width - w) / site);
            int const y = tall ? 2 * rowH * pick(0, rows / 2 - 1) : rowH * pick(0, rows - 1);
            // Some cells are half a row high: fixed boxes in the rest of the row are clear of them.
            int const h = tall ? 2 * rowH : pick(0, 3) == 0 ? rowH / 2 : rowH;
            b.cell("c" + std::to_string(k), x, y, w, h);
            if (pick(0, 2) == 0)  // a box of no area over the cell
                pick(0, 1) ? block(x + pick(0, w), y, 0, rowH) : block(x, y + pick(0, rowH), w, 0);
        }
        PlaceDB& db = b.finish();
        db.params().maxDisplace = 1000000;
        AlgoDB algo(db);
        algo.set();
        test::UnitOverlaps const u = test::countUnitOverlaps(db, rows, rowH, width);

        AlgoDB::LegalityCounts const c = algo.countLegalityViolations();
        EXPECT_EQ(c.overlaps, u.entries);
        EXPECT_EQ(c.legal(), u.entries == 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(algo.checkLegalPlacement(false, false, false), u.entries == 0);
        testing::internal::GetCapturedStdout();

        std::vector<unsigned> expected;
        for (unsigned id = 0; id < u.overlapping.size(); ++id)
            if (u.overlapping[id] && db.node(id).status() != PlaceStatusEnum::FIXED) expected.push_back(id);
        EXPECT_EQ(placer::illegalCells(algo), expected);

        // Each overlap names nodes that share a unit of its row with it.
        auto share = [&](unsigned a, unsigned b, unsigned row) {
            Node const& p = db.node(a);
            Node const& q = db.node(b);
            int const y0 = int(row) * rowH;
            return std::max({p.xl(), q.xl(), 0}) < std::min({p.xh(), q.xh(), width}) &&
                   std::max({p.yl(), q.yl(), y0}) < std::min({p.yh(), q.yh(), y0 + rowH});
        };
        unsigned long reported = 0;
        algo.forEachOverlap([&](AlgoDB::RowOverlap const& o) {
            ++reported;
            EXPECT_TRUE(share(o.node, o.named, o.row)) << db.nodeName(o.node) << " " << db.nodeName(o.named);
            for (unsigned p : o.partners)
                EXPECT_TRUE(share(o.node, p, o.row)) << db.nodeName(o.node) << " " << db.nodeName(p);
            return true;
        });
        EXPECT_EQ(reported, u.entries);
        legal += u.entries == 0;
        illegal += u.entries > 0;
    }
    EXPECT_GT(legal, 50);
    EXPECT_GT(illegal, 50);
}

// The cells the legalization hands to its repairs and the library's verdict: on random rows of blocks held
// inside others, cells on them, beside them, off the grid or between rows, the two call the same placements
// legal.
TEST(FixedCellsVerdicts, TheRepairListIsEmptyExactlyWhenTheCheckFindsNothing) {
    int const site = 2, rowH = 10, rows = 3, width = 80;
    std::mt19937 rng(3);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int legal = 0, illegal = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        test::DesignBuilder b(site, rowH);
        b.rows(unsigned(rows), unsigned(width / site));
        struct Block {
            int xl, xh, yl, yh;
        };
        std::vector<Block> blocks;
        for (int k = pick(1, 5); k > 0; --k) {
            Block f;
            if (!blocks.empty() && pick(0, 2) > 0) {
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
            int x = site * pick(0, (width - w) / site), y = rowH * pick(0, rows - 1);
            Block const& o = blocks[std::size_t(pick(0, int(blocks.size()) - 1))];
            if (pick(0, 1))
                x = std::min(width - w, site * ((o.xh + site - 1) / site + pick(-1, 1))), y = o.yl;
            if (pick(0, 9) == 0) x += 1;  // off the grid
            if (pick(0, 9) == 0) y += 3;  // between rows
            b.cell("c" + std::to_string(k), x, y, w, rowH);
        }
        PlaceDB& db = b.finish();
        db.params().maxDisplace = 1000000;  // which the repair list leaves out
        AlgoDB algo(db);
        algo.set();
        bool const verdict = algo.countLegalityViolations().legal();
        EXPECT_EQ(placer::illegalCells(algo).empty(), verdict);
        legal += verdict;
        illegal += !verdict;
    }
    EXPECT_GT(legal, 50);
    EXPECT_GT(illegal, 50);
}

}  // namespace
}  // namespace vexa
