#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "tests/support/Benchmarks.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

RowPlaceSolver const kWirelength(RowPlaceSolverEnum::MCF_WL);
RowPlaceSolver const kDisplacement(RowPlaceSolverEnum::MCF_DISP);

std::string runQuietly(RowPlace& rp) {
    testing::internal::CaptureStdout();
    rp.run();
    return testing::internal::GetCapturedStdout();
}

/// A legal generated design with every pin offset on a site, so that spans in sites are exact.
void legalDesign(RowPlaceDesign& d, unsigned seed, unsigned rows = 12, unsigned sites = 200) {
    test::generateDesign(d, rows, sites, 0.5, 0.3, seed);
    for (Pin& pin : d.db().pins()) pin.offset().x -= pin.offset().x % d.db().siteWidth();
    d.finish();
}

/// The legal design shifted off the site grid by up to four sites, one single-row cell in ten also moved a
/// row up or down where that row has room for it, then snapped to sites and rows as the placer's --align
/// does. Initial positions stay the legal ones.
void nearLegalAlignedDesign(RowPlaceDesign& d, unsigned seed, unsigned rows = 12, unsigned sites = 200) {
    legalDesign(d, seed, rows, sites);
    PlaceDB& db = d.db();
    std::mt19937 rng(seed);
    int const numRows = int(db.rows().size()), rh = db.rowHeight();
    std::vector<int64_t> used(db.rows().size(), 0);
    for (unsigned id : db.movableNodeIds())
        for (int r = db.node(id).yl() / rh; r < db.node(id).yh() / rh; ++r) used[r] += db.node(id).width();
    for (unsigned id : db.movableNodeIds()) {
        Node& node = db.node(id);
        int x = node.xl() + int(rng() % 81) - 40;
        int y = node.yl();
        if (node.height() == rh && rng() % 10 == 0) {
            int const from = y / rh, to = from + (rng() % 2 == 0 ? -1 : 1);
            if (to >= 0 && to < numRows && used[to] + node.width() <= db.row(to).width()) {
                used[from] -= node.width();
                used[to] += node.width();
                y = to * rh;
            }
        }
        node.moveTo(std::max(0, std::min(x, db.rowBbox().xh() - node.width())), y);
    }
    testing::internal::CaptureStdout();
    d.algo->alignNodeToNearestSites(true);
    testing::internal::GetCapturedStdout();
}

/// Whether every row of the window holds no more cell width than it has.
bool windowHasRoom(PlaceDB const& db, unsigned rowL, unsigned rowH) {
    for (unsigned r = rowL; r <= rowH; ++r) {
        Row const& row = db.row(r);
        int64_t used = 0;
        for (unsigned k = 0; k < db.numMovable() + db.numFixed(); ++k) {
            Node const& n = db.node(k);
            if (overlap(n.yl(), n.yh(), row.yl(), row.yh())) used += n.width();
        }
        if (used > row.width()) return false;
    }
    return true;
}

/// Movable cells lying wholly in rows rowL to rowH.
std::vector<unsigned> windowCells(PlaceDB const& db, unsigned rowL, unsigned rowH) {
    std::vector<unsigned> ids;
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        if (n.yl() >= db.row(rowL).yl() && n.yh() <= db.row(rowH).yh()) ids.push_back(id);
    }
    return ids;
}

/// Total displacement in sites of the window's cells from the reference x of each node.
int64_t displacementSites(PlaceDB const& db, std::vector<unsigned> const& cells,
                          std::vector<int> const& ref) {
    int64_t sum = 0;
    for (unsigned id : cells) sum += std::abs(db.node(id).xl() - ref[id]);
    return sum / db.siteWidth();
}

