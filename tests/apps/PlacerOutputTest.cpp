// The placer's outputs never destroy data: paths are checked before the design is read, no output may be a
// file the run reads, and a file is replaced only by a complete new one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/PlacerFixture.h"
#include "tests/support/Benchmarks.h"

namespace {

using vexa::test::slurp;
typedef vexa::test::ProgramResult Result;

// Fixture that surrounds the tiny design with inputs that outputs can be aimed at: a listed .wts,
// a cell-sizes file, a DEF with no COMPONENTS section, an empty subfolder and a second name for
// t.nets.
class PlacerOutput : public vexa::test::PlacerFixture {
protected:
    // The base SetUp runs first so that m_dir exists before anything is written into it.
    void SetUp() override {
        PlacerFixture::SetUp();
        // t.aux is written after writeTinyDesign, so this listing, with t.wts, is the one every
        // run reads.
        writeTinyDesign();
        // The .aux also lists a .wts, which the reader passes over but which is the design's all the same.
        write("t.aux", "RowBasedPlacement : t.nodes t.nets t.wts t.pl t.scl\n");
        write("t.wts", "UCLA wts 1.0\n");
        // Input for --cell-sizes, so a case can point --html at the same path and be refused as
        // overwriting an input.
        write("sizes", "c1 4 1\n");
        // A DEF with DESIGN t but no COMPONENTS section; it is refused as --def-in, and it is the
        // input that --def-out must not overwrite.
        write("in.def", "VERSION 5.8 ;\nDESIGN t ;\nEND DESIGN\n");
        // An existing folder, used both as an output that must be refused and as an input that
        // cannot be opened as a file.
        std::filesystem::create_directory(m_dir + "/sub");
        // other.nets is the same file as t.nets under another name, so a check that compared only
        // the path text would let --out other.pl overwrite t.nets.
        std::filesystem::create_hard_link(m_dir + "/t.nets", m_dir + "/other.nets");
    }
    // Passes --flow an empty value; tests that need the default flow call run directly instead.
    Result place(std::string const& args) { return run("--aux " + m_dir + "/t.aux --flow '' " + args); }
    /// Files the placer leaves behind it when it stages its outputs.
    std::size_t leftovers() const {
        // Each staged file carries ".placer-" in its name; adding the bool counts one per match,
        // so two staged files give 2.
        std::size_t n = 0;
        for (auto const& f : files()) n += f.first.find(".placer-") != std::string::npos;
        return n;
    }
};

// Every case must exit 1 with exactly its message, print nothing on stdout and leave the folder's
// files as they were.
TEST_F(PlacerOutput, PathsThatWouldLoseDataAreRefusedBeforeTheDesignIsRead) {
    std::string const D = m_dir;
    // Shared start of the messages for set names that the .aux could not list back.
    std::string const kUnlisted = "a .aux cannot list a file name with ";
    // --out X.pl stands for a whole set X.aux, X.nodes and so on, which is why a clash with the
    // .pl is reported against t.aux, the set's first file. The path is compared as a file, so
    // ./t.pl and the hard-linked other.nets are both caught, while the message keeps the user's
    // spelling.
    struct {
        std::string args, message;
    } const cases[] = {
        {"--out " + D + "/t.pl", "cannot write " + D + "/t.aux: it is the input " + D + "/t.aux"},
        {"--out " + D + "/./t.pl", "cannot write " + D + "/./t.aux: it is the input " + D + "/t.aux"},
        {"--out " + D + "/other.pl", "cannot write " + D + "/other.nets: it is the input " + D + "/t.nets"},
        {"--def-out " + D + "/t.scl", "cannot write " + D + "/t.scl: it is the input " + D + "/t.scl"},
        {"--html " + D + "/t.wts", "cannot write " + D + "/t.wts: it is the input " + D + "/t.wts"},
        {"--cell-sizes " + D + "/sizes --html " + D + "/sizes",
         "cannot write " + D + "/sizes: it is the input " + D + "/sizes"},
        {"--def-in " + D + "/in.def --def-out " + D + "/in.def",
         "cannot write " + D + "/in.def: it is the input " + D + "/in.def"},
        {"--out " + D + "/none/r.pl", "cannot write " + D + "/none/r.aux: no folder " + D + "/none"},
        {"--def-out " + D + "/none/r.def", "cannot write " + D + "/none/r.def: no folder " + D + "/none"},
        {"--html " + D + "/sub", "cannot write " + D + "/sub: it is a folder"},
        // The set would otherwise land beside the folder, as sub.aux, sub.nodes, ...
        {"--out " + D + "/sub", "cannot write " + D + "/sub: it is a folder"},
        {"--html " + D + "/r.txt --def-out " + D + "/./r.txt",
         "cannot write " + D + "/r.txt: it is written as " + D + "/./r.txt already"},
        {"--out " + D + "/r.pl --html " + D + "/r.nets",
         "cannot write " + D + "/r.nets: it is written as " + D + "/r.nets already"},
        {"--out " + D + "/sub/", "--out needs a file name, not '" + D + "/sub/'"},
        {"--cell-sizes " + D + "/sub", D + "/sub: cannot open file (Is a directory)"},
        {"--def-in " + D + "/sub --def-out " + D + "/r.def", D + "/sub: cannot open file (Is a directory)"},
        {"--cell-sizes " + D + "/none", D + "/none: cannot open file (No such file or directory)"},
        {"--def-in /dev/zero --def-out " + D + "/r.def", "/dev/zero: cannot open file (not a regular file)"},
        // The .aux lists the set's names, words that blanks and control characters end and ':' and '#' cut.
        {"--out '" + D + "/a b.pl'", "cannot write " + D + "/a b.aux: " + kUnlisted + "a blank in it"},
        {"--out '" + D + "/a\tb.pl'", "cannot write " + D + "/a\\x09b.aux: " + kUnlisted + "a tab in it"},
        {"--out '" + D + "/a\nb.pl'",
         "cannot write " + D + "/a\\x0ab.aux: " + kUnlisted + "a line break in it"},
        {"--out '" + D + "/a\x01.pl'",
         "cannot write " + D + "/a\\x01.aux: " + kUnlisted + "the control character \\x01 in it"},
        {"--out '" + D + "/x#.pl'", "cannot write " + D + "/x#.aux: " + kUnlisted + "'#' in it"},
        {"--out '" + D + "/c:d.pl'", "cannot write " + D + "/c:d.aux: " + kUnlisted + "':' in it"},
        {"--out '" + D + "/c\\d.pl'", "cannot write " + D + "/c\\d.aux: " + kUnlisted + "'\\' in it"},
        {"--out ''", "--out needs a file name, not ''"},
        {"--html ''", "--html needs a file name, not ''"},
        {"--def-out=", "--def-out needs a file name, not ''"},
        {"--cell-sizes ''", "--cell-sizes needs a file name, not ''"},
    };
    // Snapshot taken once: a case that leaks a file fails its own comparison and every later one.
    auto const before = files();
    for (auto const& c : cases) {
        Result r = place(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "placer: " + c.message + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        // Equal listings also show that no staged file was left behind by a refusal.
        EXPECT_TRUE(files() == before) << c.args;
    }
}

// Every name the run will write first holds "old\n", so each check below proves that the file was
// replaced.
TEST_F(PlacerOutput, OldFilesAreReplacedByCompleteNewOnes) {
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route", "def", "html"})
        write(std::string("r.") + ext, "old\n");
    Result r = place("--out " + m_dir + "/r.pl --def-out " + m_dir + "/r.def --html " + m_dir + "/r.html");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a limit the .aux is the files line alone, with no trailing newline, and it names
    // seven files, .wts and .route included.
    EXPECT_EQ(slurp(m_dir + "/r.aux"),
              "RowBasedPlacement : r.nodes r.nets r.wts r.pl r.scl r.shapes r.route");
    // rfind(prefix, 0) == 0 is a prefix test; each of these set files must start with a UCLA
    // header instead of "old".
    for (char const* ext : {"nodes", "nets", "wts", "scl", "pl", "route"})
        EXPECT_EQ(slurp(m_dir + "/r." + ext).rfind("UCLA ", 0), 0u) << ext;
    EXPECT_EQ(slurp(m_dir + "/r.def").rfind("VERSION 5.8 ;\n", 0), 0u);
    EXPECT_EQ(slurp(m_dir + "/r.html").rfind("<html>\n", 0), 0u);
    // All staged files were renamed into place or removed.
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(PlacerOutput, MessagesNameTheFilesAsTheUserGaveThem) {
    // The files are staged beside their targets; the user asked for the targets.
    Result r = place("--out " + m_dir + "/r.pl --def-out " + m_dir + "/r.def");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route", "def"})
        expected += "(I) writing placement to " + m_dir + "/r." + ext + "\n";
    // The nine lines must be contiguous, in set order with the DEF last.
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".placer-"), std::string::npos) << r.out;
    // A name without a folder stays one.
    r = runCommand("cd " + m_dir + " && " + PLACER_BIN + " --aux t.aux --flow '' --out s.pl --def-out s.def");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(I) writing placement to s.aux\n(I) writing placement to s.nodes\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(I) writing placement to s.def\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".placer-"), std::string::npos) << r.out;
}

