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
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "vexa/platform/Text.h"
#include "vexa/platform/Units.h"

namespace vexa {

namespace {

typedef std::vector<std::string_view> Tokens;

// Every coordinate stays within +-kCoordLimit, so that the difference of any two, and the sum of an x and a y
// difference, fit in 32 bits wherever the placer computes them.
int const kCoordLimit = 500000000;
char const* const kCoordRange = "-500000000 to 500000000";
// No Bookshelf line or name comes near these; a file of garbage fails at its first line instead of being
// scanned or echoed whole.
std::size_t const kMaxLineBytes = 65536;
std::size_t const kMaxTokenBytes = 4096;
std::size_t const kMaxFileBytes = std::size_t(1) << 34;
// Input echoed in a message: at most this many bytes, so that the message stays one readable line.
std::size_t const kMaxShownBytes = 64;
// A fractional design is read in units of 10^-k of its own; beyond 9 decimals no coordinate of a real
// design fits 32 bits.
int const kMaxDecimals = 9;
double const kPow10[kMaxDecimals + 2] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

/// Input text as a message may show it, as every name is shown: cut after `max` bytes.
std::string printable(std::string_view s, std::size_t max) {
    return shownText(s, max);
}

std::string quoted(std::string_view s) {
    return "'" + printable(s, kMaxShownBytes) + "'";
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
    std::unique_ptr<char[]> data;
    std::string_view text;
    std::size_t lines = 0;
};

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(FdCloser const&) = delete;
    FdCloser& operator=(FdCloser const&) = delete;

private:
    int m_fd;
};

/// Reads a regular file whole: one read is far faster than streaming tokens. The lines are measured as the
/// data arrives, so a huge file without line ends (a sparse one, say) fails after its first piece. A file
/// that does not open is named with `listedBy`, the .aux that lists it (none for the .aux itself).
void loadFile(std::string const& path, std::string const& shown, SourceFile& f, std::string const& listedBy) {
    f.shown = shown;
    auto cannotOpen = [&](std::string const& why) {
        return BookshelfError(shown + ": cannot open file (" + why + ")" +
                              (listedBy.empty() ? std::string() : "; " + listedBy + " lists it"));
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; regular files ignore it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw cannotOpen(std::strerror(errno));
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw cannotOpen("not a regular file");
    std::size_t size = std::size_t(st.st_size);
    // A design file of no bytes is most often one cut short by a failed copy, not a design without content.
    if (size == 0) throw BookshelfError(shown + ": the file is empty");
    if (size > kMaxFileBytes)
        throw BookshelfError(shown + ": cannot read file (" + std::to_string(size) + " bytes, more than " +
                             std::to_string(kMaxFileBytes) + ")");
    try {
        f.data.reset(new char[std::max<std::size_t>(size, 1)]);
    } catch (std::bad_alloc const&) {
        throw BookshelfError(shown + ": cannot read file (" + std::to_string(size) +
                             " bytes do not fit in memory)");
    }
    char* data = f.data.get();
    std::size_t done = 0, lineStart = 0, lines = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, std::min<std::size_t>(size - done, std::size_t(1) << 22));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw BookshelfError(shown + ": cannot read file");
        done += std::size_t(n);
        for (;;) {
            void const* eol = std::memchr(data + lineStart, '\n', done - lineStart);
            std::size_t end = eol ? std::size_t(static_cast<char const*>(eol) - data) : done;
            if (end - lineStart > kMaxLineBytes)
                throw BookshelfError(shown + ":" + std::to_string(lines + 1) + ": a line longer than " +
                                     std::to_string(kMaxLineBytes) + " bytes");
            if (!eol) break;
            ++lines;
            lineStart = end + 1;
        }
    }
    f.text = std::string_view(data, size);
    f.lines = lines + (lineStart < size ? 1 : 0);
}

/// Decimals of a number's text once trailing zeros are dropped: 20.46 has 2, 2.50 has 1, 1e-3 has 3, 120e-1
/// none. The text is one that LineScanner::number took.
int textDecimals(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    long frac = 0, zeros = 0;  // digits after the point; zeros that end the digits
    bool point = false, nonZero = false;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            point = true;
            continue;
        }
        if (point) ++frac;
        if (t[i] == '0') {
            ++zeros;
        } else {
            zeros = 0;
            nonZero = true;
        }
    }
    if (!nonZero) return 0;
    long exp = 0;
    if (i < t.size()) {
        bool negative = false;
        if (++i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        for (; i < t.size(); ++i) exp = std::min<long>(exp * 10 + (t[i] - '0'), 1000000);
        if (negative) exp = -exp;
    }
    return int(std::max<long>(0, std::min<long>(frac - zeros - exp, 1000000)));
}

