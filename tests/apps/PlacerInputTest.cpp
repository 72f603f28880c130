// What the placer refuses in its input before any step runs: broken cell-size files, placements the dynamic
// program of row placement would stop at, and an alignment that leaves cells beyond the maximum displacement.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/apps/PlacerFixture.h"

namespace {

typedef vexa::test::ProgramResult Result;

/// Two rows of 400 sites of 2 units, 4 high; a fixed macro m0 over sites [100, 300) of the bottom row;
/// cells of 5 sites c0 and c1 in the bottom row, c2 and c3 in the top row. Legal as it stands.
class PlacerInput : public vexa::test::PlacerFixture {
protected:
    void SetUp() override {
        PlacerFixture::SetUp();
        reset();
    }
    /// The placement and sizes above.
    void reset() {
        m_pl = {{"m0", "200 0 : N /FIXED"}, {"c0", "0 0 : N"},    {"c1", "610 0 : N"},
                {"c2", "20 4 : FS"},        {"c3", "400 4 : FS"}, {"c4", "700 4 : FS"}};
        m_nodes = {{"m0", "400 4 terminal"}, {"c0", "10 4"}, {"c1", "10 4"},
                   {"c2", "10 4"},           {"c3", "10 4"}, {"c4", "10 4"}};
    }
    /// Writes the design w.* with the positions and sizes as they stand now.
    std::string design() {
        write("w.aux", "RowBasedPlacement : w.nodes w.nets w.pl w.scl\n");
        std::size_t terminals = 0;
        for (auto const& n : m_nodes) terminals += n.second.find("terminal") != std::string::npos;
        std::string nodes = "NumNodes : " + std::to_string(m_nodes.size()) +
                            "\nNumTerminals : " + std::to_string(terminals) + "\n";
        for (auto const& n : m_nodes) nodes += n.first + " " + n.second + "\n";
        write("w.nodes", nodes);
        write("w.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : 0 0\nc3 I : 0 0\n");
        std::string pl;
        for (auto const& p : m_pl) pl += p.first + " " + p.second + "\n";
        write("w.pl", pl);
        std::string scl = "NumRows : 2\n";
        for (char const* y : {"0", "4"})
            scl += std::string("CoreRow Horizontal\n Coordinate : ") + y +
                   "\n Height : 4\n Sitewidth : 2\n Sitespacing : 2\n Siteorient : " +
                   (y[0] == '0' ? "N" : "FS") +
                   "\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 400\nEnd\n";
        write("w.scl", scl);
        return m_dir + "/w.aux";
    }
    /// Runs the placer on the design, asking for every output so that one written by mistake shows.
    Result place(std::string const& args) {
        std::string aux = design();
        m_before = files();
        return run("--aux " + aux + " " + args + " --out " + m_dir + "/r.pl --html " + m_dir + "/r.html");
    }
    /// A refused run: status 1, the one line, no step run and nothing written.
    void expectRefused(Result const& r, std::string const& message) {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "placer: " + message + "\n");
        EXPECT_EQ(r.out.find("(I) step "), std::string::npos) << r.out;
        EXPECT_TRUE(files() == m_before);
    }

    std::map<std::string, std::string> m_pl, m_nodes, m_before;
};

/// How a refusal of row placement names the cells that overlap too much, and the worst of them.
std::string overlaps(int count, char const* example) {
    return (count == 1 ? std::string("1 cell overlaps its left neighbour")
                       : std::to_string(count) + " cells overlap their left neighbours") +
           " by more than the 100 sites the dynamic program takes (" + example + ")";
}

char const* const kDefaultStep = "cannot run RowPlace,solverType=DP_WL_PRUNED: ";
char const* const kAdvice =
    "; legalize it first: run with --align and without --flow, or start the flow with RegionAssign";

