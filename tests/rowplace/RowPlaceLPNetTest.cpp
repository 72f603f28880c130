// The wirelength LP's nets: a net's span is held inside the row area, with pins beyond it drawn to its edges,
// in every window where that leaves a solution; only a window whose cells cannot keep their pins inside the
// area has its nets span their pins where they are. Checked against optima found by enumerating the cells'
// sites, and against the window check, which must take the same LP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/rowplace/RowPlaceFixture.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {
namespace {

using test::RowPlaceDesign;

RowPlaceSolver const kWirelength(RowPlaceSolverEnum::MCF_WL);

/// runLP over rows rowL to rowH by a fresh driver, with the row lists built and sorted as the driver does.
double solveWindow(AlgoDB& algo, RowPlaceParam const& param, unsigned rowL, unsigned rowH) {
    RowPlace rp(&algo, param);
    rp.setRowNodes();
    rp.sortRowNodes(rowL, rowH);
    testing::internal::CaptureStdout();
    double const v = rp.runLP(rowL, rowH, kWirelength);
    testing::internal::GetCapturedStdout();
    return v;
}

LpData freshLpData(PlaceDB const& db) {
    LpData data;
    data.vNodeVariable.assign(db.numNodes(), LpData::variable_type());
    data.vNetVariable.assign(db.nets().size(), LpData::variable_pair());
    return data;
}

TEST(RowPlaceLPNets, APinLeftOfItsCellIsHeldInsideTheRowWhereItCanBe) {
    // One row of 12 sites; a, one site wide at site 6, has a pin 5 sites left of it on a net to a pad at the
    // row's right end (or beyond it, drawn to that end), and two pins on its left edge on nets to a pad at
    // site 0. Held inside the row, the first pin stops at site 0: a at site 5, spans 12 + 5 + 5. Let out, it
    // would take a to site 0 for 17.
    for (int padX : {120, 200}) {
        RowPlaceDesign d;
        d.builder.rows(1, 12);
        unsigned const a = d.builder.cell("a", 60, 0, 10, 100);
        unsigned const right = d.builder.iopin("right", padX, 0);
        unsigned const left = d.builder.iopin("left", 0, 0);
        d.builder.net("far", {{int(a), -50, 50}, {int(right), 0, 0}});
        d.builder.net("near1", {{int(a), 0, 50}, {int(left), 0, 0}});
        d.builder.net("near2", {{int(a), 0, 50}, {int(left), 0, 0}});
        d.finish();
        std::string const what = "pad at " + std::to_string(padX);
        EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0), 22.0) << what;
        EXPECT_EQ(d.db().node(a).xl(), 50) << what;

        // The whole run and its check take the same LP.
        d.db().node(a).moveTo(60, 0);
        RowPlaceParam const param = RowPlaceDesign::param({{"solverType", "MCF_WL"}, {"numRows", "1"}});
        EXPECT_EQ(RowPlace(d.algo.get(), param).checkLPRun().outcome, LpRunCheck::RUNS) << what;
        testing::internal::CaptureStdout();
        RowPlace(d.algo.get(), param).run();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.db().node(a).xl(), 50) << what;
    }
}

struct LetOutCase {
    char const* what;
    unsigned sites;
    int widthA, offsetA;  ///< a at x 0; b right after it, as wide
    double objective;
};

