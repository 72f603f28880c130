#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Benchmarks.h"

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(std::string const& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Placer : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vexa_placer_XXXXXX";
        char* d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        m_dir = d;
    }
    void TearDown() override {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    Result run(std::string const& args) {
        std::string cmd = std::string(PLACER_BIN) + " " + args + " >" + m_dir + "/out 2>" + m_dir + "/err";
        int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = slurp(m_dir + "/out");
        r.err = slurp(m_dir + "/err");
        return r;
    }
    void write(std::string const& name, std::string const& text) {
        std::ofstream(m_dir + "/" + name) << text;
    }
    /// Two stacked rows, two cells, one net.
    std::string tinyDesign() {
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.pl t.scl\n");
        write("t.nodes", "NumNodes : 2\nNumTerminals : 0\nc0 2 4\nc1 3 4\n");
        write("t.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 2 n0\nc0 O : 0 0\nc1 I : 0 0\n");
        write("t.pl", "c0 0 0 : N\nc1 5 4 : FS\n");
        std::string row =
            "CoreRow Horizontal\n Coordinate : %\n Height : 4\n Sitewidth : 1\n Sitespacing : 1\n"
            " Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 20\nEnd\n";
        std::string r0 = row, r1 = row;
        r0.replace(r0.find('%'), 1, "0");
        r1.replace(r1.find('%'), 1, "4");
        write("t.scl", "NumRows : 2\n" + r0 + r1);
        return m_dir + "/t.aux";
    }
    static bool oneLine(std::string const& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

    std::string m_dir;
};

TEST_F(Placer, HelpExitsZero) {
    Result r = run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--aux FILE"), std::string::npos) << r.out;
}

TEST_F(Placer, BadUsageIsOneLineAndStatusOne) {
    char const* const cases[][2] = {
        {"", "placer: missing --aux FILE"},
        {"--aux", "placer: option --aux needs a value"},
        {"--frobnicate", "placer: unknown option --frobnicate"},
        {"--aux x.aux extra", "placer: unexpected argument 'extra'"},
    };
    for (auto const& c : cases) {
        Result r = run(c[0]);
        EXPECT_EQ(r.status, 1) << c[0];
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
    EXPECT_NE(r.err.find("t.nets:4: unknown node name 'c9'"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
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
    scl.replace(scl.rfind("Coordinate : 4"), 14, "Coordinate : 8");
    write("t.scl", scl);
    Result r = run("--aux " + aux);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("placer: cannot place t: row 1 starts at y = 8, not 4"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
}

TEST_F(Placer, RealDesigns) {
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
