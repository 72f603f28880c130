// The placer and the scorer read the records of a .nodes and a .pl by one rule: each variant of a small
// design is read by both or refused by both, at the same file and line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {
namespace {

/// What the two programs made of one design.
struct Verdicts {
    ProgramResult placer, scorer;
};

class ReadersAgree : public ProgramTest {
protected:
    /// Runs both programs on the design `aux` with its .pl `pl` as the placement to score.
    Verdicts readBoth(std::string const& aux, std::string const& pl) {
        Verdicts v;
        v.placer = runCommand(std::string(PLACER_BIN) + " --aux " + aux + " --flow ''", "placer");
        v.scorer = runCommand(std::string(ORBIS_EVALUATION) + " " + aux + " " + pl + " 1", "scorer");
        return v;
    }

    /// Both read the design, or both refuse it at `file`:`line`, the file named by the path they opened
    /// (line 0: both read it).
    static void expectAgreement(Verdicts const& v, std::string const& file, unsigned line) {
        if (line == 0) {
            EXPECT_EQ(v.placer.status, 0) << v.placer.err;
            EXPECT_EQ(v.scorer.status, 0) << v.scorer.out;
            EXPECT_NE(v.scorer.out.find("Scaled HPWL"), std::string::npos) << v.scorer.out;
            return;
        }
        std::string const where = file + ":" + std::to_string(line) + ": ";
        EXPECT_EQ(v.placer.status, 1);
        EXPECT_EQ(v.placer.err.rfind("placer: " + where, 0), 0u) << v.placer.err;
        EXPECT_EQ(v.placer.err.find('\n'), v.placer.err.size() - 1) << v.placer.err;
        EXPECT_EQ(v.scorer.status, 1);
        EXPECT_NE(v.scorer.out.find(where), std::string::npos) << v.scorer.out;
        EXPECT_EQ(v.scorer.out.find("Scaled HPWL"), std::string::npos) << v.scorer.out;
    }
};

std::string const kNodes =
    "UCLA nodes 1.0\nNumNodes : 4\nNumTerminals : 2\nc0 2 4\nc1 3 4\nm0 4 8 terminal\np0 0 0 terminal_NI\n";
std::string const kPl = "UCLA pl 1.0\n\nc0 0 0 : N\nc1 5 4 : FS\nm0 12 0 : N /FIXED\np0 0 10 : N /FIXED_NI\n";

struct Variant {
    char const* what;
    char const* file;  // t.nodes or t.pl
    char const* from;  // text of the plain file that is replaced
    char const* to;
    unsigned line;  // where both refuse it; 0: both read it
};

void PrintTo(Variant const& v, std::ostream* os) {
    *os << v.what;
}

Variant const kVariants[] = {
    // What Bookshelf writers emit is read.
    {"orientation glued to the colon", "t.pl", "c1 5 4 : FS", "c1 5 4 :FS", 0},
    {"colon glued to the coordinate", "t.pl", "c1 5 4 : FS", "c1 5 4: FS", 0},
    {"colon glued on both sides", "t.pl", "c1 5 4 : FS", "c1 5 4:FS", 0},
    {"orientation in lower case", "t.pl", "c1 5 4 : FS", "c1 5 4 : fs", 0},
    {"a record without orientation", "t.pl", "c1 5 4 : FS", "c1 5 4", 0},
    {"/fixed in lower case", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 : N /fixed", 0},
    {"/FIXED_NI in mixed case", "t.pl", "p0 0 10 : N /FIXED_NI", "p0 0 10 : N /Fixed_NI", 0},
    {"/FIXED without orientation", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 /FIXED", 0},
    {"a comment glued to a record", "t.pl", "c1 5 4 : FS", "c1 5 4 : FS#moved", 0},
    {"tabs and a carriage return", "t.pl", "c1 5 4 : FS", "c1\t5\t4\t:\tFS\r", 0},
    {"terminal keywords in other case", "t.nodes", "m0 4 8 terminal\np0 0 0 terminal_NI",
     "m0 4 8 TERMINAL\np0 0 0 Terminal_ni", 0},
    {"NumNodes in lower case", "t.nodes", "NumNodes : 4", "numnodes : 4", 0},
    {"NumNodes glued to its colon", "t.nodes", "NumNodes : 4", "NumNodes:4", 0},
    {"no NumTerminals", "t.nodes", "NumTerminals : 2\n", "", 0},
    {"a comment between nodes", "t.nodes", "c1 3 4\n", "c1 3 4\n# the fixed ones\n", 0},
    {"a terminal of no size", "t.nodes", "m0 4 8 terminal", "m0 0 0 terminal", 0},
    // An orientation that is none, or missing after its colon, and a record that is not one line.
    {"an unknown orientation", "t.pl", "c1 5 4 : FS", "c1 5 4 : Q", 4},
    {"a colon with nothing after it", "t.pl", "c1 5 4 : FS", "c1 5 4 :", 4},
    {"a colon before a comment", "t.pl", "c1 5 4 : FS", "c1 5 4 : # FS", 4},
    {"the orientation on the next line", "t.pl", "c1 5 4 : FS", "c1 5 4 :\nFS", 4},
    {"an orientation without its colon", "t.pl", "c1 5 4 : FS", "c1 5 4 FS", 4},
    {"two orientations", "t.pl", "c1 5 4 : FS", "c1 5 4 : FS : N", 4},
    {"/FIXED before the orientation", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 /FIXED : N", 5},
    {"/FIXED twice", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 : N /FIXED /FIXED", 5},
    {"/FIXED glued to the orientation", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 : N/FIXED", 5},
    {"a word after /FIXED", "t.pl", "m0 12 0 : N /FIXED", "m0 12 0 : N /FIXED x", 5},
    {"two records on one line", "t.pl", "c1 5 4 : FS\nm0", "c1 5 4 : FS m0", 4},
    {"a coordinate with letters", "t.pl", "c1 5 4 : FS", "c1 5x 4 : FS", 4},
    // A movable cell without area, and a record that is not one line.
    {"a movable cell of no height", "t.nodes", "c1 3 4", "c1 3 0", 5},
    {"a movable cell of no width", "t.nodes", "c0 2 4", "c0 0 4", 4},
    {"a size with letters", "t.nodes", "c1 3 4", "c1 3x 4", 5},
    {"an unknown keyword", "t.nodes", "m0 4 8 terminal", "m0 4 8 fixed", 6},
    {"a word after the keyword", "t.nodes", "m0 4 8 terminal", "m0 4 8 terminal x", 6},
    {"two nodes on one line", "t.nodes", "c0 2 4\nc1", "c0 2 4 c1", 4},
    {"a height on the next line", "t.nodes", "c1 3 4", "c1 3\n4", 5},
    {"a comment in place of the height", "t.nodes", "c1 3 4", "c1 3 # 4", 5},
};

class ReadersAgreeOnVariant : public ReadersAgree, public ::testing::WithParamInterface<Variant> {};

TEST_P(ReadersAgreeOnVariant, BothReadItOrBothRefuseItAtOneLine) {
    Variant const& v = GetParam();
    std::string nodes = kNodes, pl = kPl;
    std::string& text = std::string(v.file) == "t.pl" ? pl : nodes;
    std::size_t const at = text.find(v.from);
    ASSERT_NE(at, std::string::npos) << v.from;
    text.replace(at, std::strlen(v.from), v.to);
    // The tiny design's rows and its two cells, with a fixed macro and an I/O pin added.
    writeTinyDesign();
    write("t.nodes", nodes);
    write("t.nets",
          "UCLA nets 1.0\nNumNets : 1\nNumPins : 3\nNetDegree : 3 n0\nc0 O : 0 0\nc1 I : 0 0\n"
          "p0 I : 0 0\n");
    write("t.pl", pl);
    expectAgreement(readBoth(m_dir + "/t.aux", m_dir + "/t.pl"), m_dir + "/" + v.file, v.line);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadersAgreeOnVariant, ::testing::ValuesIn(kVariants),
                         [](::testing::TestParamInfo<Variant> const& info) {
                             return caseName(info.param.what);
                         });

// The records of line 5 of ibm01_isu's .pl as users wrote them: both programs read the first two and refuse
// the last two there.
TEST_F(ReadersAgree, OnTheRecordsOfARealPlacement) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    std::string const dir = aux.substr(0, aux.rfind('/'));
    std::string const pl = slurp(dir + "/ibm01.pl");
    std::string const record = "a0 1402 688 : S";
    std::size_t const at = pl.find(record);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::count(pl.begin(), pl.begin() + at, '\n'), 4);
    // The scorer takes the .aux's names beside it: the design's files are linked in, the .pl written.
    for (char const* f : {"ibm01.nodes", "ibm01.nets", "ibm01.scl", "ibm01.wts"})
        ASSERT_EQ(symlink((dir + "/" + f).c_str(), (m_dir + "/" + f).c_str()), 0) << f;
    write("ibm01.aux", "RowBasedPlacement : ibm01.nodes ibm01.nets ibm01.wts ibm01.pl ibm01.scl\n");
    struct {
        char const* record;
        unsigned line;
    } const cases[] = {
        {"a0 1402 688 : S /fixed", 0}, {"a0 1402 688:S", 0}, {"a0 1402 688 : Q", 5}, {"a0 1402 688 :", 5}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.record);
        write("ibm01.pl", std::string(pl).replace(at, record.size(), c.record));
        expectAgreement(readBoth(m_dir + "/ibm01.aux", m_dir + "/ibm01.pl"), m_dir + "/ibm01.pl", c.line);
    }
}

}  // namespace
}  // namespace test
}  // namespace vexa
