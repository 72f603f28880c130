// The default improvement as the placer runs it without --flow: its rounds, and where no maximum displacement
// is set, its reach.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/SiteCount.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

class PlacerImprove : public vexa::test::ProgramTest {
protected:
    Result place(std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " " + args, "place");
    }
    /// Each line of `lines` in `out`, in this order.
    static void expectInOrder(std::string const& out, std::vector<std::string> const& lines) {
        std::size_t at = 0;
        for (std::string const& line : lines) {
            at = out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << out;
            at += line.size();
        }
    }
    /// The percentage printed after `key`, or -1.
    static double percentAfter(std::string const& out, std::string const& key) {
        std::size_t p = out.find(key);
        return p == std::string::npos ? -1 : std::strtod(out.c_str() + p + key.size(), nullptr);
    }
    /// orbis_evaluation's HPWL of a placement of the design.
    double scoredHpwl(std::string const& aux, std::string const& pl) {
        Result r = runCommand(std::string(ORBIS_EVALUATION) + " " + aux + " " + pl + " 1.0", "score");
        double const hpwl = percentAfter(r.out, "  HPWL              : ");
        EXPECT_GT(hpwl, 0) << r.out << r.err;
        return hpwl;
    }
    /// 80 stacked rows 4 high of 100 sites, one cell of 2 sites in the bottom row at (10, `y`) and, on one
    /// net with it, a pad above the top row at (10, 320): every step that may move the cell takes it up.
    std::string writeTallDesign(std::string const& auxExtra, int y = 0) {
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n" + auxExtra);
        write("t.nodes", "NumNodes : 2\nNumTerminals : 1\nc0 2 4\np0 1 1 terminal\n");
        write("t.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : 0 0\np0 I : 0 0\n");
        write("t.pl", "c0 10 " + std::to_string(y) + " : N\np0 10 320 : N /FIXED\n");
        std::string scl = "NumRows : 80\n";
        for (int r = 0; r < 80; ++r)
            scl += "CoreRow Horizontal\n Coordinate : " + std::to_string(4 * r) +
                   "\n Height : 4\n Sitewidth : 1\n Sitespacing : 1\n Siteorient : " + (r % 2 ? "FS" : "N") +
                   "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 100\nEnd\n";
        write("t.scl", scl);
        return m_dir + "/t.aux";
    }
    /// The rows of the largest displacement from the input that the run's summary gives, or -1.
    static double summarizedDisplacement(std::string const& out) {
        std::size_t const line = out.rfind("(I) displacement from the input: ");
        std::size_t const p = line == std::string::npos ? line : out.find(" on average, ", line);
        return p == std::string::npos ? -1 : std::strtod(out.c_str() + p + 13, nullptr);
    }
};

TEST_F(PlacerImprove, ARoundThatGainsNothingEndsTheRounds) {
    writeTinyDesign();
    write("t.nodes", "NumNodes : 2\nNumTerminals : 0\nc0 2 4\nc1 4 4\n");  // centres on whole units
    Result r = place("--aux " + m_dir + "/t.aux --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    expectInOrder(
        r.out,
        {"(I) step 1/4, round 1: GlobalMove,algoType=CHAIN,numIter=2\n",
         "(I) step 4/4, round 1: RowPlace,solverType=MCF_WL,numRows=4\n", "(I) round 1 lowered HPWL by ",
         ": round 2 of at most 3 runs\n", "(I) step 1/4, round 2: GlobalMove,algoType=CHAIN,numIter=2\n",
         "(I) round 2 lowered HPWL by 0.000%, less than 0.01%: the rounds end\n", "placement is legal\n"});
    EXPECT_EQ(r.out.find("round 3"), std::string::npos) << r.out;

    // The gain of the first round, counted afresh from the written cells: the net joins their centres
    // (widths 2 and 4, height 4), at (1, 2) and (7, 6) in the input.
    std::map<std::string, std::pair<double, double>> at;
    std::istringstream pl(slurp(m_dir + "/o.pl"));
    std::string name, line;
    double x, y;
    while (std::getline(pl, line))
        if (std::istringstream(line) >> name >> x >> y && name[0] == 'c') at[name] = {x, y};
    ASSERT_EQ(at.size(), 2u) << slurp(m_dir + "/o.pl");
    double const after = std::fabs((at["c0"].first + 1) - (at["c1"].first + 2)) +
                         std::fabs((at["c0"].second + 2) - (at["c1"].second + 2));
    double const before = (7 - 1) + (6 - 2);
    EXPECT_NEAR(percentAfter(r.out, "(I) round 1 lowered HPWL by "), 100 * (before - after) / before, 0.001);
}

