#include "vexa/platform/BookshelfReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace vexa {

namespace {

typedef std::vector<std::string_view> Tokens;

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

bool iequals(std::string_view a, char const* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

/// A whole input file in memory; `shown` is its name in messages.
struct SourceFile {
    std::string shown;
    std::string text;
};

/// Reads a regular file whole: one read is far faster than streaming tokens.
void loadFile(std::string const& path, std::string const& shown, SourceFile& f) {
    f.shown = shown;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw BookshelfError(shown + ": cannot open file (" + std::strerror(errno) + ")");
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw BookshelfError(shown + ": cannot open file (not a regular file)");
    }
    f.text.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < f.text.size()) {
        ssize_t n = ::read(fd, &f.text[done], f.text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw BookshelfError(shown + ": cannot read file");
        }
        done += std::size_t(n);
    }
    ::close(fd);
}

/// Splits a file into lines of tokens: blanks and tabs separate, '#' starts a comment, ':' is a token of its
/// own.
class LineScanner {
public:
    explicit LineScanner(SourceFile const& f) : m_file(f) {}

    /// The next line that has tokens; false at the end of the file.
    bool next(Tokens& tokens) {
        std::string const& s = m_file.text;
        while (m_pos < s.size()) {
            tokens.clear();
            ++m_line;
            std::size_t eol = s.find('\n', m_pos);
            if (eol == std::string::npos) eol = s.size();
            std::size_t i = m_pos;
            m_pos = eol + 1;
            while (i < eol) {
                char c = s[i];
                if (c == '#') break;
                if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
                    ++i;
                    continue;
                }
                if (c == ':') {
                    tokens.emplace_back(&s[i], 1);
                    ++i;
                    continue;
                }
                std::size_t b = i;
                while (i < eol && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\v' &&
                       s[i] != '\f' && s[i] != ':' && s[i] != '#')
                    ++i;
                tokens.emplace_back(&s[b], i - b);
            }
            if (!tokens.empty()) return true;
        }
        return false;
    }
    unsigned line() const { return m_line; }
    std::string const& shown() const { return m_file.shown; }

    [[noreturn]] void fail(std::string const& msg) const { failAt(m_line, msg); }
    [[noreturn]] void failAt(unsigned line, std::string const& msg) const {
        throw BookshelfError(m_file.shown + ":" + std::to_string(line) + ": " + msg);
    }

    double number(std::string_view tok, char const* what) const {
        std::string_view t = tok;
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        double v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
            fail(std::string("expected a number for ") + what + ", found " + quoted(tok));
        return v;
    }
    long long count(std::string_view tok, char const* what) const {
        long long v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (tok.empty() || r.ec != std::errc() || r.ptr != tok.data() + tok.size() || v < 0)
            fail(std::string("expected a count for ") + what + ", found " + quoted(tok));
        return v;
    }
    /// Rounds to the nearest database unit.
    int dbu(double v, char const* what) const {
        if (!(v > -2147483648.5 && v < 2147483647.5))
            fail(std::string(what) + " " + std::to_string(v) + " is out of range");
        return int(std::llround(v));
    }
    int dbu(std::string_view tok, char const* what) const { return dbu(number(tok, what), what); }

private:
    SourceFile const& m_file;
    std::size_t m_pos = 0;
    unsigned m_line = 0;
};

/// "Key : value" header line.
bool isHeader(Tokens const& t, char const* key) {
    return t.size() >= 3 && t[1] == ":" && iequals(t[0], key);
}

bool parseNodeOrient(std::string_view s, int8_t& o) {
    static char const* const names[] = {"N", "S", "W", "E", "FN", "FS", "FW", "FE"};
    for (int i = 0; i < 8; ++i)
        if (iequals(s, names[i])) {
            o = int8_t(i);
            return true;
        }
    return false;
}

enum NodeType : uint8_t { kMovable = 0, kTerminal = 1, kTerminalNI = 2 };

