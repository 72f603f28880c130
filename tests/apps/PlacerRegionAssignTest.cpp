// The placer's region assignment steps and the legalization flow that --align runs by default: global
// placements, real and generated, come out legal by the placer's own check and by a count of every site
// taken, within the design's maximum displacement.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/SiteCount.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::countSites;
using vexa::test::SiteCount;
using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

class PlacerRegionAssign : public vexa::test::ProgramTest {
protected:
    Result place(std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " " + args, "place");
    }
    /// The legality verdict ends stdout.
    static std::string lastLine(std::string const& out) {
        std::size_t end = out.find_last_not_of('\n');
        std::size_t begin = out.rfind('\n', end);
        return out.substr(begin == std::string::npos ? 0 : begin + 1,
                          end - (begin == std::string::npos ? 0 : begin + 1) + 1);
    }
    /// The legalization's three steps in order, in a run of `total` steps: region assignment in windows of
    /// 100 rows, the displacement LP (multi-row cells left out of it first), the chain moves; then the
    /// improvement flow, if any.
    static void expectLegalizationSteps(std::string const& out, int rowHeight, bool multiRow, int total) {
        std::string const of = "/" + std::to_string(total) + ": ";
        std::string const w = std::to_string(100 * rowHeight);
        std::vector<std::string> steps = {
            "(I) round nodes to the nearest rows and sites",
            "(I) step 1" + of + "RegionAssign,maxNumBinRows=8,width=" + w + ",height=" + w + "\n",
            "(I) Region assignment finished with max/total movement ",
            "(I) step 2" + of + "RowPlace,solverType=MCF_DISP" +
                (multiRow ? ",multiRowMovableStrategy=1" : "") + "\n",
            "(I) step 3" + of + "GlobalMove,algoType=CHAIN,effort=MEDIUM\n",
        };
        if (total > 3) steps.push_back("(I) step 4/" + std::to_string(total));
        std::size_t at = 0;
        for (std::string const& s : steps) {
            std::size_t next = out.find(s, at);
            ASSERT_NE(next, std::string::npos) << s << "\n" << out;
            at = next;
        }
        // Region assignment takes cells off macros and wrong power lines itself.
        EXPECT_EQ(out.find("align nodes to nearest sites"), std::string::npos) << out;
        EXPECT_EQ(out.find("(I) step " + std::to_string(total + 1) + "/"), std::string::npos) << out;
    }
};

TEST_F(PlacerRegionAssign, TheRealGlobalPlacementComesOutLegal) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    std::string const dir = aux.substr(0, aux.rfind('/'));
    Result r = place("--aux " + aux + " --align --check --out " + m_dir + "/legal.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    // The design has no nets: the legalization runs alone.
    EXPECT_NE(r.out.find("(I) the design has no nets: the legalization runs alone\n"), std::string::npos);
    expectLegalizationSteps(r.out, 504, false, 3);
    // MaxDisplacement : 80 rows of 504.
    SiteCount c = countSites(dir + "/ibm01-cu85.scl", dir + "/ibm01.nodes", dir + "/ibm01-cu85.gp.pl",
                             m_dir + "/legal.pl", 80.0 * 504);
    EXPECT_EQ(c.cells, 12028u);
    EXPECT_EQ(c.offGrid, 0u);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.doubleSites, 0u);
    EXPECT_EQ(c.beyond, 0u) << c.largestMove;
    // The displacement the legalization reaches on this design (1.23 and 4.34 rows when measured; an
    // established legalizer: 1.12 and 4.52), with some room.
    EXPECT_LT(c.totalMove / c.cells, 1.3 * 504);
    EXPECT_LT(c.largestMove, 5.0 * 504);
}

struct GeneratedCase {
    char const* args;
    bool multiRow;
};

void PrintTo(GeneratedCase const& c, std::ostream* os) {
    *os << c.args;
}

class GeneratedGlobalPlacements : public PlacerRegionAssign,
                                  public ::testing::WithParamInterface<GeneratedCase> {};

