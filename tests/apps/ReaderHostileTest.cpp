// The placer on hostile designs: each stops with status 1 and one line naming the file and line, promptly,
// without a sanitizer report, and leaves the design's files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/apps/HostileInput.h"
#include "tests/support/CaseName.h"

namespace vexa {
namespace test {
namespace {

// kEdit changes the small design's text. The other setups drop the file from the written design
// and put a FIFO, a symbolic link to /dev/zero, a folder or a sparse file at its path.
enum class Setup { kEdit, kFifo, kDevZero, kDirectory, kSparse };

struct HostileCase {
    char const* what;
    Setup setup;
    char const* file;     // the file to edit or to replace
    std::string from;     // text of the small design to replace; "" replaces the whole file
    // For kEdit this is the replacement text; for kSparse it is a decimal byte count read with
    // std::stoll.
    std::string to;       // for kSparse, the size of the file of zeros
    // "<d>" stands for the design's folder and is filled in before comparing. Neither the "placer:
    // " prefix nor the final newline is included.
    char const* message;  // the line after "placer: "
};

void PrintTo(HostileCase const& c, std::ostream* os) {
    *os << c.what;
}

std::string const kOffGridRows =
    "CoreRow Horizontal\n Coordinate : 0\n Height : 4\n Sitewidth : 10\n SubrowOrigin : 0 NumSites : "
    "192\nEnd\n"
    "CoreRow Horizontal\n Coordinate : 4\n Height : 4\n Sitewidth : 10\n SubrowOrigin : 5 NumSites : "
    "192\nEnd\n";

// The numbers in the messages follow from the edits: 2e9 sites at spacing 1 reach x = 2000000000,
// 24 sites at spacing 1e9 reach 24000000000, and a row at 400000000 with 24 sites spans 400000024.
// Each from text must occur in the small design.
HostileCase const kCases[] = {
    {"pl x at the bottom of 32 bits", Setup::kEdit, "f.pl", "c1 3 0", "c1 -2147483648 0",
     "<d>/f.pl:3: the x coordinate '-2147483648' is outside the coordinate range -500000000 to 500000000"},
    {"pl x near the top of 32 bits", Setup::kEdit, "f.pl", "c1 3 0", "c1 2147480000 0",
     "<d>/f.pl:3: the x coordinate '2147480000' is outside the coordinate range -500000000 to 500000000"},
    {"width of 32 bits", Setup::kEdit, "f.nodes", "c1 3 4", "c1 2147483647 4",
     "<d>/f.nodes:6: the node width '2147483647' does not fit the coordinate range -500000000 to 500000000"},
    {"height of 32 bits", Setup::kEdit, "f.nodes", "c1 3 4", "c1 3 2147483647",
     "<d>/f.nodes:6: the node height '2147483647' does not fit the coordinate range -500000000 to 500000000"},
    {"terminal far left", Setup::kEdit, "f.pl", "m0 16 0", "m0 -2147483000 0",
     "<d>/f.pl:6: the x coordinate '-2147483000' is outside the coordinate range -500000000 to 500000000"},
    {"sub-row origin at the bottom of 32 bits", Setup::kEdit, "f.scl",
     "SubrowOrigin : 0 NumSites : 24\nEnd\n", "SubrowOrigin : -2147483648 NumSites : 24\nEnd\n",
     "<d>/f.scl:10: SubrowOrigin '-2147483648' is outside the coordinate range -500000000 to 500000000"},
    {"row at 2147483000", Setup::kEdit, "f.scl", "Coordinate : 12", "Coordinate : 2147483000",
     "<d>/f.scl:31: Coordinate '2147483000' is outside the coordinate range -500000000 to 500000000"},
    {"two billion sites", Setup::kEdit, "f.scl", "NumSites : 24\nEnd\n", "NumSites : 2e9\nEnd\n",
     "<d>/f.scl:11: the row begun at line 3 reaches (2000000000, 4), outside the coordinate range -500000000 "
     "to "
     "500000000"},
    {"site spacing of a billion", Setup::kEdit, "f.scl", "Sitespacing : 1\n", "Sitespacing : 1e9\n",
     "<d>/f.scl:11: the row begun at line 3 reaches (24000000000, 4), outside the coordinate range "
     "-500000000 to "
     "500000000"},
    {"one row far to the right", Setup::kEdit, "f.scl", "SubrowOrigin : 0 NumSites : 24\nEnd\n",
     "SubrowOrigin : 400000000 NumSites : 24\nEnd\n",
     "<d>/f.scl:3: with this row the rows span 400000024 x 4 sites and 55555560 bins, far more than 6 nodes "
     "can "
     "need "
     "(at most 16777216 sites and 262144 bins)"},
    {"rows off the site grid", Setup::kEdit, "f.scl", "", kOffGridRows,
     "<d>/f.scl:7: the row from x = 5 to 1925 is off the site grid (sites 10 wide from x = 0)"},
    {"pin count far beyond the file", Setup::kEdit, "f.nets", "NumPins : 7", "NumPins : 400000000",
     "<d>/f.nets:3: NumPins is 400000000 but the file has 7 pins"},
    {"node placed twice", Setup::kEdit, "f.pl", "c3 2 8 : FS\n", "c3 2 8 : FS\nc1 9 12 : N\n",
     "<d>/f.pl:6: node 'c1' placed twice (first at line 3)"},
    {"maximum displacement of no unit", Setup::kEdit, "f.aux", "MaxDisplacement : 4", "MaxDisplacement : 0.1",
     "<d>/f.aux:2: MaxDisplacement '0.1' rounds to 0 database units (rows 4 high)"},
    // Fractions: held in finer units where they fit, refused naming the number where they do not.
    {"a row origin in tenths off the others' site grid", Setup::kEdit, "f.scl",
     "SubrowOrigin : 0 NumSites : 24\nEnd\n", "SubrowOrigin : 0.5 NumSites : 24\nEnd\n",
     "<d>/f.scl:3: the row from x = 0.5 to 24.5 is off the site grid (sites 1 wide from x = 0)"},
    {"a coordinate of ten decimals", Setup::kEdit, "f.scl", "Coordinate : 12", "Coordinate : 12.0000000001",
     "<d>/f.scl:31: Coordinate '12.0000000001' has 10 decimals, more than 32-bit database units can hold "
     "exactly (9)"},
    {"a fixed position whose tenths leave the range", Setup::kEdit, "f.pl", "m0 16 0", "m0 60000000.5 0",
     "<d>/f.pl:6: the x coordinate '60000000.5' needs a database unit of 0.1 to be held exactly, and then it "
     "does not fit the coordinate range -50000000 to 50000000"},
    {"an empty net list", Setup::kEdit, "f.nets", "", "", "<d>/f.nets: the file is empty"},
    {"escape sequences in a name", Setup::kEdit, "f.nets", " c1 I", " \x1b]2;owned\a\x1b[2J I",
     "<d>/f.nets:6: unknown node name '\\x1b]2;owned\\x07\\x1b[2J'"},
    {"a line of a megabyte", Setup::kEdit, "f.pl", "c1 3 0", "c1 3 0 " + std::string(1 << 20, 'x'),
     "<d>/f.pl:3: a line longer than 65536 bytes"},
    // A listed file that does not open is named by the path it was opened by and the .aux that lists it.
    {"a FIFO as the nodes", Setup::kFifo, "f.nodes", "", "",
     "<d>/f.nodes: cannot open file (not a regular file); <d>/f.aux lists it"},
    {"/dev/zero as the nodes", Setup::kDevZero, "f.nodes", "", "",
     "<d>/f.nodes: cannot open file (not a regular file); <d>/f.aux lists it"},
    {"a folder as the placement", Setup::kDirectory, "f.pl", "", "",
     "<d>/f.pl: cannot open file (not a regular file); <d>/f.aux lists it"},
    {"a missing listed file", Setup::kEdit, "f.aux", "f.pl", "sub/none.pl",
     "<d>/sub/none.pl: cannot open file (No such file or directory); <d>/f.aux lists it"},
    // Not read whole: the first line is too long.
    {"a sparse gigabyte as the placement", Setup::kSparse, "f.pl", "", "1073741824",
     "<d>/f.pl:1: a line longer than 65536 bytes"},
    {"a sparse 16 GiB and a byte as the placement", Setup::kSparse, "f.pl", "", "17179869185",
     "<d>/f.pl: cannot read file (17179869185 bytes, more than 17179869184)"},
};

class ReaderHostile : public HostileInputTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ReaderHostile, StopsWithOneLineAndLeavesTheInput) {
    HostileCase const& c = GetParam();
    Files files = smallDesign();
    if (c.setup == Setup::kEdit) {
        // From is replaced at its first occurrence only. An empty from replaces the whole text,
        // and with an empty to this leaves an empty file.
        std::string& text = files[c.file];
        if (c.from.empty()) {
            text = c.to;
        } else {
            std::size_t p = text.find(c.from);
            // Stops the case if the small design no longer holds the text, rather than running it
            // on an unedited design.
            ASSERT_NE(p, std::string::npos) << c.from;
            text.replace(p, c.from.size(), c.to);
        }
    } else {
        // Keeps writeDesign from putting a regular file where the special one goes.
        files.erase(c.file);
    }
    writeDesign(files);
    // Built after writeDesign, so the folder already exists when the special file is made.
    std::string const path = designDir() + "/" + c.file;
    if (c.setup == Setup::kFifo) {
        // No writer ever opens the FIFO, so a reader that opened it could block; the expected
        // message has the placer refuse it as not a regular file.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (c.setup == Setup::kDevZero) {
        // Read through the link, the file never ends.
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (c.setup == Setup::kDirectory) {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (c.setup == Setup::kSparse) {
        // Truncate grows the empty file to c.to bytes that read as zeros. 17179869185 is 16 GiB
        // (17179869184) plus one byte, which is one over the limit in the last case's message.
        std::ofstream(path).close();
        ASSERT_EQ(truncate(path.c_str(), std::stoll(c.to)), 0);
    }
    // Taken after the setup, so the FIFO, link, folder or sparse file are part of what must
    // remain.
    Files const before = snapshot();

    ProgramResult r = place();
    expectOrderlyEnd(r, c.what);
    // Besides an orderly end, every case must fail with status exactly 1.
    EXPECT_EQ(r.status, 1);
    // Every file is named by the path it was opened by: the .aux as given, a listed file in the .aux's
    // folder ("<d>" in a message).
    std::string expected = std::string(c.message) + "\n";
    // Replaces every "<d>"; at is assigned in the condition before each use.
    for (std::size_t at; (at = expected.find("<d>")) != std::string::npos;)
        expected.replace(at, 3, designDir());
    // An exact match: stderr holds the one prefixed line and nothing else.
    EXPECT_EQ(r.err, "placer: " + expected);
    EXPECT_TRUE(snapshot() == before) << "the design's files changed";
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderHostile, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<HostileCase> const& info) {
                             // Test names come from each case's description.
                             return caseName(info.param.what);
                         });

}  // namespace
}  // namespace test
}  // namespace vexa
