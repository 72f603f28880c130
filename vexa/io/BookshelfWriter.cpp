/*
 * Writes the placement as Bookshelf files from a PlaceDB. writeAll strips the extension with
 * baseName and calls one writer per file in kExtensions order, stopping at the first file that
 * cannot be opened. Each writer opens base.ext through openFile, which buffers the stream fully
 * and remembers its path, then writes a header with writeHeader and its body. It then hands the
 * stream to closeFile, which passes it with that path to m_failure. Numbers go through FileUnits
 * in the design's file unit, and sizes and pin offsets are written as for orientation N.
 */
#include "vexa/io/BookshelfWriter.h"

#include <cerrno>
#include <cmath>

#include "vexa/platform/Msg.h"
#include "vexa/platform/Units.h"

namespace vexa {

namespace {

// Large buffers keep a million-line file to a few system calls.
std::size_t const kBufferSize = std::size_t(1) << 20;

// Converts the node's stored orientation byte to the name that Orient gives it.
std::string orientText(int8_t v) {
    return Orient(OrientEnum::OrientType(v)).enum2Str(OrientEnum::OrientType(v));
}

/// A node turned by a quarter holds its box turned; the files give its size and pin offsets unturned.
bool turned(int8_t o) {
    // These four orientations are the quarter turns: for them the stored box has its x and y
    // extents swapped relative to orientation N.
    return o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW || o == OrientEnum::FE;
}

/// The node's width and height for orientation N.
int64_t unturnedWidth(Node const& n) {
    // Example: a node 4 wide and 10 tall at N that is placed at E holds a box 10 wide and 4 tall,
    // so this takes yh - yl = 4. The differences are taken in int64_t so that they cannot overflow
    // int.
    return turned(n.orient()) ? int64_t(n.yh()) - n.yl() : int64_t(n.xh()) - n.xl();
}
int64_t unturnedHeight(Node const& n) {
    return turned(n.orient()) ? int64_t(n.xh()) - n.xl() : int64_t(n.yh()) - n.yl();
}

/// Database units as numbers in the unit of the design's files, each of a line's numbers in a buffer of its
/// own; whole numbers as %d writes them.
class FileUnits {
public:
    // The decimal count is read from the database once, when the object is built.
    explicit FileUnits(PlaceDB const& db) : m_decimals(db.unitDecimals()) {}
    // Each slot has its own buffer, so an x in slot 0 and a y in slot 1 can both be arguments of
    // one fprintf. Writing a second value to a slot overwrites the first. writeUnits returns the
    // end of its text, where the terminator goes.
    char const* operator()(int slot, int64_t v) {
        *writeUnits(m_text[slot], v, m_decimals) = '\0';
        return m_text[slot];
    }

private:
    int m_decimals;
    // The extra byte holds the terminating NUL.
    char m_text[2][kUnitsTextMax + 1];
};

}  // namespace

// The order matches the chain of calls in writeAll.
char const* const BookShelfWriter::kExtensions[8] = {"aux", "nodes",  "nets", "wts",
                                                     "scl", "shapes", "pl",   "route"};

std::string BookShelfWriter::baseName(std::string const& fileName) {
    // A dot in a folder's name (run.v1/result) is not an extension.
    std::string::size_type slash = fileName.rfind('/');
    std::string::size_type dot = fileName.rfind('.');
    // Example: "out/design.pl" gives "out/design", "a.b.c" gives "a.b", and a name with no dot
    // comes back whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
    return fileName.substr(0, dot);
}

// && stops at the first writer that returns false, so the later files are not written and the
// earlier ones stay on disk.
bool BookShelfWriter::writeAll(std::string const& fileName, std::string const& second) const {
    std::string base = baseName(fileName);
    return writeAux(base, second) && writeNodes(base) && writeNets(base) && writeWts(base) &&
           writeScl(base) && writeShapes(base) && writePlx(base) && writeRoute(base);
}

// Only the .pl changes with a new placement, so this writes just that file.
bool BookShelfWriter::write(std::string const& fileName) const {
    return writePlx(baseName(fileName));
}

FILE* BookShelfWriter::openFile(std::string const& base, std::string const& ext) const {
    std::string path = base + "." + ext;
    vexaPrint(INFO, "writing placement to %s\n", path.c_str());
    // Mode "w" truncates an existing file of the same name.
    FILE* os = std::fopen(path.c_str(), "w");
    if (os == nullptr) {
        // errno is recorded at once, before the error message is printed.
        m_failure.record(path, errno);
        vexaPrint(ERROR, "unable to open %s for write\n", path.c_str());
        return nullptr;
    }
    // setvbuf must come before any other operation on the stream, so it follows fopen directly.
    std::setvbuf(os, nullptr, _IOFBF, kBufferSize);
    // closeFile passes this path on with the stream, so each openFile must be followed by its
    // closeFile before the next open.
    m_openPath = path;
    return os;
}

void BookShelfWriter::closeFile(FILE* os) const {
    m_failure.close(os, m_openPath);
}

void BookShelfWriter::writeHeader(FILE* os, std::string const& ext) const {
    // The .shapes header has no "UCLA" prefix; all other files have it.
    if (ext == "shapes")
        std::fprintf(os, "%s 1.0\n", ext.c_str());
    else
        std::fprintf(os, "UCLA %s 1.0\n", ext.c_str());
    std::fprintf(os, "\n");
}

bool BookShelfWriter::writeAux(std::string const& base, std::string const&) const {
    FILE* os = openFile(base, "aux");
    if (os == nullptr) return false;
    std::string::size_type slash = base.rfind('/');
    // The .aux sits beside the files it lists, so it names them without the directory.
    std::string const name = slash == std::string::npos ? base : base.substr(slash + 1);
    char const* n = name.c_str();
    // The line ends without a newline.
    std::fprintf(os, "%s : %s.nodes %s.nets %s.wts %s.pl %s.scl %s.shapes %s.route", "RowBasedPlacement", n,
                 n, n, n, n, n, n);
    closeFile(os);
    return true;
}

bool BookShelfWriter::writeNodes(std::string const& base) const {
    FILE* os = openFile(base, "nodes");
    if (os == nullptr) return false;
    writeHeader(os, "nodes");
    std::fprintf(os, "NumNodes : %lu\n", (unsigned long)m_db.nodes().size());
    // This counts fixed nodes plus IO pins, which matches the two terminal loops below.
    std::fprintf(os, "NumTerminals : %lu\n", (unsigned long)m_db.numFixed() + (unsigned long)m_db.numIOPin());
    std::fprintf(os, "\n");
    FileUnits u(m_db);
    auto line = [&](Node const& node, char const* suffix) {
        std::fprintf(os, "%s %s %s%s\n", m_db.nodeName(node).c_str(), u(0, unturnedWidth(node)),
                     u(1, unturnedHeight(node)), suffix);
    };
    // Movable nodes come first, then IO pins as terminal_NI, then fixed nodes as terminal.
    for (auto it = m_db.movableNodeBegin(); it.inRange(); ++it) line(it.deref(), "");
    for (auto it = m_db.iopinNodeBegin(); it.inRange(); ++it) line(it.deref(), " terminal_NI");
    for (auto it = m_db.fixedNodeBegin(); it.inRange(); ++it) line(it.deref(), " terminal");
    closeFile(os);
    return true;
}

bool BookShelfWriter::writeNets(std::string const& base) const {
    FILE* os = openFile(base, "nets");
    if (os == nullptr) return false;
    writeHeader(os, "nets");
    std::fprintf(os, "NumNets : %lu\n", (unsigned long)m_db.nets().size());
    std::fprintf(os, "NumPins : %lu\n", (unsigned long)m_db.pins().size());
    std::fprintf(os, "\n");
    Orient const north(OrientEnum::N);
    FileUnits u(m_db);
    for (Net const& net : m_db.nets()) {
        std::fprintf(os, "NetDegree : %lu %s\n", (unsigned long)net.pins().size(),
                     m_db.netName(net.id()).c_str());
        for (unsigned pinId : net.pins()) {
            Pin const& pin = m_db.pin(pinId);
            Node const& node = m_db.node(pin.nodeId());
            // The offset is converted from the node's orientation to N, which gives it as it would
            // be for the unturned node.
            Point<int> off = m_db.getNodePinOffset(pin, Orient(OrientEnum::OrientType(node.orient())), north);
            // Bookshelf offsets are from the centre of the unturned box at the node's corner, as the reader
            // anchors them; the shift rounds halves towards minus infinity.
            int64_t const xl = node.xl(), yl = node.yl();
            // Example: xl = 100, width 10, off.x = 3 gives 103 - (210 >> 1) = -2. With xl = -3 and
            // width 3, the centre term is -3 >> 1 = -2, which is the floor of -1.5.
            int x = int(xl + off.x - ((xl + xl + unturnedWidth(node)) >> 1));
            int y = int(yl + off.y - ((yl + yl + unturnedHeight(node)) >> 1));
            std::fprintf(os, "    %s %s : %s %s\n", m_db.nodeName(node).c_str(),
                         pin.direction() != PinDirection::INPUT ? "O" : "I", u(0, x), u(1, y));
        }
    }
    closeFile(os);
    return true;
}

// Holds the header only, with no weights.
bool BookShelfWriter::writeWts(std::string const& base) const {
    FILE* os = openFile(base, "wts");
    if (os == nullptr) return false;
    writeHeader(os, "wts");
    closeFile(os);
    return true;
}

bool BookShelfWriter::writeScl(std::string const& base) const {
    FILE* os = openFile(base, "scl");
    if (os == nullptr) return false;
    writeHeader(os, "scl");
    std::fprintf(os, "NumRows : %lu\n", (unsigned long)m_db.rows().size());
    std::fprintf(os, "\n");
    FileUnits u(m_db);
    for (Row const& row : m_db.rows()) {
        std::fprintf(os, "%s Horizontal\n", "CoreRow");
        std::fprintf(os, "\tCoordinate : %s\n", u(0, row.yl()));
        std::fprintf(os, "\tHeight : %s\n", u(0, int64_t(row.yh() - row.yl())));
        std::fprintf(os, "\tSitewidth : %s\n", u(0, row.stepX()));
        std::fprintf(os, "\tSitespacing : %s\n", u(0, row.stepX()));
        // Rows at N are written as 0, and every other orientation as 1.
        std::fprintf(os, "\tSiteorient : %d\n", row.orient().value() == OrientEnum::N ? 0 : 1);
        std::fprintf(os, "\tSitesymmetry : %d\n", 1);
        std::fprintf(os, "\tSubrowOrigin : %s NumSites : %d\n", u(0, row.xl()),
                     (row.xh() - row.xl()) / row.stepX());
        std::fprintf(os, "End\n");
    }
    closeFile(os);
    return true;
}

bool BookShelfWriter::writeShapes(std::string const& base) const {
    FILE* os = openFile(base, "shapes");
    if (os == nullptr) return false;
    writeHeader(os, "shapes");
    // Every node is written as a rectangle.
    std::fprintf(os, "NumNonRectangularNodes : %d\n", 0);
    closeFile(os);
    return true;
}

bool BookShelfWriter::writePlx(std::string const& base) const {
    FILE* os = openFile(base, "pl");
    if (os == nullptr) return false;
    writeHeader(os, "pl");
    // The /FIXED or /FIXED_NI choice goes by id. A fixed node whose id is below numMovable +
    // numFixed gets /FIXED, and one at or above it gets /FIXED_NI.
    unsigned long const numCells = (unsigned long)m_db.numMovable() + (unsigned long)m_db.numFixed();
    FileUnits u(m_db);
    for (Node const& node : m_db.nodes()) {
        std::fprintf(os, "%s %s %s : %s", m_db.nodeName(node).c_str(), u(0, node.xl()), u(1, node.yl()),
                     orientText(node.orient()).c_str());
        if (node.status() == PlaceStatusEnum::FIXED)
            std::fprintf(os, node.id() < numCells ? " /FIXED" : " /FIXED_NI");
        std::fprintf(os, "\n");
    }
    closeFile(os);
    return true;
}

bool BookShelfWriter::writeRoute(std::string const& base) const {
    FILE* os = openFile(base, "route");
    if (os == nullptr) return false;
    writeHeader(os, "route");
    int const R = m_db.rowHeight();
    int const S = m_db.siteWidth();
    Box<int> const& die = m_db.dieArea();
    // Tiles of nine rows square, counted in single precision.
    int tilesX = int(std::ceil(float(die.xh() - die.xl()) / float(R) / 9.0f));
    int tilesY = int(std::ceil(float(die.yh() - die.yl()) / float(R) / 9.0f));
    // This is the sites across one tile, using integer division. Example: R = 2000 and S = 200
    // give 90.
    int const C = (9 * R) / S;
    std::fprintf(os, "Grid : %d %d %d\n", tilesX, tilesY, 6);
    auto values = [&](char const* key, int const(&v)[6]) {
        std::fprintf(os, "%s : ", key);
        for (int x : v) std::fprintf(os, "%d ", x);
        std::fprintf(os, "\n");
    };
    // Layers 1, 3 and 5 carry horizontal capacity C, and layers 2, 4 and 6 carry vertical capacity
    // C.
    values("VerticalCapacity", {0, C, 0, C, 0, C});
    values("HorizontalCapacity", {C, 0, C, 0, C, 0});
    values("MinWireWidth", {1, 1, 1, 1, 2, 2});
    values("MinWireSpacing", {1, 1, 1, 1, 2, 2});
    values("ViaSpacing", {0, 0, 0, 0, 0, 0});
    FileUnits u(m_db);
    std::fprintf(os, "GridOrigin : %s %s\n", u(0, die.xl()), u(1, die.yl()));
    std::fprintf(os, "TileSize : %s %s\n", u(0, 9 * int64_t(R)), u(1, 9 * int64_t(R)));
    std::fprintf(os, "BlockagePorosity : %d\n", 0);
    std::fprintf(os, "\n");
    // DUMMY_FIXED nodes also count as blockages.
    auto blocks = [](Node const& n) {
        return n.status() == PlaceStatusEnum::FIXED || n.status() == PlaceStatusEnum::DUMMY_FIXED;
    };
    // The count comes in a first pass because the file states it before the list.
    int numBlockages = 0;
    for (Node const& node : m_db.nodes())
        if (blocks(node)) ++numBlockages;
    std::fprintf(os, "NumBlockageNodes : %d\n", numBlockages);
    std::fprintf(os, "\n");
    for (Node const& node : m_db.nodes()) {
        if (!blocks(node)) continue;
        // Each blockage covers layers 1 through 4.
        std::fprintf(os, "%s : %d ", m_db.nodeName(node).c_str(), 4);
        for (int layer = 1; layer <= 4; ++layer) std::fprintf(os, "%d ", layer);
        std::fprintf(os, "\n");
    }
    closeFile(os);
    return true;
}

}  // namespace vexa