// A number of more decimals than a database unit can resolve that lies this close (relative) to one of few
// decimals is the rounding error of a tool that printed a double in full: 23.759999999999998 for 3 x 7.92.
double const kPrintedDoubleError = 1e-12;

/// The decimals of the number `v` that the text `t` means: those of the text, or for a text of more than
/// kMaxDecimals those of the number of fewest decimals it is a printed rounding error of.
int decimalsOf(std::string_view t, double v) {
    int const d = textDecimals(t);
    if (d <= kMaxDecimals) return d;
    for (int k = 0; k <= kMaxDecimals; ++k) {
        double const s = v * kPow10[k];
        if (std::fabs(s - std::nearbyint(s)) <= kPrintedDoubleError * std::fabs(s)) return k;
    }
    return d;
}

/// A number of the input, as messages name it.
struct NumberAt {
    std::string file;
    unsigned line = 0;
    char const* what = "";
    std::string text;

    std::string where() const { return file + ":" + std::to_string(line); }
};

/// What the numbers that a placement must keep exactly (sizes, fixed positions, rows, shapes) ask of the
/// database unit, and how fine a unit every number of the design leaves room for.
struct UnitNeed {
    int decimals = 0;         ///< the most decimals among the exact numbers
    NumberAt needs;           ///< the first exact number with that many
    int room = kMaxDecimals;  ///< the most decimals at which every number still fits its range
    NumberAt limits;          ///< the first number that leaves no more
    int startDecimals = 0;    ///< the most decimals among the positions of movable cells
};

/// Splits a file into lines of tokens: blanks and tabs separate, '#' starts a comment, ':' is a token of its
/// own.
class LineScanner {
public:
    explicit LineScanner(SourceFile const& f) : m_file(f) {}

