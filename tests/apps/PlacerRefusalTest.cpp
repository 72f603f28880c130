// What the placer refuses between reading a design and running a step that would stop the program: cells
// beyond the maximum displacement before a row placement, cells that fit no row with --align, overlaps that
// earlier steps left too large for the dynamic program; inputs that no placement makes legal (more cell area
// than free sites, cells whose height no row's power line takes); heaps of unplaced cells, and the margin of
// that rule on real global placements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Refusals.h"
#include "apps/placer/Unplaced.h"
#include "tests/apps/PlacerFixture.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace test {
namespace {

/// Lower-left corners by node name, read from a .pl file (rounded as the reader rounds).
std::map<std::string, std::pair<long, long>> corners(std::string const& pl) {
    std::map<std::string, std::pair<long, long>> out;
    std::istringstream in(slurp(pl));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        double x, y;
        if (!(words >> name >> x >> y) || name == "UCLA" || name[0] == '#') continue;
        out[name] = {std::lround(x), std::lround(y)};
    }
    return out;
}

/// The cells of `placed` farther than `limit` from their corner in `initial`.
struct Beyond {
    unsigned count = 0;
    long farthest = 0;
    std::string name;  ///< of the first cell at that distance
};

Beyond beyond(std::string const& initial, std::string const& placed, long limit) {
    auto const from = corners(initial);
    Beyond b;
    for (auto const& c : corners(placed)) {
        auto const& o = from.at(c.first);
        long const d = std::labs(c.second.first - o.first) + std::labs(c.second.second - o.second);
        if (d <= limit) continue;
        ++b.count;
        if (d > b.farthest) b.farthest = d, b.name = c.first;
    }
    return b;
}

class PlacerRefusal : public PlacerFixture {
protected:
    /// The two-row design of the fixture with other cells: rows of 20 sites, 4 high.
    void cells(std::string const& nodes, std::string const& pl) {
        writeTinyDesign();
        write("t.nodes", nodes);
        write("t.pl", pl);
        write("t.nets", "NumNets : 0\nNumPins : 0\n");
    }
    ProgramResult place(std::string const& args) { return run("--aux " + m_dir + "/t.aux " + args); }
    /// Every flow that runs a step, with and without the legalization, refused with `err` before its first
    /// step; or, where `err` is null, the legalization makes the design legal.
    void expectRefusedBeforeAnyStep(char const* err) {
        if (!err) {
            ProgramResult r = place("--align --check");
            EXPECT_EQ(r.status, 0) << r.err;
            return;
        }
        for (char const* flow :
             {"--align", "--align --flow GlobalMove", "--flow RowPlace", "--flow RegionAssign --check"}) {
            ProgramResult r = place(flow);
            EXPECT_EQ(r.status, 1) << flow << "\n" << r.err;
            EXPECT_EQ(r.err, err) << flow;
            EXPECT_EQ(r.out.find("step 1/"), std::string::npos) << flow << "\n" << r.out;
        }
    }
    /// Rows of 20 sites, 4 high, of the given orientations from the bottom.
    void rows(std::vector<std::string> const& orients) {
        std::string scl = "NumRows : " + std::to_string(orients.size()) + "\n";
        for (std::size_t k = 0; k < orients.size(); ++k)
            scl += "CoreRow Horizontal\n Coordinate : " + std::to_string(4 * k) +
                   "\n Height : 4\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : " + orients[k] +
                   "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 20\nEnd\n";
        write("t.scl", scl);
    }
};

char const* const kSolvers[] = {"MCF_WL", "MCF_DISP", "DP_WL", "DP_DISP", "DP_WL_PRUNED", "DP_DISP_PRUNED"};

