/*
 * Checks the text that BookShelfWriter writes, byte for byte, from a small fixed design: which
 * files a full write produces and in what order, the content of each, scaling of lengths when the
 * database unit is finer, rounding of the route grid, base names, and behaviour on failure. The
 * fixture builds the design in SetUp and each test writes into its own scratch directory and reads
 * files back with readText. Two kinds of failure are kept apart: a file that cannot be opened
 * makes writeAll stop and return false, while a write failing after the open is recorded in
 * writeFailure and the remaining files are still written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/io/IoTestFiles.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/io/BookshelfWriter.h"

namespace vexa {
namespace {

using test::readText;
using test::ScratchDir;

// Three rows (the last one not a whole number of sites), two movable cells on opposite sides of the origin,
// a fixed cell, a dummy-fixed cell and a fixed I/O pin; one output pin.
class BookshelfWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::DesignBuilder b(10, 100);
        b.rows(2, 300);
        PlaceDB& db = b.db();
        // The third row is 2995 wide with a site step of 10, so it holds 299.5 sites and is
        // written with 299.
        db.addRow(Box<int>(0, 200, 2995, 300), Orient(OrientEnum::N), 10, "odd", "core");
        unsigned c0 = b.cell("c0", 0, 0, 5, 7);
        unsigned f0 = b.fixed("f0", 100, 0, 20, 100);
        // c1 sits at negative coordinates, to see that signs survive in .pl and in centre offsets.
        unsigned c1 = b.cell("c1", -5, -7, 5, 7);
        // d0 is made as a movable cell and turned dummy-fixed after finish; the expected files
        // list it with the cells in .nodes and .pl but as a blockage in .route.
        unsigned d0 = b.cell("d0", 200, 100, 10, 100);
        unsigned p0 = b.iopin("p0", 3000, 50);
        unsigned n0 = db.addNet("n0");
        db.addPin(c0, n0, Point<int>(0, 0), PinDirection::OUTPUT);
        db.addPin(f0, n0, Point<int>(10, 50));
        // Pins are given as node, x offset and y offset.
        b.net("n1", {{int(c1), 0, 0}, {int(p0), 0, 0}});
        // A 3000 by 1800 die with tiles of 900 gives the 4 by 2 grid expected in .route.
        db.setDieArea(Box<int>(0, 0, 3000, 1800));
        // The builder is local, so the finished design is copied into m_db by this assignment.
        m_db = b.finish();
        m_db.node(d0).setStatus(PlaceStatusEnum::DUMMY_FIXED);
        m_db.node(d0).setOrient(OrientEnum::FS);
    }

    PlaceDB m_db;
    ScratchDir m_dir;
};

TEST_F(BookshelfWriterTest, WritesEveryFileOfTheSet) {
    BookShelfWriter w(m_db);
    testing::internal::CaptureStdout();
    // The expected output below has no trace of the second argument.
    EXPECT_TRUE(w.writeAll(m_dir.file("design.pl"), "ignored"));
    std::string out = testing::internal::GetCapturedStdout();
    std::string base = m_dir.file("design");
    // The order of the set: aux, nodes, nets, wts, scl, shapes, pl, route.
    EXPECT_EQ(out, "(I) writing placement to " + base + ".aux\n(I) writing placement to " + base +
                       ".nodes\n(I) writing placement to " + base + ".nets\n(I) writing placement to " +
                       base + ".wts\n(I) writing placement to " + base + ".scl\n(I) writing placement to " +
                       base + ".shapes\n(I) writing placement to " + base + ".pl\n(I) writing placement to " +
                       base + ".route\n");

    EXPECT_EQ(readText(base + ".aux"),
              "RowBasedPlacement : design.nodes design.nets design.wts design.pl design.scl design.shapes "
              "design.route");
    // NumTerminals counts only f0 and p0, not the dummy-fixed d0; the terminal lines come after
    // all cells, with p0 before f0.
    EXPECT_EQ(readText(base + ".nodes"),
              "UCLA nodes 1.0\n\n"
              "NumNodes : 5\nNumTerminals : 2\n\n"
              "c0 5 7\nc1 5 7\nd0 10 100\n"
              "p0 0 0 terminal_NI\n"
              "f0 20 100 terminal\n");
    // Centre offsets: the cell at (-5, -7) has its centre at (-3, -4), so its corner pin stays (-2, -3).
    EXPECT_EQ(readText(base + ".nets"),
              "UCLA nets 1.0\n\n"
              "NumNets : 2\nNumPins : 4\n\n"
              "NetDegree : 2 n0\n"
              "    c0 O : -2 -3\n"
              "    f0 I : 0 0\n"
              "NetDegree : 2 n1\n"
              "    c1 I : -2 -3\n"
              "    p0 I : 0 0\n");
    EXPECT_EQ(readText(base + ".wts"), "UCLA wts 1.0\n\n");
    EXPECT_EQ(readText(base + ".shapes"), "shapes 1.0\n\nNumNonRectangularNodes : 0\n");
    std::string scl = "UCLA scl 1.0\n\nNumRows : 3\n\n";
    struct {
        // Each row as y, site orientation code, subrow origin and site count; the third row shows
        // the truncation from 299.5 sites to 299.
        int y, orient, origin, sites;
    } const rows[] = {{0, 0, 0, 300}, {100, 1, 0, 300}, {200, 0, 0, 299}};
    for (auto const& r : rows) {
        scl += "CoreRow Horizontal\n\tCoordinate : " + std::to_string(r.y) +
               "\n\tHeight : 100\n\tSitewidth : 10\n\tSitespacing : 10\n\tSiteorient : " +
               std::to_string(r.orient) +
               "\n\tSitesymmetry : 1\n\tSubrowOrigin : " + std::to_string(r.origin) +
               " NumSites : " + std::to_string(r.sites) + "\nEnd\n";
    }
    EXPECT_EQ(readText(base + ".scl"), scl);
    // d0 keeps its FS orientation and gets no fixed marker; f0 is marked /FIXED and the I/O pin
    // /FIXED_NI.
    EXPECT_EQ(readText(base + ".pl"),
              "UCLA pl 1.0\n\n"
              "c0 0 0 : N\n"
              "f0 100 0 : N /FIXED\n"
              "c1 -5 -7 : N\n"
              "d0 200 100 : FS\n"
              "p0 3000 50 : N /FIXED_NI\n");
    // Every node that is not movable, the dummy-fixed d0 included, is a blockage node on all four
    // listed layers.
    EXPECT_EQ(readText(base + ".route"),
              "UCLA route 1.0\n\n"
              "Grid : 4 2 6\n"
              "VerticalCapacity : 0 90 0 90 0 90 \n"
              "HorizontalCapacity : 90 0 90 0 90 0 \n"
              "MinWireWidth : 1 1 1 1 2 2 \n"
              "MinWireSpacing : 1 1 1 1 2 2 \n"
              "ViaSpacing : 0 0 0 0 0 0 \n"
              "GridOrigin : 0 0\n"
              "TileSize : 900 900\n"
              "BlockagePorosity : 0\n\n"
              "NumBlockageNodes : 3\n\n"
              "f0 : 4 1 2 3 4 \n"
              "d0 : 4 1 2 3 4 \n"
              "p0 : 4 1 2 3 4 \n");
}

TEST_F(BookshelfWriterTest, AFinerDatabaseUnitIsWrittenBackInTheFilesUnit) {
    // The same design read from files in hundredths: every length and position divided by 100, exactly;
    // counts (sites, tiles, tracks) as they were.
    m_db.setUnitDecimals(2);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(BookShelfWriter(m_db).writeAll(m_dir.file("design.pl")));
    testing::internal::GetCapturedStdout();
    std::string base = m_dir.file("design");
    EXPECT_EQ(readText(base + ".nodes"),
              "UCLA nodes 1.0\n\n"
              "NumNodes : 5\nNumTerminals : 2\n\n"
              "c0 0.05 0.07\nc1 0.05 0.07\nd0 0.1 1\n"
              "p0 0 0 terminal_NI\n"
              "f0 0.2 1 terminal\n");
    EXPECT_NE(readText(base + ".nets").find("    c0 O : -0.02 -0.03\n    f0 I : 0 0\n"), std::string::npos);
    EXPECT_EQ(readText(base + ".pl"),
              "UCLA pl 1.0\n\n"
              "c0 0 0 : N\n"
              "f0 1 0 : N /FIXED\n"
              "c1 -0.05 -0.07 : N\n"
              "d0 2 1 : FS\n"
              "p0 30 0.5 : N /FIXED_NI\n");
    EXPECT_NE(readText(base + ".scl")
                  .find("CoreRow Horizontal\n\tCoordinate : 2\n\tHeight : 1\n\tSitewidth : "
                        "0.1\n\tSitespacing : 0.1\n\tSiteorient : 0\n\tSitesymmetry : "
                        "1\n\tSubrowOrigin : 0 NumSites : 299\nEnd\n"),
              std::string::npos);
    std::string route = readText(base + ".route");
    for (char const* line :
         {"Grid : 4 2 6\n", "VerticalCapacity : 0 90 0 90 0 90 \n", "GridOrigin : 0 0\n", "TileSize : 9 9\n"})
        EXPECT_NE(route.find(line), std::string::npos) << line << route;
}

TEST_F(BookshelfWriterTest, RouteGridRoundsTileCountsUp) {
    struct {
        Box<int> die;
        char const* grid;
    } const cases[] = {
        {Box<int>(0, 0, 2000, 900), "Grid : 3 1 6\n"},       // 2.22 tiles -> 3, exactly 1 -> 1
        {Box<int>(-500, 100, 400, 1001), "Grid : 1 2 6\n"},  // 900 wide is one tile; 901 high needs two
    };
    for (auto const& c : cases) {
        m_db.setDieArea(c.die);
        // writeRoute is given a base and writes r.route; each case overwrites the last.
        ASSERT_TRUE(BookShelfWriter(m_db).writeRoute(m_dir.file("r")));
        std::string text = readText(m_dir.file("r.route"));
        EXPECT_NE(text.find(c.grid), std::string::npos) << text;
        // The grid origin is the die's lower-left corner as given, including a negative x.
        std::string origin =
            "GridOrigin : " + std::to_string(c.die.xl()) + " " + std::to_string(c.die.yl()) + "\n";
        EXPECT_NE(text.find(origin), std::string::npos) << text;
    }
}

TEST(BookshelfWriterBase, DropsOnlyTheLastExtension) {
    struct {
        char const* fileName;
        char const* base;
    } const cases[] = {{"a.b.pl", "a.b"},
                       {"design", "design"},
                       {"out/design.pl", "out/design"},
                       {"dir/sub/design.x", "dir/sub/design"},
                       // A dot in a folder's name is no extension.
                       {"run.v1/result", "run.v1/result"},
                       {"run.v1/result.pl", "run.v1/result"},
                       {"./result", "./result"}};
    // baseName is static and needs no design.
    for (auto const& c : cases) EXPECT_EQ(BookShelfWriter::baseName(c.fileName), c.base) << c.fileName;
}

TEST_F(BookshelfWriterTest, AuxNamesFilesWithoutTheirDirectory) {
    ASSERT_EQ(mkdir(m_dir.file("sub").c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    // Unlike writeAll, which is given the .pl path, writeAux keeps ".design" as part of the base
    // and appends .aux, and the .aux lists its files by bare name.
    EXPECT_TRUE(BookShelfWriter(m_db).writeAux(m_dir.file("sub/my.design")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(m_dir.file("sub/my.design.aux")),
              "RowBasedPlacement : my.design.nodes my.design.nets my.design.wts my.design.pl my.design.scl "
              "my.design.shapes my.design.route");
}

TEST_F(BookshelfWriterTest, WriteProducesOnlyThePlacement) {
    testing::internal::CaptureStdout();
    // write takes the full .pl path and produces that one file only.
    EXPECT_TRUE(BookShelfWriter(m_db).write(m_dir.file("only.pl")));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(test::exists(m_dir.file("only.pl")));
    for (char const* ext : {"aux", "nodes", "nets", "wts", "scl", "shapes", "route"})
        EXPECT_FALSE(test::exists(m_dir.file(std::string("only.") + ext))) << ext;
}

TEST_F(BookshelfWriterTest, UnwritableDirectoryStopsAtTheFirstFile) {
    std::string base = m_dir.file("missing/design");
    BookShelfWriter w(m_db);
    testing::internal::CaptureStdout();
    // Both calls fail at their first open: writeAll does not go past the .aux and write does not
    // go past the .pl, each reporting the open and the failure.
    EXPECT_FALSE(w.writeAll(base + ".pl"));
    EXPECT_FALSE(w.write(base + ".pl"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "(I) writing placement to " + base + ".aux\n(E) unable to open " + base +
                       ".aux for write\n(I) writing placement to " + base + ".pl\n(E) unable to open " +
                       base + ".pl for write\n");
}

TEST_F(BookshelfWriterTest, FailureInTheMiddleKeepsTheEarlierFilesAndWritesNoLaterOne) {
    // A directory in the place of the .nets file cannot be opened for writing, even by root.
    ASSERT_EQ(mkdir(m_dir.file("design.nets").c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BookShelfWriter(m_db).writeAll(m_dir.file("design.pl")));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(E) unable to open " + m_dir.file("design.nets") + " for write\n"),
              std::string::npos);
    // No line mentions .wts, so writeAll did not even start the file after the failed one.
    EXPECT_EQ(out.find(".wts"), std::string::npos);
    EXPECT_TRUE(test::exists(m_dir.file("design.aux")));
    EXPECT_TRUE(test::exists(m_dir.file("design.nodes")));
    for (char const* ext : {"wts", "scl", "shapes", "pl", "route"})
        EXPECT_FALSE(test::exists(m_dir.file(std::string("design.") + ext))) << ext;
}

TEST_F(BookshelfWriterTest, AWriteThatFailsAfterTheOpenIsRecordedWithItsCause) {
    // /dev/full opens, and every write to it fails as on a full disk.
    for (char const* ext : {"nets", "pl"})
        ASSERT_EQ(symlink("/dev/full", m_dir.file(std::string("design.") + ext).c_str()), 0) << ext;
    BookShelfWriter w(m_db);
    EXPECT_FALSE(w.writeFailure().occurred());
    testing::internal::CaptureStdout();
    // writeAll still returns true and reports no error line; the failed writes are only found
    // through writeFailure.
    EXPECT_TRUE(w.writeAll(m_dir.file("design.pl")));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("(E)"), std::string::npos) << out;
    // The first failure is the one kept; the files after it are still written.
    ASSERT_TRUE(w.writeFailure().occurred());
    // .nets is written before .pl, so the nets failure is the first and is the one kept.
    EXPECT_EQ(w.writeFailure().path(), m_dir.file("design.nets"));
    EXPECT_EQ(w.writeFailure().error(), ENOSPC);
    EXPECT_EQ(w.writeFailure().reason(), "No space left on device");
    // route is the last file of the set, so its header shows writing went on past both failures.
    EXPECT_EQ(readText(m_dir.file("design.route")).rfind("UCLA route 1.0\n", 0), 0u);
}

TEST_F(BookshelfWriterTest, AFileThatCannotBeOpenedIsRecordedToo) {
    // An open failure is recorded as well, with the errno of opening a directory for write.
    ASSERT_EQ(mkdir(m_dir.file("design.nodes").c_str(), 0755), 0);
    BookShelfWriter w(m_db);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.writeAll(m_dir.file("design.pl")));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(w.writeFailure().occurred());
    EXPECT_EQ(w.writeFailure().path(), m_dir.file("design.nodes"));
    EXPECT_EQ(w.writeFailure().error(), EISDIR);
}

TEST(BookshelfWriterOrient, NetOffsetsAreTakenInTheUnflippedFrame) {
    test::DesignBuilder b(1, 8);
    b.rows(4, 40);
    // A 6 by 8 cell has its centre at (3, 4), so the pin at (1, 2) is written as -2 -2.
    unsigned c = b.cell("c", 10, 16, 6, 8);
    b.net("n", {{int(c), 1, 2}});
    PlaceDB& db = b.finish();
    // Flipped upside down the pin at (1, 2) sits at (1, 6); the file keeps the unflipped frame's (1, 2).
    db.updateNodePinOffset(db.node(c), Orient(OrientEnum::N), Orient(OrientEnum::FS));
    db.node(c).setOrient(OrientEnum::FS);
    // Flipped upside down in an 8-high cell, y 2 becomes 8 minus 2, which is 6.
    ASSERT_EQ(db.pin(0).offset().y, 6);
    ScratchDir dir;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(BookShelfWriter(db).writeNets(dir.file("o")));
    ASSERT_TRUE(BookShelfWriter(db).write(dir.file("o.pl")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(dir.file("o.nets")),
              "UCLA nets 1.0\n\nNumNets : 1\nNumPins : 1\n\nNetDegree : 1 n\n    c I : -2 -2\n");
    EXPECT_EQ(readText(dir.file("o.pl")), "UCLA pl 1.0\n\nc 10 16 : FS\n");
}

TEST(BookshelfWriterEmpty, DesignWithoutTerminalsListsOnlyMovableCells) {
    test::DesignBuilder b(1, 10);
    b.rows(1, 20);
    b.cell("a", 3, 0, 4, 10);
    PlaceDB& db = b.finish();
    ScratchDir dir;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(BookShelfWriter(db).writeAll(dir.file("t.pl")));
    testing::internal::GetCapturedStdout();
    // With no terminals the count lines still appear, with zero.
    EXPECT_EQ(readText(dir.file("t.nodes")), "UCLA nodes 1.0\n\nNumNodes : 1\nNumTerminals : 0\n\na 4 10\n");
    EXPECT_EQ(readText(dir.file("t.nets")), "UCLA nets 1.0\n\nNumNets : 0\nNumPins : 0\n\n");
    std::string route = readText(dir.file("t.route"));
    EXPECT_NE(route.find("NumBlockageNodes : 0\n\n"), std::string::npos);
    // With no blockage nodes the file still ends with the blank line after the count.
    EXPECT_EQ(route.substr(route.size() - 2), "\n\n");
}

}  // namespace
}  // namespace vexa
