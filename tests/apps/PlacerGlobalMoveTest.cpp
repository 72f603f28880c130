/*
 * Runs the placer on generated or benchmark designs and checks its console output for the
 * global-move step. It checks the statistics labels and their order within a flow, that HPWL falls
 * from the first reported cost to the last, and whether `--check` finds the result legal.
 * `generate` writes design `d` under `m_dir/in` and returns its `.aux`, which `place` and the
 * external evaluator then read, so each test generates before it places.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/Benchmarks.h"
#include "tests/support/ProgramTest.h"

namespace {

typedef vexa::test::ProgramResult Result;

/// Global-move steps of the placer's flow.
class PlacerGlobalMove : public vexa::test::ProgramTest {
protected:
    Result place(std::string const& aux, std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " --aux " + aux + " " + args);
    }
    std::string generate(std::string const& options) {
        // A generator failure is only recorded, not fatal: the path is still returned, and the
        // placer run that follows fails with its own output.
        Result r =
            runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d " + options, "gen");
        EXPECT_EQ(r.status, 0) << r.err;
        return m_dir + "/in/d.aux";
    }
    /// The number after the first (or last) occurrence of key.
    static double numberAfter(std::string const& text, std::string const& key, bool last = false) {
        // On a missing key this returns -1. A `last` lookup that finds the same single occurrence
        // as the first returns an equal value, so the `EXPECT_LT` comparisons below need at least
        // two cost lines.
        std::size_t p = last ? text.rfind(key) : text.find(key);
        return p == std::string::npos ? -1 : std::strtod(text.c_str() + p + key.size(), nullptr);
    }
};

TEST_F(PlacerGlobalMove, WirelengthModeMovesEveryMovableCellAndKeepsThePlacementLegal) {
    std::string aux = generate("--cells 3000 --macros 4 --multirow 0.05 --util 0.8 --seed 3");
    Result r = place(aux, "--check --flow GlobalMove,algoType=WIRELENGTH,numIter=2");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("placement statistics (GlobalMove WL mode HIGH effort initial)"), std::string::npos);
    EXPECT_NE(r.out.find("(I) GlobalMove WL mode HIGH effort iteration 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(I) GlobalMove WL mode takes "), std::string::npos);
    // The targets are the movable cells: the shares of the movable cells and of the targets agree.
    unsigned moved = 0;
    double ofMovable = 0, ofTargets = 0;
    std::size_t line = r.out.find("(I) moved ");
    ASSERT_NE(line, std::string::npos) << r.out;
    // All three fields must parse; a changed report format yields fewer than 3 and stops the test
    // here.
    ASSERT_EQ(std::sscanf(r.out.c_str() + line, "(I) moved %u cells (%lf%%, %lf%%)", &moved, &ofMovable,
                          &ofTargets),
              3);
    EXPECT_GT(moved, 0u);
    EXPECT_DOUBLE_EQ(ofMovable, ofTargets);
    // With 3000 generated cells the percentage is moved/3000*100 = moved/30, e.g. 300 moved cells
    // print as 10%; the tolerance covers the six printed digits.
    EXPECT_NEAR(ofMovable, moved / 30.0, 1e-3);  // printed with six digits
    // The last "Slow HPWL cost" follows the final iteration and the first is the initial report,
    // so the move must have lowered wirelength.
    EXPECT_LT(numberAfter(r.out, "Slow HPWL cost = ", true), numberAfter(r.out, "Slow HPWL cost = "));
}

TEST_F(PlacerGlobalMove, DefaultFlowAfterAlignmentIsLegalAndScoresBetter) {
    std::string aux = generate("--cells 3000 --util 0.5 --macros 0 --near-legal 1 --seed 2");
    ASSERT_EQ(runCommand("mkdir -p " + m_dir + "/out", "mkdir").status, 0);
    Result r = place(aux, "--align --check --out " + m_dir + "/out/d.pl");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::size_t disp = r.out.find("placement statistics (RowPlace MCF_DISP)");
    std::size_t chain = r.out.find("placement statistics (GlobalMove WL Chain mode HIGH effort iteration 1)");
    std::size_t move = r.out.find("placement statistics (GlobalMove WL mode HIGH effort iteration 1)");
    std::size_t rows = r.out.find("placement statistics (RowPlace DP_WL_PRUNED)");
    ASSERT_NE(chain, std::string::npos) << r.out;
    ASSERT_NE(move, std::string::npos) << r.out;
    // A missing MCF_DISP line yields npos, which is not less than `chain`, so this check also
    // demands that the line exists.
    EXPECT_LT(disp, chain);
    EXPECT_LT(chain, move);
    EXPECT_LT(move, rows);
    // The scorer reads no orientations, which cells change with their rows; it still sees the gain.
    auto score = [&](std::string const& dir) {
        Result e =
            runCommand(std::string(ORBIS_EVALUATION) + " " + dir + "/d.aux " + dir + "/d.pl 1.0", "eval");
        EXPECT_EQ(e.status, 0) << e.out << e.err;
        // The evaluator is given each directory's `.aux` with its `.pl`, so input and output are
        // scored on the same design files.
        return numberAfter(e.out, "  HPWL              : ");
    };
    double input = score(m_dir + "/in");
    double placed = score(m_dir + "/out");
    ASSERT_GT(placed, 0);
    // The placed result must beat the input's HPWL by more than 10%.
    EXPECT_LT(placed, 0.9 * input);
}

TEST_F(PlacerGlobalMove, ChainMoveClearsOverlapsThatRowPlacementLeaves) {
    // Crowded rows with macros and multi-row cells, displaced by up to three sites: the dynamic program
    // leaves some cells overlapping, which the chain move kicks out to free places.
    std::string aux = generate("--cells 3000 --util 0.7 --macros 4 --multirow 0.05 --near-legal 3 --seed 7");
    Result rows = place(aux, "--align --check --flow RowPlace,solverType=DP_DISP_PRUNED:RowPlace");
    // Status 2 is the `--check` failure: without the global move the overlaps left by the dynamic
    // program remain.
    EXPECT_EQ(rows.status, 2) << rows.out;
    Result chain =
        place(aux, "--align --check --flow RowPlace,solverType=DP_DISP_PRUNED:GlobalMove:RowPlace");
    EXPECT_EQ(chain.status, 0) << chain.out << chain.err;
    // "placement is legal\n" is 19 characters, so the output must end with exactly this line.
    EXPECT_EQ(chain.out.substr(chain.out.size() - 19), "placement is legal\n");
}

TEST_F(PlacerGlobalMove, ChainModeIsTheDefaultAlgoTypeAndKeepsThePlacementLegal) {
    std::string aux = generate("--cells 2000 --macros 4 --multirow 0.05 --util 0.8 --seed 5");
    Result r = place(aux, "--check --flow GlobalMove,numIter=2");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("placement statistics (GlobalMove WL Chain mode HIGH effort initial)"),
              std::string::npos);
    EXPECT_NE(r.out.find("(I) GlobalMove WL Chain mode HIGH effort iteration 2\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(I) apply "), std::string::npos);
    EXPECT_NE(r.out.find("(I) GlobalMove WL Chain mode takes "), std::string::npos);
    EXPECT_LT(numberAfter(r.out, "Slow HPWL cost = ", true), numberAfter(r.out, "Slow HPWL cost = "));
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "placement is legal\n");

    // This second run has no `--check` and only confirms that the explicit CHAIN type and ULTRA
    // effort appear in the iteration label.
    r = place(aux, "--flow GlobalMove,algoType=CHAIN,effort=ULTRA");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("(I) GlobalMove WL Chain mode ULTRA effort iteration 1\n"), std::string::npos)
        << r.out;
}

TEST_F(PlacerGlobalMove, Ibm01GlobalMoveThenRowPlacementStaysLegalAndDoesNotRaiseHpwl) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    // The wirelength mode finds 85 free places worth taking; the chain mode keeps only what lowers HPWL.
    for (char const* mode : {"WIRELENGTH", "CHAIN"}) {
        Result r = place(aux, std::string("--check --flow GlobalMove,algoType=") + mode + ":RowPlace");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The statistics label differs from the option value: CHAIN prints "WL Chain" and
        // WIRELENGTH prints "WL".
        std::string const label = std::string(mode) == "CHAIN" ? "WL Chain" : "WL";
        std::size_t move =
            r.out.find("placement statistics (GlobalMove " + label + " mode HIGH effort iteration 1)");
        std::size_t rows = r.out.find("placement statistics (RowPlace DP_WL_PRUNED)");
        ASSERT_NE(move, std::string::npos) << r.out;
        ASSERT_NE(rows, std::string::npos) << r.out;
        // Each mode's statistics must precede the DP_WL_PRUNED row placement, matching the order
        // given in `--flow`.
        EXPECT_LT(move, rows);
        EXPECT_LT(numberAfter(r.out, "Slow HPWL cost = ", true), numberAfter(r.out, "Slow HPWL cost = "))
            << mode;
    }
}

}  // namespace
