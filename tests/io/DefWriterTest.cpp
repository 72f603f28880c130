/*
 * Checks the DEF writer's two outputs: a minimal DEF built from a version, a design name and a
 * range of components, and a copy of an input DEF in which the ROW lines and the COMPONENTS
 * section are replaced by the database's rows and cells. Each fixture test builds a small PlaceDB
 * in SetUp, runs a DefWriter with stdout captured, and compares both the written file and the
 * printed messages byte for byte. Inputs that would give a broken copy are checked to leave no
 * output file at all. Failures after a successful open are read back through writeFailure. A
 * benchmark test builds its expected copy line by line from the input file itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "tests/io/IoTestFiles.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/io/DefWriter.h"

namespace vexa {
namespace {

using test::readText;
using test::ScratchDir;
using test::writeText;

// Two rows and a zero-height third one (its y step is 0), a cell with a master and a fixed cell without one.
class DefWriterTest : public ::testing::Test {
protected:
    // Site width is 10 and row height is 100. kRow0 and kRow1 show what the builder's two rows
    // become: x 20, 100 sites of 10, orientations N and FS, named row0 and row1 on site core.
    void SetUp() override {
        test::DesignBuilder b(10, 100);
        b.rows(2, 100, 20, 0);
        PlaceDB& db = b.db();
        // This row is added straight to the database with a box of no height, so kRow2 expects
        // STEP 10 0. Its own name and site, flat and io, show that a copy writes each row's name
        // and site as the database holds them.
        db.addRow(Box<int>(0, 300, 1000, 300), Orient(OrientEnum::FN), 10, "flat", "io");
        unsigned c0 = b.cell("c0", 30, 100, 20, 100);
        b.fixed("f0", 100, 0, 20, 100);
        Macro inv;
        inv.name = "INV";
        // Only c0 gets a master, INV, and kComponents shows it in the master column. f0 has none
        // and is written with its own name there.
        db.setNodeMacro(c0, db.addMacro(inv));
        m_db = b.finish();
        // This is set on the finished database, after finish(), so the FS that kComponents expects
        // for c0 comes from this call.
        m_db.node(c0).setOrient(OrientEnum::FS);
    }

    // Writes the input as in.def, copies it to out.def with every node, and keeps what was printed
    // in m_out for warning checks. The EXPECT_TRUE inside makes any refused copy fail the calling
    // test, so only inputs that are meant to copy go through here.
    std::string copy(std::string const& input) {
        writeText(m_dir.file("in.def"), input);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(DefWriter(m_db).write(m_dir.file("out.def"), m_dir.file("in.def"), m_db.nodes().begin(),
                                          m_db.nodes().end()));
        m_out = testing::internal::GetCapturedStdout();
        return readText(m_dir.file("out.def"));
    }

    PlaceDB m_db;
    ScratchDir m_dir;
    std::string m_out;
};

// Each component line gives the node's lower-left corner: c0 is PLACED at (30, 100) with FS, and
// f0 is FIXED at (100, 0) with N.
std::string const kComponents =
    "COMPONENTS 2 ;\n"
    "  - c0 INV\n"
    "    + PLACED ( 30 100 ) FS ;\n"
    "  - f0 f0\n"
    "    + FIXED ( 100 0 ) N ;\n"
    "END COMPONENTS\n";
std::string const kRow0 = "ROW row0 core 20 0 N DO 100 BY 1 STEP 10 100 ;\n";
std::string const kRow1 = "ROW row1 core 20 100 FS DO 100 BY 1 STEP 10 100 ;\n";
std::string const kRow2 = "ROW flat io 0 300 FN DO 100 BY 1 STEP 10 0 ;\n";

// The minimal DEF holds VERSION, DESIGN, a blank line, the components and another blank line. Its
// last line, END DESIGN, has no line end.
TEST_F(DefWriterTest, SimpleDefHoldsVersionDesignAndComponents) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DefWriter(m_db).writeSimple(m_dir.file("s.def"), "5.8", "top", m_db.nodes().begin(),
                                            m_db.nodes().end()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(I) writing placement to " + m_dir.file("s.def") + "\n");
    EXPECT_EQ(readText(m_dir.file("s.def")),
              "VERSION 5.8 ;\nDESIGN top ;\n\n" + kComponents + "\nEND DESIGN");
}

TEST_F(DefWriterTest, AFinerDatabaseUnitIsStatedAndAnInputDefIsNotCopied) {
    // Read from files in thousandths: DEF holds whole numbers, so the minimal DEF states its units.
    m_db.setDesignName("top");
    // Three decimals make the minimal DEF add a UNITS line of 10^3 = 1000 database units per
    // micron.
    m_db.setUnitDecimals(3);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DefWriter(m_db).writeSimple(m_dir.file("s.def"), "5.8", "top", m_db.nodes().begin(),
                                            m_db.nodes().end()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        readText(m_dir.file("s.def")),
        "VERSION 5.8 ;\nDESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\n\n" + kComponents + "\nEND DESIGN");

    // A copy keeps the input's units, which cannot hold thousandths of them.
    EXPECT_EQ(
        DefWriter::whyNoCopy(m_db),
        "a copy of an input DEF keeps its whole units, and the files of top give sizes or rows that need 0.001 of "
        "their unit (a minimal DEF states UNITS DISTANCE MICRONS 1000 instead)");
    // Even a short, well-formed input is refused while the unit is finer than whole, and the error
    // carries the reason that whyNoCopy gives.
    writeText(m_dir.file("in.def"), "VERSION 5.8 ;\nROW r core 0 0 N DO 1 BY 1 STEP 1 0 ;\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DefWriter(m_db).write(m_dir.file("out.def"), m_dir.file("in.def"), m_db.nodes().begin(),
                                       m_db.nodes().end()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(E) cannot write " + m_dir.file("out.def") + ": a copy of an input DEF"),
              std::string::npos)
        << out;
    // The refusal comes before the output is opened, so no file is left behind.
    EXPECT_FALSE(test::exists(m_dir.file("out.def")));
    // With whole units again, whyNoCopy returns an empty reason, which marks a copy as allowed.
    m_db.setUnitDecimals(0);
    EXPECT_EQ(DefWriter::whyNoCopy(m_db), "");
}

// begin equal to end gives no components, yet the section is still written with a count of 0.
TEST_F(DefWriterTest, EmptyRangeWritesACountOfZero) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DefWriter(m_db).writeSimple(m_dir.file("s.def"), "5.8", "top", m_db.nodes().end(),
                                            m_db.nodes().end()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(m_dir.file("s.def")),
              "VERSION 5.8 ;\nDESIGN top ;\n\nCOMPONENTS 0 ;\nEND COMPONENTS\n\nEND DESIGN");
}

// The cases trace these rules. A ROW line starting in the first column outside the section is
// replaced by the next database row, in order. An indented ROW line is kept. The whole COMPONENTS
// section, with any ROW line or comment inside it, becomes kComponents. Text after END COMPONENTS
// on the same line is kept on a line of its own. In each case the output ends with a line end,
// even where the input's END DESIGN had none.
TEST_F(DefWriterTest, CopyReplacesRowsAndComponentsSections) {
    struct {
        char const* what;
        std::string input;
        std::string expected;
    } const cases[] = {
        {"rows and one section",
         "VERSION 5.7 ;\nROW a s 0 0 N DO 1 BY 1 STEP 1 0 ;\n\nCOMPONENTS 1 ;\n  - x y\n    + PLACED ( 0 0 ) "
         "N ;\n"
         "END COMPONENTS\nEND DESIGN\n",
         "VERSION 5.7 ;\n" + kRow0 + "\n" + kComponents + "END DESIGN\n"},
        {"no components section, last line without a line end", "ROW a\nROW b\nROW c\nEND DESIGN",
         kRow0 + kRow1 + kRow2 + "END DESIGN\n"},
        {"indented ROW and a ROW inside the section",
         "  ROW keep\nCOMPONENTS 0 ;\nROW dropped\nEND COMPONENTS\nROW a\nEND DESIGN\n",
         "  ROW keep\n" + kComponents + kRow0 + "END DESIGN\n"},
        // Comments go with the lines they stand on: those outside the section are kept, those inside go.
        {"comments inside and outside the section",
         "# made by hand\nROW a ; # first row\nCOMPONENTS 1 ; # one\n# END COMPONENTS is next\n- x y ;\n"
         "END COMPONENTS # done\n#ROW b\nEND DESIGN # end\n",
         "# made by hand\n" + kRow0 + kComponents + "#ROW b\nEND DESIGN # end\n"},
        {"the last component and END COMPONENTS on one line",
         "ROW a\nCOMPONENTS 1 ;\n- x y + FIXED ( 1582 1524 ) FW ; END COMPONENTS\nEND DESIGN\n",
         kRow0 + kComponents + "END DESIGN\n"},
        {"END COMPONENTS and END DESIGN on the last component's line",
         "COMPONENTS 1 ;\n- x y + FIXED ( 1582 1524 ) FW ; END COMPONENTS END DESIGN",
         kComponents + "END DESIGN\n"},
        {"a section on one line with more of the design after it",
         "COMPONENTS 1 ; - x y ; END COMPONENTS   NETS 0 ; END NETS # nets\nEND DESIGN\n",
         kComponents + "NETS 0 ; END NETS # nets\nEND DESIGN\n"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(copy(c.input), c.expected) << c.what;
        // Fewer ROW lines than database rows draws no warning: the first case has one ROW line for
        // three rows, and only kRow0 is written.
        EXPECT_EQ(m_out.find("(W)"), std::string::npos) << c.what;
    }
}

// An input whose copy would not hold each component once and end with END DESIGN is not copied: the
// output is not even opened.
TEST_F(DefWriterTest, AnInputThatWouldGiveABrokenCopyIsRefused) {
    // Each case breaks one rule the copy needs: the section ends, there is only one section, its
    // END COMPONENTS is not inside a comment, and END DESIGN follows it. The line named is where
    // the reading stopped, which is the file's last line for an unended section or a missing END
    // DESIGN.
    struct {
        char const* what;
        std::string input;
        char const* error;  // after "(E) cannot copy <in>:"
    } const cases[] = {
        {"a section that never ends", "ROW a\nCOMPONENTS 1 ;\n- x y ;\nROW z\nEND DESIGN\n",
         "5: the file ends inside the COMPONENTS section begun at line 2, before its END COMPONENTS"},
        {"two sections", "COMPONENTS 1 ;\n- x\nEND COMPONENTS\nPINS 0 ;\nCOMPONENTS 0 ;\nEND COMPONENTS\n",
         "5: a second COMPONENTS section begins here (the first at line 1): a copy would hold the components "
         "twice"},
        {"an end named in a comment only", "COMPONENTS 1 ;\n# END COMPONENTS is next\n- x y ;\nEND DESIGN\n",
         "4: the file ends inside the COMPONENTS section begun at line 1, before its END COMPONENTS"},
        {"cut after the section", "COMPONENTS 1 ;\n- x y ;\nEND COMPONENTS\n",
         "3: the file ends without END DESIGN after its COMPONENTS section"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(m_dir.file("in.def"), c.input);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(DefWriter(m_db).write(m_dir.file("out.def"), m_dir.file("in.def"), m_db.nodes().begin(),
                                           m_db.nodes().end()));
        // The info line is printed before the input is checked, but the check still comes before
        // the output is created.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "(I) writing placement to " +
                                                              m_dir.file("out.def") + "\n(E) cannot copy " +
                                                              m_dir.file("in.def") + ":" + c.error + "\n");
        EXPECT_FALSE(test::exists(m_dir.file("out.def")));
    }
}

// Rows are matched to ROW lines in order. The two lines beyond the three database rows are copied
// as they are, with one warning for both.
TEST_F(DefWriterTest, SurplusRowLinesAreCopiedWithOneWarning) {
    std::string out = copy("ROW a\nROW b\nROW c\nROW d\nROW e\nEND DESIGN\n");
    EXPECT_EQ(out, kRow0 + kRow1 + kRow2 + "ROW d\nROW e\nEND DESIGN\n");
    EXPECT_EQ(m_out, "(I) writing placement to " + m_dir.file("out.def") + "\n(W) " + m_dir.file("in.def") +
                         " has more ROW lines than the 3 rows of the design; copying the rest unchanged\n");
}

// Input and output are the same path, yet the input's VERSION line survives. So the input must be
// read before the output truncates the file.
TEST_F(DefWriterTest, CopyOverItsOwnInputKeepsTheRest) {
    std::string path = m_dir.file("same.def");
    writeText(path, "VERSION 5.7 ;\nROW a\nCOMPONENTS 1 ;\n- x y ;\nEND COMPONENTS\nEND DESIGN\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DefWriter(m_db).write(path, path, m_db.nodes().begin(), m_db.nodes().end()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(path), "VERSION 5.7 ;\n" + kRow0 + kComponents + "END DESIGN\n");
}

// Three failures are covered: an output in a missing folder for the minimal writer, an input that
// cannot be read, and an output that cannot be opened for the copy. The two writers word their
// open errors differently, and a failed read leaves no output file.
TEST_F(DefWriterTest, FilesThatCannotBeOpened) {
    DefWriter w(m_db);
    std::string missing = m_dir.file("none/x.def");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.writeSimple(missing, "5.8", "top", m_db.nodes().begin(), m_db.nodes().end()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(I) writing placement to " + missing + "\n(E) failed to open " + missing + " for write\n");

    std::string out = m_dir.file("out.def");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.write(out, missing, m_db.nodes().begin(), m_db.nodes().end()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(I) writing placement to " + out + "\n(E) unable to open " + missing + " for read\n");
    EXPECT_FALSE(test::exists(out));

    writeText(m_dir.file("in.def"), "END DESIGN\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.write(missing, m_dir.file("in.def"), m_db.nodes().begin(), m_db.nodes().end()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(I) writing placement to " + missing + "\n(E) unable to open " + missing + " for write\n");
}

// On Linux, /dev/full opens for writing but every write to it fails with ENOSPC. This lets both
// writers reach a failure after a successful open.
TEST_F(DefWriterTest, AWriteThatFailsAfterTheOpenIsRecordedWithItsCause) {
    writeText(m_dir.file("in.def"), "VERSION 5.7 ;\nEND DESIGN\n");
    struct {
        char const* what;
        bool copy;
    } const cases[] = {{"minimal", false}, {"copy", true}};
    for (auto const& c : cases) {
        DefWriter w(m_db);
        testing::internal::CaptureStdout();
        // The writers' results stay those of an output that could be opened.
        EXPECT_TRUE(c.copy
                        ? w.write("/dev/full", m_dir.file("in.def"), m_db.nodes().begin(), m_db.nodes().end())
                        : w.writeSimple("/dev/full", "5.8", "top", m_db.nodes().begin(), m_db.nodes().end()))
            << c.what;
        testing::internal::GetCapturedStdout();
        // The failure is kept on the writer object, with the path and the errno value.
        ASSERT_TRUE(w.writeFailure().occurred()) << c.what;
        EXPECT_EQ(w.writeFailure().path(), "/dev/full") << c.what;
        EXPECT_EQ(w.writeFailure().error(), ENOSPC) << c.what;
    }
    // A fresh writer to an ordinary file records no failure, because the record belongs to each
    // DefWriter object.
    DefWriter ok(m_db);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ok.writeSimple(m_dir.file("ok.def"), "5.8", "top", m_db.nodes().begin(), m_db.nodes().end()));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok.writeFailure().occurred());
}

// Splits text on '\n' with getline. A last line without a line end is still returned, and a final
// line end adds no empty entry.
std::vector<std::string> lines(std::string const& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The database rebuilds the benchmark's 23 rows bottom-up: 202 sites each, 380 wide and 3420 high,
// with N on even rows and FS on odd ones.
TEST(DefWriterBenchmark, CopyOfSimplePlacedDef) {
    VEXA_REQUIRE_BENCHMARK(input, "def/simple.placed.def");
    // The design of simple.placed.def with alternating row orientations and its cells moved.
    PlaceDB db;
    db.setSiteWidth(380);
    db.setRowHeight(3420);
    for (int i = 0; i < 23; ++i)
        db.addRow(Box<int>(0, 3420 * i, 202 * 380, 3420 * (i + 1)),
                  Orient(i % 2 ? OrientEnum::FS : OrientEnum::N), 380, "core_SITE_ROW_" + std::to_string(i),
                  "core");
    struct {
        char const* name;
        char const* master;
        int x, y;
    } const cells[] = {{"g0", "bf01f01", 760, 0},
                       {"g1", "in01f01", 5320, 3420},
                       {"g2", "in01f01", 41420, 75240},
                       {"g3", "no03f01", 6080, 71820},
                       {"l1", "ms00f20", 0, 68400}};
    for (auto const& c : cells) {
        // Each cell is one row high and two sites wide, movable, and has its own macro named after
        // its master.
        unsigned id = db.addNode(c.name, c.x, c.y, 760, 3420, PlaceDB::NodeKind::MOVABLE);
        Macro m;
        m.name = c.master;
        db.setNodeMacro(id, db.addMacro(m));
    }
    db.finalize();
    ScratchDir dir;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DefWriter(db).write(dir.file("out.def"), input, db.nodes().begin(), db.nodes().end()));
    testing::internal::GetCapturedStdout();

    // The expected text is built from the input itself. Lines outside the COMPONENTS section are
    // kept. The section is replaced, at its END COMPONENTS line, by the five cells as PLACED with
    // N. Every ROW line outside it becomes the next database row.
    std::string expected;
    unsigned row = 0;
    bool skipping = false;
    for (std::string const& l : lines(readText(input))) {
        // These are exact line matches: the input's section must open with 'COMPONENTS 5 ;' and
        // close with a bare 'END COMPONENTS'.
        if (l == "COMPONENTS 5 ;") {
            skipping = true;
        } else if (l == "END COMPONENTS") {
            skipping = false;
            expected += "COMPONENTS 5 ;\n";
            for (auto const& c : cells)
                expected += std::string("  - ") + c.name + " " + c.master + "\n    + PLACED ( " +
                            std::to_string(c.x) + " " + std::to_string(c.y) + " ) N ;\n";
            expected += "END COMPONENTS\n";
        } else if (!skipping && l.compare(0, 4, "ROW ") == 0) {
            expected += "ROW core_SITE_ROW_" + std::to_string(row) + " core 0 " + std::to_string(3420 * row) +
                        (row % 2 ? " FS" : " N") + " DO 202 BY 1 STEP 380 3420 ;\n";
            ++row;
        } else if (!skipping) {
            expected += l + "\n";
        }
    }
    // The input must hold exactly one ROW line per database row for the expectation to match.
    EXPECT_EQ(row, 23u);
    std::string out = readText(dir.file("out.def"));
    EXPECT_EQ(out, expected);
    // Spot checks that the die area, a net and an FS row survive, and that g0's new component
    // lines are there.
    for (char const* kept : {"DIEAREA ( 0 0 ) ( 76760 78660 ) ;\n", "    - n3 ( l1 o ) ( g0 a ) ( g3 a ) ;\n",
                             "ROW core_SITE_ROW_1 core 0 3420 FS DO 202 BY 1 STEP 380 3420 ;\n",
                             "  - g0 bf01f01\n    + PLACED ( 760 0 ) N ;\n"})
        EXPECT_NE(out.find(kept), std::string::npos) << kept;
    // The pair ( 380 75240 ) is not a position the database holds, so it must not appear anywhere
    // in the copy.
    EXPECT_EQ(out.find("( 380 75240 )"), std::string::npos);
}

}  // namespace
}  // namespace vexa
