#ifndef BRINDLE_SOLVERS_DUALMINCOSTFLOW_H
#define BRINDLE_SOLVERS_DUALMINCOSTFLOW_H

// Solves an LP of difference constraints x_i - x_j >= c and variable bounds as the dual of a min-cost flow:
// one node per variable, one more for the bounds, and the values read from the node potentials.

#include <lemon/capacity_scaling.h>
#include <lemon/cost_scaling.h>
#include <lemon/cycle_canceling.h>
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "brindle/solvers/Solvers.h"

namespace brindle {
namespace solvers {

/// A node or arc map of a SmartDigraph held in a plain vector indexed by the item's id. Unlike LEMON's own
/// maps it does not watch the graph: the dual solver extends it as it adds each node or arc, so building a
/// network costs no alteration notice per item and map.
template <typename K, typename Val>
class GraphIdMap {
public:
    typedef K Key;
    typedef Val Value;
    typedef Val& Reference;
    typedef Val const& ConstReference;
    typedef lemon::True ReferenceMapTag;

    Val& operator[](K const& key) { return m_values[lemon::SmartDigraph::id(key)]; }
    Val const& operator[](K const& key) const { return m_values[lemon::SmartDigraph::id(key)]; }
    void set(K const& key, Val const& value) { m_values[lemon::SmartDigraph::id(key)] = value; }

    /// Entries for the items of ids 0 to n - 1 at least; a new entry holds the value a LEMON map starts with.
    void cover(std::size_t n) {
        if (n > m_values.size()) m_values.resize(n);
    }

private:
    std::vector<Val> m_values;
};

template <typename T, typename V>
class MinCostFlowSolver;
template <typename T, typename V>
class CostScaling;

// LEMON's SmartDigraph appends a default-constructed node or arc record and fills it in afterwards; gcc 12
// sees that copy, inlined here, as a read of uninitialized memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

/// The flow network of one model, solved once. Every constraint must read x_i - x_j >= c or <= c with the
/// coefficients 1 and -1; a lower bound equal to the value type's lowest and an upper bound equal to its
/// largest are missing bounds. The objective is minimised whatever the model's optimisation type.
///
/// solve() returns the status of the LP itself: OPTIMAL with values that satisfy every constraint and bound,
/// INFEASIBLE when no values do, UNBOUNDED when the objective has no minimum (the values are then a feasible
/// point). The flow's arc capacities (the big-M values) are chosen above any dual value an optimum needs, so
/// a flow optimum whose potentials break a constraint proves the LP infeasible; a flow without a solution
/// means an unbounded or infeasible LP, told apart by solving once more without the objective.
template <typename T, typename V>
class DualMinCostFlow {
public:
    typedef T coefficient_value_type;
    typedef V variable_value_type;
    typedef LinearModel<T, V> model_type;
    typedef MinCostFlowSolver<T, V> solver_type;
    typedef lemon::SmartDigraph graph_type;
    typedef graph_type::Node node_type;
    typedef graph_type::Arc arc_type;
    typedef GraphIdMap<arc_type, V> value_map_type;
    typedef GraphIdMap<arc_type, T> cost_map_type;
    typedef GraphIdMap<node_type, T> supply_map_type;
    typedef GraphIdMap<node_type, V> potential_map_type;

    explicit DualMinCostFlow(model_type* model)
        : m_model(model),
          m_graph(),
          m_mCapacity(),
          m_mCost(),
          m_mSupply(),
          m_totalFlowCost(unset()),
          m_diffBigM(unset()),
          m_boundBigM(unset()),
          m_constant(0),
          m_mFlow(),
          m_mPotential() {}
    DualMinCostFlow(DualMinCostFlow const&) = delete;
    DualMinCostFlow& operator=(DualMinCostFlow const&) = delete;

