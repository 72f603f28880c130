// Set-up of the algorithm database: site counts, site and bin index arithmetic, bin geometry and capacities.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"

namespace vexa {
namespace {

using test::DesignBuilder;

/// Ten rows of 100 sites (site 10, row 90): the row area is (0, 0)-(1000, 900).
DesignBuilder tenRows() {
    // Site width 10 and row height 90; returned by value so each test gets its own database.
    DesignBuilder b(10, 90);
    b.rows(10, 100);
    return b;
}

TEST(AlgoDBSetup, ConstructionLeavesEverythingEmpty) {
    DesignBuilder b = tenRows();
    AlgoDB algo(b.finish());
    EXPECT_EQ(algo.binMap(kBin).size(), 0u);
    EXPECT_EQ(algo.binMap(kSBin).size(), 0u);
    // Before set() the sbin map still reports kBin; it becomes kSBin only after set(), as the grid
    // test shows.
    EXPECT_EQ(algo.binMap(kSBin).type(), kBin);
    EXPECT_EQ(algo.numSubRows(), 0u);
    EXPECT_EQ(algo.numBinRows(), 0u);
    EXPECT_TRUE(algo.placeMetrics().empty());
    // AlgoDB refers to the builder's database rather than holding its own.
    EXPECT_EQ(&algo.placeDB(), &b.db());
}

TEST(AlgoDBSetup, SiteCountsAndSiteIndexes) {
    DesignBuilder b = tenRows();
    AlgoDB algo(b.finish());
    algo.set();
    EXPECT_EQ(algo.siteNum(kX), 100u);
    EXPECT_EQ(algo.siteNum(kY), 10u);

    struct Case {
        Direction1DType d;
        int c;
        unsigned expected;
    } const cases[] = {{kX, 0, 0},   {kX, 999, 99}, {kX, 1000, 99}, {kX, -5, 0},
                       {kY, 180, 2}, {kY, 179, 1},  {kY, 5000, 9}};
    for (Case const& c : cases) EXPECT_EQ(algo.getSiteIndex(c.d, c.c), c.expected) << c.d << " " << c.c;

    // A range wholly right of the sites gives a first index above the last, 100 and 0, so it holds
    // no sites.
    EXPECT_EQ(algo.getSiteIndexRange(kX, 1000, 1200), std::make_pair(100u, 0u));
    EXPECT_EQ(algo.getSiteIndexRange(kX, 990, 999), std::make_pair(99u, 99u));
    // -50 clamps to site 0 and 15 / 10 gives site 1.
    EXPECT_EQ(algo.getSiteIndexRange(kX, -50, 15), std::make_pair(0u, 1u));
    // The arguments are xl, yl, xh, yh and the result is first x, last x, first y, last y: 15 / 10
    // = 1, 44 / 10 = 4, 100 / 90 = 1 and 269 / 90 = 2.
    EXPECT_EQ(algo.getSiteIndexRange(15, 100, 44, 269), (std::vector<unsigned>{1, 4, 1, 2}));
    EXPECT_EQ(algo.getSitePosByIndex(kX, 7), 70);
    EXPECT_EQ(algo.getSitePosByIndex(kY, 3), 270);
}

TEST(AlgoDBSetup, BinGridGeometryAndIndexes) {
    DesignBuilder b = tenRows();
    AlgoDB algo(b.finish());
    algo.set();
    // Bins are 9 by 9 rows, sbins 9 rows wide and one row high.
    EXPECT_EQ(algo.binSize(kBin, kX), 810);
    EXPECT_EQ(algo.binSize(kBin, kY), 810);
    EXPECT_EQ(algo.binSize(kSBin, kX), 810);
    EXPECT_EQ(algo.binSize(kSBin, kY), 90);
    BinMap const& bins = algo.binMap(kBin);
    ASSERT_EQ(bins.dimension(kX), 2u);
    ASSERT_EQ(bins.dimension(kY), 2u);
    // Bins past the first column and row are cut off at the row area's edge, 1000 and 900, rather
    // than keeping the full 810.
    EXPECT_EQ(bins.getBin(1, 0).box(), Box<int>(810, 0, 1000, 810));
    EXPECT_EQ(bins.getBin(0, 1).box(), Box<int>(0, 810, 810, 900));
    EXPECT_EQ(bins.getBin(1, 1).box(), Box<int>(810, 810, 1000, 900));
    EXPECT_EQ(algo.binMap(kSBin).dimension(kX), 2u);
    EXPECT_EQ(algo.binMap(kSBin).dimension(kY), 10u);
    EXPECT_EQ(algo.binMap(kSBin).type(), kSBin);

    // The high edge 1000 clamps to the last column, and 810 itself already belongs to column 1.
    EXPECT_EQ(algo.getBinIndex2D(kBin, kX, 1000), 1u);
    EXPECT_EQ(algo.getBinIndex2D(kBin, kX, 809), 0u);
    EXPECT_EQ(algo.getBinIndex2D(kBin, kX, 810), 1u);
    EXPECT_EQ(algo.getBinIndex2D(kBin, kY, -7), 0u);
    EXPECT_EQ(algo.getBinIndex2D(kSBin, kY, 450), 5u);
    // x -10 and 5000 clamp to columns 0 and 1, while y 95 and 179 both fall in sbin row 1.
    EXPECT_EQ(algo.getBinIndexRange(kSBin, -10, 95, 5000, 179), (std::vector<unsigned>{0, 1, 1, 1}));
    // (900, 450) is column 1, row 5, so its index is 5 * 2 + 1 = 11.
    EXPECT_EQ(algo.getBin(kSBin, 900, 450).index1D(), 11u);
    // Only indexes 0 to 3 exist in the 2 by 2 grid.
    EXPECT_THROW(algo.binMap(kBin).getBin(4u), std::out_of_range);
}

TEST(AlgoDBSetup, CapacitiesCountFreeSitesOnly) {
    DesignBuilder b(10, 90);
    b.rows(9, 100);
    // The top row is half as wide: the top-right bin has no row under it.
    b.db().addRow(Box<int>(0, 810, 500, 900), Orient(OrientEnum::N), 10, "top", "core");
    b.fixed("f", 100, 0, 100, 180);                        // 10 sites in rows 0 and 1
    b.db().addPlaceBlockage(Box<int>(900, 95, 910, 170));  // one site of row 1
    AlgoDB algo(b.finish());
    algo.set();
    BinMap const& bins = algo.binMap(kBin);
    // Bin (0, 0) has 81 sites across by 9 rows, minus the fixed node's 20; capacity is that count
    // times the 10 by 90 site area.
    EXPECT_EQ(bins.getBin(0, 0).pinCapacity(), 81 * 9 - 20);
    EXPECT_EQ(bins.getBin(0, 0).capacity(), (81 * 9 - 20) * 900);
    // Bin (1, 0) has 19 sites across 9 rows, minus the one site under the blockage.
    EXPECT_EQ(bins.getBin(1, 0).pinCapacity(), 19 * 9 - 1);
    // Only the half-width top row reaches bin (0, 1), giving 50 sites.
    EXPECT_EQ(bins.getBin(0, 1).pinCapacity(), 50);
    EXPECT_EQ(bins.getBin(1, 1).capacity(), 0);
    EXPECT_EQ(bins.getBin(1, 1).pinCapacity(), 0);
    for (Bin const& bin : bins.bins()) {
        EXPECT_LE(bin.capacity(), bin.area());
        EXPECT_EQ(bin.demand(), 0);
        EXPECT_TRUE(bin.nodes().empty());
    }
    // A fixed node outside the row area blocks nothing.
    DesignBuilder c = tenRows();
    c.fixed("pad", 2000, 0, 50, 50);
    AlgoDB other(c.finish());
    other.set();
    // Bin (1, 0), 190 by 810, keeps its full area.
    EXPECT_EQ(other.binMap(kBin).getBin(1, 0).capacity(), 190 * 810);
}

TEST(AlgoDBSetup, MacroObstructionsOnBlockingLayersOnly) {
    struct Case {
        char const* name;
        char const* layer;
        bool blocking;
        int64_t expectedFree;  // free sites in the bottom-left bin (81 x 9 = 729 when nothing is blocked)
    } const cases[] = {
        {"obstruction on a blocking layer blocks only its box", "metal1", true, 729 - 2 * 4},
        {"no matching layer blocks the whole macro", "metal3", false, 729 - 8 * 20},
    };
    for (Case const& c : cases) {
        DesignBuilder b = tenRows();
        unsigned m = b.fixed("macro", 100, 0, 200, 720);  // 20 sites by 8 rows
        Macro macro;
        macro.name = "M";
        // Obstruction boxes are relative to the node's corner, so this one covers x 100 to 140 in
        // rows 0 and 1.
        macro.obs[c.layer].push_back(Box<int>(0, 0, 40, 180));  // 4 sites by 2 rows, from the node's corner
        macro.obs["via"].push_back(Box<int>(0, 0, 200, 720));
        b.db().setNodeMacro(m, b.db().addMacro(macro));
        // The layer set is filled before set() runs, which is when the obstructions are read.
        b.db().blockingLayers().insert("metal1");
        AlgoDB algo(b.finish());
        algo.set();
        EXPECT_EQ(algo.binMap(kBin).getBin(0, 0).pinCapacity(), c.expectedFree) << c.name;
        // Each of the 10 rows is one sub-row, and each row the blockage cuts is split in two: 2
        // rows for the small obstruction and 8 when the whole macro blocks.
        unsigned const expectedSubRows = c.blocking ? 10 + 2 : 10 + 8;
        EXPECT_EQ(algo.numSubRows(), expectedSubRows) << c.name;
    }
}

TEST(AlgoDBSetup, SiteStraddlingABinEdgeCountsOnlyItsPartInside) {
    // Sites of 7 do not divide bins of 810: the site at 805-812 lies in two bins.
    DesignBuilder b(7, 90);
    b.rows(9, 143);
    AlgoDB algo(b.finish());
    algo.set();
    BinMap const& bins = algo.binMap(kBin);
    ASSERT_EQ(bins.dimension(kX), 2u);
    EXPECT_EQ(bins.getBin(0, 0).capacity(), bins.getBin(0, 0).area());
    EXPECT_EQ(bins.getBin(1, 0).capacity(), bins.getBin(1, 0).area());
    // Sites 0 to 115 reach into bin 0, and sites 115 to 142 into bin 1, so the straddling site 115
    // counts in both pin capacities.
    EXPECT_EQ(bins.getBin(0, 0).pinCapacity(), 116 * 9);
    EXPECT_EQ(bins.getBin(1, 0).pinCapacity(), (142 - 115 + 1) * 9);
}

TEST(AlgoDBSetup, RowBoxThatIsNotWholeSitesKeepsSiteIndexesInTheGrid) {
    // Rows [0, 1920) and [5, 1925) of 192 sites of 10: the row box ends half a site past the grid's 192
    // sites.
    DesignBuilder b(10, 90);
    b.db().addRow(Box<int>(0, 0, 1920, 90), Orient(OrientEnum::N), 10, "r0", "core");
    b.db().addRow(Box<int>(5, 90, 1925, 180), Orient(OrientEnum::FS), 10, "r1", "core");
    AlgoDB algo(b.finish());
    algo.set();
    // Only whole sites count, so the half site at the end of the row box is dropped.
    ASSERT_EQ(algo.siteNum(kX), 192u);
    EXPECT_EQ(algo.getSiteIndex(kX, 1919), 191u);
    // 1924 lies in the dropped half site and clamps to the last site, 191.
    EXPECT_EQ(algo.getSiteIndex(kX, 1924), 191u);
    EXPECT_EQ(algo.getSiteIndexRange(kX, 5, 1924), std::make_pair(0u, 191u));
    int64_t freeSites = 0;
    for (Bin const& bin : algo.binMap(kBin).bins()) {
        EXPECT_LE(bin.capacity(), bin.area());
        freeSites += bin.pinCapacity();
    }
    // Summed over bins, each row gives exactly its 192 sites here.
    EXPECT_EQ(freeSites, 2 * 192);
}

TEST(AlgoDBSetup, RowsTallerThanANinthOfTheRangeGetOneBin) {
    // Nine rows of 300000000 would be a bin wider than 32 bits.
    DesignBuilder b(10, 300000000);
    b.rows(1, 100, 0, -150000000);
    AlgoDB algo(b.finish());
    algo.set();
    // The bin width becomes INT_MAX rather than nine row heights.
    EXPECT_EQ(algo.binSize(kBin, kX), INT_MAX);
    ASSERT_EQ(algo.binMap(kBin).size(), 1u);
    // The single bin covers the whole row, 300000000 high, starting at -150000000.
    EXPECT_EQ(algo.binMap(kBin).getBin(0u).box(), Box<int>(0, -150000000, 1000, 150000000));
    EXPECT_EQ(algo.binMap(kSBin).getBin(0u).pinCapacity(), 100);
}

TEST(AlgoDBSetup, SetAgainRebuildsFromTheDatabase) {
    DesignBuilder b = tenRows();
    AlgoDB algo(b.finish());
    algo.set();
    unsigned subRows = algo.numSubRows(), binRows = algo.numBinRows();
    algo.set();
    EXPECT_EQ(algo.numSubRows(), subRows);
    EXPECT_EQ(algo.numBinRows(), binRows);
    // Rebuilding leaves sbin 0 with one bin row, not one from each call.
    EXPECT_EQ(algo.binMap(kSBin).getBin(0u).binRows().elements().size(), 1u);
}

TEST(AlgoDBSetup, DesignWithoutRowsHasNoSites) {
    DesignBuilder b(10, 90);
    b.cell("a", 0, 0, 20, 90);
    b.db().setDieArea(Box<int>(0, 0, 100, 100));
    AlgoDB algo(b.finish());
    algo.set();
    // With a die area and a cell but no rows, there are no sites, no sub-rows and no free
    // capacity.
    EXPECT_EQ(algo.siteNum(kX), 0u);
    EXPECT_EQ(algo.numSubRows(), 0u);
    for (Bin const& bin : algo.binMap(kBin).bins()) EXPECT_EQ(bin.capacity(), 0);
}

}  // namespace
}  // namespace vexa
