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

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

std::vector<std::string> tokens(std::string const& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

bool isNumber(std::string const& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

struct RowSpec {
    long y, height, origin, siteWidth, sites;
};

struct NodeSpec {
    long w, h;
    bool fixed, pin;
};

/// The rows of an .scl file, read here without the library's reader.
std::vector<RowSpec> readRows(std::string const& path) {
    std::vector<std::string> t = tokens(slurp(path));
    std::vector<RowSpec> rows;
    RowSpec r{0, 0, 0, 0, 0};
    auto after = [&](std::size_t& i) { return std::strtol(t.at(i + 2).c_str(), nullptr, 10); };
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "Coordinate") r.y = after(i);
        if (t[i] == "Height") r.height = after(i);
        if (t[i] == "Sitewidth") r.siteWidth = after(i);
        if (t[i] == "SubrowOrigin") r.origin = after(i);
        if (t[i] == "NumSites") r.sites = after(i);
        if (t[i] == "End") rows.push_back(r);
    }
    return rows;
}

std::map<std::string, NodeSpec> readNodes(std::string const& path) {
    std::map<std::string, NodeSpec> nodes;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = tokens(line);
        if (t.size() < 3 || t[0][0] == '#' || !isNumber(t[1]) || !isNumber(t[2])) continue;
        bool pin = t.size() > 3 && t[3] == "terminal_NI", fixed = t.size() > 3 && t[3] == "terminal";
        nodes[t[0]] = NodeSpec{std::lround(std::stod(t[1])), std::lround(std::stod(t[2])), fixed, pin};
    }
    return nodes;
}

std::map<std::string, std::pair<double, double>> readPl(std::string const& path) {
    std::map<std::string, std::pair<double, double>> pl;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> t = tokens(line);
        if (t.size() >= 3 && isNumber(t[1]) && isNumber(t[2])) pl[t[0]] = {std::stod(t[1]), std::stod(t[2])};
    }
    return pl;
}

/// What a legal placement must hold, counted site by site: every movable cell on a row, on the site grid and
/// inside the rows, no site taken twice (fixed nodes take theirs too), and no cell further from its input
/// position than maxDisp.
struct SiteCount {
    unsigned offGrid = 0, outside = 0, doubleSites = 0, beyond = 0, cells = 0;
    double largestMove = 0;
};

