/*
 * Tests of the placer program run as a child process: each case builds a command line, runs it
 * through runCommand and checks the exit status, stderr and stdout. Usage errors, unreadable files
 * and designs the placer refuses must exit with status 1 and exactly one line on stderr, while a
 * readable design exits 0 and reports its name and movable count on stdout. Several cases write
 * the tiny design and then overwrite one of its files to provoke a specific error, and the
 * benchmark cases run on real designs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/Benchmarks.h"
#include "tests/support/ProgramTest.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

class Placer : public vexa::test::ProgramTest {
protected:
    // The arguments are appended without quoting, so the shell splits them, and quotes inside a
    // case such as '-\x1b[31m' reach the shell as written.
    Result run(std::string const& args) { return runCommand(std::string(PLACER_BIN) + " " + args); }
    std::string tinyDesign() { return writeTinyDesign(); }
    // True only when the single newline is the final character: "a\n" passes, while "a", "a\nb\n"
    // and "" fail.
    static bool oneLine(std::string const& s) { return !s.empty() && s.find('\n') == s.size() - 1; }
};

TEST_F(Placer, HelpExitsZero) {
    Result r = run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--aux FILE"), std::string::npos) << r.out;
}

TEST_F(Placer, BadUsageIsOneLineAndStatusOne) {
    // Each pair holds the arguments and the text that stderr must start with; the message may go
    // on past that text, as with the option lists in parentheses.
    char const* const cases[][2] = {
        {"", "placer: missing --aux FILE"},
        {"--aux", "placer: option --aux needs a value"},
        {"--frobnicate", "placer: unknown option --frobnicate"},
        {"--aux x.aux extra", "placer: unexpected argument 'extra'"},
        // One dash: named as given, wherever it stands, with the options it may mean.
        {"-check --aux x.aux", "placer: unknown option -check: options take two dashes, as in --check ("},
        {"--aux x.aux -check", "placer: unknown option -check: options take two dashes, as in --check ("},
        {"--aux x.aux -h", "placer: unknown option -h: options take two dashes, as in --help or --html ("},
        {"--aux x.aux -max-disp=3",
         "placer: unknown option -max-disp=3: options take two dashes, as in --max-disp ("},
        {"--aux x.aux -q", "placer: unknown option -q: options take two dashes (see --help)"},
        {"--aux x.aux '-\x1b[31m'",
         "placer: unknown option -\\x1b[31m: options take two dashes (see --help)"},
        // An option's value may start with a dash.
        {"--aux x.aux --max-disp -5", "placer: --max-disp needs a positive number"},
        {"--aux x.aux --max -5", "placer: --max-disp needs a positive number"},
        {"--aux x.aux --max-disp=-5", "placer: --max-disp needs a positive number"},
    };
    for (auto const& c : cases) {
        Result r = run(c[0]);
        EXPECT_EQ(r.status, 1) << c[0];
        // Searching from position 0 only makes rfind a prefix test, so a match later in stderr
        // does not count.
        EXPECT_EQ(r.err.rfind(c[1], 0), 0u) << c[0] << ": " << r.err;
        EXPECT_TRUE(oneLine(r.err)) << r.err;
    }
}

TEST_F(Placer, UnreadableDesignIsOneLineAndStatusOne) {
    Result r = run("--aux " + m_dir + "/none.aux");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("placer: " + m_dir + "/none.aux: cannot open file"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;

    std::string aux = tinyDesign();
    write("t.nets", "NumNets : 1\nNetDegree : 2 n0\nc0 O : 0 0\nc9 I : 0 0\n");
    r = run("--aux " + aux);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "placer: " + m_dir + "/t.nets:4: unknown node name 'c9'\n");
}

// A listed file is named as it was opened, in the folder of the .aux as given: bare where the .aux is.
TEST_F(Placer, AListedFileIsNamedByThePathItWasOpenedAt) {
    tinyDesign();
    write("t.nets", "NumNets : 1\nNetDegree : 2 n0\nc0 O : 0 0\nc9 I : 0 0\n");
    // Splitting m_dir at its last slash gives the parent and the folder name, so the third case
    // can run from the parent with a relative .aux path.
    std::string const parent = m_dir.substr(0, m_dir.rfind('/'));
    std::string const folder = m_dir.substr(m_dir.rfind('/') + 1);
    struct {
        std::string cwd, aux, shown;
    } const cases[] = {
        {m_dir, "t.aux", "t.nets"},
        {m_dir, "./t.aux", "./t.nets"},
        {parent, folder + "/t.aux", folder + "/t.nets"},
        {"/", m_dir + "/t.aux", m_dir + "/t.nets"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.aux);
        // The cd and the run share one shell command, so the working directory changes only for
        // this run.
        Result r = runCommand("cd " + c.cwd + " && " + PLACER_BIN + " --aux " + c.aux);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "placer: " + c.shown + ":4: unknown node name 'c9'\n");
    }
}

TEST_F(Placer, ReadsAndReportsADesign) {
    Result r = run("--aux " + tinyDesign());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("design name = t\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("movable 2"), std::string::npos) << r.out;
}

TEST_F(Placer, RefusesGappedRows) {
    std::string aux = tinyDesign();
    std::string scl = slurp(m_dir + "/t.scl");
    // The 14 characters of the last "Coordinate : 4" become "Coordinate : 8", which moves row 1
    // from y = 4 to y = 8; the placer must refuse the resulting gap.
    scl.replace(scl.rfind("Coordinate : 4"), 14, "Coordinate : 8");
    write("t.scl", scl);
    Result r = run("--aux " + aux);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("placer: cannot place t: row 1 starts at y = 8, not 4"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
}

TEST_F(Placer, RealDesigns) {
    // The plain ibm01 rows are refused because row 1 starts at y = 160, while the isu variant
    // reads with 12506 movable cells.
    VEXA_REQUIRE_BENCHMARK(ibm01, "ibm01/ibm01.aux");
    Result r = run("--aux " + ibm01);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("placer: cannot place ibm01: row 1 starts at y = 160"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;

    VEXA_REQUIRE_BENCHMARK(isu, "ibm01_isu/ibm01.aux");
    r = run("--aux " + isu);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("design name = ibm01\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("movable 12506"), std::string::npos) << r.out;
}

}  // namespace
