#include "apps/placer/Refusals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/placer/Failure.h"
#include "vexa/platform/Units.h"
#include "vexa/rowplace/RowPlace.h"

namespace placer {

namespace {

/// num / den (both positive) as a decimal, truncated: at least two decimals when it is not whole, more
/// while those would show none, so that a ratio above 1 never reads as 1.
std::string decimalText(int64_t num, int64_t den) {
    int64_t const whole = num / den, rest = num % den;
    std::string text = std::to_string(whole);
    if (rest == 0) return text;
    std::string digits;
    for (int d = 2; d <= 9; ++d) {
        long double const frac = std::floor(static_cast<long double>(rest) * std::pow(10.0L, d) / den);
        digits = std::to_string(static_cast<int64_t>(frac));
        digits.insert(0, std::size_t(d) - std::min(digits.size(), std::size_t(d)), '0');
        if (frac > 0) break;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits.empty() ? text : text + "." + digits;
}

/// An area in square units of the design's files.
std::string areaText(vexa::PlaceDB const& db, int64_t area) {
    if (2 * db.unitDecimals() <= 18) return vexa::unitsText(area, 2 * db.unitDecimals());
    return std::to_string(static_cast<long double>(area) / std::pow(100.0L, db.unitDecimals()));
}

std::string orientList(std::vector<vexa::Orient> const& orients) {
    std::string out;
    for (std::size_t k = 0; k < orients.size(); ++k)
        out += (k == 0 ? "" : k + 1 == orients.size() ? " or " : ", ") + std::string(orients[k]);
    return out;
}

bool turnedByAQuarter(int orient) {
    return orient == vexa::OrientEnum::W || orient == vexa::OrientEnum::E || orient == vexa::OrientEnum::FW ||
           orient == vexa::OrientEnum::FE;
}

/// The size of cell `n` as --align places it, turned by a quarter: its unturned box (at the origin, since
/// only the size is judged) and the multi-row attribute of that height.
void unturnCell(vexa::PlaceDB const& db, vexa::Node const& n, vexa::Node& u) {
    u = n;
    u.set(0, 0, n.height(), n.width());
    db.deriveMultiRowAttr(u);
}

/// Why no row takes cell `n`: the power-line rule asked of each orientation a row can have, and the rows
/// of the design.
std::string whyNoRow(vexa::AlgoDB const& algo, vexa::Node const& n, bool unturned,
                     std::vector<vexa::Row const*> const& lowest) {
    vexa::PlaceDB const& db = algo.placeDB();
    int64_t const h = n.height(), rh = db.rowHeight();
    std::string const rows = std::to_string((h + rh - 1) / rh);
    std::string line = "cell " + db.nodeName(n) +
                       (unturned ? " (turned by a quarter, which --align undoes) is " : " is ") +
                       (h % rh == 0 ? rows + " rows high"
                                    : decimalText(h, rh) + " rows high, which takes " + rows + " rows");
    std::vector<vexa::Orient> takes;
    for (vexa::OrientEnum::OrientType o :
         {vexa::OrientEnum::N, vexa::OrientEnum::S, vexa::OrientEnum::FN, vexa::OrientEnum::FS})
        if (algo.checkPowerLineAlignment(n, vexa::Row(0, vexa::Box<int>(), vexa::Orient(o), 0, 0)))
            takes.emplace_back(o);
    std::string const kind = n.multiRowAttr() == 2 ? "a cell of an even number of rows" : "such a cell";
    line += ": " + kind + " needs a row of orientation " + orientList(takes) + " under it";
    vexa::Row const* taker = nullptr;
    std::vector<vexa::Orient> design;
    for (vexa::Row const* r : lowest) {
        design.push_back(r->orient());
        if (algo.checkPowerLineAlignment(n, *r) && (!taker || r->yl() < taker->yl())) taker = r;
    }
    if (!taker) return line + ", and every row of the design is " + orientList(design);
    // Rows of its orientation are there, but too near the top of the rows.
    int64_t const room = (int64_t(db.rowBbox().yh()) - taker->yl()) / rh;
    return line + ", and the lowest such row, row " + std::to_string(taker->index()) + ", has " +
           std::to_string(room) + (room == 1 ? " row" : " rows") + " up to the top of the rows";
}

}  // namespace

void checkCellsCanBeLegal(vexa::AlgoDB const& algo, bool unturned) {
    vexa::PlaceDB const& db = algo.placeDB();
    if (db.rows().empty()) return;
    int64_t const top = db.rowBbox().yh();
    int64_t const rowsHigh = top - db.rowBbox().yl();
    // The rule reads a row's orientation alone: the lowest row of each orientation stands for all of them,
    // with the most room above it.
    std::vector<vexa::Row const*> lowest;
    for (vexa::Row const& r : db.rows()) {
        auto same = std::find_if(lowest.begin(), lowest.end(), [&](vexa::Row const* l) {
            return l->orient().value() == r.orient().value();
        });
        if (same == lowest.end())
            lowest.push_back(&r);
        else if (r.yl() < (*same)->yl())
            *same = &r;
    }
    std::sort(lowest.begin(), lowest.end(), [](vexa::Row const* a, vexa::Row const* b) {
        return a->orient().value() < b->orient().value();
    });

    // The cells without a row, each as the steps will see it: with `unturn`, those turned by a quarter
    // unturned.
    struct Homeless {
        unsigned long count = 0, unturned = 0;
        vexa::Node first;
        bool firstUnturned = false;
    };
    auto survey = [&](bool unturn) {
        Homeless out;
        vexa::Node copy;
        for (unsigned id : db.movableNodeIds()) {
            vexa::Node const& cell = db.node(id);
            // A cell marked FIXED stays where it is, wherever that is.
            if (cell.status() == vexa::PlaceStatusEnum::FIXED) continue;
            bool const u = unturn && turnedByAQuarter(cell.orient());
            if (u) unturnCell(db, cell, copy);
            vexa::Node const& judged = u ? copy : cell;
            if (judged.height() <= 0 || judged.height() > rowsHigh) continue;
            bool const placeable = std::any_of(lowest.begin(), lowest.end(), [&](vexa::Row const* r) {
                return top - r->yl() >= judged.height() && algo.checkPowerLineAlignment(judged, *r);
            });
            if (placeable) continue;
            if (out.count++ == 0) {
                out.first = judged;
                out.firstUnturned = u;
            }
            if (u) ++out.unturned;
        }
        return out;
    };
    Homeless homeless = survey(unturned);
    // --align leaves a legal placement as it is, turned cells and all.
    if (homeless.unturned > 0 && algo.countLegalityViolations().legal()) homeless = survey(false);
    int64_t cellArea = 0;
    for (unsigned id : db.movableNodeIds()) {
        vexa::Node const& n = db.node(id);
        if (n.status() != vexa::PlaceStatusEnum::FIXED) cellArea += int64_t(n.width()) * n.height();
    }
    std::string const cannot = "cannot legalize " + db.designName() + ": ";
    if (homeless.count > 0) {
        std::string more;
        if (homeless.count > 1)
            more = "; " + std::to_string(homeless.count - 1) +
                   (homeless.count == 2 ? " more movable cell has" : " more movable cells have") +
                   " no row either";
        throw Failure(cannot + whyNoRow(algo, homeless.first, homeless.firstUnturned, lowest) + more +
                      "; give such cells another height (--cell-sizes), fix them in place (/FIXED), or give "
                      "the design rows that take them");
    }

    // Whatever the steps do, the cells share the sites of the sub-rows.
    int64_t freeArea = 0;
    for (vexa::SubRow const& s : algo.subRowMap().subRows())
        freeArea += (int64_t(s.xh()) - s.xl()) * (int64_t(s.yh()) - s.yl());
    if (cellArea <= freeArea) return;
    char const* const remedy = "; remove or shrink cells (--cell-sizes), or add rows";
    if (freeArea == 0)
        throw Failure(cannot +
                      "fixed cells, macros and placement blockages cover all of its rows, and its "
                      "movable cells take " +
                      areaText(db, cellArea) + remedy);
    throw Failure(cannot + "its movable cells take " + decimalText(cellArea, freeArea) +
                  " times the free row area (" + areaText(db, cellArea) + " of " + areaText(db, freeArea) +
                  ": the sites that fixed cells, macros and placement blockages leave)" + remedy);
}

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
