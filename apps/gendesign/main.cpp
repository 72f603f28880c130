// gendesign: writes a synthetic Bookshelf design (rows, fixed macros, I/O pins round the die, nets of a
// realistic degree spread) with a legal, near-legal or global placement. Output depends only on the options,
// so the same seed gives the same files on every platform: the random numbers come from our own generator,
// never from <random>'s distributions, whose output differs between library versions. The files replace an
// old design only once all of them are written whole, as the placer's outputs do.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/Heaps.h"
#include "apps/placer/Outputs.h"

namespace {

/// The largest coordinate that the Bookshelf reader takes.
long const kCoordLimit = 500000000;

char const* const kUsage =
    "Usage: gendesign --out DIR [options]\n"
    "Writes a synthetic Bookshelf design DIR/NAME.{aux,nodes,nets,wts,pl,scl}.\n"
    "  --out DIR            output folder, created when missing (required)\n"
    "  --name NAME          base name of the files (default gen)\n"
    "  --cells N            number of movable cells (default 10000)\n"
    "  --util U             cell area / free row area, 0 < U <= 1 (default 0.7)\n"
    "  --seed S             random seed; the same seed gives the same files (default 1)\n"
    "  --macros K           fixed macros (default 4; 0 for none)\n"
    "  --multirow F         fraction of cells that are 2 or 3 rows high (default 0)\n"
    "  --near-legal [MAX]   shift cells by up to MAX sites (default 3), sometimes a row, overlapping\n"
    "  --row-shifts P       percent of the shifted cells also moved a row up or down (default 10)\n"
    "  --global             a global placement: cells off the sites and rows, crowded into hot spots,\n"
    "                       overlapping; the .aux then sets a maximum displacement of 40 rows\n"
    "  --crowd F            with --global: as a global placer leaves the cells when it stops early, all\n"
    "                       drawn toward the middle of the die to F of their distance (0 < F <= 1);\n"
    "                       the .aux then sets no maximum displacement. A small F on a small die\n"
    "                       (below about 0.02 on rows one unit high) piles cells on single points,\n"
    "                       which the placer refuses as not placed yet: gendesign then says so\n"
    "  --site-width W       site width in database units (default 10)\n"
    "  --row-height H       row height in database units (default 90)\n"
    "  --help               print this help and exit\n";

struct Options {
    std::string out;
    std::string name = "gen";
    long cells = 10000;
    double util = 0.7;
    uint64_t seed = 1;
    long macros = 4;
    double multirow = 0.0;
    long nearLegal = -1;   // < 0: legal placement
    long rowShifts = 10;   // percent of the near-legal cells moved a row up or down
    bool global = false;   // what a global placer leaves: hot spots, cells off sites and rows
    double crowd = 1.0;    // the share of their distance from the middle that a crowded placement keeps
    bool crowded = false;  // --crowd given: a global placement stopped early, without a maximum displacement
    long siteWidth = 10;
    long rowHeight = 90;
    bool help = false;
};

/// Ends the run with status 1 and the line "gendesign: <msg>", once what it staged is removed.
[[noreturn]] void fail(std::string const& msg) {
    throw placer::Failure(msg);
}

long parseLong(char const* opt, char const* s, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi)
        fail(std::string("bad value '") + s + "' for " + opt + " (an integer from " + std::to_string(lo) +
             " to " + std::to_string(hi) + ")");
    return v;
}

double parseDouble(char const* opt, char const* s, double lo, double hi, bool loOpen) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    if (errno != 0 || end == s || *end != '\0' || !(v <= hi) || (loOpen ? !(v > lo) : !(v >= lo)))
        fail(std::string("bad value '") + s + "' for " + opt);
    return v;
}

bool isNumber(char const* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

Options parseOptions(int argc, char** argv) {
    enum {
        kOut = 1,
        kName,
        kCells,
        kUtil,
        kSeed,
        kMacros,
        kMultirow,
        kNearLegal,
        kRowShifts,
        kGlobal,
        kCrowd,
        kSiteWidth,
        kRowHeight,
        kHelp
    };
    static option const longOptions[] = {{"out", required_argument, nullptr, kOut},
                                         {"name", required_argument, nullptr, kName},
                                         {"cells", required_argument, nullptr, kCells},
                                         {"util", required_argument, nullptr, kUtil},
                                         {"seed", required_argument, nullptr, kSeed},
                                         {"macros", required_argument, nullptr, kMacros},
                                         {"multirow", required_argument, nullptr, kMultirow},
                                         {"near-legal", optional_argument, nullptr, kNearLegal},
                                         {"row-shifts", required_argument, nullptr, kRowShifts},
                                         {"global", no_argument, nullptr, kGlobal},
                                         {"crowd", required_argument, nullptr, kCrowd},
                                         {"site-width", required_argument, nullptr, kSiteWidth},
                                         {"row-height", required_argument, nullptr, kRowHeight},
                                         {"help", no_argument, nullptr, kHelp},
                                         {nullptr, 0, nullptr, 0}};
    Options opt;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":", longOptions, nullptr)) != -1) {
        switch (c) {
            case kOut:
                opt.out = optarg;
                break;
            case kName:
                opt.name = optarg;
                if (opt.name.empty() || opt.name.find('/') != std::string::npos)
                    fail("bad value '" + opt.name + "' for --name (a file name without '/')");
                if (!placer::unlistableCharacter(opt.name).empty())
                    fail("bad value '" + placer::escaped(opt.name) +
                         "' for --name (a .aux cannot list a file name with " +
                         placer::unlistableCharacter(opt.name) + " in it)");
                break;
            case kCells:
                opt.cells = parseLong("--cells", optarg, 1, 50000000);
                break;
            case kUtil:
                opt.util = parseDouble("--util", optarg, 0.0, 1.0, true);
                break;
            case kSeed:
                opt.seed = uint64_t(parseLong("--seed", optarg, 0, 0x7fffffffffffffffL));
                break;
            case kMacros:
                opt.macros = parseLong("--macros", optarg, 0, 10000);
                break;
            case kMultirow:
                opt.multirow = parseDouble("--multirow", optarg, 0.0, 1.0, false);
                break;
            case kNearLegal:
                // Also accept "--near-legal 5", not only "--near-legal=5".
                if (!optarg && optind < argc && isNumber(argv[optind])) optarg = argv[optind++];
                opt.nearLegal = optarg ? parseLong("--near-legal", optarg, 0, 1000000) : 3;
                break;
            case kRowShifts:
                opt.rowShifts = parseLong("--row-shifts", optarg, 0, 100);
                break;
            case kGlobal:
                opt.global = true;
                break;
            case kCrowd:
                opt.crowd = parseDouble("--crowd", optarg, 0.0, 1.0, true);
                opt.crowded = true;
                break;
            case kSiteWidth:
                opt.siteWidth = parseLong("--site-width", optarg, 1, 100000);
                break;
            case kRowHeight:
                opt.rowHeight = parseLong("--row-height", optarg, 1, 100000);
                break;
            case kHelp:
                opt.help = true;
                break;
            case ':':
                fail(std::string("option ") + argv[optind - 1] + " needs a value");
            default:
                fail(std::string("unknown option ") + argv[optind - 1] + " (see --help)");
        }
    }
    if (optind < argc) fail(std::string("unexpected argument '") + argv[optind] + "' (see --help)");
    if (!opt.help && opt.out.empty()) fail("missing --out DIR (see --help)");
    if (opt.global && opt.nearLegal >= 0) fail("--global and --near-legal exclude each other");
    if (opt.crowded && !opt.global) fail("--crowd needs --global");
    return opt;
}

