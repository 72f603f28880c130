// Seeded random runs of the placer: small designs from the generator, mutated ones and pieces of real
// designs, cells wedged where the legalization leaves them, with random flows of every step kind and option,
// valid and invalid, fixed blocks in macros, turned cells and rows one unit high. Whatever the run, it ends
// with status 0, 1 or 2 (never a signal, a sanitizer report or a hang), a refusal is one line, and on 0 or 2
// the verdict of --check agrees with a count of legality made here, site by site, from the written .pl and
// the design's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/ProgramTest.h"

namespace vexa {
namespace test {
namespace {

// Splits a line on runs of whitespace; a blank line gives an empty vector, which every reader
// below takes as a line to skip.
std::vector<std::string> words(std::string const& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Compares two words ignoring letter case by lowering copies of both, so "coreRow" and "CoreRow"
// match; the cast through unsigned char keeps std::tolower defined for bytes above 127.
bool same(std::string a, std::string b) {
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
}

/// A Bookshelf design as the generator and the benchmarks write it: enough to mutate it, cut a piece out of
/// it, and count the legality of a placement of it.
struct Design {
    // One line of a .nodes file: its width and height as read, and whether its fourth word was
    // "terminal" or "terminal_NI"; the two flags are kept apart because write, piece and Checker
    // treat terminal_NI nodes differently.
    struct Node {
        std::string name;
        double w = 0, h = 0;
        bool terminal = false, io = false;
    };
    // A node's lower-left corner, orientation and /FIXED mark from a .pl line; a node without an
    // orientation word keeps "N".
    struct Place {
        double x = 0, y = 0;
        std::string orient = "N";
        bool fixed = false;
    };
    // One CoreRow of a .scl file: bottom y, height, site width, x of its first site and number of
    // sites, so the row ends at origin + sites * sw.
    struct Row {
        long y = 0, h = 0, sw = 1, origin = 0, sites = 0;
        std::string orient = "N";
    };
    // One pin line of a net: the node it is on, its direction word and its offset from that node.
    struct Pin {
        std::string node, dir;
        double dx = 0, dy = 0;
    };
    struct Net {
        std::string name;
        std::vector<Pin> pins;
    };
    std::vector<Node> nodes;
    // Keyed by node name; write, fixed, piece and Checker look nodes up with at(), which throws
    // std::out_of_range for a node that has no .pl line.
    std::map<std::string, Place> pl;
    std::vector<Row> rows;
    std::vector<Net> nets;
    double maxDispRows = 0;  ///< of the .aux; 0 for none

    // Reads the .aux, then each file its RowBasedPlacement line names, chosen by extension; `dir`
    // keeps the trailing slash, and for a path without one rfind gives npos, npos + 1 wraps to 0
    // and the files are taken relative to the working folder.
    static Design read(std::string const& aux) {
        Design d;
        std::string const dir = aux.substr(0, aux.rfind('/') + 1);
        std::istringstream a(slurp(aux));
        for (std::string line; std::getline(a, line);) {
            std::vector<std::string> w = words(line);
            // The value is the third word, after "MaxDisplacement" and ":"; atof gives 0 for a
            // word that is not a number.
            if (w.size() >= 3 && same(w[0], "MaxDisplacement")) d.maxDispRows = std::atof(w[2].c_str());
            if (w.empty() || !same(w[0], "RowBasedPlacement")) continue;
            // Names start at the third word, after the keyword and ":"; several files of one kind
            // are all read and appended.
            for (std::size_t k = 2; k < w.size(); ++k) {
                // A name without a dot makes rfind give npos, so `ext` is the whole name and
                // matches no kind.
                std::string const f = dir + w[k], ext = w[k].substr(w[k].rfind('.') + 1);
                if (ext == "nodes") d.readNodes(f);
                if (ext == "pl") d.readPl(f);
                if (ext == "scl") d.readScl(f);
                if (ext == "nets") d.readNets(f);
            }
        }
        return d;
    }
    // Skips comments, the header, lines of fewer than three words, and count lines such as
    // "NumNodes : 12" by their second word ":"; every other line is a node as "name width height
    // [terminal|terminal_NI]".
    void readNodes(std::string const& f) {
        std::istringstream in(slurp(f));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> w = words(line);
            if (w.size() < 3 || w[0][0] == '#' || w[0] == "UCLA" || w[1] == ":") continue;
            Node n;
            n.name = w[0], n.w = std::atof(w[1].c_str()), n.h = std::atof(w[2].c_str());
            n.terminal = w.size() > 3 && w[3] == "terminal";
            n.io = w.size() > 3 && w[3] == "terminal_NI";
            nodes.push_back(n);
        }
    }
    // Reads "name x y : orient [/FIXED]" lines; the orientation is the fifth word because the
    // fourth is ":". A repeated name overwrites its earlier place.
    void readPl(std::string const& f) {
        std::istringstream in(slurp(f));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> w = words(line);
            if (w.size() < 3 || w[0][0] == '#' || w[0] == "UCLA") continue;
            Place p;
            p.x = std::atof(w[1].c_str()), p.y = std::atof(w[2].c_str());
            if (w.size() > 4) p.orient = w[4];
            // A substring test, so "/FIXED_NI" marks the place fixed as well.
            p.fixed = line.find("/FIXED") != std::string::npos;
            pl[w[0]] = p;
        }
    }
    // One Row is filled as its keyword lines come: "CoreRow" resets it to defaults and "End"
    // appends a copy, so values missing from a row stay at the defaults (site width 1, orientation
    // "N").
    void readScl(std::string const& f) {
        std::istringstream in(slurp(f));
        Row r;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> w = words(line);
            // Reads the k-th word as an integer, or 0 when the line is shorter.
            auto value = [&](std::size_t k) { return k < w.size() ? std::atol(w[k].c_str()) : 0L; };
            if (w.empty()) continue;
            if (same(w[0], "CoreRow")) r = Row();
            if (same(w[0], "Coordinate")) r.y = value(2);
            if (same(w[0], "Height")) r.h = value(2);
            if (same(w[0], "Sitewidth")) r.sw = value(2);
            if (same(w[0], "Siteorient") && w.size() > 2) r.orient = w[2];
            // "SubrowOrigin : x NumSites : n" puts the origin at word 2 and the site count at word
            // 5.
            if (same(w[0], "SubrowOrigin")) r.origin = value(2), r.sites = value(5);
            if (same(w[0], "End")) rows.push_back(r);
        }
    }
    // Each "NetDegree : k name" line opens a net, and the pin lines after it ("node dir : dx dy")
    // go to the latest net; pin lines before the first NetDegree are dropped.
    void readNets(std::string const& f) {
        std::istringstream in(slurp(f));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> w = words(line);
            if (w.empty() || w[0][0] == '#' || w[0] == "UCLA" || same(w[0], "NumNets") ||
                same(w[0], "NumPins"))
                continue;
            if (same(w[0], "NetDegree")) {
                // A net without a name word is called "n" plus its index, e.g. "n3" for the fourth
                // net.
                nets.push_back(Net{w.size() > 3 ? w[3] : "n" + std::to_string(nets.size()), {}});
                continue;
            }
            if (nets.empty()) continue;
            // A pin line of only a node name gets direction "B"; its offset stays 0 unless the
            // line has the ": dx dy" part.
            Pin p{w[0], w.size() > 1 ? w[1] : "B"};
            if (w.size() > 4 && w[2] == ":") p.dx = std::atof(w[3].c_str()), p.dy = std::atof(w[4].c_str());
            nets.back().pins.push_back(p);
        }
    }

