#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/DualMinCostFlow.h"
#include "brindle/solvers/Solvers.h"
#include "vexa/platform/Msg.h"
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
};

namespace {

typedef brindle::solvers::LinearModel<long, long> model_type;
typedef model_type::variable_type variable_type;
typedef model_type::expression_type expression_type;
typedef brindle::solvers::MinCostFlowSolver<long, long> flow_algorithm_type;
typedef std::initializer_list<std::pair<variable_type, long>> terms_type;

variable_type const kNoVariable;

/// The window's LP in site numbers, each variable stored less an offset of its own. The dual solver turns a
/// difference constraint of positive right-hand side into an arc that carries big-M units from the start; a
/// row's chain of order constraints made so has network simplex route those units back along the whole row,
/// in time growing with the square of its cells. A cell counted from where the cells before it in its row,
/// packed, would leave it makes its order constraint in that row read >= 0 instead. The LP, its optimum and
/// the values read back are the same.
class WindowLp {
public:
    WindowLp() { m_model.setOptType(brindle::solvers::MIN); }

    model_type& model() { return m_model; }
    variable_type addVariable(long lb, long ub, long offset, char const* name) {
        m_offset.push_back(offset);
        return m_model.addVariable(lb - offset, ub - offset, brindle::solvers::CONTINUOUS, name);
    }
    long offset(variable_type v) const { return m_offset.at(v.id()); }
    void tightenLowerBound(variable_type v, long limit) {
        auto& prop = m_model.variableProperties().at(v.id());
        prop.setLowerBound(std::max(prop.lowerBound(), limit - offset(v)));
    }
    void tightenUpperBound(variable_type v, long limit) {
        auto& prop = m_model.variableProperties().at(v.id());
        prop.setUpperBound(std::min(prop.upperBound(), limit - offset(v)));
    }
    /// sum of coef x variable (sense) rhs, in site numbers.
    void addConstraint(terms_type terms, char sense, long rhs) {
        expression_type expr = expression(terms);
        m_model.emplaceConstraint(expr, sense, rhs - offsetSum(terms), std::string());
    }
    /// The same with more than two terms, through a constraint record.
    void addRecordConstraint(terms_type terms, char sense, long rhs) {
        m_model.addConstraint(
            brindle::solvers::LinearConstraint<long>(expression(terms), sense, rhs - offsetSum(terms)),
            std::string());
    }
    long value(variable_type v) const { return m_model.variableSolutions().at(v.id()) + offset(v); }
    long objectiveValue() const {
        long sum = m_model.evaluateObjective();
        for (auto const& term : m_model.objective().terms()) sum += term.coef() * offset(term.variable());
        return sum;
    }

private:
    static expression_type expression(terms_type terms) {
        expression_type expr;
        expr.terms().reserve(terms.size());
        for (auto const& t : terms) expr.terms().emplace_back(t.first, t.second);
        return expr;
    }
    long offsetSum(terms_type terms) const {
        long sum = 0;
        for (auto const& t : terms) sum += t.second * offset(t.first);
        return sum;
    }

    model_type m_model;
    std::vector<long> m_offset;  ///< per variable id
};

flow_algorithm_type* makeFlowAlgorithm(MinCostFlowSolver const& which) {
    switch (which.value()) {
        case MinCostFlowSolverEnum::COST_SCALING:
            return new brindle::solvers::CostScaling<long, long>(
                lemon::CostScaling<lemon::SmartDigraph, long, long>::PARTIAL_AUGMENT, 16);
        case MinCostFlowSolverEnum::CAPACITY_SCALING:
            return new brindle::solvers::CapacityScaling<long, long>(4);
        case MinCostFlowSolverEnum::CYCLE_CANCELING:
            return new brindle::solvers::CycleCanceling<long, long>(
                lemon::CycleCanceling<lemon::SmartDigraph, long, long>::CANCEL_AND_TIGHTEN);
        default:
            return new brindle::solvers::NetworkSimplex<long, long>(
                lemon::NetworkSimplex<lemon::SmartDigraph, long, long>::BLOCK_SEARCH);
    }
}

}  // namespace

