#include <gtest/gtest.h>

#include "tests/io/IoTestFiles.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/io/DefSizeParser.h"

namespace vexa {
namespace {

using test::ScratchDir;
using test::writeText;

// Site 10, row 100: a one-row cell "a" of 3 sites and a two-row cell "b" of 2 sites.
class DefSizeParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::DesignBuilder b(10, 100);
        b.rows(4, 50);
        m_a = b.cell("a", 0, 0, 30, 100);
        m_b = b.cell("b", 50, 100, 20, 200);
        m_db = b.finish();
    }

    /// Applies `text` and returns what was printed.
    std::string apply(std::string const& text, bool expected = true) {
        writeText(m_dir.file("sizes.txt"), text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(DefSizeParser::read(m_db, m_dir.file("sizes.txt")), expected);
        return testing::internal::GetCapturedStdout();
    }

    PlaceDB m_db;
    ScratchDir m_dir;
    unsigned m_a = 0, m_b = 0;
};

TEST_F(DefSizeParserTest, ResizesKeepingTheLowerLeftCorner) {
    ASSERT_NE(m_db.node(m_b).multiRowAttr(), 0);
    EXPECT_EQ(apply("a 5 1\nb 2 1\n"), "(I) # changes occur to cell sizes: 2\n");
    Node const& a = m_db.node(m_a);
    EXPECT_EQ(a.xl(), 0);
    EXPECT_EQ(a.yl(), 0);
    EXPECT_EQ(a.xh(), 50);
    EXPECT_EQ(a.yh(), 100);
    // Two rows down to one: the top edge comes down by a row height and the cell is a single-row cell.
    Node const& b = m_db.node(m_b);
    EXPECT_EQ(b.xl(), 50);
    EXPECT_EQ(b.yl(), 100);
    EXPECT_EQ(b.xh(), 70);
    EXPECT_EQ(b.yh(), 200);
    EXPECT_EQ(b.multiRowAttr(), 0);
}

TEST_F(DefSizeParserTest, CountsOnlyRealChanges) {
    struct {
        char const* text;
        unsigned changes;
    } const cases[] = {
        {"", 0},
        {"a 3 1", 0},             // its present size
        {"a 4 1 a 4 1\n", 1},     // the second entry repeats the first
        {"a\t4\n1\n\nb 2 3", 2},  // line breaks only separate tokens
    };
    for (auto const& c : cases) {
        SetUp();
        EXPECT_EQ(apply(c.text), "(I) # changes occur to cell sizes: " + std::to_string(c.changes) + "\n")
            << c.text;
    }
}

TEST_F(DefSizeParserTest, UnchangedSizeStillDerivesTheMultiRowAttribute) {
    m_db.node(m_a).setMultiRowAttr(3);
    m_db.node(m_b).setMultiRowAttr(0);
    apply("a 3 1 b 2 2");
    EXPECT_EQ(m_db.node(m_a).multiRowAttr(), 0);
    EXPECT_NE(m_db.node(m_b).multiRowAttr(), 0);
}

TEST_F(DefSizeParserTest, IncompleteTripleEndsTheReading) {
    for (char const* text : {"a 5 2 b 1", "a 5 2 b x 1", "a 5 2 b 1 y"}) {
        SetUp();
        EXPECT_EQ(apply(text), "(I) # changes occur to cell sizes: 1\n") << text;
        EXPECT_EQ(m_db.node(m_a).xh(), 50) << text;
        EXPECT_EQ(m_db.node(m_a).yh(), 200) << text;
        EXPECT_EQ(m_db.node(m_b).width(), 20) << text;
        EXPECT_EQ(m_db.node(m_b).height(), 200) << text;
    }
}

TEST_F(DefSizeParserTest, UnknownCellIsSkippedWithAWarning) {
    std::size_t names = m_db.nodeName2Id().size();
    EXPECT_EQ(apply("ghost 9 9 a 1 1"), "(W) cell ghost of " + m_dir.file("sizes.txt") +
                                            " is not in the design; entry skipped\n"
                                            "(I) # changes occur to cell sizes: 1\n");
    EXPECT_EQ(m_db.nodeName2Id().size(), names);
    EXPECT_EQ(m_db.nodeId("ghost"), 4294967295u);
    EXPECT_EQ(m_db.node(m_a).width(), 10);
}

// The warning shows both names as every message does: printable UTF-8 as it is, other bytes as \xNN, a long
// name cut.
TEST_F(DefSizeParserTest, TheWarningShowsTheNamesEscaped) {
    std::string const file = m_dir.file("sizes\x1b[2J\xff\xc3\xa9.txt");
    writeText(file, "gh\x1b]0;x\x07ost 1 1\n\xff\xc3\xa9 1 1\n" + std::string(50, 'n') + " 1 1\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DefSizeParser::read(m_db, file));
    std::string const shownFile = m_dir.file("sizes\\x1b[2J\\xff\xc3\xa9.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(W) cell gh\\x1b]0;x\\x07ost of " + shownFile + " is not in the design; entry skipped\n" +
                  "(W) cell \\xff\xc3\xa9 of " + shownFile + " is not in the design; entry skipped\n" +
                  "(W) cell " + std::string(40, 'n') + "... of " + shownFile +
                  " is not in the design; entry skipped\n(I) # changes occur to cell sizes: 0\n");
}

TEST_F(DefSizeParserTest, ZeroAndNegativeSizesAreApplied) {
    apply("a 0 1 b -1 1");
    EXPECT_EQ(m_db.node(m_a).width(), 0);
    EXPECT_EQ(m_db.node(m_b).xl(), 50);
    EXPECT_EQ(m_db.node(m_b).xh(), 40);
}

// What the placer refuses before it applies a file: each broken entry is named with its line, so that
// nothing is applied from a file that would give a cell no size or one its coordinates cannot hold.
TEST_F(DefSizeParserTest, CheckNamesTheLineOfTheFirstBrokenEntry) {
    struct {
        char const* text;
        char const* error;  // after "<file>:"; empty: the file passes
    } const cases[] = {
        {"a 5 1\nb 2 2\n", ""},
        {"", ""},
        {"ghost 9 9\n", ""},  // not in the design: read() skips it with a warning
        {"a 1 1\nb 0 1\n", "2: the width of 'b' must be at least 1, not 0"},
        {"a 1 -2", "1: the height of 'a' must be at least 1, not -2"},
        {"a 1 1\n\nb 2", "3: the entry of 'b' ends before its height"},
        {"a", "1: the entry of 'a' ends before its width"},
        {"a 4.5 1", "1: the width of 'a' is not a whole number: '4.5'"},
        {"a 2 1x", "1: the height of 'a' is not a whole number: '1x'"},
        // Whole numbers beyond 32 bits, on either side and beyond what strtol holds.
        {"a 3000000000 1",
         "1: the width of 'a', '3000000000', is out of range: it takes a whole number of sites from 1 to "
         "2147483647"},
        {"a 1 -3000000000",
         "1: the height of 'a', '-3000000000', is out of range: it takes a whole number of rows from 1 to "
         "2147483647"},
        {"a 99999999999999999999 1",
         "1: the width of 'a', '99999999999999999999', is out of range: it takes a whole number of sites "
         "from "
         "1 to 2147483647"},
        {"a 2147483648x 1", "1: the width of 'a' is not a whole number: '2147483648x'"},
        {"a 300000000 1", "1: the size of 'a' leaves the coordinate range at its position"},
        {"a\x1b[2J 0 1", "1: the width of 'a\\x1b[2J' must be at least 1, not 0"},
    };
    for (auto const& c : cases) {
        writeText(m_dir.file("sizes.txt"), c.text);
        std::string error;
        bool ok = DefSizeParser::check(m_db, m_dir.file("sizes.txt"), error);
        if (*c.error == '\0') {
            EXPECT_TRUE(ok) << c.text << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(error, m_dir.file("sizes.txt") + ":" + c.error) << c.text;
        }
        EXPECT_EQ(m_db.node(m_a).width(), 30) << "check changes nothing";
    }
}

TEST_F(DefSizeParserTest, CheckRefusesWhatIsNotARegularFile) {
    std::string error;
    EXPECT_FALSE(DefSizeParser::check(m_db, m_dir.path(), error));
    EXPECT_EQ(error, m_dir.path() + ": cannot open file (Is a directory)");
    EXPECT_FALSE(DefSizeParser::check(m_db, "/dev/zero", error));
    EXPECT_EQ(error, "/dev/zero: cannot open file (not a regular file)");
    EXPECT_FALSE(DefSizeParser::check(m_db, m_dir.file("none.txt"), error));
    EXPECT_EQ(error, m_dir.file("none.txt") + ": cannot open file (No such file or directory)");
}

TEST_F(DefSizeParserTest, MissingFileChangesNothingSilently) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DefSizeParser::read(m_db, m_dir.file("none.txt")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_db.node(m_a).width(), 30);
}

}  // namespace
}  // namespace vexa