    /// The next line that has tokens; false at the end of the file.
    bool next(Tokens& tokens) {
        std::string_view s = m_file.text;
        while (m_pos < s.size()) {
            tokens.clear();
            ++m_line;
            std::size_t eol = s.find('\n', m_pos);
            if (eol == std::string_view::npos) eol = s.size();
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
                if (i - b > kMaxTokenBytes)
                    fail("a word longer than " + std::to_string(kMaxTokenBytes) +
                         " bytes: " + quoted(tokens.back()));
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
        double v = 0;
        if (!readDecimal(tok, v))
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
    /// A coordinate in the files' unit, inside the coordinate range when read in whole units.
    double coord(std::string_view tok, char const* what) const {
        double v = number(tok, what);
        if (!inCoordRange(v))
            fail(std::string(what) + " " + quoted(tok) + " is outside the coordinate range " + kCoordRange);
        return v;
    }
    static bool inCoordRange(double v) { return v > -kCoordLimit - 0.5 && v < kCoordLimit + 0.5; }
    /// A width or height in the files' unit; the caller tests its sign.
    double length(std::string_view tok, char const* what) const {
        double v = number(tok, what);
        if (!(v > -kLengthLimit - 0.5 && v < kLengthLimit + 0.5))
            fail(std::string(what) + " " + quoted(tok) + " does not fit the coordinate range " + kCoordRange);
        return v;
    }
    static constexpr double kLengthLimit = 2.0 * kCoordLimit;

    /// Notes a number that the database must hold exactly: its decimals set the database unit.
    void exact(UnitNeed& need, std::string_view tok, double v, char const* what, double limit) const {
        int d = decimalsOf(tok, v);
        if (d > need.decimals) {
            need.decimals = d;
            need.needs = at(tok, what);
        }
        fits(need, tok, v, what, limit);
    }
    /// Notes a movable cell's position, which is a start only: it is rounded to the database unit.
    void start(UnitNeed& need, std::string_view tok, double v, char const* what) const {
        need.startDecimals = std::max(need.startDecimals, decimalsOf(tok, v));
        fits(need, tok, v, what, kCoordLimit);
    }

private:
    NumberAt at(std::string_view tok, char const* what) const {
        return NumberAt{m_file.shown, m_line, what, printable(tok, kMaxShownBytes)};
    }
    /// Lowers the room for decimals to what `v` leaves within +-limit.
    void fits(UnitNeed& need, std::string_view tok, double v, char const* what, double limit) const {
        double a = std::fabs(v);
        if (a * kPow10[need.room] < limit + 0.5) return;
        int k = need.room;
        while (k > 0 && !(a * kPow10[k] < limit + 0.5)) --k;
        need.room = k;
        need.limits = at(tok, what);
    }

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

bool rotated(int8_t o) {
    return o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW || o == OrientEnum::FE;
}

enum NodeType : uint8_t { kMovable = 0, kTerminal = 1, kTerminalNI = 2 };

/// Numbers are kept in the files' unit until the database unit is known.
struct NodeRec {
    std::string_view name;
    double w = 0;
    double h = 0;
    uint8_t type = kMovable;
    bool fixed = false;
    int8_t orient = OrientEnum::N;
    double x = 0;
    double y = 0;
    unsigned plLine = 0;  ///< where the .pl places it; 0 before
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
    double y, height, step, origin;  ///< the files' unit
    long long sites;
    int8_t orient;
    unsigned line;     ///< of its CoreRow in the .scl
    unsigned endLine;  ///< of its End
    Box<int> box;      ///< database units, from the numbers above
    int stepUnits;
};

struct ShapeBox {
    double x, y, w, h;  ///< absolute, the files' unit
    std::string_view name;
    unsigned line;
};

struct ShapeRec {
    unsigned node;
    std::vector<ShapeBox> boxes;
};

/// Everything parsed from the files, before the database is built.
struct Design {
    SourceFile aux, nodesFile, netsFile, plFile, sclFile, shapesFile;
    std::string nodesPath, netsPath, plPath, sclPath, shapesPath;
    double maxDisplaceRows = 0;
    unsigned maxDisplaceLine = 0;
    std::string maxDisplaceText;
    int maxDisplace = 0;  ///< database units; 0 when the .aux gives none
    std::vector<NodeRec> nodes;
    NameIndex nameToIndex{nodes};
    std::vector<NetRec> nets;
    std::vector<PinRec> pins;
    std::vector<RowRec> rows;
    std::vector<ShapeRec> shapes;
    UnitNeed need;
    int decimals = 0;  ///< a database unit is 10^-decimals of the files' unit
    double scale = 1;

    /// A number of the files in database units: exact for the numbers the unit was chosen for, the nearest
    /// unit for the others.
    int units(double v) const { return int(std::llround(v * scale)); }
    std::string text(int64_t units) const { return unitsText(units, decimals); }
    std::string rangeText() const { return text(-kCoordLimit) + " to " + text(kCoordLimit); }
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
    std::string const shown = printable(auxPath, auxPath.size());
    loadFile(auxPath, shown, d.aux, std::string());
    LineScanner sc(d.aux);
    Tokens t;
    std::string dir = dirOf(auxPath);
    unsigned filesLine = 0;
    while (sc.next(t)) {
        if (isHeader(t, "MaxDisplacement")) {
            if (t.size() != 3) sc.fail("expected 'MaxDisplacement : <rows>'");
            d.maxDisplaceRows = sc.number(t[2], "MaxDisplacement");
            if (d.maxDisplaceRows <= 0) sc.fail("MaxDisplacement must be positive");
            d.maxDisplaceLine = sc.line();
            d.maxDisplaceText = std::string(t[2]);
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
    if (filesLine == 0) sc.fail("no files listed");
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

/// Loads a file that the .aux lists, named in messages by the path it is opened at (the .aux's folder and
/// the listed name): the name alone leaves the user to guess which folder was meant. The listed name comes
/// from the .aux, so it is cut like other input.
void loadListed(Design const& d, std::string const& path, SourceFile& f) {
    std::string const dir = dirOf(path);
    loadFile(path, printable(dir, dir.size()) + printable(path.substr(dir.size()), 4 * kMaxShownBytes), f,
             d.aux.shown);
}

void parseNodes(Design& d) {
    loadListed(d, d.nodesPath, d.nodesFile);
    LineScanner sc(d.nodesFile);
    Tokens t;
    long long numNodes = -1, numTerminals = -1;
    unsigned numNodesLine = 0, numTerminalsLine = 0;
    // About one node per line: reserving up front avoids rehashing a million names. The line count, not the
    // NumNodes header, bounds it: a header cannot reserve more than the file can fill.
    d.nodes.reserve(d.nodesFile.lines);
    d.nameToIndex.reserve(d.nodesFile.lines);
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
        n.w = sc.length(t[1], "the node width");
        n.h = sc.length(t[2], "the node height");
        if (n.w < 0 || n.h < 0) sc.fail("node " + quoted(n.name) + " has a negative size");
        sc.exact(d.need, t[1], n.w, "the node width", LineScanner::kLengthLimit);
        sc.exact(d.need, t[2], n.h, "the node height", LineScanner::kLengthLimit);
        if (t.size() == 4) {
            if (iequals(t[3], "terminal"))
                n.type = kTerminal;
            else if (iequals(t[3], "terminal_NI"))
                n.type = kTerminalNI;
            else
                sc.fail("expected terminal or terminal_NI, found " + quoted(t[3]));
            ++terminals;
        }
        // A fixed node or pin may be a point, but a cell without area has no place in a row: the moves would
        // stack cells on it and call the result legal. /FIXED in the .pl does not make it a terminal: the
        // scorer judges it by the .nodes alone, and so does this reader.
        if (n.type == kMovable && (n.w == 0 || n.h == 0))
            sc.fail(std::string("expected a ") + (n.w == 0 ? "width" : "height") +
                    " above 0 for movable node " + quoted(n.name) + ", found " + quoted(t[n.w == 0 ? 1 : 2]));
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
    loadListed(d, d.plPath, d.plFile);
    LineScanner sc(d.plFile);
    Tokens t;
    std::size_t placed = 0;
    while (sc.next(t)) {
        if (iequals(t[0], "UCLA")) continue;
        if (t.size() < 3) sc.fail("expected '<node> <x> <y> [: <orientation>] [/FIXED|/FIXED_NI]'");
        unsigned index = d.nameToIndex.find(t[0]);
        if (index == NameIndex::kNone) sc.fail("unknown node name " + quoted(t[0]));
        NodeRec& n = d.nodes[index];
        // The last line would silently win: a design that places a node twice is broken.
        if (n.plLine != 0)
            sc.fail("node " + quoted(n.name) + " placed twice (first at line " + std::to_string(n.plLine) +
                    ")");
        n.x = sc.coord(t[1], "the x coordinate");
        n.y = sc.coord(t[2], "the y coordinate");
        // `: orientation`, then /FIXED or /FIXED_NI, each at most once: the one order that Bookshelf writers
        // emit and that the scorer reads too.
        std::size_t i = 3;
        if (i < t.size() && t[i] == ":") {
            if (i + 1 >= t.size() || !parseNodeOrient(t[i + 1], n.orient))
                sc.fail("expected an orientation after ':'" +
                        (i + 1 < t.size() ? ", found " + quoted(t[i + 1]) : std::string()));
            i += 2;
        }
        if (i < t.size() && (iequals(t[i], "/FIXED") || iequals(t[i], "/FIXED_NI"))) {
            n.fixed = true;
            ++i;
        }
        if (i < t.size())
            sc.fail("unexpected " + quoted(t[i]) + " after the record of node " + quoted(n.name));
        // A fixed node's place is geometry the result must keep; a movable cell's is where it starts.
        if (n.type != kMovable || n.fixed) {
            sc.exact(d.need, t[1], n.x, "the x coordinate", kCoordLimit);
            sc.exact(d.need, t[2], n.y, "the y coordinate", kCoordLimit);
        } else {
            sc.start(d.need, t[1], n.x, "the x coordinate");
            sc.start(d.need, t[2], n.y, "the y coordinate");
        }
        n.plLine = sc.line();
        ++placed;
    }
    if (placed != d.nodes.size()) {
        auto it =
            std::find_if(d.nodes.begin(), d.nodes.end(), [](NodeRec const& n) { return n.plLine == 0; });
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
    loadListed(d, d.sclPath, d.sclFile);
    LineScanner sc(d.sclFile);
    Tokens t;
    long long numRows = -1;
    unsigned numRowsLine = 0;
    bool inRow = false;
    unsigned rowLine = 0;
    // Fields of the row being read; NaN-free sentinels say "not given".
    bool hasCoord = false, hasHeight = false, hasWidth = false, hasSpacing = false, hasOrigin = false,
         hasSites = false;
    double coord = 0, height = 0, width = 0, spacing = 0, origin = 0;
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
            d.rows.push_back(RowRec{coord,
                                    height,
                                    hasSpacing ? spacing : width,
                                    origin,
                                    sites,
                                    orient,
                                    rowLine,
                                    sc.line(),
                                    {},
                                    0});
            inRow = false;
            continue;
        }
        if (!inRow) sc.fail("unexpected " + quoted(t[0]) + " outside a CoreRow");
        // One or more "Key : value" pairs per line.
        for (std::size_t i = 0; i < t.size(); i += 3) {
            if (i + 2 >= t.size() || t[i + 1] != ":")
                sc.fail("expected '<field> : <value>' at " + quoted(t[i]));
            std::string_view key = t[i], val = t[i + 2];
            double const L = LineScanner::kLengthLimit;
            if (iequals(key, "Coordinate")) {
                coord = sc.coord(val, "Coordinate");
                sc.exact(d.need, val, coord, "Coordinate", kCoordLimit);
                hasCoord = true;
            } else if (iequals(key, "Height")) {
                height = sc.length(val, "Height");
                if (height <= 0) sc.fail("row height must be positive, found " + quoted(val));
                sc.exact(d.need, val, height, "Height", L);
                hasHeight = true;
            } else if (iequals(key, "Sitewidth")) {
                width = sc.length(val, "Sitewidth");
                if (width <= 0) sc.fail("site width must be positive, found " + quoted(val));
                sc.exact(d.need, val, width, "Sitewidth", L);
                hasWidth = true;
            } else if (iequals(key, "Sitespacing")) {
                spacing = sc.length(val, "Sitespacing");
                if (spacing <= 0) sc.fail("site spacing must be positive, found " + quoted(val));
                sc.exact(d.need, val, spacing, "Sitespacing", L);
                hasSpacing = true;
            } else if (iequals(key, "Siteorient")) {
                orient = parseRowOrient(sc, val);
            } else if (iequals(key, "Sitesymmetry")) {
                // Symmetry does not constrain this placer.
            } else if (iequals(key, "SubrowOrigin")) {
                origin = sc.coord(val, "SubrowOrigin");
                sc.exact(d.need, val, origin, "SubrowOrigin", kCoordLimit);
                hasOrigin = true;
            } else if (iequals(key, "NumSites")) {
                double s = sc.number(val, "NumSites");
                if (!(s < 2147483647.0)) sc.fail("NumSites " + quoted(val) + " is out of range");
                // A row holds whole sites: a fraction of one is no site a cell may take.
                sites = (long long)(decimalsOf(val, s) == 0 ? std::nearbyint(s) : std::floor(s));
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
    loadListed(d, d.netsPath, d.netsFile);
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
    bool header = false;
    while (sc.next(t)) {
        if (degree < 0 && iequals(t[0], "UCLA")) {
            header = true;
            continue;
        }
        if (isHeader(t, "NumNets")) {
            numNets = sc.count(t[2], "NumNets");
            numNetsLine = sc.line();
            // Each net and pin takes a line: a header cannot reserve more than the file can fill.
            d.nets.reserve(std::size_t(std::min<long long>(numNets, (long long)d.netsFile.lines)));
            continue;
        }
        if (isHeader(t, "NumPins")) {
            numPins = sc.count(t[2], "NumPins");
            numPinsLine = sc.line();
            d.pins.reserve(std::size_t(std::min<long long>(numPins, (long long)d.netsFile.lines)));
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
        std::string_view dxTok = "0", dyTok = "0";
        if (i < t.size()) {
            if (t[i] != ":" || i + 3 != t.size()) sc.fail("expected '<node> [<direction>] [: <dx> <dy>]'");
            dxTok = t[i + 1];
            dyTok = t[i + 2];
            dx = sc.number(dxTok, "the pin x offset");
            dy = sc.number(dyTok, "the pin y offset");
        }
        // Offsets are from the node centre; anchoring on the integer centre makes a written design read back
        // exactly. They place no cell, so they round to the database unit.
        NodeRec const& n = d.nodes[index];
        int64_t const x = d.units(n.x), y = d.units(n.y);
        int64_t cx = (x + x + d.units(n.w)) >> 1;
        int64_t cy = (y + y + d.units(n.h)) >> 1;
        double px = dx * d.scale + double(cx), py = dy * d.scale + double(cy);
        if (!LineScanner::inCoordRange(px) || !LineScanner::inCoordRange(py))
            sc.fail("the pin at offset (" + printable(dxTok, kMaxShownBytes) + ", " +
                    printable(dyTok, kMaxShownBytes) + ") from the centre of " + quoted(n.name) +
                    " is outside the coordinate range " + d.rangeText());
        Point<int> off(int(std::llround(px) - x), int(std::llround(py) - y));
        d.pins.push_back(PinRec{index, off, dir});
        ++d.nets.back().numPins;
    }
    closeNet();
    if (!header && numNets < 0 && numPins < 0 && d.nets.empty())
        throw BookshelfError(
            sc.shown() + ": no nets, no NumNets and no header (a design without nets says 'NumNets : 0')");
    if (numNets >= 0 && std::size_t(numNets) != d.nets.size())
        sc.failAt(numNetsLine, "NumNets is " + std::to_string(numNets) + " but the file has " +
                                   std::to_string(d.nets.size()) + " nets");
    if (numPins >= 0 && std::size_t(numPins) != d.pins.size())
        sc.failAt(numPinsLine, "NumPins is " + std::to_string(numPins) + " but the file has " +
                                   std::to_string(d.pins.size()) + " pins");
}

void parseShapes(Design& d) {
    loadListed(d, d.shapesPath, d.shapesFile);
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
    bool header = false;
    while (sc.next(t)) {
        if (expect < 0 && iequals(t[0], "shapes")) {
            header = true;
            continue;
        }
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
        double x = sc.coord(t[1], "the shape x"), y = sc.coord(t[2], "the shape y");
        double w = sc.length(t[3], "the shape width"), h = sc.length(t[4], "the shape height");
        if (w < 0 || h < 0) sc.fail("shape " + quoted(t[0]) + " has a negative size");
        sc.exact(d.need, t[1], x, "the shape x", kCoordLimit);
        sc.exact(d.need, t[2], y, "the shape y", kCoordLimit);
        sc.exact(d.need, t[3], w, "the shape width", LineScanner::kLengthLimit);
        sc.exact(d.need, t[4], h, "the shape height", LineScanner::kLengthLimit);
        d.shapes.back().boxes.push_back(ShapeBox{x, y, w, h, t[0], sc.line()});
    }
    closeNode();
    if (!header && numNodes < 0 && d.shapes.empty())
        throw BookshelfError(sc.shown() + ": no shapes, no NumNonRectangularNodes and no header");
    if (numNodes >= 0 && std::size_t(numNodes) != d.shapes.size())
        sc.failAt(numNodesLine, "NumNonRectangularNodes is " + std::to_string(numNodes) +
                                    " but the file has " + std::to_string(d.shapes.size()) + " nodes");
}

/// The far corner of a box, which must lie inside the coordinate range.
void checkBoxEnd(Design const& d, SourceFile const& f, unsigned line, int64_t x, int64_t y,
                 std::string const& what) {
    if (x > kCoordLimit || y > kCoordLimit)
        LineScanner(f).failAt(line, what + " reaches (" + d.text(x) + ", " + d.text(y) +
                                        "), outside the coordinate range " + d.rangeText());
}

/// Chooses the database unit, the coarsest that holds every exact number whole (10^-decimals of the files'
/// unit), and checks every box against the coordinate range in it.
void chooseUnit(Design& d) {
    UnitNeed const& n = d.need;
    if (n.decimals > kMaxDecimals)
        throw BookshelfError(n.needs.where() + ": " + n.needs.what + " '" + n.needs.text + "' has " +
                             std::to_string(n.decimals) +
                             " decimals, more than 32-bit database units can hold exactly (" +
                             std::to_string(kMaxDecimals) + ")");
    d.decimals = n.decimals;
    d.scale = kPow10[d.decimals];
    if (n.decimals > n.room) {
        bool const itself = n.limits.where() == n.needs.where() && n.limits.text == n.needs.text;
        throw BookshelfError(
            n.needs.where() + ": " + n.needs.what + " '" + n.needs.text + "' needs a database unit of " +
            unitsText(1, d.decimals) + " to be held exactly, and then " +
            (itself ? std::string("it")
                    : n.limits.what + std::string(" '") + n.limits.text + "' at " + n.limits.where()) +
            " does not fit the coordinate range " + d.rangeText());
    }
    // The placement library finds the rows of a box from one unit inside its edges, which takes rows at
    // least 2 units high: rows 1 unit high are held in tenths of it.
    RowRec const* lowest = nullptr;
    for (RowRec const& r : d.rows)
        if (!lowest || r.height < lowest->height) lowest = &r;
    if (lowest && std::llround(lowest->height * kPow10[d.decimals]) < 2) {
        if (d.decimals + 1 > std::min(kMaxDecimals, n.room)) {
            std::string const what = d.sclFile.shown + ":" + std::to_string(lowest->line) + ": rows " +
                                     unitsText(1, d.decimals) +
                                     " high need a finer database unit (rows at least 2 units high)";
            if (d.decimals + 1 > kMaxDecimals)
                throw BookshelfError(what + ", and 32-bit database units hold at most " +
                                     std::to_string(kMaxDecimals) + " decimals");
            throw BookshelfError(what + ", and then " + n.limits.what + " '" + n.limits.text + "' at " +
                                 n.limits.where() + " does not fit the coordinate range " +
                                 unitsText(-kCoordLimit, d.decimals + 1) + " to " +
                                 unitsText(kCoordLimit, d.decimals + 1));
        }
        d.scale = kPow10[++d.decimals];
    }
    for (NodeRec const& r : d.nodes) {
        bool turned = rotated(r.orient);
        checkBoxEnd(d, d.plFile, r.plLine, int64_t(d.units(r.x)) + d.units(turned ? r.h : r.w),
                    int64_t(d.units(r.y)) + d.units(turned ? r.w : r.h), "node " + quoted(r.name));
    }
    for (RowRec& r : d.rows) {
        int64_t const x = d.units(r.origin), y = d.units(r.y), step = d.units(r.step);
        int64_t const xh = x + r.sites * step, yh = y + d.units(r.height);
        checkBoxEnd(d, d.sclFile, r.endLine, xh, yh, "the row begun at line " + std::to_string(r.line));
        r.box = Box<int>(int(x), int(y), int(xh), int(yh));
        r.stepUnits = int(step);
    }
    for (ShapeRec const& s : d.shapes)
        for (ShapeBox const& b : s.boxes)
            checkBoxEnd(d, d.shapesFile, b.line, int64_t(d.units(b.x)) + d.units(b.w),
                        int64_t(d.units(b.y)) + d.units(b.h), "shape " + quoted(b.name));
}

/// floor(rows * rowHeight) for the MaxDisplacement text `text` of value `rows`, exact for any text of up to
/// 15 decimals; at most 2147483647.
int64_t displacementUnits(std::string_view text, double rows, int64_t rowHeight) {
    int const dec = decimalsOf(text, rows);
    double p = 1;
    for (int i = 0; i < dec && i < 16; ++i) p *= 10;
    if (dec <= 15 && rows * p < 4503599627370496.0) {
        __extension__ typedef unsigned __int128 Wide;
        Wide q = Wide(std::llround(rows * p)) * Wide(rowHeight) / Wide(std::llround(p));
        return q > Wide(2147483647) ? 2147483647 : int64_t(q);
    }
    double v = std::floor(rows * double(rowHeight));
    return v < 2147483647.0 ? int64_t(v) : 2147483647;
}

/// The site grid and the two bin grids that the placement library lays over the row box.
struct GridSize {
    uint64_t sitesX = 0, sitesY = 0, bins = 0;
};

/// The grids over the rows but `skip` (none when it is past the end); the bottom row gives the site width and
/// the row height, as in the database.
GridSize gridSize(std::vector<RowRec> const& rows, std::size_t skip) {
    GridSize g;
    Box<int> box;
    RowRec const* bottom = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == skip) continue;
        if (!bottom) bottom = &rows[i];
        box.encompass(rows[i].box);
    }
    if (!bottom) return g;
    int64_t w = int64_t(box.xh()) - box.xl(), h = int64_t(box.yh()) - box.yl();
    int64_t sw = bottom->stepUnits, rh = bottom->box.height();
    g.sitesX = uint64_t(w / sw);
    g.sitesY = uint64_t(h / rh);
    for (int t = 0; t < 2; ++t) {
        int64_t bw = PlaceDB::defaultBinSizeRows(t, 0, int(sw), int(rh)) * rh,
                bh = PlaceDB::defaultBinSizeRows(t, 1, int(sw), int(rh)) * rh;
        g.bins += uint64_t((w + bw - 1) / bw) * uint64_t((h + bh - 1) / bh);
    }
    return g;
}

/// Sorts the rows bottom-up and checks what the placement library relies on: rows on one site grid, grids of
/// a size the design can use, a maximum displacement of at least one unit.
void checkRows(Design& d) {
    std::sort(d.rows.begin(), d.rows.end(), [](RowRec const& a, RowRec const& b) {
        return a.box.yl() < b.box.yl() || (a.box.yl() == b.box.yl() && a.box.xl() < b.box.xl());
    });
    LineScanner sc(d.sclFile);
    int const siteWidth = d.rows.front().stepUnits, rowHeight = d.rows.front().box.height();
    Box<int> rb;
    for (RowRec const& r : d.rows) rb.encompass(r.box);
    int const x0 = rb.xl();
    // Sites are counted from the left end of the row box; a row end between two sites would give a partial
    // site that the grid counts as free, or one past the grid's end.
    for (RowRec const& r : d.rows)
        if ((int64_t(r.box.xl()) - x0) % siteWidth != 0 || (int64_t(r.box.xh()) - x0) % siteWidth != 0)
            sc.failAt(r.line, "the row from x = " + d.text(r.box.xl()) + " to " + d.text(r.box.xh()) +
                                  " is off the site grid (sites " + d.text(siteWidth) +
                                  " wide from x = " + d.text(x0) + ")");

    // Real designs have tens of sites and less than one bin per node; one stray number must not make the
    // grids take gigabytes.
    uint64_t const nodes = d.nodes.size();
    uint64_t const maxSites = std::max<uint64_t>(uint64_t(1) << 24, 4096 * nodes);
    uint64_t const maxBins = std::max<uint64_t>(uint64_t(1) << 18, 16 * nodes);
    auto load = [&](GridSize const& g) {
        return std::max(double(g.sitesX) * double(g.sitesY) / double(maxSites),
                        double(g.bins) / double(maxBins));
    };
    GridSize all = gridSize(d.rows, d.rows.size());
    if (load(all) > 1) {
        // Name the row whose removal shrinks the grids the most: the bottom one (it gives the steps) or the
        // first that sets the left, right or top edge of the row box.
        std::size_t candidates[4] = {0, d.rows.size(), d.rows.size(), d.rows.size()};
        for (std::size_t i = d.rows.size(); i-- > 0;) {
            Box<int> const& b = d.rows[i].box;
            if (b.xl() == rb.xl()) candidates[1] = i;
            if (b.xh() == rb.xh()) candidates[2] = i;
            if (b.yh() == rb.yh()) candidates[3] = i;
        }
        std::size_t blame = 0;
        double best = load(all);
        for (std::size_t i : candidates) {
            double l = load(gridSize(d.rows, i));
            if (l < best) {
                best = l;
                blame = i;
            }
        }
        sc.failAt(d.rows[blame].line,
                  "with this row the rows span " + std::to_string(all.sitesX) + " x " +
                      std::to_string(all.sitesY) + " sites and " + std::to_string(all.bins) +
                      " bins, far more than " + std::to_string(nodes) + " nodes can need (at most " +
                      std::to_string(maxSites) + " sites and " + std::to_string(maxBins) + " bins)");
    }

    if (d.maxDisplaceRows > 0) {
        // Whole units within the limit: a cell at the limit rounded up would stand beyond it.
        int64_t v = displacementUnits(d.maxDisplaceText, d.maxDisplaceRows, rowHeight);
        std::string const rows = " (rows " + d.text(rowHeight) + " high)";
        // Zero would read as no limit at all.
        if (v < 1)
            LineScanner(d.aux).failAt(d.maxDisplaceLine, "MaxDisplacement " + quoted(d.maxDisplaceText) +
                                                             " rounds to 0 database units" + rows);
        // A start rounded to the unit is up to half a unit off in x and in y; one unit less keeps the limit
        // from the positions in the .pl too.
        if (d.need.startDecimals > d.decimals && v < 2147483647) --v;
        if (v < 1)
            LineScanner(d.aux).failAt(d.maxDisplaceLine, "MaxDisplacement " + quoted(d.maxDisplaceText) +
                                                             " leaves no database unit once the cells' "
                                                             "fractional starts in the .pl are rounded" +
                                                             rows);
        d.maxDisplace = int(v);
    }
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
            ids[i] = db.addNode(std::string(n.name), d.units(n.x), d.units(n.y), d.units(n.w), d.units(n.h),
                                kind, n.orient);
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
        if (rotated(n.orient))
            node.set(node.xl(), node.yl(), node.xl() + d.units(n.h), node.yl() + d.units(n.w));
    }
    for (ShapeRec const& s : d.shapes) {
        Node const& node = db.node(ids[s.node]);
        Macro m;
        m.name = std::string(d.nodes[s.node].name);
        std::vector<Box<int>>& obs = m.obs["shape"];
        for (ShapeBox const& b : s.boxes) {
            int const x = d.units(b.x) - node.xl(), y = d.units(b.y) - node.yl();
            obs.emplace_back(x, y, x + d.units(b.w), y + d.units(b.h));
        }
        db.setNodeMacro(ids[s.node], db.addMacro(std::move(m)));
    }

    for (std::size_t i = 0; i < d.rows.size(); ++i)
        db.addRow(d.rows[i].box, Orient(OrientEnum::OrientType(d.rows[i].orient)), d.rows[i].stepUnits,
                  "row" + std::to_string(i), "core");
    db.setSiteWidth(d.rows.front().stepUnits);
    db.setRowHeight(d.rows.front().box.height());
    if (d.maxDisplace > 0) {
        db.params().maxDisplace = d.maxDisplace;
        db.setMaxDisplaceText(d.maxDisplaceText);
    }
    db.setUnitDecimals(d.decimals);
    db.setStartsRounded(d.need.startDecimals > d.decimals);
    // The figures in micrometres are then in the files' unit.
    if (d.decimals > 0) db.params().dbUnitPerUm = int(d.scale);
    db.setDesignName(stemOf(auxPath));
    db.finalize();
}

}  // namespace

void readBookshelf(std::string const& auxPath, PlaceDB& db) {
    if (db.numNodes() != 0 || !db.rows().empty() || !db.nets().empty())
        throw BookshelfError(printable(auxPath, auxPath.size()) + ": the database already holds a design");
    Design d;
    parseAux(auxPath, d);
    parseNodes(d);
    parsePl(d);
    parseScl(d);
    if (!d.shapesPath.empty()) parseShapes(d);
    // The unit comes from the geometry; pin offsets place no cell and round to it.
    chooseUnit(d);
    checkRows(d);
    if (!d.netsPath.empty()) parseNets(d);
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
    // Numbers in the unit of the design's files.
    auto text = [&](int64_t v) { return unitsText(v, db.unitDecimals()); };
    int h = db.rowHeight();
    if (h <= 0) {
        why = "the row height " + text(h) + " is not positive";
        return false;
    }
    int bottom = db.rowBbox().yl();
    for (Row const& r : db.rows()) {
        if (r.height() != h) {
            why = "row " + std::to_string(r.index()) + " is " + text(r.height()) +
                  " high, not the row height " + text(h);
            return false;
        }
        int64_t expected = int64_t(bottom) + int64_t(r.index()) * h;
        if (r.yl() != expected) {
            why = "row " + std::to_string(r.index()) + " starts at y = " + text(r.yl()) + ", not " +
                  text(expected) +
                  ": rows must be stacked one row height apart from the bottom of the row box, one row per "
                  "level";
            return false;
        }
    }
    return true;
}

}  // namespace vexa