double RowPlace::runLP(index_type rowL, index_type rowH, RowPlaceSolver const& solver) {
    PlaceDB& db = algoDB().placeDB();
    unsigned const v = unsigned(solver.value());
    bool const wirelength = v == 0 || v == 2;
    bool const displacement = v == 1 || v == 3;
    int const strategy = m_param.multiRowMovableStrategy;

    WindowLp lpModel;
    expression_type objective;
    int const rowYL = db.row(rowL).yl();
    int const rowYH = db.row(rowH).yh();
    if (!m_lpData) {
        m_lpData = new LpData;
        m_lpData->vNodeVariable.assign(db.numNodes(), kNoVariable);
    }
    LpData& lp = *m_lpData;
    // A record made for one kind still serves a call of the other.
    if (wirelength && lp.vNetVariable.empty())
        lp.vNetVariable.assign(db.nets().size(), std::make_pair(kNoVariable, kNoVariable));
    if (displacement && lp.vDispVariable.empty())
        lp.vDispVariable.assign(db.numNodes(), std::make_pair(kNoVariable, kNoVariable));

    Box<int> const& area = db.rowBbox();
    long const XL = scalePosToSiteNum(area.xl());
    long const XH = scalePosToSiteNum(area.xh());
    int const W = db.siteWidth();
    char name[64];

    // Variables, one per movable node at its first element; fixed cells act through their neighbours' bounds.
    for (index_type r = rowL; r <= rowH; ++r) {
        Row const& row = db.row(r);
        std::vector<NodeMapElement> const& list = m_rowNodes.at(r);
        NodeMapElement const* last = nullptr;  // the nearest earlier element with a variable
        for (NodeMapElement const& e : list) {
            if (isDisabled(e)) continue;
            Node const& node = db.node(e.nodeId);
            if (isFixedOrDummy(node)) continue;
            if (lp.vNodeVariable.at(e.nodeId) != kNoVariable) {
                last = &e;
                continue;
            }
            long lb, ub;
            bool const inside = node.yl() >= rowYL && node.yh() <= rowYH;
            bool const reaches = strategy == 2 && std::max(node.yl(), rowYL) <= std::min(node.yh(), rowYH);
            if (inside || reaches) {
                Interval<int> const b = computeScaledMoveBound(e, row, solver);
                lb = b.low;
                ub = b.high;
            } else {
                // A cell reaching beyond the window keeps its place, on the site grid.
                lb = ub = scalePosToSiteNum(e.span.low);
            }
            long const packed = last ? lpModel.offset(lp.vNodeVariable[last->nodeId]) +
                                           scaleDistanceToSiteNum(long(last->span.high) - last->span.low)
                                     : XL;
            last = &e;
            vexaSPrint(NONE, name, "n%u", e.nodeId);
            variable_type const n = lpModel.addVariable(lb, ub, packed, name);
            lp.vNodeVariable[e.nodeId] = n;
            lp.vTouchedNodeId.push_back(e.nodeId);
            if (displacement) {
                vexaSPrint(NONE, name, "dl%u", e.nodeId);
                variable_type const dl = lpModel.addVariable(XL, ub, packed, name);
                vexaSPrint(NONE, name, "dr%u", e.nodeId);
                variable_type const dr = lpModel.addVariable(lb, XH, packed, name);
                lp.vDispVariable.at(e.nodeId) = std::make_pair(dl, dr);
                objective.terms().emplace_back(dr, 1);
                objective.terms().emplace_back(dl, -1);
            }
        }
        for (std::size_t k = 0; k < list.size(); ++k) {
            NodeMapElement const& f = list[k];
            if (isDisabled(f) || !isFixedOrDummy(db.node(f.nodeId))) continue;
            if (k > 0 && !isDisabled(list[k - 1])) {
                NodeMapElement const& left = list[k - 1];
                variable_type const var = lp.vNodeVariable.at(left.nodeId);
                if (var != kNoVariable)
                    lpModel.tightenUpperBound(
                        var, scalePosToSiteNum(f.span.low - (left.span.high - left.span.low)));
            }
            if (k + 1 < list.size() && !isDisabled(list[k + 1])) {
                variable_type const var = lp.vNodeVariable.at(list[k + 1].nodeId);
                if (var != kNoVariable)
                    lpModel.tightenLowerBound(var, long(ceilDiv(int64_t(f.span.high) - area.xl(), W)));
            }
        }
    }

    // A pair of variables per net that reaches a window cell, unless the net is too large to matter; counted
    // from the least and the greatest offset of its pins, so that its pins' constraints read >= 0 or less.
    if (wirelength) {
        for (uint32_t id : lp.vTouchedNodeId) {
            for (unsigned pinId : db.node(id).pins()) {
                unsigned const netId = db.pin(pinId).netId();
                Net const& net = db.net(netId);
                if (unsigned(net.pins().size()) >= unsigned(m_param.ignoreNetSize)) continue;
                if (lp.vNetVariable.at(netId).first != kNoVariable) continue;
                long leftOffset = std::numeric_limits<long>::max(),
                     rightOffset = std::numeric_limits<long>::lowest();
                for (unsigned q : net.pins()) {
                    Pin const& pin = db.pin(q);
                    variable_type const n = lp.vNodeVariable.at(pin.nodeId());
                    int const x = db.pinPos(q).x;
                    long const left = n != kNoVariable
                                          ? lpModel.offset(n) + scaleDistanceToSiteNum(pin.offset().x)
                                          : scalePosToSiteNum(std::max(area.xl(), x));
                    long const right = n != kNoVariable ? left : scalePosToSiteNum(std::min(x, area.xh()));
                    leftOffset = std::min(leftOffset, left);
                    rightOffset = std::max(rightOffset, right);
                }
                vexaSPrint(NONE, name, "nl%u", netId);
                variable_type const nl = lpModel.addVariable(XL, XH, leftOffset, name);
                vexaSPrint(NONE, name, "nr%u", netId);
                variable_type const nr = lpModel.addVariable(XL, XH, rightOffset, name);
                lp.vNetVariable[netId] = std::make_pair(nl, nr);
                lp.vTouchedNetId.push_back(netId);
                objective.terms().emplace_back(nr, 1);
                objective.terms().emplace_back(nl, -1);
            }
        }
    }

    // Order within each row, and the displacement of each cell from its initial x.
    long const slackWeight = (long(area.xh()) - area.xl()) / W;
    for (index_type r = rowL; r <= rowH; ++r) {
        Row const& row = db.row(r);
        std::vector<NodeMapElement> const& list = m_rowNodes.at(r);
        std::size_t p = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            NodeMapElement const& e = list[k];
            if (isDisabled(e)) continue;
            variable_type const ne = lp.vNodeVariable.at(e.nodeId);
            if (ne == kNoVariable) continue;
            NodeMapElement const& pe = list[p];
            if (k != 0 && !isDisabled(pe) && lp.vNodeVariable.at(pe.nodeId) != kNoVariable) {
                variable_type const np = lp.vNodeVariable[pe.nodeId];
                long const D = scaleDistanceToSiteNum(long(pe.span.high) - pe.span.low);
                if (v == 1) {
                    vexaSPrint(NONE, name, "s%u_%u", pe.nodeId, e.nodeId);
                    variable_type const s = lpModel.addVariable(0, std::numeric_limits<long>::max(), 0, name);
                    lpModel.addRecordConstraint({{ne, 1}, {np, -1}, {s, 1}}, '>', D);
                    objective.terms().emplace_back(s, slackWeight);
                } else {
                    lpModel.addConstraint({{ne, 1}, {np, -1}}, '>', D);
                }
            }
            p = k;
            Node const& node = db.node(e.nodeId);
            if (displacement && (node.yl() == row.yl() || strategy == 2)) {
                long const K = scalePosToSiteNum(e.initX);
                LpData::variable_pair const& d = lp.vDispVariable.at(e.nodeId);
                lpModel.addConstraint({{d.second, 1}, {ne, -1}}, '>', 0);
                lpModel.addConstraint({{d.second, 1}}, '>', K);
                lpModel.addConstraint({{d.first, 1}, {ne, -1}}, '<', 0);
                lpModel.addConstraint({{d.first, 1}}, '<', K);
            }
        }
    }

    // Each considered net spans its pins: those of window cells through their variables, the others as
    // bounds.
    if (wirelength) {
        for (uint32_t netId : lp.vTouchedNetId) {
            LpData::variable_pair const& nv = lp.vNetVariable[netId];
            for (unsigned pinId : db.net(netId).pins()) {
                Pin const& pin = db.pin(pinId);
                variable_type const n = lp.vNodeVariable.at(pin.nodeId());
                if (n != kNoVariable) {
                    long const off = scaleDistanceToSiteNum(pin.offset().x);
                    lpModel.addConstraint({{nv.first, 1}, {n, -1}}, '<', off);
                    lpModel.addConstraint({{nv.second, 1}, {n, -1}}, '>', off);
                } else {
                    int const x = db.pinPos(pinId).x;
                    lpModel.addConstraint({{nv.first, 1}}, '<', scalePosToSiteNum(std::max(area.xl(), x)));
                    lpModel.addConstraint({{nv.second, 1}}, '>', scalePosToSiteNum(std::min(x, area.xh())));
                }
            }
        }
    }

    model_type& model = lpModel.model();
    model.emplaceObjective(objective);
    model.setOptType(brindle::solvers::MIN);

    if (v <= 1) {
        vexaPrintAssertMsg(
            "0", __FILE__, __LINE__,
            "double vexa::RowPlace::runLP(vexa::RowPlace::index_type, vexa::RowPlace::index_type, "
            "const vexa::RowPlaceSolver&)",
            "RegionAssign LP is not available without GUROBI for window (%d,%d,%d,%d)", area.xl(), rowYL,
            area.xh(), rowYH);
        std::abort();
    }

    brindle::solvers::SolverProperty status;
    {
        std::unique_ptr<flow_algorithm_type> algorithm(makeFlowAlgorithm(m_param.minCostFlowSolver));
        brindle::solvers::DualMinCostFlow<long, long> dual(&model);
        status = dual.solve(algorithm.get());
    }

    if (status != brindle::solvers::INFEASIBLE) {
        for (uint32_t id : lp.vTouchedNodeId) {
            Node& node = db.node(id);
            node.moveTo(scaleSiteNumToPos(coordinate_type(lpModel.value(lp.vNodeVariable[id]))), node.yl());
        }
    } else {
        // The driver stops the run on this window; the line says which window it was.
        vexaPrint(WARN, "no feasible placement for rows (%u, %u): the LP has no solution\n", rowL, rowH);
    }

    for (uint32_t id : lp.vTouchedNodeId) {
        lp.vNodeVariable[id] = kNoVariable;
        if (displacement) lp.vDispVariable[id] = std::make_pair(kNoVariable, kNoVariable);
    }
    for (uint32_t netId : lp.vTouchedNetId) lp.vNetVariable[netId] = std::make_pair(kNoVariable, kNoVariable);
    lp.vTouchedNodeId.clear();
    lp.vTouchedNetId.clear();

    if (status == brindle::solvers::INFEASIBLE) return DBL_MAX;
    return double(lpModel.objectiveValue());
}

void RowPlace::destroyLpData() {
    delete m_lpData;
    m_lpData = nullptr;
}

}  // namespace vexa