    /// The whole solution; a null algorithm means cost scaling with partial augment and factor 16.
    SolverProperty solve(solver_type* algorithm = nullptr) {
        std::unique_ptr<solver_type> defaultAlgorithm;
        if (!algorithm) {
            defaultAlgorithm.reset(new CostScaling<T, V>());
            algorithm = defaultAlgorithm.get();
        }
        if (m_model->variableProperties().empty()) return OPTIMAL;
        prepare();
        buildGraph();
        SolverProperty flowStatus = (*algorithm)(this);
        applySolution();
        if (flowStatus == OPTIMAL && suppliesBalance()) return satisfiesModel() ? OPTIMAL : INFEASIBLE;
        return modelFeasible(algorithm) ? UNBOUNDED : INFEASIBLE;
    }

    /// Fills the big-M values left unset and clears the constant.
    void prepare() {
        if (m_diffBigM == unset()) {
            // Every arc flow of a basic dual solution is at most the total supply; one more keeps a violated
            // constraint dearer than any gain, so the potentials of a flow optimum obey every constraint.
            coefficient_value_type positive = 0, negative = 0;
            for (auto const& term : m_model->objective().terms()) {
                if (term.coef() > 0)
                    positive += term.coef();
                else
                    negative -= term.coef();
            }
            m_diffBigM = std::max(positive, negative) + 1;
        }
        if (m_boundBigM == unset()) m_boundBigM = 2 * m_diffBigM;
        m_constant = 0;
    }

    /// Nodes, supplies, arcs, costs and capacities from the model, reserved before they are added.
    void buildGraph() {
        unsigned const numBounds = mapBoundConstraint2Graph(true);
        std::size_t const numArcs = numBounds + mapDiffConstraint2Graph(true);
        // The maps sized at once for every node and arc to come.
        std::size_t const numNodes = m_model->variableProperties().size() + (numBounds > 0);
        m_mSupply.cover(numNodes);
        m_mPotential.cover(numNodes);
        m_mCapacity.cover(numArcs);
        m_mCost.cover(numArcs);
        m_mFlow.cover(numArcs);
        mapObjective2Graph();
        m_graph.reserveArc(static_cast<int>(numArcs));
        mapDiffConstraint2Graph(false);
        mapBoundConstraint2Graph(false);
    }

    /// One node per variable, in id order; a node's supply is its variable's objective coefficient.
    void mapObjective2Graph() {
        std::size_t const n = m_model->variableProperties().size();
        m_graph.reserveNode(static_cast<int>(n + 1));
        for (std::size_t i = 0; i < n; ++i) addNode();
        for (auto const& term : m_model->objective().terms())
            m_mSupply[variableNode(term.variable())] = term.coef();
    }

    /// One arc per constraint, after rewriting each constraint in place as x_i - x_j >= c. Returns the number
    /// of constraints; with countOnly nothing is changed.
    unsigned mapDiffConstraint2Graph(bool countOnly) {
        auto& constraints = m_model->constraints();
        if (countOnly) return static_cast<unsigned>(constraints.size());
        for (auto& constr : constraints) {
            brindleAssertMsg(constr.expression().terms().size() == 2,
                             "only support differential constraints like xi - xj >= cij");
            constr.expression().simplify();
            // Two terms of one variable cancel or merge into one: no difference is left to map.
            brindleAssertMsg(constr.expression().terms().size() == 2,
                             "only support differential constraints like xi - xj >= cij");
            auto const& terms = constr.expression().terms();
            // Any other reading (an equality as one inequality, other coefficients as 1 and -1) would
            // answer a different LP.
            brindleAssertMsg(constr.sense() == '>' || constr.sense() == '<',
                             "only support differential constraints like xi - xj >= cij, not sense %c of "
                             "constraint %u",
                             constr.sense(), constr.id());
            brindleAssertMsg(
                terms[0].coef() + terms[1].coef() == 0 && (terms[0].coef() == 1 || terms[0].coef() == -1),
                "only support differential constraints like xi - xj >= cij, not coefficients %g and "
                "%g of constraint %u",
                static_cast<double>(terms[0].coef()), static_cast<double>(terms[1].coef()), constr.id());
            if (constr.sense() == '<') {
                for (auto& term : constr.expression().terms()) term.setCoef(-term.coef());
                constr.setRhs(-constr.rhs());
                constr.setSense('>');
            }
        }
        for (auto const& constr : constraints) {
            auto const& terms = constr.expression().terms();
            bool const firstPositive = terms[0].coef() > 0;
            node_type const i = variableNode(terms[firstPositive ? 0 : 1].variable());
            node_type const j = variableNode(terms[firstPositive ? 1 : 0].variable());
            addRelationArc(i, j, constr.rhs(), m_diffBigM);
        }
        return static_cast<unsigned>(constraints.size());
    }

