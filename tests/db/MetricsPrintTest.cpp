/*
 * Checks the text that placement and benchmark metric records print to stdout, capturing the
 * output of each print call. Placement records are appended through AlgoDB::lastPlaceMetrics.
 * Their print shows each cost with its improvement over the first record, and converts database
 * units into rows, sites and microns from the design parameters. A benchmark record prints only
 * the blocks whose stats flag is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"

namespace vexa {
namespace {

// Improvement is the percent drop from base to value: (90, 100) gives (100 - 90) / 100 * 100 = 10.
// A zero base with a nonzero value gives minus infinity. Values of order 1e-17 give 0, while a
// base of 1e-3 is still divided by.
TEST(MetricsPrintTest, GetImprove) {
    PlaceMetrics m;
    EXPECT_EQ(m.getImprove(0, 0), 0);
    EXPECT_EQ(m.getImprove(1e-17, -1e-17), 0);
    EXPECT_NEAR(m.getImprove(90, 100), 10, 1e-9);
    EXPECT_NEAR(m.getImprove(110, 100), -10, 1e-9);
    EXPECT_EQ(m.getImprove(5, 0), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(m.getImprove(0, 1e-3), 100, 1e-9);
}

/// Two movable cells over two rows; the parameters are set by hand because nothing runs set().
class MetricsPrintFixture : public ::testing::Test {
protected:
    // Site width 2 and row height 10. With dbUnitPerUm = 2, 20 database units print as 2 rows and
    // 10 um.
    MetricsPrintFixture() : builder(2, 10) {
        builder.rows(2, 50);
        builder.cell("a", 0, 0, 4, 10);
        builder.cell("b", 10, 0, 4, 10);
        builder.finish();
        builder.db().params().dbUnitPerUm = 2;
    }
    std::string printed(AlgoDB const& algo, PlaceMetrics const& m) {
        testing::internal::CaptureStdout();
        m.print(algo);
        return testing::internal::GetCapturedStdout();
    }
    test::DesignBuilder builder;
};

TEST_F(MetricsPrintFixture, PrintsTheRecordAgainstTheFirstOne) {
    // The first value of each pair labels a per-gamma entry, so four values print as 2%, 5%, 10%
    // and 20%.
    builder.db().params().abuGammas = {{2, 10}, {5, 4}, {10, 2}, {20, 1}};
    AlgoDB algo(builder.db());
    // The first appended record is the baseline. Its unset fields stay zero, which yields the
    // 0.00% and -inf% figures below.
    PlaceMetrics& base = algo.lastPlaceMetrics(true);
    base.hpwlFast = 1000;
    base.hpwlSlow = 1000;
    base.shpwlFast = 500;
    base.abu[1] = 0.25;
    PlaceMetrics& m = algo.lastPlaceMetrics(true);
    ASSERT_EQ(algo.placeMetrics().size(), 2u);
    // totalDisp 30 is 3 rows and 30 / 2 = 15 sites. Averaged over the two movable cells it is 15,
    // which is 1.5 rows and 7.5 um.
    m.maxDisp = 20;
    m.totalDisp = 30;
    m.hpwlFast = 900;
    m.hpwlSlow = 1100;
    m.ignoredNetsHpwl = 40;
    m.shpwlFast = 500;
    m.abu[0] = 0;
    m.abuPerGamma[0] = {0.97, 0.95, 0.92, 0.88};
    m.abu[1] = 0.5;
    m.ppr = 0.125;
    m.pprPerGamma = {1, 0.5, 0.25, 0.125};
    // ASBU 0.5 against 0.25 gives -100%, and PPR against a zero baseline gives -inf. sHPWL prints
    // in um unconverted. ASBU has no per-gamma values, so its list is empty.
    EXPECT_EQ(
        printed(algo, algo.lastPlaceMetrics(false)),
        "(I) Max displacement cost = 2 rows (10 um), average displacement cost = 1.5 rows (7.5 um), total "
        "displacement cost = 3 rows (15 sites)\n"
        "(I) Fast HPWL cost = 900 db (450 um) (10.00% imp.)\n"
        "(I) Slow HPWL cost = 1100 db (550 um) (-10.00% imp.)\n"
        "(I) Fast sHPWL cost = 500 um (0.00% imp.)\n"
        "(I) Slow sHPWL cost = 0 um (0.00% imp.)\n"
        "(I) ABU = 2%:0.97 5%:0.95 10%:0.92 20%:0.88 (overall = 0) (0.00% imp.)\n"
        "(I) ASBU = (overall = 0.5) (-100.00% imp.)\n"
        "(I) APU = (overall = 0) (0.00% imp.)\n"
        "(I) ASPU = (overall = 0) (0.00% imp.)\n"
        "(I) PPR = 2%:1 5%:0.5 10%:0.25 20%:0.125 (overall = 0.125) (-inf% imp.)\n"
        "(I) Ignored Nets HPWL cost = 40 db (20 um)\n");
}

// A lone record is its own baseline, so every figure shows 0.00%, and one gamma pair gives exactly
// one per-gamma entry.
TEST_F(MetricsPrintFixture, FirstRecordShowsNoImprovementAndOneEntryPerPair) {
    builder.db().params().abuGammas = {{10, 1}};
    AlgoDB algo(builder.db());
    PlaceMetrics& m = algo.lastPlaceMetrics(true);
    m.hpwlFast = 77;
    m.hpwlSlow = 78;
    m.shpwlFast = 3.5;
    m.shpwlSlow = 4.5;
    m.abu[0] = 0.5;
    m.abuPerGamma[0] = {1.25};
    m.apu[0] = 0.75;
    m.apuPerGamma[0] = {0.5};
    std::string out = printed(algo, m);
    EXPECT_NE(out.find("(I) ABU = 10%:1.25 (overall = 0.5) (0.00% imp.)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(I) APU = 10%:0.5 (overall = 0.75) (0.00% imp.)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(I) Fast HPWL cost = 77 db (38.5 um) (0.00% imp.)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(I) Slow sHPWL cost = 4.5 um (0.00% imp.)\n"), std::string::npos) << out;
}

// true appends a default record and returns it, while false returns the last one without
// appending.
TEST(MetricsPrintTest, LastPlaceMetricsAppendsDefaultRecords) {
    test::DesignBuilder builder(2, 10);
    builder.rows(1, 10);
    AlgoDB algo(builder.finish());
    PlaceMetrics& a = algo.lastPlaceMetrics(true);
    a.name = "first";
    PlaceMetrics& b = algo.lastPlaceMetrics(true);
    EXPECT_EQ(b.name, "");
    EXPECT_TRUE(b.abuPerGamma[0].empty());
    EXPECT_EQ(b.cpuTimes.wall, 0);
    EXPECT_EQ(b.cpuTimes.user, 0);
    EXPECT_EQ(&algo.lastPlaceMetrics(false), &algo.placeMetrics().back());
    EXPECT_EQ(algo.placeMetrics().front().name, "first");
}

BenchMetrics filledBench() {
    BenchMetrics b;
    b.designName = "toy";
    b.lefUnit = 1000;
    b.defUnit = 2000;
    b.numMacro = 1;
    b.numNodes = 10;
    b.numMovable = 6;
    b.numFixed = 2;
    b.numIOPin = 2;
    b.numMultiRowMovable = 1;
    b.numNets = 5;
    b.numRows = 3;
    b.numPins = 14;
    b.numPlaceBlockages = 0;
    b.siteWidth = 120;
    b.rowHeight = 2000;
    b.dieArea.set(0, 0, 1200, 6000);
    b.rowBbox.set(0, 0, 1080, 6000);
    b.movableUtil = 0.625;
    return b;
}

std::string printed(BenchMetrics const& b) {
    testing::internal::CaptureStdout();
    b.print();
    return testing::internal::GetCapturedStdout();
}

TEST(MetricsPrintTest, BenchRecordPrintsTheFilledParts) {
    BenchMetrics b = filledBench();
    // With neither stats flag set, nothing is printed.
    EXPECT_EQ(printed(b), "");
    EXPECT_EQ(b.dieArea.xl(), 0);
    // A default box holds the largest int as xl and the smallest as yh, so dieArea and rowBbox get
    // real coordinates only through the set calls in filledBench.
    EXPECT_EQ(BenchMetrics().dieArea.xl(), 2147483647);
    EXPECT_EQ(BenchMetrics().rowBbox.yh(), -2147483647 - 1);

    b.initPlaceDBStats = true;
    EXPECT_EQ(printed(b),
              "(I) design name = toy\n"
              "(I) lef unit = 1000\n"
              "(I) def unit = 2000\n"
              "(I) number of macros = 1\n"
              "(I) number of nodes = 10 (movable 6, fixed 2, io 2)\n"
              "(I) number of multirow nodes = 1\n"
              "(I) number of nets = 5\n"
              "(I) number of rows = 3\n"
              "(I) number of pin connections = 14\n"
              "(I) number of placement blockages = 0\n"
              "(I) site dimensions = (120, 2000)\n"
              "(I) die dimensions = (0, 0, 1200, 6000)\n"
              "(I) row dimensions = (0, 0, 1080, 6000)\n"
              "(I) utilization = 0.625\n");

    // These warning lines were absent from the previous output and appear once the counts are set.
    b.numIgnoredNet = 3;
    b.numDuplicateNet = 2;
    std::string out = printed(b);
    EXPECT_NE(out.find("(W) # ingored nets = 3 (nets belong to the same cells)\n(W) # duplicate nets = 2\n"),
              std::string::npos)
        << out;
}

// Only the algorithm block prints. Bin sizes also show in sites of 120 by 2000 from filledBench:
// 1080 / 120 = 9 by 1, and 1200 / 120 = 10 by 6000 / 2000 = 3. The um value is maxDisplaceUm as
// given.
TEST(MetricsPrintTest, BenchRecordAlgorithmPartAlone) {
    BenchMetrics b = filledBench();
    b.initAlgoDBStats = true;
    b.binDimension[0] = 10;
    b.binDimension[1] = 3;
    b.binSize[0] = 1080;
    b.binSize[1] = 2000;
    b.sbinDimension[0] = 1;
    b.sbinDimension[1] = 3;
    b.sbinSize[0] = 1200;
    b.sbinSize[1] = 6000;
    b.numSubRows = 4;
    b.numBinRows = 7;
    b.maxDisplace = 3000;
    b.maxDisplaceUm = 1.5;
    b.targetUtil = 0.9;
    b.targetPinUtil = 0.45;
    b.targetPPR = 0.5;
    EXPECT_EQ(printed(b),
              "(I) bin dimensions = 10x3 (9x1 sites)\n"
              "(I) sbin dimensions = 1x3 (10x3 sites)\n"
              "(I) number of sub rows = 4\n"
              "(I) number of bin rows = 7\n"
              "(I) max displacement = 3000 (1.5 um)\n"
              "(I) target utilization = 0.9\n"
              "(I) target pin utilization = 0.45\n"
              "(I) target PPR = 0.5\n");
}

}  // namespace
}  // namespace vexa
