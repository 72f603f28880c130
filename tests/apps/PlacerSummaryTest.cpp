// The summary that ends a run that moves cells, checked against the written files: its legality against
// the verdict, its HPWL against the wirelength of the input and of the written set, its displacement against
// the two .pl files, its list of files against what is on disk.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/apps/PlacerFixture.h"
#include "tests/apps/SiteCount.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/Wirelength.h"
#include "vexa/platform/BookshelfReader.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace {

/// The summary's lines, after their "(I) KEY: ".
struct Summary {
    bool found = false;
    std::string result, hpwl, displacement, time, written;
};

Summary summaryOf(std::string const& out) {
    Summary s;
    std::size_t at = out.find(" summary ===");
    if (at == std::string::npos) return s;
    s.found = true;
    std::istringstream lines(out.substr(out.find('\n', at) + 1));
    for (std::string line; std::getline(lines, line);) {
        auto take = [&](char const* key, std::string& into) {
            std::string const head = std::string("(I) ") + key + ": ";
            if (line.compare(0, head.size(), head) == 0) into = line.substr(head.size());
        };
        take("result", s.result);
        take("HPWL", s.hpwl);
        take("displacement from the input", s.displacement);
        take("time", s.time);
        take("written", s.written);
    }
    return s;
}

bool endsWith(std::string const& text, std::string const& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

double numberAfter(std::string const& text, std::string const& key) {
    std::size_t const p = text.find(key);
    return p == std::string::npos ? -1 : std::strtod(text.c_str() + p + key.size(), nullptr);
}

int64_t hpwlOf(std::string const& aux) {
    PlaceDB db;
    std::string error;
    EXPECT_TRUE(readBookshelf(aux, db, error)) << error;
    return test::plainHpwl(db);
}

class PlacerSummary : public test::PlacerFixture {
protected:
    std::string generate(std::string const& args) {
        test::ProgramResult g =
            runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name d " + args, "gen");
        EXPECT_EQ(g.status, 0) << g.err;
        return m_dir + "/in/d";
    }
};

struct SummaryCase {
    char const* name;
    char const* design;  ///< gendesign options
    char const* limit;   ///< a MaxDisplacement line added to the .aux, in rows, or empty
    char const* args;    ///< placer options besides --aux and --out
    int status;
    char const* reach;  ///< without a limit, the rows the default improvement kept each cell within, or empty
};

void PrintTo(SummaryCase const& c, std::ostream* os) {
    *os << c.name;
}

class PlacerSummaryRuns : public PlacerSummary, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(PlacerSummaryRuns, TheSummaryHoldsWhatTheWrittenFilesShow) {
    SummaryCase const& c = GetParam();
    std::string const d = generate(c.design);
    if (*c.limit) std::ofstream(d + ".aux", std::ios::app) << "MaxDisplacement : " << c.limit << "\n";
    std::string const out = m_dir + "/o.pl";
    test::ProgramResult const r = run("--aux " + d + ".aux --out " + out + " " + c.args);
    ASSERT_EQ(r.status, c.status) << r.err << r.out;
    Summary const s = summaryOf(r.out);
    ASSERT_TRUE(s.found) << r.out;

    // It stands last but for the verdict, which says what its first line says.
    std::size_t const verdict = r.out.rfind("\nplacement is ");
    std::size_t const block = r.out.find(" summary ===");
    if (r.out.find("--check") != std::string::npos || c.status == 2) {
        ASSERT_NE(verdict, std::string::npos) << r.out;
        EXPECT_GT(verdict, block);
        EXPECT_EQ(r.out.substr(verdict + 14, r.out.size() - verdict - 15), s.result) << r.out;
    }
    EXPECT_EQ(s.result == "legal", c.status == 0) << s.result;

    // HPWL of the input and of the written set, in the files' unit.
    int64_t const before = hpwlOf(d + ".aux"), after = hpwlOf(m_dir + "/o.aux");
    EXPECT_EQ(int64_t(numberAfter(s.hpwl, "")), before) << s.hpwl;
    EXPECT_EQ(int64_t(numberAfter(s.hpwl, "of the input, ")), after) << s.hpwl;
    double const change = 100.0 * double(after - before) / double(before);
    EXPECT_NEAR(numberAfter(s.hpwl, "of the result ("), change, 5e-4) << s.hpwl;

    // Displacement from the two .pl files, in rows of 90.
    test::SiteCount const sites = test::countSites(d + ".scl", d + ".nodes", d + ".pl", out, 1e18);
    ASSERT_GT(sites.cells, 0u);
    double const average = sites.totalMove / sites.cells / 90, largest = sites.largestMove / 90;
    EXPECT_NEAR(numberAfter(s.displacement, ""), average, average * 5e-3 + 1e-9) << s.displacement;
    EXPECT_NEAR(numberAfter(s.displacement, "on average, "), largest, largest * 1e-3) << s.displacement;
    if (*c.limit)
        EXPECT_NE(s.displacement.find(std::string("within the maximum of ") + c.limit + " rows"),
                  std::string::npos)
            << s.displacement;
    else if (*c.reach)
        EXPECT_NE(s.displacement.find(std::string("; no maximum displacement; the improvement kept each cell "
                                                  "within ") +
                                      c.reach + " rows of where it found it"),
                  std::string::npos)
            << s.displacement;
    else
        EXPECT_TRUE(endsWith(s.displacement, "; no maximum displacement")) << s.displacement;
    // The summary names the reach where the run said it held one.
    EXPECT_EQ(r.out.find("the improvement keeps each cell within ") != std::string::npos, *c.reach != 0)
        << r.out;
    if (*c.reach) {
        EXPECT_LE(largest, std::atof(c.reach)) << s.displacement;
    }

    bool const legalizes = std::string(c.args).find("--align") != std::string::npos;
    EXPECT_EQ(s.time.find("legalization ") == 0, legalizes) << s.time;
    EXPECT_NE(s.time.find("whole run "), std::string::npos) << s.time;
    EXPECT_EQ(s.written, out + " with its .aux, .nodes, .nets, .wts, .scl, .shapes and .route") << s.written;
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route"})
        EXPECT_TRUE(std::filesystem::exists(m_dir + "/o." + ext)) << ext;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PlacerSummaryRuns,
    ::testing::Values(
        SummaryCase{"NearLegalAligned", "--cells 2000 --near-legal 2 --row-shifts 0 --seed 3", "10",
                    "--align --check", 0, ""},
        SummaryCase{"LegalImproved", "--cells 2000 --util 0.8 --seed 4", "", "", 0, "30"},
        SummaryCase{"GivenFlow", "--cells 2000 --seed 5", "",
                    "--check --flow GlobalMove,algoType=WIRELENGTH:RowPlace,solverType=DP_WL_PRUNED", 0, ""},
        SummaryCase{"TooCrowded", "--global --crowd 0.05 --util 0.98 --seed 1", "", "--align", 2, ""}),
    [](::testing::TestParamInfo<SummaryCase> const& i) { return std::string(i.param.name); });

// The time line names the phases that ran and no other: --align with an empty flow only snaps the cells to
// their rows and sites, or leaves a legal placement as it is.
TEST_F(PlacerSummary, TheTimeLineNamesOnlyThePhasesThatRan) {
    std::string const global = generate("--cells 1000 --global --seed 6");
    std::string const legal = m_dir + "/in/legal";
    test::ProgramResult const g = runCommand(
        std::string(GENDESIGN_BIN) + " --out " + m_dir + "/in --name legal --cells 1000 --seed 7", "gen");
    ASSERT_EQ(g.status, 0) << g.err;
    struct {
        std::string aux;
        char const* args;
        char const* phases;  ///< the time line with its numbers left out
    } const cases[] = {
        {global, "--align --flow ''", "whole run"},
        {legal, "--align --flow ''", "whole run"},
        {global, "--align", "legalization, improvement, whole run"},
        {legal, "", "improvement, whole run"},
        {legal, "--flow RowPlace,solverType=DP_WL_PRUNED", "improvement, whole run"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.aux + " " + c.args);
        test::ProgramResult const r = run("--aux " + c.aux + ".aux " + c.args);
        Summary const s = summaryOf(r.out);
        ASSERT_TRUE(s.found) << r.out;
        std::string phases;
        std::istringstream words(s.time);
        for (std::string w; words >> w;) {
            if (w == "s,")
                phases += ",";
            else if (w != "s" && (w[0] < '0' || w[0] > '9'))
                phases += (phases.empty() ? "" : " ") + w;
        }
        EXPECT_EQ(phases, c.phases) << s.time;
    }
}

TEST_F(PlacerSummary, ARunThatMovesNothingHasNone) {
    std::string const d = generate("--cells 500 --seed 2");
    test::ProgramResult const r = run("--aux " + d + ".aux --flow '' --check");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(summaryOf(r.out).found) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "placement is legal\n");
}

TEST_F(PlacerSummary, ADesignWithoutNetsHasNoHpwlToCompare) {
    VEXA_REQUIRE_BENCHMARK(cu85, "lg_ibm01_cu85/ibm01-cu85.aux");
    test::ProgramResult const r = run("--aux " + cu85 + " --align --check --html " + m_dir + "/r.html");
    ASSERT_EQ(r.status, 0) << r.err;
    Summary const s = summaryOf(r.out);
    EXPECT_EQ(s.result, "legal");
    EXPECT_EQ(s.hpwl, "none (the design has no nets)");
    // The peer keeps the largest displacement to 4.52 rows.
    EXPECT_LT(numberAfter(s.displacement, "on average, "), 4.52) << s.displacement;
    EXPECT_NE(s.displacement.find("within the maximum of 80 rows"), std::string::npos) << s.displacement;
    EXPECT_EQ(s.time.find("legalization "), 0u) << s.time;
    EXPECT_EQ(s.time.find("improvement"), std::string::npos) << s.time;
    EXPECT_EQ(s.written, m_dir + "/r.html");
}

}  // namespace
}  // namespace vexa