TEST_F(PlacerInput, ACellOnAFixedMacroIsRefusedBeforeRowPlacement) {
    m_pl["c1"] = "260 0 : N";  // 170 sites from the macro's right end
    expectRefused(place(""),
                  std::string(kDefaultStep) + overlaps(1, "c1 overlaps m0 by 170 sites") + kAdvice);
    // The alignment moves it into a free part of the row, and row placement can start.
    Result r = place("--align");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(I) step 6/7, round 1: RowPlace,solverType=DP_WL_PRUNED\n"), std::string::npos)
        << r.out;
}

TEST_F(PlacerInput, OverlapsAreMeasuredAsTheDynamicProgramMeetsThem) {
    struct Case {
        char const* what;
        std::map<std::string, std::string> pl, nodes;
        char const* sizes;
        std::string refusal;  // empty: the run goes on
    } const cases[] = {
        {"an overlap of exactly 100 sites", {{"c1", "400 0 : N"}}, {}, "", ""},
        {"a cell widened by --cell-sizes", {}, {}, "c2 350 1\n", overlaps(1, "c3 overlaps c2 by 160 sites")},
        {"a cell hanging off the start of its row",
         {{"c0", "-300 0 : N"}},
         {{"c0", "320 4"}},
         "",
         overlaps(1, "c0 starts 150 sites left of its row")},
        // Each cell is measured against its left neighbour only: c1 overlaps c0, not the macro.
        {"two cells side by side on the macro",
         {{"c0", "230 0 : N"}, {"c1", "260 0 : N"}},
         {},
         "",
         overlaps(1, "c0 overlaps m0 by 185 sites")},
        // A blockage held inside the macro: the cell on the macro is named with the macro, which it
        // overlaps, not with the blockage that stands between them in the row's order.
        {"a cell on a macro that holds a blockage",
         {{"c1", "260 0 : N"}, {"b0", "220 0 : N /FIXED"}},
         {{"b0", "40 4 terminal"}},
         "",
         overlaps(1, "c1 overlaps m0 by 170 sites")},
        {"a cell on the macro in each row",
         {{"c1", "260 0 : N"}, {"c3", "300 4 : FS"}},
         {{"m0", "400 8 terminal"}},
         "",
         overlaps(2, "c1 overlaps m0 by 170 sites")},
        // The dynamic program passes over cells outside the rows and snaps cells to the site grid.
        {"cells off the rows and off the site grid",
         {{"c0", "3 0 : N"}, {"c4", "700 -900000 : N"}},
         {},
         "",
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (auto const& p : c.pl) m_pl[p.first] = p.second;
        for (auto const& n : c.nodes) m_nodes[n.first] = n.second;
        std::string args;
        if (*c.sizes) {
            write("sizes", c.sizes);
            args = "--cell-sizes " + m_dir + "/sizes";
        }
        Result r = place(args);
        if (!c.refusal.empty()) {
            expectRefused(r, kDefaultStep + c.refusal + kAdvice);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("(I) step 3/4, round 1: RowPlace,solverType=DP_WL_PRUNED\n"),
                      std::string::npos);
        }
    }
}

TEST_F(PlacerInput, OnlyADynamicProgramFirstStepIsChecked) {
    m_pl["c1"] = "260 0 : N";
    // One-row windows hold no dynamic program.
    Result r = place("--flow RowPlace,numRows=1");
    EXPECT_EQ(r.status, 0) << r.err;
    r = place("--flow ''");
    EXPECT_EQ(r.status, 0) << r.err;
    expectRefused(place("--flow RowPlace,solverType=DP_DISP:RowPlace"),
                  "cannot run RowPlace,solverType=DP_DISP: " + overlaps(1, "c1 overlaps m0 by 170 sites") +
                      std::string(kAdvice));
    // After --align there is no --align to offer; the default flow of --align starts with region assignment.
    m_pl["c1"] = "610 0 : N";
    m_nodes["c2"] = "10 4";
    write("sizes", "c2 350 1\n");
    expectRefused(
        place("--align --flow RowPlace,solverType=DP_DISP_PRUNED --cell-sizes " + m_dir + "/sizes"),
        "cannot run RowPlace,solverType=DP_DISP_PRUNED: " + overlaps(1, "c3 overlaps c2 by 160 sites") +
            "; legalize it first: leave out --flow, or start the flow with RegionAssign");
}