struct NodeRec {
    std::string_view name;
    int w = 0;
    int h = 0;
    uint8_t type = kMovable;
    bool placed = false;
    bool fixed = false;
    int8_t orient = OrientEnum::N;
    int x = 0;
    int y = 0;
};

/// Node names to their index in the .nodes file: open addressing over a flat array of (hash, index) slots,
/// since the name lookups of a large .nets file miss the cache far less than in a node-based map.
class NameIndex {
public:
    static unsigned const kNone = 4294967295u;

    explicit NameIndex(std::vector<NodeRec> const& nodes) : m_nodes(nodes) {}
    void reserve(std::size_t n) {
        std::size_t cap = 16;
        while (cap < 2 * n) cap <<= 1;
        if (cap > m_slots.size()) rehash(cap);
    }
    /// The index already held for the name, or kNone after adding it with `index`.
    unsigned insert(std::string_view name, unsigned index) {
        if (2 * (m_size + 1) > m_slots.size()) rehash(std::max<std::size_t>(16, 2 * m_slots.size()));
        uint64_t h = hash(name);
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.index == kNone) {
                s = Slot{h, index};
                ++m_size;
                return kNone;
            }
            if (s.hash == h && m_nodes[s.index].name == name) return s.index;
        }
    }
    unsigned find(std::string_view name) const {
        if (m_slots.empty()) return kNone;
        uint64_t h = hash(name);
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot const& s = m_slots[i];
            if (s.index == kNone) return kNone;
            if (s.hash == h && m_nodes[s.index].name == name) return s.index;
        }
    }

