// The check of an LP row placement against the run itself, which a forked child makes: where the check says
// the run ends, it ends; where it says the run stops, the run stops at that window, for that reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

/// Every node's lower-left corner.
std::vector<Point<int>> corners(PlaceDB const& db) {
    std::vector<Point<int>> v;
    for (Node const& n : db.nodes()) v.push_back(ll(n));
    return v;
}

/// Every bin's demand and pin demand, of both kinds of bins.
std::vector<int64_t> binDemands(AlgoDB const& algo) {
    std::vector<int64_t> v;
    for (BinType t : {kBin, kSBin})
        for (Bin const& b : algo.binMap(t).bins()) {
            v.push_back(b.demand());
            v.push_back(b.pinDemand());
        }
    return v;
}

/// The line by which the run reports the stop that the check foresaw.
std::string stopLine(LpRunCheck const& c) {
    if (c.outcome == LpRunCheck::NO_SOLUTION)
        return "no feasible placement for rows (" + std::to_string(c.rowL) + ", " + std::to_string(c.rowH) +
               ")";
    return "max displacement violation detected at row " + std::to_string(c.row) + " on node " +
           std::to_string(c.nodeId) + "@";
}

/// A few rows of 16 to 32 sites from x 0 or 30, crowded with cells of one to three rows, some of them
/// starting off the site grid, beyond the row area or away from their initial places; fixed cells that may
/// overlap, a macro with two obstructions, now and then a dummy fixed cell; nets with pins beyond their cells
/// and pads beyond the rows; a maximum displacement of a few sites or none to speak of. measured: a metrics
/// record of the initial places.
void randomDesign(RowPlaceDesign& d, std::mt19937& rng, bool measured) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int const numRows = pick(2, 8), sites = pick(16, 32), x0 = 30 * pick(0, 1);
    int const xh = x0 + 10 * sites;
    d.builder.rows(unsigned(numRows), unsigned(sites), x0, 0);
    struct Placed {
        unsigned id;
        int width;
    };
    std::vector<Placed> cells;
    for (int k = pick(2, 2 * numRows); k > 0; --k) {
        int const w = 10 * pick(1, 5), h = std::min(numRows, pick(0, 3) == 0 ? pick(2, 3) : 1);
        int const x = pick(x0 - 100, xh + 60) + (pick(0, 3) == 0 ? pick(1, 9) : 0);
        cells.push_back(
            {d.builder.cell("c" + std::to_string(k), x, 100 * pick(0, numRows - h), w, 100 * h), w});
    }
    std::vector<unsigned> fixed;
    for (int k = pick(0, 3); k > 0; --k)
        fixed.push_back(d.builder.fixed("f" + std::to_string(k), pick(x0 - 20, xh) + 5 * pick(0, 1),
                                        100 * pick(0, numRows - 1), 10 * pick(1, 4), 100));
    if (pick(0, 2) == 0 && numRows >= 2) {
        unsigned const m = d.builder.fixed("macro", pick(x0, xh - 80), 100 * pick(0, numRows - 2), 80, 200);
        Macro macro;
        macro.name = "M";
        macro.obs["metal1"] = {Box<int>(0, 0, 30, 100), Box<int>(40, 100, 80, 200)};
        d.db().setNodeMacro(m, d.db().addMacro(macro));
        d.db().blockingLayers().insert("metal1");
    }
    std::vector<unsigned> pads;
    for (int k = 0; k < 2; ++k)
        pads.push_back(d.builder.iopin("p" + std::to_string(k), pick(x0 - 100, xh + 100), 0));
    for (int k = pick(0, int(cells.size())); k > 0; --k) {
        std::vector<std::vector<int>> pins;
        for (int q = pick(2, 4); q > 0; --q) {
            if (pick(0, 4) == 0) {
                pins.push_back({int(pads[unsigned(pick(0, 1))]), 0, 0});
            } else {
                Placed const& c = cells[unsigned(pick(0, int(cells.size()) - 1))];
                pins.push_back({int(c.id), pick(-30, c.width + 30), 50});
            }
        }
        d.builder.net("n" + std::to_string(k), pins);
    }
    if (!cells.empty() && pick(0, 3) == 0)
        d.db()
            .node(cells[unsigned(pick(0, int(cells.size()) - 1))].id)
            .setStatus(PlaceStatusEnum::DUMMY_FIXED);
    d.finish(pick(0, 2) == 0 ? 100000 : 10 * pick(2, 10));
    if (measured) {
        // Densities measured here, before the cells move on: the bins' demand goes out of date.
        testing::internal::CaptureStdout();
        d.algo->reportStats();
        d.algo->reportPlaceStats(d.algo->lastPlaceMetrics(true), true, "set-up");
        testing::internal::GetCapturedStdout();
    }
    // Some cells have been moved since their initial places, into the rows or off them.
    for (Placed const& c : cells) {
        Node& node = d.db().node(c.id);
        int const how = pick(0, 7);
        if (how < 2)
            node.moveTo(node.xl() + pick(-30, 30), node.yl());
        else if (how == 2)
            node.moveTo(pick(x0 - c.width / 2, xh - c.width / 2) + (pick(0, 3) == 0 ? pick(1, 9) : 0),
                        node.yl());
    }
}

