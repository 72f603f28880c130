#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "vexa/rowplace/RowPlaceMcf.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

RowPlaceSolver const kWirelength(RowPlaceSolverEnum::MCF_WL);
RowPlaceSolver const kDisplacement(RowPlaceSolverEnum::MCF_DISP);

/// runMcf over rows rowL to rowH of a driver whose lists are built and sorted as the driver does; the
/// window's report lines are kept in out.
double solveWindow(RowPlace& rp, unsigned rowL, unsigned rowH, RowPlaceSolver const& solver,
                   std::string* out = nullptr) {
    rp.setRowNodes();
    rp.sortRowNodes(rowL, rowH);
    testing::internal::CaptureStdout();
    double v = rp.runMcf(rowL, rowH, solver);
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return v;
}

TEST(RowPlaceMcf, OverlappingCellsEndAWholeWidthApart) {
    RowPlaceDesign d;
    d.builder.rows(1, 40);
    unsigned a = d.builder.cell("a", 100, 0, 30, 100);
    unsigned b = d.builder.cell("b", 120, 0, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 0, kDisplacement), 1.0);
    EXPECT_GE(d.db().node(b).xl() - d.db().node(a).xl(), 30);
    // The lists follow the moved cells.
    EXPECT_EQ(rp.rowNodes()[0][1].span.low, d.db().node(b).xl());
}

TEST(RowPlaceMcf, CountsOfAWindow) {
    RowPlaceDesign d;
    d.builder.rows(3, 40);
    unsigned a = d.builder.cell("a", 0, 100, 30, 100);
    unsigned m = d.builder.cell("m", 100, 100, 30, 200);
    unsigned f = d.builder.fixed("f", 200, 100, 30, 100);
    unsigned below = d.builder.cell("below", 300, 0, 30, 200);
    unsigned p = d.builder.iopin("p", 0, 0);
    d.builder.net("n0", {{int(a), 0, 0}, {int(m), 0, 0}, {int(p), 0, 0}});
    d.builder.net("n1", {{int(m), 10, 0}, {int(f), 0, 0}});
    d.builder.net("n2", {{int(below), 0, 0}, {int(p), 0, 0}});
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    rp.sortRowNodes(1, 2);
    for (RowPlaceSolver const& s : {kWirelength, kDisplacement}) {
        McfData data(s, 41);
        rp.prepareMcfProblem(1, 2, data);
        // a, m, f and the cell from below in row 1 (m's element in row 2 is no first visit).
        EXPECT_EQ(data.numCells, 4u);
        EXPECT_EQ(data.numNeighborPairs, 3u);
        EXPECT_EQ(data.numNetPairs, s.value() == RowPlaceSolverEnum::MCF_WL ? 3u : 0u);
        EXPECT_EQ(data.numPinArcs, s.value() == RowPlaceSolverEnum::MCF_WL ? 10u : 0u);
        EXPECT_EQ(data.numDispPairs, s.value() == RowPlaceSolverEnum::MCF_DISP ? 4u : 0u);
        EXPECT_EQ(data.window, Box<int>(0, 100, 400, 300));
        rp.constructMcfGraph(1, 2, data);
        EXPECT_EQ(lemon::countNodes(data.graph), int(data.numVars() + 1));
        // n1 has no pin off the window's cells: no arcs to the anchor.
        int const netAnchorArcs = s.value() == RowPlaceSolverEnum::MCF_WL ? 2 * 2 : 0;
        EXPECT_EQ(lemon::countArcs(data.graph), int(data.numPinArcs + data.numNeighborPairs + netAnchorArcs +
                                                    2 * data.numCells + 4 * data.numDispPairs));
        EXPECT_EQ(data.mNodeVarMap.size(), 4u);
    }
}

TEST(RowPlaceMcf, ACellStartingBelowTheWindowKeepsItsPlace) {
    RowPlaceDesign d;
    d.builder.rows(3, 40);
    unsigned m = d.builder.cell("m", 100, 0, 30, 200);
    unsigned s = d.builder.cell("s", 110, 100, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 1, 2, kDisplacement), 2.0);
    EXPECT_EQ(d.db().node(m).xl(), 100);
    EXPECT_EQ(d.db().node(s).xl(), 130);
}

TEST(RowPlaceMcf, AFixedNeighbourOffTheSiteGridIsClearedByWholeSitesAndStays) {
    // The fixed cell ends at 2.5 sites, so its right neighbour may start at site 3 at the earliest.
    for (int fixedX : {0, 5}) {
        RowPlaceDesign d;
        d.builder.rows(1, 40);
        unsigned f = d.builder.fixed("f", fixedX, 0, 25 - fixedX, 100);
        unsigned a = d.builder.cell("a", 20, 0, 20, 100);
        d.finish();
        RowPlace rp(d.algo.get(), RowPlaceDesign::param());
        EXPECT_EQ(solveWindow(rp, 0, 0, kDisplacement), 1.0) << fixedX;
        EXPECT_EQ(d.db().node(a).xl(), 30) << fixedX;
        EXPECT_EQ(d.db().node(f).xl(), fixedX) << fixedX;
        EXPECT_EQ(d.db().node(f).xh(), 25) << fixedX;
    }
}