TEST_F(PlacerOutput, EveryMessageShowsANameAsTheUserWouldTypeIt) {
    // Control bytes and bytes that are no UTF-8 are escaped in every line that names a file; printable UTF-8
    // stays as it is.
    std::filesystem::create_directory(m_dir + "/no\x1b[31mdir");
    // "café" in valid UTF-8, which must be printed unescaped.
    std::filesystem::create_directory(m_dir + "/caf\xc3\xa9");
    // a\xff needs escaping because 0xff can start no UTF-8 sequence; gone\xff does not exist, so
    // its message escapes the name twice, once as the file and once as the folder.
    struct Case {
        std::string args;
        int status;
        std::string line;
    } const cases[] = {
        {"--out '" + m_dir + "/no\x1b[31mdir/x.pl'", 0,
         "(I) writing placement to " + m_dir + "/no\\x1b[31mdir/x.aux\n"},
        {"--def-out '" + m_dir + "/a\xff" + "b.def'", 0,
         "(I) writing placement to " + m_dir + "/a\\xff" + "b.def\n"},
        {"--html '" + m_dir + "/caf\xc3\xa9/r.html'", 0,
         "(I) writing placement evaluation to " + m_dir + "/caf\xc3\xa9/r.html\n"},
        {"--def-out '" + m_dir + "/gone\xff/a.def'", 1,
         "placer: cannot write " + m_dir + "/gone\\xff/a.def: no folder " + m_dir + "/gone\\xff\n"},
        {"--cell-sizes '" + m_dir + "/none\x07'", 1, "placer: " + m_dir + "/none\\x07: cannot open file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = place(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << r.out << r.err;
        // Every byte of both streams must be a newline or printable. Casting to unsigned char
        // makes the UTF-8 bytes of é (0xc3 0xa9) pass the >= 0x20 test instead of going negative.
        for (std::string const* text : {&r.out, &r.err})
            for (char b : *text) {
                unsigned char const u = static_cast<unsigned char>(b);
                ASSERT_TRUE(b == '\n' || (u >= 0x20 && u != 0x7f && u != 0xff)) << int(u);
            }
    }
}

// A --def-in is accepted only if at least one of its components is a cell of the design, or if its
// COMPONENTS section is empty.
TEST_F(PlacerOutput, ADefOfAnotherDesignIsRefusedBeforeTheRun) {
    std::string const D = m_dir;
    // Two components, u1 and u2, neither of which is a cell of t, so the DEF is refused.
    std::string const other =
        "VERSION 5.8 ;\nDESIGN counter ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 9000 9000 ) ;\n"
        "COMPONENTS 2 ;\n  - u1 INV\n    + PLACED ( 0 0 ) N ;\n  - u2 INV + PLACED ( 10 0 ) N ;\n"
        "END COMPONENTS\nEND DESIGN\n";
    write("other.def", other);
    // One of the design's cells among others is the design's DEF; so is one that lists none yet.
    write("mine.def",
          "VERSION 5.8 ;\nDESIGN t ;\nCOMPONENTS 2 ;\n- x1 INV ;\n- c1 c1 + PLACED ( 0 0 ) N ;\n"
          "END COMPONENTS\nEND DESIGN\n");
    write("empty.def", "VERSION 5.8 ;\nDESIGN t ;\nCOMPONENTS 0 ;\nEND COMPONENTS\nEND DESIGN\n");
    struct Case {
        std::string def, message;
    } const cases[] = {
        {D + "/other.def", "--def-in " + D +
                               "/other.def is the DEF of another design: none of the 2 components of its "
                               "COMPONENTS ('u1' first) is a cell of t"},
        {D + "/in.def", "--def-in " + D +
                            "/in.def has no COMPONENTS section: a copy of it would hold none of "
                            "the cells of t"},
        {D + "/mine.def", ""},
        {D + "/empty.def", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.def);
        // Removed first so that the existence check and the slurp reflect only this run.
        std::filesystem::remove(D + "/r.def");
        // No --flow here, so the default flow runs; a refusal must come before it prints its first
        // "(I) step " line.
        Result r = run("--aux " + D + "/t.aux --def-in " + c.def + " --def-out " + D + "/r.def");
        if (c.message.empty()) {
            ASSERT_EQ(r.status, 0) << r.err;
            std::string const def = slurp(D + "/r.def");
            // Whatever the input listed (x1 and c1, or nothing), the copy's section holds the
            // design's two cells, starting with c0.
            EXPECT_NE(def.find("COMPONENTS 2 ;\n  - c0 c0\n"), std::string::npos) << def;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "placer: " + c.message + "\n");
        EXPECT_EQ(r.out.find("(I) step "), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(D + "/r.def"));
    }
    // The published DEFs are of other designs too.
    std::string const real = vexa::test::benchmarkFile("def/simple.placed.def");
    if (!real.empty()) {
        Result r = run("--aux " + D + "/t.aux --flow '' --def-in " + real + " --def-out " + D + "/r.def");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "placer: --def-in " + real +
                             " is the DEF of another design: none of the 5 components of its COMPONENTS "
                             "('g0' first) is a cell of t\n");
    }
}