    // Writes the design as five files named `name`.* in `dir`; the .aux names them without a
    // folder, so read resolves them beside the .aux.
    void write(std::string const& dir, std::string const& name) const {
        std::ostringstream aux, n, p, s, t;
        aux << "RowBasedPlacement : " << name << ".nodes " << name << ".nets " << name << ".pl " << name
            << ".scl\n";
        if (maxDispRows > 0) aux << "MaxDisplacement : " << maxDispRows << "\n";
        unsigned terminals = 0;
        // NumTerminals counts terminal and terminal_NI nodes alike.
        for (Node const& x : nodes) terminals += x.terminal || x.io;
        n << "UCLA nodes 1.0\nNumNodes : " << nodes.size() << "\nNumTerminals : " << terminals << "\n";
        for (Node const& x : nodes)
            n << x.name << " " << x.w << " " << x.h
              << (x.io         ? " terminal_NI"
                  : x.terminal ? " terminal"
                               : "")
              << "\n";
        p << "UCLA pl 1.0\n";
        for (Node const& x : nodes) {
            // Every node needs a place, or at() throws before anything is written.
            Place const& q = pl.at(x.name);
            // A terminal_NI node is always written /FIXED_NI; any other node is written /FIXED
            // only when its place is fixed, so a terminal that is not marked fixed gets no marker
            // and stays fixed by its "terminal" word alone.
            p << x.name << " " << q.x << " " << q.y << " : " << q.orient
              << (x.io      ? " /FIXED_NI"
                  : q.fixed ? " /FIXED"
                            : "")
              << "\n";
        }
        s << "UCLA scl 1.0\nNumRows : " << rows.size() << "\n";
        for (Row const& r : rows)
            s << "CoreRow Horizontal\n Coordinate : " << r.y << "\n Height : " << r.h
              << "\n Sitewidth : " << r.sw << "\n Sitespacing : " << r.sw << "\n Siteorient : " << r.orient
              << "\n Sitesymmetry : Y\n SubrowOrigin : " << r.origin << " NumSites : " << r.sites
              << "\nEnd\n";
        std::size_t pins = 0;
        for (Net const& x : nets) pins += x.pins.size();
        t << "UCLA nets 1.0\nNumNets : " << nets.size() << "\nNumPins : " << pins << "\n";
        for (Net const& x : nets) {
            t << "NetDegree : " << x.pins.size() << " " << x.name << "\n";
            for (Pin const& q : x.pins)
                t << " " << q.node << " " << q.dir << " : " << q.dx << " " << q.dy << "\n";
        }
        // The folder is made through the shell before the files are opened; ofstream does not
        // create folders.
        std::system(("mkdir -p '" + dir + "'").c_str());
        std::ofstream(dir + "/" + name + ".aux") << aux.str();
        std::ofstream(dir + "/" + name + ".nodes") << n.str();
        std::ofstream(dir + "/" + name + ".pl") << p.str();
        std::ofstream(dir + "/" + name + ".scl") << s.str();
        std::ofstream(dir + "/" + name + ".nets") << t.str();
    }

