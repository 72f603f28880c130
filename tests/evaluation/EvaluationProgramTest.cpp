// The scorer program run on designs written by the tests: its report, its failures and its density measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "EvalFixture.h"
#include "tests/support/Benchmarks.h"

using namespace evaltest;

namespace {

// Rules 63 characters wide that frame the report's sections; the expected report below uses kEq
// between sections and kDash inside the reading section.
const std::string kEq(63, '=');
const std::string kDash(63, '-');

// The small design spans 9 rows of height 10 and 180 sites, so the design area is 9 × 10 × 180 =
// 16200. Its utilisation is the movable area over the area not taken by fixed nodes: 300 / (16200
// − 600) = 0.0192308. Bins are nine row heights (90) square, which gives 180 / 90 = 2 columns and
// one band.
TEST(EvaluationProgram, PrintsTheWholeReportAndSucceeds) {
    DesignDir d;
    writeSmall(d);
    // A target utilisation of 0.03 lies below the measured ABU of 0.037037, which is 300 / 8100.
    // Every mean gives 0.037037 / 0.03 − 1 = 0.234568, and the HPWL of 115 is then scaled to 115 ×
    // 1.234568 = 141.975.
    RunResult r = d.run("0.03");
    EXPECT_EQ(r.status, 0);
    // The header echoes each path the program resolved, so the expected lines are built from this
    // run's scratch directory rather than fixed text.
    const std::string dir = d.dir();
    const std::vector<std::string> expected = {
        kEq,
        "    ORBIS Detailed Placement Contest Evaluation Script",
        kEq,
        "Reading bookshelf format ..",
        "  benchmark name : des",
        "  directory      : " + dir + "/",
        "  .aux file      : " + dir + "/des.aux",
        "  .nodes file    : " + dir + "/des.nodes",
        "  .nets file     : " + dir + "/des.nets",
        "  .pl file       : " + dir + "/des.pl",
        "  .scl file      : " + dir + "/des.scl",
        kDash,
        "  total nodes    : 4",
        "  total nets     : 3",
        "  design area    : 16200",
        "  total f_area   : 600",
        "  total m_area   : 300",
        "  design util    : 0.0192308",
        "  num rows       : 9",
        "  row height     : 10",
        kDash,
        "  .legal file    : " + dir + "/legal.pl",
        kEq,
        "Evaluating the solution file ..                        ",
        "  HPWL              : 115 ( 60, 55 ) ",
        "  numBins           : 2 ( 2 x 1 )",
        "  bin dimension     : 90 x 90",
        "  target util       : 0.03",
        "  ABU_2,5,10,20     : 0.037037, 0.037037, 0.037037, 0.037037",
        "  target pin util   : 0.00522634",
        "  APU_2,5,10,20     : 0.00493827, 0.00493827, 0.00493827, 0.00493827",
        "  penalty from ABU  : 0.234568",
        "  penalty from APU  : 0",
        "  alpha             : 1",
        "  Scaled HPWL       : 141.975 ( 23.4568% )",
        kEq,
    };
    // Compares the line count first, so that a report with a line too many or too few prints the
    // whole output instead of a cascade of per-line mismatches.
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), expected.size()) << r.out;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
    // The report must end with a newline, which splitting into lines would hide.
    EXPECT_EQ(r.out.back(), '\n');
}

// The optional fourth argument replaces the pin target the program would otherwise derive from the
// pin counts.
TEST(EvaluationProgram, GivenPinTargetIsUsedAsIs) {
    DesignDir d;
    writeSmall(d);
    // A target utilisation of 1 lies above every bin's density, so only the pin density can be
    // penalised in this run.
    RunResult r = d.run("1", "0.004");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(reportValue(r.out, "target pin util"), "0.004");
    // 0.00493827 / 0.004 - 1 = 0.234568 in all four means
    EXPECT_EQ(reportValue(r.out, "penalty from APU"), "0.234568");
    EXPECT_EQ(reportValue(r.out, "penalty from ABU"), "0");
    // The APU penalty of 0.234568 leaves the wirelength unscaled, while the first test's equal ABU
    // penalty scaled it. This shows that only the ABU penalty enters the scaled HPWL.
    EXPECT_EQ(reportValue(r.out, "Scaled HPWL"), "115 ( 0% )");
}

// The benchmark name is the .aux file name without its extension. The directory is everything
// before the last separator with '/' appended, or "./" when the argument has no directory part.
TEST(EvaluationProgram, BenchmarkNameAndDirectoryFromTheAuxPath) {
    struct Case {
        std::string sub;  // directory of the design below the scratch dir
        std::string auxArg;
        std::string name;
        std::string dir;
    };
    // The cases cover a nested path, a bare file name, backslash separators, and an .aux without
    // extension inside a directory whose name holds a dot. The last case checks that the extension
    // is cut from the file name alone and not at the directory's dot.
    const std::vector<Case> cases = {
        {"a/b", "a/b/des.aux", "des", "a/b/"},
        {"", "des.aux", "des", "./"},
        {"a\\b", "a\\b\\des.aux", "des", "a\\b/"},
        {"x.y", "./x.y/des", "des", "./x.y/"},
    };
    SmallDesign s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auxArg);
        DesignDir d;
        // The nested case needs its parent made first, since each makeDir creates one level.
        if (c.sub == "a/b") {
            d.makeDir("a");
            d.makeDir("a/b");
        } else if (!c.sub.empty()) {
            d.makeDir(c.sub);
        }
        // Writes the design files into the subdirectory, where the program must find them from the
        // directory it derives.
        d.writeDesign(s.cells, s.rows, s.nets, c.sub);
        // An .aux is written under the exact name passed as the argument, listing its files by
        // bare name, so they resolve only against the derived directory.
        if (c.auxArg == "a\\b\\des.aux")
            d.write(c.auxArg, "RowBasedPlacement : des.nodes des.nets des.pl des.scl");
        // The .aux here has no extension, so it is written separately under the name the argument
        // gives.
        if (c.auxArg == "./x.y/des")
            d.write("x.y/des", "RowBasedPlacement : des.nodes des.nets des.pl des.scl");
        // The placement sits in the same subdirectory and is passed relative to the scratch
        // directory, which is the program's working directory.
        const std::string legal = (c.sub.empty() ? "" : c.sub + "/") + "legal.pl";
        RunResult r = runEvaluation(d.dir(), {c.auxArg, legal, "1"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(reportValue(r.out, "benchmark name"), c.name);
        EXPECT_EQ(reportValue(r.out, "directory"), c.dir);
        EXPECT_EQ(reportValue(r.out, ".nodes file"), c.dir + "des.nodes");
        // The same HPWL in every case shows that all four design files were read from the derived
        // directory.
        EXPECT_EQ(reportValue(r.out, "HPWL"), "95 ( 50, 45 ) ");
    }
}

