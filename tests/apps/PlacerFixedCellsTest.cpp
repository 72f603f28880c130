// Fixed cells over one another, as a blockage over a macro or pads over a block: the legality verdicts see a
// cell on the outer one, --check and the shortcut of --align alike, and agree with the cells the legalization
// hands to its repairs.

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
            if (spec.pin || yl >= row.y + row.height || yl + spec.h <= row.y) continue;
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
        std::string scl = "NumRows : 2\n";
        for (auto const& [y, orient] : {std::pair<char const*, char const*>{"0", "N"}, {"10", "FS"}})
            scl += std::string("CoreRow Horizontal\n Coordinate : ") + y +
                   "\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : " + orient +
                   "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 1000\nEnd\n";
        write("t.scl", scl);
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

// The cells the legalization hands to its repairs are found with the fixed spans of each row merged, apart
// from the library's check: on random rows of blocks held inside others, cells on them, beside them, off the
// grid or between rows, the two call the same placements legal.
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
