// What the placer refuses between reading a design and running a step that would stop the program: cells
// beyond the maximum displacement before a row placement, cells that fit no row with --align, overlaps that
// earlier steps left too large for the dynamic program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/apps/PlacerFixture.h"
#include "tests/support/Benchmarks.h"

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
    ProgramResult r = run(common + assign + " --out " + m_dir + "/ra.pl");
    ASSERT_EQ(r.status, 0) << r.err;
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

}  // namespace
}  // namespace test
}  // namespace vexa
