#ifndef VEXA_ROWPLACE_ROWPLACEMCF_H
#define VEXA_ROWPLACE_ROWPLACEMCF_H

// The window of rows as a min-cost-flow network of difference constraints, solved by network simplex: the
// node potentials are the cells' positions in sites.

#include <lemon/smart_graph.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexa/rowplace/RowPlace.h"
#include "vexa/rowplace/RowPlaceDP.h"

namespace vexa {

/// A value per node or arc id of a graph, sized in advance; usable as a LEMON read/write map.
template <typename T>
class GraphVectorMap {
public:
    typedef lemon::SmartDigraph graph_type;
    typedef T Value;

    GraphVectorMap() = default;
    void set(graph_type const* graph, std::size_t size) {
        m_graph = graph;
        m_values.assign(size, T());
    }
    void clear() { m_values.clear(); }
    std::size_t size() const { return m_values.size(); }

    T const& operator[](graph_type::Node const& n) const { return m_values.at(std::size_t(m_graph->id(n))); }
    T& operator[](graph_type::Node const& n) { return m_values.at(std::size_t(m_graph->id(n))); }
    T const& operator[](graph_type::Arc const& a) const { return m_values.at(std::size_t(m_graph->id(a))); }
    T& operator[](graph_type::Arc const& a) { return m_values.at(std::size_t(m_graph->id(a))); }
    void set(graph_type::Node const& n, T const& v) { (*this)[n] = v; }
    void set(graph_type::Arc const& a, T const& v) { (*this)[a] = v; }

private:
    graph_type const* m_graph = nullptr;
    std::vector<T> m_values;
};

/// The counts of one window's problem. Carries the window's solver kind so it can be passed as the solver:
/// even values are the wirelength kind, odd ones the displacement kind.
class ProblemData {
public:
    explicit ProblemData(RowPlaceSolver const& solver) : solver(solver) { reset(); }

    void reset();
    operator RowPlaceSolver const&() const { return solver; }
    bool wirelengthMode() const { return (int(solver.value()) & 1) == 0; }
    bool displacementMode() const { return !wirelengthMode(); }
    uint32_t numVars() const { return numCells + 2 * numNetPairs + 2 * numDispPairs; }

    RowPlaceSolver solver;
    uint32_t numCells;          ///< cell variables: first visits of enabled row elements
    uint32_t numNetPairs;       ///< distinct nets of the cell variables (wirelength kind)
    uint32_t numDispPairs;      ///< displacement pairs (displacement kind): one per cell
    uint32_t numNeighborPairs;  ///< element / left-neighbour constraints
    uint32_t numPinArcs;        ///< two per pin of a cell variable (wirelength kind)
    std::unordered_set<uint32_t> netIds;
    uint32_t numDbNodes;  ///< element ids at or above it are disabled
    Box<int> window;      ///< x: the placement area; y: the window's rows
};

/// The flow network of one window.
class McfData : public ProblemData {
public:
    typedef lemon::SmartDigraph graph_type;
    typedef graph_type::Node Node;
    typedef graph_type::Arc Arc;

    McfData(RowPlaceSolver const& solver, int largeNumber) : ProblemData(solver), largeNumber(largeNumber) {
        reset();
    }
    McfData(McfData const&) = delete;
    McfData& operator=(McfData const&) = delete;

    void reset();
    /// Reserves the network for the counted nodes and arcs, sizes the maps and adds the anchor.
    void set();
    /// x_i - x_j >= c; a positive c becomes the reversed arc carrying largeNumber from the start.
    void addDiffConstr(Node const& i, Node const& j, int c);

    void setCost(Arc const& a, int v) { cost[a] = v; }
    void setFlowLB(Arc const& a, int v) { flowLB[a] = v; }
    void setFlowUB(Arc const& a, int v) { flowUB[a] = v; }
    void addSupply(Node const& n, int v) { supply[n] += v; }
    long getPotential(Node const& n) const { return potential[n]; }

    int largeNumber;  ///< arc capacity and pre-saturation amount
    std::unordered_map<uint32_t, Node> mNodeVarMap;
    graph_type graph;
    GraphVectorMap<long> potential;
    GraphVectorMap<int> supply;
    GraphVectorMap<int> cost;
    GraphVectorMap<int> flowLB;
    GraphVectorMap<int> flowUB;
    Node anchor;       ///< potential of position 0
    int64_t constant;  ///< sum of the positive right-hand sides turned into pre-saturated arcs
};

/// Checks each row's order and counts the variables, pairs and arcs of the window.
class VisitorPrepareMcf : public ForEachRowNode<VisitorPrepareMcf, McfData> {
public:
    using ForEachRowNode::ForEachRowNode;
    void cbkL1Before(RowPlace& rp);
    void cbkL2(RowPlace& rp);
    bool enabledBefore = false;  ///< an enabled element stands before the current one in its row
    bool fixedBefore = false;    ///< and the nearest such element is a fixed or dummy fixed cell
};

/// Adds the cell variables with their bounds and the left-neighbour constraints (none between two fixed
/// cells).
class VisitorConstructMcf : public ForEachRowNode<VisitorConstructMcf, McfData> {
public:
    using ForEachRowNode::ForEachRowNode;
    void cbkL2(RowPlace& rp);
    NodeMapElement const* left = nullptr;  ///< nearest earlier element of the row that has a variable
};

}  // namespace vexa

#endif