/// The finalizer of splitmix64: spreads every bit of x over the whole word.
uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/// splitmix64: tiny, fast, and the same numbers everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() { return mix64(m_state += 0x9e3779b97f4a7c15ULL); }
    /// Uniform in [0, n).
    uint64_t below(uint64_t n) { return uint64_t((static_cast<unsigned __int128>(next()) * n) >> 64); }
    /// Uniform in [lo, hi].
    long range(long lo, long hi) { return lo + long(below(uint64_t(hi - lo) + 1)); }
    /// Uniform in [0, 1).
    double real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t m_state;
};

/// An independent stream per purpose, so changing one part of the generator leaves the others' numbers alone.
Rng stream(uint64_t seed, uint64_t purpose) {
    Rng r(seed ^ (purpose * 0xd1b54a32d192ed03ULL));
    r.next();
    return r;
}

struct Macro {
    long x, y, w, h;  // sites and rows
};

struct Design {
    long rows = 0, sites = 0;
    std::vector<uint8_t> w, h;  // cell width in sites, height in rows
    std::vector<int32_t> x, y;  // cell lower-left in database units
    std::vector<Macro> macros;
    std::vector<int32_t> pinX, pinY;  // I/O pins, database units
    std::vector<uint32_t> netStart;   // pins of net i: [netStart[i], netStart[i+1])
    std::vector<uint32_t> pinNode;    // node index: cells, then macros, then I/O pins
    std::vector<int32_t> pinDx, pinDy;
    double cellArea = 0, freeArea = 0;  // site-rows
};

/// Cell widths in sites, weighted towards the small ones as in standard-cell libraries.
long drawWidth(Rng& r) {
    static int const widths[] = {2, 3, 4, 5, 6, 8, 10, 12, 16};
    static int const weights[] = {10, 15, 20, 15, 12, 10, 8, 6, 4};
    long u = long(r.below(100));
    for (int i = 0; i < 9; ++i) {
        if (u < weights[i]) return widths[i];
        u -= weights[i];
    }
    return 4;
}

void makeCells(Options const& opt, Design& d, long maxHeight) {
    Rng r = stream(opt.seed, 1);
    long n = opt.cells;
    d.w.resize(n);
    d.h.resize(n);
    for (long i = 0; i < n; ++i) {
        long h = 1;
        if (maxHeight > 1 && r.real() < opt.multirow) h = (maxHeight >= 3 && r.below(3) == 0) ? 3 : 2;
        long w = drawWidth(r);
        if (h > 1) w = std::max(3L, w);
        d.w[i] = uint8_t(w);
        d.h[i] = uint8_t(h);
        d.cellArea += double(w * h);
    }
}

/// Chooses rows, sites and macros so that cell area / (row area - macro area) is the requested utilization.
void makeFloorplan(Options const& opt, Design& d) {
    double const macroShare = opt.macros > 0 ? 0.12 : 0.0;
    double const sw = double(opt.siteWidth), rh = double(opt.rowHeight);
    double target = d.cellArea / opt.util / (1.0 - macroShare);
    // A roughly square die in database units.
    d.rows = std::max(1L, std::lround(std::sqrt(target * sw / rh)));
    // An even count: row placement works on pairs of rows, and N and FS rows then come in pairs.
    d.rows += d.rows % 2;
    long sitesTarget = std::max(32L, long(std::ceil(target / double(d.rows))));

    long k = opt.macros;
    long g = long(std::ceil(std::sqrt(double(k))));
    long slotRows = g > 0 ? d.rows / g : 0, slotSites = g > 0 ? sitesTarget / g : 0;
    Rng r = stream(opt.seed, 2);
    std::vector<long> slots(g * g);
    for (long i = 0; i < g * g; ++i) slots[i] = i;
    for (long i = g * g - 1; i > 0; --i) std::swap(slots[i], slots[r.below(uint64_t(i) + 1)]);
    double macroArea = 0;
    long maxRows = slotRows * 4 / 5, maxSites = slotSites * 4 / 5;
    for (long i = 0; i < k && maxRows >= 1 && maxSites >= 1; ++i) {
        double area = macroShare * target / double(k) * (0.7 + 0.6 * r.real());
        double aspect = 0.6 + r.real();
        long mh = std::clamp(std::lround(std::sqrt(area * sw / rh * aspect)), 1L, maxRows);
        long mw = std::clamp(std::lround(area / double(mh)), 1L, maxSites);
        Macro m{0, 0, mw, mh};
        m.x = (slots[i] % g) * slotSites + r.range(0, slotSites - mw);
        m.y = (slots[i] / g) * slotRows + r.range(0, slotRows - mh);
        d.macros.push_back(m);
        macroArea += double(mw * mh);
    }
    if (long(d.macros.size()) < k)
        std::fprintf(stderr, "gendesign: the die is too small for %ld macros; wrote %zu\n", k,
                     d.macros.size());
    long maxMacroX = 0;
    for (Macro const& m : d.macros) maxMacroX = std::max(maxMacroX, m.x + m.w);
    d.sites =
        std::max({32L, maxMacroX, long(std::ceil((d.cellArea / opt.util + macroArea) / double(d.rows)))});
    d.freeArea = double(d.rows * d.sites) - macroArea;
}

