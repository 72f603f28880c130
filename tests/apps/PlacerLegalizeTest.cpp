// The legalization of --align as a user meets it: an unplaced design refused before the first step, a design
// without nets legalized without the wirelength steps, a crowded one given room by chains through every cell,
// rows that hold more than their sites left to the chain moves, a maximum displacement kept by every step, a
// legalization that leaves overlaps ending with its result, a legal input left as it is, cells on a large
// macro and crowded global placements spread over whole rows or diagnosed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/PlacerFixture.h"
#include "tests/apps/SiteCount.h"
#include "tests/support/Benchmarks.h"

namespace vexa {
namespace {

class PlacerLegalize : public test::PlacerFixture {
protected:
    /// A generated global placement d.aux under `sub` of the test's folder.
    std::string generate(std::string const& sub, std::string const& args) {
        test::ProgramResult g = runCommand(
            std::string(GENDESIGN_BIN) + " --out " + m_dir + "/" + sub + " --name d --global " + args, "gen");
        EXPECT_EQ(g.status, 0) << g.err;
        return m_dir + "/" + sub + "/d";
    }
    /// Rewrites the .pl of `base` with every movable cell for which `moved(k)` holds (k counts the movable
    /// cells) at (x, y).
    template <typename Moved>
    void pile(std::string const& base, Moved moved, int x, int y) {
        std::istringstream in(test::slurp(base + ".pl"));
        std::ostringstream out;
        long k = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string name, a, b;
            bool const cell = words >> name >> a >> b && name[0] == 'c';
            if (cell && moved(k++))
                out << name << " " << x << " " << y << " : N\n";
            else
                out << line << "\n";
        }
        std::ofstream(base + ".pl") << out.str();
    }
};

TEST_F(PlacerLegalize, AnUnplacedDesignIsRefusedBeforeTheFirstStep) {
    std::string const d = generate("all", "--cells 2000 --macros 2 --seed 11");
    pile(
        d, [](long) { return true; }, 0, 0);
    std::string const refusal =
        "placer: cannot place d: 2000 of its 2000 movable cells stand on one point, (0, 0); it needs a "
        "global "
        "placement first (the placer legalizes and improves placements, it does not place cells from "
        "scratch)\n";
    for (char const* args : {" --align --check", " --check", " --flow RowPlace"}) {
        test::ProgramResult r = run("--aux " + d + ".aux" + args + " --out " + m_dir + "/o.pl");
        EXPECT_EQ(r.status, 1) << args << r.out;
        EXPECT_EQ(r.err, refusal) << args;
        EXPECT_EQ(r.out.find("(I) step 1/"), std::string::npos) << r.out;
    }
    // With no step to run nothing is refused.
    EXPECT_EQ(run("--aux " + d + ".aux --flow ''").status, 0);

    // A fifth of the cells on one point, the rest where the global placement left them.
    std::string const h = generate("fifth", "--cells 2000 --macros 2 --seed 12");
    pile(
        h, [](long k) { return k % 5 == 0; }, 100, 90);
    test::ProgramResult r = run("--aux " + h + ".aux --align");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot place d: 400 of its 2000 movable cells stand on one point, (100, 90)"),
              std::string::npos)
        << r.err;
}

TEST_F(PlacerLegalize, ADesignWithoutNetsIsLegalizedWithoutTheWirelengthSteps) {
    std::string const d = generate("in", "--cells 2000 --macros 2 --util 0.85 --seed 13");
    // The same design with its nets left out of the .aux.
    std::ofstream(d + "n.aux") << "RowBasedPlacement : d.nodes d.pl d.scl\nMaxDisplacement : 40\n";
    test::ProgramResult r = run("--aux " + d + "n.aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) the design has no nets: the legalization runs alone\n"), std::string::npos);
    EXPECT_NE(r.out.find("(I) step 3/3: GlobalMove,algoType=CHAIN,effort=MEDIUM\n"), std::string::npos);
    EXPECT_EQ(r.out.find("(I) step 4/"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("algoType=WIRELENGTH"), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 40.0 * 90);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
}