/// The component names of a DEF the placer wrote, read from its text as the writer lays it out ("  - NAME
/// MASTER" lines between COMPONENTS and END COMPONENTS), each section's names in turn.
std::vector<std::string> componentsOf(std::string const& def) {
    std::vector<std::string> names;
    std::istringstream in(def);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // "END COMPONENTS" does not start with "COMPONENTS ", so the two tests cannot both fire on
        // one line.
        if (line.rfind("COMPONENTS ", 0) == 0) inside = true;
        if (line == "END COMPONENTS") inside = false;
        // Name runs from column 4 to the next blank: for "  - c0 c0", find gives 6, so the length
        // is 2 and the name is "c0". Comment lines such as "  # - zz" and "    + PLACED" lines
        // never match the prefix.
        if (inside && line.rfind("  - ", 0) == 0) names.push_back(line.substr(4, line.find(' ', 4) - 4));
    }
    return names;
}

/// Whether the last line with words, its comment left out, is END DESIGN.
bool endsTheDesign(std::string const& def) {
    std::string last;
    std::istringstream in(def);
    for (std::string line; std::getline(in, line);) {
        // With no '#', find returns npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        // On a line of only blanks, find_last_not_of gives npos and npos + 1 wraps to 0, so the
        // whole line is erased and the line is skipped.
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty()) last = line;
    }
    return last == "END DESIGN";
}