/// Fills the rows left to right in bands of six rows (so 2-row cells can start on the band's even rows and
/// 3-row cells on its rows 0 and 3), leaving whitespace at random between cells. False when the cells do not
/// all fit with this much whitespace.
bool placeLegal(Options const& opt, Design& d, double slack, uint64_t attempt) {
    Rng r = stream(opt.seed, 10 + attempt);
    long const n = opt.cells, rows = d.rows, sites = d.sites;
    std::vector<std::vector<std::pair<long, long>>> blocked(rows);  // macro site intervals per row
    for (Macro const& m : d.macros)
        for (long j = m.y; j < m.y + m.h; ++j) blocked[j].push_back({m.x, m.x + m.w});
    // Bands: six rows each, the rest joined to the last one.
    std::vector<long> bandStart;
    for (long s = 0; s + 6 <= rows || s == 0; s += 6) bandStart.push_back(s);
    bandStart.push_back(rows);
    long const bands = long(bandStart.size()) - 1;

    // Share of the cells per band, in order, by free area.
    std::vector<double> bandFree(bands, 0.0);
    for (long b = 0; b < bands; ++b)
        for (long j = bandStart[b]; j < bandStart[b + 1]; ++j) {
            long f = sites;
            for (auto const& iv : blocked[j]) f -= iv.second - iv.first;
            bandFree[b] += double(f);
        }

    // Skips x right past macros until [x, x + w) is free in rows [j, j + h).
    auto clear = [&](long x, long w, long j, long h) {
        for (bool moved = true; moved;) {
            moved = false;
            for (long k = j; k < j + h; ++k)
                for (auto const& iv : blocked[k])
                    if (x < iv.second && iv.first < x + w) {
                        x = iv.second;
                        moved = true;
                    }
        }
        return x;
    };

    std::vector<long> cur(rows, 0);
    std::vector<long> pending;  // cells that did not fit in the band before
    long next = 0;
    double areaDone = 0, freeDone = 0;
    for (long b = 0; b < bands; ++b) {
        long const s = bandStart[b], rowsInBand = bandStart[b + 1] - s;
        freeDone += bandFree[b];
        double const areaTarget = freeDone * (d.cellArea / d.freeArea);
        std::vector<long> todo;
        todo.swap(pending);
        double bandArea = 0, bandHeights = 0;
        for (long c : todo) bandArea += double(d.w[c] * d.h[c]), bandHeights += d.h[c];
        // Cells carried over from the band below were counted there.
        while (next < n && (b + 1 == bands || areaDone + double(d.w[next] * d.h[next]) / 2 <= areaTarget)) {
            double a = double(d.w[next] * d.h[next]);
            areaDone += a;
            bandArea += a;
            bandHeights += d.h[next];
            todo.push_back(next++);
        }
        double gapMean = bandHeights > 0 ? slack * std::max(0.0, bandFree[b] - bandArea) / bandHeights : 0;
        for (long c : todo) {
            long const w = d.w[c], h = d.h[c];
            // Under a global placement the free space lies between the cells: drawn in whole sites by
            // truncation alone, gaps of a mean below half a site would all come out 0 and leave it at the
            // rows' right ends.
            double const drawn = r.real() * 2.0 * gapMean;
            long gap = long(drawn);
            if (opt.global && r.real() < drawn - double(gap)) ++gap;
            // The start row where the cell lands furthest left, counting the space a multi-row cell
            // strands below its left edge in its shorter rows.
            long bestX = -1, bestRow = -1, bestScore = 0;
            long const step = h == 1 ? 1 : h;  // 2-row cells on even rows, 3-row cells on rows 0 and 3
            for (long o = 0; o + h <= rowsInBand; o += step) {
                long base = 0, waste = 0;
                for (long k = s + o; k < s + o + h; ++k) base = std::max(base, cur[k]);
                for (long k = s + o; k < s + o + h; ++k) waste += base - cur[k];
                long x = clear(base + gap, w, s + o, h);
                if (x + w > sites) x = clear(base, w, s + o, h);
                if (x + w > sites) continue;
                if (bestX < 0 || x + waste < bestScore) bestX = x, bestRow = s + o, bestScore = x + waste;
            }
            if (bestX < 0) {
                pending.push_back(c);
                continue;
            }
            for (long k = bestRow; k < bestRow + h; ++k) cur[k] = bestX + w;
            d.x[c] = int32_t(bestX * opt.siteWidth);
            d.y[c] = int32_t(bestRow * opt.rowHeight);
        }
        if (b + 1 == bands && !pending.empty()) return false;
    }
    return true;
}

