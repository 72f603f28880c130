#ifndef VEXA_TESTS_ROWPLACE_ROWPLACEFIXTURE_H
#define VEXA_TESTS_ROWPLACE_ROWPLACEFIXTURE_H

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "tests/support/Wirelength.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/rowplace/RowPlace.h"
#include "vexa/rowplace/RowPlaceDP.h"

namespace vexa {
namespace test {

/// A design built in code with its algorithm database; site width 10, row height 100 unless given.
class RowPlaceDesign {
public:
    explicit RowPlaceDesign(int siteWidth = 10, int rowHeight = 100) : builder(siteWidth, rowHeight) {}

    PlaceDB& db() { return builder.db(); }
    /// Finishes the design and sets up the algorithm database over it.
    AlgoDB& finish(int maxDisplace = 0) {
        builder.finish();
        if (maxDisplace > 0) db().params().maxDisplace = maxDisplace;
        db().params().targetPPR = 0.5;
        algo.reset(new AlgoDB(db()));
        algo->set();
        return *algo;
    }
    static RowPlaceParam param(std::vector<std::pair<std::string, std::string>> const& opts = {}) {
        RowPlaceParam p;
        for (auto const& o : opts) p.set(o.first, o.second);
        return p;
    }

    DesignBuilder builder;
    std::unique_ptr<AlgoDB> algo;
};

/// How a piece of code ends when run in a forked child, so that a stop of the library ends the child alone:
/// whether it returned, and what it printed on stdout and stderr.
struct ChildRun {
    bool returned = false;
    std::string output;
};

inline ChildRun runInChild(std::function<void()> const& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

/// Number of overlapping pairs of cells and macros that share a row (fixed pairs are not counted).
inline unsigned countOverlaps(PlaceDB const& db) {
    unsigned n = unsigned(db.rows().size());
    std::vector<std::vector<unsigned>> rows(n);
    for (unsigned k = 0; k < db.numMovable() + db.numFixed(); ++k) {
        Node const& node = db.node(k);
        auto r = db.getRowIndexRange(node.yl(), node.yh());
        for (unsigned i = r.first; i <= r.second && i < n; ++i)
            if (overlap(node.yl(), node.yh(), db.row(i).yl(), db.row(i).yh()) &&
                overlap(node.xl(), node.xh(), db.row(i).xl(), db.row(i).xh()))
                rows[i].push_back(k);
    }
    unsigned count = 0;
    for (auto& list : rows) {
        std::sort(list.begin(), list.end(),
                  [&](unsigned a, unsigned b) { return db.node(a).xl() < db.node(b).xl(); });
        int reach = INT_MIN;
        bool reachFixed = false;
        for (unsigned id : list) {
            Node const& node = db.node(id);
            bool fixed = node.status() == PlaceStatusEnum::FIXED;
            if (node.xl() < reach && !(fixed && reachFixed)) ++count;
            if (node.xh() > reach) {
                reach = node.xh();
                reachFixed = fixed;
            }
        }
    }
    return count;
}

/// Cells outside the row area or off the site grid.
inline unsigned countOffGrid(PlaceDB const& db) {
    unsigned count = 0;
    for (unsigned k = 0; k < db.numMovable(); ++k) {
        Node const& node = db.node(k);
        if (node.xl() < db.rowBbox().xl() || node.xh() > db.rowBbox().xh() ||
            (node.xl() - db.rowBbox().xl()) % db.siteWidth() != 0)
            ++count;
    }
    return count;
}

/// Sites of the rows covered by two cells or more (a site shared by fixed cells only does not count), from a
/// count per site that knows nothing of row lists or order.
inline unsigned countOverlappedSites(PlaceDB const& db) {
    int const x0 = db.rowBbox().xl(), sw = db.siteWidth();
    std::vector<std::vector<uint16_t>> movable(db.rows().size()), all(db.rows().size());
    for (std::size_t r = 0; r < db.rows().size(); ++r) {
        std::size_t sites = std::size_t((db.row(unsigned(r)).xh() - x0 + sw - 1) / sw);
        movable[r].assign(sites, 0);
        all[r].assign(sites, 0);
    }
    for (unsigned k = 0; k < db.numMovable() + db.numFixed(); ++k) {
        Node const& node = db.node(k);
        bool const isMovable = node.status() != PlaceStatusEnum::FIXED;
        for (std::size_t r = 0; r < db.rows().size(); ++r) {
            Row const& row = db.row(unsigned(r));
            if (!overlap(node.yl(), node.yh(), row.yl(), row.yh())) continue;
            int lo = std::max(0, (node.xl() - x0) / sw);
            int hi = std::min(int(all[r].size()), (node.xh() - x0 + sw - 1) / sw);
            for (int s = lo; s < hi; ++s) {
                ++all[r][std::size_t(s)];
                if (isMovable) ++movable[r][std::size_t(s)];
            }
        }
    }
    unsigned count = 0;
    for (std::size_t r = 0; r < all.size(); ++r)
        for (std::size_t s = 0; s < all[r].size(); ++s)
            if (all[r][s] > 1 && movable[r][s] > 0) ++count;
    return count;
}

/// A legal random design: rows of 10-unit sites and 100-unit rows, single-row cells and a share of two-row
/// cells (on even rows, whose power rail they need), nets between nearby cells. With perturb > 0 each cell is
/// then shifted by up to that many sites, which makes the placement near-legal only.
inline void generateDesign(RowPlaceDesign& d, unsigned numRows, unsigned numSites, double fill,
                           double multiShare, unsigned seed, int perturb = 0) {
    std::mt19937 rng(seed);
    d.builder.rows(numRows, numSites);
    std::vector<std::vector<bool>> used(numRows, std::vector<bool>(numSites, false));
    struct Placed {
        int x, y, w, h;
    };
    std::vector<Placed> cells;
    std::uniform_int_distribution<int> widthDist(2, 8);
    std::uniform_real_distribution<double> u(0, 1);
    for (unsigned r = 0; r + 1 < numRows; r += 2) {
        for (unsigned s = 0; s + 8 < numSites; s += 16) {
            if (u(rng) >= multiShare) continue;
            unsigned x = s + unsigned(rng() % 8);
            int w = 3 + int(rng() % 4);
            for (unsigned k = x; k < x + unsigned(w); ++k) used[r][k] = used[r + 1][k] = true;
            cells.push_back({int(x), int(r), w, 2});
        }
    }
    for (unsigned r = 0; r < numRows; ++r) {
        unsigned s = 0;
        while (s < numSites) {
            if (used[r][s] || u(rng) > fill) {
                ++s;
                continue;
            }
            int w = widthDist(rng);
            unsigned e = s;
            while (e < numSites && e < s + unsigned(w) && !used[r][e]) ++e;
            if (e - s >= 2) {
                for (unsigned k = s; k < e; ++k) used[r][k] = true;
                cells.push_back({int(s), int(r), int(e - s), 1});
            }
            s = e;
        }
    }
    std::sort(cells.begin(), cells.end(),
              [](Placed const& a, Placed const& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Placed const& c = cells[i];
        int dx = perturb > 0 ? int(rng() % unsigned(2 * perturb + 1)) - perturb : 0;
        int x = std::max(0, std::min(int(numSites) - c.w, c.x + dx)) * 10;
        ids.push_back(d.builder.cell("c" + std::to_string(i), x, c.y * 100, c.w * 10, c.h * 100));
    }
    unsigned numNets = unsigned(ids.size());
    for (unsigned n = 0; n < numNets && ids.size() > 4; ++n) {
        unsigned a = unsigned(rng() % ids.size());
        unsigned deg = 2 + unsigned(rng() % 3);
        std::vector<std::vector<int>> pins;
        for (unsigned k = 0; k < deg; ++k) {
            unsigned id = std::min<unsigned>(unsigned(ids.size() - 1), a + unsigned(rng() % 40));
            Placed const& c = cells[id];
            pins.push_back({int(ids[id]), int(rng() % unsigned(c.w * 10)), 50});
        }
        d.builder.net("n" + std::to_string(n), pins);
    }
}

/// One row, site width 10, small enough to solve by enumeration: four movable cells close together, one
/// fixed cell among them, two I/O pins and three nets; everything on sites, pin offsets on sites, cells move
/// at most five sites from their initial site. With outside, initial sites and pins may lie beyond the row
/// (a pin up to three sites off its cell), and a cell whose initial site lies beyond the row starts at the
/// row's nearest end, as the placer's alignment leaves it.
class SmallRowProblem {
public:
    struct Item {
        unsigned id;
        int site, width;  ///< initial site and width, in sites
        bool fixed;
        int start;  ///< the site where it stands before the row placement
    };

    explicit SmallRowProblem(unsigned seed, bool outside = false) {
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
        d.builder.rows(1, kSites);
        for (int k = 0; k < 5; ++k) {
            bool const fixed = k == 2;
            int const w = fixed ? 2 : uniform(2, 4);
            int const x = outside && !fixed && uniform(0, 2) == 0
                              ? (uniform(0, 1) ? uniform(-4, -1) : uniform(kSites - w + 1, kSites + 3))
                              : uniform(5, 20);
            unsigned id = fixed ? d.builder.fixed("f", x * 10, 0, w * 10, 100)
                                : d.builder.cell("c" + std::to_string(k), x * 10, 0, w * 10, 100);
            items.push_back({id, x, w, fixed, std::min(std::max(x, 0), kSites - w)});
        }
        for (int k = 0; k < 2; ++k) {
            int const x = uniform(0, kSites);
            pads.push_back({d.builder.iopin("p" + std::to_string(k), x * 10, 0), x, 0, true, x});
        }
        for (int n = 0; n < 3; ++n) {
            std::vector<std::vector<int>> pins;
            std::vector<unsigned> used;
            netPins.emplace_back();
            int const degree = uniform(2, 3);
            while (int(pins.size()) < degree) {
                unsigned const pick = rng() % unsigned(items.size() + pads.size());
                if (std::find(used.begin(), used.end(), pick) != used.end()) continue;
                used.push_back(pick);
                Item const& it = pick < items.size() ? items[pick] : pads[pick - items.size()];
                int const off = it.width == 0 ? 0
                                : outside     ? uniform(-3, it.width + 2)
                                              : uniform(0, it.width - 1);
                pins.push_back({int(it.id), off * 10, 50});
                netPins.back().push_back({it.id, off});
            }
            d.builder.net("n" + std::to_string(n), pins);
        }
        d.finish(50);
        for (Item const& it : items) d.db().node(it.id).moveTo(it.start * 10, 0);
        // The row's list order: fixed cells by their left edge, the others by their centre.
        order = items;
        std::sort(order.begin(), order.end(), [](Item const& a, Item const& b) {
            int const ka = a.fixed ? a.start * 10 : (a.start * 20 + a.width * 10) >> 1;
            int const kb = b.fixed ? b.start * 10 : (b.start * 20 + b.width * 10) >> 1;
            return ka != kb ? ka < kb : a.site != b.site ? a.site < b.site : a.id < b.id;
        });
    }

    /// Least total displacement from the initial sites (displacement) or total net span (otherwise), in
    /// sites, over every placement in list order without overlap, each movable cell inside the row and within
    /// five sites of its initial site (or at the row's end nearest to it); INT64_MAX when there is none. The
    /// spans are those of the nets with a movable cell, or with any cell of the row when fixedCellNets; with
    /// inside, the spans are taken over the placements that keep every pin of a movable cell inside the row
    /// where there are any (the pads and the fixed cell's pins lie inside it).
    int64_t bruteForce(bool displacement, bool fixedCellNets = false, bool inside = false) const {
        std::vector<int> pos(order.size());
        int64_t best = INT64_MAX, bestInside = INT64_MAX;
        std::function<void(std::size_t, int)> place = [&](std::size_t k, int minX) {
            if (k == order.size()) {
                int64_t const v = displacement ? displacementOf(pos) : spanOf(pos, fixedCellNets);
                best = std::min(best, v);
                if (!displacement && pinsInside(pos)) bestInside = std::min(bestInside, v);
                return;
            }
            Item const& it = order[k];
            // Five sites either way, within the row; a cell that cannot stay within both has the row's end.
            int lo = std::max(0, it.site - 5), hi = std::max(0, it.site + 5);
            if (lo + it.width > kSites) lo = kSites - it.width;
            if (hi + it.width > kSites) hi = kSites - it.width;
            if (it.fixed) lo = hi = it.site;
            for (int x = std::max(lo, minX); x <= hi; ++x) {
                pos[k] = x;
                place(k + 1, x + it.width);
            }
        };
        place(0, INT_MIN);
        return inside && bestInside != INT64_MAX ? bestInside : best;
    }

    /// The same two measures of the placement in the database, in sites.
    int64_t measure(bool displacement, bool fixedCellNets = false) {
        std::vector<int> pos;
        for (Item const& it : order) pos.push_back(d.db().node(it.id).xl() / 10);
        return displacement ? displacementOf(pos) : spanOf(pos, fixedCellNets);
    }

    static int const kSites = 30;
    RowPlaceDesign d;
    std::vector<Item> items, pads, order;
    std::vector<std::vector<std::pair<unsigned, int>>> netPins;  ///< (node id, offset in sites) per net

private:
    bool pinsInside(std::vector<int> const& pos) const {
        for (auto const& net : netPins)
            for (auto const& pin : net)
                for (Item const& it : items)
                    if (it.id == pin.first && !it.fixed) {
                        int const x = siteOf(pin.first, pos) + pin.second;
                        if (x < 0 || x > kSites) return false;
                    }
        return true;
    }
    int siteOf(unsigned id, std::vector<int> const& pos) const {
        for (std::size_t k = 0; k < order.size(); ++k)
            if (order[k].id == id) return pos[k];
        for (Item const& p : pads)
            if (p.id == id) return p.site;
        return INT_MIN;
    }
    int64_t displacementOf(std::vector<int> const& pos) const {
        int64_t sum = 0;
        for (std::size_t k = 0; k < order.size(); ++k) sum += std::abs(pos[k] - order[k].site);
        return sum;
    }
    int64_t spanOf(std::vector<int> const& pos, bool fixedCellNets) const {
        int64_t sum = 0;
        for (auto const& net : netPins) {
            // A net of the pads alone has a constant span that no window counts.
            bool counted = false;
            for (auto const& pin : net)
                for (Item const& it : items)
                    if (it.id == pin.first && (fixedCellNets || !it.fixed)) counted = true;
            if (!counted) continue;
            int lo = INT_MAX, hi = INT_MIN;
            for (auto const& pin : net) {
                int const x = siteOf(pin.first, pos) + pin.second;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            sum += hi - lo;
        }
        return sum;
    }
};

}  // namespace test
}  // namespace vexa

#endif