TEST_F(PlacerRefusal, ARowPlacementAfterRegionAssignmentMovedCellsBeyondTheLimitIsRefused) {
    // 25 sites of cells in a row of 20: region assignment moves one a row up, 4 units, beyond a limit of 3.
    cells("NumNodes : 5\nNumTerminals : 0\nc0 5 4\nc1 5 4\nc2 5 4\nc3 5 4\nc4 5 4\n",
          "c0 0 0 : N\nc1 4 0 : N\nc2 8 0 : N\nc3 12 0 : N\nc4 15 0 : N\n");
    ProgramResult first = place("--max-disp 3 --flow RegionAssign --out " + m_dir + "/ra.pl");
    ASSERT_EQ(first.status, 0) << first.err;
    Beyond const far = beyond(m_dir + "/t.pl", m_dir + "/ra.pl", 3);
    ASSERT_EQ(far.count, 1u);
    std::string const d = std::to_string(far.farthest);
    for (char const* solver : kSolvers) {
        std::string const step = std::string("RowPlace,solverType=") + solver;
        ProgramResult r = place("--max-disp 3 --flow RegionAssign:" + step);
        EXPECT_EQ(r.status, 1) << solver << "\n" << r.err;
        EXPECT_EQ(r.err, "placer: cannot run " + step +
                             ": 1 cell is beyond the maximum displacement of 3, the farthest " + far.name +
                             " at " + d +
                             " from its initial position, and the row placement stops at such a cell; raise "
                             "--max-disp to " +
                             d + " or more\n")
            << solver;
        EXPECT_TRUE(oneLine(r.err)) << r.err;
    }
}

TEST_F(PlacerRefusal, ACellThatFitsItsRowOnlyBeyondTheLimitIsRefused) {
    // c1 reaches 3 sites past the end of its row: every solver would move it 3 units, beyond a limit of 1;
    // with a limit of 3 it moves and the placement comes out legal.
    cells("NumNodes : 2\nNumTerminals : 0\nc0 2 4\nc1 5 4\n", "c0 0 0 : N\nc1 18 0 : N\n");
    for (char const* solver : kSolvers) {
        std::string const step = std::string("RowPlace,solverType=") + solver;
        ProgramResult r = place("--max-disp 1 --flow " + step);
        EXPECT_EQ(r.status, 1) << solver << "\n" << r.err;
        EXPECT_EQ(r.err,
                  "placer: cannot run " + step +
                      ": 1 cell sticks out of its row and fits in it only beyond the maximum displacement "
                      "of 1, the farthest c1 at 3 from its initial position, and the row placement stops "
                      "at such a cell; raise --max-disp to 3 or more\n")
            << solver;
        r = place("--max-disp 3 --check --flow " + step);
        EXPECT_EQ(r.status, 0) << solver << "\n" << r.err;
    }
}

TEST_F(PlacerRefusal, AlignRefusesACellThatFitsNoRow) {
    struct {
        char const* node;
        char const* message;
    } const cases[] = {
        {"w 25 4",
         "--align cannot place a cell wider than every row: w is 25 wide, the widest row 20; give it a size "
         "that fits with --cell-sizes, or fix it in place (/FIXED)"},
        {"w 3 12",
         "--align cannot place a cell taller than the row area: w is 12 high, the rows 8; give it a size "
         "that "
         "fits with --cell-sizes, or fix it in place (/FIXED)"},
    };
    for (auto const& c : cases) {
        cells(std::string("NumNodes : 2\nNumTerminals : 0\nc0 2 4\n") + c.node + "\n",
              "c0 0 0 : N\nw 4 0 : N\n");
        for (char const* flow : {"", "--flow GlobalMove"}) {
            ProgramResult r = place(std::string("--align ") + flow);
            EXPECT_EQ(r.status, 1) << c.node << flow;
            EXPECT_EQ(r.err, "placer: " + std::string(c.message) + "\n") << c.node << flow;
            EXPECT_EQ(r.out.find("step 1/"), std::string::npos) << r.out;
        }
        // Without --align nothing promises to place it; fixed, it stays where it is.
        ProgramResult r = place("--flow GlobalMove --check");
        EXPECT_EQ(r.status, 2) << c.node << "\n" << r.err;
        write("t.pl", "c0 0 0 : N\nw 4 0 : N /FIXED\n");
        r = place("--align --check");
        EXPECT_EQ(r.status, 0) << c.node << "\n" << r.err;
    }
}

