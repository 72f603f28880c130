#ifndef VEXA_ROWPLACE_ROWPLACELP_H
#define VEXA_ROWPLACE_ROWPLACELP_H

// The LP of one window of rows, in site numbers, as the LP window solver states it: built once, then solved
// with its objective (the row placement) or without it (whether the window has a placement at all).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/Solvers.h"
#include "vexa/rowplace/RowPlace.h"

namespace vexa {

/// Per-database index of the current window's LP variables. The tables are sized once by the whole database
/// so that a window finds a node's or a net's variable directly; a window resets only the entries it touched.
class LpData {
public:
    typedef brindle::solvers::Variable<long> variable_type;
    typedef std::pair<variable_type, variable_type> variable_pair;

    std::vector<variable_type> vNodeVariable;  ///< per node id
    std::vector<variable_pair> vNetVariable;   ///< per net id: (left, right), wirelength kinds
    std::vector<variable_pair> vDispVariable;  ///< per node id: (left, right), displacement kinds
    std::vector<uint32_t> vTouchedNodeId;      ///< nodes given a variable in this window, in creation order
    std::vector<uint32_t> vTouchedNetId;       ///< nets given variables in this window, in creation order

    /// The storage of the last window's lists, empty, for the next window to fill without allocating anew.
    struct Spare {
        typedef brindle::solvers::LinearModel<long, long> model_type;
        std::vector<model_type::constraint_type> constraints;
        std::vector<std::string> constraintNames;
        std::vector<model_type::property_type> properties;
        std::vector<long> solutions;
        std::vector<model_type::term_type> objective;
        std::vector<std::vector<model_type::term_type>> terms;  ///< of constraints
        std::vector<long> offsets;
        std::vector<uint32_t> owners;
    } spare;
};

/// The LP of the window of rows rowL to rowH over the driver's sorted row lists: one variable per movable
/// node, order constraints per row, fixed cells as bounds of their neighbours, and the objective of the
/// solver kind (net spans for the even kinds, displacement from the initial x for the odd ones). The
/// variables are recorded in the driver's LpData while the window lives and released when it is destroyed.
///
/// A net's span is held inside the row area, with the pins of cells without variables drawn to its edges.
/// Where a window cell's pin cannot be placed inside the area that leaves the window no solution although
/// its cells fit; only then the window's nets span their pins where they are, beyond the area too. solve()
/// and feasible() make that choice alike, from whether the LP held inside the area has a solution.
class LpWindow {
public:
    typedef brindle::solvers::LinearModel<long, long> model_type;
    typedef model_type::variable_type variable_type;
    typedef RowPlace::index_type index_type;

    LpWindow(RowPlace const& rp, LpData& data, index_type rowL, index_type rowH,
             RowPlaceSolver const& solver);
    ~LpWindow();
    LpWindow(LpWindow const&) = delete;
    LpWindow& operator=(LpWindow const&) = delete;

    /// Minimises the objective by the flow algorithm that `which` names; INFEASIBLE when the window has no
    /// solution even with its nets spanning their pins beyond the row area.
    brindle::solvers::SolverProperty solve(MinCostFlowSolver const& which);
    /// Whether any values meet the constraints and bounds, decided as solve() decides it, by the same flow
    /// machinery without the objective.
    bool feasible();
    /// Whether the nets span their pins beyond the row area: the LP held inside it had no solution.
    bool netsBeyondArea() const { return m_netsBeyondArea; }

    /// The nodes with a variable, in creation order.
    std::vector<uint32_t> const& nodeIds() const { return m_data.vTouchedNodeId; }
    /// Site bounds of a node's variable, as the solver receives them.
    long lowerBound(uint32_t nodeId) const;
    long upperBound(uint32_t nodeId) const;
    /// Site of a node's variable after a solve.
    long site(uint32_t nodeId) const { return value(nodeVariable(nodeId)); }
    /// The objective at the values of the last solve, in sites.
    long objectiveValue() const;
    /// Moves every node with a variable to its solved site (x only).
    void place(PlaceDB& db) const;
    /// A node of a constraint or bound that the values of the last solve break, 4294967295 when none is
    /// broken: after a solve without a solution, a cell of the window that cannot be placed.
    uint32_t brokenNode() const;

private:
    typedef model_type::expression_type expression_type;
    typedef std::initializer_list<std::pair<variable_type, long>> terms_type;