void makeIOPins(Options const& opt, Design& d) {
    long const n = opt.cells;
    long p = std::max(4L, std::lround(2.0 * std::sqrt(double(n))));
    long const wd = d.sites * opt.siteWidth, ht = d.rows * opt.rowHeight;
    double const perim = 2.0 * double(wd + ht);
    Rng r = stream(opt.seed, 3);
    for (long i = 0; i < p; ++i) {
        double t = (double(i) + 0.2 + 0.6 * r.real()) / double(p) * perim;
        long x, y;
        // Just outside the row box, counter-clockwise from the lower-left corner.
        if (t < wd) {
            x = long(t), y = -1;
        } else if (t < wd + ht) {
            x = wd, y = long(t - wd);
        } else if (t < 2 * wd + ht) {
            x = wd - 1 - long(t - wd - ht), y = ht;
        } else {
            x = -1, y = ht - 1 - long(t - 2 * wd - ht);
        }
        d.pinX.push_back(int32_t(std::clamp(x, -1L, wd)));
        d.pinY.push_back(int32_t(std::clamp(y, -1L, ht)));
    }
}

/// The cells in buckets of the die, to find a cell near a point.
class CellGrid {
public:
    CellGrid(Design const& d, long dieW, long dieH) : m_d(d) {
        long n = long(d.x.size());
        m_nx = std::max(1L,
                        std::lround(std::sqrt(double(n) / 16.0 * double(dieW) / double(std::max(1L, dieH)))));
        m_ny = std::max(1L, (n / 16 + m_nx - 1) / m_nx);
        m_bw = std::max(1.0, double(dieW) / double(m_nx));
        m_bh = std::max(1.0, double(dieH) / double(m_ny));
        m_start.assign(m_nx * m_ny + 1, 0);
        for (long c = 0; c < n; ++c) ++m_start[bucket(d.x[c], d.y[c]) + 1];
        for (long b = 0; b < m_nx * m_ny; ++b) m_start[b + 1] += m_start[b];
        m_cells.resize(n);
        std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
        for (long c = 0; c < n; ++c) m_cells[fill[bucket(d.x[c], d.y[c])]++] = uint32_t(c);
    }

    /// A cell whose lower-left is nearest (x, y), searched ring by ring of buckets.
    long nearest(double x, double y) const {
        long bx = std::clamp(long(x / m_bw), 0L, m_nx - 1), by = std::clamp(long(y / m_bh), 0L, m_ny - 1);
        long best = -1;
        double bestD = 0;
        for (long ring = 0; ring <= std::max(m_nx, m_ny); ++ring) {
            for (long j = by - ring; j <= by + ring; ++j)
                for (long i = bx - ring; i <= bx + ring; ++i) {
                    if (i < 0 || j < 0 || i >= m_nx || j >= m_ny) continue;
                    if (std::max(std::labs(i - bx), std::labs(j - by)) != ring) continue;
                    long b = j * m_nx + i;
                    for (uint32_t k = m_start[b]; k < m_start[b + 1]; ++k) {
                        uint32_t c = m_cells[k];
                        double dd = std::fabs(m_d.x[c] - x) + std::fabs(m_d.y[c] - y);
                        if (best < 0 || dd < bestD) best = c, bestD = dd;
                    }
                }
            // Any cell in a further ring is at least `ring` buckets away.
            if (best >= 0 && bestD <= double(ring) * std::min(m_bw, m_bh)) break;
        }
        return best;
    }

private:
    long bucket(double x, double y) const {
        long i = std::clamp(long(x / m_bw), 0L, m_nx - 1), j = std::clamp(long(y / m_bh), 0L, m_ny - 1);
        return j * m_nx + i;
    }
    Design const& m_d;
    long m_nx, m_ny;
    double m_bw, m_bh;
    std::vector<uint32_t> m_start, m_cells;
};

long drawDegree(Rng& r) {
    double u = r.real();
    if (u < 0.55) return 2;
    if (u < 0.75) return 3;
    if (u < 0.85) return 4;
    if (u < 0.91) return 5;
    if (u < 0.999) {
        double v = r.real();
        return 6 + long(v * v * 15.0);
    }
    return r.range(50, 200);
}