    // Fixed means a terminal in the .nodes or a /FIXED mark in the .pl; after a read this holds
    // for terminal_NI nodes too, since their /FIXED_NI line sets the mark.
    bool fixed(Node const& n) const { return n.terminal || pl.at(n.name).fixed; }
    // The span from the leftmost row origin to the farthest row end: rows at origin 0 with 100
    // sites of 2 and at origin 10 with 50 sites of 2 give lo 0, hi max(200, 110) = 200, width 200.
    long width() const {
        long lo = rows.empty() ? 0 : rows[0].origin, hi = lo;
        for (Row const& r : rows) lo = std::min(lo, r.origin), hi = std::max(hi, r.origin + r.sites * r.sw);
        return hi - lo;
    }
    // Takes the rows in file order as bottom to top: rows at y 0 and 12, each 12 high, give 12 +
    // 12 - 0 = 24.
    long height() const { return rows.empty() ? 0 : rows.back().y + rows.back().h - rows.front().y; }

    /// The cells and nets of a window of `numRows` rows from row `r0` and `numSites` sites from site `s0`,
    /// the rows cut to it; cells outside it are left out, and pins on them.
    Design piece(std::size_t r0, std::size_t numRows, long s0, long numSites) const {
        // The piece keeps the MaxDisplacement of the whole, so its limit in rows is the same.
        Design d;
        d.maxDispRows = maxDispRows;
        Row const& first = rows.at(r0);
        // The window's x range comes from the first row's origin and site width: origin 0, width
        // 1, s0 100 and 50 sites give x from 100 to 150.
        long const x0 = first.origin + s0 * first.sw, x1 = x0 + numSites * first.sw;
        // The top is the bottom of the last row in the window, clipped to the rows there are, plus
        // the first row's height.
        long const y0 = first.y, y1 = rows.at(std::min(r0 + numRows, rows.size()) - 1).y + first.h;
        for (std::size_t k = r0; k < r0 + numRows && k < rows.size(); ++k) {
            Row r = rows[k];
            long const lo = std::max(x0, r.origin), hi = std::min(x1, r.origin + r.sites * r.sw);
            // A row that overlaps the window by less than one site is left out; the rest are cut
            // to whole sites, e.g. an overlap from 100 to 150 on sites of 2 leaves 25 sites from
            // origin 100.
            if (hi - lo < r.sw) continue;
            r.origin = lo, r.sites = (hi - lo) / r.sw;
            d.rows.push_back(r);
        }
        std::map<std::string, bool> kept;
        for (Node const& n : nodes) {
            Place const& p = pl.at(n.name);
            // A node is kept only if its unturned box lies wholly in the window; terminal_NI nodes
            // never are, and a macro partly outside is dropped whole.
            if (n.io || p.x < x0 || p.x + n.w > x1 || p.y < y0 || p.y + n.h > y1) continue;
            d.nodes.push_back(n);
            d.pl[n.name] = p;
            kept[n.name] = true;
        }
        for (Net const& net : nets) {
            Net m{net.name, {}};
            for (Pin const& q : net.pins)
                if (kept.count(q.node)) m.pins.push_back(q);
            // A net left with fewer than two pins connects nothing and is dropped.
            if (m.pins.size() >= 2) d.nets.push_back(m);
        }
        return d;
    }
};

/// The placement `placed` of the design `d` (whose own .pl holds the initial corners) counted site by site.
struct Checker {
    // Held by reference, so the design must outlive the checker.
    Design const& d;
    // The placement under test, by node name; every node of `d` must have one, or at() throws.
    std::map<std::string, Design::Place> placed;

