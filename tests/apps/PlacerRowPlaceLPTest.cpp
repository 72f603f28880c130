#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

/// The number after the first (or last) occurrence of key in text, -1 when there is none.
double numberAfter(std::string const& text, std::string const& key, bool last) {
    std::size_t p = last ? text.rfind(key) : text.find(key);
    return p == std::string::npos ? -1 : std::strtod(text.c_str() + p + key.size(), nullptr);
}

/// The placer's row placement by linear programs on generated designs: a kind of objective and a flow
/// algorithm per case.
class PlacerRowPlaceLP : public vexa::test::ProgramTest,
                         public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {
protected:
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
    bool const displacement = kind == "MCF_DISP" || kind == "3";
    // Displacement legalizes a near-legal placement after --align; wirelength improves a legal one.
    std::string const aux = generate(displacement ? "--near-legal 2" : "");
    Result r = place(aux, std::string(displacement ? "--align " : "") + "--check --flow " + flow + " --out " +
                              m_dir + "/out.pl");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string const name = displacement ? "MCF_DISP" : "MCF_WL";
    EXPECT_NE(r.out.find("(I) RowPlace " + name + " takes "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("placement statistics (RowPlace " + name + ")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failed cells"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "placement is legal\n") << r.out;
    EXPECT_FALSE(slurp(m_dir + "/out.pl").empty());
    if (!displacement) {
        double const before = numberAfter(r.out, "Slow HPWL cost = ", false);
        double const after = numberAfter(r.out, "Slow HPWL cost = ", true);
        ASSERT_GT(before, 0) << r.out;
        EXPECT_LT(after, before) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndAlgorithms, PlacerRowPlaceLP,
    ::testing::Combine(::testing::Values<std::string>("MCF_WL", "MCF_DISP", "2", "3"),
                       // Each algorithm once, by name or by number.
                       ::testing::Values<std::string>("0", "COST_SCALING", "2", "CYCLE_CANCELING")),
    [](::testing::TestParamInfo<std::tuple<std::string, std::string>> const& info) {
        return vexa::test::caseName(std::get<0>(info.param) + "_" + std::get<1>(info.param));
    });

class PlacerRowPlaceLPStop : public vexa::test::ProgramTest {};

TEST_F(PlacerRowPlaceLPStop, ExternalSolverKindsAreRefusedBeforeAnythingIsWritten) {
    std::string const aux = writeTinyDesign();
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
    write("t.nodes", "NumNodes : 3\nNumTerminals : 0\nc0 8 4\nc1 8 4\nc2 8 4\n");
    write("t.pl", "c0 0 0 : N\nc1 6 0 : N\nc2 12 0 : N\n");
    for (char const* flow :
         {"RowPlace,solverType=MCF_DISP", "RowPlace,solverType=DP_DISP:RowPlace,solverType=3"}) {
        Result r = runCommand(std::string(PLACER_BIN) + " --aux " + aux + " --flow " + flow + " --out " +
                              m_dir + "/out.pl");
        EXPECT_EQ(r.status, 1) << flow;
        std::string const step = std::string(flow).substr(std::string(flow).rfind(':') + 1);
        EXPECT_EQ(r.err, "placer: cannot run " + step +
                             ": rows (0, 1) hold more than their free sites can take in order within the "
                             "maximum displacement (cell c2)\n")
            << flow;
        EXPECT_EQ(r.out.find("the LP has no solution"), std::string::npos) << r.out;
        EXPECT_TRUE(slurp(m_dir + "/out.pl").empty()) << flow;
    }
}

}  // namespace