TEST(RowPlaceMcf, ALegalWindowMovesNothingInDisplacementMode) {
    RowPlaceDesign d;
    test::generateDesign(d, 4, 80, 0.6, 0.3, 3);
    d.finish();
    std::vector<int> before;
    for (Node const& n : d.db().nodes()) before.push_back(n.xl());
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 3, kDisplacement), 0.0);
    for (Node const& n : d.db().nodes()) EXPECT_EQ(n.xl(), before[n.id()]);
}

TEST(RowPlaceMcf, ANetOfWindowCellsOnlyIsBoundedByItsPinsAlone) {
    RowPlaceDesign d;
    d.builder.rows(1, 40, 100, 0);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned b = d.builder.cell("b", 400, 0, 30, 100);
    d.builder.net("n", {{int(a), 0, 50}, {int(b), 0, 50}});
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 0, kWirelength), 2.0);
    EXPECT_EQ(d.db().node(b).xl() - d.db().node(a).xl(), 20);
}

TEST(RowPlaceMcf, PinsThatCannotReachTheRowAreaStillMeet) {
    // Within five sites of their places, a's pin (11 sites right of it) can reach sites 41 to 46 and b's (21
    // sites right of it) 41 to 51, all beyond the area's end at site 40: the two pins can meet, at a span of
    // 0. Counted from the area's end, the span could not drop below 1.
    RowPlaceDesign d;
    d.builder.rows(1, 40);
    unsigned a = d.builder.cell("a", 350, 0, 50, 100);
    unsigned b = d.builder.cell("b", 250, 0, 50, 100);
    d.builder.net("n", {{int(a), 110, 50}, {int(b), 210, 50}});
    d.finish(50);
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 0, kWirelength), 0.0);
    EXPECT_EQ(d.db().node(a).xl() + 110, d.db().node(b).xl() + 210);
}

TEST(RowPlaceMcf, CellsAndPinsBeyondTheRowAreaHaveAPlacement) {
    // A cell 18 sites wide whose initial x lies beyond the row area, where the alignment left it; or a full
    // row of a and b with a pin beyond an end of the row.
    struct Case {
        char const* name;
        int initialX, startX;        ///< of a
        int pinOffsetA, pinOffsetB;  ///< on the net between a and b, when there is b
        double value;
    };
    for (Case c : {Case{"initial x left of the area", -30, 0, 0, 0, 0},
                   Case{"initial x right of the area", 2400, 2180, 0, 0, 0},
                   Case{"pin left of the area", 0, 0, -150, 0, 15 + 18},
                   Case{"pin right of the area", 0, 0, 0, 250, 18 + 25}}) {
        bool const wirelength = c.pinOffsetA != 0 || c.pinOffsetB != 0;
        RowPlaceDesign d;
        d.builder.rows(1, wirelength ? 28 : 236);
        unsigned const a = d.builder.cell("a", c.initialX, 0, 180, 100);
        if (wirelength) {
            unsigned const b = d.builder.cell("b", 180, 0, 100, 100);
            d.builder.net("n", {{int(a), c.pinOffsetA, 50}, {int(b), c.pinOffsetB, 50}});
        }
        d.finish();
        d.db().node(a).moveTo(c.startX, 0);
        RowPlace rp(d.algo.get(), RowPlaceDesign::param());
        EXPECT_EQ(solveWindow(rp, 0, 0, wirelength ? kWirelength : kDisplacement), c.value) << c.name;
        EXPECT_EQ(d.db().node(a).xl(), c.startX) << c.name;
    }
}

TEST(RowPlaceMcf, TwoFixedNeighboursAreNotOrdered) {
    // Fixed cells stay whatever their order: one inside another, or two abutting off the site grid, pinned to
    // their sites, could not be ordered. The movable cell has all it needs where it stands.
    struct Case {
        char const* name;
        int x1, w1, x2, w2;
    };
    for (Case c : {Case{"nested", 0, 100, 50, 30}, Case{"abutting off the grid", 5, 10, 15, 10}}) {
        RowPlaceDesign d;
        d.builder.rows(1, 40);
        d.builder.fixed("f1", c.x1, 0, c.w1, 100);
        d.builder.fixed("f2", c.x2, 0, c.w2, 100);
        unsigned const m = d.builder.cell("m", 200, 0, 50, 100);
        d.finish();
        RowPlace rp(d.algo.get(), RowPlaceDesign::param());
        EXPECT_EQ(solveWindow(rp, 0, 0, kDisplacement), 0.0) << c.name;
        EXPECT_EQ(d.db().node(m).xl(), 200) << c.name;
    }
}