    /// Whether every movable cell is within `maxDisp` of its initial corner, inside the rows, on the site
    /// grid and on a power line that suits it, and no site of a row is covered by two cells (two fixed ones
    /// excepted); `why` names the first fault.
    bool legal(long maxDisp, std::string& why) const {
        // Without rows nothing can be counted, and the placement counts as legal.
        if (d.rows.empty()) return true;
        // The first row's height is the unit for how many rows a cell spans; `xl`, the leftmost
        // origin, anchors the site grid.
        long const rowH = d.rows[0].h;
        long xl = d.rows[0].origin;
        for (Design::Row const& r : d.rows) xl = std::min(xl, r.origin);
        // Sites in use per row, and by whom (1 + node index; negative for fixed cells).
        std::vector<std::vector<long>> used(d.rows.size());
        for (std::size_t k = 0; k < d.rows.size(); ++k) used[k].assign(std::size_t(d.rows[k].sites), 0);
        // The rows whose band overlaps [y, y + h) by more than an edge: with rows at 0, 12 and 24,
        // each 12 high, y 12 and h 12 give only the row at 12.
        auto rowsOf = [&](long y, long h) {
            std::vector<std::size_t> out;
            for (std::size_t k = 0; k < d.rows.size(); ++k)
                if (std::max(y, d.rows[k].y) < std::min(y + h, d.rows[k].y + d.rows[k].h)) out.push_back(k);
            return out;
        };
        // Marks the sites of row k under the x range [x, x + w) for node `who`, stopping at the
        // first site already taken.
        auto mark = [&](std::size_t k, long x, long w, long who, std::string const& name) {
            Design::Row const& r = d.rows[k];
            // Every site the box touches, a partly covered one too.
            long const a = x <= r.origin ? 0 : (x - r.origin) / r.sw;
            long const b = std::min(r.sites, x + w <= r.origin ? 0 : (x + w - r.origin + r.sw - 1) / r.sw);
            for (long s = a; s < b; ++s) {
                long& u = used[k][std::size_t(s)];
                // Two fixed nodes may share a site (both ids negative); any overlap involving a
                // movable cell fails.
                if (u != 0 && !(u < 0 && who < 0)) {
                    why = "site " + std::to_string(s) + " of row " + std::to_string(k) +
                          " holds two cells, one " + name;
                    return false;
                }
                // A movable id always takes the site; when two fixed nodes share one, the first
                // keeps it.
                if (u == 0 || who > 0) u = who;
            }
            return true;
        };
        // Ids start at 1, so 0 stays free in `used`; the count goes up before the terminal_NI
        // skip, so each id is the node's 1-based position in d.nodes.
        long index = 0;
        for (Design::Node const& n : d.nodes) {
            ++index;
            if (n.io) continue;
            Design::Place const& p = placed.at(n.name);
            // A cell turned by a quarter stands on its size turned.
            bool const turned = p.orient == "E" || p.orient == "W" || p.orient == "FE" || p.orient == "FW";
            // Positions and sizes are rounded to whole units before every test below.
            long const x = std::lround(p.x), y = std::lround(p.y);
            long const w = std::lround(turned ? n.h : n.w), h = std::lround(turned ? n.w : n.h);
            bool const fixed = d.fixed(n);
            // Fixed nodes are only marked, in every row they overlap; their displacement, rows and
            // grid are not tested.
            if (fixed) {
                for (std::size_t k : rowsOf(y, h))
                    if (!mark(k, x, w, -index, n.name)) return false;
                continue;
            }
            Design::Place const& o = d.pl.at(n.name);
            // Manhattan distance between the rounded corners: a cell moved from (10, 24) to (13,
            // 12) is 3 + 12 = 15 away.
            long const disp = std::labs(x - std::lround(o.x)) + std::labs(y - std::lround(o.y));
            if (disp > maxDisp) {
                why = n.name + " is " + std::to_string(disp) + " from its initial corner";
                return false;
            }
            std::vector<std::size_t> const spanned = rowsOf(y, h);
            // The rows spanned must cover the cell from bottom to top, each must hold its whole x
            // range, and each must start where the one below ends.
            bool inside = !spanned.empty() && d.rows[spanned.front()].y <= y &&
                          d.rows[spanned.back()].y + d.rows[spanned.back()].h >= y + h;
            for (std::size_t k = 0; inside && k < spanned.size(); ++k) {
                Design::Row const& r = d.rows[spanned[k]];
                inside = r.origin <= x && x + w <= r.origin + r.sites * r.sw &&
                         (k == 0 || d.rows[spanned[k - 1]].y + d.rows[spanned[k - 1]].h == r.y);
            }
            if (!inside) {
                why = n.name + " is not inside the rows";
                return false;
            }
            // Even inside the rows, the cell's bottom must sit on a row's bottom.
            if (d.rows[spanned.front()].y != y) {
                why = n.name + " stands between rows";
                return false;
            }
            // The grid runs from the leftmost origin in steps of the first row's site width: with
            // xl 0 and width 2, x 5 leaves 1 and fails.
            if ((x - xl) % d.rows[0].sw != 0) {
                why = n.name + " is off the site grid";
                return false;
            }
            // Rows spanned, rounded up: h 24 with 12-high rows gives 2. A cell of an even number
            // of rows must start on a row oriented "N", "FN", "0" or "-"; single-row and
            // odd-height cells may start on any row.
            long const rowsHigh = (h + rowH - 1) / rowH;
            std::string const& o2 = d.rows[spanned.front()].orient;
            bool const northRail = o2 == "N" || o2 == "FN" || o2 == "0" || o2 == "-";
            if (h > rowH && rowsHigh % 2 == 0 && !northRail) {
                why = n.name + " stands on the wrong power line";
                return false;
            }
            // Sites are marked only after all other tests pass, so an overlap is reported only for
            // a cell that is otherwise placed well.
            for (std::size_t k : spanned)
                if (!mark(k, x, w, index, n.name)) return false;
        }
        return true;
    }
};

/// One random run: the design, the placer's options and what the generator knows of them.
struct PlacerRun {
    // The .aux the placer is given, and whether the flow text in `args` holds only items it should
    // accept.
    std::string aux;
    std::string args;  ///< after --aux
    bool textGood = true;
    // The limit passed with --max-disp; check falls back to the .aux MaxDisplacement when it is 0.
    long maxDisp = 0;  ///< 0: the design's
};

// A kind of run: its name, where its design comes from, and how many seeds it runs.
struct FuzzKind {
    char const* name;
    enum Source { kGenerated, kAlignedGlobal, kOutsiders, kFlowTexts, kRealPieces, kWedged, kUnusual } source;
    unsigned seeds;
};

// GoogleTest prints a parameter through this, so each case is shown by its kind's name.
void PrintTo(FuzzKind const& k, std::ostream* os) {
    *os << k.name;
}

class Random {
public:
    explicit Random(unsigned seed) : m_rng(seed) {}
    // Uniform over 0 to n - 1, so n must be at least 1.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }
    // pick(100) gives 0 to 99, so 0 percent never holds and 100 always does.
    bool chance(int percent) { return int(pick(100)) < percent; }
    // Both ends are included.
    long between(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(m_rng); }
    template <typename T, std::size_t N>
    T const& of(T const (&a)[N]) {
        return a[pick(N)];
    }

private:
    // Seeded in the constructor, so one seed gives the same draws and so the same run.
    std::mt19937 m_rng;
};