TEST_F(PlacerOutput, ADefCutShortOrBrokenIsRefusedBeforeTheRunWithItsLine) {
    std::string const D = m_dir;
    // The placer's own DEF is the base for each broken variant; the assert makes sure the text
    // that the edits below search for is present.
    ASSERT_EQ(place("--def-out " + D + "/made.def").status, 0);
    std::string const made = slurp(D + "/made.def");
    ASSERT_EQ(componentsOf(made), (std::vector<std::string>{"c0", "c1"})) << made;
    // Erases only the first occurrence of text from a copy of made.
    auto without = [&](std::string const& text) {
        std::string t = made;
        return t.erase(t.find(text), text.size());
    };
    std::string const ends =
        "the file ends inside the COMPONENTS section begun at line 4, before its END COMPONENTS";
    struct {
        char const* what;
        std::string def;
        unsigned line;
        std::string fault;
    } const cases[] = {
        {"END COMPONENTS removed", without("END COMPONENTS\n"), 10, ends},
        {"cut inside the section", made.substr(0, made.find("  - c1")), 6, ends},
        {"END COMPONENTS only in a comment", std::string(made).insert(made.find("END COMPONENTS"), "# "), 11,
         ends},
        {"a component removed", without("  - c1 c1\n    + PLACED ( 5 4 ) FS ;\n"), 7,
         "the COMPONENTS section begun at line 4 ends after 1 of the 2 components its header counts"},
        {"END DESIGN removed", without("\nEND DESIGN"), 9,
         "the file ends without END DESIGN after its COMPONENTS section"},
        {"a second section", made + "\nCOMPONENTS 0 ;\nEND COMPONENTS\nEND DESIGN\n", 12,
         "a second COMPONENTS section begins here (the first at line 4): a copy would hold the components "
         "twice"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        write("in2.def", c.def);
        // A pre-existing r.def lets the listing comparison show that a refused run neither
        // replaces nor removes it.
        write("r.def", "old\n");
        auto const before = files();
        // The default flow: refused before its first step.
        Result r = run("--aux " + D + "/t.aux --def-in " + D + "/in2.def --def-out " + D + "/r.def");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "placer: " + D + "/in2.def:" + std::to_string(c.line) + ": " + c.fault + "\n");
        EXPECT_EQ(r.out.find("(I) step "), std::string::npos) << r.out;
        EXPECT_TRUE(files() == before);
    }
}

