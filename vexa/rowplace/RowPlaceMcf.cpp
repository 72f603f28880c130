#include "vexa/rowplace/RowPlaceMcf.h"

#include <lemon/network_simplex.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <limits>
#include <utility>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

// A broken invariant of the window network, reported in the words of the check it stands for.
#define VEXA_MCF_FAIL(expression)                                                        \
    do {                                                                                 \
        ::vexa::vexaPrintAssertMsg(expression, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
        std::abort();                                                                    \
    } while (false)

// LEMON's SmartDigraph appends a default-constructed node or arc record and fills it in afterwards; gcc 12
// sees that copy, inlined here, as a read of uninitialized memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace vexa {

namespace {

inline bool isFixedOrDummy(Node const& n) {
    return n.status() == PlaceStatusEnum::FIXED || n.status() == PlaceStatusEnum::DUMMY_FIXED;
}

}  // namespace

// ---------------------------------------------------------------- ProblemData, McfData

void ProblemData::reset() {
    numCells = numNetPairs = numDispPairs = numNeighborPairs = numPinArcs = 0;
    netIds.clear();
    numDbNodes = 0;
    window = Box<int>();
}

void McfData::reset() {
    ProblemData::reset();
    mNodeVarMap.clear();
    graph.clear();
    potential.clear();
    supply.clear();
    cost.clear();
    flowLB.clear();
    flowUB.clear();
    anchor = lemon::INVALID;
    constant = 0;
}

void McfData::set() {
    uint32_t const numNodes = numCells + 2 * numNetPairs + 2 * numDispPairs + 1;
    uint32_t const numArcs =
        numPinArcs + numNeighborPairs + 2 * numNetPairs + 2 * numCells + 4 * numDispPairs;
    graph.reserveNode(int(numNodes));
    graph.reserveArc(int(numArcs));
    potential.set(&graph, numNodes);
    supply.set(&graph, numNodes);
    cost.set(&graph, numArcs);
    flowLB.set(&graph, numArcs);
    flowUB.set(&graph, numArcs);
    constant = 0;
    anchor = graph.addNode();
}

void McfData::addDiffConstr(Node const& i, Node const& j, int c) {
    Arc arc;
    if (c <= 0) {
        arc = graph.addArc(i, j);
        setCost(arc, -c);
    } else {
        arc = graph.addArc(j, i);
        setCost(arc, c);
        addSupply(i, -largeNumber);
        addSupply(j, largeNumber);
        constant += c;
    }
    setFlowLB(arc, 0);
    setFlowUB(arc, largeNumber);
}

// ---------------------------------------------------------------- visitors

void VisitorPrepareMcf::cbkL1Before(RowPlace& rp) {
    enabledBefore = false;
    CompareNodeWraper<CompareByNodeInitPosX> order(rp.algoDB().placeDB());
    if (!std::is_sorted(vRowNode->begin(), vRowNode->end(), order))
        VEXA_MCF_FAIL(
            "boost::algorithm::is_sorted(this->vRowNode->begin(), this->vRowNode->end(), "
            "CompareByNodeInitPosX(rp))");
}

void VisitorPrepareMcf::cbkL2(RowPlace& rp) {
    if (elem->nodeId >= data.numDbNodes) return;
    PlaceDB const& db = rp.algoDB().placeDB();
    Node const& node = db.node(elem->nodeId);
    if (rp.firstVisited(node, rowIdx, rowL)) {
        ++data.numCells;
        if (data.wirelengthMode()) {
            for (unsigned pinId : node.pins()) {
                if (data.netIds.insert(db.pin(pinId).netId()).second) ++data.numNetPairs;
                data.numPinArcs += 2;
            }
        }
    }
    bool const fixed = isFixedOrDummy(node);
    if (enabledBefore && !(fixedBefore && fixed)) ++data.numNeighborPairs;
    enabledBefore = true;
    fixedBefore = fixed;
}

void VisitorConstructMcf::cbkL2(RowPlace& rp) {
    if (elemIdx == 0) left = nullptr;
    NodeMapElement const& E = *elem;
    if (E.nodeId >= data.numDbNodes) return;
    PlaceDB const& db = rp.algoDB().placeDB();
    Node const& node = db.node(E.nodeId);
    McfData& pdata = data;
    if (rp.firstVisited(node, rowIdx, rowL)) {
        McfData::Node const var = pdata.graph.addNode();
        if (!pdata.mNodeVarMap.insert(std::make_pair(E.nodeId, var)).second)
            VEXA_MCF_FAIL(
                "pdata.mNodeVarMap.insert(std::make_pair( rp.getMapElementId(element), var ) ).second");
        int lo, hi;
        if (node.yl() < pdata.window.yl() || node.yh() > pdata.window.yh()) {
            // A cell reaching beyond the window keeps its place.
            lo = hi = rp.scalePosToSiteNum(E.span.low);
        } else {
            Interval<int> const b = rp.computeScaledMoveBound(E, *row, pdata);
            lo = b.low;
            hi = b.high;
        }
        pdata.addDiffConstr(var, pdata.anchor, lo);
        pdata.addDiffConstr(pdata.anchor, var, -hi);
        if (pdata.displacementMode()) {
            McfData::Node const dl = pdata.graph.addNode();
            McfData::Node const dr = pdata.graph.addNode();
            int const K = rp.scalePosToSiteNum(E.span.low);
            pdata.addDiffConstr(var, dl, 0);
            pdata.addDiffConstr(pdata.anchor, dl, -K);
            pdata.addDiffConstr(dr, var, 0);
            pdata.addDiffConstr(dr, pdata.anchor, K);
            pdata.addSupply(dl, -1);
            pdata.addSupply(dr, 1);
        }
    }
    auto const found = pdata.mNodeVarMap.find(E.nodeId);
    // An element whose node has no variable (a cell off every row's bottom edge) takes no part in the order.
    if (found == pdata.mNodeVarMap.end()) return;
    // Two fixed cells keep their places whatever their order: one that overlaps the other, or two off the
    // site grid, could not meet an order constraint between their pinned sites.
    if (left && !(isFixedOrDummy(node) && isFixedOrDummy(db.node(left->nodeId)))) {
        NodeMapElement const& L = *left;
        Node const& lnode = db.node(L.nodeId);
        int const o = E.span.low - node.xl();
        int D = rp.scaleWidthToSiteNum(long(L.span.high) - lnode.xl() - o);
        if (isFixedOrDummy(lnode)) {
            // A fixed neighbour off the site grid: E's site must clear its right end.
            int64_t const rest =
                int64_t(L.span.high) - o - rp.scaleSiteNumToPos(rp.scalePosToSiteNum(lnode.xl()) + D);
            D += int(std::max<int64_t>(0, ceilDiv(rest, db.siteWidth())));
        }
        pdata.addDiffConstr(found->second, pdata.mNodeVarMap.at(L.nodeId), D);
    }
    left = &E;
}

// ---------------------------------------------------------------- RowPlace

void RowPlace::prepareMcfProblem(index_type rowL, index_type rowH, McfData& data) {
    PlaceDB const& db = algoDB().placeDB();
    data.reset();
    data.numDbNodes = db.numNodes();
    Box<int> const& area = db.rows().empty() ? db.dieArea() : db.rowBbox();
    data.window = Box<int>(area.xl(), db.row(rowL).yl(), area.xh(), db.row(rowH).yh());
    VisitorPrepareMcf(*this, data)(rowL, rowH);
    if (data.displacementMode()) data.numDispPairs = data.numCells;
}

void RowPlace::constructMcfGraph(index_type rowL, index_type rowH, McfData& data) {
    PlaceDB const& db = algoDB().placeDB();
    data.set();
    VisitorConstructMcf(*this, data)(rowL, rowH);
    if (!data.wirelengthMode()) return;
    // A net is bounded by its pins alone: the area's edges as bounds would count a net whose pins lie beyond
    // an edge (offsets outside their cells) from that edge.
    for (uint32_t netId : data.netIds) {
        McfData::Node const nl = data.graph.addNode();
        McfData::Node const nr = data.graph.addNode();
        int lo = std::numeric_limits<int>::max();
        int hi = std::numeric_limits<int>::lowest();
        for (unsigned pinId : db.net(netId).pins()) {
            Pin const& pin = db.pin(pinId);
            auto const found = data.mNodeVarMap.find(pin.nodeId());
            if (found != data.mNodeVarMap.end()) {
                int const off = scaleDistanceToSiteNum(pin.offset().x);
                data.addDiffConstr(found->second, nl, -off);
                data.addDiffConstr(nr, found->second, off);
            } else {
                int const x = scalePosToSiteNum(db.pinPos(pin).x);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        if (lo <= hi) {
            data.addDiffConstr(data.anchor, nl, -lo);
            data.addDiffConstr(nr, data.anchor, hi);
        }
        data.addSupply(nl, -1);
        data.addSupply(nr, 1);
    }
}

double RowPlace::runMcf(index_type rowL, index_type rowH, RowPlaceSolver const& solver) {
    typedef lemon::NetworkSimplex<lemon::SmartDigraph, int, long> alg_type;
    PlaceDB& db = algoDB().placeDB();
    Box<int> const& area = db.rows().empty() ? db.dieArea() : db.rowBbox();
    int const largeNumber = scaleDistanceToSiteNum(long(area.xh()) - area.xl()) + 1;
    McfData pdata(solver, largeNumber);
    prepareMcfProblem(rowL, rowH, pdata);
    constructMcfGraph(rowL, rowH, pdata);
    // Nothing to place; the guard below would divide by zero.
    if (pdata.numVars() == 0) return 0;
    // The report quotes the check as written here.
    // clang-format off
    vexaAssertMsg(largeNumber <= std::numeric_limits<coordinate_type>::max()/(coordinate_type)pdata.numVars(),
                  "potential overflow detected with M = %d for %u variables", largeNumber, pdata.numVars());
    // clang-format on

    alg_type alg(pdata.graph, true);
    alg.reset().lowerMap(pdata.flowLB).upperMap(pdata.flowUB).costMap(pdata.cost).supplyMap(pdata.supply);
    alg_type::ProblemType const status = alg.run(alg_type::BLOCK_SEARCH);
    char const* statusName = status == alg_type::INFEASIBLE  ? "INFEASIBLE"
                             : status == alg_type::UNBOUNDED ? "UNBOUNDED"
                                                             : "UNKNOWN";
    vexaAssertMsg(status == alg_type::OPTIMAL, "failed to achieve OPTIMAL solution: %s", statusName);

    long const T = alg.totalCost();
    alg.potentialMap(pdata.potential);
    long const a = pdata.getPotential(pdata.anchor);
    std::vector<std::pair<uint32_t, int>> previous;
    previous.reserve(pdata.mNodeVarMap.size());
    for (auto const& entry : pdata.mNodeVarMap) {
        Node& node = db.node(entry.first);
        // A fixed cell's variable is pinned to its site; writing it back would only move an off-grid one.
        if (isFixedOrDummy(node)) continue;
        previous.emplace_back(entry.first, node.xl());
        node.moveTo(scaleSiteNumToPos(int(pdata.getPotential(entry.second) - a)), node.yl());
    }
    updateRowNodes(rowL, rowH);
    if (checkLegality(rowL, rowH, 0)) return double(int64_t(pdata.constant) * largeNumber) - double(T);

    for (auto const& p : previous) {
        Node& node = db.node(p.first);
        node.moveTo(p.second, node.yl());
    }
    // The row lists follow the database back, so that they never disagree with it.
    updateRowNodes(rowL, rowH);
    return DBL_MAX;
}

}  // namespace vexa

#pragma GCC diagnostic pop