TEST_F(PlacerRefusal, ADynamicProgramAfterRegionAssignmentIsRefusedAnOverlapItCannotTake) {
    // A cell of 350 sites in rows of 200: no bin row takes it, so region assignment leaves it over c0.
    cells("NumNodes : 3\nNumTerminals : 0\nc0 2 4\nc1 3 4\nw 350 4\n",
          "c0 150 0 : N\nc1 5 4 : FS\nw 2 0 : N\n");
    std::string scl = slurp(m_dir + "/t.scl");
    for (std::size_t p; (p = scl.find("NumSites : 20\n")) != std::string::npos;)
        scl.replace(p, 14, "NumSites : 200\n");
    write("t.scl", scl);
    ProgramResult r = place("--flow RegionAssign:RowPlace,solverType=DP_DISP");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(
        r.err,
        "placer: cannot run RowPlace,solverType=DP_DISP: 1 cell overlaps its left neighbour by more than the "
        "100 sites the dynamic program takes (w overlaps c0 by 150 sites); run "
        "RowPlace,solverType=MCF_DISP before it, which removes overlaps of any size\n");
}

TEST_F(PlacerRefusal, RegionAssignmentOfARealDesignBeyondATightLimitStopsBeforeTheRowPlacement) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    std::string const pl = benchmarkFile("lg_ibm01_cu85/ibm01-cu85.gp.pl");
    std::string const assign = "RegionAssign,maxNumBinRows=8,width=20000,height=20000";
    std::string const rows = "RowPlace,solverType=DP_DISP_PRUNED,maxDispSites=30";
    std::string const common = "--aux " + aux + " --align --max-disp 2000 --flow ";
    // Region assignment alone leaves cells overlapping: the result is written, with the verdict.
    ProgramResult r = run(common + assign + " --out " + m_dir + "/ra.pl");
    ASSERT_EQ(r.status, 2) << r.err;
    Beyond const far = beyond(pl, m_dir + "/ra.pl", 2000);
    ASSERT_GT(far.count, 1u);

    r = run(common + assign + ":" + rows);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(r.err, m,
                         std::regex("placer: cannot run " + rows +
                                    ": (\\d+) cells are beyond the maximum displacement of 2000, the "
                                    "farthest \\S+ at (\\d+) from its initial position, and the row "
                                    "placement stops at such a cell; raise --max-disp to (\\d+) or more\n")))
        << r.err;
    EXPECT_EQ(std::stoul(m[1]), far.count);
    EXPECT_EQ(std::stol(m[2]), far.farthest);
    // The starts of this design are rounded to whole units, which the limit leaves a unit for.
    EXPECT_EQ(std::stol(m[3]), far.farthest + 1);
    EXPECT_NE(r.out.find("step 2/2: " + rows), std::string::npos);
    EXPECT_EQ(r.out.find("RowPlace DP_DISP_PRUNED takes"), std::string::npos);
}

