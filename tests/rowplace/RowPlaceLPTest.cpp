#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

RowPlaceSolver const kWirelength(RowPlaceSolverEnum::MCF_WL);
RowPlaceSolver const kDisplacement(RowPlaceSolverEnum::MCF_DISP);

/// runLP over the window of rows rowL to rowH by a fresh driver, with the row lists built and sorted as the
/// driver does.
double solveWindow(AlgoDB& algo, RowPlaceParam const& param, unsigned rowL, unsigned rowH,
                   RowPlaceSolver const& solver) {
    RowPlace rp(&algo, param);
    rp.setRowNodes();
    rp.sortRowNodes(rowL, rowH);
    testing::internal::CaptureStdout();
    double v = rp.runLP(rowL, rowH, solver);
    testing::internal::GetCapturedStdout();
    return v;
}

std::string runQuietly(RowPlace& rp) {
    testing::internal::CaptureStdout();
    rp.run();
    return testing::internal::GetCapturedStdout();
}

TEST(RowPlaceLP, OrderKeepsTwoOverlappingCellsApartAtTheLeastDisplacement) {
    RowPlaceDesign d;
    d.builder.rows(1, 30);
    unsigned a = d.builder.cell("a", 100, 0, 30, 100);
    unsigned b = d.builder.cell("b", 110, 0, 20, 100);
    d.finish();
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement), 2.0);
    EXPECT_GE(d.db().node(b).xl() - d.db().node(a).xl(), 30);
    EXPECT_EQ(std::abs(d.db().node(a).xl() - 100) + std::abs(d.db().node(b).xl() - 110), 20);
    EXPECT_EQ(d.db().node(a).width(), 30);
    EXPECT_EQ(d.db().node(b).yl(), 0);
}

TEST(RowPlaceLP, FixedCellBetweenBoundsItsNeighboursToWholeSites) {
    // F covers 7.5 to 10.5 sites: its left neighbour (2 sites wide) may end no later than site 5 (5.5 cut
    // down), its right neighbour may start no earlier than site 11 (10.5 rounded up).
    RowPlaceDesign d;
    d.builder.rows(1, 30);
    unsigned a = d.builder.cell("a", 60, 0, 20, 100);
    unsigned f = d.builder.fixed("f", 75, 0, 30, 100);
    unsigned b = d.builder.cell("b", 100, 0, 20, 100);
    d.finish();
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement), 2.0);
    EXPECT_EQ(d.db().node(a).xl(), 50);
    EXPECT_EQ(d.db().node(b).xl(), 110);
    EXPECT_EQ(d.db().node(f).xl(), 75);
}

TEST(RowPlaceLP, FixedEndsBeyondTwoToTheTwentyFourRoundUpExactly) {
    // 2^25 + 1 units from the row's start: a float quotient would round to 2^25 and let the neighbour overlap
    // the fixed cell by one unit.
    int const site = 1024;
    RowPlaceDesign d(site, 8 * site);
    d.builder.rows(1, 33000);
    int const fixedEnd = (1 << 25) + 1;
    unsigned f = d.builder.fixed("f", fixedEnd - 4 * site, 0, 4 * site, 8 * site);
    unsigned b = d.builder.cell("b", fixedEnd - 2 * site - 1, 0, 2 * site, 8 * site);
    d.finish();
    ASSERT_NE(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement), DBL_MAX);
    EXPECT_GE(d.db().node(b).xl(), d.db().node(f).xh());
    EXPECT_EQ(d.db().node(b).xl(), (32768 + 1) * site);
}

TEST(RowPlaceLP, DisplacementIsMeasuredFromTheInitialPosition) {
    // Moved away earlier, the cell goes back to its initial site; the objective is what is left.
    RowPlaceDesign d;
    d.builder.rows(1, 40);
    unsigned c = d.builder.cell("c", 200, 0, 20, 100);
    unsigned w = d.builder.fixed("w", 230, 0, 20, 100);
    d.finish();
    d.db().node(c).moveTo(150, 0);
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement), 0.0);
    EXPECT_EQ(d.db().node(c).xl(), 200);
    // With the fixed cell over the initial site the cell stops next to it, one site short.
    d.db().node(w).moveTo(210, 0);
    d.db().node(c).moveTo(150, 0);
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement), 1.0);
    EXPECT_EQ(d.db().node(c).xl(), 190);
}

