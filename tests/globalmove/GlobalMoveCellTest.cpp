/*
 * Tests the global-move engine through ScriptedEngine, a subclass whose bin-row search returns
 * scripted costs per sbin and records which sbins it was asked about, so a test can drive the real
 * search, ordering and acceptance logic. The fixtures build small designs of rows, cells, I/O pins
 * and nets in a GlobalMoveDesign, call build() to finish it, then call engine() to make a fresh
 * engine over the design's algorithm database and the fixture's GlobalMoveParam. Several tests
 * edit that parameter after engine() and expect the running engine to see the change. Coverage
 * runs from candidate bookkeeping and region ordering through whole-cell runs, search-box growth,
 * density costs and target ordering.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveCell.h"

namespace vexa {
namespace {

using test::captured;
using test::GlobalMoveDesign;

/// The base engine with a bin-row search that offers given costs per sbin and records what it is asked.
class ScriptedEngine : public GlobalMoveCell {
public:
    using GlobalMoveCell::GlobalMoveCell;

    // Ignores both boxes and offers each bin row at its own lower-left corner with the cost
    // scripted for its sbin. The candidate still goes through the base updateCandidate, so the
    // base acceptance rules decide whether it replaces best.
    bool computeLocationInBinRow(Node const& node, BinRow const& binRow, Box<int> const& optBox,
                                 Box<int> const& searchBox, GlobalMoveCandidate& best) const override {
        (void)optBox;
        (void)searchBox;
        // Every asked sbin is recorded, including those without an offer, so tests can check the
        // exact order and count of visits.
        visited.push_back(binRow.binIndex);
        auto it = offers.find(binRow.binIndex);
        // With no scripted offer this bin row yields nothing and best is left as it was.
        if (it == offers.end()) return false;
        GlobalMoveCandidate c;
        c.nodeId = node.id();
        c.x = binRow.xl();
        c.y = binRow.yl();
        c.cost = it->second;
        return updateCandidate(best, c);
    }
    // Counts lifts, then keeps the base behaviour so the engine's bookkeeping stays consistent.
    void liftCell(Node const& node) override {
        ++lifts;
        GlobalMoveCell::liftCell(node);
    }
    // Keeps the base result and its return value and only replaces the cost, so a test can make
    // the starting place look expensive (origCost 100 or DBL_MAX) without changing anything else.
    bool prepareOrigCandidate(Node const& node, Box<int> const& optBox,
                              GlobalMoveCandidate& orig) const override {
        bool settled = GlobalMoveCell::prepareOrigCandidate(node, optBox, orig);
        if (origCost >= 0) orig.cost = origCost;
        return settled;
    }

    std::map<unsigned, double> offers;  ///< sbin index -> cost offered there
    double origCost = -1;               ///< replaces the cost at the starting place when not negative
    // Mutable because the const search override appends to it.
    mutable std::vector<unsigned> visited;
    int lifts = 0;
};

/// Four rows of 200 sites: sbins in 3 columns (0-900-1800-2000) and 4 rows (index = column + 3 * row), one
/// bin row each; bins 3 by 1.
class EngineDesign : public ::testing::Test {
protected:
    // Adds four rows of 200 sites only when the test has not already built its own rows.
    // maxDisplace 0 is the default passed to finish.
    void build(int maxDisplace = 0) {
        if (d.db().rows().empty()) d.builder.rows(4, 200);
        d.finish(maxDisplace);
    }
    // Rebuilds the parameter from the given options into the member p, which the engine is handed,
    // then replaces any previous engine. Tests later change fields of p directly and expect the
    // existing engine to act on them.
    ScriptedEngine& engine(std::vector<std::pair<std::string, std::string>> const& opts = {}) {
        p = d.param(opts);
        e.reset(new ScriptedEngine(*d.algo, p));
        return *e;
    }
    Node& node(unsigned id) { return d.db().node(id); }

    GlobalMoveDesign d;
    GlobalMoveParam p;
    std::unique_ptr<ScriptedEngine> e;
};

// After reset every field holds its "nothing" value: the largest 32-bit unsigned id, INT_MAX
// coordinates, DBL_MAX cost, no violations and no kick-out cells.
TEST(GlobalMoveCandidate, ResetMarksNoLocationAndEmptiesTheKickOutList) {
    GlobalMoveCandidate c;
    c.nodeId = 3;
    c.x = c.y = 5;
    c.cost = 1;
    c.violations = 2;
    c.kickOutCells = {1, 2};
    c.reset();
    EXPECT_EQ(c.nodeId, 4294967295u);
    EXPECT_EQ(c.x, INT_MAX);
    EXPECT_EQ(c.y, INT_MAX);
    EXPECT_EQ(c.cost, DBL_MAX);
    EXPECT_EQ(c.violations, 0);
    EXPECT_TRUE(c.kickOutCells.empty());
}

// Entries are {bin index, distance, third value}. Distance decides first (5 before 6 even though
// 0.9 > 0.1), then the smaller third value. Equal distance and third value compare neither way, so
// the bin index is no tiebreak.
TEST(RegionCandidate, NearerFirstThenLessDense) {
    RegionCandidate::CompareByDist2OptBox before;
    RegionCandidate near{0, 5, 0.9}, far{1, 6, 0.1}, sparse{2, 5, 0.1}, twin{3, 5, 0.1};
    EXPECT_TRUE(before(near, far));
    EXPECT_TRUE(before(sparse, near));
    EXPECT_FALSE(before(sparse, twin));
    EXPECT_FALSE(before(twin, sparse));
}

// inside is the expected return of computeOptimalRegion, expected the box it writes.
struct RegionCase {
    char const* effort;
    Box<int> expected;
    bool inside;
};

// Lets gtest show the effort instead of raw bytes when a case fails.
void PrintTo(RegionCase const& c, std::ostream* os) {
    *os << c.effort;
}

class OptimalRegion : public EngineDesign, public ::testing::WithParamInterface<RegionCase> {};

// The cell sits at (400, 100), 40 by 100, with its initial place set to (300, 0). The pins span
// (1000, 300)-(1200, 400). LOW and HIGH return exactly that pin box and report the cell outside
// it. MEDIUM returns an 1800-wide square centred on the initial place (300, 0). ULTRA returns one
// centred on the cell's middle (420, 150). Both of those contain the cell, so they return true.
TEST_P(OptimalRegion, FollowsTheEffort) {
    RegionCase const& c = GetParam();
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 400, 100, 40, 100);
    unsigned a = d.builder.iopin("a", 1000, 300);
    unsigned b = d.builder.iopin("b", 1200, 400);
    d.builder.net("n", {{int(cell), 0, 0}, {int(a), 0, 0}, {int(b), 0, 0}});
    build();
    node(cell).setInitPos(Point<int>(300, 0));
    Box<int> box;
    EXPECT_EQ(engine({{"effort", c.effort}}).computeOptimalRegion(node(cell), box), c.inside);
    EXPECT_EQ(box, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Efforts, OptimalRegion,
                         ::testing::Values(RegionCase{"LOW", Box<int>(1000, 300, 1200, 400), false},
                                           RegionCase{"MEDIUM", Box<int>(-600, -900, 1200, 900), true},
                                           RegionCase{"HIGH", Box<int>(1000, 300, 1200, 400), false},
                                           RegionCase{"ULTRA", Box<int>(-480, -750, 1320, 1050), true}),
                         [](testing::TestParamInfo<RegionCase> const& info) { return info.param.effort; });

// The pins span [100, 300] x [0, 200] and the cell's corner (100, 100) lies on its left edge. That
// counts as already placed, so run moves nothing, lifts nothing and never searches a bin row.
TEST_F(EngineDesign, CellOnTheBorderOfItsOptimalRegionIsNotLifted) {
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 100, 100, 40, 100);
    unsigned a = d.builder.iopin("a", 100, 0);
    unsigned b = d.builder.iopin("b", 300, 200);
    d.builder.net("n", {{int(cell), 0, 0}, {int(a), 0, 0}, {int(b), 0, 0}});
    build();
    ScriptedEngine& eng = engine();
    eng.offers = {{0, 0.0}};
    EXPECT_EQ(eng.run(cell), 0u);
    EXPECT_EQ(eng.lifts, 0);
    EXPECT_TRUE(eng.visited.empty());
    EXPECT_EQ(node(cell).xl(), 100);
}

// Nothing is offered anywhere, so all 12 sbins (4 rows by 3 columns) are searched once, the cell
// is lifted once and put back. Net boxes and both demand maps must then match a fresh computation,
// and the cell is not reported failed. setNetBbox and setBinAndSBinDemand run first to set up the
// state these checks compare against.
TEST_F(EngineDesign, CellWithoutABetterPlaceGoesBackAndIsCountedAgain) {
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 0, 0, 40, 100);
    unsigned pin = d.builder.iopin("pin", 1801, 395);
    d.builder.net("n", {{int(cell), 10, 50}, {int(pin), 0, 0}});
    build();
    ScriptedEngine& eng = engine();
    d.algo->setNetBbox();
    eng.setBinAndSBinDemand();
    EXPECT_EQ(eng.run(cell), 0u);
    EXPECT_EQ(eng.lifts, 1);
    EXPECT_EQ(eng.visited.size(), 12u);
    EXPECT_EQ(node(cell).xl(), 0);
    EXPECT_EQ(node(cell).yl(), 0);
    EXPECT_EQ(test::countStaleNetBoxes(d.db()), 0u);
    d.algo->checkBinDemand(kBin);
    d.algo->checkBinDemand(kSBin);
    EXPECT_TRUE(eng.failedNodes().empty());
}

struct VisitCase {
    unsigned maxRegionCandidates;
    std::vector<unsigned> visited;
};

void PrintTo(VisitCase const& c, std::ostream* os) {
    *os << "max " << c.maxRegionCandidates;
}

class RegionVisits : public EngineDesign, public ::testing::WithParamInterface<VisitCase> {};

// Only sbins 10 (cost 50), 7 (cost 10) and 4 (cost 500) offer anything, against a start cost of
// 100. The cases show the search stops one visit past the limit once a cheaper place is held. With
// limit 0 the first visit (11) finds nothing, so 10 is still visited.
TEST_P(RegionVisits, StopAfterEnoughVisitsEndCheaperThanTheStart) {
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 0, 0, 40, 100);
    unsigned pin = d.builder.iopin("pin", 1801, 395);
    d.builder.net("n", {{int(cell), 0, 0}, {int(pin), 0, 0}});
    build();
    ScriptedEngine& eng = engine();
    // Set after engine() and still honoured by the run below.
    p.maxRegionCandidates = uint8_t(GetParam().maxRegionCandidates);
    eng.origCost = 100;
    // The sbins by distance to (1801, 395): 11, 10, 8, 7, 5, 4, 2, 1, then the left column.
    eng.offers = {{10, 50.0}, {7, 10.0}, {4, 500.0}};
    d.algo->setNetBbox();
    eng.setBinAndSBinDemand();
    // One cell was moved.
    EXPECT_EQ(eng.run(cell), 1u);
    EXPECT_EQ(eng.visited, GetParam().visited);
    EXPECT_EQ(eng.numRegionsSearched, GetParam().visited.size());
    EXPECT_EQ(eng.numSearchBoxExtensions, 0u);
    // The cheapest offer seen is applied.
    unsigned expectedBin = GetParam().visited.size() >= 4 ? 7u : 10u;
    // The first bin row of that sbin; its lower-left corner is where ScriptedEngine placed the
    // candidate.
    BinRow const& row =
        d.algo->getBinRow(d.algo->binMap(kSBin).getBin(expectedBin).binRows().elements().at(0));
    EXPECT_EQ(node(cell).xl(), row.xl());
    EXPECT_EQ(node(cell).yl(), row.yl());
}

INSTANTIATE_TEST_SUITE_P(Limits, RegionVisits,
                         ::testing::Values(VisitCase{0, {11, 10}}, VisitCase{1, {11, 10}},
                                           VisitCase{2, {11, 10, 8}}, VisitCase{3, {11, 10, 8, 7}},
                                           VisitCase{4, {11, 10, 8, 7, 5}}),
                         [](testing::TestParamInfo<VisitCase> const& info) {
                             // Gives test names like "max3".
                             return "max" + std::to_string(info.param.maxRegionCandidates);
                         });

// Maximum displacement 1000. The start cost of DBL_MAX and the empty offer map leave no usable
// place, so the box keeps growing.
TEST_F(EngineDesign, SearchBoxGrowsUntilItReachesTheMaximumDisplacement) {
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 0, 0, 40, 100);
    unsigned pin = d.builder.iopin("pin", 1801, 395);
    d.builder.net("n", {{int(cell), 0, 0}, {int(pin), 0, 0}});
    build(1000);
    ScriptedEngine& eng = engine();
    eng.origCost = DBL_MAX;
    d.algo->setNetBbox();
    eng.setBinAndSBinDemand();
    EXPECT_EQ(eng.run(cell), 0u);
    // First box [0, 1000] x [0, 790]: the two left columns. Grown by a bin per side, it reaches 900 from the
    // corner: the sbins not inside the first box are offered. Grown again it reaches 1800 and the search
    // ends.
    EXPECT_EQ(eng.numSearchBoxExtensions, 2u);
    // Sbins 1, 4, 7 and 10 (the middle column) appear twice. They are searched in the first box
    // and again after the first growth, which offers the middle and right columns. The left and
    // right columns appear once each: 8 + 8 = 16 visits.
    std::multiset<unsigned> seen(eng.visited.begin(), eng.visited.end());
    EXPECT_EQ(seen, (std::multiset<unsigned>{0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11}));
    EXPECT_EQ(eng.numRegionsSearched, 16u);
    // Nothing usable: the cell stays, and is reported failed.
    EXPECT_EQ(node(cell).xl(), 0);
    EXPECT_EQ(eng.failedNodes(), std::vector<unsigned>{cell});
    // Recomputing the demand also clears the search counters.
    eng.setBinAndSBinDemand();
    EXPECT_EQ(eng.numSearchBoxExtensions, 0u);
    EXPECT_EQ(eng.numRegionsSearched, 0u);
}

// corner is where the cell is moved before the call; init is its recorded initial place.
struct SearchCase {
    char const* name;
    char const* effort;
    int maxDisplace;
    Box<int> optBox;
    Point<int> corner, init;
    Box<int> expected;
};

void PrintTo(SearchCase const& c, std::ostream* os) {
    *os << c.name;
}

class SearchRegion : public EngineDesign, public ::testing::WithParamInterface<SearchCase> {};

// The box spans the cell's corner and that corner mirrored through the region's centre, then is
// clipped around the initial place. Example: region (100, 0)-(300, 100) has centre (200, 50), so
// the corner (0, 0) mirrors to (400, 100). The centre rounds down, so (-301 + 0) / 2 gives -151
// and (10, 10) mirrors to (-312, -110).
TEST_P(SearchRegion, SpansRegionCornerAndMirrorClippedAroundTheInitialPlace) {
    SearchCase const& c = GetParam();
    d.builder.rows(4, 200);
    unsigned cell = d.builder.cell("c", 0, 0, 40, 100);
    build(c.maxDisplace);
    node(cell).moveTo(c.corner.x, c.corner.y);
    node(cell).setInitPos(c.init);
    Box<int> box;
    engine({{"effort", c.effort}}).computeSearchRegion(node(cell), c.optBox, box);
    EXPECT_EQ(box, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchRegion,
                         ::testing::Values(SearchCase{"MirrorThroughTheRegionCentre",
                                                      "HIGH",
                                                      0,
                                                      Box<int>(100, 0, 300, 100),
                                                      {0, 0},
                                                      {0, 0},
                                                      Box<int>(0, 0, 400, 100)},
                                           SearchCase{"OddSumRoundsDown",
                                                      "HIGH",
                                                      0,
                                                      Box<int>(101, 0, 300, 100),
                                                      {0, 0},
                                                      {0, 0},
                                                      Box<int>(0, 0, 400, 100)},
                                           SearchCase{"NegativeOddSumRoundsDown",
                                                      "HIGH",
                                                      0,
                                                      Box<int>(-301, -100, 0, 0),
                                                      {10, 10},
                                                      {10, 10},
                                                      Box<int>(-312, -110, 10, 10)},
                                           SearchCase{"LowEffortClipsToTheBinHeight",
                                                      "LOW",
                                                      0,
                                                      Box<int>(1500, 0, 1600, 100),
                                                      {0, 0},
                                                      {0, 0},
                                                      Box<int>(0, 0, 900, 100)},
                                           SearchCase{"UltraEffortClipsToTheBinHeight",
                                                      "ULTRA",
                                                      0,
                                                      Box<int>(1500, 0, 1600, 100),
                                                      {0, 0},
                                                      {0, 0},
                                                      Box<int>(0, 0, 900, 100)},
                                           SearchCase{"HighEffortClipsToTheMaximumDisplacement",
                                                      "HIGH",
                                                      500,
                                                      Box<int>(1500, 0, 1600, 100),
                                                      {0, 0},
                                                      {0, 0},
                                                      Box<int>(0, 0, 500, 100)},
                                           SearchCase{"ClipToAPointInYKeepsTheBox",
                                                      "LOW",
                                                      0,
                                                      Box<int>(1500, 0, 1600, 100),
                                                      {0, 0},
                                                      {0, 1000},
                                                      Box<int>(0, 0, 3100, 100)},
                                           SearchCase{"EmptyClipInXKeepsTheBox",
                                                      "LOW",
                                                      0,
                                                      Box<int>(1500, 0, 1600, 100),
                                                      {0, 0},
                                                      {5000, 0},
                                                      Box<int>(0, 0, 3100, 100)}),
                         [](testing::TestParamInfo<SearchCase> const& info) {
                             // caseName turns the readable case name into a test name gtest
                             // accepts.
                             return test::caseName(info.param.name);
                         });

/// Sbins 5 (right column, row 1) and 7 (middle column, row 2) are as far from the region; 5 holds a big cell
/// without pins, 7 a small one with a pin.
class CandidateRegions : public EngineDesign {
protected:
    // Rows have sbins 0-2, 3-5, 6-8 and 9-11 from the bottom. The big cell sits in sbin 5 and the
    // small one in sbin 7; only the small cell has a net.
    void SetUp() override {
        d.builder.rows(4, 200);
        d.builder.cell("big", 1800, 100, 150, 100);
        unsigned small = d.builder.cell("small", 1000, 200, 20, 100);
        unsigned pin = d.builder.iopin("pin", 0, 0);
        d.builder.net("n", {{int(small), 0, 0}, {int(pin), 0, 0}});
        build();
    }
    // Optimal region is the point (1900, 350). The search box (950, 150)-(1850, 250) overlaps
    // sbins 4, 5, 7 and 8. Returns the bin indices in the order the engine lists them.
    std::vector<unsigned> regions(std::string const& effort, Box<int> const& prev = Box<int>()) {
        std::vector<RegionCandidate> list;
        engine({{"effort", effort}})
            .prepareCandidateRegions(list, Box<int>(1900, 350, 1900, 350), Box<int>(950, 150, 1850, 250),
                                     prev);
        std::vector<unsigned> ids;
        for (RegionCandidate const& r : list) ids.push_back(r.binIndex);
        return ids;
    }
};

// 5 and 7 are equally far. 5 has no pins, so it goes before 7.
TEST_F(CandidateRegions, NearestFirstTiesByPinDensityAtHighEffort) {
    EXPECT_EQ(regions("HIGH"), (std::vector<unsigned>{8, 5, 7, 4}));
}

// By cell area the 20-wide small cell makes 7 sparser than 5 with its 150-wide cell, so 7 comes
// first.
TEST_F(CandidateRegions, NearestFirstTiesByCellDensityAtOtherEfforts) {
    for (char const* effort : {"LOW", "MEDIUM", "ULTRA"})
        EXPECT_EQ(regions(effort), (std::vector<unsigned>{8, 7, 5, 4}));
}

// A previous box over x 900-1800 covers sbins 4 and 7, leaving 8 and 5. Widening it to 2000 covers
// all four, leaving nothing.
TEST_F(CandidateRegions, LaterPassOffersOnlySBinsNotInsideThePreviousBox) {
    EXPECT_EQ(regions("HIGH", Box<int>(900, 100, 1800, 300)), (std::vector<unsigned>{8, 5}));
    EXPECT_TRUE(regions("HIGH", Box<int>(900, 100, 2000, 300)).empty());
}

// Distances are gaps between each sbin box and the point (1900, 350). Sbin 8, (1800, 200)-(2000,
// 300), is 50 below it. Sbin 5 is 150 below. Sbin 7 is 100 left plus 50 below, 150. Sbin 4 is 100
// left plus 150 below, 250.
TEST_F(CandidateRegions, DistanceIsTheGapBetweenTheBoxes) {
    std::vector<RegionCandidate> list;
    engine().prepareCandidateRegions(list, Box<int>(1900, 350, 1900, 350), Box<int>(950, 150, 1850, 250),
                                     Box<int>());
    std::map<unsigned, int64_t> dist;
    for (RegionCandidate const& r : list) dist[r.binIndex] = r.dist;
    EXPECT_EQ(dist, (std::map<unsigned, int64_t>{{4, 250}, {5, 150}, {7, 150}, {8, 50}}));
}

struct ThinCase {
    unsigned maxRegionCandidates;
    std::size_t size, blocked;
};

void PrintTo(ThinCase const& c, std::ostream* os) {
    *os << "max " << c.maxRegionCandidates;
}

class RegionThinning : public EngineDesign, public ::testing::WithParamInterface<ThinCase> {};

// Six of the twelve sbins are fully blocked and the search box covers the whole die, so all twelve
// are candidates. Limits 1, 2 and 3 keep 6, 8 and 12 entries with 0, 2 and 6 of them blocked. At
// limit 1 only the six free sbins remain.
TEST_P(RegionThinning, LongListsLoseMostlyBlockedSBinsUntilShortEnough) {
    d.builder.rows(4, 200);
    d.builder.fixed("left", 0, 0, 900, 400);   // sbins 0, 3, 6, 9
    d.builder.fixed("low", 900, 0, 900, 200);  // sbins 1, 4
    build();
    ScriptedEngine& eng = engine();
    p.maxRegionCandidates = uint8_t(GetParam().maxRegionCandidates);
    std::vector<RegionCandidate> list;
    eng.prepareCandidateRegions(list, Box<int>(0, 0, 0, 0), Box<int>(0, 0, 2000, 400), Box<int>());
    std::size_t blocked = 0;
    // A blocked sbin is one with zero capacity.
    for (RegionCandidate const& r : list) blocked += d.algo->binMap(kSBin).getBin(r.binIndex).capacity() == 0;
    EXPECT_EQ(list.size(), GetParam().size);
    EXPECT_EQ(blocked, GetParam().blocked);
}

INSTANTIATE_TEST_SUITE_P(Limits, RegionThinning,
                         ::testing::Values(ThinCase{1, 6, 0}, ThinCase{2, 8, 2}, ThinCase{3, 12, 6}),
                         [](testing::TestParamInfo<ThinCase> const& info) {
                             return "max" + std::to_string(info.param.maxRegionCandidates);
                         });

struct UpdateCase {
    char const* name;
    char const* effort;
    double bestCost;
    uint16_t bestViolations;
    double cost;
    uint16_t violations;
    bool replaced;
};

void PrintTo(UpdateCase const& c, std::ostream* os) {
    *os << c.name;
}

class CandidateUpdate : public EngineDesign, public ::testing::WithParamInterface<UpdateCase> {};

// The candidate is {node, x, y, cost, violations, kick-out cells}. At HIGH and ULTRA only a lower
// cost wins, even with more violations. At LOW and MEDIUM fewer violations wins even at a higher
// cost, but not when the candidate has no location (DBL_MAX). An equal cost with equal violations
// never replaces.
TEST_P(CandidateUpdate, AcceptsByEffort) {
    UpdateCase const& c = GetParam();
    build();
    ScriptedEngine& eng = engine({{"effort", c.effort}});
    GlobalMoveCandidate best, candidate;
    best.cost = c.bestCost;
    best.violations = c.bestViolations;
    candidate = {7, 10, 20, c.cost, c.violations, {3, 4}};
    EXPECT_EQ(eng.updateCandidate(best, candidate), c.replaced);
    if (c.replaced) {
        EXPECT_EQ(best.nodeId, 7u);
        EXPECT_EQ(best.x, 10);
        EXPECT_EQ(best.y, 20);
        EXPECT_EQ(best.kickOutCells, (std::vector<unsigned>{3, 4}));
    } else {
        // A refused candidate leaves best's cost and empty kick-out list untouched.
        EXPECT_EQ(best.cost, c.bestCost);
        EXPECT_TRUE(best.kickOutCells.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateUpdate,
    ::testing::Values(UpdateCase{"HighCheaper", "HIGH", 10, 0, 5, 3, true},
                      UpdateCase{"HighFewerViolations", "HIGH", 10, 2, 20, 0, false},
                      UpdateCase{"UltraFewerViolations", "ULTRA", 10, 2, 20, 0, false},
                      UpdateCase{"LowFewerViolations", "LOW", 10, 2, 20, 0, true},
                      UpdateCase{"MediumFewerViolations", "MEDIUM", 10, 2, 20, 1, true},
                      UpdateCase{"LowFewerViolationsNoLocation", "LOW", 10, 2, DBL_MAX, 0, false},
                      UpdateCase{"LowEqualCost", "LOW", 10, 0, 10, 0, false}),
    [](testing::TestParamInfo<UpdateCase> const& info) { return test::caseName(info.param.name); });

// A fresh engine per effort starts with an empty failed list. Each cell is lifted before its
// candidate is applied.
TEST_F(EngineDesign, UnusableCandidatesAreAppliedAndRecordedAsFailed) {
    d.builder.rows(4, 200);
    unsigned a = d.builder.cell("a", 0, 0, 40, 100);
    unsigned b = d.builder.cell("b", 100, 0, 40, 100);
    build();
    for (char const* effort : {"LOW", "MEDIUM", "HIGH", "ULTRA"}) {
        ScriptedEngine& eng = engine({{"effort", effort}});
        eng.liftCell(node(a));
        // Even a DBL_MAX candidate is applied, and it is recorded as failed at every effort.
        eng.applyCandidate({a, 200, 100, DBL_MAX, 0, {}});
        eng.liftCell(node(b));
        eng.applyCandidate({b, 300, 200, 7, 1, {}});
        EXPECT_EQ(node(a).xl(), 200);
        EXPECT_EQ(node(b).yl(), 200);
        // A candidate with violations is recorded as failed only at LOW and MEDIUM.
        bool violationsFail = std::string(effort) == "LOW" || std::string(effort) == "MEDIUM";
        std::vector<unsigned> expected =
            violationsFail ? std::vector<unsigned>{a, b} : std::vector<unsigned>{a};
        EXPECT_EQ(eng.failedNodes(), expected) << effort;
    }
}

// The cost is the x gap plus the y gap to the box, zero inside or on its edge. For example, (350,
// 100) is 50 right and 100 below, giving 150; (-100, 500) is 200 left and 100 above, giving 300.
TEST_F(EngineDesign, EstimatedWirelengthIsTheManhattanDistanceToTheBox) {
    build();
    ScriptedEngine& eng = engine();
    Box<int> box(100, 200, 300, 400);
    EXPECT_EQ(eng.getEstHPWLCost(150, 300, box), 0);
    EXPECT_EQ(eng.getEstHPWLCost(100, 400, box), 0);
    EXPECT_EQ(eng.getEstHPWLCost(50, 300, box), 50);
    EXPECT_EQ(eng.getEstHPWLCost(350, 100, box), 150);
    EXPECT_EQ(eng.getEstHPWLCost(-100, 500, box), 300);
}

/// Eighteen rows of 180 sites: bins 2 by 2 of 900; a cell "other" in bin 0, "left" and "right" with one pin
/// each in bins 0 and 1, and the mover with three pins in bin 2.
class DensityCost : public EngineDesign {
protected:
    // Bin 0 holds "other" (90,000) and "left" (10,000); bin 1 holds "right" (10,000).
    void SetUp() override {
        d.builder.rows(18, 180);
        unsigned other = d.builder.cell("other", 0, 0, 900, 100);
        unsigned left = d.builder.cell("left", 0, 100, 100, 100);
        unsigned right = d.builder.cell("right", 1000, 0, 100, 100);
        mover = d.builder.cell("mover", 0, 1000, 100, 100);
        unsigned pin = d.builder.iopin("pin", 0, 0);
        d.builder.net("a", {{int(left), 50, 50}, {int(right), 50, 50}, {int(pin), 0, 0}});
        d.builder.net("b",
                      {{int(mover), 10, 50}, {int(mover), 20, 50}, {int(mover), 90, 50}, {int(pin), 0, 0}});
        (void)other;
        build();
        // Every density above none counts, in all four terms.
        PlaceMetrics& base = d.algo->lastPlaceMetrics(false);
        // Both grids' threshold lists are set to four zeros.
        for (int t = 0; t < 2; ++t) base.abuPerGamma[t] = base.apuPerGamma[t] = {0, 0, 0, 0};
    }
    unsigned mover = 0;
};

// Each term grows with added area over the cell area already in the bin, and 17 is the weight
// summed over four terms. Inside bin 0: 10,000 / 100,000 = 0.1. At x 801: 9,900 / 100,000 + 100 /
// 10,000 = 0.099 + 0.01. Bins touched with zero area add nothing.
TEST_F(DensityCost, BinsTheBoxOnlyTouchesAreLeftOut) {
    ScriptedEngine& eng = engine();
    // Bin 0 holds 100,000 of cell area, bin 1 10,000. The box [800, 900] x [800, 900] adds 10,000 to bin 0
    // and touches bins 1, 2 and 3 only along its edges; one unit further right it adds 9,900 and 100.
    EXPECT_NEAR(eng.getDensityCost(node(mover), 800, 800, kBin, true, false), 17 * 0.1, 1e-9);
    EXPECT_NEAR(eng.getDensityCost(node(mover), 801, 800, kBin, true, false), 17 * (0.099 + 0.01), 1e-9);
}

// Shortening the bin threshold list to two entries drops the other two terms, so the weights sum
// to 14 instead of 17.
TEST_F(DensityCost, ThresholdsTheFirstRecordDoesNotHoldAreNeverExceeded) {
    ScriptedEngine& eng = engine();
    // Only two percentages measured: the terms of weight 10 and 4 remain.
    d.algo->lastPlaceMetrics(false).abuPerGamma[kBin] = {0, 0};
    EXPECT_NEAR(eng.getDensityCost(node(mover), 800, 800, kBin, true, false), 14 * 0.1, 1e-9);
}

// The design is finished without the fixture's build step, so no placement metrics have been
// recorded before the cost is asked for.
TEST(DensityCostDeathTest, NeedsTheMetricsRecordOfThePlacementBeforeTheMove) {
    GlobalMoveDesign d;
    d.builder.rows(2, 20);
    unsigned cell = d.builder.cell("c", 0, 0, 20, 100);
    d.builder.finish();
    AlgoDB algo(d.db());
    algo.set();
    GlobalMoveParam p = d.param();
    ScriptedEngine eng(algo, p);
    EXPECT_DEATH(
        eng.getDensityCost(d.db().node(cell), 0, 0, kBin, true, true),
        "GlobalMoveCell:[0-9]+: .*Assertion `!history.empty\\(\\)' failed: the density cost needs the "
        "metrics record of the placement before the move");
}

// relative(n) is the pin density of n pins over 810 free sites, measured against the one pin
// already in each bin. Counted by position, offsets 10 and 20 put pins at x 860 and 870 in bin 0,
// and 90 puts one at 940 in bin 1. That gives 3 and 2 pins.
TEST_F(DensityCost, PinsAreAddedByOverlapShareOrByPosition) {
    ScriptedEngine& eng = engine();
    // At x 850 half the box lies in bin 0 and half in bin 1; each holds one pin of 810 free sites. Estimated,
    // round(1.5) = 2 pins go to each bin; counted, two pins lie in bin 0 and one in bin 1.
    auto relative = [](double pins) { return (pins / 810 - 1.0 / 810) / (1.0 / 810 + DBL_EPSILON); };
    EXPECT_DOUBLE_EQ(eng.getDensityCost(node(mover), 850, 0, kBin, false, true), 17 * 2 * relative(3));
    // Changed after engine() and seen by it.
    p.estimatePinDensity = false;
    EXPECT_DOUBLE_EQ(eng.getDensityCost(node(mover), 850, 0, kBin, false, true),
                     17 * (relative(3) + relative(2)));
}

// Asking for both cell and pin density gives the mean of the two single costs.
TEST_F(DensityCost, BothKindsAreAveraged) {
    ScriptedEngine& eng = engine();
    double cell = eng.getDensityCost(node(mover), 850, 0, kBin, true, false);
    double pins = eng.getDensityCost(node(mover), 850, 0, kBin, false, true);
    EXPECT_DOUBLE_EQ(eng.getDensityCost(node(mover), 850, 0, kBin, true, true), (cell + pins) / 2);
}

// The overload without a grid averages the enabled grids. With neither grid enabled it returns 0.
TEST_F(DensityCost, IsTheMeanOverTheChosenGrids) {
    ScriptedEngine& eng = engine();
    double bins = eng.getDensityCost(node(mover), 850, 0, kBin, true, true);
    double sbins = eng.getDensityCost(node(mover), 850, 0, kSBin, true, true);
    ASSERT_NE(bins, sbins);
    EXPECT_DOUBLE_EQ(eng.getDensityCost(node(mover), 850, 0, true, true), (bins + sbins) / 2);
    p.useSBinDensity = 0;
    EXPECT_DOUBLE_EQ(eng.getDensityCost(node(mover), 850, 0, true, true), bins);
    p.useBinDensity = 0;
    EXPECT_EQ(eng.getDensityCost(node(mover), 850, 0, true, true), 0);
}

// The macro fills bin 3, so it has no capacity and no cell area. Placing the cell there makes the
// cost infinite rather than finite.
TEST_F(EngineDesign, EmptyBinWithoutCapacityMakesTheDensityCostInfinite) {
    d.builder.rows(18, 180);
    d.builder.fixed("macro", 900, 900, 900, 900);  // the whole of bin 3
    unsigned cell = d.builder.cell("c", 0, 0, 100, 100);
    build();
    double cost = engine().getDensityCost(node(cell), 1000, 1000, kBin, true, false);
    EXPECT_TRUE(std::isinf(cost)) << cost;
}

/// Cells of one and two rows, none connected (so all at distance 0 from their region), and one far from its
/// net.
class TargetOrder : public EngineDesign {
protected:
    // Only "far" has a net, so only it is away from its region. "twin" matches "short" in size,
    // but its higher id breaks the tie.
    void SetUp() override {
        d.builder.rows(18, 180);
        shortCell = d.builder.cell("short", 0, 0, 50, 100);  // larger than tallA, not taller
        tallA = d.builder.cell("tallA", 100, 0, 20, 200);
        tallB = d.builder.cell("tallB", 200, 0, 30, 200);
        far = d.builder.cell("far", 300, 0, 10, 100);
        twin = d.builder.cell("twin", 400, 0, 50, 100);
        unsigned pin = d.builder.iopin("pin", 1700, 1700);
        d.builder.net("n", {{int(far), 0, 0}, {int(pin), 0, 0}});
        build();
        // Net boxes are needed before distances to optimal regions can be measured.
        d.algo->setNetBbox();
    }
    // Returns what reorderTargetNodes prints, for the given ordering option.
    std::string reorder(unsigned ordering) {
        ScriptedEngine& eng = engine({{"shuffleOrdering", std::to_string(ordering)}});
        return captured([&] { eng.reorderTargetNodes(); });
    }
    unsigned shortCell = 0, tallA = 0, tallB = 0, far = 0, twin = 0;
};

// Distance first puts "far" first. Height then puts the two 200-high cells ahead. Area puts tallB
// (30 wide) before tallA and ahead of nothing taller. Among the equal 100-high, 50-wide cells, the
// higher id goes first.
TEST_F(TargetOrder, ByDistanceFarthestFirstThenTallerThenLargerThenHigherId) {
    std::string out = reorder(1);
    EXPECT_EQ(out, "(I) sort cells by their distance to optimal regions\n");
    EXPECT_EQ(d.targets, (std::vector<unsigned>{far, tallB, tallA, twin, shortCell}));
}

// Reseeding with the same seed and then drawing the same first value shows that shuffling a
// one-entry list consumed no random number.
TEST_F(TargetOrder, ShuffleOfOneEntryDrawsNoRandomNumber) {
    srand(5);
    int first = rand();
    srand(5);
    ScriptedEngine& eng = engine({{"shuffleOrdering", "2"}});
    d.targets = {tallA};
    EXPECT_EQ(captured([&] { eng.reorderTargetNodes(); }), "(I) shuffle cells to random order\n");
    EXPECT_EQ(rand(), first);
    EXPECT_EQ(d.targets, std::vector<unsigned>{tallA});
}

// The shuffle must be a permutation of the movable node ids.
TEST_F(TargetOrder, ShuffleKeepsEveryTarget) {
    reorder(2);
    std::vector<unsigned> sorted = d.targets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, d.db().movableNodeIds());
}

// Orderings 0, 4 and 255 print nothing and keep the list in movable-id order.
TEST_F(TargetOrder, OtherOrderingsLeaveTheListAlone) {
    for (unsigned ordering : {0u, 4u, 255u}) {
        EXPECT_EQ(reorder(ordering), "");
        EXPECT_EQ(d.targets, d.db().movableNodeIds());
    }
}

// Bin 0 holds a (10,000), filler (70,000) and half of c (5,000), 85,000 in all. Bin 1 holds b
// (10,000) and the other half of c, 15,000. b in the sparser bin 1 comes first, and c ranks with
// bin 0.
TEST_F(EngineDesign, ByBinDensitySparsestFirst) {
    d.builder.rows(18, 180);
    unsigned a = d.builder.cell("a", 0, 0, 100, 100);
    unsigned filler = d.builder.cell("filler", 100, 0, 700, 100);
    unsigned b = d.builder.cell("b", 1000, 0, 100, 100);
    unsigned c = d.builder.cell("c", 850, 100, 100, 100);  // in bins 0 and 1: the denser counts
    build();
    ScriptedEngine& eng = engine({{"shuffleOrdering", "3"}});
    EXPECT_EQ(captured([&] { eng.reorderTargetNodes(); }), "(I) sort cells by bin density\n");
    EXPECT_EQ(d.targets, (std::vector<unsigned>{b, a, c, filler}));
}

}  // namespace
}  // namespace vexa