// A file the .aux names by absolute path is used as written, not joined to the .aux's own
// directory.
TEST(EvaluationProgram, AnAbsolutePathInTheAuxNamesTheFileItself) {
    SmallDesign s;
    DesignDir d;
    d.makeDir("a");
    d.writeDesign(s.cells, s.rows, s.nets, "a");
    // The .aux elsewhere lists the design's files by their absolute paths.
    std::string const abs = d.dir() + "/a/";
    // The .aux is written at the top of the scratch dir while the design lives in "a", so only the
    // absolute paths can lead to the files.
    d.write("des.aux", "RowBasedPlacement : " + abs + "des.nodes " + abs + "des.nets " + abs + "des.pl " +
                           abs + "des.scl");
    RunResult r = runEvaluation(d.dir(), {"des.aux", "a/legal.pl", "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(reportValue(r.out, ".nodes file"), abs + "des.nodes");
    EXPECT_EQ(reportValue(r.out, "HPWL"), "95 ( 50, 45 ) ");
}

const std::string kUsage =
    "Usage : orbis_evaluation [.aux] [final .pl] [target_util] [target_pin_util (optional)]";

// With any argument count other than three or four, the program prints this message and the usage,
// then a blank line, and exits with status 1. The wording "existing .." is part of the expected
// text.
TEST(EvaluationProgram, WrongArgumentCountPrintsTheUsage) {
    const std::string usage = "Incorrect arguments. existing ..\n" + kUsage + "\n\n";
    const std::vector<std::vector<std::string>> cases = {
        {}, {"a.aux"}, {"a.aux", "b.pl"}, {"a.aux", "b.pl", "1", "1", "c.pl"}, {"--help", "b.pl"}};
    for (const auto& args : cases) {
        RunResult r = runEvaluation(".", args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, usage) << args.size();
    }
}

// The usage names exactly the arguments the program takes: a run with all of them scores, one without the
// optional last one too, and one with a further argument is refused.
TEST(EvaluationProgram, HelpPrintsTheUsageOfTheArgumentsItTakes) {
    // A help flag given alone exits with status 0 and prints the usage as its first line.
    for (const char* flag : {"--help", "-h"}) {
        RunResult r = runEvaluation(".", {flag});
        EXPECT_EQ(r.status, 0) << flag;
        ASSERT_FALSE(r.out.empty()) << flag;
        EXPECT_EQ(lines(r.out)[0], kUsage) << flag;
    }
    DesignDir d;
    writeSmall(d);
    std::vector<std::string> args = {d.path("des.aux"), d.path("legal.pl"), "1", "0"};
    // Ties the usage text to the program: the number of bracketed arguments it shows must equal
    // the four that a full run takes.
    ASSERT_EQ(size_t(std::count(kUsage.begin(), kUsage.end(), '[')), args.size());
    EXPECT_EQ(runEvaluation(d.dir(), args).status, 0);
    // Without the optional pin target, three arguments still score.
    args.pop_back();
    EXPECT_EQ(runEvaluation(d.dir(), args).status, 0);
    // A fifth argument is refused with status 1.
    args.push_back("0");
    args.push_back(d.path("des.pl"));
    EXPECT_EQ(runEvaluation(d.dir(), args).status, 1);
}

// Each case breaks one file of the small design; the run must stop with status 1 and that one message last.
// A refusal of a file's content names the file and line: "<n>" stands for the line of the text that holds
// the last `at`.
TEST(EvaluationProgram, FailuresEndWithStatusOneAndTheirMessage) {
    // Describes one broken run: which file to overwrite, its new text, a file to delete, and the
    // exact tail the output must end with.
    struct Case {
        std::string what;
        std::string file;  // file to replace; a trailing '/' puts a directory in its place
        std::string text;
        std::string removed;
        std::string message;  // the output's tail; "<d>" stands for the scratch dir
        std::string at = "";
    };
    // The small design's own .nodes and .scl texts serve as the bases that several cases edit.
    const std::string nodes = nodesText(SmallDesign().cells);
    const std::string scl = sclText(SmallDesign().rows);
    // Replaces only the first occurrence of `from`, so each edit touches one record. The base text
    // must contain `from`.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // The shared start of the message for a placement record that names a node the design lacks.
    const std::string unknownNode = "expected the name of a node of the design\ncan't find a node ";
    // The cases include a missing file for each input, an .aux that omits the .nodes file (its
    // path prints empty), and content refused mid-file. They also cover records cut short at the
    // end of the file, and counts that are zero or negative where the reader requires above 0 or 0
    // or more. Some messages end in "existing .." and others in "exiting ..", and each is matched
    // exactly.
    const std::vector<Case> cases = {
        {"aux missing", "", "", "des.aux", "<d>/des.aux does not exist. exiting ..\n"},
        {"nodes missing", "", "", "des.nodes", "<d>/des.nodes does not exist. exiting ..\n"},
        {"nets missing", "", "", "des.nets", "<d>/des.nets does not exist. exiting ..\n"},
        {"pl missing", "", "", "des.pl", "<d>/des.pl does not exist. exiting ..\n"},
        {"scl missing", "", "", "des.scl", "<d>/des.scl does not exist. exiting ..\n"},
        {"placement missing", "", "", "legal.pl", "<d>/legal.pl does not exist. exiting ..\n"},
        {"shapes missing", "des.aux", "RowBasedPlacement : des.nodes des.nets des.pl des.scl des.shapes", "",
         "<d>/des.shapes does not exist. exiting ..\n"},
        {"nodes not listed", "des.aux", "RowBasedPlacement : des.nets des.pl des.scl", "",
         "  .nodes file    : \n does not exist. exiting ..\n"},
        {"pin of unknown node", "des.nets", netsText({{"a I", "zz O : 1 1"}}), "",
         "<d>/des.nets:<n>: expected a node of the design for pin 2 of net 'n0'\ncan't find a node zz. "
         "existing ..",
         "zz O"},
        {"pl names unknown node", "des.pl", "UCLA pl 1.0\na 0 0 : N\nzz 1 1 : N\n", "",
         "<d>/des.pl:3: " + unknownNode + "zz. existing ..\n"},
        {"placement names unknown node", "legal.pl", "UCLA pl 1.0\nb 0 0 : N /FIXED\nzz 1 1 : N\n", "",
         "<d>/legal.pl:3: " + unknownNode + "zz. existing ..\n"},
        {"a word after a record's coordinates", "legal.pl", "a 10 0\nb 60 20 N\nf 0 0\np 5 5\n", "",
         "<d>/legal.pl:2: expected ': orientation', /FIXED, /FIXED_NI or the end of the line in the record "
         "of "
         "node 'b', found 'N'. exiting ..\n"},
        {"a colon without orientation", "legal.pl", "a 10 0 :\nb 60 20 : N\nf 0 0 : N /FIXED\np 5 5\n", "",
         "<d>/legal.pl:1: expected an orientation (N, S, W, E, FN, FS, FW or FE) after ':' for node 'a', "
         "found "
         "the end of the line. exiting ..\n"},
        {"an orientation that is none", "legal.pl", "a 10 0 : N\nb 60 20 : Q\nf 0 0\np 5 5\n", "",
         "<d>/legal.pl:2: expected an orientation (N, S, W, E, FN, FS, FW or FE) after ':' for node 'b', "
         "found "
         "'Q'. exiting ..\n"},
        {"a coordinate followed by letters", "legal.pl", "a 10 0\nb 60 20x\nf 0 0\np 5 5\n", "",
         "<d>/legal.pl:2: expected a number between -2^53 and 2^53 for the y coordinate of node 'b', found "
         "'20x'. exiting ..\n"},
        {"a size followed by letters", "des.nodes", replaced(nodes, "  a 20 10", "  a 20abc 10"), "",
         "<d>/des.nodes:<n>: expected a width above 0 for movable node 'a', found '20abc'. exiting ..\n",
         "20abc"},
        {"shapes of unknown owner", "des.shapes",
         "shapes 1.0\nNumNonRectangularNodes : 1\nzz : 1\n s 0 0 1 1\n", "",
         "<d>/des.shapes:3: expected a node of the design\ncan't find the node zz. exiting ..\n"},
        {"no NumNodes but in a comment", "des.nodes", "UCLA nodes 1.0\n# NumNodes : 4\nNumTerminals : 0\n",
         "", "<d>/des.nodes:3: expected NumNodes, found the end of the file. exiting ..\n"},
        {"no nodes", "des.nodes", "UCLA nodes 1.0\nNumNodes : 0\nNumTerminals : 0\n", "",
         "<d>/des.nodes:2: expected a node count above 0 after NumNodes :, found '0'. exiting ..\n"},
        {"nodes cut short", "des.nodes", nodes.substr(0, nodes.find("  b ")), "",
         "<d>/des.nodes:<n>: expected node 2 of 4, found the end of the file. exiting ..\n", "  a "},
        {"no NumNets", "des.nets", "UCLA nets 1.0\n", "",
         "<d>/des.nets:1: expected NumNets, found the end of the file. exiting ..\n"},
        {"no NetDegree", "des.nets", "NumNets : 1\nNumPins : 2\n a I\n b O\n", "",
         "<d>/des.nets:4: expected the NetDegree line of net 1 of 1, found the end of the file. exiting "
         "..\n"},
        {"nets cut short", "des.nets", "NumNets : 2\nNumPins : 2\nNetDegree : 2\n a I\n b O\n", "",
         "<d>/des.nets:5: expected the NetDegree line of net 2 of 2, found the end of the file. exiting "
         "..\n"},
        {"pins cut short", "des.nets", "NumNets : 1\nNumPins : 2\nNetDegree : 3\n a I\n b O\n", "",
         "<d>/des.nets:5: expected pin 3 of the 3 of net 1, found the end of the file. exiting ..\n"},
        {"pl without known name", "des.pl", "UCLA pl 1.0\n# nothing here\n", "",
         "<d>/des.pl:2: expected a record of a node of the design, found the end of the file. exiting ..\n"},
        {"a known name in a comment starts no record", "des.pl", "UCLA pl 1.0\n# a 1 1 : N\n", "",
         "<d>/des.pl:2: expected a record of a node of the design, found the end of the file. exiting ..\n"},
        {"pl cut short", "des.pl", "UCLA pl 1.0\na 0 0 : N\nb 1 1 : N\n", "",
         "<d>/des.pl:3: expected 4 records, one for each node, found the end of the file after 2. exiting "
         "..\n"},
        {"placement cut short", "legal.pl", "a 0 0 : N\nb 1", "",
         "<d>/legal.pl:2: expected the y coordinate of node 'b', found the end of the file. exiting ..\n"},
        {"last record cut short", "legal.pl", "a 10 0\nb 60 20\nf 0 0\np 5", "",
         "<d>/legal.pl:4: expected the y coordinate of node 'p', found the end of the file. exiting ..\n"},
        {"a coordinate on the next line", "legal.pl", "a 10\n0 : N\nb 60 20\nf 0 0\np 5 5\n", "",
         "<d>/legal.pl:1: expected the y coordinate of node 'a', found the end of the line. exiting ..\n"},
        {"a comment where a coordinate stands", "legal.pl", "a 10 0\nb # 60 20\nf 0 0\np 5 5\n", "",
         "<d>/legal.pl:2: expected the x coordinate of node 'b', found the end of the line. exiting ..\n"},
        {"placement is a directory", "legal.pl/", "", "", "<d>/legal.pl is not a regular file. exiting ..\n"},
        {"no NumRows", "des.scl", "UCLA scl 1.0\nNumrows : 9\n", "",
         "<d>/des.scl:2: expected NumRows, found the end of the file. exiting ..\n"},
        {"no rows", "des.scl", "NumRows : 0\n", "",
         "<d>/des.scl:1: expected a row count above 0 after NumRows :, found '0'. exiting ..\n"},
        {"rows cut short", "des.scl", sclText(uniformRows(2, 10, 9)).substr(0, 200), "",
         "<d>/des.scl:<n>: expected Coordinate of row 2, found the end of the file. exiting ..\n", "\tCoor"},
        {"layout without extent", "des.scl", sclText(uniformRows(2, 10, 0)), "",
         "the layout box has no extent. exiting ..\n"},
        {"rows of no height", "des.scl", sclText(uniformRows(1, 0, 10)), "",
         "<d>/des.scl:<n>: expected a Height above 0 for row 1, found '0'. exiting ..\n", "Height"},
        {"bins of no size", "des.scl", sclText({{0, 0, 0, 10}, {10, 0, 0, 10}}), "",
         "<d>/des.scl:7: expected a Height above 0 for row 1, found '0'. exiting ..\n"},
        {"no NumNonRectangularNodes", "des.shapes", "shapes 1.0\n", "",
         "<d>/des.shapes:1: expected NumNonRectangularNodes, found the end of the file. exiting ..\n"},
        {"shapes cut short", "des.shapes",
         "shapes 1.0\nNumNonRectangularNodes : 1\nf : 2\n s 0 0 1 1\n s 0 1\n", "",
         "<d>/des.shapes:5: expected the width of rectangle 2 of node 'f', found the end of the file. "
         "exiting ..\n"},
        // Negative counts, which no file can mean.
        {"negative NumNodes", "des.nodes",
         "NumNodes : -4\nNumTerminals : 2\n" + nodes.substr(nodes.find("  a ")), "",
         "<d>/des.nodes:1: expected a node count above 0 after NumNodes :, found '-4'. exiting ..\n"},
        {"negative NumNets", "des.nets", "NumNets : -1\nNumPins : 2\nNetDegree : 2\n a I\n b O\n", "",
         "<d>/des.nets:1: expected a net count of 0 or more after NumNets :, found '-1'. exiting ..\n"},
        {"negative NetDegree", "des.nets", "NumNets : 1\nNumPins : 2\nNetDegree : -1 n0\n a I\n b O\n", "",
         "<d>/des.nets:3: expected a pin count of 0 or more after NetDegree :, found '-1'. exiting ..\n"},
        {"negative NumRows", "des.scl", replaced(scl, "NumRows : 9", "NumRows : -9"), "",
         "<d>/des.scl:<n>: expected a row count above 0 after NumRows :, found '-9'. exiting ..\n",
         "NumRows"},
        {"negative NumSites", "des.scl", replaced(scl, "NumSites : 180\nEnd\n", "NumSites : -5\nEnd\n"), "",
         "<d>/des.scl:<n>: expected a NumSites of 0 or more for row 1, found '-5'. exiting ..\n", "-5"},
        {"negative NumNonRectangularNodes", "des.shapes", "shapes 1.0\nNumNonRectangularNodes : -1\n", "",
         "<d>/des.shapes:2: expected a node count of 0 or more after NumNonRectangularNodes :, found '-1'. "
         "exiting ..\n"},
        {"negative rectangle count", "des.shapes", "shapes 1.0\nNumNonRectangularNodes : 1\nf : -2\n", "",
         "<d>/des.shapes:3: expected a rectangle count of 0 or more for node 'f', found '-2'. exiting ..\n"},
    };
    // Each case starts from a fresh, complete small design and breaks only one thing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesignDir d;
        writeSmall(d);
        // A shapes file is read only when the .aux lists it, so shapes cases rewrite the .aux to
        // include it.
        if (c.file == "des.shapes")
            d.write("des.aux", "RowBasedPlacement : des.nodes des.nets des.pl des.scl des.shapes");
        // A trailing '/' asks for the file to be replaced by a directory of the same name. The
        // file is removed first so the directory can be created.
        if (!c.file.empty() && c.file.back() == '/') {
            d.remove(c.file.substr(0, c.file.size() - 1));
            d.makeDir(c.file.substr(0, c.file.size() - 1));
        } else if (!c.file.empty()) {
            d.write(c.file, c.text);
        }
        // Deletion runs after any rewrite, so a case can remove a file the design would otherwise
        // provide.
        if (!c.removed.empty()) d.remove(c.removed);
        RunResult r = d.run();
        EXPECT_EQ(r.status, 1);
        std::string message = c.message;
        // Substitutes every "<d>", since a message may name the scratch dir more than once.
        for (size_t at; (at = message.find("<d>")) != std::string::npos;) message.replace(at, 3, d.dir());
        if (!c.at.empty()) {
            // `at` must occur in the case's text, or the computed line would be meaningless.
            ASSERT_NE(c.text.rfind(c.at), std::string::npos);
            const auto line = 1 + std::count(c.text.begin(), c.text.begin() + c.text.rfind(c.at), '\n');
            message.replace(message.find("<n>"), 3, std::to_string(line));
        }
        // Only the tail is compared, because the header echoed before a failure varies by case.
        ASSERT_GE(r.out.size(), message.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << r.out;
        // No failing run may still print a score.
        EXPECT_EQ(r.out.find("Scaled HPWL"), std::string::npos);
    }
}

// Each case alters one file in a way the reader ignores or normalises, so the part of the report
// from "Evaluating" on must equal the unaltered design's.
TEST(EvaluationProgram, WhatTheReadingRulesPassOverScoresAsWritten) {
    // Each text is read by the rules as the plain design is, and so scores the same.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        // Replaces every occurrence. The search resumes just past the inserted text, so a `to`
        // that contains `from` cannot be matched again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    const SmallDesign small;
    const std::string nodes = nodesText(small.cells), nets = netsText(small.nets), scl = sclText(small.rows);
    // The small design's movable cells moved to new places, with orientations and both fixed flags
    // written out. Its blank second line gives some cases a place to insert lines.
    const std::string legal =
        "UCLA pl 1.0\n\na 10 0 : N\nb 60 20 : N\nf 0 0 : N /FIXED\np 5 5 : N /FIXED_NI\n";
    // Among the readings shown: "5abc" reads as 5, "zero" as 0, and "180.7" as 180. NumTerminals,
    // NumPins and a pin's direction are not checked, and a row's keys are not compared. Unknown
    // names before the first known record, and lines after the last record, are passed over. A
    // fixed terminal's new place in the placement is not used. Orientations, keyword case, tabs
    // and CRLF endings change nothing.
    const struct {
        const char* what;
        const char* file;
        std::string text;
    } cases[] = {
        {"a number of the .nets followed by letters is the number", "des.nets",
         replaced(nets, "a O : 5 0", "a O : 5abc 0")},
        {"a word that is no number is 0", "des.nets", replaced(nets, "a O : 5 0", "a O : 5 zero")},
        {"NumTerminals is not read", "des.nodes", replaced(nodes, "NumTerminals : 2", "NumTerminals : -7")},
        {"NumPins is not read", "des.nets", replaced(nets, "NumPins : 5", "NumPins : many")},
        {"the fraction of a count is dropped", "des.scl",
         replaced(scl, "NumSites : 180", "NumSites : 180.7")},
        {"the keys of a row are not compared", "des.scl", replaced(scl, "Coordinate", "Height")},
        {"a pin's direction is not read", "des.nets", replaced(nets, "b I : 0 -5", "b Q : 0 -5")},
        {"lines before the first known name are passed over", "legal.pl",
         replaced(legal, "\na 10 0", "\nzz 1 1 : N\na 10 0")},
        {"lines after the last record are not read", "legal.pl", legal + "zz 1 1 : N\na 99 99 : N\n"},
        {"a terminal's new place is not read", "legal.pl", replaced(legal, "f 0 0", "f 70 30")},
        // A record's orientation takes no part in the score: without one it reads as with one.
        {"no record has an orientation", "legal.pl",
         "UCLA pl 1.0\n\na 10 0\nb 60 20\nf 0 0 /FIXED\np 5 5 /FIXED_NI\n"},
        {"some records have an orientation", "legal.pl",
         "a 10 0 : N\nb 60 20\nf 0 0 : FS /FIXED\np 5 5 /FIXED_NI\n"},
        {"the last record without orientation or line end", "legal.pl",
         "a 10 0 : N\nb 60 20 : N\nf 0 0 : N /FIXED\np 5 5"},
        {"keywords in any case, orientations glued to their colons", "legal.pl",
         "a 10 0 :n\nb 60 20: FS\nf 0 0:N /fixed\np 5 5 : N /Fixed_NI"},
        {"the design's records without orientation", "des.pl",
         "a 0 0\nb 50 10\nf 100 0 /FIXED\np 0 45 /FIXED_NI\n"},
        {"CRLF line ends and tabs", "legal.pl",
         "UCLA pl 1.0\r\n\r\na\t10\t0\t:\tN\r\nb\t60\t20\r\nf\t0\t0\t/FIXED\r\np\t5\t5\t:\tN\t/FIXED_NI\r\n"},
        {"comments and blank lines between and after records", "legal.pl",
         "UCLA pl 1.0\n# a 1 1 : N\n\na 10 0 # moved\n\n# b next\nb 60 20 : N # c\n\nf 0 0 : N /FIXED\n#\np "
         "5 5 : N\n"},
    };
    // The reference run scores the untouched small design once; every case is compared to it.
    DesignDir plain;
    writeSmall(plain);
    const RunResult expected = plain.run();
    ASSERT_EQ(expected.status, 0) << expected.out;
    // Only the scoring section is compared, since the reading section echoes the scratch dir's
    // path, which differs per run.
    const std::string score = expected.out.substr(expected.out.find("Evaluating"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesignDir d;
        writeSmall(d);
        d.write(c.file, c.text);
        const RunResult r = d.run();
        EXPECT_EQ(r.status, 0) << r.out;
        // If "Evaluating" is absent, find returns npos and substr would throw. Clamping to the
        // size yields an empty string, so a missing score fails the comparison instead.
        EXPECT_EQ(r.out.substr(std::min(r.out.size(), r.out.find("Evaluating"))), score);
    }
}

// One 9-row band of bins over rows of height 10 (bins of 90), with movable cells as given.
RunResult runBand(unsigned sites, const std::vector<Cell>& cells, const std::string& target = "1",
                  const std::vector<std::vector<std::string>>& nets = {}) {
    DesignDir d;
    // A layout is `sites` units wide, so a row of 90 sites makes one 90-wide bin column. Nets
    // default to none.
    d.writeDesign(cells, uniformRows(9, 10, sites), nets);
    return d.run(target);
}

TEST(EvaluationProgram, LastBinColumnIsClippedAtTheLayoutEdge) {
    struct Case {
        unsigned sites;
        Cell cell;
        std::string numBins;
        std::string abu;
    };
    // The clipped last column keeps its own area as the denominator: a 30 × 90 cell in the 60-wide
    // column is 2700 / 5400 = 0.5. With 12 bins, the 20% mean covers two bins, so 0.5 / 2 = 0.25;
    // at x = 0, the same cell gives 2700 / 8100 = 0.333333 and 0.166667.
    const std::vector<Case> cases = {
        // 100 row heights: 1000 / 90 = 11.1 gives 12 columns, the last 10 wide and too small to count
        {1000, {"c", 5, 90, 995, 0, ""}, "12 ( 12 x 1 )", "0, 0, 0, 0"},
        // a last column 60 wide counts, against its clipped area of 5400
        {1050, {"c", 30, 90, 1020, 0, ""}, "12 ( 12 x 1 )", "0.5, 0.5, 0.5, 0.25"},
        {1050, {"c", 30, 90, 0, 0, ""}, "12 ( 12 x 1 )", "0.333333, 0.333333, 0.333333, 0.166667"},
    };
    for (const Case& c : cases) {
        RunResult r = runBand(c.sites, {c.cell});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(reportValue(r.out, "numBins"), c.numBins);
        // The sites and the cell's x are printed on failure, as the cases share no other label.
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), c.abu) << c.sites << " " << c.cell.x;
    }
}

// Bin i holds one cell of width `unit` * (i + 1) carrying i + 1 pins at its centre.
RunResult runRamp(unsigned bins, double unit) {
    // Cells and nets are built in step, so cell i and its one net both carry index i.
    std::vector<Cell> cells;
    std::vector<std::vector<std::string>> nets;
    for (unsigned i = 0; i < bins; ++i) {
        const std::string name = "c" + std::to_string(i);
        // Placing cell i at x = 90·i puts it alone in bin i. Its height of 90 fills the band.
        cells.push_back({name, unit * (i + 1), 90, 90.0 * i, 0, ""});
        // The net lists the same cell i + 1 times, so bin i carries i + 1 pins.
        nets.push_back(std::vector<std::string>(i + 1, name + " I"));
    }
    // 90 sites per bin gives exactly `bins` columns.
    return runBand(90 * bins, cells, "1", nets);
}

// Cell i fills (i + 1)/10 of its bin when unit is 9, so the densities run 0.1 to 1.0. The 20% mean
// over two bins is (1 + 0.9) / 2 = 0.95, while the 2, 5 and 10% means fall back to the densest
// bin's 1. Pin densities are pins / 810.
TEST(EvaluationProgram, MeansOfTheDensestBinsAndTheDerivedPinTarget) {
    {
        // H = 10: k = 0, 0, 1, 2; the pin target is the mean of the six largest
        RunResult r = runRamp(10, 9);
        EXPECT_EQ(reportValue(r.out, "numBins"), "10 ( 10 x 1 )");
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), "1, 1, 1, 0.95");
        // The pin target averages the six largest pin densities, from 10 pins down to 5.
        EXPECT_EQ(reportValue(r.out, "target pin util"), num((10 + 9 + 8 + 7 + 6 + 5) / 810.0 / 6));
        // The APU means follow the same bin counts as the ABU: the densest bin's 10 pins, and (10
        // + 9) / 2 for 20%.
        EXPECT_EQ(reportValue(r.out, "APU_2,5,10,20"), num(10 / 810.0) + ", " + num(10 / 810.0) + ", " +
                                                           num(10 / 810.0) + ", " +
                                                           num((10 + 9) / 810.0 / 2));
    }
    {
        // H = 11: L = 6.6, so seven values are summed and divided by 6.6
        RunResult r = runRamp(11, 8);
        EXPECT_EQ(reportValue(r.out, "numBins"), "11 ( 11 x 1 )");
        // With unit 8 and 11 bins, the densities are 8(i + 1)/90. The top two average (88 + 80) /
        // 2 = 84, so 20% of 11 bins, 2.2, counts two.
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"),
                  num(88 / 90.0) + ", " + num(88 / 90.0) + ", " + num(88 / 90.0) + ", " + num(84 / 90.0));
        // The sum of seven pin counts, from 11 down to 5, is divided by the fractional 6.6, not by
        // seven.
        EXPECT_EQ(reportValue(r.out, "target pin util"), num((11 + 10 + 9 + 8 + 7 + 6 + 5) / 810.0 / 6.6));
    }
}

