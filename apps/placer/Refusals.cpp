#include "apps/placer/Refusals.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/placer/Failure.h"
#include "vexa/platform/Units.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

void checkCellsFitRows(vexa::AlgoDB const& algo) {
    vexa::PlaceDB const& db = algo.placeDB();
    if (db.rows().empty()) return;
    int64_t widest = 0;
    for (vexa::Row const& r : db.rows()) widest = std::max<int64_t>(widest, int64_t(r.xh()) - r.xl());
    int64_t const height = int64_t(db.rowBbox().yh()) - db.rowBbox().yl();
    unsigned long wide = 0, tall = 0;
    unsigned widestCell = 0, tallestCell = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() == vexa::PlaceStatusEnum::FIXED) continue;  // stays where it is
        if (n.width() > widest && (wide++ == 0 || n.width() > db.node(widestCell).width())) widestCell = id;
        if (n.height() > height && (tall++ == 0 || n.height() > db.node(tallestCell).height()))
            tallestCell = id;
    }
    auto some = [](unsigned long n, char const* what) {
        return n == 1 ? std::string("a cell ") + what : std::to_string(n) + " cells " + what;
    };
    char const* const remedy = "; give it a size that fits with --cell-sizes, or fix it in place (/FIXED)";
    if (wide > 0)
        throw Failure("--align cannot place " + some(wide, "wider than every row") + ": " +
                      db.nodeName(widestCell) + " is " + std::to_string(db.node(widestCell).width()) +
                      " wide, the widest row " + std::to_string(widest) + remedy);
    if (tall > 0)
        throw Failure("--align cannot place " + some(tall, "taller than the row area") + ": " +
                      db.nodeName(tallestCell) + " is " + std::to_string(db.node(tallestCell).height()) +
                      " high, the rows " + std::to_string(height) + remedy);
}

void checkRowPlaceDisplacement(vexa::AlgoDB& algo, vexa::RowPlaceParam const& step,
                               std::string const& stepText) {
    vexa::PlaceDB const& db = algo.placeDB();
    if (db.rows().empty()) return;  // no window, no check
    // The move bounds without the density freeze, which would only keep a cell where it is.
    vexa::RowPlaceParam unfrozen(step);
    unfrozen.considerBinDensity = unfrozen.considerSBinDensity = false;
    vexa::RowPlace rp(&algo, unfrozen);
    // The cells of the row lists are the ones the windows check: not those outside every row, nor, with
    // multiRowMovableStrategy 1, the movable multi-row ones.
    rp.setRowNodes();
    int64_t const limit = db.maxDisplace();
    int64_t const W = db.siteWidth();
    struct Worst {
        unsigned long count = 0;
        unsigned id = 0;
        int64_t disp = -1;
        void add(unsigned node, int64_t d) {
            ++count;
            if (d > disp) id = node, disp = d;
        }
    } beyond, pushed;
    std::vector<bool> seen(db.numNodes(), false);
    for (unsigned r = 0; r < rp.rowNodes().size(); ++r)
        for (vexa::NodeMapElement const& e : rp.rowNodes()[r]) {
            if (e.nodeId >= db.numNodes() || seen[e.nodeId]) continue;
            vexa::Node const& n = db.node(e.nodeId);
            int64_t const dy = std::llabs(int64_t(n.yl()) - n.initPos().y);
            int64_t const d = std::llabs(int64_t(n.xl()) - n.initPos().x) + dy;
            if (d > limit) {
                seen[e.nodeId] = true;
                beyond.add(e.nodeId, d);
                continue;
            }
            bool const fixed = n.status() == vexa::PlaceStatusEnum::FIXED ||
                               n.status() == vexa::PlaceStatusEnum::DUMMY_FIXED;
            if (fixed) continue;
            // A cell that sticks out of its row farther than the limit: the solvers place it inside its move
            // bound, which then lies wholly beyond the limit.
            vexa::Interval<int> const b = rp.computeScaledMoveBound(e, db.row(r), step.solverType);
            if (b.low > b.high) continue;  // the solvers leave such a cell where it is
            int64_t const k = (int64_t(n.initPos().x) - rp.scaleSiteNumToPos(0)) / W;
            int64_t nearest = -1;
            for (int64_t s : {k - 1, k, k + 1}) {
                int64_t const c = std::min<int64_t>(std::max<int64_t>(s, b.low), b.high);
                int64_t const dc = std::llabs(int64_t(rp.scaleSiteNumToPos(int(c))) - n.initPos().x) + dy;
                if (nearest < 0 || dc < nearest) nearest = dc;
            }
            if (nearest <= limit) continue;
            seen[e.nodeId] = true;
            pushed.add(e.nodeId, nearest);
        }
    auto cells = [](unsigned long n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); };
    std::string const cannot = "cannot run " + stepText + ": ";
    std::string const stops = ", and the row placement stops at such a cell; raise --max-disp to ";
    // Distances in the unit of the design's files, as --max-disp takes them.
    auto units = [&](int64_t d) { return vexa::unitsText(d, db.unitDecimals()); };
    std::string const of =
        " beyond the maximum displacement of " + std::to_string(db.displacementInFileUnits(limit));
    if (beyond.count > 0)
        throw Failure(cannot + cells(beyond.count) + (beyond.count == 1 ? " is" : " are") + of +
                      ", the farthest " + db.nodeName(beyond.id) + " at " + units(beyond.disp) +
                      " from its initial position" + stops +
                      std::to_string(db.displacementInFileUnits(beyond.disp)) + " or more");
    if (pushed.count > 0)
        throw Failure(cannot + cells(pushed.count) +
                      (pushed.count == 1 ? " sticks out of its row and fits in it only"
                                         : " stick out of their rows and fit in them only") +
                      of + ", the farthest " + db.nodeName(pushed.id) + " at " + units(pushed.disp) +
                      " from its initial position" + stops +
                      std::to_string(db.displacementInFileUnits(pushed.disp)) + " or more");
}

}  // namespace placer