TEST_F(PlacerRefusal, CellsOfMoreAreaThanTheFreeSitesAreRefusedBeforeAnyStep) {
    // Rows of 20 sites, 4 high, the first 5 sites of the bottom row under a macro: 35 free sites, 140.
    struct {
        char const* what;
        int cells, width, height;  // that many cells of that size
        char const* refusal;       // null: not refused
    } const cases[] = {
        {"36 sites of cells", 6, 6, 4, "1.02 times the free row area (144 of 140"},
        {"the cells made two rows high", 3, 6, 8, "1.02 times the free row area (144 of 140"},
        {"twice the free sites", 7, 10, 4, "2 times the free row area (280 of 140"},
        {"exactly the free sites", 7, 5, 4, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string nodes =
            "NumNodes : " + std::to_string(c.cells + 1) + "\nNumTerminals : 1\nm 5 4 terminal\n";
        std::string pl = "m 0 0 : N /FIXED\n";
        for (int k = 0; k < c.cells; ++k) {
            nodes += "c" + std::to_string(k) + " " + std::to_string(c.width) + " " +
                     std::to_string(c.height) + "\n";
            pl += "c" + std::to_string(k) + " " + std::to_string(5 + 2 * k) + " 0 : N\n";
        }
        cells(nodes, pl);
        // Not refused, the legalization packs the cells into the free sites.
        expectRefusedBeforeAnyStep(
            c.refusal ? (std::string("placer: cannot legalize t: its movable cells take ") + c.refusal +
                         ": the sites that fixed cells, macros and placement blockages leave); remove or "
                         "shrink cells (--cell-sizes), or add rows\n")
                            .c_str()
                      : nullptr);
        if (!c.refusal) continue;
        // A run without a step writes the cells as they are.
        EXPECT_EQ(place("--flow '' --out " + m_dir + "/o.pl").status, 0);
    }
}

TEST(CellsCanBeLegal, TheFreeAreaIsTheSitesLeftByFixedCellsObstructionsAndBlockages) {
    int const site = 10, rowH = 10, numRows = 4, numSites = 30;
    test::DesignBuilder b(site, rowH);
    b.rows(numRows, numSites);
    std::vector<Box<int>> blocked;
    // A fixed cell off the site grid blocks every site it touches.
    b.fixed("f", 105, 0, 90, 10);
    blocked.emplace_back(105, 0, 195, 10);
    // A macro over rows 2 and 3 blocks only its obstruction on the blocking layer, in row 2.
    unsigned const m = b.fixed("m", 0, 20, 100, 20);
    Macro macro;
    macro.obs["M1"] = {Box<int>(0, 0, 30, 10)};
    macro.obs["M5"] = {Box<int>(0, 0, 100, 20)};
    b.db().setNodeMacro(m, b.db().addMacro(macro));
    b.db().blockingLayers().insert("M1");
    blocked.emplace_back(0, 20, 30, 30);
    b.db().addPlaceBlockage(Box<int>(200, 30, 255, 40));
    blocked.emplace_back(200, 30, 255, 40);
    // The free sites counted one by one.
    long freeSites = 0;
    for (int r = 0; r < numRows; ++r)
        for (int s = 0; s < numSites; ++s)
            freeSites += std::none_of(blocked.begin(), blocked.end(), [&](Box<int> const& x) {
                return x.xl() < (s + 1) * site && s * site < x.xh() && x.yl() < (r + 1) * rowH &&
                       r * rowH < x.yh();
            });
    ASSERT_EQ(freeSites, 101);
    long const freeArea = freeSites * site * rowH;
    // Cells of one site each on the free sites, and one more of a single unit of area.
    for (long k = 0; k < freeSites; ++k) b.cell("c" + std::to_string(k), 0, 0, site, rowH);
    unsigned const extra = b.cell("x", 0, 0, 1, 1);
    b.db().setDesignName("u");
    PlaceDB& db = b.finish();
    db.node(extra).setStatus(PlaceStatusEnum::FIXED);  // a movable cell marked fixed counts on neither side
    AlgoDB algo(db);
    algo.set();
    EXPECT_NO_THROW(placer::checkCellsCanBeLegal(algo));
    db.node(extra).setStatus(PlaceStatusEnum::PLACED);
    try {
        placer::checkCellsCanBeLegal(algo);
        ADD_FAILURE() << "accepted";
    } catch (placer::Failure const& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot legalize u: its movable cells take 1.00009 times the free row area (" +
                      std::to_string(freeArea + 1) + " of " + std::to_string(freeArea) +
                      ": the sites that fixed cells, macros and placement blockages leave); remove or shrink "
                      "cells (--cell-sizes), or add rows");
    }
}

TEST_F(PlacerRefusal, CellsWhoseHeightNoRowsPowerLineTakesAreRefusedBeforeAnyStep) {
    char const* const remedy =
        "; give such cells another height (--cell-sizes), fix them in place (/FIXED), or give the design "
        "rows "
        "that take them\n";
    struct {
        std::vector<std::string> rows;
        char const* tall;     // the .nodes lines of the tall cells
        char const* refusal;  // the line up to the remedy; null: not refused
    } const cases[] = {
        {{"FS", "FS"},
         "e 3 8",
         "cell e is 2 rows high: a cell of an even number of rows needs a row of "
         "orientation N or FN under it, and every row of the design is FS"},
        {{"S", "FS"},
         "e 3 8",
         "cell e is 2 rows high: a cell of an even number of rows needs a row of "
         "orientation N or FN under it, and every row of the design is S or FS"},
        // Counted up to whole rows: 1.5 rows take 2, an even number.
        {{"FS", "FS"},
         "e 3 6",
         "cell e is 1.5 rows high, which takes 2 rows: a cell of an even number of "
         "rows needs a row of orientation N or FN under it, and every row of the "
         "design is FS"},
        {{"FS", "FS"},
         "e 3 8\nf 2 6\ng 2 8",
         "cell e is 2 rows high: a cell of an even number of rows needs a "
         "row of orientation N or FN under it, and every row of the design "
         "is FS; 2 more movable cells have no row either"},
        // The only row of its power line is the top one: a cell of two rows stands out of the rows there.
        {{"FS", "N"},
         "e 3 8",
         "cell e is 2 rows high: a cell of an even number of rows needs a row of "
         "orientation N or FN under it, and the lowest such row, row 1, has 1 row up "
         "to the top of the rows"},
        {{"FS", "FN"},
         "e 3 8\nf 3 8",
         "cell e is 2 rows high: a cell of an even number of rows needs a row of "
         "orientation N or FN under it, and the lowest such row, row 1, has 1 row "
         "up to the top of the rows; 1 more movable cell has no row either"},
        {{"FN", "FS"}, "e 3 8", nullptr},
        {{"FS", "FS", "FS"}, "e 3 12", nullptr},  // an odd number of rows takes either power line
        {{"N", "FS", "FS"}, "e 3 6\nf 3 12", nullptr},
        {{"FS", "N", "FS"}, "e 3 8", nullptr},
    };
    for (auto const& c : cases) {
        std::string const trace = c.rows.front() + "... " + c.tall;
        SCOPED_TRACE(trace);
        std::string nodes = std::string(c.tall) + "\n";
        std::string pl;
        int const n = 1 + int(std::count(nodes.begin(), nodes.end(), '\n'));
        for (std::istringstream in(nodes); std::getline(in, nodes);) pl += nodes.substr(0, 1) + " 10 0 : N\n";
        cells("NumNodes : " + std::to_string(n) + "\nNumTerminals : 0\nc0 2 4\n" + c.tall + "\n",
              "c0 0 0 : N\n" + pl);
        rows(c.rows);
        expectRefusedBeforeAnyStep(
            c.refusal ? (std::string("placer: cannot legalize t: ") + c.refusal + remedy).c_str() : nullptr);
        if (!c.refusal) continue;
        EXPECT_EQ(place("--flow ''").status, 0);
        // Fixed in place, the cells are the design's own business.
        std::string fixedPl = "c0 0 0 : N\n";
        for (std::istringstream in(pl); std::getline(in, nodes);) fixedPl += nodes + " /FIXED\n";
        write("t.pl", fixedPl);
        EXPECT_EQ(place("--align").status, 0);
    }
}

/// The cells on the eight points that the most movable cells of `db` share, counted afresh.
std::size_t crowdedPoints(PlaceDB const& db) {
    std::map<std::pair<int, int>, std::size_t> at;
    for (unsigned id : db.movableNodeIds())
        if (db.node(id).status() != PlaceStatusEnum::FIXED)
            ++at[{db.node(id).initPos().x, db.node(id).initPos().y}];
    std::vector<std::size_t> counts;
    for (auto const& p : at) counts.push_back(p.second);
    std::sort(counts.begin(), counts.end(), std::greater<std::size_t>());
    counts.resize(std::min<std::size_t>(counts.size(), 8));
    std::size_t sum = 0;
    for (std::size_t c : counts) sum += c;
    return sum;
}

TEST(UnplacedRule, RealGlobalPlacementsStayFiveTimesBelowItAndAHeapIsRefused) {
    struct {
        char const* aux;
        bool heap;
    } const designs[] = {
        {"lg_ibm01_cu85/ibm01-cu85.aux", false},
        {"ibm01_isu_crowded_gp/ibm01.aux", false},
        {"ibm01_isu/ibm01.aux", false},
        {"ibm01/ibm01.aux", true},  // every cell at (0, 0)
    };
    int found = 0;
    for (auto const& d : designs) {
        SCOPED_TRACE(d.aux);
        std::string const aux = test::benchmarkFile(d.aux);
        if (aux.empty()) continue;
        ++found;
        PlaceDB db;
        readBookshelf(aux, db);
        std::size_t const crowded = crowdedPoints(db);
        std::size_t const limit = placer::unplacedLimit(db.numMovable());
        if (d.heap) {
            EXPECT_GE(crowded, limit);
            EXPECT_THROW(placer::checkPlacedInput(db), placer::Failure);
            continue;
        }
        EXPECT_GE(limit, 5 * crowded) << crowded << " cells on the eight points, limit " << limit;
        EXPECT_NO_THROW(placer::checkPlacedInput(db));
    }
    if (found == 0)
        GTEST_SKIP() << test::missingBenchmark("lg_ibm01_cu85, ibm01_isu_crowded_gp, ibm01_isu, ibm01");
}

}  // namespace
}  // namespace test
}  // namespace vexa
