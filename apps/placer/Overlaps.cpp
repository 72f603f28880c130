#include "apps/placer/Overlaps.h"

#include <algorithm>
#include <cstdint>

#include "vexa/db/AlgoHelpers.h"

namespace placer {

namespace {

struct Span {
    int xl, xh;
    unsigned id;
    bool fixed;
};

bool isFixed(vexa::Node const& n) {
    return n.status() == vexa::PlaceStatusEnum::FIXED;
}

}  // namespace

std::vector<unsigned> illegalCells(vexa::AlgoDB const& algo) {
    vexa::PlaceDB const& db = algo.placeDB();
    std::vector<unsigned> out;
    if (db.rows().empty()) {
        for (unsigned id : db.movableNodeIds())
            if (!isFixed(db.node(id))) out.push_back(id);
        return out;
    }
    std::vector<char> bad(db.numNodes(), 0);
    std::vector<std::vector<Span>> rows(db.rows().size());
    vexa::Box<int> const& area = db.rowBbox();
    bool const hasMacros = !db.macros().empty();
    auto enter = [&](unsigned id, bool fixed, int xl, int yl, int xh, int yh) {
        // The row index of a y beyond the rows is the nearest row's: a pad above or below them covers none.
        yl = std::max(yl, area.yl()), yh = std::min(yh, area.yh());
        if (xl >= xh || yl >= yh) return;
        unsigned const first = db.getRowIndex(yl + 1), last = db.getRowIndex(yh - 1);
        for (unsigned r = first; r <= last; ++r) rows[r].push_back(Span{xl, xh, id, fixed});
    };
    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned id = 0; id < numCells; ++id) {
        vexa::Node const& n = db.node(id);
        bool const fixed = isFixed(n);
        bool entered = false;
        if (hasMacros) {
            for (auto const& layer : db.macroObs(n)) {
                if (db.blockingLayers().count(layer.first) == 0) continue;
                entered = true;
                for (vexa::Box<int> const& b : layer.second)
                    enter(id, fixed, b.xl() + n.xl(), b.yl() + n.yl(), b.xh() + n.xl(), b.yh() + n.yl());
            }
        }
        if (!entered) enter(id, fixed, n.xl(), n.yl(), n.xh(), n.yh());
        if (fixed) continue;
        // Off the grid, outside the rows or on the wrong power line.
        if (!vexa::rowFit(db, n).onSites() ||
            !algo.checkPowerLineAlignment(n, db.row(db.getRowIndex(n.yl() + 1))))
            bad[id] = 1;
    }
    for (std::vector<Span>& list : rows) {
        std::sort(list.begin(), list.end(),
                  [](Span const& a, Span const& b) { return a.xl != b.xl ? a.xl < b.xl : a.id < b.id; });
        // The fixed spans of the row merged into disjoint intervals: a movable span over any of them is
        // listed.
        std::vector<std::pair<int, int>> blocked;
        for (Span const& f : list) {
            if (!f.fixed) continue;
            if (!blocked.empty() && f.xl <= blocked.back().second)
                blocked.back().second = std::max(blocked.back().second, f.xh);
            else
                blocked.emplace_back(f.xl, f.xh);
        }
        // In order of the left ends, a movable span overlaps an earlier one exactly when it starts left of
        // the farthest right end before it; the owner of that end is one cell it overlaps.
        Span const* reach = nullptr;
        for (Span const& m : list) {
            if (m.fixed) continue;
            auto const b =
                std::upper_bound(blocked.begin(), blocked.end(), m.xl,
                                 [](int x, std::pair<int, int> const& iv) { return x < iv.second; });
            if (b != blocked.end() && b->first < m.xh) bad[m.id] = 1;
            if (reach && m.xl < reach->xh && reach->id != m.id) bad[m.id] = bad[reach->id] = 1;
            if (!reach || m.xh > reach->xh) reach = &m;
        }
    }
    for (unsigned id = 0; id < numCells; ++id)
        if (bad[id]) out.push_back(id);
    return out;
}

}  // namespace placer