/// Total x span in sites of the nets of fewer than maxPins pins that reach a window cell, each pin taken
/// inside the row area (clamp false: as it stands).
int64_t netSpanSites(PlaceDB const& db, std::vector<unsigned> const& cells, unsigned maxPins, bool clamp) {
    std::vector<char> seen(db.nets().size(), 0);
    int64_t sum = 0;
    for (unsigned id : cells) {
        for (unsigned p : db.node(id).pins()) {
            unsigned const net = db.pin(p).netId();
            if (seen[net] || db.net(net).pins().size() >= maxPins) continue;
            seen[net] = 1;
            int lo = INT_MAX, hi = INT_MIN;
            for (unsigned q : db.net(net).pins()) {
                int x = db.pinPos(q).x;
                if (clamp) x = std::max(db.rowBbox().xl(), std::min(x, db.rowBbox().xh()));
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            sum += hi - lo;
        }
    }
    return sum / db.siteWidth();
}

std::vector<int> positions(PlaceDB const& db) {
    std::vector<int> xs;
    for (Node const& n : db.nodes()) xs.push_back(n.xl());
    return xs;
}

/// The driver's windows solved by runLP one at a time, each with every listed flow algorithm from the same
/// state (the last one's result is kept): the objectives agree, and equal the displacement or the net spans
/// measured on the result. Returns the number of windows.
unsigned checkLpWindows(AlgoDB& algo, RowPlaceSolver const& solver,
                        std::vector<std::string> const& algorithms) {
    PlaceDB& db = algo.placeDB();
    std::vector<std::unique_ptr<RowPlace>> rps;
    for (std::string const& a : algorithms) {
        rps.emplace_back(new RowPlace(&algo, RowPlaceDesign::param({{"minCostFlowSolver", a}})));
        rps.back()->setRowNodes();
    }
    std::vector<int> initial;
    for (Node const& n : db.nodes()) initial.push_back(n.initPos().x);
    unsigned const n = unsigned(db.rows().size()), numRows = 2;
    unsigned windows = 0;
    for (unsigned i = 0; i < n; i += numRows, ++windows) {
        unsigned const hi = std::min(i + numRows, n) - 1;
        std::vector<int> const before = positions(db);
        std::vector<double> values;
        for (auto& rp : rps) {
            for (Node& node : db.nodes()) node.moveTo(before[node.id()], node.yl());
            rp->sortRowNodes(i, hi);
            testing::internal::CaptureStdout();
            values.push_back(rp->runLP(i, hi, solver));
            testing::internal::GetCapturedStdout();
        }
        for (auto& rp : rps) rp->updateRowNodes(i, hi);
        for (std::size_t k = 1; k < values.size(); ++k)
            EXPECT_EQ(values[k], values[0]) << "window " << i << " " << algorithms[k];
        std::vector<unsigned> const cells = windowCells(db, i, hi);
        double const measured = solver.value() == RowPlaceSolverEnum::MCF_DISP
                                    ? double(displacementSites(db, cells, initial))
                                    : double(netSpanSites(db, cells, 1000, true));
        EXPECT_EQ(values.back(), measured) << "window " << i;
    }
    return windows;
}

/// runMcf over windows of numRows rows: each result is legal (counted per site) and its objective is the
/// displacement from where the window's cells stood, or the spans of all their nets.
void checkMcfWindows(AlgoDB& algo, RowPlaceSolver const& solver, unsigned numRows) {
    PlaceDB& db = algo.placeDB();
    RowPlace rp(&algo, RowPlaceParam());
    rp.setRowNodes();
    unsigned const n = unsigned(db.rows().size());
    for (unsigned i = 0; i < n; i += numRows) {
        unsigned const hi = std::min(i + numRows, n) - 1;
        std::vector<int> const before = positions(db);
        rp.sortRowNodes(i, hi);
        testing::internal::CaptureStdout();
        double const v = rp.runMcf(i, hi, solver);
        std::string const out = testing::internal::GetCapturedStdout();
        ASSERT_NE(v, DBL_MAX) << "window " << i << "\n" << out;
        std::vector<unsigned> const cells = windowCells(db, i, hi);
        double const measured = solver.value() == RowPlaceSolverEnum::MCF_DISP
                                    ? double(displacementSites(db, cells, before))
                                    : double(netSpanSites(db, cells, UINT32_MAX, false));
        EXPECT_EQ(v, measured) << "window " << i;
    }
    EXPECT_EQ(test::countOverlappedSites(db), 0u);
    EXPECT_EQ(test::countOffGrid(db), 0u);
}

TEST(RowPlaceLPEndToEnd, DisplacementAfterAlignLeavesNoOverlapAndEveryCellOnASite) {
    for (unsigned seed : {1u, 2u, 3u}) {
        RowPlaceDesign d;
        nearLegalAlignedDesign(d, seed);
        ASSERT_GT(test::countOverlappedSites(d.db()), 0u);
        for (unsigned r = 0; r < d.db().rows().size(); r += 2)
            ASSERT_TRUE(windowHasRoom(d.db(), r, r + 1)) << r;
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
        std::string out = runQuietly(rp);
        EXPECT_EQ(test::countOverlappedSites(d.db()), 0u) << "seed " << seed;
        EXPECT_EQ(test::countOffGrid(d.db()), 0u) << "seed " << seed;
        EXPECT_TRUE(rp.failedNodes().empty()) << out;
        EXPECT_NE(out.find("placement statistics (RowPlace MCF_DISP)"), std::string::npos) << out;
        ASSERT_EQ(d.algo->placeMetrics().size(), 1u);
    }
}

TEST(RowPlaceLPEndToEnd, DisplacementMovesNothingOnALegalDesign) {
    RowPlaceDesign d;
    legalDesign(d, 4);
    std::vector<int> const before = positions(d.db());
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
    runQuietly(rp);
    EXPECT_EQ(positions(d.db()), before);
}

TEST(RowPlaceLPEndToEnd, WirelengthKeepsALegalDesignLegalAndHpwlNotHigher) {
    for (unsigned seed : {1u, 2u, 3u}) {
        RowPlaceDesign d;
        legalDesign(d, seed);
        int64_t const before = test::plainHpwl(d.db());
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_WL"}}));
        std::string out = runQuietly(rp);
        EXPECT_EQ(test::countOverlappedSites(d.db()), 0u) << seed;
        EXPECT_EQ(test::countOffGrid(d.db()), 0u) << seed;
        EXPECT_TRUE(rp.failedNodes().empty()) << out;
        EXPECT_LT(test::plainHpwl(d.db()), before) << seed;
        for (Node const& n : d.db().nodes()) EXPECT_EQ(n.yl(), n.initPos().y);
    }
}

TEST(RowPlaceLPEndToEnd, EveryFlowAlgorithmGivesTheMeasuredObjectiveInEveryWindow) {
    std::vector<std::string> const algorithms = {"CYCLE_CANCELING", "CAPACITY_SCALING", "COST_SCALING",
                                                 "NETWORK_SIMPLEX"};
    for (RowPlaceSolver const& s : {kDisplacement, kWirelength}) {
        RowPlaceDesign d;
        nearLegalAlignedDesign(d, 5, 6, 120);
        EXPECT_EQ(checkLpWindows(*d.algo, s, algorithms), 3u);
        EXPECT_EQ(test::countOverlappedSites(d.db()), 0u) << std::string(s);
    }
}

TEST(RowPlaceLPEndToEnd, MinCostFlowWindowsOfTwoAndEightRows) {
    for (unsigned numRows : {2u, 8u}) {
        RowPlaceDesign nearLegal;
        nearLegalAlignedDesign(nearLegal, 6);
        checkMcfWindows(*nearLegal.algo, kDisplacement, numRows);
        // The wirelength windows keep the order they are given: they start from a legal placement.
        RowPlaceDesign legal;
        legalDesign(legal, 6);
        int64_t const before = test::plainHpwl(legal.db());
        checkMcfWindows(*legal.algo, kWirelength, numRows);
        EXPECT_LT(test::plainHpwl(legal.db()), before) << numRows;
    }
}

class LpIbm01Isu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string aux = test::benchmarkFile("ibm01_isu/ibm01.aux");
        if (aux.empty()) GTEST_SKIP() << test::missingBenchmark("ibm01_isu/ibm01.aux");
        readBookshelf(aux, db);
        algo.reset(new AlgoDB(db));
        algo->set();
        testing::internal::CaptureStdout();
        algo->reportStats();
        testing::internal::GetCapturedStdout();
    }
    bool legal() {
        testing::internal::CaptureStdout();
        bool ok = algo->checkLegalPlacement(true, false, false);
        testing::internal::GetCapturedStdout();
        return ok;
    }
    PlaceDB db;
    std::unique_ptr<AlgoDB> algo;
};