/// The nets of the legal placement (before any perturbation), so that the netlist is that of a placeable
/// design.
void makeNets(Options const& opt, Design& d) {
    long const n = opt.cells;
    long const sw = opt.siteWidth, rh = opt.rowHeight;
    long const macroBase = n, pinBase = n + long(d.macros.size());
    Rng r = stream(opt.seed, 4);
    long const dieW = d.sites * sw, dieH = d.rows * rh;
    CellGrid grid(d, dieW, dieH);
    std::vector<uint32_t> stamp(n, UINT32_MAX);
    uint32_t netId = 0;
    // A net over the same nodes as an earlier one counts as a duplicate to a reader: such a draw is undone
    // and drawn again. Nets are told apart by a hash of their sorted nodes; two different nets that share
    // one only cost a redraw.
    std::unordered_set<uint64_t> netKeys;
    std::vector<uint32_t> nodes;
    auto addNet = [&](auto draw) {
        std::size_t const first = d.pinNode.size();
        for (int attempt = 0; attempt < 32; ++attempt) {
            draw();
            nodes.assign(d.pinNode.begin() + long(first), d.pinNode.end());
            std::sort(nodes.begin(), nodes.end());
            uint64_t key = nodes.size();
            for (uint32_t v : nodes) key = mix64(key ^ v);
            if (netKeys.insert(key).second) {
                d.netStart.push_back(uint32_t(first));
                return;
            }
            for (std::size_t k = first; k < d.pinNode.size(); ++k)
                if (d.pinNode[k] < uint32_t(n)) stamp[d.pinNode[k]] = UINT32_MAX;
            d.pinNode.resize(first);
            d.pinDx.resize(first);
            d.pinDy.resize(first);
        }
        // A handful of cells may offer no new set of nodes: the net is left out.
    };
    auto cellPin = [&](long c) {
        stamp[c] = netId;
        d.pinNode.push_back(uint32_t(c));
        long w = d.w[c] * sw, h = d.h[c] * rh;
        d.pinDx.push_back(int32_t(r.range(-(w / 2), w / 2)));
        d.pinDy.push_back(int32_t(r.range(-(h / 2), h / 2)));
    };
    // Mostly cells near in the placement order (neighbours in the band), some near the cell of the legal
    // placement right above or below in the next band: a net stays as short on a large die as on a small one.
    auto nearCell = [&](long c, long deg) {
        long window = std::max(3L, 2 * deg);
        for (int tries = 0; tries < 20; ++tries) {
            long o = r.range(-window, window);
            long base = c;
            if (r.below(4) == 0)
                base = grid.nearest(d.x[c], double(d.y[c]) + (r.below(2) ? 6.0 : -6.0) * double(rh));
            long k = base + o;
            if (k >= 0 && k < n && stamp[k] != netId) return k;
        }
        for (long k = 0; k < n; ++k) {  // a crowded window: any free cell
            long m = (c + k) % n;
            if (stamp[m] != netId) return m;
        }
        return -1L;
    };

    // Net i starts at cell i * n / nets; with at least as many nets as cells every cell is on a net.
    long const mainNets = std::max(n, std::lround(1.1 * double(n)));
    for (long i = 0; i < mainNets; ++i, ++netId) {
        long c = long(uint64_t(i) * uint64_t(n) / uint64_t(mainNets));
        long deg = std::min(drawDegree(r), n);
        addNet([&] {
            cellPin(c);
            for (long k = 1; k < deg; ++k) cellPin(nearCell(c, deg));
        });
    }

    // Each macro drives a few nets to cells just outside its edges.
    for (std::size_t m = 0; m < d.macros.size(); ++m) {
        Macro const& mc = d.macros[m];
        long mw = mc.w * sw, mh = mc.h * rh;
        long count = 8 + long(r.below(17));
        for (long i = 0; i < count; ++i, ++netId) {
            addNet([&] {
                double t = r.real() * 2.0 * double(mw + mh);
                long px, py;  // pin on the macro edge, from its lower-left
                if (t < mw) {
                    px = long(t), py = 0;
                } else if (t < mw + mh) {
                    px = mw, py = long(t - mw);
                } else if (t < 2 * mw + mh) {
                    px = long(t - mw - mh), py = mh;
                } else {
                    px = 0, py = long(t - 2 * mw - mh);
                }
                d.pinNode.push_back(uint32_t(macroBase + long(m)));
                d.pinDx.push_back(int32_t(px - mw / 2));
                d.pinDy.push_back(int32_t(py - mh / 2));
                double ox = double(mc.x * sw + px) + (px == 0 ? -2.0 * sw : px == mw ? 2.0 * sw : 0.0);
                double oy = double(mc.y * rh + py) + (py == 0 ? -rh : py == mh ? double(rh) : 0.0);
                long c = grid.nearest(ox, oy);
                long deg = 1 + long(r.below(3));
                cellPin(c);
                for (long k = 1; k < deg && k < n; ++k) cellPin(nearCell(c, deg));
            });
        }
    }
    // Each I/O pin on a net with the cell nearest it.
    for (std::size_t p = 0; p < d.pinX.size(); ++p, ++netId) {
        addNet([&] {
            d.pinNode.push_back(uint32_t(pinBase + long(p)));
            d.pinDx.push_back(0);
            d.pinDy.push_back(0);
            cellPin(grid.nearest(d.pinX[p], d.pinY[p]));
        });
    }
    d.netStart.push_back(uint32_t(d.pinNode.size()));
}

/// Moves every cell by a small random amount, overlaps allowed, x no longer on sites.
void perturb(Options const& opt, Design& d) {
    Rng r = stream(opt.seed, 5);
    long const maxDx = opt.nearLegal * opt.siteWidth;
    long const dieW = d.sites * opt.siteWidth;
    for (long c = 0; c < opt.cells; ++c) {
        long x = d.x[c] + r.range(-maxDx, maxDx);
        long row = d.y[c] / opt.rowHeight;
        if (long(r.below(100)) < opt.rowShifts) row += r.below(2) ? 1 : -1;
        row = std::clamp(row, 0L, d.rows - d.h[c]);
        d.x[c] = int32_t(std::clamp(x, 0L, dieW - d.w[c] * opt.siteWidth));
        d.y[c] = int32_t(row * opt.rowHeight);
    }
}

