#ifndef VEXA_TESTS_ROWPLACE_ROWPLACEFIXTURE_H
#define VEXA_TESTS_ROWPLACE_ROWPLACEFIXTURE_H

#include <algorithm>
#include <cstdint>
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

}  // namespace test
}  // namespace vexa

#endif