    /// Arcs between each bounded variable and the bound node, added last. Returns the number of finite
    /// bounds; with countOnly (or none) no node or arc is added.
    unsigned mapBoundConstraint2Graph(bool countOnly) {
        auto const& props = m_model->variableProperties();
        if (props.empty()) return 0;
        unsigned count = 0;
        for (auto const& prop : props) count += hasLowerBound(prop) + hasUpperBound(prop);
        if (count == 0 || countOnly) return count;
        node_type const bound = addNode();
        coefficient_value_type sum = 0;
        for (auto const& term : m_model->objective().terms()) sum += term.coef();
        m_mSupply[bound] = -sum;
        for (std::size_t j = 0; j < props.size(); ++j) {
            node_type const node = m_graph.nodeFromId(static_cast<int>(j));
            if (hasLowerBound(props[j])) addRelationArc(node, bound, props[j].lowerBound(), m_boundBigM);
            if (hasUpperBound(props[j])) addRelationArc(bound, node, -props[j].upperBound(), m_boundBigM);
        }
        return count;
    }

    /// Values from the potentials, taken relative to the bound node when there is one.
    void applySolution() {
        auto& values = m_model->variableSolutions();
        int const numNodes = m_graph.maxNodeId() + 1;
        variable_value_type const ref = static_cast<std::size_t>(numNodes) > values.size()
                                            ? m_mPotential[m_graph.nodeFromId(numNodes - 1)]
                                            : 0;
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = m_mPotential[m_graph.nodeFromId(static_cast<int>(k))] - ref;
    }

    model_type* model() const { return m_model; }
    graph_type const& graph() const { return m_graph; }
    value_map_type const& capacityMap() const { return m_mCapacity; }
    cost_map_type const& costMap() const { return m_mCost; }
    supply_map_type const& supplyMap() const { return m_mSupply; }
    value_map_type& flowMap() { return m_mFlow; }
    value_map_type const& flowMap() const { return m_mFlow; }
    potential_map_type& potentialMap() { return m_mPotential; }
    potential_map_type const& potentialMap() const { return m_mPotential; }
    coefficient_value_type totalFlowCost() const { return m_totalFlowCost; }
    void setTotalFlowCost(coefficient_value_type v) { m_totalFlowCost = v; }
    coefficient_value_type diffBigM() const { return m_diffBigM; }
    void setDiffBigM(coefficient_value_type v) { m_diffBigM = v; }
    coefficient_value_type boundBigM() const { return m_boundBigM; }
    void setBoundBigM(coefficient_value_type v) { m_boundBigM = v; }
    coefficient_value_type constant() const { return m_constant; }

private:
    static coefficient_value_type unset() { return std::numeric_limits<coefficient_value_type>::max(); }
    static bool hasLowerBound(VariableProperty<V> const& prop) {
        return prop.lowerBound() != std::numeric_limits<variable_value_type>::lowest();
    }
    static bool hasUpperBound(VariableProperty<V> const& prop) {
        return prop.upperBound() != std::numeric_limits<variable_value_type>::max();
    }

    node_type variableNode(Variable<T> const& var) const {
        m_model->variableProperties().at(var.id());  // range test
        return m_graph.nodeFromId(static_cast<int>(var.id()));
    }

    /// A node with supply 0, and its entries in the node maps.
    node_type addNode() {
        node_type const n = m_graph.addNode();
        std::size_t const size = static_cast<std::size_t>(graph_type::id(n)) + 1;
        m_mSupply.cover(size);
        m_mPotential.cover(size);
        return n;
    }