TEST_F(PlacerImprove, AnLpStepThatWouldStopTheRunIsLeftOutOfItsRound) {
    // Three cells of 12 sites in two rows of 20: their area fits, but no row takes two of them.
    writeTinyDesign();
    write("t.nodes", "NumNodes : 3\nNumTerminals : 0\nc0 12 4\nc1 12 4\nc2 12 4\n");
    write("t.nets", "NumNets : 1\nNumPins : 3\nNetDegree : 3 n0\nc0 O : 0 0\nc1 I : 0 0\nc2 I : 0 0\n");
    write("t.pl", "c0 0 0 : N\nc1 6 0 : N\nc2 0 4 : FS\n");
    Result r = place("--aux " + m_dir + "/t.aux --check");
    EXPECT_EQ(r.status, 2) << r.err << r.out;
    expectInOrder(r.out,
                  {"(I) step 3/4, round 1: RowPlace,solverType=DP_WL_PRUNED\n",
                   "(I) step 4/4, round 1: RowPlace,solverType=MCF_WL,numRows=4\n",
                   "(I) cannot run RowPlace,solverType=MCF_WL,numRows=4: rows (0, 1) hold more than their "
                   "free sites can take in order within the maximum displacement (cell ",
                   "; the step is left out\n", "(I) round 1 lowered HPWL by 0.000%",
                   "placement is not legal: 1 overlapping pair of cells\n"});
    EXPECT_EQ(r.err, "placer: placement is not legal: 1 overlapping pair of cells\n");
}