TEST(RowPlaceLP, NetsWithoutAWindowCellAndNetsTooLargeAreLeftOut) {
    RowPlaceDesign d;
    d.builder.rows(2, 50);
    unsigned a = d.builder.cell("a", 100, 0, 20, 100);
    unsigned f1 = d.builder.fixed("f1", 0, 0, 20, 100);
    unsigned f2 = d.builder.fixed("f2", 470, 0, 30, 100);
    unsigned b = d.builder.cell("b", 0, 100, 20, 100);
    unsigned c = d.builder.cell("c", 300, 100, 20, 100);
    unsigned p = d.builder.iopin("p", 400, 0);
    d.builder.net("pull", {{int(a), 0, 50}, {int(p), 0, 0}});
    d.builder.net("fixedOnly", {{int(f1), 0, 50}, {int(f2), 0, 50}});
    d.builder.net("large", {{int(a), 0, 50}, {int(b), 0, 50}, {int(c), 0, 50}});
    d.builder.net("otherRow", {{int(b), 0, 50}, {int(c), 0, 50}});
    d.finish();
    // Only "pull" counts; it closes to nothing with a at the pad.
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceDesign::param({{"ignoreNetSize", "3"}}), 0, 0, kWirelength), 0.0);
    EXPECT_EQ(d.db().node(a).xl(), 400);
    // With "large" counted, b at site 0 and the pad at site 40 hold the two spans to 40 sites at least.
    d.db().node(a).moveTo(100, 0);
    EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kWirelength), 40.0);
    EXPECT_EQ(d.db().node(b).xl(), 0);
    EXPECT_EQ(d.db().node(c).xl(), 300);
}

TEST(RowPlaceLP, AWindowOfFixedCellsOnlyMovesNothing) {
    RowPlaceDesign d;
    d.builder.rows(2, 30);
    unsigned f = d.builder.fixed("f", 15, 0, 40, 100);
    unsigned g = d.builder.fixed("g", 30, 0, 40, 100);
    unsigned c = d.builder.cell("c", 105, 100, 20, 100);
    d.builder.net("n", {{int(f), 0, 0}, {int(c), 0, 0}});
    d.finish();
    for (RowPlaceSolver const& s : {kWirelength, kDisplacement}) {
        EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, s), 0.0);
        EXPECT_EQ(d.db().node(f).xl(), 15);
        EXPECT_EQ(d.db().node(g).xl(), 30);
        EXPECT_EQ(d.db().node(c).xl(), 105);
    }
}