TEST(RowPlaceLPNets, AWindowThatCannotHoldItsPinsInsideSpansEveryPinWhereItIs) {
    // A row just as wide as a and b. a's pin, left of a, cannot lie inside the row with both cells in it:
    // the window's nets then span their pins where they are, the pad 5 sites left of the row too (it would
    // have been drawn to the row's edge). Net "out" spans a's pin to b's left edge, net "pad" b's pin one
    // site into b to the pad.
    for (LetOutCase const& c :
         {LetOutCase{"a pin that no place of its cell brings inside", 20, 100, -150, 25.0 + 16.0},
          LetOutCase{"pins that each cell alone could bring inside", 4, 20, -10, 3.0 + 8.0}}) {
        RowPlaceDesign d;
        d.builder.rows(1, c.sites);
        unsigned const a = d.builder.cell("a", 0, 0, c.widthA, 100);
        unsigned const b = d.builder.cell("b", c.widthA, 0, c.widthA, 100);
        unsigned const pad = d.builder.iopin("pad", -50, 0);
        d.builder.net("out", {{int(a), c.offsetA, 50}, {int(b), 0, 50}});
        d.builder.net("pad", {{int(b), 10, 50}, {int(pad), 0, 0}});
        d.finish();
        EXPECT_EQ(solveWindow(*d.algo, RowPlaceParam(), 0, 0), c.objective) << c.what;
        EXPECT_EQ(d.db().node(a).xl(), 0) << c.what;
        EXPECT_EQ(d.db().node(b).xl(), c.widthA) << c.what;
        EXPECT_EQ(
            RowPlace(d.algo.get(), RowPlaceDesign::param({{"solverType", "MCF_WL"}})).checkLPRun().outcome,
            LpRunCheck::RUNS)
            << c.what;
    }
}

/// A window of one to three rows of 8 to 14 sites, small enough to enumerate: two to five movable cells of
/// one to three sites, at most one fixed cell a row, pads inside the row area and beyond it, and nets of two
/// or three pins with offsets that may lie beyond their cells. Everything on sites; a cell moves at most
/// one to three sites.
class NetWindow {
public:
    struct Cell {
        unsigned id;
        int row, site, width;
        bool fixed;
    };
    struct NetPin {
        int cell;  ///< index into cells, or -1 for a pad
        int site;  ///< offset from the cell in sites, or the pad's site
    };

    explicit NetWindow(unsigned seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        numRows = pick(1, 3);
        sites = pick(8, 14);
        reach = pick(1, 3);
        d.builder.rows(unsigned(numRows), unsigned(sites));
        for (int k = pick(2, 5); k > 0; --k) {
            int const row = pick(0, numRows - 1), w = pick(1, 3), s = pick(0, sites - w);
            unsigned const id = d.builder.cell("c" + std::to_string(k), 10 * s, 100 * row, 10 * w, 100);
            cells.push_back({id, row, s, w, false});
        }
        for (int row = 0; row < numRows; ++row) {
            if (pick(0, 2) != 0) continue;
            int const w = pick(1, 2), s = pick(0, sites - w);
            unsigned const id = d.builder.fixed("f" + std::to_string(row), 10 * s, 100 * row, 10 * w, 100);
            cells.push_back({id, row, s, w, true});
        }
        std::vector<int> padSites;
        std::vector<unsigned> padIds;
        for (int k = pick(1, 3); k > 0; --k) {
            int const s = pick(-4, sites + 4);
            padSites.push_back(s);
            padIds.push_back(d.builder.iopin("p" + std::to_string(k), 10 * s, 0));
        }
        int const numMovable =
            int(std::count_if(cells.begin(), cells.end(), [](Cell const& c) { return !c.fixed; }));
        for (int n = pick(2, 5); n > 0; --n) {
            std::vector<NetPin> pins;
            std::vector<std::vector<int>> built;
            std::vector<int> used;
            for (int q = pick(2, 3); q > 0; --q) {
                // The first pin is on a movable cell, so that the window counts the net.
                int const choice =
                    pins.empty() ? pick(0, numMovable - 1) : pick(0, int(cells.size() + padIds.size()) - 1);
                if (std::find(used.begin(), used.end(), choice) != used.end()) continue;
                used.push_back(choice);
                if (choice < int(cells.size())) {
                    Cell const& c = cells[std::size_t(choice)];
                    int const off = pick(0, 2) == 0 ? pick(-4, c.width + 3) : pick(0, c.width - 1);
                    pins.push_back({choice, off});
                    built.push_back({int(c.id), 10 * off, 50});
                } else {
                    std::size_t const k = std::size_t(choice) - cells.size();
                    pins.push_back({-1, padSites[k]});
                    built.push_back({int(padIds[k]), 0, 0});
                }
            }
            d.builder.net("n" + std::to_string(n), built);
            nets.push_back(pins);
        }
        d.finish(10 * reach);
        // Each row's list order: fixed cells by their left edge, the others by their centre, then by initial
        // site and id.
        order.assign(std::size_t(numRows), {});
        for (std::size_t k = 0; k < cells.size(); ++k) order[std::size_t(cells[k].row)].push_back(int(k));
        for (auto& list : order)
            std::sort(list.begin(), list.end(), [&](int i, int j) {
                auto key = [&](Cell const& c) {
                    return c.fixed ? 10 * c.site : (20 * c.site + 10 * c.width) >> 1;
                };
                Cell const &a = cells[std::size_t(i)], &b = cells[std::size_t(j)];
                return key(a) != key(b) ? key(a) < key(b) : a.site != b.site ? a.site < b.site : a.id < b.id;
            });
    }

