/*
 * Checks that a design written by BookShelfWriter and read back by readBookshelf comes back
 * unchanged. expectRoundTrip writes the whole set into a scratch directory, reads the .aux back,
 * and compares counts, each node by name, each net pin by pin in order, and the rows and site
 * geometry. Three kinds of input feed it: a hand-built design with flipped cells and terminals,
 * one node of each kind in each of the eight orientations, and benchmark sets. The orientation
 * test also parses the written .nodes itself, so that a size written turned is caught even if the
 * reader would turn it back.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/io/IoTestFiles.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "vexa/io/BookshelfWriter.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

using test::ScratchDir;

/// Writes `db` as a Bookshelf set, reads it back and checks that the design came back whole: nodes by name
/// with sizes, positions, orientations and fixed flags, nets with their pins and offsets, and rows.
void expectRoundTrip(PlaceDB const& db) {
    ScratchDir dir;
    // The writer reports each file it writes on stdout; capturing and dropping that keeps the test
    // output to failures.
    testing::internal::CaptureStdout();
    // writeAll is given the .pl path and names the other files from its base, which is why the
    // reader is pointed at copy.aux below.
    bool written = BookShelfWriter(db).writeAll(dir.file("copy.pl"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written);
    PlaceDB back;
    std::string error;
    ASSERT_TRUE(readBookshelf(dir.file("copy.aux"), back, error)) << error;

    // An assertion, not an expectation: the node loop looks up every original name in the read
    // design and must not run when the counts already differ.
    ASSERT_EQ(back.numNodes(), db.numNodes());
    EXPECT_EQ(back.numMovable(), db.numMovable());
    EXPECT_EQ(back.numFixed(), db.numFixed());
    EXPECT_EQ(back.numIOPin(), db.numIOPin());
    unsigned badNodes = 0;
    // Nodes are matched by name, since ids need not survive. Status is compared only as fixed or
    // not, and I/O pin membership separately, so finer distinctions between statuses are outside
    // this check.
    for (Node const& n : db.nodes()) {
        unsigned id = back.nodeId(db.nodeName(n));
        // A lookup that yields the largest unsigned value is treated as no node of that name in
        // the read design.
        ASSERT_NE(id, 4294967295u) << db.nodeName(n);
        Node const& m = back.node(id);
        bool same = m.xl() == n.xl() && m.yl() == n.yl() && m.xh() == n.xh() && m.yh() == n.yh() &&
                    m.orient() == n.orient() &&
                    (m.status() == PlaceStatusEnum::FIXED) == (n.status() == PlaceStatusEnum::FIXED) &&
                    back.isIOPin(m) == db.isIOPin(n);
        // Only the first five bad nodes are described; badNodes keeps counting so the check below
        // reports the full total.
        if (!same && ++badNodes <= 5)
            ADD_FAILURE() << "node " << db.nodeName(n) << ": (" << n.xl() << " " << n.yl() << " " << n.xh()
                          << " " << n.yh() << " o" << int(n.orient()) << " s" << int(n.status())
                          << ") came back as (" << m.xl() << " " << m.yl() << " " << m.xh() << " " << m.yh()
                          << " o" << int(m.orient()) << " s" << int(m.status()) << ")";
    }
    EXPECT_EQ(badNodes, 0u);

    ASSERT_EQ(back.nets().size(), db.nets().size());
    EXPECT_EQ(back.pins().size(), db.pins().size());
    unsigned badPins = 0;
    for (Net const& net : db.nets()) {
        // Nets are matched by id, so the reader must keep the net order; the name assertion on the
        // next line is what catches a reordering. Pins are then compared by position, so the order
        // inside each net must hold too.
        Net const& other = back.net(net.id());
        ASSERT_EQ(back.netName(other.id()), db.netName(net.id()));
        ASSERT_EQ(other.pins().size(), net.pins().size()) << db.netName(net.id());
        for (std::size_t i = 0; i < net.pins().size(); ++i) {
            Pin const& p = db.pin(net.pins()[i]);
            Pin const& q = back.pin(other.pins()[i]);
            // Offsets must match exactly, and direction only as input or not input.
            bool same = db.nodeName(p.nodeId()) == back.nodeName(q.nodeId()) &&
                        p.offset().x == q.offset().x && p.offset().y == q.offset().y &&
                        (p.direction() == PinDirection::INPUT) == (q.direction() == PinDirection::INPUT);
            if (!same && ++badPins <= 5)
                ADD_FAILURE() << "net " << db.netName(net.id()) << " pin " << i << " on "
                              << db.nodeName(p.nodeId()) << ": offset (" << p.offset().x << " "
                              << p.offset().y << ") came back as (" << q.offset().x << " " << q.offset().y
                              << ") on " << back.nodeName(q.nodeId());
        }
    }
    EXPECT_EQ(badPins, 0u);

    ASSERT_EQ(back.rows().size(), db.rows().size());
    // Rows are compared by index, with orientation through its raw value.
    for (std::size_t i = 0; i < db.rows().size(); ++i) {
        Row const& r = db.row(unsigned(i));
        Row const& s = back.row(unsigned(i));
        EXPECT_TRUE(r.xl() == s.xl() && r.xh() == s.xh() && r.yl() == s.yl() && r.yh() == s.yh() &&
                    r.stepX() == s.stepX() && r.orient().value() == s.orient().value())
            << "row " << i;
    }
    EXPECT_EQ(back.siteWidth(), db.siteWidth());
    EXPECT_EQ(back.rowHeight(), db.rowHeight());
}

TEST(BookshelfRoundTrip, SmallDesignWithFlippedCellsAndTerminals) {
    test::DesignBuilder b(10, 100);
    b.rows(3, 40);
    PlaceDB& db = b.db();
    unsigned f0 = b.fixed("f0", 100, 0, 40, 200);
    unsigned c0 = b.cell("c0", 0, 0, 5, 100);
    unsigned c1 = b.cell("c1", 30, 100, 15, 100);
    unsigned c2 = b.cell("c2", 250, 200, 25, 100);
    unsigned p0 = b.iopin("p0", 400, 150);
    unsigned n0 = db.addNet("n0");
    db.addPin(c0, n0, Point<int>(0, 0), PinDirection::OUTPUT);
    // c1 has pins on both nets, and n0 also reaches the fixed f0, so offsets on movable and fixed
    // nodes are both compared.
    db.addPin(c1, n0, Point<int>(3, 17));
    db.addPin(f0, n0, Point<int>(39, 1));
    unsigned n1 = db.addNet("n1");
    db.addPin(c2, n1, Point<int>(24, 99), PinDirection::OUTPUT);
    db.addPin(p0, n1, Point<int>(0, 0));
    db.addPin(c1, n1, Point<int>(14, 0));
    PlaceDB& done = b.finish();
    // Flip c1 and c2 the way a placer would, so their stored offsets are in the flipped frames.
    done.updateNodePinOffset(done.node(c1), Orient(OrientEnum::N), Orient(OrientEnum::FS));
    done.node(c1).setOrient(OrientEnum::FS);
    done.updateNodePinOffset(done.node(c2), Orient(OrientEnum::N), Orient(OrientEnum::FN));
    done.node(c2).setOrient(OrientEnum::FN);
    expectRoundTrip(done);
}

/// Turns node `id`, built with its unturned box and pin offsets, the way the reader does for an orientation
/// of the .pl: offsets into the new frame, then the box turned about its lower-left corner.
void turn(PlaceDB& db, unsigned id, OrientEnum::OrientType o) {
    // For the four quarter-turn orientations the box keeps its lower-left corner and swaps width
    // and height: a 30 by 17 cell at W ends up 17 wide and 30 high.
    Node& n = db.node(id);
    // Offsets go into the new frame before the box changes, the order named in the comment above.
    db.updateNodePinOffset(n, Orient(OrientEnum::N), Orient(o));
    if (o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW || o == OrientEnum::FE)
        n.set(n.xl(), n.yl(), n.xl() + n.height(), n.yl() + n.width());
    n.setOrient(int8_t(o));
}

/// The width and height that the written .nodes gives each node, by name.
std::map<std::string, std::pair<long, long>> writtenSizes(std::string const& path) {
    // Lines that do not start with a name and two integers, such as the format line or the count
    // lines, fail the extraction and are skipped; extra words after the sizes, as on terminal
    // lines, are ignored.
    std::istringstream in(test::readText(path));
    std::map<std::string, std::pair<long, long>> sizes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        long w, h;
        // A name written twice keeps its last sizes.
        if (ls >> name >> w >> h) sizes[name] = {w, h};
    }
    return sizes;
}

// Three kinds in eight orientations give 24 nodes, all on one net with two pins each.
TEST(BookshelfRoundTrip, NodesInEveryOrientationKeepTheirSizesAndPins) {
    // Cells of odd, unequal width and height, so that a size written turned or a centre taken from the
    // turned box shows in the placement read back.
    struct Unturned {
        char const* name;
        PlaceDB::NodeKind kind;
        int w, h;
    };
    Unturned const kinds[] = {{"c", PlaceDB::NodeKind::MOVABLE, 30, 17},
                              {"f", PlaceDB::NodeKind::FIXED, 70, 9},
                              {"p", PlaceDB::NodeKind::IOPIN, 5, 3}};
    OrientEnum::OrientType const orients[] = {OrientEnum::N,  OrientEnum::S,  OrientEnum::W,  OrientEnum::E,
                                              OrientEnum::FN, OrientEnum::FS, OrientEnum::FW, OrientEnum::FE};
    test::DesignBuilder b(10, 100);
    b.rows(4, 200);
    PlaceDB& db = b.db();
    struct Made {
        unsigned id;
        OrientEnum::OrientType o;
        Unturned const* u;
    };
    std::vector<Made> made;
    unsigned net = db.addNet("n0");
    for (Unturned const& u : kinds)
        for (OrientEnum::OrientType o : orients) {
            // k counts across all kinds, so names run c0 to c7, f8 to f15 and p16 to p23; node 9,
            // for example, is f9 at (810, 100).
            int const k = int(made.size());
            unsigned id = db.addNode(u.name + std::to_string(k), 90 * k, 100 * (k % 4), u.w, u.h, u.kind);
            // Pins off every axis of symmetry of the box.
            db.addPin(id, net, Point<int>(1, 2), PinDirection::OUTPUT);
            // For the 30 by 17 cell this second pin sits at (28, 5).
            db.addPin(id, net, Point<int>(u.w - 2, u.h / 3));
            made.push_back({id, o, &u});
        }
    PlaceDB& done = b.finish();
    // Turning happens after finish, on the finished design, as the reader would do it.
    for (Made const& m : made) turn(done, m.id, m.o);
    expectRoundTrip(done);

    ScratchDir dir;
    testing::internal::CaptureStdout();
    // writeNodes is given a base name and writes n.nodes next to it.
    BookShelfWriter(done).writeNodes(dir.file("n"));
    testing::internal::GetCapturedStdout();
    auto const sizes = writtenSizes(dir.file("n.nodes"));
    for (Made const& m : made) {
        std::string const name = done.nodeName(m.id);
        ASSERT_EQ(sizes.count(name), 1u) << name;
        // Whatever the orientation, .nodes must carry the unturned width then height, so a W cell
        // whose box is 17 by 30 is still listed as 30 17.
        EXPECT_EQ(sizes.at(name), std::make_pair(long(m.u->w), long(m.u->h)))
            << name << " in orientation " << std::string(Orient(m.o));
    }
}

class BookshelfRoundTripBenchmark : public ::testing::TestWithParam<char const*> {};

TEST_P(BookshelfRoundTripBenchmark, ReadWriteReadKeepsTheDesign) {
    // Declares aux, the path of the parameter's benchmark, which is read below.
    VEXA_REQUIRE_BENCHMARK(aux, GetParam());
    PlaceDB db;
    std::string error;
    ASSERT_TRUE(readBookshelf(aux, db, error)) << error;
    expectRoundTrip(db);
}

INSTANTIATE_TEST_SUITE_P(Designs, BookshelfRoundTripBenchmark,
                         ::testing::Values("ibm01/ibm01.aux", "ibm01/ibm01.legal.aux", "ibm01_isu/ibm01.aux",
                                           "lg_ibm01_cu85/ibm01-cu85.aux", "small/b01/b01.aux",
                                           "small/b02/b02.aux", "small/b06/b06.aux",
                                           "small/s208_1/s208_1.aux", "small/s27/s27.aux"));

}  // namespace
}  // namespace vexa