TEST_F(PlacerOutput, ACopyHoldsEachComponentOnceAndEndsTheDesign) {
    std::string const D = m_dir;
    ASSERT_EQ(place("--def-out " + D + "/made.def").status, 0);
    std::string const made = slurp(D + "/made.def");
    // Inserts text just before the first occurrence of before, working on a copy.
    auto inserted = [&](std::string const& before, std::string const& text) {
        return std::string(made).insert(made.find(before), text);
    };
    auto replaced = [&](std::string const& text, std::string const& by) {
        return std::string(made).replace(made.find(text), text.size(), by);
    };
    struct {
        char const* what;
        std::string def;
    } const cases[] = {
        {"as the placer wrote it", made},
        {"a comment that names the end inside the section", inserted("  - c1", "# END COMPONENTS is next\n")},
        {"a comment that names a component", inserted("  - c1", "  # - zz zz ;\n")},
        {"comments after the words of lines", inserted("\nEND DESIGN", " # two") + " # the end"},
        {"a comment line first", "# made by the placer\n" + made},
        {"the last component and END COMPONENTS on one line",
         replaced("FS ;\nEND COMPONENTS", "FS ; END COMPONENTS")},
        {"END COMPONENTS and END DESIGN on the last component's line",
         replaced("FS ;\nEND COMPONENTS\n\nEND DESIGN", "FS ; END COMPONENTS END DESIGN\n")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        write("in2.def", c.def);
        Result r = run("--aux " + D + "/t.aux --def-in " + D + "/in2.def --def-out " + D + "/r.def");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string const copy = slurp(D + "/r.def");
        EXPECT_EQ(componentsOf(copy), componentsOf(made)) << copy;
        // Equal first and last positions mean the header appears at most once, so no section was
        // copied twice.
        EXPECT_EQ(copy.find("COMPONENTS 2 ;\n"), copy.rfind("COMPONENTS 2 ;\n")) << copy;
        EXPECT_TRUE(endsTheDesign(copy)) << copy;
    }
}

// A DEF of ibm01_isu as the placer writes it, then cut or broken as users did: a whole one is copied with its
// 12,752 components once, a broken one refused at its line.
TEST_F(PlacerOutput, ACopyOfARealDesignsDefHoldsItsComponentsOnce) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    std::string const D = m_dir;
    ASSERT_EQ(run("--aux " + aux + " --flow '' --def-out " + D + "/x.def").status, 0);
    std::string const x = slurp(D + "/x.def");
    std::vector<std::string> const names = componentsOf(x);
    ASSERT_EQ(names.size(), 12752u);
    // Offset of the 101st component's line; a comment inserted there sits in the middle of the
    // section.
    std::size_t const hundredth = x.find("  - " + names[100] + " ");
    // The expected line counts the newlines and adds one if the cut ends mid-line: "a\nb" gives 1
    // + 1 = 2.
    std::string const cut = x.substr(0, 200000);
    std::string const ends =
        "the file ends inside the COMPONENTS section begun at line 4, before its END COMPONENTS";
    struct {
        char const* what;
        std::string def;
        std::size_t line;  // 0: copied
    } const cases[] = {
        {"as written", x, 0},
        {"with a comment that names the end", std::string(x).insert(hundredth, "# END COMPONENTS is next\n"),
         0},
        {"cut at 200,000 bytes", cut,
         std::size_t(std::count(cut.begin(), cut.end(), '\n')) + (cut.back() != '\n')},
        {"without END COMPONENTS", std::string(x).erase(x.find("END COMPONENTS\n"), 15),
         std::size_t(std::count(x.begin(), x.end(), '\n'))},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        write("in.def", c.def);
        // Removed so that the existence check after a refusal concerns this run only.
        std::filesystem::remove(D + "/y.def");
        Result r = run("--aux " + aux + " --flow '' --def-in " + D + "/in.def --def-out " + D + "/y.def");
        if (c.line == 0) {
            ASSERT_EQ(r.status, 0) << r.err;
            std::string const y = slurp(D + "/y.def");
            EXPECT_TRUE(componentsOf(y) == names);
            EXPECT_TRUE(endsTheDesign(y));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "placer: " + D + "/in.def:" + std::to_string(c.line) + ": " + ends + "\n");
            EXPECT_FALSE(std::filesystem::exists(D + "/y.def"));
        }
    }
}