/// What a global placer leaves behind, made from the legal placement: the cells of each tile of 24 sites by 3
/// rows drawn together toward their centre (by a factor of 0.5 to 0.9), as connected cells clump; cells
/// pulled toward hot spots (each a disk of 10 rows' radius, together about a fifth of the die, whose middle
/// ends up 1.4 to 2.4 times as dense while the disk keeps its cells); then every cell shifted by up to 3
/// sites and 0.6 rows, off the site grid and off the rows, overlapping one another. A global placer keeps
/// cells off the inside of macros: a cell that would land on a macro is only shifted and keeps its row, so it
/// overlaps a macro's side by a few sites at most.
void globalize(Options const& opt, Design& d) {
    Rng r = stream(opt.seed, 6);
    double const sw = double(opt.siteWidth), rh = double(opt.rowHeight);
    double const dieW = double(d.sites) * sw, dieH = double(d.rows) * rh;
    double const radius = 10.0 * rh;
    long const numSpots = std::max(1L, std::lround(0.2 * dieW * dieH / (3.14159265358979 * radius * radius)));
    struct Spot {
        double x, y, strength;
    };
    std::vector<Spot> spots;
    for (long i = 0; i < numSpots; ++i) {
        double x = r.real() * dieW, y = r.real() * dieH;
        spots.push_back({x, y, 0.15 + 0.2 * r.real()});
    }
    // Spots by buckets one diameter wide: a cell looks at the buckets around its own.
    double const bucket = 2.0 * radius;
    long const nx = std::max(1L, long(std::ceil(dieW / bucket))),
               ny = std::max(1L, long(std::ceil(dieH / bucket)));
    std::vector<std::vector<uint32_t>> buckets(std::size_t(nx * ny));
    std::vector<std::vector<std::pair<long, long>>> blocked(std::size_t(d.rows));  // macro sites per row
    for (Macro const& m : d.macros)
        for (long j = m.y; j < m.y + m.h; ++j) blocked[std::size_t(j)].push_back({m.x, m.x + m.w});
    auto bucketOf = [&](double x, double y) {
        return std::make_pair(std::clamp(long(x / bucket), 0L, nx - 1),
                              std::clamp(long(y / bucket), 0L, ny - 1));
    };
    for (std::size_t i = 0; i < spots.size(); ++i) {
        auto b = bucketOf(spots[i].x, spots[i].y);
        buckets[std::size_t(b.second * nx + b.first)].push_back(uint32_t(i));
    }
    // Tiles on a grid shifted by the seed, each with its centre of cells and its own factor.
    double const tileW = 24.0 * sw, tileH = 3.0 * rh;
    double const ox = r.real() * tileW, oy = r.real() * tileH;
    long const tx = long(std::ceil((dieW + tileW) / tileW)), ty = long(std::ceil((dieH + tileH) / tileH));
    auto tileOf = [&](double x, double y) {
        return std::size_t(std::clamp(long((y + oy) / tileH), 0L, ty - 1) * tx +
                           std::clamp(long((x + ox) / tileW), 0L, tx - 1));
    };
    std::vector<double> sumX(std::size_t(tx * ty), 0), sumY(sumX.size(), 0), count(sumX.size(), 0);
    std::vector<double> factor(sumX.size());
    for (double& f : factor) f = 0.5 + 0.4 * r.real();
    auto centreX = [&](long c) { return double(d.x[c]) + double(d.w[c]) * sw / 2; };
    auto centreY = [&](long c) { return double(d.y[c]) + double(d.h[c]) * rh / 2; };
    for (long c = 0; c < opt.cells; ++c) {
        std::size_t t = tileOf(centreX(c), centreY(c));
        sumX[t] += centreX(c), sumY[t] += centreY(c), count[t] += 1;
    }
    for (long c = 0; c < opt.cells; ++c) {
        double const w = double(d.w[c]) * sw, h = double(d.h[c]) * rh;
        std::size_t const t = tileOf(centreX(c), centreY(c));
        double const mx = sumX[t] / count[t], my = sumY[t] / count[t];
        double const px = mx + (centreX(c) - mx) * factor[t], py = my + (centreY(c) - my) * factor[t];
        double dx = px - centreX(c), dy = py - centreY(c);
        auto b = bucketOf(px, py);
        for (long j = std::max(0L, b.second - 1); j <= std::min(ny - 1, b.second + 1); ++j)
            for (long i = std::max(0L, b.first - 1); i <= std::min(nx - 1, b.first + 1); ++i)
                for (uint32_t k : buckets[std::size_t(j * nx + i)]) {
                    Spot const& s = spots[k];
                    double ex = s.x - px, ey = s.y - py;
                    double t2 = (ex * ex + ey * ey) / (radius * radius);
                    if (t2 >= 1) continue;
                    // A smooth pull that keeps the order of the cells along every ray.
                    double f = s.strength * (1 - t2) * (1 - t2);
                    dx += ex * f;
                    dy += ey * f;
                }
        double const jx = (2 * r.real() - 1) * 3 * sw, jy = (2 * r.real() - 1) * 0.6 * rh;
        auto onMacro = [&](double cx, double cy) {
            long j0 = std::max(0L, long(std::floor((cy - h / 2) / rh)));
            long j1 = std::min(d.rows - 1, long(std::ceil((cy + h / 2) / rh)) - 1);
            for (long j = j0; j <= j1; ++j)
                for (auto const& iv : blocked[std::size_t(j)])
                    if (cx - w / 2 < double(iv.second) * sw && cx + w / 2 > double(iv.first) * sw)
                        return true;
            return false;
        };
        // Near a macro a cell keeps its row and only slides along it, at most a few sites into the macro.
        double const cx = centreX(c), cy = centreY(c);
        if (onMacro(cx + dx + jx, cy + dy + jy)) dx = dy = 0;
        double const sy = onMacro(cx + dx + jx, cy + dy + jy) ? 0 : jy;
        double x = std::clamp(cx + dx + jx - w / 2, 0.0, std::max(0.0, dieW - w));
        double y = std::clamp(cy + dy + sy - h / 2, 0.0, std::max(0.0, dieH - h));
        d.x[c] = int32_t(std::lround(x));
        d.y[c] = int32_t(std::lround(y));
    }
}

/// A global placement stopped early: every cell drawn toward the middle of the die to `crowd` of its
/// distance, so that the hot spots pile on one another and the border of the die stays empty.
void crowd(Options const& opt, Design& d) {
    double const sw = double(opt.siteWidth), rh = double(opt.rowHeight);
    double const dieW = double(d.sites) * sw, dieH = double(d.rows) * rh;
    for (long c = 0; c < opt.cells; ++c) {
        double const w = double(d.w[c]) * sw, h = double(d.h[c]) * rh;
        double const cx = dieW / 2 + (double(d.x[c]) + w / 2 - dieW / 2) * opt.crowd;
        double const cy = dieH / 2 + (double(d.y[c]) + h / 2 - dieH / 2) * opt.crowd;
        d.x[c] = int32_t(std::lround(std::clamp(cx - w / 2, 0.0, std::max(0.0, dieW - w))));
        d.y[c] = int32_t(std::lround(std::clamp(cy - h / 2, 0.0, std::max(0.0, dieH - h))));
    }
}