TEST(RowPlaceLP, AMultiRowCellGetsOneVariableSharedByItsRows) {
    // A two-row cell overlapped on its right in one row and on its left in the other: one position must
    // clear both neighbours.
    RowPlaceDesign d;
    d.builder.rows(2, 60);
    unsigned m = d.builder.cell("m", 300, 0, 40, 200);
    d.builder.cell("s0", 320, 0, 30, 100);
    d.builder.cell("s1", 280, 100, 30, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
    std::string out = runQuietly(rp);
    EXPECT_EQ(test::countOverlappedSites(d.db()), 0u) << out;
    EXPECT_EQ(d.db().node(m).yl(), 0);
    EXPECT_TRUE(rp.failedNodes().empty()) << out;
}

TEST(RowPlaceLP, ACellReachingBeyondItsWindowMovesOnlyWithStrategyTwo) {
    // Rows 1 and 2 lie in windows (0, 1) and (2, 3). The cell was moved off its initial site 20 and off the
    // grid; strategy 0 snaps it where it is, strategy 2 lets both windows bring it back.
    for (int strategy : {0, 2}) {
        RowPlaceDesign d;
        d.builder.rows(4, 50);
        unsigned m = d.builder.cell("m", 200, 100, 30, 200);
        d.db().params().checkPowerLine = false;
        d.finish();
        d.db().node(m).moveTo(105, 100);
        RowPlace rp(d.algo.get(),
                    RowPlaceDesign::param(
                        {{"solverType", "MCF_DISP"}, {"multiRowMovableStrategy", std::to_string(strategy)}}));
        std::string out = runQuietly(rp);
        EXPECT_EQ(d.db().node(m).xl(), strategy == 0 ? 100 : 200) << out;
        EXPECT_EQ(d.db().node(m).yl(), 100);
    }
}

TEST(RowPlaceLP, EveryFlowAlgorithmReachesTheSameOptimum) {
    auto solve = [](std::string const& algorithm, RowPlaceSolver const& s) {
        RowPlaceDesign d;
        test::generateDesign(d, 2, 60, 0.5, 0.0, 5, 3);
        d.finish();
        return solveWindow(*d.algo, RowPlaceDesign::param({{"minCostFlowSolver", algorithm}}), 0, 1, s);
    };
    for (RowPlaceSolver const& s : {kWirelength, kDisplacement}) {
        double const reference = solve("NETWORK_SIMPLEX", s);
        EXPECT_GT(reference, 0.0);
        // 7 names no algorithm and means network simplex.
        for (char const* algorithm : {"0", "1", "2", "3", "7"})
            EXPECT_EQ(solve(algorithm, s), reference) << algorithm << " " << std::string(s);
    }
}

TEST(RowPlaceLP, EnumeratedOptimaOfSmallRows) {
    // With outside, cells start beyond the row's ends and pins lie beyond their cells; the nets are held
    // inside the row where its cells can keep their pins there.
    for (bool outside : {false, true}) {
        unsigned infeasible = 0;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            for (bool displacement : {true, false}) {
                test::SmallRowProblem p(seed, outside);
                std::string const which = "seed " + std::to_string(seed) + (outside ? " outside" : "") +
                                          (displacement ? " displacement" : " wirelength");
                int64_t const best = p.bruteForce(displacement, false, true);
                std::vector<int> before;
                for (auto const& it : p.items) before.push_back(p.d.db().node(it.id).xl());
                double v =
                    solveWindow(*p.d.algo, RowPlaceParam(), 0, 0, displacement ? kDisplacement : kWirelength);
                if (best == INT64_MAX) {
                    ++infeasible;
                    EXPECT_EQ(v, DBL_MAX) << which;
                    for (std::size_t k = 0; k < before.size(); ++k)
                        EXPECT_EQ(p.d.db().node(p.items[k].id).xl(), before[k]) << which;
                    continue;
                }
                EXPECT_EQ(v, double(best)) << which;
                EXPECT_EQ(p.measure(displacement), best) << which;
                EXPECT_EQ(test::countOverlappedSites(p.d.db()), 0u) << which;
                EXPECT_EQ(test::countOffGrid(p.d.db()), 0u) << which;
                for (auto const& it : p.items) {
                    if (it.site != it.start) continue;  // placed from a row end
                    EXPECT_LE(std::abs(p.d.db().node(it.id).xl() / 10 - it.site), 5) << which;
                }
            }
        }
        EXPECT_GT(infeasible, 0u);
    }
}

TEST(RowPlaceLP, ACellWhoseInitialXLiesBeyondTheRowAreaIsPlacedAtItsNearestEnd) {
    // One row of 2,360 sites of width 1; the cell, 18 wide, starts where the alignment left it. Its
    // displacement pair once had to hold its initial x inside the row area.
    struct Case {
        int initialX, startX, placedX;
    };
    for (Case c : {Case{-3, -3, 0}, Case{-3, 40, 0}, Case{2400, 2342, 2342}, Case{2400, 1000, 2342}}) {
        RowPlaceDesign d(1, 16);
        d.builder.rows(1, 2360);
        unsigned const a = d.builder.cell("a", c.initialX, 0, 18, 16);
        d.finish();
        d.db().node(a).moveTo(c.startX, 0);
        EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kDisplacement),
                  double(std::abs(c.placedX - c.initialX)))
            << c.initialX << " " << c.startX;
        EXPECT_EQ(d.db().node(a).xl(), c.placedX) << c.initialX << " " << c.startX;
    }
}

TEST(RowPlaceLP, APinBeyondTheRowAreaCountsWhereItIs) {
    // A full row of two cells 10 sites wide; a pin 15 sites left of the first cell, or 15 sites right of the
    // second, lies outside the row area, where the net's variables were once bounded to lie.
    for (int offset : {-150, 250}) {
        RowPlaceDesign d;
        d.builder.rows(1, 20);
        unsigned const a = d.builder.cell("a", 0, 0, 100, 100);
        unsigned const b = d.builder.cell("b", 100, 0, 100, 100);
        // 25 sites between the pins either way.
        if (offset < 0) {
            d.builder.net("n", {{int(a), offset, 50}, {int(b), 0, 50}});
        } else {
            d.builder.net("n", {{int(a), 100, 50}, {int(b), offset, 50}});
        }
        d.finish();
        EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0, kWirelength), 25.0) << offset;
        EXPECT_EQ(d.db().node(a).xl(), 0) << offset;
        EXPECT_EQ(d.db().node(b).xl(), 100) << offset;
    }
}