    /// Least total span over the placements in list order without overlap, each movable cell inside its row
    /// and within its reach of its site (the row's end where it cannot be both): held inside the row area,
    /// over the placements that keep every movable cell's pin inside it; and over them all with every pin
    /// where it is. INT64_MAX where there is no such placement.
    struct Optima {
        int64_t inside = INT64_MAX, anywhere = INT64_MAX;
        int64_t expected() const { return inside != INT64_MAX ? inside : anywhere; }
    };
    Optima bruteForce() const {
        Optima best;
        std::vector<int> pos(cells.size());
        for (std::size_t k = 0; k < cells.size(); ++k) pos[k] = cells[k].site;
        std::function<void(std::size_t, std::size_t, int)> place = [&](std::size_t row, std::size_t k,
                                                                       int end) {
            if (row == order.size()) {
                if (pinsInside(pos)) best.inside = std::min(best.inside, span(pos, false));
                best.anywhere = std::min(best.anywhere, span(pos, true));
                return;
            }
            if (k == order[row].size()) {
                place(row + 1, 0, INT_MIN);
                return;
            }
            Cell const& c = cells[std::size_t(order[row][k])];
            if (c.fixed) {
                if (end <= c.site) place(row, k + 1, c.site + c.width);
                return;
            }
            int const lo = std::max(0, c.site - reach), hi = std::min(sites - c.width, c.site + reach);
            for (int x = std::max(lo, end); x <= hi; ++x) {
                pos[std::size_t(order[row][k])] = x;
                place(row, k + 1, x + c.width);
            }
        };
        place(0, 0, INT_MIN);
        return best;
    }

    /// The cells' sites in the database, in the order of cells.
    std::vector<int> sitesNow() {
        std::vector<int> v;
        for (Cell const& c : cells) v.push_back(d.db().node(c.id).xl() / 10);
        return v;
    }
    /// Every movable cell's pin inside the row area.
    bool pinsInside(std::vector<int> const& pos) const {
        for (auto const& net : nets)
            for (NetPin const& p : net)
                if (p.cell >= 0 && !cells[std::size_t(p.cell)].fixed) {
                    int const x = pos[std::size_t(p.cell)] + p.site;
                    if (x < 0 || x > sites) return false;
                }
        return true;
    }
    /// Total span of the nets: every pin where it is (anywhere), or with the pins of fixed cells and pads
    /// drawn to the row area's nearer edge.
    int64_t span(std::vector<int> const& pos, bool anywhere) const {
        int64_t sum = 0;
        for (auto const& net : nets) {
            int lo = INT_MAX, hi = INT_MIN;
            for (NetPin const& p : net) {
                bool const movable = p.cell >= 0 && !cells[std::size_t(p.cell)].fixed;
                int const x = p.cell >= 0 ? pos[std::size_t(p.cell)] + p.site : p.site;
                lo = std::min(lo, movable || anywhere ? x : std::max(x, 0));
                hi = std::max(hi, movable || anywhere ? x : std::min(x, sites));
            }
            sum += hi - lo;
        }
        return sum;
    }

