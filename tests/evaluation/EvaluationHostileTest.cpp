// The scorer against hostile input: special files, unbounded tokens, lying header counts, numbers that would
// game or overflow the score, and bytes a terminal would obey. Each case breaks the small design in one way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "EvalFixture.h"
#include "tests/support/CaseName.h"

using namespace evaltest;

namespace {

struct Hostile {
    std::string what;
    // Applied after the small design is written; it is null in cases that change only the
    // arguments.
    std::function<void(const DesignDir&)> breakIt;
    int status;
    // With status 1, the last line printed; with status 0, a line of the report. "<d>" is the design's
    // folder.
    std::string line;
    // Passed as the scorer's third argument.
    std::string target = "1";
    // Appended as a fourth argument only when it is not empty.
    std::string pinTarget = "";
    // A name inside the design's folder, unless it starts with '/', in which case it is passed as
    // it stands.
    std::string placement = "legal.pl";
};

// Returns a change that overwrites one file of the folder with the given text.
std::function<void(const DesignDir&)> replace(const std::string& file, const std::string& text) {
    return [=](const DesignDir& d) { d.write(file, text); };
}

// Replaces the file with a named pipe that has no writer. The file is removed first, because
// mkfifo does not replace an existing path.
std::function<void(const DesignDir&)> fifo(const std::string& file) {
    return [=](const DesignDir& d) {
        d.remove(file);
        mkfifo(d.path(file).c_str(), 0644);
    };
}

// A relative target such as none.pl resolves against the link's own folder, so "link to a missing
// file" leaves a dangling link. A failed symlink is recorded as a test failure, and the case still
// runs.
std::function<void(const DesignDir&)> link(const std::string& file, const std::string& target) {
    return [=](const DesignDir& d) {
        d.remove(file);
        if (symlink(target.c_str(), d.path(file).c_str()) != 0) ADD_FAILURE() << "no symlink " << file;
    };
}

// Replaces the file with an empty folder of the same name.
std::function<void(const DesignDir&)> directory(const std::string& file) {
    return [=](const DesignDir& d) {
        d.remove(file);
        d.makeDir(file);
    };
}

// Rewrites the aux so it also names des.shapes, then writes the given shapes text in place of that
// file.
std::function<void(const DesignDir&)> withShapes(const std::string& shapes) {
    return [=](const DesignDir& d) {
        d.write("des.aux", "RowBasedPlacement : des.nodes des.nets des.pl des.scl des.shapes");
        d.write("des.shapes", shapes);
    };
}

std::string nodesWith(const std::string& a, const std::string& f) {
    return "UCLA nodes 1.0\nNumNodes : 4\nNumTerminals : 2\n" + a + "\nb 10 10\n" + f +
           "\np 0 0 terminal_NI\n";
}

std::string placementWith(const std::string& a, const std::string& b) {
    return "UCLA pl 1.0\n" + a + "\n" + b + "\nf 0 0 : N /FIXED\np 5 5 : N /FIXED_NI\n";
}

// Replaces the value after the first "field : ", up to the next space or newline. Only the first
// occurrence changes, which is why the expected messages name row 1.
std::string sclWith(const std::string& field, const std::string& value) {
    std::string text = sclText(uniformRows(9, 10, 180));
    const size_t at = text.find(field + " : ") + field.size() + 3;
    return text.replace(at, text.find_first_of(" \n", at) - at, value);
}

// Builds three nets; only the first pin of the first net takes the given text.
std::string netsWith(const std::string& firstPin) {
    return netsText({{firstPin, "b I : 0 -5"}, {"a O", "p I"}, {"f I : 1 1"}});
}

std::string shapesWith(const std::string& rect) {
    return "shapes 1.0\nNumNonRectangularNodes : 1\nf : 1\n s0 " + rect + "\n";
}

// Score line expected where a case must leave the scaled HPWL at 115 with no overflow penalty.
const std::string kScore = "  Scaled HPWL       : 115 ( 0% )";

std::string notRegular(const std::string& file) {
    return file + " is not a regular file. exiting ..";
}

// A refusal of the content of a file of the design's folder at `line`.
std::string refused(const std::string& file, int line, const std::string& expected,
                    const std::string& found) {
    // The path starts with <d>, which the test swaps for the real folder before comparing.
    return "<d>/" + file + ":" + std::to_string(line) + ": expected " + expected + ", found " + found +
           ". exiting ..";
}

// Quotes the found text and names the accepted range, so NaN, infinities, text and values past
// 2^53 all give one message shape.
std::string notNumber(const std::string& file, int line, const std::string& what, const std::string& found) {
    return refused(file, line, "a number between -2^53 and 2^53 for " + what, "'" + found + "'");
}

// The found part for a token or line past its limit, and for a header count that promises more
// records than the file holds.
const std::string kLonger = "a longer one";
const std::string kEnd = "the end of the file";

const std::vector<Hostile> kCases = {
    // Files that are no regular files are refused before anything waits on them.
    {"aux is a FIFO", fifo("des.aux"), 1, notRegular("<d>/des.aux")},
    {"nodes is a FIFO", fifo("des.nodes"), 1, notRegular("<d>/des.nodes")},
    {"shapes is a FIFO",
     [](const DesignDir& d) {
         // withShapes runs first so the aux names des.shapes.
         withShapes("")(d);
         // fifo then removes the regular file withShapes wrote and puts the pipe in its place.
         fifo("des.shapes")(d);
     },
     1, notRegular("<d>/des.shapes")},
    {"aux is dev zero", link("des.aux", "/dev/zero"), 1, notRegular("<d>/des.aux")},
    {"nets is dev zero", link("des.nets", "/dev/zero"), 1, notRegular("<d>/des.nets")},
    {"placement is dev zero", nullptr, 1, notRegular("/dev/zero"), "1", "", "/dev/zero"},
    {"scl is a directory", directory("des.scl"), 1, notRegular("<d>/des.scl")},
    {"aux is a directory", directory("des.aux"), 1, notRegular("<d>/des.aux")},
    {"link to a missing file", link("des.pl", "none.pl"), 1, "<d>/des.pl does not exist. exiting .."},
    // Files of no bytes are cut short, not designs without content; a design without nets has NumNets : 0.
    {"aux of no bytes", replace("des.aux", ""), 1, "<d>/des.aux is empty. exiting .."},
    {"nodes of no bytes", replace("des.nodes", ""), 1, "<d>/des.nodes is empty. exiting .."},
    {"nets of no bytes", replace("des.nets", ""), 1, "<d>/des.nets is empty. exiting .."},
    {"pl of no bytes", replace("des.pl", ""), 1, "<d>/des.pl is empty. exiting .."},
    {"scl of no bytes", replace("des.scl", ""), 1, "<d>/des.scl is empty. exiting .."},
    {"shapes of no bytes", withShapes(""), 1, "<d>/des.shapes is empty. exiting .."},
    {"placement of no bytes", replace("legal.pl", ""), 1, "<d>/legal.pl is empty. exiting .."},
    {"no nets, counted", replace("des.nets", "UCLA nets 1.0\nNumNets : 0\nNumPins : 0\n"), 0,
     "  HPWL              : 0 ( 0, 0 ) "},
    // Tokens, lines and header counts that would take memory without bound.
    {"token without end", replace("des.nodes", "UCLA nodes 1.0\n" + std::string(100000, 'x')), 1,
     refused("des.nodes", 2, "words of at most 4096 bytes", kLonger)},
    {"aux token without end", replace("des.aux", "RowBasedPlacement : " + std::string(100000, 'x')), 1,
     refused("des.aux", 1, "words of at most 4096 bytes", kLonger)},
    {"line without end",
     replace("des.nets", "NumNets : 1\nNumPins : 1\nNetDegree : 1\n" + std::string(200000, 'a')), 1,
     refused("des.nets", 4, "lines of at most 65536 bytes", kLonger)},
    {"NumNodes beyond the file", replace("des.nodes", "NumNodes : 400000000\nNumTerminals : 2\na 20 10\n"), 1,
     refused("des.nodes", 3, "node 2 of 400000000", kEnd)},
    {"NumNets beyond the file",
     replace("des.nets", "NumNets : 400000000\nNumPins : 2\nNetDegree : 2\n a I\n b O\n"), 1,
     refused("des.nets", 5, "the NetDegree line of net 2 of 400000000", kEnd)},
    {"NetDegree beyond the file",
     replace("des.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 4000000000 n0\n a I\n"), 1,
     refused("des.nets", 4, "pin 2 of the 4000000000 of net 'n0'", kEnd)},
    {"NumPins is not used", replace("des.nets", "NumNets : 1\nNumPins : 400000000\nNetDegree : 1\n a I\n"), 0,
     "  HPWL              : 0 ( 0, 0 ) "},
    // The keys of a row are taken by position: here the second header's words fill the first row.
    {"NumRows beyond the file", replace("des.scl", "NumRows : 400000000\n" + sclText(uniformRows(1, 10, 9))),
     1, refused("des.scl", 6, "a Height above 0 for row 1", "'Horizontal'")},
    {"grid of too many bins", replace("des.scl", sclText(uniformRows(1, 1, 300000000))), 1,
     "the layout needs too many bins. exiting .."},
    // Numbers that would game the score or overflow into it.
    {"movable cell at NaN", replace("legal.pl", placementWith("a nan 0 : N", "b 60 20 : N")), 1,
     notNumber("legal.pl", 2, "the x coordinate of node 'a'", "nan")},
    {"movable cell at -inf", replace("legal.pl", placementWith("a 10 0 : N", "b 0 -inf : N")), 1,
     notNumber("legal.pl", 3, "the y coordinate of node 'b'", "-inf")},
    {"coordinate out of the double range", replace("legal.pl", placementWith("a 1e999 0 : N", "b 60 20 : N")),
     1, notNumber("legal.pl", 2, "the x coordinate of node 'a'", "1e999")},
    {"coordinate beyond 2^53", replace("legal.pl", placementWith("a 1e300 0 : N", "b 60 20 : N")), 1,
     notNumber("legal.pl", 2, "the x coordinate of node 'a'", "1e300")},
    {"terminal at NaN in the placement",
     replace("legal.pl", "a 10 0 : N\nb 60 20 : N\nf nan 0 : N\np 5 5 : N\n"), 1,
     notNumber("legal.pl", 3, "the x coordinate of node 'f'", "nan")},
    {"terminal at inf in the design", replace("des.pl", "a 0 0 : N\nb 50 10 : N\nf inf 0 : N\np 0 45 : N\n"),
     1, notNumber("des.pl", 3, "the x coordinate of node 'f'", "inf")},
    {"a cell placed twice, another missing", replace("legal.pl", placementWith("a 10 0 : N", "a 60 20 : N")),
     1,
     refused("legal.pl", 5, "a record of node 'b'", "none among the 4 records, which place node 'a' twice")},
    {"design places a terminal twice", replace("des.pl", "a 0 0 : N\nb 50 10 : N\nf 100 0 : N\nf 0 45 : N\n"),
     1, refused("des.pl", 4, "a record of node 'p'", "none among the 4 records, which place node 'f' twice")},
    {"width NaN", replace("des.nodes", nodesWith("a nan 10", "f 30 20 terminal")), 1,
     notNumber("des.nodes", 4, "the width of node 'a'", "nan")},
    {"height inf", replace("des.nodes", nodesWith("a 20 inf", "f 30 20 terminal")), 1,
     notNumber("des.nodes", 4, "the height of node 'a'", "inf")},
    {"movable width 0", replace("des.nodes", nodesWith("a 0 10", "f 30 20 terminal")), 1,
     refused("des.nodes", 4, "a width above 0 for movable node 'a'", "'0'")},
    {"movable height negative", replace("des.nodes", nodesWith("a 20 -10", "f 30 20 terminal")), 1,
     refused("des.nodes", 4, "a height above 0 for movable node 'a'", "'-10'")},
    {"movable width of text", replace("des.nodes", nodesWith("a wide 10", "f 30 20 terminal")), 1,
     refused("des.nodes", 4, "a width above 0 for movable node 'a'", "'wide'")},
    {"terminal width negative", replace("des.nodes", nodesWith("a 20 10", "f -30 20 terminal")), 1,
     refused("des.nodes", 6, "a width of 0 or more for terminal 'f'", "'-30'")},
    {"terminal of no size", replace("des.nodes", nodesWith("a 20 10", "f 0 0 terminal")), 0, kScore},
    {"row height 0", replace("des.scl", sclWith("Height", "0")), 1,
     refused("des.scl", 7, "a Height above 0 for row 1", "'0'")},
    {"row height negative", replace("des.scl", sclWith("Height", "-10")), 1,
     refused("des.scl", 7, "a Height above 0 for row 1", "'-10'")},
    {"site width 0", replace("des.scl", sclWith("Sitewidth", "0")), 1,
     refused("des.scl", 8, "a Sitewidth above 0 for row 1", "'0'")},
    {"site width negative", replace("des.scl", sclWith("Sitewidth", "-1")), 1,
     refused("des.scl", 8, "a Sitewidth above 0 for row 1", "'-1'")},
    {"site spacing 0", replace("des.scl", sclWith("Sitespacing", "0")), 1,
     refused("des.scl", 9, "a Sitespacing above 0 for row 1", "'0'")},
    {"row at NaN", replace("des.scl", sclWith("Coordinate", "nan")), 1,
     notNumber("des.scl", 6, "Coordinate of row 1", "nan")},
    {"row origin inf", replace("des.scl", sclWith("SubrowOrigin", "inf")), 1,
     notNumber("des.scl", 12, "SubrowOrigin of row 1", "inf")},
    {"NumSites NaN", replace("des.scl", sclWith("NumSites", "nan")), 1,
     notNumber("des.scl", 12, "NumSites of row 1", "nan")},
    {"pin offset NaN", replace("des.nets", netsWith("a O : nan 0")), 1,
     notNumber("des.nets", 7, "the x offset of pin 1 of net 'n0'", "nan")},
    {"pin offset out of range", replace("des.nets", netsWith("a O : 5 -1e999")), 1,
     notNumber("des.nets", 7, "the y offset of pin 1 of net 'n0'", "-1e999")},
    {"shape width negative", withShapes(shapesWith("100 0 -30 20")), 1,
     refused("des.shapes", 4, "a width of 0 or more for rectangle 1 of node 'f'", "'-30'")},
    {"shape at NaN", withShapes(shapesWith("nan 0 30 20")), 1,
     notNumber("des.shapes", 4, "the x of rectangle 1 of node 'f'", "nan")},
    {"32-bit edges score",
     replace("legal.pl", placementWith("a -2147483648 -2147483648 : N", "b 2147483647 2147483647 : N")), 0,
     "  Scaled HPWL       : 1.28849e+10 ( 0% )"},
    {"cell of the largest 32-bit width",
     replace("des.nodes", nodesWith("a 2147483647 10", "f 30 20 terminal")), 0,
     "  total m_area   : 2.14748e+10"},
    // Input echoed in a message is escaped and cut.
    {"escape bytes in an unknown name",
     replace("legal.pl", placementWith("a 10 0 : N", "zz\x1b[2J\x7f 1 1 : N")), 1,
     "can't find a node zz\\x1b[2J\\x7f. existing .."},
    {"C1 control in an unknown name", replace("legal.pl", placementWith("a 10 0 : N", "zz\xc2\x9b 1 1 : N")),
     1, "can't find a node zz\\xc2\\x9b. existing .."},
    {"long unknown name",
     replace("legal.pl", placementWith("a 10 0 : N", std::string(3000, 'z') + " 1 1 : N")), 1,
     "can't find a node " + std::string(200, 'z') + "..." + ". existing .."},
    {"binary pin name", replace("des.nets", netsWith("\x01\xff\xc3\xa9 O")), 1,
     "can't find a node \\x01\\xff\xc3\xa9. existing .."},
    {"shape owner with a bell", withShapes("NumNonRectangularNodes : 1\nz\az : 1\n s 0 0 1 1\n"), 1,
     "can't find the node z\\x07z. exiting .."},
    {"path with escape bytes", replace("des.aux", "RowBasedPlacement : des\x1b[31m.nodes des.nets"), 1,
     "<d>/des\\x1b[31m.nodes does not exist. exiting .."},
    // Targets that are no positive numbers.
    {"target of text", nullptr, 1, "target_util abc is not a positive number. exiting ..", "abc"},
    {"target 0", nullptr, 1, "target_util 0 is not a positive number. exiting ..", "0"},
    {"target negative", nullptr, 1, "target_util -1 is not a positive number. exiting ..", "-1"},
    {"target NaN", nullptr, 1, "target_util nan is not a positive number. exiting ..", "nan"},
    {"target inf", nullptr, 1, "target_util inf is not a positive number. exiting ..", "inf"},
    {"target with a tail", nullptr, 1, "target_util 1x is not a positive number. exiting ..", "1x"},
    {"target empty", nullptr, 1, "target_util  is not a positive number. exiting ..", ""},
    {"pin target negative", nullptr, 1, "target_pin_util -0.5 is neither 0 nor a positive number. exiting ..",
     "1", "-0.5"},
    {"pin target of text", nullptr, 1, "target_pin_util abc is neither 0 nor a positive number. exiting ..",
     "1", "abc"},
    {"target near the smallest double", nullptr, 1, "the score is not a finite number. exiting ..", "1e-310"},
};

// Found by argument-dependent lookup in this namespace, so gtest prints a failing case by its name
// rather than its raw bytes.
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.what;
}

class EvaluationHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(EvaluationHostile, EndsCleanlyAndLeavesTheFilesAlone) {
    const Hostile& c = GetParam();
    DesignDir d;
    writeSmall(d);
    // The change is applied to the complete small design, so each case differs from a valid input
    // in one way.
    if (c.breakIt) c.breakIt(d);
    // Taken after the change, so only the scorer's own effect on the folder is compared.
    const auto before = snapshot(d.dir());
    std::vector<std::string> args = {d.path("des.aux"),
                                     c.placement[0] == '/' ? c.placement : d.path(c.placement), c.target};
    if (!c.pinTarget.empty()) args.push_back(c.pinTarget);
    const BoundedRun r = runBounded(d.dir(), args);

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");  // the scorer writes nothing there: anything is a sanitizer's report
    EXPECT_EQ(snapshot(d.dir()), before);
    // Bounds peak resident size at 512 * 1024 = 524288 in maxRssKb's units. This is what the
    // huge-token and huge-count cases are measured against.
    EXPECT_LT(r.maxRssKb, 512 * 1024);
    std::string line = c.line;
    // Replaces every <d>, restarting the search from the beginning after each replacement.
    for (size_t at; (at = line.find("<d>")) != std::string::npos;) line.replace(at, 3, d.dir());
    const std::vector<std::string> got = lines(r.out);
    // Ends the test when nothing was printed, since got.back() below needs at least one line.
    ASSERT_FALSE(got.empty());
    // A refusal must be the last line printed, and no score may appear before it.
    if (c.status == 1) {
        EXPECT_EQ(got.back(), line);
        EXPECT_EQ(r.out.find("Scaled HPWL"), std::string::npos);
    } else {
        // A finished run only needs the expected line somewhere in its report.
        EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << r.out;
    }
}

// Scripts that pass 0 for the pin target to have one derived keep working.
TEST(EvaluationTargets, PinTargetZeroIsTheSameAsLeavingItOut) {
    DesignDir d;
    writeSmall(d);
    // Both runs use the same folder, so the fourth argument is the only difference between them.
    const BoundedRun without = runBounded(d.dir(), {d.path("des.aux"), d.path("legal.pl"), "1"});
    const BoundedRun zero = runBounded(d.dir(), {d.path("des.aux"), d.path("legal.pl"), "1", "0"});
    // The comparison only means something if the plain run scores, so the test stops here when it
    // does not.
    ASSERT_EQ(without.status, 0) << without.out;
    EXPECT_EQ(zero.status, 0) << zero.out;
    // The whole output must match, not just the status, so the pin target derived in both runs
    // must print identically.
    EXPECT_EQ(zero.out, without.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, EvaluationHostile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             // Each test name is derived from the case's what through caseName.
                             return vexa::test::caseName(info.param.what);
                         });

}  // namespace