TEST_F(PlacerLegalize, CellsWithNoFreeSiteNearThemGetRoomFromChainsThroughEveryCell) {
    // Utilization 0.95 within 3.6 rows: the chain moves of the illegal cells alone leave some without a
    // place.
    std::string const d = generate("in", "--cells 2000 --macros 4 --util 0.95 --seed 3");
    test::ProgramResult r =
        run("--aux " + d + ".aux --align --check --max-disp 320 --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("the legalization leaves"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(I) step 3/7 on 2000 cells in all, within 320: "
                         "GlobalMove,algoType=CHAIN,effort=ULTRA,numIter=4\n"),
              std::string::npos)
        << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 320);
    EXPECT_GT(c.cells, 0u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
}

TEST_F(PlacerLegalize, PairsOfRowsTheLpCannotSolveAreLeftToTheChainMovesAndTheOthersArePlaced) {
    // Within 300 units (3.3 rows) region assignment leaves six pairs of rows with more cells than their sites
    // can take within the limit, even with more candidates: the displacement LP places the other pairs, and
    // the chain moves and the LP rounds after them take those.
    std::string const d = generate("in", "--cells 3000 --macros 4 --util 0.9 --seed 3");
    std::ofstream(d + "n.aux") << "RowBasedPlacement : d.nodes d.pl d.scl\n";
    test::ProgramResult r =
        run("--aux " + d + "n.aux --align --check --max-disp 300 --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::size_t const walk = r.out.find(
        "(I) step 2/3 instead: RowPlace,solverType=MCF_DISP, on the windows of rows it has a solution for\n");
    ASSERT_NE(walk, std::string::npos) << r.out;
    // Only the step's own row placement stands instead of the step; after its chain moves the LP places the
    // rows again.
    EXPECT_EQ(r.out.find(" instead: ", r.out.find('\n', walk)), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("(I) step 3/3 places the rows again: RowPlace,solverType=MCF_DISP, on the windows of "
                   "rows it has a solution for\n",
                   walk),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("(I) the displacement LP placed ", walk),
              r.out.find("(I) the displacement LP placed 19 of 25 windows of rows; 6 left as they were\n"))
        << r.out;
    EXPECT_EQ(r.out.find("DP_DISP"), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 300);
    EXPECT_EQ(c.cells, 3000u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
}

TEST_F(PlacerLegalize, TheLibrarysDebugLinesShowOnlyWithVerbose) {
    // Region assignment finds windows of this crowded placement without a solution, and says so in debug
    // lines.
    std::string const d = generate("in", "--cells 2000 --crowd 0.1 --seed 1");
    test::ProgramResult const plain = run("--aux " + d + ".aux --align --check");
    test::ProgramResult const verbose = run("--aux " + d + ".aux --align --check --verbose");
    EXPECT_EQ(plain.status, verbose.status);
    EXPECT_EQ(plain.out.find("(D) "), std::string::npos) << plain.out;
    EXPECT_NE(verbose.out.find("(D) fail to find feasible solution for region "), std::string::npos)
        << verbose.out;
    // Nothing else changes.
    std::string withoutDebug;
    std::istringstream lines(verbose.out);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 4, "(D) ") != 0) withoutDebug += line + "\n";
    auto untimed = [](std::string const& log) {
        std::string out;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(" seconds") == std::string::npos && line.compare(0, 10, "(I) time: ") != 0)
                out += line + "\n";
        return out;
    };
    EXPECT_EQ(untimed(withoutDebug), untimed(plain.out));
}

