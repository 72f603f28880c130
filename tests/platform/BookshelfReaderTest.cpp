/*
 * Checks reading a Bookshelf design, an .aux that lists .nodes, .nets, .pl, .scl and .shapes
 * files, into a PlaceDB. Small designs are kept as strings, written to a temporary folder and read
 * back. The tests check node order, a database unit just fine enough to hold the files' fractions
 * exactly, rounding of cell starts and pin offsets, row sorting and orientation, and the maximum
 * displacement less the rounding. A table of broken inputs requires each failure to be one
 * printable line naming file and line, with the database left empty. Further tests cover
 * echoed-text escaping, memory bounded by file content rather than header counts,
 * checkRowsStacked, and the counts of real benchmark designs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

// A small design that uses the dialect's quirks: comments, tabs, an I/O pin listed among the cells, /FIXED
// and /FIXED_NI, fractions where they do not set the database unit (a movable cell's position, pin offsets,
// NumSites), rows out of order with Siteorient as '-', a number and a letter, shapes, and a maximum
// displacement in rows.
std::map<std::string, std::string> baseDesign() {
    // The .aux lists d.wts, which this map never writes, and ReadsTheDialectQuirks still expects
    // the read to succeed. a and b are movable, m is a terminal fixed by /FIXED, and p is a 1 by 1
    // terminal_NI at (-5, 15). Rows are given at y 20, 0 and 10 to test sorting.
    return {
        {"d.aux", "RowBasedPlacement : d.nodes d.nets d.wts d.pl d.scl d.shapes\nMaxDisplacement : 3\n"},
        {"d.nodes",
         "UCLA nodes 1.0\n"
         "# comment\n"
         "NumNodes : \t4\n"
         "NumTerminals : 2\n"
         "\ta\t4\t10\n"
         "  p 1 1 terminal_NI\n"
         "  b 6 10\n"
         "  m 8 20 terminal\n"},
        {"d.pl",
         "UCLA pl 1.0\n"
         "a 0 0 : N\n"
         "p -5 15 : N /FIXED_NI\n"
         "b 10.4 10 : FS\n"
         "m 30 0 : N /FIXED\n"},
        {"d.scl",
         "UCLA scl 1.0\n"
         "NumRows : 3\n"
         "CoreRow Horizontal\n Coordinate : 20\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n"
         " Siteorient : N\n Sitesymmetry : Y\n SubrowOrigin : 0 NumSites : 50\nEnd\n"
         "CoreRow Horizontal\n Coordinate : 0\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n"
         " Siteorient : -\n Sitesymmetry : 1\n SubrowOrigin : 0 Numsites : 49.6\nEnd\n"
         "CoreRow Horizontal\n Coordinate : 10\n Height : 10\n Sitewidth : 1\n Sitespacing : 1\n"
         " Siteorient : 1\n Sitesymmetry : 1\n SubrowOrigin : 0 NumSites : 50\nEnd\n"},
        {"d.nets",
         "UCLA nets 1.0\n"
         "NumNets : 2\n"
         "NumPins : 4\n"
         "NetDegree : 2 n0\n"
         " a I : 0.5 -1\n"
         " b O : 1 2\n"
         "NetDegree : 2\n"
         " m B : 0 0\n"
         " p\n"},
        {"d.shapes",
         "shapes 1.0\n"
         "NumNonRectangularNodes : 1\n"
         "m : 2\n"
         " Shape_0 30 0 8 10\n"
         " Shape_1 30 10 4 10\n"},
    };
}

// Makes a uniquely named folder under /tmp and removes it recursively when destroyed. The path
// stays empty when mkdtemp fails, and only the first test asserts on that.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vexa_bookshelf_XXXXXX";
        char* d = mkdtemp(tmpl);
        if (d) m_path = d;
    }
    ~TempDir() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string const& path() const { return m_path; }
    // Writes each map entry as a binary file under the folder. A name with a slash needs its
    // subfolder made first, since nothing here creates it.
    void write(std::map<std::string, std::string> const& files) const {
        for (auto const& f : files) std::ofstream(m_path + "/" + f.first, std::ios::binary) << f.second;
    }

private:
    std::string m_path;
};

// Replaces only the first occurrence. When from is absent, the test records a failure and gets s
// back unchanged, so a stale table entry cannot silently test the unbroken design.
std::string replaced(std::string s, std::string const& from, std::string const& to) {
    std::size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
}

TEST(BookshelfReader, ReadsTheDialectQuirks) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write(baseDesign());
    PlaceDB db;
    std::string error;
    ASSERT_TRUE(readBookshelf(dir.path() + "/d.aux", db, error)) << error;

    EXPECT_EQ(db.designName(), "d");
    // I/O pins go last; terminals and /FIXED nodes are fixed.
    ASSERT_EQ(db.numNodes(), 4u);
    EXPECT_EQ(db.nodeName(0u), "a");
    EXPECT_EQ(db.nodeName(1u), "b");
    EXPECT_EQ(db.nodeName(2u), "m");
    EXPECT_EQ(db.nodeName(3u), "p");
    EXPECT_EQ(db.numMovable(), 2u);
    EXPECT_EQ(db.numFixed(), 1u);
    EXPECT_EQ(db.numIOPin(), 1u);
    EXPECT_EQ(db.node(2).status(), PlaceStatusEnum::FIXED);

    // Whole numbers give whole units; a movable cell's start rounds to the nearest one.
    EXPECT_EQ(db.unitDecimals(), 0);
    EXPECT_TRUE(db.startsRounded());
    Node const& b = db.node(1);
    // b starts at 10.4, which rounds to 10, and its 6 by 10 size gives (10, 10, 16, 20). initPos
    // holds the rounded start too.
    EXPECT_EQ(b, Box<int>(10, 10, 16, 20));
    EXPECT_EQ(b.initPos(), Point<int>(10, 10));
    EXPECT_EQ(b.orient(), OrientEnum::FS);

    // Offsets from the integer centre, then turned into the node's orientation.
    ASSERT_EQ(db.pins().size(), 4u);
    EXPECT_EQ(db.pin(0).offset(), Point<int>(3, 4));  // a: centre (2, 5) + (0.5, -1), rounded half away
    EXPECT_EQ(db.pin(0).direction(), PinDirection::INPUT);
    EXPECT_EQ(db.pin(1).offset(), Point<int>(4, 3));  // b: (4, 7) for N, mirrored in y for FS
    EXPECT_EQ(db.pin(1).direction(), PinDirection::OUTPUT);
    EXPECT_EQ(db.pin(2).offset(), Point<int>(4, 10));
    EXPECT_EQ(db.pin(3).offset(), Point<int>(0, 0));  // centre of (-5, -4) is -5 by arithmetic shift
    EXPECT_EQ(db.pin(3).nodeId(), 3u);
    EXPECT_EQ(db.netName(0u), "n0");
    EXPECT_EQ(db.net(1).pins().size(), 2u);

    // Rows sorted bottom-up, with their orientations; 49.6 sites are 49 whole ones.
    ASSERT_EQ(db.rows().size(), 3u);
    EXPECT_EQ(db.row(0), Box<int>(0, 0, 49, 10));
    EXPECT_EQ(db.row(0).orient().value(), OrientEnum::N);
    EXPECT_EQ(db.row(1).orient().value(), OrientEnum::FS);
    EXPECT_EQ(db.row(2).yl(), 20);
    EXPECT_EQ(db.row(2).orient().value(), OrientEnum::N);
    EXPECT_EQ(db.row(1).stepX(), 1);
    EXPECT_EQ(db.siteWidth(), 1);
    EXPECT_EQ(db.rowHeight(), 10);
    // The row box spans the 50 sites and three rows of 10. The die area also takes in p's x of -5.
    EXPECT_EQ(db.rowBbox(), Box<int>(0, 0, 50, 30));
    EXPECT_EQ(db.dieArea(), Box<int>(-5, 0, 50, 30));
    // Three rows of 10, less the unit that b's start was rounded by.
    EXPECT_EQ(db.params().maxDisplace, 29);

    // Shapes relative to the node's lower-left corner.
    auto const& obs = db.macroObs(db.node(2));
    ASSERT_EQ(obs.count("shape"), 1u);
    ASSERT_EQ(obs.at("shape").size(), 2u);
    EXPECT_EQ(obs.at("shape")[1], Box<int>(0, 10, 4, 20));

    std::string why;
    EXPECT_TRUE(checkRowsStacked(db, why)) << why;
}

// Sizes, a fixed cell, rows and a shape in hundredths of the unit (one row's coordinate printed as a double
// in full), a movable cell and a pin offset finer than that, a fractional NumSites and MaxDisplacement.
std::map<std::string, std::string> fractionalDesign() {
    // Sizes and the row grid need hundredths, so the unit becomes 0.01. Row y 23.759999999999998
    // must come out as 2376 and b's height 792e-2 as 792. a's start 3.14159 and the pin offset
    // 0.005 are finer than that and get rounded.
    std::string scl = "NumRows : 4\n";
    for (char const* y : {"0.0", "7.92", "15.84", "23.759999999999998"})
        scl += std::string("CoreRow Horizontal\n Coordinate : ") + y +
               "\n Height : 7.92\n Sitewidth : 0.66\n Sitespacing : 0.66\n Siteorient : N\n Sitesymmetry : "
               "Y\n SubrowOrigin : 0.33 NumSites : 40.7243784483\nEnd\n";
    return {
        {"f.aux", "RowBasedPlacement : f.nodes f.nets f.pl f.scl f.shapes\nMaxDisplacement : 2.5\n"},
        {"f.nodes", "a 20.46 7.92\nb 3.3 792e-2\nm 4.62 15.84 terminal\n"},
        {"f.pl", "a 3.14159 0.5\nb 10 7.92 : FS\nm 1.65 0 : N\n"},
        {"f.scl", scl},
        {"f.nets", "NetDegree : 2 n0\n a : 0.005 -1\n b\n"},
        {"f.shapes",
         "shapes 1.0\nNumNonRectangularNodes : 1\nm : 2\n s0 1.65 0 4.62 7.92\n s1 1.65 7.92 2.31 7.92\n"},
    };
}

TEST(BookshelfReader, HoldsAFractionalDesignExactlyInFinerUnits) {
    TempDir dir;
    dir.write(fractionalDesign());
    PlaceDB db;
    std::string error;
    ASSERT_TRUE(readBookshelf(dir.path() + "/f.aux", db, error)) << error;
    EXPECT_EQ(db.unitDecimals(), 2);
    EXPECT_EQ(db.params().dbUnitPerUm, 100);
    // What a legal placement must keep is whole in hundredths.
    EXPECT_EQ(db.node(0), Box<int>(314, 50, 314 + 2046, 50 + 792));  // a's start rounded to the unit
    EXPECT_EQ(db.node(0).initPos(), Point<int>(314, 50));
    EXPECT_EQ(db.node(1), Box<int>(1000, 792, 1330, 1584));
    // m sits at x 1.65 and is 4.62 wide and 15.84 high, giving (165, 0, 627, 1584).
    EXPECT_EQ(db.node(2), Box<int>(165, 0, 627, 1584));
    EXPECT_TRUE(db.startsRounded());
    ASSERT_EQ(db.rows().size(), 4u);
    // 40.72 sites of 0.66 from 0.33: the 40 whole ones.
    EXPECT_EQ(db.row(0), Box<int>(33, 0, 33 + 40 * 66, 792));
    EXPECT_EQ(db.row(3).yl(), 2376);
    EXPECT_EQ(db.siteWidth(), 66);
    EXPECT_EQ(db.rowHeight(), 792);
    std::string why;
    EXPECT_TRUE(checkRowsStacked(db, why)) << why;
    auto const& obs = db.macroObs(db.node(2)).at("shape");
    ASSERT_EQ(obs.size(), 2u);
    // s1 at (1.65, 7.92), 2.31 by 7.92, taken from m's corner (165, 0), gives (0, 792, 231, 1584).
    EXPECT_EQ(obs[1], Box<int>(0, 792, 231, 1584));
    // Offsets from a's centre (1023, 396) in hundredths, 0.5 of one rounded half away.
    EXPECT_EQ(db.pin(0).offset(), Point<int>(1023 + 1, 396 - 100));
    // 2.5 rows of 7.92 less the unit a's start was rounded by.
    EXPECT_EQ(db.params().maxDisplace, 1980 - 1);
}

TEST(BookshelfReader, HoldsRowsOneUnitHighInTenths) {
    // Whole numbers with rows of 1, and hundredths with rows of 0.01: both in a unit a tenth of the rows.
    for (int k : {0, 2}) {
        std::string const h = k == 0 ? "1" : "0.01";
        std::map<std::string, std::string> files = {
            {"r.aux", "RowBasedPlacement : r.nodes r.pl r.scl\nMaxDisplacement : 3\n"},
            {"r.nodes", "a 4 " + h + "\nb 2 " + h + "\n"},
            {"r.pl", "a 3 0\nb 7 " + h + "\n"},
            {"r.scl", "CoreRow Horizontal\n Coordinate : 0\n Height : " + h +
                          "\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : 20\nEnd\nCoreRow Horizontal\n "
                          "Coordinate : " +
                          h + "\n Height : " + h + "\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : 20\nEnd\n"},
        };
        TempDir dir;
        dir.write(files);
        PlaceDB db;
        std::string error;
        ASSERT_TRUE(readBookshelf(dir.path() + "/r.aux", db, error)) << error;
        // Rows one file unit high push the unit one decimal finer. k = 0 gives one decimal, 10
        // units per file unit; k = 2 gives three decimals, 1000 units per file unit. Either way a
        // row is 10 units high, and b at (7, h), 2 wide, becomes (70, 10, 90, 20) or (7000, 10,
        // 9000, 20).
        int const unit = k == 0 ? 10 : 1000;  // database units per unit of the files
        EXPECT_EQ(db.unitDecimals(), k + 1);
        EXPECT_EQ(db.rowHeight(), 10);
        EXPECT_EQ(db.node(1), Box<int>(7 * unit, 10, 9 * unit, 20));
        // Three rows of 10, and no start was rounded, so nothing is taken off.
        EXPECT_EQ(db.params().maxDisplace, 30);
        std::string why;
        EXPECT_TRUE(checkRowsStacked(db, why)) << why;
    }
}

TEST(BookshelfReader, AFractionThatPutsAnotherNumberOutOfRangeNamesBoth) {
    auto files = fractionalDesign();
    // 6000000 fits the range in whole units. Once 20.46 forces hundredths it becomes 600000000, so
    // the error names both the number and the fraction that caused it.
    files["f.pl"] = replaced(files["f.pl"], "b 10 7.92", "b 6000000 7.92");
    std::string error, d;
    {
        TempDir dir;
        dir.write(files);
        PlaceDB db;
        d = dir.path();
        EXPECT_FALSE(readBookshelf(d + "/f.aux", db, error));
    }
    EXPECT_EQ(error,
              d + "/f.nodes:1: the node width '20.46' needs a database unit of 0.01 to be held exactly, " +
                  "and then the x coordinate '6000000' at " + d +
                  "/f.pl:2 does not fit the coordinate range -5000000 to 5000000");
}

TEST(BookshelfReader, AuxWithoutNetsGivesNoNets) {
    TempDir dir;
    auto files = baseDesign();
    files["d.aux"] = "RowBasedPlacement : d.nodes d.pl d.scl\n";
    dir.write(files);
    PlaceDB db;
    // The two-argument form takes no error string. Here it only has to leave nodes but no nets,
    // and with no .shapes listed, no macro is made.
    readBookshelf(dir.path() + "/d.aux", db);
    EXPECT_EQ(db.nets().size(), 0u);
    EXPECT_EQ(db.numNodes(), 4u);
    EXPECT_TRUE(db.macros().empty());

    // A .nets of its header or counts only is a design without nets too.
    for (char const* nets : {"UCLA nets 1.0\n", "NumNets : 0\nNumPins : 0\n"}) {
        TempDir other;
        files = baseDesign();
        files["d.nets"] = nets;
        other.write(files);
        PlaceDB none;
        std::string error;
        EXPECT_TRUE(readBookshelf(other.path() + "/d.aux", none, error)) << error;
        EXPECT_EQ(none.nets().size(), 0u);
    }
}

// One broken input: the file it edits, how it edits it, and the message tail expected after the
// design's folder.
struct BrokenCase {
    char const* what;
    char const* file;  // file to replace, or remove when content is null
    char const* from;  // text of the base file to replace; null replaces the whole file
    char const* to;
    char const* message;  // expected in the error after the design's folder, with file and line; "<d>" in
                          // it stands for that folder
};

// Lets gtest print a failing parameter by its description instead of its raw bytes.
void PrintTo(BrokenCase const& c, std::ostream* os) {
    *os << c.what;
}

class BrokenInput : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenInput, StopsWithOneLineNamingFileAndLine) {
    BrokenCase const& c = GetParam();
    TempDir dir;
    auto files = baseDesign();
    // A null to removes the file, a null from replaces its whole text, and otherwise the first
    // occurrence of from is replaced.
    if (!c.to)
        files.erase(c.file);
    else if (!c.from)
        files[c.file] = c.to;
    else
        files[c.file] = replaced(files[c.file], c.from, c.to);
    dir.write(files);
    PlaceDB db;
    std::string error;
    EXPECT_FALSE(readBookshelf(dir.path() + "/d.aux", db, error));
    std::string message = dir.path() + "/" + c.message;
    // Every <d> in the message becomes the folder, for errors that name a second file.
    for (std::size_t at; (at = message.find("<d>")) != std::string::npos;) message.replace(at, 3, dir.path());
    EXPECT_NE(error.find(message), std::string::npos) << error;
    // Each error is a single line, and the database stays empty: a failed read keeps no partial
    // design.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(db.numNodes(), 0u);
    EXPECT_TRUE(db.rows().empty());
}

// Each entry changes one thing in baseDesign. Line numbers count from 1 in the edited file, so
// they already reflect any lines a replacement adds or removes. Coordinates are checked against
// the range only after the unit is chosen, which is why a fraction can put a whole number out of
// range.
BrokenCase const kBrokenCases[] = {
    {"missing pl", "d.pl", nullptr, nullptr, "d.pl: cannot open file"},
    {"missing nodes", "d.nodes", nullptr, nullptr, "d.nodes: cannot open file"},
    {"nodes without nodes", "d.nodes", nullptr, "# none\n", "d.nodes:1: no nodes"},
    {"pl not listed", "d.aux", "d.pl ", "", "d.aux:1: no .pl file listed"},
    {"aux garbage", "d.aux", nullptr, "hello world\n", "d.aux:1: expected '<format> : <files>'"},
    {"max displacement text", "d.aux", "3\n", "far\n", "d.aux:2: expected a number for MaxDisplacement"},
    {"truncated nodes", "d.nodes", "  b 6 10\n  m 8 20 terminal\n", "  b 6",
     "d.nodes:7: expected '<node> <width> <height>"},
    {"nodes cut at a line end", "d.nodes", "  b 6 10\n  m 8 20 terminal\n", "",
     "d.nodes:3: NumNodes is 4 but the file has 2 nodes"},
    {"terminal count", "d.nodes", "NumTerminals : 2", "NumTerminals : 3",
     "d.nodes:4: NumTerminals is 3 but the file has 2 terminals"},
    {"node width text", "d.nodes", "\ta\t4\t10", "\ta\tfour\t10",
     "d.nodes:5: expected a number for the node width, found 'four'"},
    {"node type", "d.nodes", "8 20 terminal", "8 20 fixed", "d.nodes:8: expected terminal or terminal_NI"},
    {"node twice", "d.nodes", "  b 6 10", "  a 6 10", "d.nodes:7: node 'a' defined twice"},
    {"negative size", "d.nodes", "  b 6 10", "  b -6 10", "d.nodes:7: node 'b' has a negative size"},
    {"negative fraction of a size", "d.nodes", "  b 6 10", "  b 6 -0.4",
     "d.nodes:7: node 'b' has a negative size"},
    // A movable cell without area; a terminal of no size stays a fixed point.
    {"movable of no height", "d.nodes", "  b 6 10", "  b 6 0",
     "d.nodes:7: expected a height above 0 for movable node 'b', found '0'"},
    {"movable of no width", "d.nodes", "\ta\t4\t10", "\ta\t0.0\t10",
     "d.nodes:5: expected a width above 0 for movable node 'a', found '0.0'"},
    {"movable of no width, fixed in the pl", "d.nodes", "  m 8 20 terminal", "  m 0 20",
     "d.nodes:8: expected a width above 0 for movable node 'm', found '0'"},
    {"unknown node in pl", "d.pl", "b 10.4", "zz 10.4", "d.pl:4: unknown node name 'zz'"},
    {"pl coordinate text", "d.pl", "b 10.4 10", "b 10.4 ten",
     "d.pl:4: expected a number for the y coordinate"},
    {"pl orientation", "d.pl", ": FS", ": XY", "d.pl:4: expected an orientation after ':', found 'XY'"},
    {"pl truncated", "d.pl", "m 30 0 : N /FIXED\n", "", "d.pl:4: node 'm' has no position"},
    {"pl trailing junk", "d.pl", "/FIXED\n", "/FIXED extra\n", "d.pl:5: unexpected 'extra'"},
    {"pl fixed before the orientation", "d.pl", "m 30 0 : N /FIXED", "m 30 0 /FIXED : N",
     "d.pl:5: unexpected ':' after the record of node 'm'"},
    {"pl two orientations", "d.pl", ": FS", ": FS : N",
     "d.pl:4: unexpected ':' after the record of node 'b'"},
    {"pl colon at the end", "d.pl", ": FS", ":", "d.pl:4: expected an orientation after ':'"},
    {"row count", "d.scl", "NumRows : 3", "NumRows : 4", "d.scl:2: NumRows is 4 but the file has 3 rows"},
    {"row height zero", "d.scl", "Coordinate : 0\n Height : 10", "Coordinate : 0\n Height : 0",
     "d.scl:14: row height must be positive"},
    {"row height negative", "d.scl", "Height : 10", "Height : -10", "d.scl:5: row height must be positive"},
    {"row height a negative fraction", "d.scl", "Height : 10", "Height : -0.4",
     "d.scl:5: row height must be positive"},
    {"site width zero", "d.scl", "Sitewidth : 1", "Sitewidth : 0", "d.scl:6: site width must be positive"},
    {"site spacing zero", "d.scl", "Sitespacing : 1", "Sitespacing : 0",
     "d.scl:7: site spacing must be positive"},
    {"row coordinate text", "d.scl", "Coordinate : 20", "Coordinate : top",
     "d.scl:4: expected a number for Coordinate, found 'top'"},
    {"row without end", "d.scl", " Siteorient : 1\n Sitesymmetry : 1\n SubrowOrigin : 0 NumSites : 50\nEnd\n",
     " Siteorient : 1\n Sitesymmetry : 1\n SubrowOrigin : 0 NumSites : 50\n",
     "d.scl:28: the row begun at line 21 has no End"},
    {"row of less than a site", "d.scl", "NumSites : 50\nEnd\nCoreRow", "NumSites : 0.9\nEnd\nCoreRow",
     "d.scl:10: a row needs at least one site, found NumSites '0.9'"},
    {"row without sites", "d.scl", " SubrowOrigin : 0 NumSites : 50\nEnd\nCoreRow", "End\nCoreRow",
     "d.scl:10: the row begun at line 3 has no SubrowOrigin"},
    {"row orientation", "d.scl", "Siteorient : N", "Siteorient : W",
     "d.scl:8: Siteorient 'W' is not N, S, FN or FS"},
    {"row field", "d.scl", "Sitesymmetry : Y", "Colour : Y", "d.scl:9: unknown row field 'Colour'"},
    {"no rows", "d.scl", nullptr, "UCLA scl 1.0\nNumRows : 0\n", "d.scl:2: no rows"},
    {"net count", "d.nets", "NumNets : 2", "NumNets : 3", "d.nets:2: NumNets is 3 but the file has 2 nets"},
    {"pin count", "d.nets", "NumPins : 4", "NumPins : 5", "d.nets:3: NumPins is 5 but the file has 4 pins"},
    {"truncated nets", "d.nets", " b O : 1 2\nNetDegree : 2\n m B : 0 0\n p\n", "",
     "d.nets:4: net 'n0' has NetDegree 2 but 1 pins"},
    {"net degree text", "d.nets", "NetDegree : 2 n0", "NetDegree : two n0",
     "d.nets:4: expected a count for NetDegree, found 'two'"},
    {"unknown node in nets", "d.nets", " b O", " zz O", "d.nets:6: unknown node name 'zz'"},
    {"pin offset text", "d.nets", ": 1 2", ": 1 up",
     "d.nets:6: expected a number for the pin y offset, found 'up'"},
    {"pin direction", "d.nets", " b O", " b Q", "d.nets:6: unknown pin direction 'Q'"},
    {"pin before net", "d.nets", "NetDegree : 2 n0\n", "",
     "d.nets:4: pin line 'a' before the first NetDegree"},
    {"shape count", "d.shapes", "m : 2", "m : 3", "d.shapes:3: node 'm' lists 3 shapes but has 2"},
    {"shape node", "d.shapes", "m : 2", "q : 2", "d.shapes:3: unknown node name 'q'"},
    {"shapes node count", "d.shapes", "NumNonRectangularNodes : 1", "NumNonRectangularNodes : 2",
     "d.shapes:2: NumNonRectangularNodes is 2 but the file has 1 nodes"},
    // Numbers whose boxes would leave 32 bits somewhere in the placer.
    {"pl box past the range", "d.pl", "b 10.4 10", "b 499999999 10",
     "d.pl:4: node 'b' reaches (500000005, 20), outside the coordinate range"},
    {"rotated box past the range", "d.pl", "a 0 0 : N", "a 499999994 0 : E",
     "d.pl:2: node 'a' reaches (500000004, 4), outside the coordinate range"},
    {"row top past the range", "d.scl", "Coordinate : 20", "Coordinate : 499999995",
     "d.scl:11: the row begun at line 3 reaches (50, 500000005), outside"},
    {"pin far from its node", "d.nets", ": 1 2", ": 3e9 2",
     "d.nets:6: the pin at offset (3e9, 2) from the centre of 'b' is outside the coordinate range"},
    {"shape past the range", "d.shapes", " Shape_1 30 10 4 10", " Shape_1 30 10 4 499999995",
     "d.shapes:5: shape 'Shape_1' reaches (34, 500000005), outside"},
    // Fractions that no database unit of 32 bits holds exactly.
    {"more decimals than a unit holds", "d.scl", "Coordinate : 20", "Coordinate : 20.0000000001",
     "d.scl:4: Coordinate '20.0000000001' has 10 decimals, more than 32-bit database units can hold exactly "
     "(9)"},
    {"decimals that put their own number out of range", "d.pl", "m 30 0", "m 6000000.25 0",
     "d.pl:5: the x coordinate '6000000.25' needs a database unit of 0.01 to be held exactly, and then it "
     "does not fit the coordinate range -5000000 to 5000000"},
    {"rows 1 high whose tenths put a number out of range", "d.scl", nullptr,
     "CoreRow Horizontal\n Coordinate : 0\n Height : 1\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : 50\nEnd\n"
     "CoreRow Horizontal\n Coordinate : 60000000\n Height : 1\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : "
     "50\nEnd\n",
     "d.scl:1: rows 1 high need a finer database unit (rows at least 2 units high), and then Coordinate "
     "'60000000' at <d>/d.scl:8 does not fit the coordinate range -50000000 to 50000000"},
    {"maximum displacement taken by rounded starts", "d.aux", "MaxDisplacement : 3", "MaxDisplacement : 0.1",
     "d.aux:2: MaxDisplacement '0.1' leaves no database unit once the cells' fractional starts in the .pl "
     "are rounded (rows 10 high)"},
    // Files without anything in them.
    {"aux of no bytes", "d.aux", nullptr, "", "d.aux: the file is empty"},
    {"nodes of no bytes", "d.nodes", nullptr, "", "d.nodes: the file is empty"},
    {"pl of no bytes", "d.pl", nullptr, "", "d.pl: the file is empty"},
    {"scl of no bytes", "d.scl", nullptr, "", "d.scl: the file is empty"},
    {"nets of no bytes", "d.nets", nullptr, "", "d.nets: the file is empty"},
    {"shapes of no bytes", "d.shapes", nullptr, "", "d.shapes: the file is empty"},
    {"nets of comments only", "d.nets", nullptr, "# none\n\n",
     "d.nets: no nets, no NumNets and no header (a design without nets says 'NumNets : 0')"},
    {"shapes of comments only", "d.shapes", nullptr, "# none\n",
     "d.shapes: no shapes, no NumNonRectangularNodes and no header"},
    // Grids that one number would blow up.
    {"sites far beyond the nodes", "d.scl", "NumSites : 50\nEnd\nCoreRow",
     "NumSites : 20000000\nEnd\nCoreRow",
     "d.scl:3: with this row the rows span 20000000 x 3 sites and 888892 bins, far more than 4 nodes can "
     "need "
     "(at most 16777216 sites and 262144 bins)"},
    {"bins far beyond the nodes", "d.scl", nullptr,
     "NumRows : 2\n"
     "CoreRow Horizontal\n Coordinate : 0\n Height : 1\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : "
     "1200000\nEnd\n"
     "CoreRow Horizontal\n Coordinate : 1\n Height : 1\n Sitewidth : 1\n SubrowOrigin : 0 NumSites : "
     "1200000\nEnd\n",
     "d.scl:2: with this row the rows span 1200000 x 2 sites and 400002 bins"},
};

// Test names come from each case's description through caseName.
INSTANTIATE_TEST_SUITE_P(Table, BrokenInput, ::testing::ValuesIn(kBrokenCases),
                         [](::testing::TestParamInfo<BrokenCase> const& info) {
                             return test::caseName(info.param.what);
                         });

// The folder lives only for the read, and the error text is returned for the caller to search.
std::string readError(std::map<std::string, std::string> const& files) {
    TempDir dir;
    dir.write(files);
    PlaceDB db;
    std::string error;
    EXPECT_FALSE(readBookshelf(dir.path() + "/d.aux", db, error));
    return error;
}

// A listed file is named by the path it is opened at: the .aux's folder and the name as listed.
TEST(BookshelfReader, AListedFileIsNamedByThePathItIsOpenedAt) {
    TempDir dir;
    auto files = baseDesign();
    files["d.pl"] = replaced(files["d.pl"], "b 10.4", "zz 10.4");
    dir.write(files);
    // The subfolder must exist before write, which opens files without creating folders.
    ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0700), 0);
    dir.write({{"sub/e.pl", files["d.pl"]}, {"e.aux", replaced(files["d.aux"], "d.pl", "sub/e.pl")}});
    struct {
        std::string aux, shown;
    } const cases[] = {
        {dir.path() + "/d.aux", dir.path() + "/d.pl"},
        {dir.path() + "/e.aux", dir.path() + "/sub/e.pl"},
    };
    for (auto const& c : cases) {
        PlaceDB db;
        std::string error;
        EXPECT_FALSE(readBookshelf(c.aux, db, error));
        EXPECT_EQ(error, c.shown + ":4: unknown node name 'zz'");
    }
}

TEST(BookshelfReader, EchoedInputIsEscapedAndCut) {
    struct Case {
        char const* file;
        std::string from, to;
        std::string message;
    } const cases[] = {
        {"d.pl", "b 10.4", "\xff\xfe 10.4", "d.pl:4: unknown node name '\\xff\\xfe'"},
        {"d.pl", "b 10.4", std::string(5000, 'x') + " 10.4",
         "d.pl:4: a word longer than 4096 bytes: '" + std::string(64, 'x') + "...'"},
        {"d.aux", "d.nodes", "d\x1b]0;x\a.nodes", "d\\x1b]0;x\\x07.nodes: cannot open file"},
    };
    // Each error must hold only printable ASCII and stay under 200 bytes. Bytes outside that range
    // are shown as \xNN, and a 5000-byte word is refused at the 4096 limit, showing only its first
    // 64 bytes and '...'.
    for (Case const& c : cases) {
        auto files = baseDesign();
        files[c.file] = replaced(files[c.file], c.from, c.to);
        std::string error = readError(files);
        EXPECT_NE(error.find(c.message), std::string::npos) << error.substr(0, 200);
        EXPECT_LT(error.size(), 200u);
        EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7f;
        })) << error.substr(0, 200);
    }
}

/// The most address space the process has used so far, in kB.
long peakVirtualKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::atol(line.c_str() + 7);
    return 0;
}

TEST(BookshelfReader, HeaderCountsReserveNoMoreThanTheFileHolds) {
    auto files = baseDesign();
    files["d.nets"] = replaced(replaced(files["d.nets"], "NumNets : 2", "NumNets : 100000000"), "NumPins : 4",
                               "NumPins : 400000000");
    // VmPeak only grows, so the difference is how far this read pushed the peak. Reserving for the
    // header's 400000000 pins would break the 1000000 kB bound.
    long before = peakVirtualKb();
    std::string error = readError(files);
    EXPECT_NE(error.find("d.nets:2: NumNets is 100000000 but the file has 2 nets"), std::string::npos)
        << error;
    // Four hundred million pins would take gigabytes.
    EXPECT_LT(peakVirtualKb() - before, 1000000L);
}

TEST(BookshelfReader, MissingAuxAndUsedDatabaseAreErrors) {
    PlaceDB db;
    std::string error;
    EXPECT_FALSE(readBookshelf("/nonexistent/x.aux", db, error));
    EXPECT_NE(error.find("/nonexistent/x.aux: cannot open file"), std::string::npos) << error;
    // /tmp opens but is a directory, which is refused as not a regular file.
    EXPECT_FALSE(readBookshelf("/tmp", db, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    TempDir dir;
    dir.write(baseDesign());
    ASSERT_TRUE(readBookshelf(dir.path() + "/d.aux", db, error)) << error;
    // A second read into the filled database throws BookshelfError from the two-argument form, and
    // the four nodes from the first read stay in place.
    EXPECT_THROW(readBookshelf(dir.path() + "/d.aux", db), BookshelfError);
    EXPECT_EQ(db.numNodes(), 4u);
}

TEST(CheckRowsStacked, NamesTheRowThatBreaksTheStack) {
    struct Case {
        std::vector<Box<int>> rows;
        char const* why;  // null: stacked
    };
    // Rows must stack in y with no gap, each as high as the row height, while their x extents may
    // differ, as in the first case. The last case puts two rows side by side at y 0, reported as
    // row 1 starting at 0 instead of 8.
    Case const cases[] = {
        {{{0, 0, 10, 8}, {0, 8, 12, 16}, {2, 16, 10, 24}}, nullptr},
        {{{0, 0, 10, 8}, {0, 24, 10, 32}}, "row 1 starts at y = 24, not 8"},
        {{{0, 0, 10, 8}, {0, 8, 10, 12}}, "row 1 is 4 high, not the row height 8"},
        {{{0, 0, 10, 8}, {20, 0, 30, 8}}, "row 1 starts at y = 0, not 8"},
    };
    for (Case const& c : cases) {
        PlaceDB db;
        for (Box<int> const& r : c.rows) db.addRow(r, Orient(OrientEnum::N), 1);
        db.finalize();
        std::string why;
        EXPECT_EQ(checkRowsStacked(db, why), c.why == nullptr);
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    PlaceDB empty;
    std::string why;
    // A design with no rows does not count as stacked.
    EXPECT_FALSE(checkRowsStacked(empty, why));
    EXPECT_EQ(why, "the design has no rows");
}

// Expected counts for one benchmark .aux, whether its rows stack, and the decimals of the database
// unit chosen for it.
struct BenchmarkCase {
    char const* aux;
    unsigned movable, fixed, iopins, nets, pins, rows;
    int rowHeight, siteWidth;
    bool stacked;
    int decimals;  // of the database unit
};

void PrintTo(BenchmarkCase const& c, std::ostream* os) {
    *os << c.aux;
}

class RealDesign : public ::testing::TestWithParam<BenchmarkCase> {};

TEST_P(RealDesign, ReadsWithTheCountsOfItsFiles) {
    BenchmarkCase const& c = GetParam();
    VEXA_REQUIRE_BENCHMARK(aux, c.aux);
    PlaceDB db;
    std::string error;
    ASSERT_TRUE(readBookshelf(aux, db, error)) << error;
    EXPECT_EQ(db.numMovable(), c.movable);
    EXPECT_EQ(db.numFixed(), c.fixed);
    EXPECT_EQ(db.numIOPin(), c.iopins);
    EXPECT_EQ(db.nets().size(), c.nets);
    EXPECT_EQ(db.pins().size(), c.pins);
    EXPECT_EQ(db.rows().size(), c.rows);
    EXPECT_EQ(db.rowHeight(), c.rowHeight);
    EXPECT_EQ(db.siteWidth(), c.siteWidth);
    EXPECT_EQ(db.unitDecimals(), c.decimals);
    std::string why;
    EXPECT_EQ(checkRowsStacked(db, why), c.stacked) << why;
    // Rows are indexed bottom-up.
    for (std::size_t i = 1; i < db.rows().size(); ++i) EXPECT_LT(db.row(i - 1).yl(), db.row(i).yl());
    // Both corners of each node must lie in the die area.
    for (Node const& n : db.nodes()) {
        EXPECT_TRUE(db.dieArea().contain(n.xl(), n.yl()));
        EXPECT_TRUE(db.dieArea().contain(n.xh(), n.yh()));
    }
}

BenchmarkCase const kBenchmarks[] = {
    // Fractional pin offsets (ibm01) and cell positions (lg_ibm01_cu85) round to whole units.
    {"ibm01/ibm01.aux", 12036, 246, 0, 11507, 44266, 64, 64, 1, false, 0},
    {"ibm01/ibm01.legal.aux", 12036, 246, 0, 11507, 44266, 64, 64, 1, false, 0},
    {"ibm01_isu/ibm01.aux", 12506, 246, 0, 14111, 50566, 96, 16, 1, true, 0},
    {"lg_ibm01_cu85/ibm01-cu85.aux", 12028, 0, 0, 0, 0, 132, 504, 66, true, 0},
    // Sizes and rows in hundredths (rows 7.92 high, sites 1 wide).
    {"small/b01/b01.aux", 86, 6, 0, 90, 254, 7, 792, 100, true, 2},
    {"small/b02/b02.aux", 45, 4, 0, 48, 137, 5, 792, 100, true, 2},
    {"small/b06/b06.aux", 86, 6, 0, 90, 254, 7, 792, 100, true, 2},
    {"small/s208_1/s208_1.aux", 73, 13, 0, 85, 243, 7, 792, 100, true, 2},
    {"small/s27/s27.aux", 19, 7, 0, 25, 60, 3, 792, 100, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Benchmarks, RealDesign, ::testing::ValuesIn(kBenchmarks),
                         [](::testing::TestParamInfo<BenchmarkCase> const& info) {
                             return test::caseName(info.param.aux);
                         });

TEST(RealDesignDetails, GappedRowsAndMaxDisplacement) {
    VEXA_REQUIRE_BENCHMARK(ibm01, "ibm01/ibm01.aux");
    PlaceDB db;
    readBookshelf(ibm01, db);
    std::string why;
    EXPECT_FALSE(checkRowsStacked(db, why));
    // ibm01's rows leave gaps, and the message names the first one: row 1 at 160 instead of 96.
    EXPECT_NE(why.find("row 1 starts at y = 160, not 96"), std::string::npos) << why;

    VEXA_REQUIRE_BENCHMARK(lg, "lg_ibm01_cu85/ibm01-cu85.aux");
    PlaceDB lgDb;
    readBookshelf(lg, lgDb);
    // 80 rows, less the unit its fractional starts were rounded by.
    EXPECT_TRUE(lgDb.startsRounded());
    EXPECT_EQ(lgDb.params().maxDisplace, 80 * 504 - 1);
    EXPECT_EQ(lgDb.designName(), "ibm01-cu85");
}

TEST(RealDesignDetails, PartialDesignFailsNamingTheMissingFile) {
    VEXA_REQUIRE_BENCHMARK(aux, "superblue19_partial/superblue19.aux");
    PlaceDB db;
    std::string error;
    EXPECT_FALSE(readBookshelf(aux, db, error));
    EXPECT_NE(error.find("superblue19.nodes: cannot open file"), std::string::npos) << error;
    // The read stops at the .nodes file that the folder lacks, and the database stays empty.
    EXPECT_EQ(db.numNodes(), 0u);
}

}  // namespace
}  // namespace vexa