private:
    struct Slot {
        uint64_t hash;
        unsigned index;
    };
    static uint64_t hash(std::string_view s) { return std::hash<std::string_view>()(s); }
    void rehash(std::size_t cap) {
        std::vector<Slot> old(cap, Slot{0, kNone});
        old.swap(m_slots);
        std::size_t mask = cap - 1;
        for (Slot const& s : old) {
            if (s.index == kNone) continue;
            std::size_t i = s.hash & mask;
            while (m_slots[i].index != kNone) i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    std::vector<NodeRec> const& m_nodes;
    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

struct PinRec {
    unsigned node;
    Point<int> offset;  // from the lower-left, orientation N
    PinDirection dir;
};

struct NetRec {
    std::string_view name;
    unsigned firstPin;
    unsigned numPins;
};

struct RowRec {
    Box<int> box;
    int8_t orient;
    int step;
};

struct ShapeRec {
    unsigned node;
    std::vector<Box<int>> boxes;  // absolute
};

/// Everything parsed from the files, before the database is built.
struct Design {
    SourceFile aux, nodesFile, netsFile, plFile, sclFile, shapesFile;
    std::string nodesPath, netsPath, plPath, sclPath, shapesPath;
    double maxDisplaceRows = 0;
    std::vector<NodeRec> nodes;
    NameIndex nameToIndex{nodes};
    std::vector<NetRec> nets;
    std::vector<PinRec> pins;
    std::vector<RowRec> rows;
    std::vector<ShapeRec> shapes;
};

std::string dirOf(std::string const& path) {
    std::size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string stemOf(std::string const& path) {
    std::size_t p = path.rfind('/');
    std::string base = p == std::string::npos ? path : path.substr(p + 1);
    std::size_t d = base.rfind('.');
    return d == std::string::npos || d == 0 ? base : base.substr(0, d);
}

void parseAux(std::string const& auxPath, Design& d) {
    loadFile(auxPath, auxPath, d.aux);
    LineScanner sc(d.aux);
    Tokens t;
    std::string dir = dirOf(auxPath);
    unsigned filesLine = 0;
    while (sc.next(t)) {
        if (isHeader(t, "MaxDisplacement")) {
            if (t.size() != 3) sc.fail("expected 'MaxDisplacement : <rows>'");
            d.maxDisplaceRows = sc.number(t[2], "MaxDisplacement");
            if (d.maxDisplaceRows <= 0) sc.fail("MaxDisplacement must be positive");
            continue;
        }
        if (t.size() < 2 || t[1] != ":") sc.fail("expected '<format> : <files>', found " + quoted(t[0]));
        filesLine = sc.line();
        for (std::size_t i = 2; i < t.size(); ++i) {
            std::string name(t[i]);
            std::size_t dot = name.rfind('.');
            std::string_view ext =
                dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
            std::string* slot = nullptr;
            if (ext == "nodes")
                slot = &d.nodesPath;
            else if (ext == "nets")
                slot = &d.netsPath;
            else if (ext == "pl")
                slot = &d.plPath;
            else if (ext == "scl")
                slot = &d.sclPath;
            else if (ext == "shapes")
                slot = &d.shapesPath;
            if (!slot) continue;  // .wts, .route and the like carry nothing the placer uses
            if (!slot->empty()) sc.fail("two ." + std::string(ext) + " files listed");
            *slot = name;
        }
    }
    if (filesLine == 0) throw BookshelfError(auxPath + ":" + std::to_string(sc.line()) + ": no files listed");
    char const* need[] = {"nodes", "pl", "scl"};
    std::string const* paths[] = {&d.nodesPath, &d.plPath, &d.sclPath};
    for (int i = 0; i < 3; ++i)
        if (paths[i]->empty()) sc.failAt(filesLine, std::string("no .") + need[i] + " file listed");
    auto resolve = [&](std::string& p) {
        if (!p.empty() && p[0] != '/') p = dir + p;
    };
    resolve(d.nodesPath);
    resolve(d.netsPath);
    resolve(d.plPath);
    resolve(d.sclPath);
    resolve(d.shapesPath);
}

std::string shownName(std::string const& path) {
    std::size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

void parseNodes(Design& d) {
    loadFile(d.nodesPath, shownName(d.nodesPath), d.nodesFile);
    LineScanner sc(d.nodesFile);
    Tokens t;
    long long numNodes = -1, numTerminals = -1;
    unsigned numNodesLine = 0, numTerminalsLine = 0;
    // About one node per line: reserving up front avoids rehashing a million names.
    std::size_t lines = std::count(d.nodesFile.text.begin(), d.nodesFile.text.end(), '\n') + 1;
    d.nodes.reserve(lines);
    d.nameToIndex.reserve(lines);
    unsigned terminals = 0;
    while (sc.next(t)) {
        if (iequals(t[0], "UCLA")) continue;
        if (isHeader(t, "NumNodes")) {
            numNodes = sc.count(t[2], "NumNodes");
            numNodesLine = sc.line();
            continue;
        }
        if (isHeader(t, "NumTerminals")) {
            numTerminals = sc.count(t[2], "NumTerminals");
            numTerminalsLine = sc.line();
            continue;
        }
        if (t.size() != 3 && t.size() != 4)
            sc.fail("expected '<node> <width> <height> [terminal|terminal_NI]'");
        NodeRec n;
        n.name = t[0];
        n.w = sc.dbu(t[1], "the node width");
        n.h = sc.dbu(t[2], "the node height");
        if (n.w < 0 || n.h < 0) sc.fail("node " + quoted(n.name) + " has a negative size");
        if (t.size() == 4) {
            if (iequals(t[3], "terminal"))
                n.type = kTerminal;
            else if (iequals(t[3], "terminal_NI"))
                n.type = kTerminalNI;
            else
                sc.fail("expected terminal or terminal_NI, found " + quoted(t[3]));
            ++terminals;
        }
        if (d.nameToIndex.insert(n.name, unsigned(d.nodes.size())) != NameIndex::kNone)
            sc.fail("node " + quoted(n.name) + " defined twice");
        d.nodes.push_back(n);
    }
    if (numNodes >= 0 && std::size_t(numNodes) != d.nodes.size())
        sc.failAt(numNodesLine, "NumNodes is " + std::to_string(numNodes) + " but the file has " +
                                    std::to_string(d.nodes.size()) + " nodes");
    if (numTerminals >= 0 && numTerminals != terminals)
        sc.failAt(numTerminalsLine, "NumTerminals is " + std::to_string(numTerminals) + " but the file has " +
                                        std::to_string(terminals) + " terminals");
    if (d.nodes.empty()) sc.failAt(sc.line(), "no nodes");
}

void parsePl(Design& d) {
    loadFile(d.plPath, shownName(d.plPath), d.plFile);
    LineScanner sc(d.plFile);
    Tokens t;
    std::size_t placed = 0;
    while (sc.next(t)) {
        if (iequals(t[0], "UCLA")) continue;
        if (t.size() < 3) sc.fail("expected '<node> <x> <y> [: <orientation>] [/FIXED|/FIXED_NI]'");
        unsigned index = d.nameToIndex.find(t[0]);
        if (index == NameIndex::kNone) sc.fail("unknown node name " + quoted(t[0]));
        NodeRec& n = d.nodes[index];
        n.x = sc.dbu(t[1], "the x coordinate");
        n.y = sc.dbu(t[2], "the y coordinate");
        for (std::size_t i = 3; i < t.size(); ++i) {
            if (t[i] == ":") {
                if (i + 1 >= t.size() || !parseNodeOrient(t[i + 1], n.orient))
                    sc.fail("expected an orientation after ':'" +
                            (i + 1 < t.size() ? ", found " + quoted(t[i + 1]) : std::string()));
                ++i;
            } else if (iequals(t[i], "/FIXED") || iequals(t[i], "/FIXED_NI")) {
                n.fixed = true;
            } else {
                sc.fail("unexpected " + quoted(t[i]));
            }
        }
        if (!n.placed) ++placed;
        n.placed = true;
    }
    if (placed != d.nodes.size()) {
        auto it = std::find_if(d.nodes.begin(), d.nodes.end(), [](NodeRec const& n) { return !n.placed; });
        sc.failAt(sc.line(), "node " + quoted(it->name) + " has no position (" + std::to_string(placed) +
                                 " of " + std::to_string(d.nodes.size()) + " nodes placed)");
    }
}

/// Row orientation from Siteorient: a name, "-" for none (N), or a number (0 N, 1 FS).
int8_t parseRowOrient(LineScanner const& sc, std::string_view tok) {
    if (tok == "-") return OrientEnum::N;
    if (tok == "0") return OrientEnum::N;
    if (tok == "1") return OrientEnum::FS;
    int8_t o = 0;
    if (!parseNodeOrient(tok, o)) sc.fail("unknown Siteorient " + quoted(tok));
    if (o != OrientEnum::N && o != OrientEnum::S && o != OrientEnum::FN && o != OrientEnum::FS)
        sc.fail("Siteorient " + quoted(tok) + " is not N, S, FN or FS");
    return o;
}

void parseScl(Design& d) {
    loadFile(d.sclPath, shownName(d.sclPath), d.sclFile);
    LineScanner sc(d.sclFile);
    Tokens t;
    long long numRows = -1;
    unsigned numRowsLine = 0;
    bool inRow = false;
    unsigned rowLine = 0;
    // Fields of the row being read; NaN-free sentinels say "not given".
    bool hasCoord = false, hasHeight = false, hasWidth = false, hasSpacing = false, hasOrigin = false,
         hasSites = false;
    int coord = 0, height = 0, width = 0, spacing = 0, origin = 0;
    long long sites = 0;
    int8_t orient = OrientEnum::N;
    while (sc.next(t)) {
        if (iequals(t[0], "UCLA")) continue;
        if (!inRow && isHeader(t, "NumRows")) {
            numRows = sc.count(t[2], "NumRows");
            numRowsLine = sc.line();
            continue;
        }
        if (iequals(t[0], "CoreRow")) {
            if (inRow) sc.fail("CoreRow inside the row begun at line " + std::to_string(rowLine));
            if (t.size() != 2 || !iequals(t[1], "Horizontal")) sc.fail("expected 'CoreRow Horizontal'");
            inRow = true;
            rowLine = sc.line();
            hasCoord = hasHeight = hasWidth = hasSpacing = hasOrigin = hasSites = false;
            orient = OrientEnum::N;
            continue;
        }
        if (iequals(t[0], "End")) {
            if (!inRow) sc.fail("End outside a CoreRow");
            char const* missing = !hasCoord                   ? "Coordinate"
                                  : !hasHeight                ? "Height"
                                  : !(hasWidth || hasSpacing) ? "Sitespacing"
                                  : !hasOrigin                ? "SubrowOrigin"
                                  : !hasSites                 ? "NumSites"
                                                              : nullptr;
            if (missing)
                sc.fail(std::string("the row begun at line ") + std::to_string(rowLine) + " has no " +
                        missing);
            int step = hasSpacing ? spacing : width;
            long long xh = origin + sites * step;
            if (xh > 2147483647LL)
                sc.fail("the row begun at line " + std::to_string(rowLine) + " is too wide");
            if (int64_t(coord) + height > 2147483647LL) sc.fail("the row top is out of range");
            d.rows.push_back(RowRec{Box<int>(origin, coord, int(xh), coord + height), orient, step});
            inRow = false;
            continue;
        }
        if (!inRow) sc.fail("unexpected " + quoted(t[0]) + " outside a CoreRow");
        // One or more "Key : value" pairs per line.
        for (std::size_t i = 0; i < t.size(); i += 3) {
            if (i + 2 >= t.size() || t[i + 1] != ":")
                sc.fail("expected '<field> : <value>' at " + quoted(t[i]));
            std::string_view key = t[i], val = t[i + 2];
            if (iequals(key, "Coordinate")) {
                coord = sc.dbu(val, "Coordinate");
                hasCoord = true;
            } else if (iequals(key, "Height")) {
                height = sc.dbu(val, "Height");
                if (height <= 0) sc.fail("row height must be positive, found " + quoted(val));
                hasHeight = true;
            } else if (iequals(key, "Sitewidth")) {
                width = sc.dbu(val, "Sitewidth");
                if (width <= 0) sc.fail("site width must be positive, found " + quoted(val));
                hasWidth = true;
            } else if (iequals(key, "Sitespacing")) {
                spacing = sc.dbu(val, "Sitespacing");
                if (spacing <= 0) sc.fail("site spacing must be positive, found " + quoted(val));
                hasSpacing = true;
            } else if (iequals(key, "Siteorient")) {
                orient = parseRowOrient(sc, val);
            } else if (iequals(key, "Sitesymmetry")) {
                // Symmetry does not constrain this placer.
            } else if (iequals(key, "SubrowOrigin")) {
                origin = sc.dbu(val, "SubrowOrigin");
                hasOrigin = true;
            } else if (iequals(key, "NumSites")) {
                double s = sc.number(val, "NumSites");
                if (!(s < 2147483647.0)) sc.fail("NumSites " + quoted(val) + " is out of range");
                sites = std::llround(s);
                if (sites <= 0) sc.fail("a row needs at least one site, found NumSites " + quoted(val));
                hasSites = true;
            } else {
                sc.fail("unknown row field " + quoted(key));
            }
        }
    }
    if (inRow) sc.fail("the row begun at line " + std::to_string(rowLine) + " has no End");
    if (numRows >= 0 && std::size_t(numRows) != d.rows.size())
        sc.failAt(numRowsLine, "NumRows is " + std::to_string(numRows) + " but the file has " +
                                   std::to_string(d.rows.size()) + " rows");
    if (d.rows.empty()) sc.fail("no rows");
}

PinDirection parsePinDirection(LineScanner const& sc, std::string_view tok) {
    if (iequals(tok, "O") || iequals(tok, "OUTPUT")) return PinDirection::OUTPUT;
    if (iequals(tok, "I") || iequals(tok, "B") || iequals(tok, "INPUT") || iequals(tok, "BIDIRECTIONAL"))
        return PinDirection::INPUT;
    sc.fail("unknown pin direction " + quoted(tok));
}

void parseNets(Design& d) {
    loadFile(d.netsPath, shownName(d.netsPath), d.netsFile);
    LineScanner sc(d.netsFile);
    Tokens t;
    long long numNets = -1, numPins = -1;
    unsigned numNetsLine = 0, numPinsLine = 0;
    long long degree = -1;  // of the current net; -1 before the first
    unsigned degreeLine = 0;
    auto closeNet = [&]() {
        if (degree >= 0 && d.nets.back().numPins != degree)
            sc.failAt(degreeLine, "net " + quoted(d.nets.back().name) + " has NetDegree " +
                                      std::to_string(degree) + " but " +
                                      std::to_string(d.nets.back().numPins) + " pins");
    };
    while (sc.next(t)) {
        if (degree < 0 && iequals(t[0], "UCLA")) continue;
        if (isHeader(t, "NumNets")) {
            numNets = sc.count(t[2], "NumNets");
            numNetsLine = sc.line();
            d.nets.reserve(std::size_t(std::min<long long>(numNets, 100000000)));
            continue;
        }
        if (isHeader(t, "NumPins")) {
            numPins = sc.count(t[2], "NumPins");
            numPinsLine = sc.line();
            d.pins.reserve(std::size_t(std::min<long long>(numPins, 400000000)));
            continue;
        }
        if (isHeader(t, "NetDegree")) {
            closeNet();
            if (t.size() > 4) sc.fail("expected 'NetDegree : <pins> [<net name>]'");
            degree = sc.count(t[2], "NetDegree");
            degreeLine = sc.line();
            d.nets.push_back(NetRec{t.size() == 4 ? t[3] : std::string_view(), unsigned(d.pins.size()), 0});
            continue;
        }
        if (degree < 0) sc.fail("pin line " + quoted(t[0]) + " before the first NetDegree");
        unsigned index = d.nameToIndex.find(t[0]);
        if (index == NameIndex::kNone) sc.fail("unknown node name " + quoted(t[0]));
        std::size_t i = 1;
        PinDirection dir = PinDirection::INPUT;
        if (i < t.size() && t[i] != ":") dir = parsePinDirection(sc, t[i++]);
        double dx = 0, dy = 0;
        if (i < t.size()) {
            if (t[i] != ":" || i + 3 != t.size()) sc.fail("expected '<node> [<direction>] [: <dx> <dy>]'");
            dx = sc.number(t[i + 1], "the pin x offset");
            dy = sc.number(t[i + 2], "the pin y offset");
        }
        // Offsets are from the node centre; anchoring on the integer centre makes a written design read back
        // exactly.
        NodeRec const& n = d.nodes[index];
        int64_t cx = (int64_t(n.x) + int64_t(n.x) + n.w) >> 1;
        int64_t cy = (int64_t(n.y) + int64_t(n.y) + n.h) >> 1;
        Point<int> off(sc.dbu(dx + double(cx), "the pin x position") - n.x,
                       sc.dbu(dy + double(cy), "the pin y position") - n.y);
        d.pins.push_back(PinRec{index, off, dir});
        ++d.nets.back().numPins;
    }
    closeNet();
    if (numNets >= 0 && std::size_t(numNets) != d.nets.size())
        sc.failAt(numNetsLine, "NumNets is " + std::to_string(numNets) + " but the file has " +
                                   std::to_string(d.nets.size()) + " nets");
    if (numPins >= 0 && std::size_t(numPins) != d.pins.size())
        sc.failAt(numPinsLine, "NumPins is " + std::to_string(numPins) + " but the file has " +
                                   std::to_string(d.pins.size()) + " pins");
}

void parseShapes(Design& d) {
    loadFile(d.shapesPath, shownName(d.shapesPath), d.shapesFile);
    LineScanner sc(d.shapesFile);
    Tokens t;
    long long numNodes = -1, expect = -1;
    unsigned numNodesLine = 0, nodeLine = 0;
    auto closeNode = [&]() {
        if (expect >= 0 && std::size_t(expect) != d.shapes.back().boxes.size())
            sc.failAt(nodeLine, "node " + quoted(d.nodes[d.shapes.back().node].name) + " lists " +
                                    std::to_string(expect) + " shapes but has " +
                                    std::to_string(d.shapes.back().boxes.size()));
    };
    while (sc.next(t)) {
        if (expect < 0 && iequals(t[0], "shapes")) continue;
        if (isHeader(t, "NumNonRectangularNodes")) {
            numNodes = sc.count(t[2], "NumNonRectangularNodes");
            numNodesLine = sc.line();
            continue;
        }
        if (t.size() == 3 && t[1] == ":") {
            closeNode();
            unsigned index = d.nameToIndex.find(t[0]);
            if (index == NameIndex::kNone) sc.fail("unknown node name " + quoted(t[0]));
            expect = sc.count(t[2], "the number of shapes");
            nodeLine = sc.line();
            d.shapes.push_back(ShapeRec{index, {}});
            continue;
        }
        if (expect < 0) sc.fail("shape line before the first node");
        if (t.size() != 5) sc.fail("expected '<shape> <x> <y> <width> <height>'");
        int x = sc.dbu(t[1], "the shape x"), y = sc.dbu(t[2], "the shape y");
        int w = sc.dbu(t[3], "the shape width"), h = sc.dbu(t[4], "the shape height");
        if (w < 0 || h < 0) sc.fail("shape " + quoted(t[0]) + " has a negative size");
        if (int64_t(x) + w > 2147483647LL || int64_t(y) + h > 2147483647LL) sc.fail("shape out of range");
        d.shapes.back().boxes.emplace_back(x, y, x + w, y + h);
    }
    closeNode();
    if (numNodes >= 0 && std::size_t(numNodes) != d.shapes.size())
        sc.failAt(numNodesLine, "NumNonRectangularNodes is " + std::to_string(numNodes) +
                                    " but the file has " + std::to_string(d.shapes.size()) + " nodes");
}

bool rotated(int8_t o) {
    return o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW || o == OrientEnum::FE;
}

void build(Design& d, std::string const& auxPath, PlaceDB& db) {
    // Cells and macros first, I/O pins last, each in file order.
    std::vector<unsigned> ids(d.nodes.size(), 4294967295u);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < d.nodes.size(); ++i) {
            NodeRec const& n = d.nodes[i];
            bool io = n.type == kTerminalNI;
            if (io != (pass == 1)) continue;
            PlaceDB::NodeKind kind = io                                 ? PlaceDB::NodeKind::IOPIN
                                     : (n.type == kTerminal || n.fixed) ? PlaceDB::NodeKind::FIXED
                                                                        : PlaceDB::NodeKind::MOVABLE;
            ids[i] = db.addNode(std::string(n.name), n.x, n.y, n.w, n.h, kind, n.orient);
        }
    }
    // Sized once: growing a million small pin lists pin by pin costs more than the parsing.
    {
        std::vector<unsigned> perNode(d.nodes.size(), 0);
        for (PinRec const& p : d.pins) ++perNode[p.node];
        for (std::size_t i = 0; i < d.nodes.size(); ++i)
            if (perNode[i]) db.node(ids[i]).pins().reserve(perNode[i]);
    }
    for (std::size_t k = 0; k < d.nets.size(); ++k) {
        NetRec const& net = d.nets[k];
        unsigned id = db.addNet(net.name.empty() ? "n" + std::to_string(k) : std::string(net.name));
        db.net(id).pins().reserve(net.numPins);
        for (unsigned p = net.firstPin; p < net.firstPin + net.numPins; ++p)
            db.addPin(ids[d.pins[p].node], id, d.pins[p].offset, d.pins[p].dir);
    }
    // The files give pin offsets and sizes for orientation N.
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        NodeRec const& n = d.nodes[i];
        if (n.orient == OrientEnum::N) continue;
        Node& node = db.node(ids[i]);
        db.updateNodePinOffset(node, Orient(OrientEnum::N), Orient(OrientEnum::OrientType(n.orient)));
        if (rotated(n.orient)) node.set(node.xl(), node.yl(), node.xl() + n.h, node.yl() + n.w);
    }
    for (ShapeRec const& s : d.shapes) {
        Node const& node = db.node(ids[s.node]);
        Macro m;
        m.name = std::string(d.nodes[s.node].name);
        std::vector<Box<int>>& obs = m.obs["shape"];
        for (Box<int> const& b : s.boxes)
            obs.emplace_back(b.xl() - node.xl(), b.yl() - node.yl(), b.xh() - node.xl(), b.yh() - node.yl());
        db.setNodeMacro(ids[s.node], db.addMacro(std::move(m)));
    }

    std::sort(d.rows.begin(), d.rows.end(), [](RowRec const& a, RowRec const& b) {
        return a.box.yl() < b.box.yl() || (a.box.yl() == b.box.yl() && a.box.xl() < b.box.xl());
    });
    for (std::size_t i = 0; i < d.rows.size(); ++i)
        db.addRow(d.rows[i].box, Orient(OrientEnum::OrientType(d.rows[i].orient)), d.rows[i].step,
                  "row" + std::to_string(i), "core");
    db.setSiteWidth(d.rows.front().step);
    db.setRowHeight(d.rows.front().box.height());
    if (d.maxDisplaceRows > 0) {
        double v = d.maxDisplaceRows * db.rowHeight();
        db.params().maxDisplace = v < 2147483647.0 ? int(std::llround(v)) : 2147483647;
    }
    db.setDesignName(stemOf(auxPath));
    db.finalize();
}

}  // namespace