TEST_F(LpIbm01Isu, WirelengthWindowsLowerHpwlByTheirMeasuredSpans) {
    ASSERT_TRUE(legal());
    int64_t const before = test::plainHpwl(db);
    EXPECT_EQ(checkLpWindows(*algo, kWirelength, {"NETWORK_SIMPLEX"}), 48u);
    EXPECT_LT(test::plainHpwl(db), before);
    EXPECT_TRUE(legal());
    EXPECT_EQ(test::countOverlappedSites(db), 0u);
}

TEST_F(LpIbm01Isu, DisplacementMovesNothingOnTheLegalPlacementAndRepairsAShiftedOne) {
    std::vector<int> const legalX = positions(db);
    RowPlace still(algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
    runQuietly(still);
    EXPECT_EQ(positions(db), legalX);

    std::mt19937 rng(7);
    for (unsigned id : db.movableNodeIds()) {
        Node& node = db.node(id);
        int const x = node.xl() + int(rng() % 9) - 4;
        node.moveTo(std::max(db.rowBbox().xl(), std::min(x, db.rowBbox().xh() - node.width())), node.yl());
    }
    ASSERT_GT(test::countOverlappedSites(db), 0u);
    RowPlace rp(algo.get(), RowPlaceDesign::param({{"solverType", "MCF_DISP"}}));
    std::string out = runQuietly(rp);
    EXPECT_TRUE(rp.failedNodes().empty()) << out;
    EXPECT_TRUE(legal());
    EXPECT_EQ(test::countOverlappedSites(db), 0u);
}

}  // namespace
}  // namespace vexa