    RowPlaceDesign d;
    int numRows = 0, sites = 0, reach = 0;
    std::vector<Cell> cells;
    std::vector<std::vector<NetPin>> nets;
    std::vector<std::vector<int>> order;  ///< per row, indexes into cells in list order
};

TEST(RowPlaceLPNets, SmallWindowsReachTheOptimumOfTheNetsHeldInsideTheRowAreaWhereItExists) {
    unsigned differ = 0, onlyAnywhere = 0, none = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        NetWindow w(seed);
        NetWindow::Optima const best = w.bruteForce();
        int64_t const expected = best.expected();
        bool const solvable = expected != INT64_MAX;
        differ += best.inside != INT64_MAX && best.inside != best.anywhere;
        onlyAnywhere += best.inside == INT64_MAX && solvable;
        none += !solvable;
        std::string const which = "seed " + std::to_string(seed);
        unsigned const rowH = unsigned(w.numRows) - 1;
        RowPlaceParam const param = RowPlaceDesign::param({{"solverType", "MCF_WL"},
                                                           {"numRows", std::to_string(w.numRows)},
                                                           {"minCostFlowSolver", std::to_string(seed % 4)}});
        std::vector<int> const before = w.sitesNow();

        // The window check and the solve take one LP: the nets let out exactly where they cannot be held in.
        {
            RowPlace rp(w.d.algo.get(), param);
            rp.setRowNodes();
            rp.sortRowNodes(0, rowH);
            LpData data = freshLpData(w.d.db());
            {
                LpWindow check(rp, data, 0, rowH, kWirelength);
                EXPECT_EQ(check.feasible(), solvable) << which;
                if (solvable) {
                    EXPECT_EQ(check.netsBeyondArea(), best.inside == INT64_MAX) << which;
                }
            }
            LpWindow solve(rp, data, 0, rowH, kWirelength);
            bool const solved = solve.solve(param.minCostFlowSolver) != brindle::solvers::INFEASIBLE;
            EXPECT_EQ(solved, solvable) << which;
            if (solved) {
                EXPECT_EQ(solve.netsBeyondArea(), best.inside == INT64_MAX) << which;
                EXPECT_EQ(solve.objectiveValue(), expected) << which;
            }
        }
        EXPECT_EQ(RowPlace(w.d.algo.get(), param).checkLPRun().outcome,
                  solvable ? LpRunCheck::RUNS : LpRunCheck::NO_SOLUTION)
            << which;
        ASSERT_EQ(w.sitesNow(), before) << which;

        double const v = solveWindow(*w.d.algo, param, 0, rowH);
        std::vector<int> const after = w.sitesNow();
        if (!solvable) {
            EXPECT_EQ(v, DBL_MAX) << which;
            EXPECT_EQ(after, before) << which;
            continue;
        }
        EXPECT_EQ(v, double(expected)) << which;
        // The placement itself: in order without overlap, within reach, and worth what was returned.
        EXPECT_EQ(w.span(after, best.inside == INT64_MAX), expected) << which;
        if (best.inside != INT64_MAX) {
            EXPECT_TRUE(w.pinsInside(after)) << which;
        }
        EXPECT_EQ(test::countOverlappedSites(w.d.db()), 0u) << which;
        EXPECT_EQ(test::countOffGrid(w.d.db()), 0u) << which;
        for (std::size_t k = 0; k < w.cells.size(); ++k)
            EXPECT_LE(std::abs(after[k] - before[k]), w.cells[k].fixed ? 0 : w.reach) << which;
    }
    // Each kind of window is met: held in at a cost, let out, and without a placement.
    EXPECT_GT(differ, 0u);
    EXPECT_GT(onlyAnywhere, 0u);
    EXPECT_GT(none, 0u);
}

}  // namespace
}  // namespace vexa