/// Text output through one large buffer: far faster than a printf per field. Every write is checked, and a
/// failure names the target that the file stands for.
class Out {
public:
    Out(std::string const& path, std::string const& target) : m_target(target) {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) failed();
        m_buf.reserve(kChunk + 4096);
    }
    ~Out() {
        if (m_file) std::fclose(m_file);
    }
    Out(Out const&) = delete;
    Out& operator=(Out const&) = delete;
    /// Writes the rest and closes the file.
    void close() {
        flush();
        std::FILE* f = m_file;
        m_file = nullptr;
        errno = 0;
        if (std::fclose(f) != 0) failed();
    }
    Out& operator<<(char const* s) {
        m_buf.append(s);
        return check();
    }
    Out& operator<<(std::string const& s) {
        m_buf.append(s);
        return check();
    }
    Out& operator<<(char c) {
        m_buf.push_back(c);
        return check();
    }
    Out& operator<<(long v) {
        char tmp[24];
        int k = 0;
        unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
        do tmp[k++] = char('0' + u % 10);
        while (u /= 10);
        if (v < 0) m_buf.push_back('-');
        while (k) m_buf.push_back(tmp[--k]);
        return check();
    }
    Out& operator<<(int v) { return *this << long(v); }
    Out& operator<<(unsigned long v) { return *this << long(v); }
    /// A node name: prefix letter and number.
    Out& name(char prefix, long i) {
        m_buf.push_back(prefix);
        return *this << i;
    }

private:
    static constexpr std::size_t kChunk = 1 << 22;
    Out& check() {
        if (m_buf.size() >= kChunk) flush();
        return *this;
    }
    void flush() {
        errno = 0;
        if (!m_buf.empty() && std::fwrite(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size()) failed();
        m_buf.clear();
    }
    [[noreturn]] void failed() const {
        fail("cannot write " + m_target + ": " + std::strerror(errno != 0 ? errno : EIO));
    }
    std::string m_target;
    std::FILE* m_file;
    std::string m_buf;
};

void header(Out& o, char const* ext, std::string const& about) {
    o << "UCLA " << ext << " 1.0\n" << about << "\n";
}

/// The design's files, the .aux last: it is the last to replace its old file, so that a design whose .aux is
/// new is whole.
char const* const kFiles[] = {"nodes", "nets", "wts", "pl", "scl", "aux"};
enum { kNodes, kNets, kWts, kPl, kScl, kAux };

std::vector<std::string> designFiles(Options const& opt) {
    std::vector<std::string> files;
    for (char const* ext : kFiles) files.push_back(opt.out + "/" + opt.name + "." + ext);
    return files;
}

