/*
 * Runs the placer binary on generated and hand-written Bookshelf designs to check row placement by
 * min-cost-flow programs. PlacerRowPlaceLP crosses four objective spellings with four
 * flow-algorithm spellings. Displacement cases generate a near-legal design and run after --align;
 * wirelength cases start from a legal one and must lower the HPWL the log reports, read with
 * numberAfter. PlacerRowPlaceLPStop writes one-row designs through oneRowDesign. It checks that
 * refused requests exit with status 1 and an exact message, leaving out.pl empty, and that cells
 * and pins past the row ends still come out legal.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

/// The number after the first (or last) occurrence of key in text, -1 when there is none.
double numberAfter(std::string const& text, std::string const& key, bool last) {
    // With last set, rfind takes the final occurrence, so a key printed before and after a step
    // gives the "before" value on the first call and the "after" value on the last.
    std::size_t p = last ? text.rfind(key) : text.find(key);
    // strtod reads from just past the key and stops at the first character that cannot continue a
    // number; a key followed by no number yields 0, which is distinct from the -1 for a missing
    // key.
    return p == std::string::npos ? -1 : std::strtod(text.c_str() + p + key.size(), nullptr);
}

/// The placer's row placement by linear programs on generated designs: a kind of objective and a flow
/// algorithm per case.
class PlacerRowPlaceLP : public vexa::test::ProgramTest,
                         public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {
protected:
    // Every case uses the same 600-cell, seed-4 design, so only the extra options change the
    // input; the path is returned whatever the status, and the EXPECT records a failed generation.
    std::string generate(std::string const& options) {
        Result r = runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d --cells 600" +
                                  " --util 0.5 --macros 2 --seed 4 " + options,
                              "gen");
        EXPECT_EQ(r.status, 0) << r.err;
        return m_dir + "/in/d.aux";
    }
    Result place(std::string const& aux, std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " --aux " + aux + " " + args, "place");
    }
};

TEST_P(PlacerRowPlaceLP, LegalizesAndShortens) {
    std::string const kind = std::get<0>(GetParam());
    std::string const flow =
        "RowPlace,solverType=" + kind + ",minCostFlowSolver=" + std::string(std::get<1>(GetParam()));
    // The objective may be given by name or by number, so "3" counts as displacement like
    // MCF_DISP, and "2" falls to the wirelength branch like MCF_WL.
    bool const displacement = kind == "MCF_DISP" || kind == "3";
    // Displacement legalizes a near-legal placement after --align; wirelength improves a legal one.
    std::string const aux = generate(displacement ? "--near-legal 2" : "");
    Result r = place(aux, std::string(displacement ? "--align " : "") + "--check --flow " + flow + " --out " +
                              m_dir + "/out.pl");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The log always names the objective, even when the flow gave its number, so both spellings
    // are checked against the name.
    std::string const name = displacement ? "MCF_DISP" : "MCF_WL";
    EXPECT_NE(r.out.find("(I) RowPlace " + name + " takes "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("placement statistics (RowPlace " + name + ")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failed cells"), std::string::npos) << r.out;
    // "placement is legal\n" is 18 characters plus the newline, hence the last 19 characters of
    // stdout.
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "placement is legal\n") << r.out;
    EXPECT_FALSE(slurp(m_dir + "/out.pl").empty());
    if (!displacement) {
        double const before = numberAfter(r.out, "Slow HPWL cost = ", false);
        double const after = numberAfter(r.out, "Slow HPWL cost = ", true);
        // A positive value also proves the key was found, since numberAfter gives -1 otherwise.
        ASSERT_GT(before, 0) << r.out;
        EXPECT_LT(after, before) << r.out;
    }
}

// Combine makes all 16 pairs, so each objective spelling meets each algorithm spelling once;
// caseName turns the joined pair into a test name.
INSTANTIATE_TEST_SUITE_P(
    KindsAndAlgorithms, PlacerRowPlaceLP,
    ::testing::Combine(::testing::Values<std::string>("MCF_WL", "MCF_DISP", "2", "3"),
                       // Each algorithm once, by name or by number.
                       ::testing::Values<std::string>("0", "COST_SCALING", "2", "CYCLE_CANCELING")),
    [](::testing::TestParamInfo<std::tuple<std::string, std::string>> const& info) {
        return vexa::test::caseName(std::get<0>(info.param) + "_" + std::get<1>(info.param));
    });

class PlacerRowPlaceLPStop : public vexa::test::ProgramTest {
protected:
    Result place(std::string const& aux, std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " --aux " + aux + " " + args, "place");
    }
    /// One row of numSites sites of width 1 at x 0 and a cell c0 18 wide at (x, 0); with net, a cell c1 10
    /// wide at (18, 0) and a net from a pin of c0, pinOffset from its lower-left corner, to c1.
    std::string oneRowDesign(int x, int numSites, int pinOffset = 0, bool net = false) {
        write("r.aux", "RowBasedPlacement : r.nodes r.nets r.pl r.scl\n");
        // c0 is 18 by 16 and c1 is 10 by 16, both one row tall for the row of height 16 below.
        write("r.nodes", std::string("NumNodes : ") + (net ? "2" : "1") + "\nNumTerminals : 0\nc0 18 16\n" +
                             (net ? "c1 10 16\n" : ""));
        // Bookshelf pin offsets count from the cell's centre.
        write("r.nets", net ? "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : " +
                                  std::to_string(pinOffset - 9) + " 0\nc1 I : 0 0\n"
                            : "NumNets : 0\nNumPins : 0\n");
        // c1 starts at 18, abutting c0's right edge when c0 sits at x 0.
        write("r.pl", "c0 " + std::to_string(x) + " 0 : N\n" + (net ? "c1 18 0 : N\n" : ""));
        // Sites are 1 wide from x 0, so numSites is also the row's right end in coordinates.
        write("r.scl",
              "NumRows : 1\nCoreRow Horizontal\n Coordinate : 0\n Height : 16\n Sitewidth : 1\n"
              " Sitespacing : 1\n Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : " +
                  std::to_string(numSites) + "\nEnd\n");
        return m_dir + "/r.aux";
    }
};

TEST_F(PlacerRowPlaceLPStop, ExternalSolverKindsAreRefusedBeforeAnythingIsWritten) {
    std::string const aux = writeTinyDesign();
    // By the check below, "0" stands for the wirelength kind like LP_WL and "1" for the
    // displacement kind like LP_DISP.
    for (char const* kind : {"LP_WL", "LP_DISP", "0", "1"}) {
        Result r = runCommand(std::string(PLACER_BIN) + " --aux " + aux +
                              " --flow RowPlace,solverType=" + kind + " --out " + m_dir + "/out.pl");
        EXPECT_EQ(r.status, 1) << kind;
        bool const wl = std::string(kind) == "LP_WL" || std::string(kind) == "0";
        EXPECT_NE(
            r.err.find("needs an external LP solver, which is not built in; " +
                       std::string(wl ? "MCF_WL (2)" : "MCF_DISP (3)") + " solves the same objective\n"),
            std::string::npos)
            << kind << r.err;
        EXPECT_TRUE(slurp(m_dir + "/out.pl").empty()) << kind;
    }
}

TEST_F(PlacerRowPlaceLPStop, ARowWithMoreCellsThanSitesIsRefusedBeforeTheStepRuns) {
    // 24 sites of cells in a row of 20: the row placement would stop the run at this window.
    std::string const aux = writeTinyDesign();
    // Overwriting the tiny design's cells gives three 8-wide cells placed at 0, 6 and 12, already
    // overlapping, in the row the test comment describes.
    write("t.nodes", "NumNodes : 3\nNumTerminals : 0\nc0 8 4\nc1 8 4\nc2 8 4\n");
    write("t.pl", "c0 0 0 : N\nc1 6 0 : N\nc2 12 0 : N\n");
    for (char const* flow :
         {"RowPlace,solverType=MCF_DISP", "RowPlace,solverType=DP_DISP:RowPlace,solverType=3"}) {
        Result r = runCommand(std::string(PLACER_BIN) + " --aux " + aux + " --flow " + flow + " --out " +
                              m_dir + "/out.pl");
        EXPECT_EQ(r.status, 1) << flow;
        // The step named in the message is the text after the last colon, the whole flow when
        // there is no colon.
        std::string const step = std::string(flow).substr(std::string(flow).rfind(':') + 1);
        std::string const prefix =
            "placer: cannot run " + step +
            ": rows (0, 1) hold more than their free sites can take in order within the "
            "maximum displacement (cell c";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << flow;
        // Any of the three cells may be the one reported, so the check accepts each name.
        EXPECT_TRUE(r.err.substr(prefix.size()) == "0)\n" || r.err.substr(prefix.size()) == "1)\n" ||
                    r.err.substr(prefix.size()) == "2)\n")
            << r.err;
        // The refusal comes before the LP is built, so the solver's own no-solution message must
        // not appear.
        EXPECT_EQ(r.out.find("the LP has no solution"), std::string::npos) << r.out;
        EXPECT_TRUE(slurp(m_dir + "/out.pl").empty()) << flow;
    }
}

TEST_F(PlacerRowPlaceLPStop, CellsAndPinsBeyondTheRowAreaArePlaced) {
    // Once the LP of these windows had no solution although the cells fit, and the run stopped.
    struct Case {
        char const* name;
        int x, numSites, pinOffset;
        bool net;
        char const* args;
        char const* placed;  ///< c0's line in the output
    };
    // Worked ends: x -3 moves to 0; x 2400 in a 2360-site row moves to 2360 - 18 = 2342; in the
    // 28-site row, c0 and c1 fill 18 + 10 sites exactly, with a pin left of c0.
    for (Case c : {Case{"initial x left of the row", -3, 2360, 0, false,
                        "--align --flow RowPlace,solverType=MCF_DISP", "c0 0 0 : N"},
                   Case{"the same without --align", -3, 2360, 0, false, "--flow RowPlace,solverType=MCF_DISP",
                        "c0 0 0 : N"},
                   Case{"initial x right of the row", 2400, 2360, 0, false,
                        "--align --flow RowPlace,solverType=MCF_DISP", "c0 2342 0 : N"},
                   Case{"a pin 15 left of its cell in a full row", 0, 28, -15, true,
                        "--flow RowPlace,solverType=MCF_WL", "c0 0 0 : N"}}) {
        std::string const aux = oneRowDesign(c.x, c.numSites, c.pinOffset, c.net);
        Result r = place(aux, std::string(c.args) + " --check --out " + m_dir + "/out.pl");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("placement is legal"), std::string::npos) << c.name;
        EXPECT_NE(slurp(m_dir + "/out.pl").find(c.placed), std::string::npos)
            << c.name << slurp(m_dir + "/out.pl");
    }
}

TEST_F(PlacerRowPlaceLPStop, ACellTheRowsLeaveTooFarIsRefusedBeforeTheStepRuns) {
    // The cell reaches over the row's end: inside the row it is 9 units off its place, beyond --max-disp 5.
    std::string const aux = oneRowDesign(2351, 2360);
    Result r = place(aux, "--max-disp 5 --flow RowPlace,solverType=MCF_DISP --out " + m_dir + "/out.pl");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(
        r.err,
        "placer: cannot run RowPlace,solverType=MCF_DISP: 1 cell sticks out of its row and fits in it only "
        "beyond the maximum displacement of 5, the farthest c0 at 9 from its initial position, and the row "
        "placement stops at such a cell; raise --max-disp to 9 or more\n");
    EXPECT_TRUE(slurp(m_dir + "/out.pl").empty());
}

TEST_F(PlacerRowPlaceLPStop, ARealDesignWithCellsStartingBeyondItsRows) {
    // ibm01_isu with a cell 3 units left of the rows and one 10 units right of them.
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    std::string const from = aux.substr(0, aux.rfind('/') + 1);
    // Every file but the .pl is linked unchanged; the .pl is copied so it can be edited.
    for (char const* f : {"ibm01.aux", "ibm01.nodes", "ibm01.nets", "ibm01.wts", "ibm01.scl"})
        ASSERT_EQ(symlink((from + f).c_str(), (m_dir + "/" + f).c_str()), 0);
    std::string pl = slurp(from + "ibm01.pl");
    for (auto const& edit :
         {std::make_pair(" a0 1402 688 ", " a0 1560 688 "), std::make_pair(" a1 31 80 ", " a1 -3 80 ")}) {
        std::size_t const at = pl.find(edit.first);
        ASSERT_NE(at, std::string::npos);
        pl.replace(at, std::string(edit.first).size(), edit.second);
    }
    write("ibm01.pl", pl);
    // The edited design puts one cell past each end of the rows, and --align runs before the
    // MCF_DISP step.
    Result r = place(m_dir + "/ibm01.aux",
                     "--align --check --flow RowPlace,solverType=MCF_DISP --out " + m_dir + "/out.pl");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "placement is legal\n") << r.out;
}

}  // namespace