/// A random flow text: steps of every kind with random options; `invalid` percent of the items are values or
/// parts that the placer refuses. `lp` tells whether an LP row placement is among the steps.
std::string randomFlow(Random& r, int invalid, bool& good, bool& lp) {
    // An option of one step with values the run treats as accepted; the refused items come only
    // from `bad`.
    struct Opt {
        char const* step;
        char const* name;
        std::vector<char const*> values;
    };
    // Built once, on first call, and shared by every run.
    static std::vector<Opt> const opts = {
        {"RowPlace", "numRows", {"1", "2"}},
        {"RowPlace", "solverType", {"DP_WL", "DP_DISP", "DP_WL_PRUNED", "DP_DISP_PRUNED", "6", "7"}},
        {"RowPlace", "minCostFlowSolver", {"NETWORK_SIMPLEX", "COST_SCALING", "CAPACITY_SCALING", "3"}},
        {"RowPlace", "considerBinDensity", {"true", "false"}},
        {"RowPlace", "considerSBinDensity", {"TRUE", "false"}},
        {"RowPlace", "densityThresholdRatio", {"0.5", "1", "2"}},
        {"RowPlace", "multiRowMovableStrategy", {"0", "1", "2"}},
        {"RowPlace", "maxDispSites", {"0", "4", "8", "30", "31", "100"}},
        {"RowPlace", "ignoreNetSize", {"2", "1000"}},
        {"GlobalMove", "algoType", {"WIRELENGTH", "CHAIN", "0", "1"}},
        {"GlobalMove", "numIter", {"0", "1", "2"}},
        {"GlobalMove", "effort", {"LOW", "MEDIUM", "HIGH", "ULTRA", "8"}},
        {"GlobalMove", "estimatePinDensity", {"true", "false"}},
        {"GlobalMove", "shuffleOrdering", {"0", "1", "3"}},
        {"RegionAssign", "width", {"500", "3000", "20000", "2147483647"}},
        {"RegionAssign", "height", {"500", "3000", "20000"}},
        {"RegionAssign", "maxNumBinRows", {"1", "2", "8", "4294967295"}},
    };
    // Items that make the placer refuse the text; drawing any of them sets `good` to false.
    static char const* const bad[] = {"numRows=0",
                                      "solverType=8",
                                      "solverType=LP_DISP",
                                      "effort=3",
                                      "effort=high",
                                      "algoType=7",
                                      "numIter=x",
                                      "foo=1",
                                      "maxDispSites=-1",
                                      "minCostFlowSolver=9",
                                      "Rowplace",
                                      "width=0",
                                      "solverType=EXTERNAL_LP",
                                      "considerBinDensity=1"};
    // RowPlace is listed twice, so half of the steps are row placements.
    char const* const steps[] = {"RowPlace", "RowPlace", "GlobalMove", "RegionAssign"};
    std::string text;
    // Both flags are reset here, so the caller's values do not carry over.
    good = true, lp = false;
    // One to three steps joined by ":", each followed by ",name=value" items.
    for (std::size_t s = 0, n = 1 + r.pick(3); s < n; ++s) {
        std::string const step = r.of(steps);
        text += (s == 0 ? "" : ":") + step;
        // An LP step names an MCF solver type itself, and solverType is left out of its random
        // items so that choice is not overridden.
        bool const lpStep = step == "RowPlace" && r.chance(35);
        if (lpStep) {
            lp = true;
            text += std::string(",solverType=") + (r.chance(50) ? "MCF_DISP" : "MCF_WL");
            if (r.chance(30)) text += ",numRows=" + std::to_string(r.between(1, 4));
        }
        // Zero to two items follow each step.
        for (std::size_t k = r.pick(3); k > 0; --k) {
            // With `invalid` 0 no refused item is ever drawn, so `good` stays true.
            if (r.chance(invalid)) {
                text += std::string(",") + r.of(bad);
                good = false;
                continue;
            }
            std::vector<Opt const*> own;
            for (Opt const& o : opts)
                if (step == o.step && !(lpStep && std::string(o.name) == "solverType")) own.push_back(&o);
            Opt const& o = *own[r.pick(own.size())];
            // A text may come out as
            // "RowPlace,solverType=MCF_WL,maxDispSites=8:GlobalMove,effort=HIGH".
            text += "," + std::string(o.name) + "=" + o.values[r.pick(o.values.size())];
        }
    }
    return text;
}

class PlacerFuzz : public ProgramTest, public ::testing::WithParamInterface<FuzzKind> {
protected:
    /// A generated design in its own folder.
    std::string generate(Random& r, std::string const& dir, bool global, std::string const& extra = "") {
        // Every choice of the generator comes from `r`, so the design follows from the run's seed.
        long const cells = r.between(20, 250);
        std::string args = " --out " + dir + " --cells " + std::to_string(cells) + " --seed " +
                           std::to_string(r.between(1, 1000000)) + " --macros " +
                           std::to_string(r.between(0, 3)) + " --util " + r.of({"0.5", "0.7", "0.9", "0.95"});
        if (r.chance(40)) args += std::string(" --multirow ") + r.of({"0.05", "0.2"});
        // A global placement, or in 60 percent of other runs one near legal.
        if (global)
            args += " --global";
        else if (r.chance(60))
            args += " --near-legal " + std::to_string(r.between(1, 6));
        // `extra` replaces the random choice of site width and row height.
        if (!extra.empty())
            args += extra;
        else if (r.chance(25))
            args += std::string(" --site-width ") + r.of({"1", "2"}) + " --row-height " + r.of({"8", "12"});
        ProgramResult g = runCommand(GENDESIGN_BIN + args, "gen");
        // A failed generation is reported, but the path is still returned.
        EXPECT_EQ(g.status, 0) << args << g.err;
        return dir + "/gen.aux";
    }

