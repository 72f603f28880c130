// The placer's check of an LP row placement, against what the run meets window by window.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <string>

#include "apps/placer/Preflight.h"
#include "tests/rowplace/RowPlaceFixture.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

/// Whether the row placement stops: the driver's loop over its windows in this process, with the two stops
/// of a window (a window without a solution, a cell beyond the maximum displacement after it) found rather
/// than met. The cells stay where the run leaves them.
bool runStops(AlgoDB& algo, RowPlaceParam const& param) {
    PlaceDB const& db = algo.placeDB();
    RowPlace rp(&algo, param);
    rp.setRowNodes();
    unsigned const n = unsigned(db.rows().size());
    bool stops = false;
    testing::internal::CaptureStdout();
    for (unsigned lo = 0; lo < n && !stops; lo += unsigned(param.numRows)) {
        unsigned const hi = std::min(lo + unsigned(param.numRows), n) - 1;
        rp.sortRowNodes(lo, hi);
        stops = rp.runLP(lo, hi, param.solverType) == DBL_MAX;
        if (stops) break;
        rp.updateRowNodes(lo, hi);
        for (unsigned r = lo; r <= hi; ++r) {
            for (NodeMapElement const& e : rp.rowNodes()[r]) {
                if (e.nodeId >= db.numNodes()) continue;
                Node const& node = db.node(e.nodeId);
                if (std::llabs(int64_t(node.xl()) - node.initPos().x) +
                        std::llabs(int64_t(node.yl()) - node.initPos().y) >
                    db.maxDisplace())
                    stops = true;
            }
        }
    }
    testing::internal::GetCapturedStdout();
    return stops;
}

/// Four rows of 24 sites with crowded, overlapping cells (some two rows tall, some off the site grid), a few
/// fixed blocks, and a small maximum displacement: about half of the designs have a window without a
/// solution.
void randomDesign(RowPlaceDesign& d, std::mt19937& rng, bool tall) {
    d.builder.rows(4, 24);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int const cells = pick(6, 16);
    for (int k = 0; k < cells; ++k) {
        int const w = pick(1, 6) * 10;
        int const x = pick(0, 240 - w) + (pick(0, 3) == 0 ? pick(1, 9) : 0);
        bool const twoRows = tall && pick(0, 4) == 0;
        int const row = pick(0, twoRows ? 2 : 3);
        d.builder.cell("c" + std::to_string(k), std::min(x, 240 - w), row * 100, w, twoRows ? 200 : 100);
    }
    for (int k = pick(0, 2); k > 0; --k)
        d.builder.fixed("f" + std::to_string(k), pick(0, 20) * 10 + pick(0, 1) * 5, pick(0, 3) * 100,
                        pick(1, 3) * 10, 100);
    d.finish(pick(2, 8) * 10);
}

struct Case {
    char const* name;
    char const* solver;
    int numRows;
    int strategy;
    bool tall;
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class LpWindowCheck : public ::testing::TestWithParam<Case> {};

TEST_P(LpWindowCheck, AgreesWithTheRunOnRandomDesigns) {
    Case const& c = GetParam();
    unsigned infeasible = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(seed);
        RowPlaceDesign d;
        randomDesign(d, rng, c.tall);
        RowPlaceParam param =
            RowPlaceDesign::param({{"solverType", c.solver},
                                   {"numRows", std::to_string(c.numRows)},
                                   {"multiRowMovableStrategy", std::to_string(c.strategy)}});
        std::string why;
        bool const solvable = placer::lpWindowsSolvable(*d.algo, param, why);
        bool const failed = runStops(*d.algo, param);
        EXPECT_EQ(solvable, !failed) << "seed " << seed << ": " << why;
        EXPECT_EQ(why.empty(), solvable) << "seed " << seed;
        infeasible += failed;
    }
    // Both answers occur.
    EXPECT_GT(infeasible, 10u);
    EXPECT_LT(infeasible, 110u);
}

INSTANTIATE_TEST_SUITE_P(Windows, LpWindowCheck,
                         ::testing::Values(Case{"displacement_pairs_of_rows", "MCF_DISP", 2, 0, false},
                                           Case{"wirelength_single_rows", "MCF_WL", 1, 0, false},
                                           Case{"two_row_cells_stuck", "MCF_DISP", 2, 0, true},
                                           Case{"two_row_cells_in_every_row", "MCF_DISP", 4, 2, true}),
                         [](::testing::TestParamInfo<Case> const& info) {
                             return std::string(info.param.name);
                         });

TEST(LpWindowCheck, NamesTheWindowAndACellOfIt) {
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    for (int k = 0; k < 5; ++k) d.builder.cell("c" + std::to_string(k), 30 * k, 100, 50, 100);
    d.finish();
    std::string why;
    EXPECT_FALSE(
        placer::lpWindowsSolvable(*d.algo, RowPlaceDesign::param({{"solverType", "MCF_DISP"}}), why));
    EXPECT_EQ(
        why.substr(0, why.find("(cell")),
        "rows (0, 1) hold more than their free sites can take in order within the maximum displacement ");
}

TEST(LpWindowCheck, NamesACellLeftBeyondTheMaximumDisplacement) {
    // The cell reaches over the row's end; the nearest place inside the row is 20 units off, the maximum
    // displacement 10.
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    unsigned const c = d.builder.cell("c", 180, 0, 40, 100);
    d.finish(10);
    std::string why;
    EXPECT_FALSE(
        placer::lpWindowsSolvable(*d.algo, RowPlaceDesign::param({{"solverType", "MCF_DISP"}}), why));
    EXPECT_EQ(why,
              "rows (0, 1) leave cell c 20 from its initial position, beyond the maximum displacement of 10");
    EXPECT_EQ(d.db().node(c).xl(), 180);
}

TEST(LpWindowCheck, WindowsWithoutRows) {
    RowPlaceDesign d;
    d.builder.rows(2, 20);
    d.builder.cell("c", 0, 0, 40, 100);
    d.finish();
    std::string why;
    EXPECT_FALSE(placer::lpWindowsSolvable(
        *d.algo, RowPlaceDesign::param({{"solverType", "MCF_WL"}, {"numRows", "0"}}), why));
    EXPECT_EQ(why, "numRows is 0: a window needs at least one row");
}

}  // namespace
}  // namespace vexa
