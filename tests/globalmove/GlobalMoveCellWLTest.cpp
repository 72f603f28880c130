/*
 * Tests the per-site occupancy that GlobalMoveCellWL keeps for each row, and the row search built
 * on it. Counts are written as digit strings, one character per site, with '7' for the 127 that
 * marks a site of no row. The site-count tests build a design, call setSiteCellCount, then
 * liftCell and placeCell, which may change only sites that lie in a row. getSpaceInRow is checked
 * on hand-made count vectors. computeLocationInBinRow is checked on small designs whose mover is
 * lifted first, so that its own sites read as free before a row is offered to it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveCellWL.h"

namespace vexa {
namespace {

using test::GlobalMoveDesign;

/// Counts as digits, '7' standing for the 127 of a site in no row.
std::vector<int8_t> countsOf(std::string const& text) {
    std::vector<int8_t> v;
    for (char c : text) v.push_back(c == '7' ? int8_t(127) : int8_t(c - '0'));
    return v;
}

// Renders 127 as '7' and every other count as its digit, so each expected string below reads one
// site per character.
std::string textOf(std::vector<int8_t> const& counts) {
    std::string s;
    for (int8_t c : counts) s += c == 127 ? '7' : char('0' + c);
    return s;
}

TEST(SiteCellCount, CountsRowSitesUnderCellsAndLeavesOtherSitesAt127) {
    GlobalMoveDesign d;
    d.builder.rows(1, 20);  // row 0 reaches the right edge of the row area
    // A second row, only 150 wide with sites of 10: its 15 sites fill entries 0 to 14, and the
    // last five entries of its 20-site vector stay at 127.
    d.db().addRow(Box<int>(0, 100, 150, 200), Orient(OrientEnum::FS), 10, "short", "core");
    unsigned partly = d.builder.cell("partly", -20, 0, 50, 100);  // sites 0 to 2 are in the row area
    unsigned c = d.builder.cell("c", 100, 0, 25, 100);            // 2.5 sites: sites 10 to 12
    d.builder.fixed("edge", 200, 0, 30, 100);                     // touches the area only along its edge
    // Sits at y 200, the top edge of the short row, so like edge it adds to no site.
    d.builder.fixed("top", 0, 200, 30, 100);
    d.builder.cell("outside", 300, 300, 30, 100);
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveCellWL engine(*d.algo, p);
    // One count vector per row, and there are two rows here.
    ASSERT_EQ(engine.siteCellCount().size(), 2u);
    // Until setSiteCellCount runs, every site reads 127, even the sites inside a row.
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "77777777777777777777");
    engine.setSiteCellCount();
    // partly covers x 0 to 30 inside the row, which is sites 0 to 2. c covers x 100 to 125, and
    // the half-covered site 12 counts. edge, top and outside add nothing.
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "11100000001110000000");
    EXPECT_EQ(textOf(engine.siteCellCount()[1]), "00000000000000077777");

    // Lifting and placing never touch a site of no row.
    Node& cell = d.db().node(c);
    // Lifting c takes one off sites 10 to 12 of row 0.
    engine.liftCell(cell);
    engine.placeCell(cell, 140, 100);  // sites 14 to 16, the last two beyond the short row
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "11100000000000000000");
    // Site 14 becomes 1, while sites 15 and 16 stay 127 and do not become 128.
    EXPECT_EQ(textOf(engine.siteCellCount()[1]), "00000000000000177777");
    engine.liftCell(cell);
    // Lifting from row 1 leaves the 127 entries as they were.
    EXPECT_EQ(textOf(engine.siteCellCount()[1]), "00000000000000077777");
    engine.placeCell(cell, 100, 0);
    // c is back on sites 10 to 12 after the placement at (100, 0), and lifting partly clears only
    // its sites 0 to 2.
    engine.liftCell(d.db().node(partly));
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "00000000001110000000");
}

TEST(SiteCellCount, MacroCountsItsBlockingShapesOrElseItsBox) {
    GlobalMoveDesign d;
    d.builder.rows(1, 20);
    unsigned shaped = d.builder.fixed("shaped", 0, 0, 100, 100);
    unsigned plain = d.builder.fixed("plain", 100, 0, 100, 100);
    Macro withMetal1;
    withMetal1.name = "RAM";
    // Only metal1 is marked as blocking. RAM therefore counts its two metal1 shapes, x 0 to 20 and
    // 60 to 80 (sites 0, 1, 6 and 7), and ignores the metal3 box over the whole macro.
    withMetal1.obs["metal1"] = {Box<int>(0, 0, 20, 100), Box<int>(60, 0, 80, 100)};
    withMetal1.obs["metal3"] = {Box<int>(0, 0, 100, 100)};
    Macro metal3Only;
    metal3Only.name = "ROM";
    metal3Only.obs["metal3"] = {Box<int>(0, 0, 10, 100)};
    d.db().setNodeMacro(shaped, d.db().addMacro(withMetal1));
    // ROM has shapes only on metal3, which does not block, so plain counts its full box instead,
    // sites 10 to 19.
    d.db().setNodeMacro(plain, d.db().addMacro(metal3Only));
    d.db().blockingLayers().insert("metal1");
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveCellWL engine(*d.algo, p);
    engine.setSiteCellCount();
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "11000011001111111111");
}

TEST(SiteCellCount, CellOneUnitWideOnUnitSitesIsCounted) {
    GlobalMoveDesign d(1, 16);
    d.builder.rows(1, 20);
    d.builder.cell("thin", 5, 0, 1, 16);
    d.builder.cell("wide", 9, 0, 3, 16);
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveCellWL engine(*d.algo, p);
    engine.setSiteCellCount();
    // With unit sites, thin at x 5 to 6 counts only site 5 and wide at x 9 to 12 counts only sites
    // 9 to 11. A cell edge lying on a site edge adds no neighbouring site.
    EXPECT_EQ(textOf(engine.siteCellCount()[0]), "00000100011100000000");
}

// One getSpaceInRow call: the count string, the start and last sites of the scan, the cell width
// in sites, and the gap and advance the call must give back.
struct GapCase {
    char const* name;
    char const* counts;
    unsigned start, last, width;
    unsigned gapStart, gapEnd, advance;
};

void PrintTo(GapCase const& c, std::ostream* os) {
    *os << c.name;
}

class GapScan : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapScan, FindsTheNextFreeGapAndMovesOn) {
    GapCase const& c = GetParam();
    GlobalMoveDesign d;
    d.builder.rows(1, 20);
    d.finish();
    GlobalMoveParam p = d.param();
    GlobalMoveCellWL engine(*d.algo, p);
    // Preset to a value no case expects, so each case shows that advance is written.
    unsigned advance = 12345;
    // In every case advance equals gapEnd minus start (5 - 0, 20 - 10, 10 - 3). The one exception
    // is the zero-width gap at start, which still advances by 1.
    std::pair<unsigned, unsigned> gap =
        engine.getSpaceInRow(countsOf(c.counts), c.start, c.last, advance, c.width);
    EXPECT_EQ(gap.first, c.gapStart);
    EXPECT_EQ(gap.second, c.gapEnd);
    EXPECT_EQ(advance, c.advance);
}

// A gap may run past last only as far as the width needs (9 + 3 = 12), and a 127 site or the end
// of the vector stops it. It can be narrower than the width (17 to 20 for width 4), so the caller
// must check the fit. When nothing is free, the gap is empty at last + 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GapScan,
    ::testing::Values(GapCase{"GapAfterOccupiedSites", "11000110000000000000", 0, 9, 2, 2, 5, 5},
                      GapCase{"ExactFitAtTheStart", "00111111111111111111", 0, 9, 2, 0, 2, 2},
                      GapCase{"GapAtLastSiteReachesBeyondIt", "11111111100000000000", 0, 9, 3, 9, 12, 12},
                      GapCase{"GapEndsAtTheRowEnd", "11111111111111111000", 10, 19, 4, 17, 20, 10},
                      GapCase{"NothingFree", "11111111111111111111", 3, 9, 2, 10, 10, 7},
                      GapCase{"SiteOfNoRowEndsTheGap", "00077777777777777777", 0, 9, 5, 0, 3, 3},
                      GapCase{"NoWidthStillMovesOn", "11111111101111111111", 9, 9, 0, 9, 9, 1}),
    [](testing::TestParamInfo<GapCase> const& info) { return test::caseName(info.param.name); });

/// A row of 20 sites above which the cell under test waits, lifted.
class BinRowSearch : public ::testing::Test {
protected:
    /// Fixed cells block row 0 outside [gapL, gapH) (in sites); the mover, width w, starts in row 1.
    void build(int gapL, int gapH, int w, int maxDisplace = 0, std::string const& effort = "HIGH") {
        // Row 0, at y 0 to 100, holds the gap and is the row searched. Row 1 holds the mover, so
        // every candidate is one row down from its start.
        d.builder.rows(2, 20);
        if (gapL > 0) d.builder.fixed("left", 0, 0, gapL * 10, 100);
        if (gapH < 20) d.builder.fixed("right", gapH * 10, 0, (20 - gapH) * 10, 100);
        mover = d.builder.cell("mover", 0, 100, w, 100);
        // The only net ties the mover to a pin at x 190 on row 0.
        unsigned pin = d.builder.iopin("pin", 190, 0);
        d.builder.net("n", {{int(mover), 0, 50}, {int(pin), 0, 0}});
        d.finish(maxDisplace);
        p = d.param({{"effort", effort}});
        engine.reset(new GlobalMoveCellWL(*d.algo, p));
        engine->setBinAndSBinDemand();
        engine->setSiteCellCount();
        // Lifting needs the site counts already set, since it takes the mover's own sites in row 1
        // back off them.
        engine->liftCell(node());
    }
    Node& node() { return d.db().node(mover); }
    /// Any density above none is penalised, so that the density cost of a location is not 0.
    void zeroThresholds() {
        PlaceMetrics& base = d.algo->lastPlaceMetrics(false);
        for (int t = 0; t < 2; ++t) base.abuPerGamma[t] = base.apuPerGamma[t] = {0, 0, 0, 0};
    }
    /// Offers row 0's location to a best candidate of the given cost.
    bool search(Box<int> const& optBox, GlobalMoveCandidate& best, double bestCost = 1e300) {
        best.reset();
        // reset leaves x at INT_MAX. The cost set here is the bar a location must beat strictly,
        // as the equal-cost search below shows.
        best.cost = bestCost;
        BinRow const& row0 = d.algo->getBinRow(0);
        EXPECT_EQ(row0.yl(), 0);
        // True only when a location of this row replaced best.
        return engine->computeLocationInBinRow(node(), row0, optBox, Box<int>(), best);
    }

    GlobalMoveDesign d;
    unsigned mover = 0;
    GlobalMoveParam p;
    std::unique_ptr<GlobalMoveCellWL> engine;
};

struct FitCase {
    char const* name;
    int gapL, gapH, width;
    bool found;
};

void PrintTo(FitCase const& c, std::ostream* os) {
    *os << c.name;
}

class GapFit : public BinRowSearch, public ::testing::WithParamInterface<FitCase> {};

TEST_P(GapFit, CellTakesAGapOnlyWhenItCoversNoOccupiedSite) {
    FitCase const& c = GetParam();
    build(c.gapL, c.gapH, c.width);
    GlobalMoveCandidate best;
    EXPECT_EQ(search(Box<int>(1000, 1000, 1000, 1000), best), c.found);
    if (c.found) {
        // The optimal box is far right, so the rightmost fit wins. For a gap of x 50 to 80 and
        // width 25, (80 - 25) / 10 * 10 = 50, the last site start that keeps the cell inside the
        // gap.
        EXPECT_EQ(best.x, (c.gapH * 10 - c.width) / 10 * 10);
        EXPECT_EQ(best.y, 0);
        EXPECT_EQ(best.nodeId, mover);
    } else {
        // A failed search leaves best just as reset and costed.
        EXPECT_EQ(best.cost, 1e300);
        EXPECT_EQ(best.x, INT_MAX);
    }
}

// A 25-wide cell needs a third site, which is blocked in the two-site gap. The same cell fits once
// the gap has three sites.
INSTANTIATE_TEST_SUITE_P(Cases, GapFit,
                         ::testing::Values(FitCase{"ExactFit", 5, 7, 20, true},
                                           FitCase{"WiderThanGap", 5, 7, 30, false},
                                           FitCase{"HalfSiteMoreThanGap", 5, 7, 25, false},
                                           FitCase{"HalfSiteCellInThreeSites", 5, 8, 25, true}),
                         [](testing::TestParamInfo<FitCase> const& info) {
                             return test::caseName(info.param.name);
                         });

TEST_F(BinRowSearch, ScanStopsAtTheFirstSiteNearestTheOptimalRegion) {
    build(0, 20, 20);
    GlobalMoveCandidate best;
    // Sites at x 60 to 120 are all 500 away (in y only); the leftmost of them wins.
    ASSERT_TRUE(search(Box<int>(55, 500, 120, 500), best));
    EXPECT_EQ(best.x, 60);
    // With the box on row 0, every distance in that span is 0, and the scan still keeps x 60, the
    // first of the tied sites.
    ASSERT_TRUE(search(Box<int>(55, 0, 120, 0), best));
    EXPECT_EQ(best.x, 60);
}

TEST_F(BinRowSearch, SitesBeyondTheMaximumDisplacementAreSkipped) {
    build(0, 20, 20, 150);  // one row down leaves 50 in x
    GlobalMoveCandidate best;
    // Displacement adds x and y: the mover starts at (0, 100), so 100 in y leaves at most 50 in x,
    // and the far-right box makes 50 the pick.
    ASSERT_TRUE(search(Box<int>(1000, 0, 1000, 0), best));
    EXPECT_EQ(best.x, 50);
}

TEST_F(BinRowSearch, LocationIsScoredByWirelengthTimesDensity) {
    build(0, 20, 20);
    zeroThresholds();
    GlobalMoveCandidate best;
    ASSERT_TRUE(search(Box<int>(1000, 0, 1000, 0), best));
    // 180 is the last start for a 20-wide cell in a row of 20 sites of 10.
    ASSERT_EQ(best.x, 180);
    double hpwl = double(d.algo->getHPWLCost(node(), 180, 0, true));
    double density = engine->getDensityCost(node(), 180, 0, true, true);
    ASSERT_GT(density, 0);
    EXPECT_DOUBLE_EQ(best.cost, hpwl * (1 + density));
    // Only cheaper locations replace the best one.
    EXPECT_FALSE(search(Box<int>(1000, 0, 1000, 0), best, best.cost));
}

TEST_F(BinRowSearch, UltraEffortWeighsDensityTenfold) {
    build(0, 20, 20, 0, "ULTRA");
    zeroThresholds();
    GlobalMoveCandidate best;
    ASSERT_TRUE(search(Box<int>(1000, 0, 1000, 0), best));
    double hpwl = double(d.algo->getHPWLCost(node(), best.x, 0, true));
    // Same product as at HIGH, but with the density cost weighted by 10.
    EXPECT_DOUBLE_EQ(best.cost, hpwl * (1 + 10 * engine->getDensityCost(node(), best.x, 0, true, true)));
}

TEST_F(BinRowSearch, GapAtTheLastSiteOfABinRowUsesTheSitesBeyondIt) {
    // Rows of 100 sites: the first sbin ends at site 90, so row 0 has bin rows [0, 900) and [900, 1000).
    d.builder.rows(2, 100);
    // The block fills x 0 to 890, which leaves site 89 as the only free site of the first bin row.
    d.builder.fixed("block", 0, 0, 890, 100);
    mover = d.builder.cell("mover", 0, 100, 30, 100);
    d.finish();
    p = d.param();
    engine.reset(new GlobalMoveCellWL(*d.algo, p));
    engine->setSiteCellCount();
    engine->liftCell(node());
    BinRow const& first = d.algo->getBinRow(0);
    ASSERT_EQ(first.xh(), 900);
    GlobalMoveCandidate best;
    best.reset();
    // Site 89 alone is 10 wide. The gap at the last site runs on into x 900 to 920 of the next bin
    // row, so the 30-wide mover fits at 890.
    ASSERT_TRUE(engine->computeLocationInBinRow(node(), first, Box<int>(0, 0, 0, 0), Box<int>(), best));
    EXPECT_EQ(best.x, 890);
}

/// Rows N, FS, N from the bottom; a cell two rows high must start on an N row.
class MultiRowSearch : public ::testing::Test {
protected:
    void SetUp() override {
        d.builder.rows(3, 20);
        d.builder.fixed("upper", 100, 100, 100, 100);  // row 1, sites 10 to 19
        tall = d.builder.cell("tall", 0, 0, 20, 200);
        d.finish();
        // A multiRowAttr of 2 confirms that the 200-high cell spans two rows.
        ASSERT_EQ(d.db().node(tall).multiRowAttr(), 2);
        p = d.param();
        engine.reset(new GlobalMoveCellWL(*d.algo, p));
        engine->setSiteCellCount();
        // Lifted so that row 0 reads as free under the cell's old place.
        engine->liftCell(d.db().node(tall));
    }
    bool search(unsigned row, GlobalMoveCandidate& best) {
        best.reset();
        // Searches the first bin row whose bottom is at that row's y.
        for (BinRow const& br : d.algo->binRowMap().binRows())
            if (br.yl() == int(row) * 100)
                return engine->computeLocationInBinRow(d.db().node(tall), br, Box<int>(1000, 0, 1000, 0),
                                                       Box<int>(), best);
        ADD_FAILURE() << "no bin row in row " << row;
        return false;
    }

    GlobalMoveDesign d;
    unsigned tall = 0;
    GlobalMoveParam p;
    std::unique_ptr<GlobalMoveCellWL> engine;
};

TEST_F(MultiRowSearch, CellTallerThanARowNeedsTheSitesAboveFree) {
    GlobalMoveCandidate best;
    ASSERT_TRUE(search(0, best));
    EXPECT_EQ(best.x, 80);  // sites 8 and 9 are the rightmost free in rows 0 and 1 alike
}

TEST_F(MultiRowSearch, CellTallerThanARowKeepsItsRailAndTheRowArea) {
    GlobalMoveCandidate best;
    EXPECT_FALSE(search(1, best));  // an FS row
    EXPECT_FALSE(search(2, best));  // would reach above the top row
}

}  // namespace
}  // namespace vexa
