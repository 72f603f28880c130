// Region assignment over whole designs, checked from the positions alone: every movable cell ends in a bin
// row of its window, on a row and inside one sub row of every row it spans, and where every window was
// feasible no bin row holds more cell width than it has sites.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/regionassign/RegionAssignFixture.h"
#include "tests/support/Benchmarks.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

/// The window of each movable cell as the run will see it: the one holding the sbin of its centre.
std::vector<Box<int>> windowsOf(AlgoDB const& algo, int width, int height) {
    PlaceDB const& db = algo.placeDB();
    Box<int> const& area = db.rowBbox();
    std::vector<Box<int>> out(db.numNodes());
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        Bin const& sbin =
            algo.getBin(kSBin, int((int64_t(n.xl()) + n.xh()) >> 1), int((int64_t(n.yl()) + n.yh()) >> 1));
        int64_t x = area.xl() + (int64_t(sbin.box().xl()) - area.xl()) / width * width;
        int64_t y = area.yl() + (int64_t(sbin.box().yl()) - area.yl()) / height * height;
        out[id] = Box<int>(int(x), int(y), int(std::min<int64_t>(x + width, area.xh())),
                           int(std::min<int64_t>(y + height, area.yh())));
    }
    return out;
}

/// Runs region assignment with windows of width x height and checks the result.
void assignAndCheck(AlgoDB& algo, int width, int height, std::string const& maxNumBinRows,
                    bool expectFeasible) {
    PlaceDB const& db = algo.placeDB();
    std::vector<Box<int>> windows = windowsOf(algo, width, height);
    RegionAssign ra(&algo, test::RegionDesign::param({{"width", std::to_string(width)},
                                                      {"height", std::to_string(height)},
                                                      {"maxNumBinRows", maxNumBinRows}}));
    testing::internal::CaptureStdout();
    ra.run();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(out.find(" #sites and 0 failed windows\n"), std::string::npos) << out;

    unsigned outside = 0, offRows = 0;
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        Box<int> const& w = windows[id];
        outside += !(n.xl() >= w.xl() && n.xh() <= w.xh() && n.yl() >= w.yl() && n.yh() <= w.yh());
        offRows += !test::inSubRows(algo, n);
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(offRows, 0u);
    if (expectFeasible) {
        EXPECT_TRUE(ra.failedNodes().empty()) << out;
        EXPECT_EQ(out.find("fail to find feasible solution"), std::string::npos) << out;
    }
    if (ra.failedNodes().empty()) {
        unsigned overfull = 0;
        for (test::BinRowLoad const& l : test::binRowLoads(algo)) overfull += l.used > l.capacity;
        EXPECT_EQ(overfull, 0u);
    }
}

TEST(RegionAssignEndToEnd, AGlobalPlacementOfARealDesign) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    PlaceDB db;
    std::string error;
    ASSERT_TRUE(readBookshelf(aux, db, error)) << error;
    ASSERT_EQ(db.numMovable(), 12028u);
    AlgoDB algo(db);
    algo.set();
    testing::internal::CaptureStdout();
    algo.alignNodeToNearestSites(true);
    testing::internal::GetCapturedStdout();
    // Windows of 5 by 44 sbins (the sbins are 9 rows wide and one row high) and 24 candidates per cell: each
    // window has a feasible assignment.
    int const sbinW = algo.binSize(kSBin, kX), sbinH = algo.binSize(kSBin, kY);
    assignAndCheck(algo, 5 * sbinW, 44 * sbinH, "24", true);
}

/// Rows of 200 sites of 10, 10 high (sbins 90 by 10), two macros, and cells of 2 to 8 sites crowded around
/// a few points, off the sites and rows (500 cells fill the rows to about half).
AlgoDB& randomDesign(test::RegionDesign& d, uint32_t seed, int numCells = 500) {
    uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 7;
    auto next = [&](unsigned n) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return int(state % n);
    };
    d.builder.rows(30, 200);
    d.builder.fixed("m0", 300 + 10 * next(50), 30, 300, 60);
    d.builder.fixed("m1", 1200 + 10 * next(30), 180, 200, 70);
    int const spots[][2] = {{400, 100}, {1500, 150}, {900, 250}};
    for (int i = 0; i < numCells; ++i) {
        int w = 10 * (2 + next(7));
        int const* s = spots[next(3)];
        int x = s[0] + next(700) - 350, y = s[1] + next(140) - 70;
        d.builder.cell("c" + std::to_string(i), std::max(0, std::min(x, 2000 - w)),
                       std::max(0, std::min(y, 290)), w, 10);
    }
    return d.finish();
}

TEST(RegionAssignEndToEnd, RandomCrowdedDesignsInWindowsOfSbins) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RegionDesign d(10, 10);
        AlgoDB& algo = randomDesign(d, seed);
        // Windows of 4 by 15 sbins, and one window, with and without a limit on the candidates.
        if (seed % 2)
            assignAndCheck(algo, 360, 150, "6", false);
        else
            assignAndCheck(algo, 2147483647, 2147483647, "4294967295", false);
    }
}

TEST(RegionAssignEndToEnd, WindowsThatWouldCutSbinsTakeWholeSbins) {
    // Windows of 350 by 145 units over sbins of 90 by 10 would share sbins, and with them cells and bin rows,
    // with their neighbours; they are widened to 360 by 150.
    for (uint32_t seed = 5; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RegionDesign d(10, 10);
        AlgoDB& algo = randomDesign(d, seed, 300);
        std::vector<Box<int>> windows = windowsOf(algo, 360, 150);
        RegionAssign ra(&algo, test::RegionDesign::param({{"width", "350"}, {"height", "145"}}));
        testing::internal::CaptureStdout();
        ra.run();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(out.find(" #sites and 0 failed windows\n"), std::string::npos) << out;
        PlaceDB const& db = algo.placeDB();
        unsigned outside = 0;
        for (unsigned id : db.movableNodeIds()) {
            Node const& n = db.node(id);
            Box<int> const& w = windows[id];
            outside += !(n.xl() >= w.xl() && n.xh() <= w.xh() && n.yl() >= w.yl() && n.yh() <= w.yh());
        }
        EXPECT_EQ(outside, 0u);
        // Every window is feasible, and so is the whole.
        EXPECT_TRUE(ra.failedNodes().empty()) << out;
        unsigned overfull = 0;
        for (test::BinRowLoad const& l : test::binRowLoads(algo)) overfull += l.used > l.capacity;
        EXPECT_EQ(overfull, 0u);
    }
}

}  // namespace
}  // namespace vexa