TEST(EvaluationProgram, PenaltyAndScaledWirelength) {
    struct Case {
        std::vector<Cell> cells;
        std::string abu;
        std::string penalty;
        std::string scaled;
    };
    // One 90 x 90 bin; the net runs from the full cell's centre to an I/O pin 40.5 to its left.
    const Cell full{"a", 90, 90, 0, 0, ""};
    const Cell io{"p", 0, 0, 4.5, 45, "terminal_NI"};
    // With the penalty at 0.1, the HPWL becomes 40.5 × 1.1 = 44.55, shown as 10%.
    const std::vector<Case> cases = {
        {{full, io}, "1, 1, 1, 1", "0", "40.5 ( 0% )"},
        // 8100 + 810 on 8100: every mean is 1.1, so (1 + 0.4 + 0.2 + 0.1) / 17 = 0.1
        {{full, io, {"b", 9, 90, 0, 0, ""}}, "1.1, 1.1, 1.1, 1.1", "0.1", "44.55 ( 10% )"},
    };
    for (const Case& c : cases) {
        DesignDir d;
        d.writeDesign(c.cells, uniformRows(9, 10, 90), {{"a I", "p O"}});
        RunResult r = d.run("1");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(reportValue(r.out, "numBins"), "1 ( 1 x 1 )");
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), c.abu);
        EXPECT_EQ(reportValue(r.out, "penalty from ABU"), c.penalty);
        EXPECT_EQ(reportValue(r.out, "Scaled HPWL"), c.scaled);
    }
}

