/*
 * Tests AlgoDB's statistics, centred on computeAbuCost, which averages the largest values over
 * given top percentages and charges each average above a target by its weight. computeAbuCost is
 * checked by hand, against a reference partial sort over random pools with infinities and NaNs,
 * and on empty input. Fixtures with one cell per row check the targets reportStatsKernel derives
 * or keeps, the capacity filter of getAbuCellDensity, and getAbuPinPairRatio against a scan of
 * neighbouring cells. The last tests check the cached metrics and printed blocks of
 * reportPlaceStats and reportStats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"

namespace vexa {
namespace {

// Pairs of (percentage of the largest values, weight): the top 2% weigh 10, the top 5% weigh 4,
// the top 10% weigh 2 and the top 20% weigh 1.
std::vector<std::pair<int, int>> const kGammas = {{2, 10}, {5, 4}, {10, 2}, {20, 1}};

/// An AlgoDB over a design that has a few rows and no cells; computeAbuCost reads nothing of it.
class AbuCostTest : public ::testing::Test {
protected:
    AbuCostTest() : builder(1, 10) {
        builder.rows(1, 10);
        builder.finish();
        algo.reset(new AlgoDB(builder.db()));
    }
    test::DesignBuilder builder;
    std::unique_ptr<AlgoDB> algo;
};

TEST_F(AbuCostTest, PenaltyChargesEachAverageAboveTheTarget) {
    // Top 2 at 1.8, the next 3 at 0.3, the rest 0: averages 1.8, 0.9, 0.45, 0.225 over the top 2, 5, 10, 20.
    std::vector<double> values(100, 0.0);
    values[0] = values[1] = 1.8;
    values[2] = values[3] = values[4] = 0.3;
    // Shuffled so that the result cannot depend on input order.
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    // A stale entry shows that perGamma is cleared before the four averages are written.
    std::vector<double> perGamma = {42};
    double penalty = algo->computeAbuCost(kGammas, 0.9, perGamma, values);
    // Only the top 2% average is above 0.9: 1.8 / 0.9 - 1 = 1 at weight 10, divided by the total
    // weight 10 + 4 + 2 + 1 = 17.
    EXPECT_DOUBLE_EQ(penalty, 10.0 / 17);
    ASSERT_EQ(perGamma.size(), 4u);
    EXPECT_DOUBLE_EQ(perGamma[0], 1.8);
    EXPECT_DOUBLE_EQ(perGamma[1], 0.9);
    EXPECT_DOUBLE_EQ(perGamma[2], 0.45);
    EXPECT_DOUBLE_EQ(perGamma[3], 0.225);
    // The 20 largest lead the list, largest first.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 20, std::greater<double>()));
    // These checks show that computeAbuCost reordered values in place.
    EXPECT_EQ(values[0], 1.8);
    EXPECT_EQ(values[4], 0.3);
}

/// computeAbuCost's figures by its plain steps over a heap sort of the largest values.
double referenceAbuCost(std::vector<std::pair<int, int>> const& gammas, double target,
                        std::vector<double>& perGamma, std::vector<double> values) {
    // The count of the top p percent of values, rounded up and capped at the list size; for 7
    // values and p = 10 it is ceil(0.7) = 1. The product is taken in 64 bits.
    auto top = [&](int p) {
        return std::min(std::size_t(std::ceil(double(int64_t(p) * int64_t(values.size())) / 100)),
                        values.size());
    };
    // kGammas lists its percentages in ascending order, so the last one sets how many values need
    // sorting.
    std::size_t kmax = top(gammas.back().first);
    std::partial_sort(values.begin(), values.begin() + std::ptrdiff_t(kmax), values.end(),
                      std::greater<double>());
    perGamma.clear();
    double weights = 0, penalty = 0;
    for (auto const& g : gammas) {
        double sum = 0;
        // The min keeps k inside the sorted prefix of kmax values.
        std::size_t k = std::min(top(g.first), kmax);
        for (std::size_t j = 0; j < k; ++j) sum += values[j];
        // With no values, k is 0 and the average is 0 / 0, a NaN.
        perGamma.push_back(sum / double(k));
        weights += g.second;
        double over = perGamma.back() / target - 1;
        // A NaN or an average at or below the target adds nothing, since the comparison is false
        // for both.
        if (over > 0) penalty += g.second * over;
    }
    return penalty / weights;
}

// Compares bit patterns, so NaN matches NaN and 0.0 differs from -0.0.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameFigures(double penalty, std::vector<double> const& perGamma, double refPenalty,
                       std::vector<double> const& refPerGamma, std::string const& what) {
    EXPECT_TRUE(sameBits(penalty, refPenalty)) << what << ": " << penalty << " != " << refPenalty;
    ASSERT_EQ(perGamma.size(), refPerGamma.size()) << what;
    for (std::size_t i = 0; i < perGamma.size(); ++i)
        EXPECT_TRUE(sameBits(perGamma[i], refPerGamma[i]))
            << what << " entry " << i << ": " << perGamma[i] << " != " << refPerGamma[i];
}

TEST_F(AbuCostTest, SameFiguresAsAHeapSortOfTheLargestValues) {
    double const inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Value pools: ties by the hundred, signed zeros, the largest double, infinities, and NaNs that leave
    // the values unordered.
    std::vector<std::vector<double>> pools = {{0.25, 0.5, 0.75, 1.0, 1.25},
                                              {0.0, -0.0, 0.1, 0.3},
                                              {DBL_MAX, 0.0, 0.9, 1e-300},
                                              {inf, 2.0, 0.0, 3.5},
                                              {nan, 0.5, inf, 0.0}};
    std::mt19937 rng(5);
    for (std::size_t p = 0; p < pools.size(); ++p) {
        // Sizes run from empty up to 333, so the top counts run from 0 to ceil(66.6) = 67.
        for (std::size_t n : {0, 1, 7, 50, 333}) {
            for (int variant = 0; variant < 3; ++variant) {
                std::vector<double> values;
                for (std::size_t i = 0; i < n; ++i) {
                    // v is drawn from the pool; variant 0 pushes it unchanged so ties stay exact,
                    // the other variants scale it by 1 + r / 7 with r under 1000, and NaNs are
                    // never scaled.
                    double v = pools[p][std::size_t(rng()) % pools[p].size()];
                    // Spread values besides the ties.
                    values.push_back(variant == 0 || std::isnan(v) ? v : v * (1 + double(rng() % 1000) / 7));
                }
                std::vector<double> perGamma, refPerGamma;
                // The reference takes values by copy, so both calls see the same list.
                double refPenalty = referenceAbuCost(kGammas, 0.9, refPerGamma, values);
                double penalty = algo->computeAbuCost(kGammas, 0.9, perGamma, values);
                expectSameFigures(penalty, perGamma, refPenalty, refPerGamma,
                                  "pool " + std::to_string(p) + " n " + std::to_string(n));
            }
        }
    }
}

TEST_F(AbuCostTest, TopCountRoundsUp) {
    std::vector<double> values = {0.1, 0.7, 0.3, 0.9, 0.2, 0.5, 0.4};
    std::vector<double> perGamma;
    // 10% of 7 values rounds up to one value, the 0.9; against 0.45 that gives 0.9 / 0.45 - 1 = 1
    // at weight 1.
    double penalty = algo->computeAbuCost({{10, 1}}, 0.45, perGamma, values);
    ASSERT_EQ(perGamma.size(), 1u);
    EXPECT_DOUBLE_EQ(perGamma[0], 0.9);
    EXPECT_DOUBLE_EQ(penalty, 1.0);
}

TEST_F(AbuCostTest, NoValuesGiveNaNAveragesAndNoPenalty) {
    std::vector<double> values;
    std::vector<double> perGamma;
    EXPECT_EQ(algo->computeAbuCost(kGammas, 0.9, perGamma, values), 0);
    ASSERT_EQ(perGamma.size(), 4u);
    // Each average is 0 / 0, and a NaN never exceeds the target, so the penalty stays 0.
    for (double v : perGamma) EXPECT_TRUE(std::isnan(v));
}

/// Nine rows of 90 sites (site width 1, row height 10): one 90x90 bin and nine sbins, one per row; cell i
/// sits alone in row i, so the density of sbin i is the cell's width / 90.
class StatsFixture : public ::testing::Test {
protected:
    StatsFixture() : builder(1, 10) {}
    // A width of 0 leaves that row empty.
    PlaceDB& build(std::vector<int> const& widths) {
        builder.rows(9, 90);
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (widths[i] > 0) builder.cell("c" + std::to_string(i), 0, int(i) * 10, widths[i], 10);
        return builder.finish();
    }
    AlgoDB& setUp() {
        algo.reset(new AlgoDB(builder.db()));
        algo->set();
        return *algo;
    }
    test::DesignBuilder builder;
    std::unique_ptr<AlgoDB> algo;
};

TEST_F(StatsFixture, DerivedTargetHalvesTheTopSixtyPercent) {
    // The nine sbin densities are 1, 0.8, 0.5, 0.4, 0.2, 0.1, 0, 0 and 0.
    build({90, 72, 45, 36, 18, 9});
    builder.db().params().targetPinUtil = 0.75;
    AlgoDB& a = setUp();
    ASSERT_EQ(a.binMap(kBin).size(), 1u);
    ASSERT_EQ(a.binMap(kSBin).size(), 9u);
    a.reportStatsKernel();
    // sbins: top 5 of 9 are 1, 0.8, 0.5, 0.4, 0.2; the single bin has no top set and adds nothing.
    BenchMetrics const& bench = builder.db().benchMetrics();
    // The top five average 2.9 / 5 = 0.58, and half of that, 0.29, becomes the target in both the
    // record and the parameters.
    EXPECT_DOUBLE_EQ(bench.targetUtil, 0.29);
    EXPECT_DOUBLE_EQ(builder.db().params().targetUtil, 0.29);
    EXPECT_DOUBLE_EQ(bench.targetPinUtil, 0.75);
    EXPECT_DOUBLE_EQ(builder.db().params().targetPinUtil, 0.75);
    // With no pin-pair target given, 0.5 is filled in.
    EXPECT_DOUBLE_EQ(bench.targetPPR, 0.5);
    EXPECT_DOUBLE_EQ(builder.db().params().targetPPR, 0.5);
    EXPECT_TRUE(bench.initAlgoDBStats);
    EXPECT_EQ(bench.binDimension[0], 1u);
    EXPECT_EQ(bench.binDimension[1], 1u);
    EXPECT_EQ(bench.binSize[0], 90);
    EXPECT_EQ(bench.sbinDimension[1], 9u);
    EXPECT_EQ(bench.sbinSize[1], 10);
    EXPECT_EQ(bench.numSubRows, a.numSubRows());
    EXPECT_EQ(bench.numBinRows, a.numBinRows());
    EXPECT_EQ(bench.maxDisplace, builder.db().params().maxDisplace);
}

TEST_F(StatsFixture, GivenTargetsAreKeptAndNothingIsRecomputed) {
    build({90, 45});
    PlaceDBParams& p = builder.db().params();
    p.targetUtil = 0.8;
    p.targetPinUtil = 0.6;
    p.targetPPR = 0.3;
    AlgoDB& a = setUp();
    // A marker demand: if it survives, reportStatsKernel did not recompute the sbins while every
    // target was given.
    a.binMap(kSBin).getBin(0).setDemand(12345);
    a.reportStatsKernel();
    BenchMetrics const& bench = builder.db().benchMetrics();
    EXPECT_EQ(bench.targetUtil, 0.8);
    EXPECT_EQ(bench.targetPinUtil, 0.6);
    EXPECT_EQ(bench.targetPPR, 0.3);
    EXPECT_EQ(a.binMap(kSBin).getBin(0).demand(), 12345);

    // Once filled, the record is not filled again.
    p.targetPPR = 0;
    a.reportStatsKernel();
    // The parameter is not refilled either and stays 0.
    EXPECT_EQ(bench.targetPPR, 0.3);
    EXPECT_EQ(p.targetPPR, 0);
}

TEST_F(StatsFixture, OnlyThePinPairTargetMissing) {
    build({90});
    PlaceDBParams& p = builder.db().params();
    p.targetUtil = 0.8;
    p.targetPinUtil = 0.6;
    AlgoDB& a = setUp();
    a.binMap(kSBin).getBin(0).setDemand(7);
    a.reportStatsKernel();
    // Only targetPPR gets the 0.5 default; the given targets stand, and the marker demand 7 shows
    // no sbin was recomputed.
    EXPECT_EQ(builder.db().benchMetrics().targetPPR, 0.5);
    EXPECT_EQ(p.targetPPR, 0.5);
    EXPECT_EQ(p.targetUtil, 0.8);
    EXPECT_EQ(a.binMap(kSBin).getBin(0).demand(), 7);
}

TEST_F(StatsFixture, CellDensityFiltersBinsByCapacityShare) {
    build({});
    builder.db().params().targetUtil = 1;
    builder.db().params().targetPinUtil = 1;
    AlgoDB& a = setUp();
    std::vector<Bin>& bins = a.binMap(kSBin).bins();
    for (Bin& b : bins) {
        // Setting capacity to the area makes cell density demand / area, and pin density is pin
        // demand / 10.
        b.setCapacity(b.area());
        b.setDemand(0);
        b.setPinCapacity(10);
        b.setPinDemand(0);
    }
    bins[0].setDemand(bins[0].area() * 3 / 2);  // 1.5
    bins[1].setCapacity(bins[1].area() / 10);   // below the 0.2 share: left out
    bins[1].setDemand(bins[1].area());
    bins[2].setPinDemand(20);  // pin density 2
    bins[3].setPinCapacity(0);
    bins[3].setPinDemand(1);  // DBL_MAX
    std::vector<double> perGamma;
    // The capacity share 0.2 drops bins[1], whose capacity is a tenth of its area, leaving 8 bins;
    // the top 10% and 20% of 8 round up to 1 and 2 bins.
    double abu = a.getAbuCellDensity(kSBin, true, {{10, 1}, {20, 1}}, 0.2, perGamma);
    // 8 passing bins: top 1 is 1.5, top 2 average (1.5 + 0) / 2.
    ASSERT_EQ(perGamma.size(), 2u);
    EXPECT_DOUBLE_EQ(perGamma[0], 1.5);
    EXPECT_DOUBLE_EQ(perGamma[1], 0.75);
    // Against targetUtil 1, only the 1.5 average counts: (1.5 - 1) * 1 over a total weight of 2
    // gives 0.25.
    EXPECT_DOUBLE_EQ(abu, 0.25);
    a.getAbuCellDensity(kSBin, false, {{10, 1}, {20, 1}}, 0.2, perGamma);
    // Pin densities put bins[3] first at DBL_MAX (demand over zero capacity) and bins[2] second at
    // 2, so the top two average DBL_MAX / 2 + 1.
    EXPECT_EQ(perGamma[0], DBL_MAX);
    EXPECT_DOUBLE_EQ(perGamma[1], DBL_MAX / 2 + 1);

    // With no bin passing, every average is NaN and the penalty 0.
    EXPECT_EQ(a.getAbuCellDensity(kSBin, true, {{10, 1}, {20, 1}}, 2.0, perGamma), 0);
    EXPECT_TRUE(std::isnan(perGamma[0]));

    // A bin of capacity 0 with demand counts only when its area share is not positive.
    for (Bin& b : bins) b.setDemand(0);
    bins[4].setCapacity(0);
    bins[4].setDemand(5);
    bins[5].setDemand(bins[5].area());
    // At share 0.0, bins[4], with capacity 0 and demand 5, passes and reads as DBL_MAX; at 0.2 it
    // is dropped and bins[5], at density 1, leads.
    a.getAbuCellDensity(kSBin, true, {{10, 1}}, 0.0, perGamma);
    EXPECT_EQ(perGamma[0], DBL_MAX);
    a.getAbuCellDensity(kSBin, true, {{10, 1}}, 0.2, perGamma);
    EXPECT_EQ(perGamma[0], 1.0);
}

TEST(StatsPinPairTest, NeighboursInEachRowGiveOneValuePerPair) {
    test::DesignBuilder builder(1, 10);
    builder.rows(2, 100);
    unsigned a = builder.cell("a", 0, 0, 4, 10);
    unsigned b = builder.cell("b", 4, 0, 4, 10);
    // c spans rows 0 and 1, so it neighbours b in row 0 and d in row 1.
    unsigned c = builder.cell("c", 20, 0, 4, 20);  // two rows high
    unsigned d = builder.cell("d", 24, 10, 4, 10);
    builder.net("n1", {{int(a), 3, 5}, {int(b), 1, 5}});
    builder.net("n2", {{int(b), 2, 5}, {int(c), 1, 2}, {int(c), 1, 15}, {int(d), 1, 5}});
    PlaceDB& db = builder.finish();
    db.params().targetPPR = 0.5;
    AlgoDB algo(db);
    algo.set();
    std::vector<double> perGamma;
    // Ordered by left edge, row 0 holds a, b and c, and row 1 holds c and d: three neighbour
    // pairs, all averaged by the single 100% gamma.
    algo.getAbuPinPairRatio({{100, 1}}, perGamma);
    double expected = (algo.getPinPairRatio(db.node(a), db.node(b), db.row(0)) +
                       algo.getPinPairRatio(db.node(b), db.node(c), db.row(0)) +
                       algo.getPinPairRatio(db.node(c), db.node(d), db.row(1))) /
                      3;
    ASSERT_EQ(perGamma.size(), 1u);
    EXPECT_DOUBLE_EQ(perGamma[0], expected);
}

TEST(StatsPinPairTest, SameFiguresAsSortingEachRowsCellsByTheirLeftEdge) {
    std::mt19937 rng(23);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        int siteWidth = uniform(1, 4), rowHeight = 10;
        unsigned numRows = unsigned(uniform(1, 8)), numSites = unsigned(uniform(20, 120));
        test::DesignBuilder builder(siteWidth, rowHeight);
        builder.rows(numRows, numSites, uniform(-50, 50), uniform(-50, 50));
        int x0 = builder.db().rows().front().xl(), y0 = builder.db().rows().front().yl();
        int width = int(numSites) * siteWidth;
        // Cells of one to three rows, overlapping, sharing left edges, some narrower than a site (an
        // infinite or NaN ratio), some off the rows; a few fixed cells among them.
        std::vector<unsigned> cells;
        int numCells = uniform(0, 60);
        for (int i = 0; i < numCells + 3; ++i) {
            // Widths run from 0 to 12, so some cells are narrower than a site; heights are one to
            // three rows, and some are cut 3 short.
            int w = uniform(0, 12), h = uniform(1, 3) * rowHeight - (uniform(0, 5) == 0 ? 3 : 0);
            // x is truncated to a multiple of 4 so that left edges collide, and y ranges from one
            // row below the rows to the row just above them.
            int x = x0 + uniform(-10, width + 5) / 4 * 4, y = y0 + uniform(-1, int(numRows)) * rowHeight;
            std::string name = "c" + std::to_string(i);
            // The last three cells are fixed, and the reference counts them in the rows like the
            // rest.
            cells.push_back(i < numCells ? builder.cell(name, x, y, w, h) : builder.fixed(name, x, y, w, h));
        }
        for (int i = 0, n = cells.empty() ? 0 : uniform(0, 40); i < n; ++i) {
            std::vector<std::vector<int>> pins;
            for (int k = 0, m = uniform(1, 4); k < m; ++k)
                pins.push_back({int(cells[std::size_t(uniform(0, int(cells.size()) - 1))]), uniform(0, 12),
                                uniform(-3, 33)});
            builder.net("n" + std::to_string(i), pins);
        }
        PlaceDB& db = builder.finish();
        db.params().targetPPR = 0.4;
        AlgoDB algo(db);
        algo.set();

        std::vector<std::vector<unsigned>> rowNodes(db.rows().size());
        // Each node, movable ids first and then fixed, is listed in every row that one of its
        // row-height steps falls in and that it overlaps in x.
        for (unsigned id = 0; id < db.numMovable() + db.numFixed(); ++id) {
            Node const& node = db.node(id);
            for (int y = node.yl(); y < node.yh(); y += rowHeight) {
                // y + 1 selects the row holding that step, and the test below drops steps whose
                // row does not contain y, such as steps off the rows.
                Row const& row = db.row(db.getRowIndex(y + 1));
                if (std::max(row.xl(), node.xl()) < std::min(row.xh(), node.xh()) && row.yl() <= y &&
                    y < row.yh())
                    rowNodes[row.index()].push_back(id);
            }
        }
        std::vector<double> values;
        for (unsigned r = 0; r < rowNodes.size(); ++r) {
            // Sorted with the same left-edge comparator; each adjacent pair in a row then gives
            // one ratio.
            std::sort(rowNodes[r].begin(), rowNodes[r].end(),
                      CompareNodeWraper<CompareHelperByNodeLeftCoord>(db));
            for (std::size_t i = 1; i < rowNodes[r].size(); ++i)
                values.push_back(
                    algo.getPinPairRatio(db.node(rowNodes[r][i - 1]), db.node(rowNodes[r][i]), db.row(r)));
        }
        std::vector<double> perGamma, refPerGamma;
        double refPenalty = referenceAbuCost(kGammas, 0.4, refPerGamma, values);
        double penalty = algo.getAbuPinPairRatio(kGammas, perGamma);
        expectSameFigures(penalty, perGamma, refPenalty, refPerGamma, "round " + std::to_string(round));
    }
}

// Splits text on newlines, dropping the newline characters.
std::vector<std::string> lines(std::string const& text) {
    std::vector<std::string> out;
    std::istringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) out.push_back(line);
    return out;
}

TEST_F(StatsFixture, PlaceStatsRecomputeOrKeepTheCachedBoxes) {
    build({});
    unsigned x = builder.cell("x", 0, 0, 4, 10);
    unsigned y = builder.cell("y", 50, 0, 4, 10);
    // Both pins sit at the cells' origins, so the net's HPWL is the x gap of 50.
    builder.net("n", {{int(x), 0, 0}, {int(y), 0, 0}});
    builder.finish();
    AlgoDB& a = setUp();
    testing::internal::CaptureStdout();
    a.reportStats();
    a.setNetBbox();
    a.reportPlaceStats(a.lastPlaceMetrics(true), true, "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.lastPlaceMetrics(false).hpwlFast, 50);

    // Moved behind the algorithm database's back: only a recomputing report sees it in the fast figure.
    builder.db().node(y).moveTo(20, 0);
    PlaceMetrics& cached = a.lastPlaceMetrics(true);
    testing::internal::CaptureStdout();
    // With false the kernel keeps the cached net boxes: the fast HPWL stays 50 while the slow one
    // sees the move to 20, and y's 30-unit move shows as its displacement.
    a.reportPlaceStatsKernel(cached, false, "GlobalMove");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cached.name, "GlobalMove");
    EXPECT_EQ(cached.hpwlFast, 50);
    EXPECT_EQ(cached.hpwlSlow, 20);
    EXPECT_EQ(cached.maxDisp, 30);
    EXPECT_EQ(cached.totalDisp, 30);

    PlaceMetrics& fresh = a.lastPlaceMetrics(true);
    testing::internal::CaptureStdout();
    // With true the boxes are recomputed, so the fast figure also drops to 20.
    a.reportPlaceStats(fresh, true, "RowPlace");
    std::string rowOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fresh.hpwlFast, 20);
    EXPECT_EQ(fresh.hpwlSlow, 20);
    EXPECT_EQ(fresh.abuPerGamma[0].size(), 4u);
    // The scaled HPWL is the fast HPWL converted by dbUnitPerUm, times 1 plus the first ABU
    // figure.
    EXPECT_DOUBLE_EQ(fresh.shpwlFast, 20.0 / builder.db().params().dbUnitPerUm * (1 + fresh.abu[0]));

    // The first capture also holds the benchmark block, so the placement block is cut from its
    // header onward.
    std::vector<std::string> plain = lines(out.substr(out.find("========================= placement")));
    EXPECT_EQ(plain.front(), "========================= placement statistics =========================");
    EXPECT_EQ(plain.back(), std::string(72, '='));
    std::vector<std::string> named = lines(rowOut);
    EXPECT_EQ(named.front(),
              "========================= placement statistics (RowPlace) =========================");
    // With a name, the closing rule grows to match the header's width.
    EXPECT_EQ(named.back(), std::string(named.front().size(), '='));
    EXPECT_EQ(named[1].rfind("(I) Max displacement cost = ", 0), 0u);
    EXPECT_EQ(named[named.size() - 2].rfind("(I) Ignored Nets HPWL cost = ", 0), 0u);
}

TEST_F(StatsFixture, BenchmarkBlockPrintsTheSameTwice) {
    build({90, 45});
    AlgoDB& a = setUp();
    testing::internal::CaptureStdout();
    a.reportStats();
    std::string first = testing::internal::GetCapturedStdout();
    // The target left by the first report must not change on the second.
    double target = builder.db().params().targetUtil;
    testing::internal::CaptureStdout();
    a.reportStats();
    std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, second);
    EXPECT_EQ(builder.db().params().targetUtil, target);
    std::vector<std::string> l = lines(first);
    EXPECT_EQ(l.front(), "========================= benchmark statistics =========================");
    EXPECT_EQ(l.back(), std::string(72, '='));
    EXPECT_NE(first.find("(I) design name = "), std::string::npos);
    // The single bin is 90 sites wide at site width 1 and 9 rows high at row height 10.
    EXPECT_NE(first.find("(I) bin dimensions = 1x1 (90x9 sites)\n"), std::string::npos) << first;
    EXPECT_NE(first.find("(I) target PPR = 0.5\n"), std::string::npos);
}

}  // namespace
}  // namespace vexa