/// A number as the shortest text that reads back as it: the line that records the options gives the same
/// design again.
std::string exact(double v) {
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

/// The options that shape the design, as a command line that makes it again.
std::string optionsText(Options const& opt) {
    std::string s = "--cells " + std::to_string(opt.cells) + " --util " + exact(opt.util) + " --seed " +
                    std::to_string(opt.seed) + " --macros " + std::to_string(opt.macros) + " --multirow " +
                    exact(opt.multirow);
    if (opt.nearLegal >= 0)
        s += " --near-legal " + std::to_string(opt.nearLegal) + " --row-shifts " +
             std::to_string(opt.rowShifts);
    if (opt.global) s += " --global";
    if (opt.crowded) s += " --crowd " + exact(opt.crowd);
    return s + " --site-width " + std::to_string(opt.siteWidth) + " --row-height " +
           std::to_string(opt.rowHeight);
}

void writeDesign(Options const& opt, Design const& d) {
    std::vector<std::string> const files = designFiles(opt);
    placer::StagedOutput staged(files);
    long const n = opt.cells, nm = long(d.macros.size()), np = long(d.pinX.size());
    long const sw = opt.siteWidth, rh = opt.rowHeight;
    std::string const about = "# gendesign " + optionsText(opt) + "\n";
    {
        Out o(staged.path(kAux), files[kAux]);
        o << "RowBasedPlacement : " << opt.name << ".nodes " << opt.name << ".nets " << opt.name << ".wts "
          << opt.name << ".pl " << opt.name << ".scl\n";
        // A legalization input bounds how far a cell may go, as the contest designs do.
        if (opt.global && !opt.crowded) o << "MaxDisplacement : 40\n";
        o.close();
    }
    {
        Out o(staged.path(kNodes), files[kNodes]);
        header(o, "nodes", about);
        o << "NumNodes : " << (n + nm + np) << "\nNumTerminals : " << (nm + np) << "\n\n";
        for (long c = 0; c < n; ++c)
            o.name('c', c) << ' ' << long(d.w[c] * sw) << ' ' << long(d.h[c] * rh) << '\n';
        for (long m = 0; m < nm; ++m)
            o.name('m', m) << ' ' << d.macros[m].w * sw << ' ' << d.macros[m].h * rh << " terminal\n";
        for (long p = 0; p < np; ++p) o.name('p', p) << " 1 1 terminal_NI\n";
        o.close();
    }
    {
        Out o(staged.path(kNets), files[kNets]);
        header(o, "nets", about);
        long nets = long(d.netStart.size()) - 1;
        o << "NumNets : " << nets << "\nNumPins : " << long(d.pinNode.size()) << "\n\n";
        for (long i = 0; i < nets; ++i) {
            o << "NetDegree : " << long(d.netStart[i + 1] - d.netStart[i]) << ' ';
            o.name('n', i) << '\n';
            for (uint32_t k = d.netStart[i]; k < d.netStart[i + 1]; ++k) {
                long v = d.pinNode[k];
                o << "    ";
                if (v < n)
                    o.name('c', v);
                else if (v < n + nm)
                    o.name('m', v - n);
                else
                    o.name('p', v - n - nm);
                o << (k == d.netStart[i] ? " O : " : " I : ") << d.pinDx[k] << ' ' << d.pinDy[k] << '\n';
            }
        }
        o.close();
    }
    {
        Out o(staged.path(kWts), files[kWts]);
        header(o, "wts", about);
        o.close();
    }
    {
        Out o(staged.path(kPl), files[kPl]);
        header(o, "pl", about);
        for (long c = 0; c < n; ++c)
            o.name('c', c) << ' ' << d.x[c] << ' ' << d.y[c]
                           << (!opt.global && (d.y[c] / rh) % 2 ? " : FS\n" : " : N\n");
        for (long m = 0; m < nm; ++m)
            o.name('m', m) << ' ' << d.macros[m].x * sw << ' ' << d.macros[m].y * rh << " : N /FIXED\n";
        for (long p = 0; p < np; ++p)
            o.name('p', p) << ' ' << d.pinX[p] << ' ' << d.pinY[p] << " : N /FIXED_NI\n";
        o.close();
    }
    {
        Out o(staged.path(kScl), files[kScl]);
        header(o, "scl", about);
        o << "NumRows : " << d.rows << "\n\n";
        for (long j = 0; j < d.rows; ++j) {
            o << "CoreRow Horizontal\n\tCoordinate : " << j * rh << "\n\tHeight : " << rh
              << "\n\tSitewidth : " << sw << "\n\tSitespacing : " << sw
              << (j % 2 ? "\n\tSiteorient : FS" : "\n\tSiteorient : N")
              << "\n\tSitesymmetry : 1\n\tSubrowOrigin : 0 NumSites : " << d.sites << "\nEnd\n";
        }
        o.close();
    }
    staged.commit();
}

/// Refuses a die whose coordinates a reader would refuse, before they could wrap in 32 bits.
void checkDie(Options const& opt, Design const& d) {
    long const w = d.sites * opt.siteWidth, h = d.rows * opt.rowHeight;
    if (w > kCoordLimit || h > kCoordLimit)
        fail("a die of " + std::to_string(w) + " by " + std::to_string(h) +
             " database units is beyond the coordinates a reader takes (up to " +
             std::to_string(kCoordLimit) + "); lower --cells, --site-width or --row-height");
}

void generate(Options const& opt) {
    Design d;
    // Multi-row heights need that many rows; a first estimate of the row count bounds them.
    double estimate = double(opt.cells) * 6.0 / opt.util;
    long estRows = std::lround(std::sqrt(estimate * double(opt.siteWidth) / double(opt.rowHeight)));
    makeCells(opt, d, std::clamp(estRows, 1L, 3L));
    makeFloorplan(opt, d);
    checkDie(opt, d);
    // The folder and the files' places are checked before the long part of the work.
    std::error_code ec;
    std::filesystem::create_directories(opt.out, ec);
    if (ec) fail("cannot create " + opt.out + " (" + ec.message() + ")");
    placer::InputFiles const none;
    placer::OutputPaths outputs(none);
    for (std::string const& f : designFiles(opt)) outputs.add(f, false);

    for (long c = 0; c < opt.cells; ++c)
        if (d.h[c] > d.rows) {
            d.cellArea -= double(d.w[c] * (d.h[c] - d.rows));
            d.h[c] = uint8_t(d.rows);
        }
    d.x.assign(opt.cells, 0);
    d.y.assign(opt.cells, 0);
    // Less whitespace between cells first; then, near full utilization, a slightly wider die.
    static double const slacks[] = {0.9, 0.6, 0.3, 0.0};
    bool placed = false;
    long const sitesPlanned = d.sites;
    for (uint64_t a = 0; !placed; ++a) {
        if (a >= 4) {
            if (a >= 40) fail("cannot place the cells legally; lower --util or --multirow");
            long grow = std::max(1L, d.sites / 200);
            d.sites += grow;
            d.freeArea += double(grow * d.rows);
        }
        placed = placeLegal(opt, d, slacks[std::min<uint64_t>(a, 3)], a);
    }
    if (d.sites > sitesPlanned)
        std::fprintf(stderr, "gendesign: utilization lowered to %.3f so that the cells fit legally\n",
                     d.cellArea / d.freeArea);
    checkDie(opt, d);
    makeIOPins(opt, d);
    makeNets(opt, d);
    if (opt.nearLegal >= 0) perturb(opt, d);
    if (opt.global) globalize(opt, d);
    if (opt.crowded) crowd(opt, d);
    writeDesign(opt, d);
    std::vector<std::pair<int, int>> corners;
    for (long c = 0; c < opt.cells; ++c) corners.emplace_back(d.x[c], d.y[c]);
    std::printf(
        "gendesign: wrote %s/%s.aux: %ld cells, %zu macros, %zu I/O pins, %zu nets, %zu pins, "
        "%ld rows of %ld sites, utilization %.3f%s\n",
        placer::escaped(opt.out).c_str(), placer::escaped(opt.name).c_str(), opt.cells, d.macros.size(),
        d.pinX.size(), d.netStart.size() - 1, d.pinNode.size(), d.rows, d.sites, d.cellArea / d.freeArea,
        opt.nearLegal >= 0 ? ", near-legal"
        : opt.global       ? ", global placement"
                           : "");
    placer::Heaps const heaps = placer::heapsOf(std::move(corners));
    if (heaps.unplaced())
        std::fprintf(
            stderr,
            "gendesign: %s/%s.aux piles its cells up: %s, which the placer refuses as a placement not "
            "made yet; a larger --crowd spreads them\n",
            opt.out.c_str(), opt.name.c_str(), heaps.where([](int v) { return std::to_string(v); }).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit or a full disk is a failed write to report, not a signal to die of; an interrupted
    // run leaves no staged files behind.
    std::signal(SIGXFSZ, SIG_IGN);
    placer::installSignalCleanup();
    try {
        Options opt = parseOptions(argc, argv);
        if (opt.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        generate(opt);
        return 0;
    } catch (placer::Failure const& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "gendesign: %s\n", placer::escaped(f.what()).c_str());
        return 1;
    }
}