TEST_F(PlacerImprove, TheWirelengthLpRunsWithAPinBeyondTheRows) {
    // A pin 20 units left of its cell's centre, at the start of a full row: the LP's net bounds must hold it.
    writeTinyDesign();
    write("t.nodes", "NumNodes : 2\nNumTerminals : 0\nc0 10 4\nc1 10 4\n");
    write("t.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : -20 0\nc1 I : 0 0\n");
    write("t.pl", "c0 0 0 : N\nc1 10 0 : N\n");
    write("t.scl",
          "NumRows : 1\nCoreRow Horizontal\n Coordinate : 0\n Height : 4\n Sitewidth : 1\n Sitespacing : 1\n"
          " Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 20\nEnd\n");
    Result r = place("--aux " + m_dir + "/t.aux --check");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    expectInOrder(r.out,
                  {"(I) step 4/4, round 1: RowPlace,solverType=MCF_WL,numRows=4\n", "placement is legal\n"});
    EXPECT_EQ(r.out.find("cannot run"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(PlacerImprove, TheRealDesignGainsInEveryRoundUpToTheLastAndStaysLegal) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    std::string const input = aux.substr(0, aux.rfind('/')) + "/ibm01.pl";
    Result r = place("--aux " + aux + " --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Each of the first two rounds pays more than 0.01 %, so the third runs, and it is the last.
    expectInOrder(r.out,
                  {"(I) round 1 lowered HPWL by ", ": round 2 of at most 3 runs\n",
                   "(I) round 2 lowered HPWL by ", ": round 3 of at most 3 runs\n",
                   "(I) step 4/4, round 3: RowPlace,solverType=MCF_WL,numRows=4\n", "placement is legal\n"});
    EXPECT_EQ(r.out.find("round 3 lowered"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("round 4"), std::string::npos) << r.out;
    // Scored on its own: the three rounds lower HPWL by more than 0.12 % (0.134 % when measured).
    double const before = scoredHpwl(aux, input), after = scoredHpwl(aux, m_dir + "/o.pl");
    EXPECT_LT(after, before * (1 - 0.0012)) << before << " -> " << after;
}

TEST_F(PlacerImprove, WhereNoLimitIsSetTheDefaultImprovementKeepsEachCellWithinItsReach) {
    // The pad pulls the cell 79 rows up; the reach is 30 rows of 4 units. A limit of the design or of
    // --max-disp holds alone, as does a flow given.
    std::string const reachLine =
        "(I) neither the design nor --max-disp sets a maximum displacement: the improvement keeps each cell "
        "within 30 rows of where it "
        "finds "
        "it\n";
    struct Case {
        char const* name;
        char const* auxExtra;
        char const* args;
        bool reached;
        char const* writtenLimit;  ///< the limit line of the written .aux, "" for none
    } const cases[] = {
        {"no limit", "", "", true, ""},
        {"--max-disp", "", " --max-disp 400", false, "MaxDisplacement : 100"},
        {"the design's limit", "MaxDisplacement : 100\n", "", false, "MaxDisplacement : 100"},
        {"a flow given", "", " --flow GlobalMove,algoType=CHAIN,numIter=2:GlobalMove,algoType=WIRELENGTH",
         false, ""},
    };
    for (Case const& k : cases) {
        std::string const aux = writeTallDesign(k.auxExtra);
        Result r = place("--aux " + aux + k.args + " --check --out " + m_dir + "/o.pl");
        ASSERT_EQ(r.status, 0) << k.name << r.err << r.out;
        vexa::test::SiteCount const c = vexa::test::countSites(m_dir + "/t.scl", m_dir + "/t.nodes",
                                                               m_dir + "/t.pl", m_dir + "/o.pl", 1e9);
        EXPECT_TRUE(c.legal()) << k.name;
        if (k.reached) {
            // Bounded, and still as far up as the reach lets it go.
            EXPECT_LE(c.largestMove, 30 * 4) << k.name;
            EXPECT_GE(c.largestMove, 25 * 4) << k.name;
            EXPECT_NE(r.out.find(reachLine), std::string::npos) << k.name << r.out;
        } else {
            EXPECT_GE(c.largestMove, 70 * 4) << k.name;
            EXPECT_EQ(r.out.find("sets a maximum displacement: the improvement"), std::string::npos)
                << k.name << r.out;
        }
        // The reach is no limit of the design: the written set keeps the run's own.
        std::string const written = slurp(m_dir + "/o.aux");
        if (*k.writtenLimit)
            EXPECT_NE(written.find(k.writtenLimit), std::string::npos) << k.name << written;
        else
            EXPECT_EQ(written.find("MaxDisplacement"), std::string::npos) << k.name << written;
    }
}

TEST_F(PlacerImprove, AfterTheLegalizationTheReachCountsFromWhereItLeftTheCells) {
    // --align takes the cell from y = 3 to the row at 4; the improvement takes it 30 rows on from there.
    std::string const aux = writeTallDesign("", 3);
    Result r = place("--aux " + aux + " --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("(I) neither the design nor --max-disp sets a maximum displacement: the improvement "
                         "keeps each cell within 30 rows of "
                         "where it finds it, and its reports count displacement from there\n"),
              std::string::npos)
        << r.out;
    vexa::test::SiteCount const c =
        vexa::test::countSites(m_dir + "/t.scl", m_dir + "/t.nodes", m_dir + "/t.pl", m_dir + "/o.pl", 1e9);
    EXPECT_TRUE(c.legal());
    EXPECT_GT(c.largestMove, 30 * 4);
    EXPECT_LE(c.largestMove, 30 * 4 + 1);
    // The run's summary gives the result's displacement from the input, as counted from the files.
    EXPECT_NEAR(summarizedDisplacement(r.out), c.largestMove / 4, 1e-3 * c.largestMove / 4) << r.out;
}

TEST_F(PlacerImprove, AfterALegalizationThatTookCellsFartherTheImprovementKeepsItsReach) {
    // A crowded global placement, spread over whole rows: some cells end more than 30 rows from their input,
    // far from their nets, and the improvement may take them back as far (on ibm01_isu_crowded_gp HPWL ends
    // at 2,489,533 so, at 2,547,506 within 30 rows of where the legalization left the cells).
    ASSERT_EQ(
        runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --cells 3000 --global " +
                       "--crowd 0.3 --util 0.9 --macros 0 --seed 3",
                   "gen")
            .status,
        0);
    std::string const d = m_dir + "/in/d";
    Result r = place("--aux " + d + ".aux --align --check --out " + m_dir + "/o.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::string const head =
        "(I) neither the design nor --max-disp sets a maximum displacement: the improvement keeps each cell "
        "within ";
    std::size_t const at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    double const reach = std::strtod(r.out.c_str() + at + head.size(), nullptr);
    EXPECT_GT(reach, 30) << r.out.substr(at, 200);
    EXPECT_NE(
        r.out.find(" rows of where it finds it, the farthest the legalization took a cell (its own reach "
                   "is 30 rows), and its reports count displacement from there\n",
                   at),
        std::string::npos)
        << r.out.substr(at, 200);
    vexa::test::SiteCount const c =
        vexa::test::countSites(d + ".scl", d + ".nodes", d + ".pl", m_dir + "/o.pl", 1e9);
    EXPECT_TRUE(c.legal());
    EXPECT_GT(c.largestMove, 30 * 90);
    EXPECT_NEAR(summarizedDisplacement(r.out), c.largestMove / 90, 1e-3 * c.largestMove / 90) << r.out;
}

}  // namespace