struct Kind {
    char const* name;
    char const* solver;
    int strategy;
};

void PrintTo(Kind const& k, std::ostream* os) {
    *os << k.name;
}

/// The case in hand, written out should the run stop inside the test process.
std::string g_case;

extern "C" void reportCaseAndStop(int sig) {
    std::string const line = "\nstopped in " + g_case + "\n";
    if (write(2, line.data(), line.size()) < 0) {
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class LpRunCheckProperty : public ::testing::TestWithParam<Kind> {};

TEST_P(LpRunCheckProperty, AgreesWithTheRunOnRandomDesigns) {
    Kind const& kind = GetParam();
    unsigned outcomes[3] = {0, 0, 0};
    auto const previous = std::signal(SIGABRT, reportCaseAndStop);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        for (int numRows : {1, 2, 4}) {
            std::mt19937 rng(seed * 7 + unsigned(numRows));
            RowPlaceDesign d;
            // Now and then cells in dense bins keep their places: the bounds read bin demand, which the run
            // refreshes first, and the density of a metrics record.
            int const density = seed % 3 == 0 ? 1 + int(seed % 2) : 0;
            randomDesign(d, rng, density != 0);
            RowPlaceParam const param =
                RowPlaceDesign::param({{"solverType", kind.solver},
                                       {"numRows", std::to_string(numRows)},
                                       {"multiRowMovableStrategy", std::to_string(kind.strategy)},
                                       {"minCostFlowSolver", std::to_string(seed % 4)},
                                       {"considerBinDensity", density == 1 ? "true" : "false"},
                                       {"considerSBinDensity", density == 2 ? "true" : "false"},
                                       {"densityThresholdRatio", seed % 2 ? "1.2" : "2.5"}});
            g_case = std::string(kind.name) + ", seed " + std::to_string(seed) + ", windows of " +
                     std::to_string(numRows);
            std::vector<Point<int>> const before = corners(d.db());
            std::vector<int64_t> const demands = binDemands(*d.algo);
            LpRunCheck const c = RowPlace(d.algo.get(), param).checkLPRun();
            ASSERT_EQ(corners(d.db()), before) << g_case;
            ASSERT_EQ(binDemands(*d.algo), demands) << g_case;
            ASSERT_NE(c.outcome, LpRunCheck::NO_WINDOW) << g_case;
            ++outcomes[c.outcome];
            if (c.outcome == LpRunCheck::RUNS) {
                // In this process: a stop ends the test, naming the case.
                testing::internal::CaptureStdout();
                RowPlace(d.algo.get(), param).run();
                testing::internal::GetCapturedStdout();
                continue;
            }
            test::ChildRun const run = test::runInChild([&]() { RowPlace(d.algo.get(), param).run(); });
            EXPECT_FALSE(run.returned) << g_case << "\n" << run.output;
            EXPECT_NE(run.output.find(stopLine(c)), std::string::npos)
                << g_case << ": " << stopLine(c) << "\n"
                << run.output;
        }
    }
    std::signal(SIGABRT, previous);
    // Each answer is met.
    for (unsigned n : outcomes)
        EXPECT_GT(n, 3u) << "runs " << outcomes[0] << ", no solution " << outcomes[1] << ", too far "
                         << outcomes[2];
}

INSTANTIATE_TEST_SUITE_P(Kinds, LpRunCheckProperty,
                         ::testing::Values(Kind{"displacement", "MCF_DISP", 0},
                                           Kind{"wirelength", "MCF_WL", 0},
                                           Kind{"displacement_multi_row_cells_move", "MCF_DISP", 2},
                                           Kind{"wirelength_multi_row_cells_move", "MCF_WL", 2}),
                         [](::testing::TestParamInfo<Kind> const& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vexa