    /// Cells, pins and macros outside the rows.
    static void pushOut(Random& r, Design& d) {
        // The extent of the rows; with no rows the row height is taken as 1 and the origin as 0.
        long const W = d.width(), H = d.height(), rowH = d.rows.empty() ? 1 : d.rows[0].h;
        long const x0 = d.rows.empty() ? 0 : d.rows[0].origin, y0 = d.rows.empty() ? 0 : d.rows[0].y;
        std::vector<Design::Node*> cells, macros;
        // Terminals count as macros; every other node, terminal_NI ones included, counts as a
        // cell.
        for (Design::Node& n : d.nodes) (n.terminal ? macros : cells).push_back(&n);
        // One to three cells, the same one possibly twice, are moved 1 to 3 row heights out.
        for (std::size_t k = 1 + r.pick(3); k > 0 && !cells.empty(); --k) {
            Design::Node& n = *cells[r.pick(cells.size())];
            Design::Place& p = d.pl.at(n.name);
            long const by = r.between(1, 3 * rowH);
            // Left of the rows, past the right end, below, or above the top. Past the right end
            // means x0 + W - w/2 + by, so more than half the cell is outside.
            switch (r.pick(4)) {
                case 0:
                    p.x = double(x0 - by);
                    break;
                case 1:
                    p.x = double(x0 + W - long(n.w) / 2 + by);
                    break;
                case 2:
                    p.y = double(y0 - by);
                    break;
                default:
                    p.y = double(y0 + H - long(n.h) / 2 + by);
                    break;
            }
        }
        if (!macros.empty() && r.chance(40)) {
            Design::Place& p = d.pl.at(macros[r.pick(macros.size())]->name);
            // The macro's corner goes 200 left of the first row's origin, or 50 short of the right
            // end so it sticks out there.
            p.x = double(r.chance(50) ? x0 - 200 : x0 + W - 50);
        }
        for (std::size_t k = r.pick(4); k > 0 && !d.nets.empty(); --k) {
            Design::Net& net = d.nets[r.pick(d.nets.size())];
            Design::Pin& q = net.pins[r.pick(net.pins.size())];
            // A pin offset of 20 to 300 either way, far from its node.
            q.dx = double((r.chance(50) ? -1 : 1) * r.between(20, 300));
        }
    }

    /// A few cells made more than 100 sites wide, in rows made long enough for them, piled at one spot: under
    /// a tight limit no legalization finds them all a place, and a dynamic program would stop at what is
    /// left. What the legalization leaves must not stop a step after it.
    static void wedge(Random& r, Design& d) {
        // Every row gets at least 400 sites, so each widened cell still fits in a row.
        for (Design::Row& row : d.rows) row.sites = std::max(row.sites, 400L);
        std::vector<Design::Node*> cells;
        for (Design::Node& n : d.nodes)
            if (!n.terminal && !n.io && !d.pl.at(n.name).fixed) cells.push_back(&n);
        if (cells.empty() || d.rows.empty()) return;
        long const sw = d.rows[0].sw, x0 = d.rows[0].origin;
        // A copy: the anchor cell may itself be moved below, and the spot must stay where it was.
        Design::Place const at = d.pl.at(cells[r.pick(cells.size())]->name);
        // Two to four picks; a cell picked twice is widened again and keeps the last width.
        for (std::size_t k = 2 + r.pick(3); k > 0; --k) {
            Design::Node& n = *cells[r.pick(cells.size())];
            // Between 101 and 200 sites wide.
            n.w = double((101 + long(r.pick(100))) * sw);
            Design::Place& p = d.pl.at(n.name);
            // The right end is kept within the first 400 sites: width 1, origin 0, width 150 and
            // anchor x 300 give min(300, 250) = 250.
            p.x = std::min(at.x, double(x0 + 400 * sw) - n.w), p.y = at.y;
        }
    }

    /// What real designs hold and generated ones do not: fixed blocks inside macros or over their edges,
    /// movable cells on a macro beside such a block, and movable cells turned by a quarter.
    static void unusual(Random& r, Design& d) {
        // Blocks are gathered aside and appended after the loop, so d.nodes is not grown while it
        // is walked.
        std::vector<Design::Node> blocks;
        std::vector<Design::Node> cells;
        for (Design::Node const& n : d.nodes)
            if (!n.terminal && !n.io) cells.push_back(n);
        for (Design::Node const& m : d.nodes) {
            // Only a terminal at least 4 wide and 2 high, in 70 percent of cases, gets blocks.
            if (!m.terminal || m.io || m.w < 4 || m.h < 2 || !r.chance(70)) continue;
            Design::Place const at = d.pl.at(m.name);
            for (std::size_t k = 1 + r.pick(2); k > 0; --k) {
                Design::Node b;
                // Blocks are numbered across all macros, so names run blk0, blk1 and so on.
                b.name = "blk" + std::to_string(blocks.size());
                b.terminal = true;
                // Width from 1 to half the macro's, height from 1 to the macro's.
                b.w = double(r.between(1, long(m.w) / 2)), b.h = double(r.between(1, long(m.h)));
                Design::Place q;
                q.fixed = true;
                // Inside the macro, or straddling its left or right edge.
                long const dx = r.chance(75) ? r.between(0, long(m.w - b.w))
                                             : (r.chance(50) ? -long(b.w) / 2 : long(m.w) - long(b.w) / 2);
                q.x = at.x + double(dx), q.y = at.y + double(r.between(0, long(m.h - b.h)));
                d.pl[b.name] = q;
                blocks.push_back(b);
            }
            // A cell on the right half of the macro, where a block the macro holds may stand left of it.
            if (!cells.empty() && r.chance(60)) {
                Design::Node const& c = cells[r.pick(cells.size())];
                Design::Place& q = d.pl.at(c.name);
                // x runs from half the macro's width to where the cell's right end meets the
                // macro's; the max keeps the range valid for cells wider than half the macro.
                q.x = at.x + double(r.between(long(m.w) / 2, std::max(long(m.w) / 2, long(m.w - c.w))));
                q.y = at.y;
            }
        }
        d.nodes.insert(d.nodes.end(), blocks.begin(), blocks.end());
        // Up to five quarter turns; `cells` holds copies, so the place is found again by name.
        for (std::size_t k = r.pick(6); k > 0 && !cells.empty(); --k)
            d.pl.at(cells[r.pick(cells.size())].name).orient = r.of({"E", "W", "FE", "FW"});
    }