TEST_F(PlacerLegalize, AMaximumDisplacementIsKeptByEveryStep) {
    // Region assignment alone moves a cell of this design 2,837 units; every step after it keeps within the
    // limit. Within 2,000 units the cells do not all find a place: the run says so and --check fails, but no
    // step stops the run.
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    std::string const dir = aux.substr(0, aux.rfind('/'));
    test::ProgramResult r = run("--aux " + aux + " --align --check --max-disp 2000 --out " + m_dir + "/o.pl");
    ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status << r.err;
    if (r.status == 2) {
        EXPECT_NE(
            r.out.find(" cells overlapping or off their rows: the chain moves found no place for them within "
                       "the maximum displacement of 2000; a larger --max-disp"),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("placer: placement is not legal: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("beyond the maximum displacement"), std::string::npos) << r.err;
    }
    test::SiteCount c = test::countSites(dir + "/ibm01-cu85.scl", dir + "/ibm01.nodes",
                                         dir + "/ibm01-cu85.gp.pl", m_dir + "/o.pl", 2000);
    EXPECT_EQ(c.beyond, 0u) << c.largestMove;
    // Cells that region assignment left between sites in windows no row placement solved are on sites.
    EXPECT_EQ(c.offGrid, 0u);
    // Less than the rounding to the rows takes is refused before the first step.
    r = run("--aux " + aux + " --align --max-disp 100");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" beyond the maximum displacement of 100, the farthest "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; raise --max-disp to 286 or more\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("(I) step 1/"), std::string::npos) << r.out;

    // A generated design comes out legal within five rows.
    std::string const d = generate("g", "--cells 3000 --macros 3 --util 0.85 --seed 14");
    r = run("--aux " + d + ".aux --align --check --max-disp 450 --out " + m_dir + "/g.pl");
    EXPECT_EQ(r.status, 0) << r.err;
    c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/g.pl", 450);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.largestMove;
}

TEST_F(PlacerLegalize, ALegalizationThatLeavesOverlapsEndsWithTheResultAndTheVerdict) {
    // Row 1 is covered whole; in row 0 two cells of 150 sites start at 0, where within 20 units no place
    // holds both. No step after the legalization may meet what it leaves, the dynamic program above all.
    write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
    write("t.nodes",
          "NumNodes : 8\nNumTerminals : 1\na 150 10\nb 150 10\nc0 4 10\nc1 4 10\nc2 4 10\nc3 4 10\nc4 4 "
          "10\nF 400 10 terminal\n");
    write("t.nets",
          "NumNets : 3\nNumPins : 6\nNetDegree : 2\na I : 0 0\nc0 O : 0 0\nNetDegree : 2\nb I : 0 0\nc4 O : "
          "0 0\nNetDegree : 2\nc1 I : 0 0\nc2 O : 0 0\n");
    write("t.pl",
          "a 0 0 : N\nb 0 0 : N\nc0 200 0 : N\nc1 210 0 : N\nc2 220 0 : N\nc3 230 0 : N\nc4 240 0 : N\nF 0 "
          "10 : N /FIXED\n");
    std::string scl = "NumRows : 2\n";
    for (char const* y : {"0", "10"})
        scl += std::string("CoreRow Horizontal\n Coordinate : ") + y +
               "\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : N\n Sitesymmetry : Y\n"
               " SubrowOrigin : 0 NumSites : 400\nEnd\n";
    write("t.scl", scl);
    std::string const t = m_dir + "/t";
    test::ProgramResult r = run("--aux " + t + ".aux --align --max-disp 20 --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 2) << r.err << r.out;
    EXPECT_NE(
        r.out.find("(W) the legalization leaves 2 cells overlapping or off their rows: the chain moves "
                   "found no place for them within the maximum displacement of 20; a larger --max-disp"),
        std::string::npos)
        << r.out;
    // Of the improvement only the chain move runs, which never stops at an overlap, before the warning: the
    // warning says what it leaves.
    std::size_t const chain = r.out.find(
        "(I) step 3/7 on the 2 cells still illegal, by the improvement's chain move: "
        "GlobalMove,algoType=CHAIN,numIter=2\n");
    ASSERT_NE(chain, std::string::npos) << r.out;
    EXPECT_LT(chain, r.out.find("(W) the legalization leaves 2 cells")) << r.out;
    EXPECT_NE(r.out.find("(I) the improvement flow is left out: it works on a legal placement\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("(I) step 4/"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(I) step 5/"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DP_WL_PRUNED"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "placer: placement is not legal: 1 overlapping pair of cells\n");
    // The result is written, with the cells that found a place on it.
    test::SiteCount c = test::countSites(t + ".scl", t + ".nodes", t + ".pl", m_dir + "/o.pl", 20);
    EXPECT_EQ(c.cells, 7u);
    EXPECT_EQ(c.beyond, 0u);
    EXPECT_EQ(c.offGrid, 0u);
    // Legalizing is the whole job of --align: without --check too, a result that is not legal ends with the
    // verdict and status 2, written or not.
    for (std::string const& out : {std::string(), " --out " + m_dir + "/p.pl"}) {
        r = run("--aux " + t + ".aux --align --max-disp 20" + out);
        EXPECT_EQ(r.status, 2) << out << r.err;
        EXPECT_EQ(r.err, "placer: placement is not legal: 1 overlapping pair of cells\n") << out;
        EXPECT_NE(r.out.find("\nplacement is not legal: 1 overlapping pair of cells\n"), std::string::npos)
            << out;
        // The check's own warnings come with --check alone.
        EXPECT_EQ(r.out.find("detect 1 overlapping pairs"), std::string::npos) << out;
    }
    // Given room, the same run ends legal with status 0 and no verdict line.
    r = run("--aux " + t + ".aux --align --out " + m_dir + "/q.pl");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("placement is"), std::string::npos) << r.out;
    c = test::countSites(t + ".scl", t + ".nodes", t + ".pl", m_dir + "/q.pl", 1e9);
    EXPECT_EQ(c.cells, 7u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " off the grid, " << c.outside << " outside, " << c.doubleSites
                           << " sites taken twice";
}

// Three rows cut by three blocks into nine sub-rows of 150 sites, each with room for one of the ten cells of
// 100: the area is there, and no chain move places the tenth. The warning names a maximum displacement only
// where one is set: without one the database's limit is no cause.
TEST_F(PlacerLegalize, TheWarningOnCellsLeftIllegalNamesOnlyALimitThatIsSet) {
    std::string nodes = "NumNodes : 13\nNumTerminals : 3\n", pl, scl = "NumRows : 3\n";
    for (int k = 0; k < 10; ++k) {
        nodes += "c" + std::to_string(k) + " 100 10\n";
        pl += "c" + std::to_string(k) + " " + std::to_string(k < 9 ? k % 3 * 200 + 25 : 55) + " " +
              std::to_string(k < 9 ? k / 3 * 10 : 0) + " : N\n";
    }
    for (int b = 0; b < 3; ++b) {
        nodes += "G" + std::to_string(b) + " 50 30 terminal\n";
        pl += "G" + std::to_string(b) + " " + std::to_string(b * 200 + 150) + " 0 : N /FIXED\n";
    }
    for (char const* y : {"0", "10", "20"})
        scl += std::string("CoreRow Horizontal\n Coordinate : ") + y +
               "\n Height : 10\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : 600\nEnd\n";
    write("t.nodes", nodes);
    write("t.pl", pl);
    write("t.scl", scl);
    std::string const head =
        "(W) the legalization leaves 2 cells overlapping or off their rows: the chain moves found no place "
        "for them";
    struct {
        char const* aux;  ///< the .aux's lines after its files
        char const* args;
        std::string warning;
    } const cases[] = {
        {"", "", head + "; a global placement that spreads its crowded areas further gives them room\n"},
        {"", "--max-disp 400",
         head + " within the maximum displacement of 400; a larger --max-disp, or a global placement that "
                "spreads its crowded areas further, gives them room\n"},
        {"MaxDisplacement : 40\n", "",
         head + " within the maximum displacement of 400; a larger --max-disp, or a global placement that "
                "spreads its crowded areas further, gives them room\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.aux) + c.args);
        write("t.aux", std::string("RowBasedPlacement : t.nodes t.pl t.scl\n") + c.aux);
        test::ProgramResult const r = run("--aux " + m_dir + "/t.aux --align " + c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        std::size_t const at = r.out.find("(W) the legalization leaves ");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) + 1 - at), c.warning);
    }
}

TEST_F(PlacerLegalize, ALegalInputComesOutOfAlignAsWithoutIt) {
    // A legal generated design, improved by the default flow; and a real one under a row placement.
    std::string const d = m_dir + "/legal/d";
    test::ProgramResult g =
        runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/legal --name d --cells 1500 --seed 21");
    ASSERT_EQ(g.status, 0) << g.err;
    struct {
        std::string aux, flow;
    } cases[] = {{d + ".aux", ""}, {"", " --flow RowPlace,solverType=DP_WL_PRUNED"}};
    cases[1].aux = test::benchmarkFile("ibm01_isu/ibm01.aux");
    for (auto const& c : cases) {
        if (c.aux.empty()) continue;  // the real designs are not here
        test::ProgramResult a = run("--aux " + c.aux + c.flow + " --align --check --out " + m_dir + "/a.pl");
        test::ProgramResult b = run("--aux " + c.aux + c.flow + " --check --out " + m_dir + "/b.pl");
        ASSERT_EQ(a.status, 0) << c.aux << a.err;
        ASSERT_EQ(b.status, 0) << c.aux << b.err;
        EXPECT_NE(a.out.find("(I) the placement is legal already: --align leaves it as it is\n"),
                  std::string::npos)
            << a.out;
        EXPECT_EQ(a.out.find("the legalization leaves"), std::string::npos) << a.out;
        EXPECT_EQ(a.out.find("RegionAssign"), std::string::npos) << a.out;
        EXPECT_EQ(test::slurp(m_dir + "/a.pl"), test::slurp(m_dir + "/b.pl")) << c.aux;
    }
}

TEST_F(PlacerLegalize, CellsStartingOnALargeMacroFindRoomInTheRowsAroundIt) {
    // A generated global placement with a fixed macro of 30 % of the die each way added in its middle, and
    // every other cell moved onto it: the free rows hold 0.95 of their sites, a hot spot wider than region
    // assignment around each cell reaches.
    std::string const d = generate("m", "--cells 3000 --macros 0 --util 0.87 --seed 2");
    std::vector<test::RowSpec> const rows = test::readRows(d + ".scl");
    ASSERT_FALSE(rows.empty());
    long const rowH = rows[0].height, site = rows[0].siteWidth;
    long const w = long(rows[0].sites) * site, h = long(rows.size()) * rowH;
    long const mw = w * 3 / 10 / site * site, mh = h * 3 / 10 / rowH * rowH;
    long const mx = (w - mw) / 2 / site * site, my = (h - mh) / 2 / rowH * rowH;
    std::string nodes = test::slurp(d + ".nodes");
    for (char const* count : {"NumNodes : ", "NumTerminals : "}) {
        std::size_t const at = nodes.find(count) + std::string(count).size();
        std::size_t const end = nodes.find('\n', at);
        nodes.replace(at, end - at, std::to_string(std::stol(nodes.substr(at, end - at)) + 1));
    }
    std::ofstream(d + ".nodes") << nodes << "M " << mw << " " << mh << " terminal\n";
    // Every other cell to a point of the macro drawn at random.
    std::mt19937 rng(1);
    std::istringstream in(test::slurp(d + ".pl"));
    std::ostringstream out;
    long k = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        if (words >> name && name[0] == 'c' && k++ % 2 == 1)
            out << name << " " << mx + long(rng() % std::uint32_t(mw - 100)) << " "
                << my + long(rng() % std::uint32_t(mh - 2 * rowH)) << " : N\n";
        else
            out << line << "\n";
    }
    std::ofstream(d + ".pl") << out.str() << "M " << mx << " " << my << " : N /FIXED\n";
    // The legalization alone: the design's .aux without its nets.
    std::ofstream(d + "n.aux") << "RowBasedPlacement : d.nodes d.pl d.scl\nMaxDisplacement : 40\n";
    test::ProgramResult r = run("--aux " + d + "n.aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) the global placement is crowded: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(I) round 1 over whole rows, 12 candidates each: "), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 40.0 * rowH);
    EXPECT_EQ(c.cells, 3000u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;

    // Within 20 rows the rounds still spread the cells over the rows, and the chain moves find no place for
    // some: the limit is the cause the run gives, not crowding.
    std::ofstream(d + "n.aux") << "RowBasedPlacement : d.nodes d.pl d.scl\nMaxDisplacement : 20\n";
    r = run("--aux " + d + "n.aux --align --check --out " + m_dir + "/o.pl");
    EXPECT_EQ(r.status, 2) << r.err;
    std::size_t const warned = r.out.find("(W) the legalization leaves ");
    ASSERT_NE(warned, std::string::npos) << r.out;
    std::string const line = r.out.substr(warned, r.out.find('\n', warned) - warned);
    EXPECT_NE(line.find("within the maximum displacement of 1800; the global placement is crowded ("),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("region assignment over whole rows spread its cells over the rows: a larger "
                        "--max-disp gives them room"),
              std::string::npos)
        << line;
    EXPECT_EQ(r.out.find("more spreading"), std::string::npos) << r.out;
}

TEST_F(PlacerLegalize, ACrowdedGlobalPlacementIsSpreadOverWholeRowsOrDiagnosedAtOnce) {
    // The cells drawn to 0.55 of their distance from the middle, as a global placer stopped early leaves
    // them: three times as dense there as the rows hold.
    std::string const d = generate("c", "--cells 3000 --macros 2 --util 0.85 --seed 4 --crowd 0.55");
    test::ProgramResult r = run("--aux " + d + ".aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::size_t const said = r.out.find("(I) the global placement is crowded: ");
    ASSERT_NE(said, std::string::npos) << r.out;
    EXPECT_LT(said, r.out.find("(I) step 2/7: "));
    EXPECT_NE(r.out.find(" density bins over capacity, the fullest at ", said), std::string::npos);
    EXPECT_NE(r.out.find("(I) round 1 over whole rows, 12 candidates each: "), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 1e9);
    EXPECT_EQ(c.cells, 3000u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites;

    // Within three rows no legalization spreads it: said before the row placement, with how crowded it is and
    // the limit that lets the rounds over whole rows take the cells where they would.
    r = run("--aux " + d + ".aux --align --check --max-disp 270 --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 2) << r.err << r.out;
    std::size_t const hopeless = r.out.find(
        "(W) the global placement is too crowded for the legalization within the maximum displacement of "
        "270: "
        "89 % of the cell area lies in 12 of 36 density bins over capacity, the fullest at 2.8 times its "
        "capacity, and ");
    ASSERT_NE(hopeless, std::string::npos) << r.out;
    std::size_t const advice = r.out.find(": a --max-disp of ", hopeless);
    ASSERT_NE(advice, std::string::npos) << r.out;
    EXPECT_LT(hopeless, r.out.find("(I) step 2/7: "));
    std::string const limit = r.out.substr(advice + 18, r.out.find(' ', advice + 18) - advice - 18);
    EXPECT_NE(r.out.find(limit + " or more gives them room\n", advice), std::string::npos) << r.out;
    // Far more cells stay illegal than chain moves place in a bounded time: they are left out.
    EXPECT_NE(r.out.find("(I) step 3/7 is left out: the placement is too crowded for it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("GlobalMove,algoType=CHAIN,effort=MEDIUM\n", r.out.find("(I) step 3/7 is left")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(I) the improvement flow is left out: it works on a legal placement\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("(I) step 4/"), std::string::npos) << r.out;
    c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 270);
    EXPECT_EQ(c.beyond, 0u);

    // The limit it names makes the legalization legal.
    r = run("--aux " + d + ".aux --align --check --max-disp " + limit + " --out " + m_dir + "/o.pl");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", std::stod(limit));
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
}

TEST_F(PlacerLegalize, APullThatCannotPlaceTheCellItPushesAsideLeavesThePlacementAsItWas) {
    // One row with two pockets among fixed blocks: region assignment puts t in the far pocket, 91 from its
    // input, and s in t's own. Every pull takes t back over s, which has nowhere within the limit to go: the
    // pocket t leaves is 93 from s's input. The placement before the pulls stands.
    write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
    write("t.nodes",
          "NumNodes : 5\nNumTerminals : 3\nt 4 10\ns 2 10\nB1 150 10 terminal\nB2 87 10 terminal\nB3 155 10 "
          "terminal\n");
    write("t.nets", "NumNets : 0\nNumPins : 0\n");
    write("t.pl", "t 150 0 : N\ns 148 0 : N\nB1 0 0 : N /FIXED\nB2 154 0 : N /FIXED\nB3 245 0 : N /FIXED\n");
    write("t.scl",
          "NumRows : 1\nCoreRow Horizontal\n Coordinate : 0\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n"
          " Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 400\nEnd\n");
    std::string const t = m_dir + "/t";
    test::ProgramResult r = run("--aux " + t + ".aux --align --check --max-disp 91 --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) step 3/3 on 1 cells displaced farthest, within 50: "), std::string::npos)
        << r.out;
    test::SiteCount const c = test::countSites(t + ".scl", t + ".nodes", t + ".pl", m_dir + "/o.pl", 91);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
    auto const placed = test::readPl(m_dir + "/o.pl");
    EXPECT_EQ(placed.at("t"), std::make_pair(241.0, 0.0));
    EXPECT_EQ(placed.at("s"), std::make_pair(150.0, 0.0));
}

// The rules of the rounds over whole rows, each seen in the run's own lines and checked against the rule: a
// round that leaves more beyond the rows than the best before it is undone, so that what the rows still hold
// at the end, measured anew, is the least any kept round left; a round that loses or gains less than a tenth
// is followed by one with twice the candidates, and the rounds end after such a round of 48; a crowded
// placement, once legal, gets no pulls of the cells displaced farthest.
TEST_F(PlacerLegalize, TheRoundsOverWholeRowsKeepTheirRules) {
    std::string const d = generate("c", "--cells 3000 --macros 2 --util 0.85 --seed 4 --crowd 0.55");
    struct Case {
        char const* args;
        int status;
        bool lastLoses;  // the case must end with a round that is undone
        bool smallGain;  // and have a kept round that gained too little
    } const cases[] = {
        {"--max-disp 600", 2, true, true},
        {"", 0, false, false},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.args);
        test::ProgramResult r = run("--aux " + d + ".aux --align --check " + k.args);
        ASSERT_EQ(r.status, k.status) << r.err;
        std::istringstream lines(r.out);
        struct Round {
            unsigned candidates;
            double share;
            bool undone;
        };
        std::vector<Round> rounds;
        double start = -1, left = -1;
        for (std::string line; std::getline(lines, line);) {
            unsigned n = 0, cand = 0;
            double v = 0;
            if (std::sscanf(line.c_str(), "(I) round %u over whole rows, %u candidates each: %lf %%", &n,
                            &cand, &v) == 3)
                rounds.push_back(Round{cand, v, line.find("; the placement before it stands") != line.npos});
            std::size_t p = line.find("after region assignment ");
            if (p != line.npos) start = std::stod(line.substr(p + 24));
            p = line.find(" % of the cells' width still lies beyond");
            if (p != line.npos) left = std::stod(line.substr(line.rfind(", and ", p) + 6));
        }
        ASSERT_GE(start, 0) << r.out;
        ASSERT_FALSE(rounds.empty()) << r.out;
        double best = start;
        bool sawSmallGain = false;
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            Round const& now = rounds[i];
            bool const loses = now.share >= best;
            EXPECT_EQ(now.undone, loses) << "round " << i + 1;
            bool const stalled = loses || now.share >= 0.9 * best;
            sawSmallGain = sawSmallGain || (!loses && stalled);
            if (!loses) best = now.share;
            if (i + 1 < rounds.size()) {
                EXPECT_EQ(rounds[i + 1].candidates, stalled ? 2 * now.candidates : now.candidates)
                    << "round " << i + 2;
            } else if (best >= 0.01) {
                EXPECT_TRUE(stalled && now.candidates == 48) << "the rounds ended early";
            }
        }
        EXPECT_EQ(rounds.back().undone, k.lastLoses);
        EXPECT_EQ(sawSmallGain, k.smallGain);
        if (k.status == 2) {
            // Printed to one decimal; the rounds to two.
            EXPECT_NEAR(left, best, 0.051) << r.out;
        } else {
            EXPECT_EQ(r.out.find("displaced farthest"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("placement is legal\n"), std::string::npos);
        }
    }
}

TEST_F(PlacerLegalize, TheCrowdedRealGlobalPlacementComesOutLegal) {
    // ibm01_isu's cells as an analytic placer stopped early leaves them, legalized alone (without its nets).
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu_crowded_gp/ibm01.aux");
    std::string const dir = aux.substr(0, aux.rfind('/'));
    for (char const* f : {"ibm01.nodes", "ibm01.gp.pl", "ibm01.scl"})
        ASSERT_EQ(symlink((dir + "/" + f).c_str(), (m_dir + "/" + f).c_str()), 0) << f;
    write("n.aux", "RowBasedPlacement : ibm01.nodes ibm01.gp.pl ibm01.scl\n");
    test::ProgramResult r = run("--aux " + m_dir + "/n.aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) the global placement is crowded: "), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(dir + "/ibm01.scl", dir + "/ibm01.nodes", dir + "/ibm01.gp.pl",
                                         m_dir + "/o.pl", 1e9);
    EXPECT_EQ(c.cells, 12506u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites;
}

}  // namespace
}  // namespace vexa
