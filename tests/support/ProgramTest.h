#ifndef VEXA_TESTS_SUPPORT_PROGRAMTEST_H
#define VEXA_TESTS_SUPPORT_PROGRAMTEST_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vexa {
namespace test {

inline std::string slurp(std::string const& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/// What a program run printed and how it ended.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

/// A fresh temporary folder per test, files written into it, and programs run with their output captured.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vexa_program_XXXXXX";
        char* d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        m_dir = d;
    }
    void TearDown() override {
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    void write(std::string const& name, std::string const& text) { std::ofstream(m_dir + "/" + name) << text; }
    /// Runs a shell command line; its output goes to <dir>/<log>.out and .err.
    ProgramResult runCommand(std::string const& command, std::string const& log = "run") {
        std::string base = m_dir + "/" + log;
        int rc = std::system((command + " >" + base + ".out 2>" + base + ".err").c_str());
        ProgramResult r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = slurp(base + ".out");
        r.err = slurp(base + ".err");
        return r;
    }
    /// Two stacked rows of 20 sites, two cells, one net: t.aux in the test's folder.
    std::string writeTinyDesign() {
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

    std::string m_dir;
};

}  // namespace test
}  // namespace vexa

#endif