TEST(RowPlaceLP, ARowHoldingMoreThanItsSitesHasNoSolutionAndMovesNothing) {
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    std::vector<unsigned> ids;
    for (int k = 0; k < 5; ++k) ids.push_back(d.builder.cell("c" + std::to_string(k), 30 * k, 0, 50, 100));
    unsigned spare = d.builder.cell("spare", 55, 100, 20, 100);
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param());
    rp.setRowNodes();
    rp.sortRowNodes(0, 1);
    testing::internal::CaptureStdout();
    double v = rp.runLP(0, 0, kDisplacement);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, DBL_MAX);
    EXPECT_NE(out.find("(W) no feasible placement for rows (0, 0): the LP has no solution\n"),
              std::string::npos)
        << out;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.db().node(ids[k]).xl(), 30 * k);
    // The failed window left no variables behind: the next one is solved in full.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rp.runLP(1, 1, kDisplacement), 0.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.db().node(spare).xl(), 50);

    RowPlace run(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
    EXPECT_DEATH(run.run(), "RowPlace:[0-9]+: void vexa::RowPlace::run\\(\\): Assertion `0' failed");
}

TEST(RowPlaceLP, AWindowOnTheListsOfEarlierWindowsIsTheWindowOfAFreshRecord) {
    // A record hands each window the lists its earlier windows left, of either kind and any size: the
    // window's bounds, feasibility and solution are those of a record that served no window before.
    auto freshRecord = [](PlaceDB const& db) {
        LpData data;
        data.vNodeVariable.assign(db.numNodes(), LpData::variable_type());
        data.vNetVariable.assign(db.nets().size(), LpData::variable_pair());
        data.vDispVariable.assign(db.numNodes(), LpData::variable_pair());
        return data;
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RowPlaceDesign d;
        test::generateDesign(d, 6, 80, 0.3 + 0.1 * seed, 0.1, seed, 3);
        d.finish();
        RowPlace rp(d.algo.get(), RowPlaceParam());
        rp.setRowNodes();
        LpData shared = freshRecord(d.db());
        std::mt19937 rng(seed);
        for (int k = 0; k < 16; ++k) {
            unsigned const rowL = unsigned(rng() % 6), rowH = std::min(5u, rowL + unsigned(rng() % 3));
            RowPlaceSolver const& s = rng() % 2 ? kWirelength : kDisplacement;
            std::string const which = "seed " + std::to_string(seed) + " window " + std::to_string(k);
            rp.sortRowNodes(rowL, rowH);
            LpData fresh = freshRecord(d.db());
            LpWindow reused(rp, shared, rowL, rowH, s);
            LpWindow alone(rp, fresh, rowL, rowH, s);
            ASSERT_EQ(reused.nodeIds(), alone.nodeIds()) << which;
            for (uint32_t id : alone.nodeIds()) {
                EXPECT_EQ(reused.lowerBound(id), alone.lowerBound(id)) << which;
                EXPECT_EQ(reused.upperBound(id), alone.upperBound(id)) << which;
            }
            EXPECT_EQ(reused.feasible(), alone.feasible()) << which;
            auto const status = alone.solve(MinCostFlowSolver(MinCostFlowSolverEnum::NETWORK_SIMPLEX));
            ASSERT_EQ(reused.solve(MinCostFlowSolver(MinCostFlowSolverEnum::NETWORK_SIMPLEX)), status)
                << which;
            EXPECT_EQ(reused.brokenNode(), alone.brokenNode()) << which;
            if (status == brindle::solvers::INFEASIBLE) continue;
            EXPECT_EQ(reused.objectiveValue(), alone.objectiveValue()) << which;
            for (uint32_t id : alone.nodeIds()) EXPECT_EQ(reused.site(id), alone.site(id)) << which;
        }
    }
}

TEST(RowPlaceLP, ExternalSolverKindsStopAtTheFirstWindow) {
    RowPlaceDesign d;
    d.builder.rows(3, 20, 30, 0);
    d.builder.cell("a", 30, 0, 30, 100);
    d.finish();
    for (char const* kind : {"LP_WL", "LP_DISP", "0", "1"}) {
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", kind}}));
        EXPECT_DEATH(rp.run(),
                     "RowPlaceLP:[0-9]+: double vexa::RowPlace::runLP\\(vexa::RowPlace::index_type, "
                     "vexa::RowPlace::index_type, const vexa::RowPlaceSolver&\\): Assertion `0' failed: "
                     "RegionAssign LP is not available without GUROBI for window \\(30,0,230,200\\)\n")
            << kind;
    }
}

}  // namespace
}  // namespace vexa
