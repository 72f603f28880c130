// Whether a row placement by the LP window solver runs to its end: the windows walked as run() walks them,
// each with its own LP, on the database's cells, which are put back afterwards.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vexa/platform/Msg.h"
#include "vexa/rowplace/RowPlaceLP.h"

namespace vexa {

LpRunCheck RowPlace::checkLPRun() {
    PlaceDB& db = algoDB().placeDB();
    RowPlaceSolver const solver = m_param.solverType;
    unsigned const v = unsigned(solver.value());
    vexaAssertMsg(v == RowPlaceSolverEnum::MCF_WL || v == RowPlaceSolverEnum::MCF_DISP,
                  "the LP run check takes the min-cost-flow LP kinds, not solver type %u", v);
    LpRunCheck result;
    index_type const numRows = index_type(db.rows().size());
    if (numRows == 0) return result;
    if (m_param.numRows < 1) {
        result.outcome = LpRunCheck::NO_WINDOW;
        return result;
    }
    bool const wirelength = v == RowPlaceSolverEnum::MCF_WL;
    int64_t const maxDisplace = db.maxDisplace();
    auto distance = [](Node const& node, int64_t x) {
        return std::llabs(x - node.initPos().x) + std::llabs(int64_t(node.yl()) - node.initPos().y);
    };

    // What the walk changes and puts back: the cells' x, and the bin demand that run() refreshes first.
    unsigned const numCells = db.numMovable() + db.numFixed();
    std::vector<int> savedX(numCells);
    for (unsigned k = 0; k < numCells; ++k) savedX[k] = db.node(k).xl();
    std::unique_ptr<BinMap> savedBins[2];
    bool const considered[2] = {m_param.considerBinDensity, m_param.considerSBinDensity};
    for (BinType t : {kBin, kSBin}) {
        if (!considered[t]) continue;
        savedBins[t].reset(new BinMap(algoDB().binMap(t)));
        algoDB().setBinDemand(t);
    }
    auto restore = [&]() {
        for (unsigned k = 0; k < numCells; ++k) {
            Node& node = db.node(k);
            if (node.xl() != savedX[k]) node.moveTo(savedX[k], node.yl());
        }
    };

    // A window is solved to its optimum only where that optimum matters: for a cell that the next windows
    // meet again where this one puts it (multiRowMovableStrategy 2), or whose bounds reach beyond the maximum
    // displacement. Elsewhere its LP only has to have a solution: a cell it fixes to one site goes there, and
    // the others stay where they are, within bounds that keep them inside the displacement limit, until the
    // window's own check has passed them. The wirelength objective reads the pins of cells that earlier
    // windows moved, so there one such window has every window solved to its optimum.
    bool exact = false;
    std::vector<uint8_t> unplaced(db.numNodes(), 0);  // placed by the LP within its bounds, not written
    std::vector<uint32_t> unplacedIds;
    for (;;) {
        setRowNodes();
        // The last row that holds each node: one beyond its window is met again by a later window.
        std::vector<index_type> lastRow(db.numNodes(), 0);
        for (index_type r = 0; r < numRows; ++r)
            for (NodeMapElement const& e : m_rowNodes[r])
                if (!isDisabled(e)) lastRow[e.nodeId] = r;
        bool restart = false;
        index_type i = 0;
        do {
            index_type const hi = std::min<index_type>(i + index_type(m_param.numRows), numRows) - 1;
            sortRowNodes(i, hi);
            {
                LpWindow window(*this, lpData(solver), i, hi, solver);
                bool optimum = exact;
                for (uint32_t id : window.nodeIds()) {
                    long const lo = window.lowerBound(id), up = window.upperBound(id);
                    if (optimum) break;
                    if (lo >= up) continue;
                    Node const& node = db.node(id);
                    optimum = lastRow[id] > hi ||
                              distance(node, scaleSiteNumToPos(coordinate_type(lo))) > maxDisplace ||
                              distance(node, scaleSiteNumToPos(coordinate_type(up))) > maxDisplace;
                }
                if (optimum && !exact && wirelength) {
                    restart = true;
                    break;
                }
                if (optimum) {
                    if (window.solve(m_param.minCostFlowSolver) == brindle::solvers::INFEASIBLE) {
                        result.outcome = LpRunCheck::NO_SOLUTION;
                        result.nodeId = window.brokenNode();
                    } else {
                        window.place(db);
                    }
                } else if (!window.feasible()) {
                    result.outcome = LpRunCheck::NO_SOLUTION;
                    result.nodeId = window.brokenNode();
                } else {
                    for (uint32_t id : window.nodeIds()) {
                        Node& node = db.node(id);
                        long const lo = window.lowerBound(id);
                        if (lo == window.upperBound(id)) {
                            node.moveTo(scaleSiteNumToPos(coordinate_type(lo)), node.yl());
                        } else {
                            unplaced[id] = 1;
                            unplacedIds.push_back(id);
                        }
                    }
                }
            }
            if (result.outcome != LpRunCheck::RUNS) {
                result.rowL = i;
                result.rowH = hi;
                break;
            }
            updateRowNodes(i, hi);
            // The window's legality check, for its displacement test alone: the only one that stops the run.
            for (index_type r = i; r <= hi && result.outcome == LpRunCheck::RUNS; ++r) {
                for (NodeMapElement const& e : m_rowNodes[r]) {
                    if (isDisabled(e) || unplaced[e.nodeId]) continue;
                    Node const& node = db.node(e.nodeId);
                    int64_t const d = distance(node, node.xl());
                    if (d <= maxDisplace) continue;
                    result.outcome = LpRunCheck::MAX_DISPLACEMENT;
                    result.rowL = i;
                    result.rowH = hi;
                    result.row = r;
                    result.nodeId = e.nodeId;
                    result.distance = d;
                    break;
                }
            }
            for (uint32_t id : unplacedIds) unplaced[id] = 0;
            unplacedIds.clear();
            if (result.outcome != LpRunCheck::RUNS) break;
            i += index_type(m_param.numRows);
        } while (i < numRows);
        restore();
        if (!restart) break;
        exact = true;
    }

    for (BinType t : {kBin, kSBin})
        if (savedBins[t]) algoDB().binMap(t) = *savedBins[t];
    return result;
}

}  // namespace vexa
