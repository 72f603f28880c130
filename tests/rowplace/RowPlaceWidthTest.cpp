// Cells whose widths are not whole numbers of sites: every row placement counts the site that a cell's
// fraction covers, so that its right neighbour does not land on it. Legality is counted here from the cells'
// boxes alone, pair by pair and site by site.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

struct Cell {
    int x, w;
    bool fixed;
};

/// A row of sites 10 wide holding cells of 1.5 and 2.5 sites and the like, overlapping where they stand;
/// packed by their widths rounded down, they would still overlap.
struct WidthCase {
    char const* what;
    unsigned sites;
    std::vector<Cell> cells;
    bool fits;  ///< the rounded-up widths fit the row
};

void PrintTo(WidthCase const& c, std::ostream* os) {
    *os << c.what;
}

std::vector<WidthCase> const kCases = {
    {"a pair packed by widths rounded down", 30, {{0, 15, false}, {10, 25, false}}, true},
    {"a row with exactly the room of the widths rounded up",
     7,
     {{0, 15, false}, {10, 25, false}, {30, 15, false}},
     true},
    {"a cell overlapping a fixed cell on its right", 30, {{100, 15, false}, {110, 10, true}}, true},
    {"a fixed cell of twelve and a half sites over a movable cell",
     60,
     {{200, 125, true}, {200, 15, false}},
     true},
    {"a row one site short of the widths rounded up",
     7,
     {{0, 15, false}, {10, 25, false}, {30, 15, false}, {45, 5, false}},
     false},
};

/// Two rows (one window of the dynamic program); the cells in the lower one, a net over all of them and a
/// pad, so that the wirelength modes have something to shorten.
void build(RowPlaceDesign& d, WidthCase const& c) {
    d.builder.rows(2, c.sites);
    std::vector<std::vector<int>> pins;
    for (std::size_t k = 0; k < c.cells.size(); ++k) {
        Cell const& cell = c.cells[k];
        std::string const name = "c" + std::to_string(k);
        unsigned const id = cell.fixed ? d.builder.fixed(name, cell.x, 0, cell.w, 100)
                                       : d.builder.cell(name, cell.x, 0, cell.w, 100);
        pins.push_back({int(id), cell.w / 2, 50});
    }
    pins.push_back({int(d.builder.iopin("p", 0, 0)), 0, 0});
    d.builder.net("n", pins);
    d.finish(1000);
}

/// No two cells overlap, no site is taken twice, and every movable cell starts on a site inside the row.
void expectLegal(PlaceDB const& db, std::string const& what) {
    EXPECT_EQ(test::countOverlaps(db), 0u) << what;
    EXPECT_EQ(test::countOverlappedSites(db), 0u) << what;
    EXPECT_EQ(test::countOffGrid(db), 0u) << what;
}

std::vector<int> lefts(PlaceDB const& db) {
    std::vector<int> v;
    for (Node const& n : db.nodes()) v.push_back(n.xl());
    return v;
}

std::string caseName(::testing::TestParamInfo<WidthCase> const& info) {
    return test::caseName(info.param.what);
}

class LpWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LpWidth, CheckAgreesWithTheRunAndTheRunLeavesNoOverlap) {
    WidthCase const& c = GetParam();
    for (char const* kind : {"MCF_DISP", "MCF_WL"}) {
        std::string const what = std::string(c.what) + ", " + kind;
        RowPlaceDesign d;
        build(d, c);
        ASSERT_GT(test::countOverlaps(d.db()), 0u) << what;
        RowPlaceParam const param = RowPlaceDesign::param({{"solverType", kind}});
        LpRunCheck const check = RowPlace(d.algo.get(), param).checkLPRun();
        if (!c.fits) {
            // The window has no placement: the check says so, and the window's LP finds none and moves
            // nothing.
            EXPECT_EQ(check.outcome, LpRunCheck::NO_SOLUTION) << what;
            RowPlace rp(d.algo.get(), param);
            rp.setRowNodes();
            rp.sortRowNodes(0, 1);
            std::vector<int> const before = lefts(d.db());
            testing::internal::CaptureStdout();
            double const v = rp.runLP(0, 1, param.solverType);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(v, DBL_MAX) << what;
            EXPECT_EQ(lefts(d.db()), before) << what;
            continue;
        }
        ASSERT_EQ(check.outcome, LpRunCheck::RUNS) << what;
        testing::internal::CaptureStdout();
        RowPlace(d.algo.get(), param).run();
        testing::internal::GetCapturedStdout();
        expectLegal(d.db(), what);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LpWidth, ::testing::ValuesIn(kCases), caseName);

class McfWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(McfWidth, WindowEndsLegal) {
    WidthCase const& c = GetParam();
    for (RowPlaceSolverEnum::RowPlaceSolverType kind :
         {RowPlaceSolverEnum::MCF_DISP, RowPlaceSolverEnum::MCF_WL}) {
        std::string const what = std::string(c.what) + ", solver " + std::to_string(int(kind));
        RowPlaceDesign d;
        build(d, c);
        RowPlace rp(d.algo.get(), RowPlaceDesign::param());
        rp.setRowNodes();
        rp.sortRowNodes(0, 1);
        testing::internal::CaptureStdout();
        double const v = rp.runMcf(0, 1, RowPlaceSolver(kind));
        std::string const out = testing::internal::GetCapturedStdout();
        // An illegal result would have been rolled back and reported so.
        EXPECT_NE(v, DBL_MAX) << what << "\n" << out;
        expectLegal(d.db(), what);
    }
}

// A window without a placement stops the direct min-cost-flow solver: the cases that fit.
std::vector<WidthCase> fitting() {
    std::vector<WidthCase> v;
    for (WidthCase const& c : kCases)
        if (c.fits) v.push_back(c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, McfWidth, ::testing::ValuesIn(fitting()), caseName);

class DpWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DpWidth, WindowEndsLegal) {
    WidthCase const& c = GetParam();
    for (char const* kind : {"DP_DISP_PRUNED", "DP_WL_PRUNED", "DP_DISP", "DP_WL"}) {
        std::string const what = std::string(c.what) + ", " + kind;
        RowPlaceDesign d;
        build(d, c);
        std::vector<int> const before = lefts(d.db());
        testing::internal::CaptureStdout();
        RowPlace rp(d.algo.get(), RowPlaceDesign::param({{"solverType", kind}}));
        rp.run();
        testing::internal::GetCapturedStdout();
        if (c.fits) {
            expectLegal(d.db(), what);
            EXPECT_TRUE(rp.failedNodes().empty()) << what;
        } else {
            // A window it cannot solve is left as it is, and its overlaps are reported as failed cells.
            EXPECT_EQ(lefts(d.db()), before) << what;
            EXPECT_FALSE(rp.failedNodes().empty()) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DpWidth, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace vexa