    arc_type addArc(node_type u, node_type v) {
        arc_type const a = m_graph.addArc(u, v);
        std::size_t const size = static_cast<std::size_t>(graph_type::id(a)) + 1;
        m_mCapacity.cover(size);
        m_mCost.cover(size);
        m_mFlow.cover(size);
        return a;
    }

    /// x_u - x_v >= c with capacity bigM; a negative cost is avoided by the reversed arc carrying bigM from
    /// the start.
    void addRelationArc(node_type u, node_type v, coefficient_value_type c, variable_value_type bigM) {
        if (c <= 0) {
            arc_type const a = addArc(u, v);
            m_mCost[a] = -c;
            m_mCapacity[a] = bigM;
        } else {
            arc_type const a = addArc(v, u);
            m_mCost[a] = c;
            m_mCapacity[a] = bigM;
            m_mSupply[u] -= bigM;
            m_mSupply[v] += bigM;
            m_constant += c * bigM;
        }
    }

    /// Without a bound node the supplies sum to the objective's coefficients; the flow then has no solution
    /// of its own (the objective can be shifted without end).
    bool suppliesBalance() const {
        coefficient_value_type sum = 0;
        for (graph_type::NodeIt n(m_graph); n != lemon::INVALID; ++n) sum += m_mSupply[n];
        return sum == 0;
    }

    bool satisfiesModel() const {
        auto const& values = m_model->variableSolutions();
        for (auto const& constr : m_model->constraints()) {
            coefficient_value_type lhs = 0;
            for (auto const& term : constr.expression().terms())
                lhs += term.coef() * values[term.variable().id()];
            if (constr.sense() == '>' ? lhs < constr.rhs() : lhs > constr.rhs()) return false;
        }
        auto const& props = m_model->variableProperties();
        for (std::size_t k = 0; k < props.size(); ++k)
            if (values[k] < props[k].lowerBound() || values[k] > props[k].upperBound()) return false;
        return true;
    }

    /// Solves the model once more without its objective; the values become a feasible point when there is
    /// one.
    bool modelFeasible(solver_type* algorithm) {
        LinearExpression<T> objective;
        objective.terms().swap(m_model->objective().terms());
        bool feasible = false;
        {
            DualMinCostFlow phase(m_model);
            phase.prepare();
            phase.buildGraph();
            SolverProperty const status = (*algorithm)(&phase);
            phase.applySolution();
            feasible = status == OPTIMAL && phase.satisfiesModel();
        }
        m_model->objective().terms().swap(objective.terms());
        return feasible;
    }

    model_type* m_model;  ///< not owned; its constraints are rewritten and its values set
    graph_type m_graph;
    value_map_type m_mCapacity;  ///< upper capacities; the lower ones are 0
    cost_map_type m_mCost;
    supply_map_type m_mSupply;
    coefficient_value_type m_totalFlowCost;  ///< sum of flow x cost, set by the algorithm
    coefficient_value_type m_diffBigM;       ///< capacity of the constraint arcs
    coefficient_value_type m_boundBigM;      ///< capacity of the bound arcs
    coefficient_value_type m_constant;       ///< cost of the flow the reversed arcs carry from the start
    value_map_type m_mFlow;
    potential_map_type m_mPotential;
};

#pragma GCC diagnostic pop

/// A LEMON min-cost-flow algorithm run on a dual solver's network.
template <typename T, typename V>
class MinCostFlowSolver {
public:
    typedef DualMinCostFlow<T, V> dualsolver_type;

    virtual ~MinCostFlowSolver() {}
    /// Solves the flow problem; returns its status and leaves flows, potentials and total cost in dualsolver.
    virtual SolverProperty operator()(dualsolver_type* dualsolver) = 0;

protected:
    template <typename Algorithm>
    static void load(Algorithm& alg, dualsolver_type const* dualsolver) {
        alg.upperMap(dualsolver->capacityMap())
            .costMap(dualsolver->costMap())
            .supplyMap(dualsolver->supplyMap());
    }