void readBookshelf(std::string const& auxPath, PlaceDB& db) {
    if (db.numNodes() != 0 || !db.rows().empty() || !db.nets().empty())
        throw BookshelfError(auxPath + ": the database already holds a design");
    Design d;
    parseAux(auxPath, d);
    parseNodes(d);
    parsePl(d);
    parseScl(d);
    if (!d.netsPath.empty()) parseNets(d);
    if (!d.shapesPath.empty()) parseShapes(d);
    build(d, auxPath, db);
}

bool readBookshelf(std::string const& auxPath, PlaceDB& db, std::string& error) {
    try {
        readBookshelf(auxPath, db);
    } catch (BookshelfError const& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool checkRowsStacked(PlaceDB const& db, std::string& why) {
    if (db.rows().empty()) {
        why = "the design has no rows";
        return false;
    }
    int h = db.rowHeight();
    if (h <= 0) {
        why = "the row height " + std::to_string(h) + " is not positive";
        return false;
    }
    int bottom = db.rowBbox().yl();
    for (Row const& r : db.rows()) {
        if (r.height() != h) {
            why = "row " + std::to_string(r.index()) + " is " + std::to_string(r.height()) +
                  " high, not the row height " + std::to_string(h);
            return false;
        }
        int64_t expected = int64_t(bottom) + int64_t(r.index()) * h;
        if (r.yl() != expected) {
            why = "row " + std::to_string(r.index()) + " starts at y = " + std::to_string(r.yl()) + ", not " +
                  std::to_string(expected) +
                  ": rows must be stacked one row height apart from the bottom of the row box, one row per "
                  "level";
            return false;
        }
    }
    return true;
}

}  // namespace vexa