TEST_F(PlacerInput, AnAlignmentBeyondTheMaximumDisplacementIsRefused) {
    m_pl["c2"] = "20 2 : FS";  // between the rows: the alignment moves it by 2
    expectRefused(place("--align --max-disp 1"),
                  "--align leaves 1 cell beyond the maximum displacement of 1, the farthest c2 at 2 from its "
                  "initial position; raise --max-disp to 2 or more");
    // Without a step nothing would stop at it: the run ends with the verdict on its result.
    Result r = place("--align --max-disp 1 --flow ''");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "placer: placement is not legal: 1 cell beyond the maximum displacement\n");
    r = place("--align --max-disp 2");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PlacerInput, APlacementMostlyOffTheSitesIsPointedAtAlign) {
    std::string const line =
        "(W) 3 of the 5 movable cells stand off the site grid or the rows: --align legalizes a global "
        "placement\n";
    struct Case {
        std::map<std::string, std::string> moved;
        char const* args;
        bool told;
    } const cases[] = {
        {{{"c0", "0 1 : N"}, {"c1", "610 1 : N"}, {"c2", "20 6 : FS"}}, "", true},       // between rows
        {{{"c0", "1 0 : N"}, {"c1", "611 0 : N"}, {"c2", "21 4 : FS"}}, "", true},       // between sites
        {{{"c0", "-40 0 : N"}, {"c3", "400 40 : FS"}, {"c4", "795 4 : FS"}}, "", true},  // outside the rows
        {{{"c0", "0 1 : N"}, {"c1", "610 1 : N"}}, "", false},                           // not most of them
        {{{"c0", "0 1 : N"}, {"c1", "610 1 : N"}, {"c2", "20 6 : FS"}}, "--align", false},
        {{{"c0", "0 1 : N"}, {"c1", "610 1 : N"}, {"c2", "20 6 : FS"}}, "--flow ''", false},
        {{}, "", false},
    };
    for (Case const& c : cases) {
        reset();
        for (auto const& m : c.moved) m_pl[m.first] = m.second;
        SCOPED_TRACE(std::to_string(c.moved.size()) + " moved, " + c.args);
        Result r = place(c.args);
        EXPECT_TRUE(r.status >= 0 && r.status <= 2) << r.err;
        if (c.told) {
            // At the start: before the statistics and the first step.
            EXPECT_EQ(r.out.find(line), r.out.find('\n') + 1) << r.out;
        } else {
            EXPECT_EQ(r.out.find("--align legalizes"), std::string::npos) << r.out;
        }
    }
}

TEST_F(PlacerInput, ABrokenCellSizeFileIsRefusedWithItsLine) {
    struct {
        char const* text;
        std::string message;
    } const cases[] = {
        {"c1 0 1\n", "1: the width of 'c1' must be at least 1, not 0"},
        {"c1 2 -1\n", "1: the height of 'c1' must be at least 1, not -1"},
        {"c0 1 1\nc1 2\n", "2: the entry of 'c1' ends before its height"},
        {"c1 x 1\n", "1: the width of 'c1' is not a whole number: 'x'"},
        {"c1 3000000000 1\n",
         "1: the width of 'c1', '3000000000', is out of range: it takes a whole number of sites from 1 to "
         "2147483647"},
    };
    for (auto const& c : cases) {
        write("sizes", c.text);
        Result r = place("--cell-sizes " + m_dir + "/sizes");
        expectRefused(r, m_dir + "/sizes:" + c.message);
    }
}

}  // namespace
