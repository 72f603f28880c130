#include "apps/placer/Overlaps.h"

#include "vexa/db/AlgoHelpers.h"

namespace placer {

namespace {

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
    unsigned const numCells = db.numMovable() + db.numFixed();
    for (unsigned id = 0; id < numCells; ++id) {
        vexa::Node const& n = db.node(id);
        if (isFixed(n)) continue;
        // Off the grid, outside the rows or on the wrong power line.
        if (!vexa::rowFit(db, n).onSites() ||
            !algo.checkPowerLineAlignment(n, db.row(db.getRowIndex(n.yl() + 1))))
            bad[id] = 1;
    }
    // The overlaps as the legality check counts them; of each, every cell it names.
    auto mark = [&](unsigned id) {
        if (!isFixed(db.node(id))) bad[id] = 1;
    };
    algo.forEachOverlap([&](vexa::AlgoDB::RowOverlap const& o) {
        mark(o.node);
        mark(o.named);
        for (unsigned id : o.partners) mark(id);
        return true;
    });
    for (unsigned id = 0; id < numCells; ++id)
        if (bad[id]) out.push_back(id);
    return out;
}

}  // namespace placer