SiteCount countSites(std::string const& scl, std::string const& nodesFile, std::string const& inPl,
                     std::string const& outPl, double maxDisp) {
    std::vector<RowSpec> rows = readRows(scl);
    std::map<std::string, NodeSpec> nodes = readNodes(nodesFile);
    auto before = readPl(inPl), after = readPl(outPl);
    std::map<long, std::size_t> rowAt;
    for (std::size_t r = 0; r < rows.size(); ++r) rowAt[rows[r].y] = r;
    std::vector<std::vector<unsigned>> taken(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) taken[r].assign(std::size_t(rows[r].sites), 0);
    SiteCount c;
    for (auto const& [name, spec] : nodes) {
        if (spec.pin) continue;
        EXPECT_EQ(after.count(name), 1u) << name;
        double x = after[name].first, y = after[name].second;
        long xl = std::lround(x), yl = std::lround(y);
        if (!spec.fixed) {
            ++c.cells;
            double d = std::fabs(x - before[name].first) + std::fabs(y - before[name].second);
            c.largestMove = std::max(c.largestMove, d);
            // The input is read to whole database units first.
            c.beyond += d > maxDisp + 1;
            if (double(xl) != x || double(yl) != y) ++c.offGrid;
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            RowSpec const& row = rows[r];
            if (yl >= row.y + row.height || yl + spec.h <= row.y) continue;
            long first = (xl - row.origin) / row.siteWidth,
                 last = (xl + spec.w - row.origin + row.siteWidth - 1) / row.siteWidth;
            if (!spec.fixed && (xl - row.origin) % row.siteWidth != 0) ++c.offGrid;
            if (!spec.fixed && (first < 0 || last > row.sites)) ++c.outside;
            for (long s = std::max(0L, first); s < std::min(last, row.sites); ++s)
                c.doubleSites += ++taken[r][std::size_t(s)] == 2;
        }
        if (!spec.fixed) {
            for (long y0 = yl; y0 < yl + spec.h; y0 += rows.front().height)
                if (!rowAt.count(y0)) ++c.outside;
        }
    }
    return c;
}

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
    /// The legalization flow's steps in order. Its displacement LP runs, or, where some pair of rows has no
    /// solution for it, the dynamic program's passes in its place; `fallback` says which is expected.
    static void expectLegalizationSteps(std::string const& out, bool fallback) {
        std::vector<std::string> steps = {
            "(I) step 1/6: RegionAssign,maxNumBinRows=8,width=20000,height=20000\n",
            "(I) Region assignment finished with max/total movement ",
            "(I) adjust cell orientation to match that of rows\n",
            "(I) step 2/6: RowPlace,solverType=MCF_DISP\n",
        };
        if (fallback) {
            steps.push_back("; the dynamic program's displacement passes run instead\n");
            steps.push_back("(I) step 2/6 instead: RowPlace,solverType=DP_DISP_PRUNED,maxDispSites=30\n");
            steps.push_back("(I) step 2/6 instead: RowPlace,solverType=DP_DISP_PRUNED,maxDispSites=100\n");
        } else {
            steps.push_back("(I) RowPlace MCF_DISP takes ");
        }
        steps.push_back("(I) step 3/6, round 1: GlobalMove,algoType=CHAIN,numIter=2\n");
        steps.push_back("(I) step 4/6, round 1: GlobalMove,algoType=WIRELENGTH\n");
        steps.push_back("(I) step 5/6, round 1: RowPlace,solverType=DP_WL_PRUNED\n");
        steps.push_back("(I) step 6/6, round 1: RowPlace,solverType=MCF_WL,numRows=4\n");
        std::size_t at = out.find("align nodes to nearest sites");
        ASSERT_NE(at, std::string::npos) << out;
        for (std::string const& s : steps) {
            std::size_t next = out.find(s, at);
            ASSERT_NE(next, std::string::npos) << s << "\n" << out;
            at = next;
        }
        EXPECT_EQ(out.find("instead") == std::string::npos, !fallback) << out;
    }
};

TEST_F(PlacerRegionAssign, TheRealGlobalPlacementComesOutLegal) {
    VEXA_REQUIRE_BENCHMARK(aux, "lg_ibm01_cu85/ibm01-cu85.aux");
    std::string const dir = aux.substr(0, aux.rfind('/'));
    Result r = place("--aux " + aux + " --align --check --out " + m_dir + "/legal.pl");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lastLine(r.out), "placement is legal");
    expectLegalizationSteps(r.out, false);
    // MaxDisplacement : 80 rows of 504.
    SiteCount c = countSites(dir + "/ibm01-cu85.scl", dir + "/ibm01.nodes", dir + "/ibm01-cu85.gp.pl",
                             m_dir + "/legal.pl", 80.0 * 504);
    EXPECT_EQ(c.cells, 12028u);
    EXPECT_EQ(c.offGrid, 0u);
    EXPECT_EQ(c.outside, 0u);
    EXPECT_EQ(c.doubleSites, 0u);
    EXPECT_EQ(c.beyond, 0u) << c.largestMove;
}

struct GeneratedCase {
    char const* args;
    bool fallback;  // some pair of rows has no solution for the displacement LP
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
    expectLegalizationSteps(r.out, GetParam().fallback);
    EXPECT_EQ(r.out.find("fail window"), std::string::npos);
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
                      GeneratedCase{"--cells 2000 --macros 0 --multirow 0.05 --seed 5", true}),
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