    /// Runs the placer and checks how it ended; on 0 and 2 the verdict against the count made here. Returns
    /// the status.
    int check(PlacerRun const& run, std::string const& what) {
        std::string const out = m_dir + "/o.pl";
        // Removes the previous run's output, so a run that writes nothing cannot be judged by old
        // files.
        std::system(("rm -f " + m_dir + "/o.*").c_str());
        // The sanitizer exit codes 3 and 4 and the kill after 120 seconds turn a report or a hang
        // into a status outside 0 to 2.
        ProgramResult r = runCommand(
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=3\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=4\" "
            "timeout -s KILL 120 " PLACER_BIN " --aux '" +
            run.aux + "' --check --out " + out + " " + run.args);
        std::string const where = what + ": placer --aux " + run.aux + " " + run.args + "\n" + r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2)
            << "status " << r.status << ", " << where;
        // A status outside 0 to 2 is reported above and goes no further.
        if (r.status < 0 || r.status > 2) return r.status;
        // A refused text must end in status 1 before any reading of the design is printed.
        if (!run.textGood) {
            EXPECT_EQ(r.status, 1) << where;
            EXPECT_EQ(r.out.find("reading"), std::string::npos) << where;
        }
        if (r.status == 1) {
            // A refusal is one line on standard error starting with "placer: ", so its only
            // newline is the last character.
            EXPECT_EQ(r.err.rfind("placer: ", 0), 0u) << where;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << where;
            return r.status;
        }
        Design const d = Design::read(run.aux);
        // The output is read as a design through the .aux the placer writes beside o.pl.
        Design const written = Design::read(m_dir + "/o.aux");
        // The written set holds every node with the size it was read with, turned or not.
        std::map<std::string, Design::Node const*> sizes;
        for (Design::Node const& b : written.nodes) sizes[b.name] = &b;
        // The same number of names as the input, each with its size as read.
        EXPECT_EQ(sizes.size(), d.nodes.size()) << where;
        for (Design::Node const& a : d.nodes) {
            Design::Node const* b = sizes.count(a.name) ? sizes.at(a.name) : nullptr;
            EXPECT_TRUE(b && std::fabs(a.w - b->w) < 1e-6 && std::fabs(a.h - b->h) < 1e-6)
                << a.name << " " << a.w << " x " << a.h << " written as " << (b ? b->w : -1) << " x "
                << (b ? b->h : -1) << "; " << where;
        }
        // The checker gets the input design, whose .pl holds the initial corners, and the written
        // places.
        Checker c{d, written.pl};
        // The run's limit first, else the .aux MaxDisplacement in rows times the first row's
        // height (3 rows of 12 give 36), else a large fixed limit.
        long maxDisp = run.maxDisp;
        if (maxDisp == 0 && d.maxDispRows > 0) maxDisp = std::lround(d.maxDispRows * d.rows.at(0).h);
        if (maxDisp == 0) maxDisp = 2147483647;
        std::string why;
        bool const countedLegal = c.legal(maxDisp, why);
        // A legal verdict is a whole line; the other is followed by its reason.
        std::string const verdict = r.status == 0 ? "placement is legal\n" : "placement is not legal:";
        EXPECT_NE(r.out.rfind(verdict), std::string::npos) << where;
        // The placer's verdict must agree with the count made here; `why` tells which cell the
        // count rejected.
        EXPECT_EQ(countedLegal, r.status == 0) << why << "; " << where;
        return r.status;
    }

    PlacerRun make(Random& r, unsigned seed) {
        FuzzKind const& kind = GetParam();
        // Each seed gets its own folder, removed after its run.
        std::string const dir = m_dir + "/d" + std::to_string(seed);
        PlacerRun run;
        bool lp = false, good = true;
        std::string flow;
        switch (kind.source) {
            case FuzzKind::kGenerated:
            case FuzzKind::kOutsiders: {
                bool const outsiders = kind.source == FuzzKind::kOutsiders;
                // Three runs in ten use a global placement.
                std::string const aux = generate(r, dir, r.chance(30));
                // --align without a flow legalizes with the displacement LP.
                if (r.chance(30)) run.args = "--align";
                // A flow is drawn when there is no --align, and in half of the runs with it.
                if (run.args.empty() || r.chance(50)) flow = randomFlow(r, 0, good, lp);
                Design d = Design::read(aux);
                if (outsiders) pushOut(r, d);
                // Written through Design even without pushOut, so both kinds run on the form write
                // gives.
                d.write(dir + "/m", "m");
                run.aux = dir + "/m/m.aux";
                break;
            }
            case FuzzKind::kAlignedGlobal: {
                // The generator's own files are used unchanged.
                run.aux = generate(r, dir, true);
                run.args = "--align";
                if (r.chance(50)) flow = randomFlow(r, 0, good, lp);
                break;
            }
            case FuzzKind::kFlowTexts: {
                run.aux = generate(r, dir, false);
                // About 40 percent of the items are refused ones.
                flow = randomFlow(r, 40, good, lp);
                break;
            }
            case FuzzKind::kWedged: {
                Design d = Design::read(generate(r, dir, r.chance(50)));
                wedge(r, d);
                d.write(dir + "/w", "w");
                run.aux = dir + "/w/w.aux";
                // No flow is drawn here, so with --align no --flow is passed below.
                run.args = "--align";
                break;
            }
            case FuzzKind::kUnusual: {
                // Rows one unit high on sites of one, or the generator's own.
                std::string const unit = r.chance(40) ? " --site-width 1 --row-height 1" : "";
                Design d = Design::read(generate(r, dir, r.chance(50), unit));
                unusual(r, d);
                d.write(dir + "/u", "u");
                run.aux = dir + "/u/u.aux";
                if (r.chance(70)) run.args = "--align";
                if (run.args.empty() || r.chance(30)) flow = randomFlow(r, 0, good, lp);
                break;
            }
            case FuzzKind::kRealPieces: {
                bool const isu = r.chance(50);
                Design const& whole = isu ? m_isu : m_lg;
                std::size_t const rows = std::size_t(r.between(2, 8));
                // The window starts in a random row, leaving room for `rows` rows, at site 0 to
                // 600, and is 60 to 400 sites wide for one benchmark and 20 to 150 for the other.
                Design d = whole.piece(r.pick(whole.rows.size() - rows), rows, r.between(0, 600),
                                       isu ? r.between(60, 400) : r.between(20, 150));
                // Written straight into the seed's folder, with no subfolder.
                d.write(dir, "p");
                run.aux = dir + "/p.aux";
                if (r.chance(40)) run.args = "--align";
                // Five percent of the items are refused ones.
                if (run.args.empty() || r.chance(60)) flow = randomFlow(r, 5, good, lp);
                break;
            }
        }
        // A limit the count here knows: without one the placer takes the size of the die.
        Design const d = Design::read(run.aux);
        // A limit is drawn half the time, and always when the .aux has none.
        if (r.chance(50) || d.maxDispRows == 0) {
            long const rowH = d.rows.at(0).h;
            run.maxDisp = r.of({1L, 5L, rowH, 2 * rowH, 5 * rowH, 100000L});
            run.args += " --max-disp " + std::to_string(run.maxDisp);
        }
        // --flow is passed whenever a flow was drawn or --align is absent; without --align an
        // empty flow is passed as ''.
        if (!flow.empty() || run.args.find("--align") == std::string::npos)
            run.args += " --flow '" + flow + "'";
        run.textGood = good;
        return run;
    }

    // Read only for the real-pieces kind, in the test body.
    Design m_isu, m_lg;
};

