/*
 * Runs the placer binary as a child process on a small design that `writeTinyDesign` writes in
 * set-up, with cells c0 and c1, and checks its exit status, stdout and stderr text and the files
 * it writes. Status 0 means the run finished, 1 a refused option or flow text, and 2 a placement
 * that `--check` found illegal. Tests that rewrite t.pl or t.scl before a run change only the
 * input of that run. Several tests check the order of printed lines by starting each search where
 * the previous match was found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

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
    // Every run reads the design through `--aux`, so callers pass only options. The text goes
    // through a shell, so a flow with spaces or an empty flow must be quoted, as in `--flow ''`.
    Result run(std::string const& args) {
        return runCommand(std::string(PLACER_BIN) + " --aux " + m_dir + "/t.aux " + args);
    }
};

// An empty flow runs no step, so only the initial statistics are printed and the HTML page holds a
// single snapshot. The missing msg_1 proves no second snapshot was written. The HPWL of 9 appears
// in both the console and the page.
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

// Steps 1 and 2 are valid, but step 3 cannot run. The whole flow is refused with status 1, and the
// missing "reading" line proves this happens before the design is read.
TEST_F(PlacerFlow, StepsThatCannotRunAreRefusedBeforeAnythingRuns) {
    Result r = run("--flow RowPlace:GlobalMove,numIter=2:RegionAssign,solverType=EXTERNAL_LP");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "placer: flow step 3 (RegionAssign): solverType=EXTERNAL_LP needs an external LP solver, which is "
        "not built in; LAGRANGIAN (0), the default, solves the same assignment\n");
    EXPECT_EQ(r.out.find("reading"), std::string::npos) << r.out;
}

// Each case is a different kind of refusal. Every one must give status 1, a single stderr line
// prefixed "placer: ", and no "reading" line.
TEST_F(PlacerFlow, FlowTextsThatWouldStopAreRefusedBeforeTheDesignIsRead) {
    // One of each kind; the messages of every kind are checked on the flow text alone.
    struct {
        char const* flow;
        char const* message;  // after "placer: "
    } const cases[] = {
        {"Rowplace",
         "flow text: 'Rowplace' is neither a step (RegionAssign, RowPlace or GlobalMove) nor an option "
         "name=value; step names are written exactly: RowPlace"},
        {"GlobalMove,effort=high",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not 'high'"},
        {"RowPlace:RowPlace,solverType=8",
         "flow step 2 (RowPlace): solverType takes MCF_WL (2), MCF_DISP (3), DP_WL (4), DP_DISP (5), "
         "DP_WL_PRUNED (6) or DP_DISP_PRUNED (7), not '8'"},
        {"RowPlace,solverType=LP_WL",
         "flow step 1 (RowPlace): solverType=LP_WL needs an external LP solver, which is not built in; "
         "MCF_WL "
         "(2) solves the same objective"},
        {"RowPlace,numRows=3",
         "flow step 1 (RowPlace): numRows takes 1 or 2 with solverType DP_WL_PRUNED, not 3; windows of more "
         "rows "
         "need solverType MCF_WL or MCF_DISP"},
    };
    for (auto const& c : cases) {
        Result r = run("--flow '" + std::string(c.flow) + "'");
        EXPECT_EQ(r.status, 1) << c.flow;
        EXPECT_EQ(r.err, "placer: " + std::string(c.message) + "\n") << c.flow;
        EXPECT_EQ(r.out.find("reading"), std::string::npos) << c.flow << "\n" << r.out;
    }
}

// These cases show how the flow reader parses text. A number such as 7 selects the solver of that
// value, and strtol skips leading blanks and a plus sign. Empty segments between commas or colons
// are ignored. An option after a colon with no step name applies to the step before it, so
// solverType=+5 sets RowPlace to DP_DISP. Very large unsigned and int values are accepted.
TEST_F(PlacerFlow, FlowTextsRunAsTheFlowReaderReadsThem) {
    struct {
        char const* flow;
        char const* label;  // the statistics the step prints
    } const cases[] = {
        {"RowPlace,solverType=7", "placement statistics (RowPlace DP_DISP_PRUNED)"},
        {"RowPlace,solverType= 3", "placement statistics (RowPlace MCF_DISP)"},  // strtol skips the blank
        {"RowPlace,,numRows=4,solverType=MCF_WL,", "placement statistics (RowPlace MCF_WL)"},
        {"RowPlace:solverType=+5", "placement statistics (RowPlace DP_DISP)"},  // options cross colons
        {":,:RowPlace,considerBinDensity=TRUE::", "placement statistics (RowPlace DP_WL_PRUNED)"},
        {"GlobalMove,effort=8,algoType=0,numIter=0",
         "placement statistics (GlobalMove WL mode ULTRA effort initial)"},
        {"RegionAssign,maxNumBinRows=4294967295,width=2147483647:RowPlace,solverType=MCF_DISP",
         "placement statistics (RowPlace MCF_DISP)"},
    };
    for (auto const& c : cases) {
        Result r = run("--flow '" + std::string(c.flow) + "'");
        EXPECT_EQ(r.status, 0) << c.flow << "\n" << r.err;
        EXPECT_NE(r.out.find(c.label), std::string::npos) << c.flow << "\n" << r.out;
    }
}

// Each search starts at the previous match, so the four statistics labels must appear in this
// order. DP_DISP_PRUNED must never appear in the default flow.
TEST_F(PlacerFlow, DefaultFlowIsTheMovesThenThePrunedProgramThenTheWirelengthLP) {
    Result r = run("--check");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t at = 0;
    for (char const* stats : {"GlobalMove WL Chain mode HIGH effort iteration 1",
                              "GlobalMove WL mode HIGH effort", "RowPlace DP_WL_PRUNED", "RowPlace MCF_WL"}) {
        at = r.out.find(std::string("placement statistics (") + stats, at);
        ASSERT_NE(at, std::string::npos) << stats << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("DP_DISP_PRUNED"), std::string::npos) << r.out;
}

TEST_F(PlacerFlow, AlignAddsADisplacementPassBeforeTheDefaultFlow) {
    // A cell between the rows: a legal input --align leaves as it is.
    write("t.pl", "c0 0 0 : N\nc1 5 5 : FS\n");
    Result r = run("--align");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t align = r.out.find("round nodes to the nearest rows and sites");
    std::size_t disp = r.out.find("placement statistics (RowPlace MCF_DISP)");
    std::size_t wl = r.out.find("placement statistics (RowPlace DP_WL_PRUNED)");
    ASSERT_NE(align, std::string::npos) << r.out;
    ASSERT_NE(disp, std::string::npos) << r.out;
    ASSERT_NE(wl, std::string::npos) << r.out;
    EXPECT_LT(align, disp);
    EXPECT_LT(disp, wl);
}

TEST_F(PlacerFlow, AlignTakesTheNearestRowAndSite) {
    // Sites of 2 and rows of 4: the nearest grid point, halves going up, kept inside the row box.
    std::string scl = "NumRows : 2\n";
    for (char const* y : {"0", "4"})
        scl +=
            std::string("CoreRow Horizontal\n Coordinate : ") + y +
            "\n Height : 4\n Sitewidth : 2\n Sitespacing : 2\n Siteorient : " + (y[0] == '0' ? "N" : "FS") +
            "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 10\nEnd\n";
    write("t.scl", scl);
    struct {
        char const* pl;      // c1 of the input (c0 stays at 0 0)
        char const* placed;  // c1 after --align
    } const cases[] = {
        {"c1 5 3 : N", "c1 6 4 : FS"},    // up a row and a site: the row below and the site left are farther
        {"c1 4 1 : N", "c1 4 0 : N"},     // down to the row holding it
        {"c1 7 2 : N", "c1 8 4 : FS"},    // halfway goes up
        {"c1 19 9 : N", "c1 16 4 : FS"},  // past the top right corner: the last place the cell fits
        {"c1 -3 -5 : N", "c1 0 0 : N"},   // below and left of the rows, on c0: not legal, status 2
    };
    for (auto const& c : cases) {
        write("t.pl", std::string("c0 0 0 : N\n") + c.pl + "\n");
        Result r = run("--align --flow '' --out " + m_dir + "/o.pl");
        // Only the last case ends on c0 at 0 0, which overlaps it, so only that case expects
        // status 2. Every other case must land somewhere legal.
        ASSERT_EQ(r.status, std::string(c.placed) == "c1 0 0 : N" ? 2 : 0) << c.pl << r.err;
        // The leading newline makes the match start at the beginning of a line, so only a whole
        // line for c1 counts. "moved 1/2 nodes" confirms c0, already on the grid, was left in
        // place.
        EXPECT_NE(slurp(m_dir + "/o.pl").find(std::string("\n") + c.placed + "\n"), std::string::npos)
            << c.pl << "\n"
            << slurp(m_dir + "/o.pl");
        EXPECT_NE(r.out.find("(I) round nodes to the nearest rows and sites, moved 1/2 nodes"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(PlacerFlow, CheckExitsTwoOnAnIllegalPlacement) {
    // c1 overlaps c0 in the bottom row; an empty flow leaves it there.
    write("t.pl", "c0 0 0 : N\nc1 1 0 : N\n");
    Result r = run("--flow '' --check");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("(W) "), std::string::npos) << r.out;
}

// In each case the verdict must be the last stdout line. A legal placement gives status 0 and
// empty stderr. Any other verdict gives status 2 and the same line on stderr after "placer: ". In
// the last case both cells are below the core and also overlap, so one verdict line reports both
// counts.
TEST_F(PlacerFlow, CheckEndsWithAVerdict) {
    struct {
        char const* pl;
        char const* verdict;
    } const cases[] = {
        {"c0 0 0 : N\nc1 5 4 : FS\n", "placement is legal"},
        {"c0 0 0 : N\nc1 1 0 : N\n", "placement is not legal: 1 overlapping pair of cells"},
        // Far below the core: no row holds it.
        {"c0 0 0 : N\nc1 5 -900000 : FS\n", "placement is not legal: 1 cell outside the rows"},
        {"c0 0 0 : N\nc1 19 0 : N\n", "placement is not legal: 1 cell outside the rows"},
        // Inside the row area, overlapping nothing, but on no row.
        {"c0 0 0 : N\nc1 5 2 : N\n", "placement is not legal: 1 cell between rows"},
        {"c0 0 -9 : N\nc1 1 -9 : N\n",
         "placement is not legal: 2 cells outside the rows, 1 overlapping pair of cells"},
    };
    for (auto const& c : cases) {
        write("t.pl", c.pl);
        Result r = run("--flow '' --check");
        std::string const line = std::string(c.verdict) + "\n";
        ASSERT_GE(r.out.size(), line.size()) << c.pl;
        EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << c.pl;
        bool const legal = std::string(c.verdict) == "placement is legal";
        EXPECT_EQ(r.status, legal ? 0 : 2) << c.pl;
        EXPECT_EQ(r.err, legal ? std::string() : "placer: " + line) << c.pl;
    }
}

TEST_F(PlacerFlow, ProgressLinesNameTheReadingAndEachStep) {
    Result r = run("--flow RowPlace,solverType=DP_DISP_PRUNED:RowPlace,maxDispSites=16");
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t reading = r.out.find("(I) reading " + m_dir + "/t.aux\n");
    std::size_t stats = r.out.find("benchmark statistics");
    std::size_t step1 = r.out.find("(I) step 1/2: RowPlace,solverType=DP_DISP_PRUNED\n");
    std::size_t run1 = r.out.find("placement statistics (RowPlace DP_DISP_PRUNED)");
    std::size_t step2 = r.out.find("(I) step 2/2: RowPlace,maxDispSites=16\n");
    std::size_t run2 = r.out.find("placement statistics (RowPlace DP_WL_PRUNED)");
    ASSERT_NE(reading, std::string::npos) << r.out;
    ASSERT_NE(step1, std::string::npos) << r.out;
    ASSERT_NE(step2, std::string::npos) << r.out;
    EXPECT_LT(reading, stats);
    EXPECT_LT(stats, step1);
    EXPECT_LT(step1, run1);
    EXPECT_LT(run1, step2);
    // The same result variable is reused below. In the default flow each step is labelled "round
    // 1" and counted once out of 4. With `--align`, the three legalization steps come first,
    // making 7 steps in all.
    EXPECT_LT(step2, run2);
    // The default flow's rounds count their steps once, and the legalization of --align comes before them.
    struct {
        char const* args;
        std::vector<std::string> lines;
    } const cases[] = {
        {"",
         {"(I) step 1/4, round 1: GlobalMove,algoType=CHAIN,numIter=2\n",
          "(I) step 2/4, round 1: GlobalMove,algoType=WIRELENGTH\n",
          "(I) step 3/4, round 1: RowPlace,solverType=DP_WL_PRUNED\n",
          "(I) step 4/4, round 1: RowPlace,solverType=MCF_WL,numRows=4\n"}},
        {"--align",
         // Rows 4 high: region assignment in windows of 100 rows.
         {"(I) step 1/7: RegionAssign,maxNumBinRows=8,width=400,height=400\n",
          "(I) step 2/7: RowPlace,solverType=MCF_DISP\n",
          "(I) step 3/7: GlobalMove,algoType=CHAIN,effort=MEDIUM\n",
          "(I) step 4/7, round 1: GlobalMove,algoType=CHAIN,numIter=2\n",
          "(I) step 5/7, round 1: GlobalMove,algoType=WIRELENGTH\n",
          "(I) step 6/7, round 1: RowPlace,solverType=DP_WL_PRUNED\n",
          "(I) step 7/7, round 1: RowPlace,solverType=MCF_WL,numRows=4\n"}},
    };
    for (auto const& c : cases) {
        // --align leaves a legal input as it is: a cell between the rows gives it its work.
        if (std::string(c.args) == "--align") write("t.pl", "c0 0 0 : N\nc1 5 5 : FS\n");
        r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.args << r.err;
        std::size_t at = 0;
        for (std::string const& line : c.lines) {
            at = r.out.find(line, at);
            ASSERT_NE(at, std::string::npos) << c.args << ": " << line << r.out;
        }
    }
}

TEST_F(PlacerFlow, LinesReachAPipeAsTheyArePrinted) {
    // The report goes to a pipe that nothing reads until the console shows the line before it: a placer that
    // held its lines back would wait for ever, so the wait is bounded.
    ASSERT_EQ(mkfifo((m_dir + "/page").c_str(), 0600), 0);
    std::string const script = "(" + std::string(PLACER_BIN) + " --aux " + m_dir +
                               "/t.aux --flow '' --html " + m_dir + "/page | cat > " + m_dir +
                               "/console & i=0; while ! grep -q 'writing placement evaluation' " + m_dir +
                               "/console && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; grep -c 'writing "
                               "placement evaluation' " +
                               m_dir + "/console; cat " + m_dir + "/page > " + m_dir + "/page.html; wait)";
    Result r = runCommand(script);
    // The only stdout of the script is the `grep -c` count, because the page copy goes to a file
    // and `wait` prints nothing. "1" therefore means the line reached the console before the page
    // was read.
    EXPECT_EQ(r.out, "1\n") << r.err;
    EXPECT_NE(slurp(m_dir + "/page.html").find("<div id='msg_0'>initial</div>"), std::string::npos);
}

// Each bad value must give status 1 and exactly one stderr line. "inf" and "x" are rejected as not
// numbers, while 0 and -1 are rejected as not positive.
TEST_F(PlacerFlow, BadNumericOptionsAreOneLineAndStatusOne) {
    struct Case {
        char const* args;
        char const* message;
    } const cases[] = {
        {"--max-disp x", "placer: --max-disp needs a number, not 'x'\n"},
        {"--max-disp 0", "placer: --max-disp needs a positive number\n"},
        {"--target-density -1", "placer: --target-density needs a positive number\n"},
        {"--target-density x", "placer: --target-density needs a number, not 'x'\n"},
        {"--target-density inf", "placer: --target-density needs a number, not 'inf'\n"},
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
    // Each Bookshelf file written beside t2.pl must be non-empty.
    for (char const* ext : {".aux", ".nodes", ".nets", ".wts", ".scl", ".shapes", ".pl", ".route"})
        EXPECT_FALSE(slurp(m_dir + "/t2" + ext).empty()) << ext;
    // c1 is now 4 sites wide and one row high.
    EXPECT_NE(slurp(m_dir + "/t2.nodes").find("c1 4 4"), std::string::npos) << slurp(m_dir + "/t2.nodes");
    std::string def = slurp(m_dir + "/t2.def");
    // `rfind` with a start position of 0 can only match at offset 0, so this checks that the DEF
    // starts with its version and design header.
    EXPECT_EQ(def.rfind("VERSION 5.8 ;\nDESIGN t ;\n", 0), 0u) << def;
    EXPECT_NE(def.find("c1"), std::string::npos) << def;
}

// `--def-in` alone is refused with status 1 and a one-line message pointing to `--help`.
TEST_F(PlacerFlow, DefInWithoutDefOutIsRefused) {
    Result r = run("--def-in " + m_dir + "/x.def");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "placer: --def-in needs --def-out FILE (see --help)\n");
}

}  // namespace