// A cell with a side of 1e-5 adds nothing to its bin, while one with a side of 2e-5 adds its full
// area of 2e-5 × 90 over the 8100 of the bin. The cutoff therefore lies between those sizes, on
// either axis.
TEST(EvaluationProgram, OverlapMustExceedTheThreshold) {
    struct Case {
        Cell cell;
        std::string abu;
    };
    const std::vector<Case> cases = {
        {{"c", 1e-5, 90, 0, 0, ""}, "0, 0, 0, 0"},
        {{"c", 90, 1e-5, 0, 0, ""}, "0, 0, 0, 0"},
        {{"c", 2e-5, 90, 0, 0, ""}, num(2e-5 * 90 / 8100)},
        {{"c", 90, 2e-5, 0, 0, ""}, num(2e-5 * 90 / 8100)},
    };
    for (const Case& c : cases) {
        RunResult r = runBand(90, {c.cell});
        EXPECT_EQ(r.status, 0);
        std::string abu = c.abu;
        // A single expected value stands for all four means and is repeated.
        if (abu.find(',') == std::string::npos) abu = abu + ", " + abu + ", " + abu + ", " + abu;
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), abu) << c.cell.width << " x " << c.cell.height;
    }
}

// The movable cell's area is 30 × 90 = 2700 in one 90 × 90 bin. A fixed 90 × 60 macro leaves 2700
// free, giving 1. A listed 90 × 30 shape blocks only 2700, leaving 5400 and 0.5. A macro without
// shapes blocks the whole bin, which reports 0. A terminal_NI blocks nothing, giving 2700 / 8100.
TEST(EvaluationProgram, AreasThatTakeBinSpace) {
    struct Case {
        std::string what;
        std::vector<Cell> cells;
        std::string shapes;
        std::string abu;
    };
    const Cell movable{"m", 30, 90, 0, 0, ""};
    const std::vector<Case> cases = {
        {"fixed macro frees 2700", {movable, {"f", 90, 60, 0, 30, "terminal"}}, "", "1, 1, 1, 1"},
        {"only its shapes block",
         {movable, {"f", 90, 90, 0, 0, "terminal"}},
         "shapes 1.0\nNumNonRectangularNodes : 1\nf : 1\n s0 0 0 90 30\n",
         "0.5, 0.5, 0.5, 0.5"},
        {"bounding box alone blocks the bin", {movable, {"f", 90, 90, 0, 0, "terminal"}}, "", "0, 0, 0, 0"},
        {"an I/O terminal takes no area",
         {movable, {"p", 90, 90, 0, 0, "terminal_NI"}},
         "",
         "0.333333, 0.333333, 0.333333, 0.333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesignDir d;
        d.writeDesign(c.cells, uniformRows(9, 10, 90), {});
        // The shapes file takes effect only when the .aux names it, so both are written together.
        if (!c.shapes.empty()) {
            d.write("des.shapes", c.shapes);
            d.write("des.aux", "RowBasedPlacement : des.nodes des.nets des.pl des.scl des.shapes");
        }
        RunResult r = d.run("1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), c.abu);
    }
}

TEST(EvaluationProgram, ShortRowsAreBlockedBesideThem) {
    // Row 0 is the widest; the other eight end at 60, so 30 x 80 of the bin is blocked and 5700 left free.
    std::vector<RowDef> rows = uniformRows(9, 10, 60);
    rows[0].sites = 90;
    DesignDir d;
    d.writeDesign({{"m", 30, 90, 0, 0, ""}}, rows, {});
    RunResult r = d.run("1");
    EXPECT_EQ(r.status, 0);
    // The design area counts only row area: 90 × 10 for row 0 plus 8 × 60 × 10 for the rest, 900 +
    // 4800 = 5700.
    EXPECT_EQ(reportValue(r.out, "design area"), "5700");
    EXPECT_EQ(reportValue(r.out, "ABU_2,5,10,20"), "0.473684, 0.473684, 0.473684, 0.473684");  // 2700 / 5700
}

std::string benchmarksDir() {
    // The environment variable, when set, overrides the default folder beside the source tree.
    const char* env = std::getenv("VEXA_BENCHMARKS");
    return env ? std::string(env) : std::string(VEXA_SOURCE_DIR) + "/../shared/benchmarks";
}

// Reads the ibm01_isu files with a reader of its own and compares the wirelength to the scorer's.
TEST(EvaluationProgram, WirelengthOfIbm01IsuMatchesAnIndependentSum) {
    const std::string dir = benchmarksDir() + "/ibm01_isu";
    // Without the benchmark files the test is skipped rather than failed.
    std::ifstream nodesIn(dir + "/ibm01.nodes");
    if (!nodesIn)
        GTEST_SKIP() << "no benchmarks at " << dir
                     << "; set VEXA_BENCHMARKS to the folder of the real designs";

    struct Box {
        double w = 0, h = 0, x = 0, y = 0;
    };
    std::unordered_map<std::string, Box> boxes;
    std::string line;
    while (std::getline(nodesIn, line)) {
        std::istringstream is(line);
        std::string name;
        Box b;
        // Skips blank lines, comments, the format header and every Num… count line, leaving node
        // records.
        if (!(is >> name) || name[0] == '#' || name == "UCLA" || name.rfind("Num", 0) == 0) continue;
        // Only lines that yield both a width and a height become nodes. Their places start at 0
        // until the .pl sets them.
        if (is >> b.w >> b.h) boxes.emplace(name, b);
    }
    // Checks that the reader found every node, so a parsing gap cannot shrink the independent sum.
    ASSERT_EQ(boxes.size(), 12752u);
    std::ifstream plIn(dir + "/ibm01.pl");
    while (std::getline(plIn, line)) {
        std::istringstream is(line);
        std::string name;
        double x, y;
        // Only known nodes take a place; header and comment lines fail the read or the lookup.
        if (is >> name >> x >> y && boxes.count(name)) {
            boxes[name].x = x;
            boxes[name].y = y;
        }
    }
    std::ifstream netsIn(dir + "/ibm01.nets");
    double xSum = 0, ySum = 0;
    // Extremes start reversed, so the first pin sets all four bounds.
    double xl = DBL_MAX, xh = -DBL_MAX, yl = DBL_MAX, yh = -DBL_MAX;
    unsigned netCount = 0;
    auto closeNet = [&]() {
        // Reversed bounds mean the net had no pins, and such a net adds nothing.
        if (xl <= xh) {
            xSum += xh - xl;
            ySum += yh - yl;
        }
        // Resets the bounds so that each net's box starts empty.
        xl = yl = DBL_MAX;
        xh = yh = -DBL_MAX;
    };
    while (std::getline(netsIn, line)) {
        std::istringstream is(line);
        std::string first, dir2, colon;
        if (!(is >> first)) continue;
        if (first == "NetDegree") {
            // A NetDegree line closes the previous net before counting the next. Its first call,
            // before any pin, adds nothing.
            closeNet();
            ++netCount;
            continue;
        }
        auto it = boxes.find(first);
        // Lines whose first word is no node, such as the count lines, are not pins.
        if (it == boxes.end()) continue;
        double dx = 0, dy = 0;
        // An offset is read only when the pin line has a direction followed by ':'; otherwise the
        // pin sits at the node's centre.
        if (is >> dir2 >> colon && colon == ":") is >> dx >> dy;
        // A pin's place is the node's lower-left corner plus half its size plus the pin's offset.
        const double px = it->second.x + it->second.w / 2 + dx;
        const double py = it->second.y + it->second.h / 2 + dy;
        xl = std::min(xl, px);
        xh = std::max(xh, px);
        yl = std::min(yl, py);
        yh = std::max(yh, py);
    }
    // The last net has no following NetDegree, so it is closed here.
    closeNet();
    ASSERT_EQ(netCount, 14111u);

    RunResult r = runEvaluation(dir, {"ibm01.aux", "ibm01.pl", "1.0"});
    EXPECT_EQ(r.status, 0);
    // Both sums pass through the report's own number formatting, so equal values compare as equal
    // text.
    EXPECT_EQ(reportValue(r.out, "HPWL"), num(xSum + ySum) + " ( " + num(xSum) + ", " + num(ySum) + " ) ");
    EXPECT_EQ(reportValue(r.out, "total nets"), "14111");
}

// The crowded placement of ibm01, whose terminals are marked /FIXED, written without its orientations, and
// again with CRLF line ends, scores as the file itself.
TEST(EvaluationProgram, RealPlacementWithoutOrientationsScoresTheSame) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu_crowded_gp/ibm01.aux");
    // The crowded placement sits in the same folder as the .aux.
    const std::string original = slurp(aux.substr(0, aux.rfind('/')) + "/ibm01.gp.pl");
    std::string bare, crlf;
    size_t records = 0, fixed = 0;
    // Each line is a copy, so erasing the orientation leaves the original text intact for the
    // reference run.
    for (std::string line : lines(original)) {
        const size_t colon = line.find(':');
        // A line with a colon that is not a comment is a node record with an orientation.
        if (colon != std::string::npos && line[0] != '#') {
            // The erase runs from just after the last coordinate to just after the orientation
            // word. For "a 10 0 : N /FIXED", this removes " : N" and leaves "a 10 0 /FIXED"; with
            // no flag after the orientation, it cuts to the end of the line.
            const size_t from = line.find_last_not_of(" \t", colon - 1) + 1;
            const size_t to = line.find_first_of(" \t", line.find_first_not_of(" \t", colon + 1));
            line.erase(from, to == std::string::npos ? std::string::npos : to - from);
            ++records;
        }
        // Counts lines that still carry /FIXED after the edit, so the test covers flags following
        // a bare record.
        fixed += line.find("/FIXED") != std::string::npos;
        bare += line + "\n";
        crlf += line + "\r\n";
    }
    // Every node's record must have lost its orientation for the comparison to mean anything.
    ASSERT_EQ(records, 12752u);
    ASSERT_GT(fixed, 0u);
    DesignDir d;
    d.write("bare.pl", bare);
    d.write("crlf.pl", crlf);
    const RunResult expected =
        runEvaluation(d.dir(), {aux, aux.substr(0, aux.rfind('/')) + "/ibm01.gp.pl", "1"});
    ASSERT_EQ(expected.status, 0) << expected.out;
    const std::string score = expected.out.substr(expected.out.find("Evaluating"));
    for (const char* pl : {"bare.pl", "crlf.pl"}) {
        const RunResult r = runEvaluation(d.dir(), {aux, d.path(pl), "1"});
        EXPECT_EQ(r.status, 0) << pl << "\n" << r.out;
        // As above, clamping turns a missing score section into a failed comparison instead of an
        // exception.
        EXPECT_EQ(r.out.substr(std::min(r.out.size(), r.out.find("Evaluating"))), score) << pl;
    }
}

}  // namespace