TEST_P(GeneratedGlobalPlacements, ComeOutLegal) {
    Result g = runCommand(
        std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --global " + GetParam().args, "gen");
    ASSERT_EQ(g.status, 0) << g.err;
    std::string const in = m_dir + "/in/d";
    Result r = place("--aux " + in + ".aux --align --check --out " + m_dir + "/legal.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    expectLegalizationSteps(r.out, 90, GetParam().multiRow, 7);
    // MaxDisplacement : 40 rows of 90.
    SiteCount c = countSites(in + ".scl", in + ".nodes", in + ".pl", m_dir + "/legal.pl", 40.0 * 90);
    EXPECT_GT(c.cells, 0u);
    EXPECT_EQ(c.offGrid, 0u);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.doubleSites, 0u);
    EXPECT_EQ(c.beyond, 0u) << c.largestMove;
    // The count sees what the input was.
    SiteCount raw = countSites(in + ".scl", in + ".nodes", in + ".pl", in + ".pl", 40.0 * 90);
    EXPECT_GT(raw.offGrid, c.cells / 2);
    EXPECT_GT(raw.doubleSites, c.cells / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GeneratedGlobalPlacements,
    ::testing::Values(GeneratedCase{"--cells 1500 --macros 0 --seed 1", false},
                      GeneratedCase{"--cells 4000 --macros 2 --seed 2", false},
                      GeneratedCase{"--cells 8000 --macros 4 --seed 3", false},
                      GeneratedCase{"--cells 6000 --macros 3 --util 0.8 --seed 4", false},
                      // Cells two and three rows tall tie rows together.
                      GeneratedCase{"--cells 2000 --macros 0 --multirow 0.05 --seed 5", true},
                      // Crowded: region assignment leaves bin rows overfull, and the chain moves repair.
                      GeneratedCase{"--cells 3000 --macros 4 --util 0.9 --multirow 0.03 --seed 6", true},
                      GeneratedCase{"--cells 3000 --macros 2 --util 0.95 --seed 7", false},
                      GeneratedCase{"--cells 3000 --macros 4 --util 0.95 --multirow 0.05 --seed 8", true}),
    [](::testing::TestParamInfo<GeneratedCase> const& info) {
        return vexa::test::caseName(info.index, info.param.args);
    });

TEST_F(PlacerRegionAssign, AFlowStartingWithRegionAssignTakesWhatTheDynamicProgramRefuses) {
    // Two rows of 400 sites of 2; a macro over sites [100, 300) of the bottom row and a cell on top of it,
    // 170 sites from its right end.
    write("w.aux", "RowBasedPlacement : w.nodes w.nets w.pl w.scl\n");
    write("w.nodes", "NumNodes : 3\nNumTerminals : 1\nm0 400 4 terminal\nc0 10 4\nc1 10 4\n");
    write("w.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : 0 0\nc1 I : 0 0\n");
    write("w.pl", "m0 200 0 : N /FIXED\nc0 0 0 : N\nc1 260 0 : N\n");
    std::string scl = "NumRows : 2\n";
    for (char const* y : {"0", "4"})
        scl +=
            std::string("CoreRow Horizontal\n Coordinate : ") + y +
            "\n Height : 4\n Sitewidth : 2\n Sitespacing : 2\n Siteorient : " + (y[0] == '0' ? "N" : "FS") +
            "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 400\nEnd\n";
    write("w.scl", scl);
    std::string const aux = m_dir + "/w.aux";

    Result refused = place("--aux " + aux + " --flow RowPlace,solverType=DP_DISP_PRUNED");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("start the flow with RegionAssign"), std::string::npos) << refused.err;

    Result r =
        place("--aux " + aux + " --check --flow RegionAssign:RowPlace,solverType=DP_DISP_PRUNED --out " +
              m_dir + "/r.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    SiteCount c = countSites(m_dir + "/w.scl", m_dir + "/w.nodes", m_dir + "/w.pl", m_dir + "/r.pl", 1e9);
    EXPECT_EQ(c.cells, 2u);
    EXPECT_EQ(c.doubleSites, 0u);
    EXPECT_EQ(c.offGrid + c.outside, 0u);
}

TEST_F(PlacerRegionAssign, StepsTheLibraryWouldStopAtAreRefusedBeforeReading) {
    std::string const aux = writeTinyDesign();
    struct {
        char const* flow;
        char const* message;
    } const cases[] = {
        {"RegionAssign,width=0",
         "flow step 1 (RegionAssign): width takes a whole number from 1 to 2147483647 (database units), not "
         "'0'"},
        {"RowPlace:RegionAssign,height=-3",
         "flow step 2 (RegionAssign): height takes a whole number from 1 to 2147483647 (database units), not "
         "'-3'"},
        {"RegionAssign,solverType=EXTERNAL_LP",
         "flow step 1 (RegionAssign): solverType=EXTERNAL_LP needs an external LP solver, which is not built "
         "in; LAGRANGIAN (0), the default, solves the same assignment"},
        {"RegionAssign,solverType=1",
         "flow step 1 (RegionAssign): solverType=1 (EXTERNAL_LP) needs an external LP solver, which is not "
         "built in; LAGRANGIAN (0), the default, solves the same assignment"},
        {"RegionAssign,solverType=7", "flow step 1 (RegionAssign): solverType takes LAGRANGIAN (0), not '7'"},
    };
    for (auto const& c : cases) {
        Result r = place("--aux " + aux + " --flow '" + c.flow + "'");
        EXPECT_EQ(r.status, 1) << c.flow;
        EXPECT_EQ(r.err, std::string("placer: ") + c.message + "\n");
        EXPECT_EQ(r.out.find("(I) reading"), std::string::npos) << r.out;
    }
    Result r = place("--aux " + aux + " --check --flow RegionAssign,solverType=0,width=5,height=4:RowPlace");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) Region assignment finished with max/total movement "), std::string::npos);
}

}  // namespace
