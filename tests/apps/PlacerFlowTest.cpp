#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

/// The placer's --flow and --html options on a two-row design.
class PlacerFlow : public vexa::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        writeTinyDesign();
    }
    Result run(std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " --aux " + m_dir + "/t.aux " + args);
    }
};

TEST_F(PlacerFlow, EmptyFlowReportsAndWritesTheHtmlPage) {
    Result r = run("--flow '' --html " + m_dir + "/r.html");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("========================= benchmark statistics ========================="),
              std::string::npos);
    EXPECT_NE(r.out.find("(I) target PPR = 0.5\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("========================= placement statistics (initial) ========================="),
        std::string::npos);
    EXPECT_NE(r.out.find("(I) Fast HPWL cost = 9 db"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(I) writing placement evaluation to " + m_dir + "/r.html\n"), std::string::npos);
    std::string html = slurp(m_dir + "/r.html");
    EXPECT_NE(html.find("<div id='msg_0'>initial</div>"), std::string::npos) << html;
    EXPECT_NE(html.find("<div id='hpwlFast_0'>9</div>"), std::string::npos) << html;
    EXPECT_EQ(html.find("msg_1"), std::string::npos);
}

TEST_F(PlacerFlow, StepsThatCannotRunAreRefusedBeforeAnythingRuns) {
    Result r = run("--flow RowPlace:GlobalMove,numIter=2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "placer: flow step GlobalMove with algoType=CHAIN is not available in this build: use "
              "algoType=WIRELENGTH\n");
    EXPECT_EQ(r.out.find("benchmark statistics"), std::string::npos) << r.out;
}

TEST_F(PlacerFlow, DefaultFlowIsAGlobalMoveThenAPrunedWirelengthRowPlacement) {
    Result r = run("--check");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t move = r.out.find("placement statistics (GlobalMove WL mode HIGH effort iteration 1)");
    ASSERT_NE(move, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("placement statistics (RowPlace DP_WL_PRUNED)", move), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(I) RowPlace DP_WL_PRUNED takes "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DP_DISP_PRUNED"), std::string::npos) << r.out;
}

TEST_F(PlacerFlow, AlignAddsADisplacementPassBeforeTheDefaultFlow) {
    Result r = run("--align");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t align = r.out.find("align nodes to nearest sites");
    std::size_t disp = r.out.find("placement statistics (RowPlace DP_DISP_PRUNED)");
    std::size_t wl = r.out.find("placement statistics (RowPlace DP_WL_PRUNED)");
    ASSERT_NE(align, std::string::npos) << r.out;
    ASSERT_NE(disp, std::string::npos) << r.out;
    ASSERT_NE(wl, std::string::npos) << r.out;
    EXPECT_LT(align, disp);
    EXPECT_LT(disp, wl);
}

TEST_F(PlacerFlow, CheckExitsTwoOnAnIllegalPlacement) {
    // c1 overlaps c0 in the bottom row; an empty flow leaves it there.
    write("t.pl", "c0 0 0 : N\nc1 1 0 : N\n");
    Result r = run("--flow '' --check");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("(W) "), std::string::npos) << r.out;
}

TEST_F(PlacerFlow, BadNumericOptionsAreOneLineAndStatusOne) {
    struct Case {
        char const* args;
        char const* message;
    } const cases[] = {
        {"--max-disp x", "placer: --max-disp needs a number, not 'x'\n"},
        {"--max-disp 0", "placer: --max-disp needs a positive integer\n"},
        {"--target-density -1", "placer: --target-density needs a positive number\n"},
    };
    for (Case const& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
}

TEST_F(PlacerFlow, WritesBookshelfAndDefAfterApplyingCellSizes) {
    write("sizes", "c1 4 1\n");
    Result r = run("--flow '' --cell-sizes " + m_dir + "/sizes --out " + m_dir + "/t2.pl --def-out " + m_dir +
                   "/t2.def");
    ASSERT_EQ(r.status, 0) << r.err;
    for (char const* ext : {".aux", ".nodes", ".nets", ".wts", ".scl", ".shapes", ".pl", ".route"})
        EXPECT_FALSE(slurp(m_dir + "/t2" + ext).empty()) << ext;
    // c1 is now 4 sites wide and one row high.
    EXPECT_NE(slurp(m_dir + "/t2.nodes").find("c1 4 4"), std::string::npos) << slurp(m_dir + "/t2.nodes");
    std::string def = slurp(m_dir + "/t2.def");
    EXPECT_EQ(def.rfind("VERSION 5.8 ;\nDESIGN t ;\n", 0), 0u) << def;
    EXPECT_NE(def.find("c1"), std::string::npos) << def;
}

TEST_F(PlacerFlow, DefInWithoutDefOutIsRefused) {
    Result r = run("--def-in " + m_dir + "/x.def");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "placer: --def-in needs --def-out FILE (see --help)\n");
}

TEST_F(PlacerFlow, MalformedFlowStopsWithTheAssertionReport) {
    Result r = run("--flow RowPlace,numRows");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(
        r.err.find("Assertion `splitPos != std::string::npos' failed: must be in a format of name=value: "
                   "numRows"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("benchmark statistics"), std::string::npos) << r.out;
}

}  // namespace
