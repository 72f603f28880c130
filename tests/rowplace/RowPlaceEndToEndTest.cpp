/*
 * End-to-end tests of RowPlace on generated designs and on the ibm01 benchmark. Each test builds a
 * design, calls finish() to set up its AlgoDB before constructing RowPlace, runs the placer with
 * stdout captured, then checks the result. The checks cover overlaps, site-grid alignment, failed
 * nodes, rows kept and the log text. The legal-design suite runs solver types 4 to 7, and only
 * types 4 and 6 must strictly lower HPWL.
 */
#include <gtest/gtest.h>

#include "tests/rowplace/RowPlaceFixture.h"
#include "tests/support/Benchmarks.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

// Captures everything run() prints so that tests can search the log and attach it to failure
// messages.
std::string runQuietly(RowPlace& rp) {
    testing::internal::CaptureStdout();
    rp.run();
    return testing::internal::GetCapturedStdout();
}

class LegalDesign : public ::testing::TestWithParam<int> {};

TEST_P(LegalDesign, StaysLegalAndWirelengthModesDoNotRaiseHpwl) {
    for (unsigned seed : {1u, 2u, 3u}) {
        RowPlaceDesign d;
        test::generateDesign(d, 12, 200, 0.6, 0.3, seed);
        d.finish();
        ASSERT_EQ(test::countOverlaps(d.db()), 0u);
        int64_t before = test::plainHpwl(d.db());
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", std::to_string(GetParam())}}));
        std::string out = runQuietly(rp);
        EXPECT_EQ(test::countOverlaps(d.db()), 0u) << "seed " << seed;
        EXPECT_EQ(test::countOffGrid(d.db()), 0u) << "seed " << seed;
        EXPECT_TRUE(rp.failedNodes().empty()) << out;
        EXPECT_EQ(out.find("overlap detected"), std::string::npos) << out;
        // Row placement moves cells only along x, so each node keeps its initial y.
        for (Node const& n : d.db().nodes()) EXPECT_EQ(n.yl(), n.initPos().y);
        int64_t after = test::plainHpwl(d.db());
        if (GetParam() == 4 || GetParam() == 6) {
            EXPECT_LT(after, before) << "seed " << seed;
        }
        // A single run must add exactly one placement metrics record.
        ASSERT_EQ(d.algo->placeMetrics().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(DpKinds, LegalDesign, ::testing::Values(4, 5, 6, 7));

TEST(NearLegalDesign, DisplacementPassRemovesOverlapsWhereRowsHaveRoom) {
    for (int solverType : {5, 7}) {
        RowPlaceDesign d;
        test::generateDesign(d, 12, 200, 0.5, 0.3, 11, 3);
        d.finish();
        ASSERT_GT(test::countOverlaps(d.db()), 0u);
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", std::to_string(solverType)}}));
        std::string out = runQuietly(rp);
        EXPECT_EQ(test::countOverlaps(d.db()), 0u) << solverType;
        EXPECT_EQ(out.find("failed cells"), std::string::npos) << out;
    }
}

TEST(NearLegalDesign, CrowdedRowsReportTheirFailedCells) {
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    for (int k = 0; k < 5; ++k)
        d.builder.cell("c" + std::to_string(k), 30 * k, 0, 50, 100);  // 25 sites in 20
    d.finish();
    RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", "DP_DISP_PRUNED"}}));
    std::string out = runQuietly(rp);
    // An infeasible window is reported rather than aborting, so the run still reaches its summary
    // line.
    EXPECT_NE(out.find("no feasible placement for rows (0, 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("overlap detected at row 0"), std::string::npos) << out;
    EXPECT_NE(out.find("RowPlace finished with"), std::string::npos) << out;
    EXPECT_FALSE(rp.failedNodes().empty());
}

TEST(Benchmark, Ibm01WirelengthModeLowersHpwlAndStaysLegal) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    PlaceDB db;
    readBookshelf(aux, db);
    AlgoDB algo(db);
    algo.set();
    testing::internal::CaptureStdout();
    algo.reportStats();
    // The statistics report is discarded.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(test::countOverlaps(db), 0u);
    int64_t before = test::plainHpwl(db);
    // Default parameters are expected to lower HPWL.
    RowPlace rp(&algo, RowPlaceParam());
    std::string out = runQuietly(rp);
    EXPECT_LT(test::plainHpwl(db), before);
    EXPECT_EQ(test::countOverlaps(db), 0u);
    EXPECT_TRUE(rp.failedNodes().empty()) << out;
    testing::internal::CaptureStdout();
    // AlgoDB's own legality checker confirms the result, and its report is shown only on failure.
    bool legal = algo.checkLegalPlacement(true, false, false);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(legal) << report;
}

}  // namespace
}  // namespace vexa