    /// The bounds of a net's pair of variables that hold every place its pins can take, in sites.
    struct NetReach {
        long leftHigh, rightLow;  ///< nl <= leftHigh, nr >= rightLow: its pins without variables
        long lowest, highest;     ///< both variables in [lowest, highest]
    };

    /// The model's answer as it stands: solved, or its feasibility alone.
    brindle::solvers::SolverProperty solveModel(MinCostFlowSolver const& which);
    bool modelFeasible();
    /// Lets the nets span their pins where they are; false when that would leave the model as it is (or was
    /// done already).
    bool spanNetsBeyondArea();
    /// The site that bounds a net's left (or right) variable at a pin at x whose node has no variable.
    long placedPinSite(int x, bool left) const;
    variable_type nodeVariable(uint32_t nodeId) const;
    variable_type addVariable(long lb, long ub, long offset, uint32_t owner, char const* name);
    long offset(variable_type v) const { return m_offset.at(v.id()); }
    /// Offsets from which every variable at its offset meets the model where the rows have room.
    std::vector<long> witnessOffsets() const;
    /// Whether every variable at its offset (stored value 0) meets every bound and constraint.
    bool offsetsMeetModel() const;
    /// Counts every variable from its offset plus by[its id]: the same LP.
    void shiftOffsets(std::vector<long> const& by);
    void tightenLowerBound(variable_type v, long limit);
    void tightenUpperBound(variable_type v, long limit);
    void addConstraint(terms_type terms, char sense, long rhs);
    void addRecordConstraint(terms_type terms, char sense, long rhs);
    long value(variable_type v) const { return m_model.variableSolutions().at(v.id()) + offset(v); }
    /// An expression of the terms, in a spare list of terms when there is one.
    expression_type expression(terms_type terms);
    /// Keeps the storage of a list of terms for the next expression.
    void spareTerms(std::vector<model_type::term_type>& terms);
    long offsetSum(terms_type terms) const;

    RowPlace const& m_rp;
    LpData& m_data;
    index_type m_rowL, m_rowH;
    bool m_displacement;               ///< the objective is the displacement
    bool m_netsBeyondArea;             ///< the nets span their pins beyond the row area
    std::vector<NetReach> m_netReach;  ///< per net of vTouchedNetId, in its order
    model_type m_model;
    std::vector<long> m_offset;     ///< per variable id: what its stored value is counted from
    std::vector<uint32_t> m_owner;  ///< per variable id: its node (none for net variables)
};

/// What the LP row placement of RowPlace::run meets, found by RowPlace::checkLPRun.
struct LpRunCheck {
    enum Outcome {
        RUNS,         ///< every window has a placement and leaves no cell beyond the maximum displacement
        NO_SOLUTION,  ///< a window's LP has no solution: the run stops there
        MAX_DISPLACEMENT,  ///< a window's legality check finds a cell beyond the maximum displacement
        NO_WINDOW          ///< numRows below 1: the run stops before its first window
    };
    Outcome outcome = RUNS;
    RowPlace::index_type rowL = 0, rowH = 0;  ///< the window where the run stops
    uint32_t nodeId = 4294967295u;            ///< a cell that cannot be placed, or the cell found too far
    RowPlace::index_type row = 0;             ///< MAX_DISPLACEMENT: the row where the check finds that cell
    int64_t distance = 0;  ///< MAX_DISPLACEMENT: the cell's distance from its initial place
};

}  // namespace vexa

#endif
