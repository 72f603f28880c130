// The legalization of --align as a user meets it: an unplaced design refused before the first step, a design
// without nets legalized without the wirelength steps, a crowded one given room by chains through every cell,
// rows that hold more than their sites left to the chain moves, and a maximum displacement kept by every
// step.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
    EXPECT_EQ(r.out.find("(I) the displacement LP placed ", walk),
              r.out.find("(I) the displacement LP placed 19 of 25 windows of rows; 6 left as they were\n"))
        << r.out;
    EXPECT_EQ(r.out.find("DP_DISP"), std::string::npos) << r.out;
    test::SiteCount c = test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 300);
    EXPECT_EQ(c.cells, 3000u);
    EXPECT_TRUE(c.legal()) << c.offGrid << " " << c.outside << " " << c.doubleSites << " " << c.beyond;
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

}  // namespace
}  // namespace vexa