TEST(RowPlaceMcf, ObjectivesBeyondTheRangeOfInt) {
    // Thirty nets from a cell to pads far right: each spans about 10^8 sites, 3 * 10^9 in all.
    RowPlaceDesign d(1, 10);
    d.builder.rows(1, 100);
    unsigned const c = d.builder.cell("c", 0, 0, 10, 10);
    std::vector<unsigned> pads;
    for (int k = 0; k < 30; ++k) pads.push_back(d.builder.iopin("p" + std::to_string(k), 100000000, 0));
    for (int k = 0; k < 30; ++k)
        d.builder.net("n" + std::to_string(k), {{int(c), 0, 0}, {int(pads[k]), 0, 0}});
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 0, kWirelength), 30.0 * (100000000 - 90));
    EXPECT_EQ(d.db().node(c).xl(), 90);
}

TEST(RowPlaceMcf, EnumeratedOptimaOfSmallRows) {
    unsigned solved = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (bool displacement : {true, false}) {
            test::SmallRowProblem p(seed);
            // The fixed cell is a variable here, pinned: its nets count as they stand.
            int64_t const best = p.bruteForce(displacement, true);
            // Without a legal placement the potentials may leave a cell beyond the maximum displacement,
            // which stops the program.
            if (best == INT64_MAX) continue;
            ++solved;
            RowPlace rp(p.d.algo.get(), RowPlaceDesign::param());
            double v = solveWindow(rp, 0, 0, displacement ? kDisplacement : kWirelength);
            EXPECT_EQ(v, double(best)) << "seed " << seed << (displacement ? " displacement" : " wirelength");
            EXPECT_EQ(p.measure(displacement, true), best) << seed;
            EXPECT_EQ(test::countOverlappedSites(p.d.db()), 0u) << seed;
        }
    }
    EXPECT_GT(solved, 40u);
}

TEST(RowPlaceMcf, AnIllegalResultIsRolledBack) {
    // x sits between the rows' bottom edges: it has no variable and the constraints do not see it, but the
    // check of the window does.
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned x = d.builder.cell("x", 100, 50, 30, 100);
    unsigned a = d.builder.cell("a", 110, 0, 30, 100);
    unsigned b = d.builder.cell("b", 130, 0, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    std::string out;
    EXPECT_EQ(solveWindow(rp, 0, 0, kDisplacement, &out), DBL_MAX);
    EXPECT_NE(out.find("detect 1 overlapping pairs of cells"), std::string::npos) << out;
    EXPECT_EQ(d.db().node(x).xl(), 100);
    EXPECT_EQ(d.db().node(a).xl(), 110);
    EXPECT_EQ(d.db().node(b).xl(), 130);
    for (NodeMapElement const& e : rp.rowNodes()[0]) EXPECT_EQ(e.span.low, d.db().node(e.nodeId).xl());
}

TEST(RowPlaceMcf, AWindowWithoutVariablesHasNothingToSolve) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned x = d.builder.cell("x", 105, 50, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_EQ(solveWindow(rp, 0, 1, kDisplacement), 0.0);
    EXPECT_EQ(d.db().node(x).xl(), 105);
}

TEST(RowPlaceMcf, TwoFirstVisitsOfOneNodeStop) {
    RowPlaceDesign d;
    d.builder.rows(1, 50);
    unsigned m = d.builder.fixed("m", 100, 0, 200, 100);
    Macro macro;
    macro.name = "M";
    macro.obs["metal1"] = {Box<int>(0, 0, 50, 100), Box<int>(100, 0, 200, 100)};
    d.db().setNodeMacro(m, d.db().addMacro(macro));
    d.db().blockingLayers().insert("metal1");
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_DEATH(solveWindow(rp, 0, 0, kDisplacement),
                 "RowPlaceMcf:[0-9]+: .*Assertion `pdata.mNodeVarMap.insert\\(std::make_pair\\( "
                 "rp.getMapElementId\\(element\\), var \\) \\).second' failed");
}

TEST(RowPlaceMcf, AnUnsortedRowStops) {
    RowPlaceDesign d;
    d.builder.rows(1, 50);
    d.builder.cell("right", 300, 0, 30, 100);
    d.builder.cell("left", 0, 0, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    McfData data(kDisplacement, 51);
    EXPECT_DEATH(
        rp.prepareMcfProblem(0, 0, data),
        "RowPlaceMcf:[0-9]+: .*Assertion `boost::algorithm::is_sorted\\(this->vRowNode->begin\\(\\), "
        "this->vRowNode->end\\(\\), CompareByNodeInitPosX\\(rp\\)\\)' failed");
}

TEST(RowPlaceMcf, PotentialsThatCouldOverflowStop) {
    // A million sites give M = 1000001; 800 cells with their displacement pairs are 2400 variables.
    RowPlaceDesign d(1, 10);
    d.builder.rows(1, 1000000);
    for (int k = 0; k < 800; ++k) d.builder.cell("c" + std::to_string(k), 10 * k, 0, 5, 10);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    EXPECT_DEATH(
        solveWindow(rp, 0, 0, kDisplacement),
        "Assertion `largeNumber <= std::numeric_limits<coordinate_type>::max\\(\\)/"
        "\\(coordinate_type\\)pdata.numVars\\(\\)' failed: potential overflow detected with M = 1000001 "
        "for 2400 variables");
}

}  // namespace
}  // namespace vexa