// The set's stem is cut only from the file name: a stem cut at the last dot of the whole path
// would put run.aux and the rest beside the folder.
TEST_F(PlacerOutput, ADotInAFolderNameIsNoExtension) {
    std::filesystem::create_directory(m_dir + "/run.v1");
    auto const before = files();
    Result r = place("--out " + m_dir + "/run.v1/result");
    ASSERT_EQ(r.status, 0) << r.err;
    auto after = files();
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route"}) {
        // erase returns 1 only for a path that exists, and after all eight are removed the listing
        // must match the earlier one.
        EXPECT_EQ(after.erase(std::string("run.v1/result.") + ext), 1u) << ext;
    }
    EXPECT_TRUE(after == before);  // nothing beside the folder
    // The .aux names its files without their folder.
    EXPECT_NE(slurp(m_dir + "/run.v1/result.aux").find(" result.nodes "), std::string::npos);
}

// "my run#1" holds a blank and '#', which a set name may not; the folder is allowed because the
// .aux never lists it.
TEST_F(PlacerOutput, AFolderMayHoldWhatTheSetsNameMayNot) {
    // The .aux lists the set's files without their folder.
    std::filesystem::create_directory(m_dir + "/my run#1");
    Result r = place("--out '" + m_dir + "/my run#1/r.pl'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The written set must also read back from that folder.
    Result again = run("--aux '" + m_dir + "/my run#1/r.aux' --flow ''");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(PlacerOutput, AFullDiskIsAFailureThatNamesTheFile) {
    for (char const* option : {"--def-out", "--html"}) {
        auto const before = files();
        // /dev/full opens but every write fails with ENOSPC; the error must name it, and no file
        // may appear in the test folder.
        Result r = place(std::string(option) + " /dev/full");
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "placer: cannot write /dev/full: No space left on device\n") << option;
        EXPECT_TRUE(files() == before) << option;
    }
    // One output that fails does not cost the others.
    Result r = place("--def-out /dev/full --html " + m_dir + "/r.html --out " + m_dir + "/r.pl");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "placer: cannot write /dev/full: No space left on device\n");
    EXPECT_EQ(slurp(m_dir + "/r.html").rfind("<html>\n", 0), 0u);
    EXPECT_EQ(slurp(m_dir + "/r.pl").rfind("UCLA pl 1.0\n", 0), 0u);
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(PlacerOutput, AFailureHalfWayThroughTheSetKeepsTheOldSet) {
    // A design whose .nets (about 150 kB) exceeds a 64 kB file-size limit that the other files and the
    // console output stay within.
    ASSERT_EQ(runCommand(std::string(GENDESIGN_BIN) + " --out " + m_dir + "/g --cells 2000", "gen").status,
              0);
    // An old set under every name the run would write.
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "pl", "route"})
        write(std::string("r.") + ext, "old\n");
    auto const before = files();
    // The limit is set in the shell before exec, so the placer runs under it.
    Result r = runCommand("ulimit -f 128; exec " + std::string(PLACER_BIN) + " --aux " + m_dir +
                          "/g/gen.aux --flow '' --out " + m_dir + "/r.pl");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "placer: cannot write " + m_dir + "/r.nets: File too large\n");
    // Unchanged listing: the set was not half replaced, its old files survive, and nothing staged
    // remains.
    EXPECT_TRUE(files() == before);
}

TEST_F(PlacerOutput, AReadOnlyFileIsNotReplaced) {
    // Permission bits do not stop root, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
    write("r.def", "old\n");
    ASSERT_EQ(chmod((m_dir + "/r.def").c_str(), 0444), 0);
    Result r = place("--def-out " + m_dir + "/r.def");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "placer: cannot write " + m_dir + "/r.def: Permission denied\n");
    // The refused run leaves the old contents in place.
    EXPECT_EQ(slurp(m_dir + "/r.def"), "old\n");
}

}  // namespace