    template <typename Algorithm>
    static SolverProperty collect(Algorithm const& alg, typename Algorithm::ProblemType result,
                                  dualsolver_type* dualsolver) {
        SolverProperty status = INFEASIBLE;
        switch (result) {
            case Algorithm::OPTIMAL:
                status = OPTIMAL;
                break;
            case Algorithm::UNBOUNDED:
                status = UNBOUNDED;
                break;
            case Algorithm::INFEASIBLE:
                status = INFEASIBLE;
                break;
            default:
                brindleAssertMsg(0, "unknown status");
        }
        alg.flowMap(dualsolver->flowMap());
        alg.potentialMap(dualsolver->potentialMap());
        dualsolver->setTotalFlowCost(alg.template totalCost<T>());
        return status;
    }
};

template <typename T, typename V>
class NetworkSimplex : public MinCostFlowSolver<T, V> {
public:
    typedef MinCostFlowSolver<T, V> base_type;
    typedef typename base_type::dualsolver_type dualsolver_type;
    typedef lemon::NetworkSimplex<lemon::SmartDigraph, V, T> algorithm_type;

    explicit NetworkSimplex(int pivotRule = algorithm_type::BLOCK_SEARCH) : m_pivotRule(pivotRule) {}

    SolverProperty operator()(dualsolver_type* dualsolver) override {
        algorithm_type alg(dualsolver->graph(), true);
        base_type::load(alg, dualsolver);
        return base_type::collect(alg, alg.run(static_cast<typename algorithm_type::PivotRule>(m_pivotRule)),
                                  dualsolver);
    }

protected:
    int m_pivotRule;
};

template <typename T, typename V>
class CostScaling : public MinCostFlowSolver<T, V> {
public:
    typedef MinCostFlowSolver<T, V> base_type;
    typedef typename base_type::dualsolver_type dualsolver_type;
    typedef lemon::CostScaling<lemon::SmartDigraph, V, T> algorithm_type;

    explicit CostScaling(int method = algorithm_type::PARTIAL_AUGMENT, int factor = 16)
        : m_method(method), m_factor(factor) {}

    SolverProperty operator()(dualsolver_type* dualsolver) override {
        algorithm_type alg(dualsolver->graph());
        base_type::load(alg, dualsolver);
        return base_type::collect(
            alg, alg.run(static_cast<typename algorithm_type::Method>(m_method), m_factor), dualsolver);
    }

protected:
    int m_method;
    int m_factor;
};

template <typename T, typename V>
class CapacityScaling : public MinCostFlowSolver<T, V> {
public:
    typedef MinCostFlowSolver<T, V> base_type;
    typedef typename base_type::dualsolver_type dualsolver_type;
    typedef lemon::CapacityScaling<lemon::SmartDigraph, V, T> algorithm_type;

    explicit CapacityScaling(int factor = 4) : m_factor(factor) {}

    SolverProperty operator()(dualsolver_type* dualsolver) override {
        algorithm_type alg(dualsolver->graph());
        base_type::load(alg, dualsolver);
        return base_type::collect(alg, alg.run(m_factor), dualsolver);
    }

protected:
    int m_factor;
};

template <typename T, typename V>
class CycleCanceling : public MinCostFlowSolver<T, V> {
public:
    typedef MinCostFlowSolver<T, V> base_type;
    typedef typename base_type::dualsolver_type dualsolver_type;
    typedef lemon::CycleCanceling<lemon::SmartDigraph, V, T> algorithm_type;

    explicit CycleCanceling(int method = algorithm_type::CANCEL_AND_TIGHTEN) : m_method(method) {}

    SolverProperty operator()(dualsolver_type* dualsolver) override {
        algorithm_type alg(dualsolver->graph());
        base_type::load(alg, dualsolver);
        return base_type::collect(alg, alg.run(static_cast<typename algorithm_type::Method>(m_method)),
                                  dualsolver);
    }

protected:
    int m_method;
};

}  // namespace solvers
}  // namespace brindle

#endif