TEST_P(PlacerFuzz, RunsEndInAnOrderlyWayAndTheirVerdictsHold) {
    FuzzKind const& kind = GetParam();
    // Only the real-pieces kind needs the two benchmarks, read once before its seeds.
    if (kind.source == FuzzKind::kRealPieces) {
        VEXA_REQUIRE_BENCHMARK(isu, "ibm01_isu/ibm01.aux");
        VEXA_REQUIRE_BENCHMARK(lg, "lg_ibm01_cu85/ibm01-cu85.aux");
        m_isu = Design::read(isu);
        m_lg = Design::read(lg);
    }
    // Runs by status: 0 legal, 1 refused, 2 not legal.
    unsigned ended[3] = {0, 0, 0};
    // The loop stops at the first failure, so one fault does not bury the report under later
    // seeds.
    for (unsigned seed = 0; seed < kind.seeds && !HasFailure(); ++seed) {
        // The seed depends on both the run's number and the kind, so each kind draws its own
        // series and a failing run is rebuilt from its seed.
        Random r(seed * 7919u + unsigned(kind.source) * 104729u + 17u);
        PlacerRun const run = make(r, seed);
        int const status = check(run, std::string(kind.name) + " seed " + std::to_string(seed));
        if (status >= 0 && status <= 2) ++ended[status];
        // The seed's folder goes; m_dir/o.* stays until the next check clears it.
        std::system(("rm -rf '" + m_dir + "/d" + std::to_string(seed) + "'").c_str());
    }
    std::printf("%s: %u runs, %u legal, %u refused, %u not legal\n", kind.name, kind.seeds, ended[0],
                ended[1], ended[2]);
}

// The kinds and how many seeds each runs.
FuzzKind const kKinds[] = {
    {"generated designs", FuzzKind::kGenerated, 14},
    {"global placements aligned", FuzzKind::kAlignedGlobal, 12},
    {"cells pins and macros outside the rows", FuzzKind::kOutsiders, 14},
    {"flow texts valid and invalid", FuzzKind::kFlowTexts, 16},
    {"pieces of real designs", FuzzKind::kRealPieces, 12},
    {"legalizations that leave cells wedged", FuzzKind::kWedged, 12},
    {"blocks in macros turned cells and rows one unit high", FuzzKind::kUnusual, 16},
};

INSTANTIATE_TEST_SUITE_P(Seeded, PlacerFuzz, ::testing::ValuesIn(kKinds),
                         [](::testing::TestParamInfo<FuzzKind> const& info) {
                             // The kind's name, made into a test name by caseName.
                             return caseName(info.param.name);
                         });

}  // namespace
}  // namespace test
}  // namespace vexa
