#include "vexa/rowplace/RowPlaceLP.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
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

namespace vexa {

namespace {

typedef LpWindow::model_type model_type;
typedef LpWindow::variable_type variable_type;
typedef model_type::expression_type expression_type;
typedef brindle::solvers::MinCostFlowSolver<long, long> flow_algorithm_type;

variable_type const kNoVariable;
long const kNoLowerBound = std::numeric_limits<long>::lowest();
long const kNoUpperBound = std::numeric_limits<long>::max();
uint32_t const kNoNode = 4294967295u;

/// prefix followed by id in decimal, as the format prefix "%u" would write it, without the cost of a format.
void label(char* buffer, char const* prefix, unsigned id) {
    while (*prefix) *buffer++ = *prefix++;
    *std::to_chars(buffer, buffer + 10, id).ptr = '\0';
}

/// Hands the storage of spare, emptied, to list.
template <typename T>
void takeSpare(std::vector<T>& list, std::vector<T>& spare) {
    list.swap(spare);
    list.clear();
}

/// Keeps the storage of list, emptied, in spare unless spare has more room.
template <typename T>
void keepSpare(std::vector<T>& list, std::vector<T>& spare) {
    list.clear();
    if (list.capacity() > spare.capacity()) list.swap(spare);
}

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

// ---------------------------------------------------------------- LpWindow

LpWindow::LpWindow(RowPlace const& rp, LpData& data, index_type rowL, index_type rowH,
                   RowPlaceSolver const& solver)
    : m_rp(rp),
      m_data(data),
      m_rowL(rowL),
      m_rowH(rowH),
      m_displacement(unsigned(solver.value()) == 1 || unsigned(solver.value()) == 3),
      m_netsBeyondArea(false) {
    PlaceDB const& db = rp.algoDB().placeDB();
    unsigned const v = unsigned(solver.value());
    bool const wirelength = v == 0 || v == 2;
    bool const displacement = v == 1 || v == 3;
    int const strategy = rp.param().multiRowMovableStrategy;
    unsigned const numNodes = db.numNodes();
    auto disabled = [numNodes](NodeMapElement const& e) { return e.nodeId >= numNodes; };
    auto fixedOrDummy = [](Node const& n) {
        return n.status() == PlaceStatusEnum::FIXED || n.status() == PlaceStatusEnum::DUMMY_FIXED;
    };

    // The lists of the last window, filled anew: the same model without a fresh allocation per list.
    LpData::Spare& spare = data.spare;
    takeSpare(m_model.constraints(), spare.constraints);
    takeSpare(m_model.constraintNames(), spare.constraintNames);
    takeSpare(m_model.variableProperties(), spare.properties);
    takeSpare(m_model.variableSolutions(), spare.solutions);
    takeSpare(m_offset, spare.offsets);
    takeSpare(m_owner, spare.owners);

    m_model.setOptType(brindle::solvers::MIN);
    expression_type objective;
    takeSpare(objective.terms(), spare.objective);
    int const rowYL = db.row(rowL).yl();
    int const rowYH = db.row(rowH).yh();
    Box<int> const& area = db.rowBbox();
    long const XL = rp.scalePosToSiteNum(area.xl());
    long const XH = rp.scalePosToSiteNum(area.xh());
    int const W = db.siteWidth();
    char name[64];

    // Variables, one per movable node at its first element; fixed cells act through their neighbours' bounds.
    for (index_type r = rowL; r <= rowH; ++r) {
        Row const& row = db.row(r);
        std::vector<NodeMapElement> const& list = rp.rowNodes().at(r);
        NodeMapElement const* last = nullptr;  // the nearest earlier element with a variable
        for (NodeMapElement const& e : list) {
            if (disabled(e)) continue;
            Node const& node = db.node(e.nodeId);
            if (fixedOrDummy(node)) continue;
            if (data.vNodeVariable.at(e.nodeId) != kNoVariable) {
                last = &e;
                continue;
            }
            long lb, ub;
            bool const inside = node.yl() >= rowYL && node.yh() <= rowYH;
            bool const reaches = strategy == 2 && std::max(node.yl(), rowYL) <= std::min(node.yh(), rowYH);
            if (inside || reaches) {
                Interval<int> const b = rp.computeScaledMoveBound(e, row, solver);
                lb = b.low;
                ub = b.high;
            } else {
                // A cell reaching beyond the window keeps its place, on the site grid.
                lb = ub = rp.scalePosToSiteNum(e.span.low);
            }
            long const packed = last ? offset(data.vNodeVariable[last->nodeId]) +
                                           rp.scaleWidthToSiteNum(long(last->span.high) - last->span.low)
                                     : XL;
            last = &e;
            label(name, "n", e.nodeId);
            variable_type const n = addVariable(lb, ub, packed, e.nodeId, name);
            data.vNodeVariable[e.nodeId] = n;
            data.vTouchedNodeId.push_back(e.nodeId);
            if (displacement) {
                // dl <= min(n, initial x) and dr >= max(n, initial x): their outer bounds reach past the
                // initial x and n's bounds, which may lie beyond the row area (an initial x outside it, a
                // cell wider than its row), where the area's edges would leave the pair no value.
                long const K = rp.scalePosToSiteNum(e.initX);
                label(name, "dl", e.nodeId);
                variable_type const dl = addVariable(std::min({XL, K, lb}), ub, packed, e.nodeId, name);
                label(name, "dr", e.nodeId);
                variable_type const dr = addVariable(lb, std::max({XH, K, ub}), packed, e.nodeId, name);
                data.vDispVariable.at(e.nodeId) = std::make_pair(dl, dr);
                // In variable order, as the objective's simplification sorts its terms.
                objective.terms().emplace_back(dl, -1);
                objective.terms().emplace_back(dr, 1);
            }
        }
        for (std::size_t k = 0; k < list.size(); ++k) {
            NodeMapElement const& f = list[k];
            if (disabled(f) || !fixedOrDummy(db.node(f.nodeId))) continue;
            if (k > 0 && !disabled(list[k - 1])) {
                NodeMapElement const& left = list[k - 1];
                variable_type const var = data.vNodeVariable.at(left.nodeId);
                if (var != kNoVariable)
                    tightenUpperBound(var,
                                      rp.scalePosToSiteNum(f.span.low - (left.span.high - left.span.low)));
            }
            if (k + 1 < list.size() && !disabled(list[k + 1])) {
                variable_type const var = data.vNodeVariable.at(list[k + 1].nodeId);
                if (var != kNoVariable)
                    tightenLowerBound(var, long(ceilDiv(int64_t(f.span.high) - area.xl(), W)));
            }
        }
    }

    // A pair of variables per net that reaches a window cell, unless the net is too large to matter; counted
    // from the least and the greatest offset of its pins, so that its pins' constraints read >= 0 or less.
    // Both are held inside the row area. What they would need to hold every place a pin of the net can take
    // is kept aside for a window whose cells cannot keep their pins inside the area (an offset beyond its
    // cell, a cell beyond the area): a pin whose every place lies outside shows that here already. Finite
    // bounds either way keep every net variable tied to the bound node of the flow: without them LEMON's cost
    // scaling runs out of its rank buckets on some windows.
    bool pinOutOfReach = false;
    if (wirelength) {
        for (uint32_t id : data.vTouchedNodeId) {
            for (unsigned pinId : db.node(id).pins()) {
                unsigned const netId = db.pin(pinId).netId();
                Net const& net = db.net(netId);
                if (unsigned(net.pins().size()) >= unsigned(rp.param().ignoreNetSize)) continue;
                if (data.vNetVariable.at(netId).first != kNoVariable) continue;
                long leftOffset = std::numeric_limits<long>::max(),
                     rightOffset = std::numeric_limits<long>::lowest();
                NetReach reach{std::numeric_limits<long>::max(), std::numeric_limits<long>::lowest(), XL, XH};
                for (unsigned q : net.pins()) {
                    Pin const& pin = db.pin(q);
                    variable_type const n = data.vNodeVariable.at(pin.nodeId());
                    if (n == kNoVariable) {
                        int const x = db.pinPos(q).x;
                        leftOffset = std::min(leftOffset, placedPinSite(x, true));
                        rightOffset = std::max(rightOffset, placedPinSite(x, false));
                        long const site = rp.scalePosToSiteNum(x);
                        reach.leftHigh = std::min(reach.leftHigh, site);
                        reach.rightLow = std::max(reach.rightLow, site);
                        reach.lowest = std::min(reach.lowest, site);
                        reach.highest = std::max(reach.highest, site);
                        continue;
                    }
                    long const off = rp.scaleDistanceToSiteNum(pin.offset().x);
                    leftOffset = std::min(leftOffset, offset(n) + off);
                    rightOffset = std::max(rightOffset, offset(n) + off);
                    auto const& prop = m_model.variableProperties().at(n.id());
                    long const low = prop.lowerBound() + offset(n) + off,
                               high = prop.upperBound() + offset(n) + off;
                    reach.lowest = std::min(reach.lowest, low);
                    reach.highest = std::max(reach.highest, high);
                    pinOutOfReach = pinOutOfReach || high < XL || low > XH;
                }
                reach.leftHigh = std::min(reach.leftHigh, reach.highest);
                reach.rightLow = std::max(reach.rightLow, reach.lowest);
                label(name, "nl", netId);
                variable_type const nl = addVariable(XL, XH, leftOffset, kNoNode, name);
                label(name, "nr", netId);
                variable_type const nr = addVariable(XL, XH, rightOffset, kNoNode, name);
                data.vNetVariable[netId] = std::make_pair(nl, nr);
                data.vTouchedNetId.push_back(netId);
                m_netReach.push_back(reach);
                objective.terms().emplace_back(nl, -1);
                objective.terms().emplace_back(nr, 1);
            }
        }
    }

    // Order within each row, and the displacement of each cell from its initial x.
    long const slackWeight = (long(area.xh()) - area.xl()) / W;
    for (index_type r = rowL; r <= rowH; ++r) {
        Row const& row = db.row(r);
        std::vector<NodeMapElement> const& list = rp.rowNodes().at(r);
        std::size_t p = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            NodeMapElement const& e = list[k];
            if (disabled(e)) continue;
            variable_type const ne = data.vNodeVariable.at(e.nodeId);
            if (ne == kNoVariable) continue;
            NodeMapElement const& pe = list[p];
            if (k != 0 && !disabled(pe) && data.vNodeVariable.at(pe.nodeId) != kNoVariable) {
                variable_type const np = data.vNodeVariable[pe.nodeId];
                long const D = rp.scaleWidthToSiteNum(long(pe.span.high) - pe.span.low);
                if (v == 1) {
                    vexaSPrint(NONE, name, "s%u_%u", pe.nodeId, e.nodeId);
                    variable_type const s = addVariable(0, kNoUpperBound, 0, e.nodeId, name);
                    addRecordConstraint({{ne, 1}, {np, -1}, {s, 1}}, '>', D);
                    objective.terms().emplace_back(s, slackWeight);
                } else {
                    addConstraint({{ne, 1}, {np, -1}}, '>', D);
                }
            }
            p = k;
            Node const& node = db.node(e.nodeId);
            if (displacement && (node.yl() == row.yl() || strategy == 2)) {
                long const K = rp.scalePosToSiteNum(e.initX);
                LpData::variable_pair const& d = data.vDispVariable.at(e.nodeId);
                addConstraint({{d.second, 1}, {ne, -1}}, '>', 0);
                tightenLowerBound(d.second, K);
                addConstraint({{d.first, 1}, {ne, -1}}, '<', 0);
                tightenUpperBound(d.first, K);
            }
        }
    }

    // Each considered net spans its pins: those of window cells through their variables, the others as
    // bounds.
    if (wirelength) {
        for (uint32_t netId : data.vTouchedNetId) {
            LpData::variable_pair const& nv = data.vNetVariable[netId];
            for (unsigned pinId : db.net(netId).pins()) {
                Pin const& pin = db.pin(pinId);
                variable_type const n = data.vNodeVariable.at(pin.nodeId());
                if (n != kNoVariable) {
                    long const off = rp.scaleDistanceToSiteNum(pin.offset().x);
                    addConstraint({{nv.first, 1}, {n, -1}}, '<', off);
                    addConstraint({{nv.second, 1}, {n, -1}}, '>', off);
                } else {
                    int const x = db.pinPos(pinId).x;
                    tightenUpperBound(nv.first, placedPinSite(x, true));
                    tightenLowerBound(nv.second, placedPinSite(x, false));
                }
            }
        }
    }

    m_model.emplaceObjective(objective);
    m_model.setOptType(brindle::solvers::MIN);
    if (pinOutOfReach) spanNetsBeyondArea();
}

LpWindow::~LpWindow() {
    LpData::Spare& spare = m_data.spare;
    for (auto& constr : m_model.constraints()) spareTerms(constr.expression().terms());
    keepSpare(m_model.constraints(), spare.constraints);
    keepSpare(m_model.constraintNames(), spare.constraintNames);
    keepSpare(m_model.variableProperties(), spare.properties);
    keepSpare(m_model.variableSolutions(), spare.solutions);
    keepSpare(m_model.objective().terms(), spare.objective);
    keepSpare(m_offset, spare.offsets);
    keepSpare(m_owner, spare.owners);
    for (uint32_t id : m_data.vTouchedNodeId) {
        m_data.vNodeVariable[id] = kNoVariable;
        if (!m_data.vDispVariable.empty())
            m_data.vDispVariable[id] = std::make_pair(kNoVariable, kNoVariable);
    }
    for (uint32_t netId : m_data.vTouchedNetId)
        m_data.vNetVariable[netId] = std::make_pair(kNoVariable, kNoVariable);
    m_data.vTouchedNodeId.clear();
    m_data.vTouchedNetId.clear();
}

brindle::solvers::SolverProperty LpWindow::solve(MinCostFlowSolver const& which) {
    brindle::solvers::SolverProperty status = solveModel(which);
    if (status == brindle::solvers::INFEASIBLE && spanNetsBeyondArea()) status = solveModel(which);
    return status;
}

bool LpWindow::feasible() {
    return modelFeasible() || (spanNetsBeyondArea() && modelFeasible());
}

brindle::solvers::SolverProperty LpWindow::solveModel(MinCostFlowSolver const& which) {
    std::unique_ptr<flow_algorithm_type> algorithm(makeFlowAlgorithm(which));
    brindle::solvers::DualMinCostFlow<long, long> dual(&m_model);
    return dual.solve(algorithm.get());
}

bool LpWindow::modelFeasible() {
    // Counted from a place that meets the rows' order and the lower bounds, and with it the displacement and
    // net constraints, a window with room has every variable at its offset meet the model, and the flow need
    // not run; the objective's flow is faster counted as built.
    std::vector<long> shift = witnessOffsets();
    for (std::size_t k = 0; k < shift.size(); ++k) shift[k] -= m_offset[k];
    shiftOffsets(shift);
    // Where every variable at its offset meets the model, that is a solution; else the flow decides, without
    // the objective, where every flow algorithm answers alike and network simplex is the fastest.
    bool solvable = offsetsMeetModel();
    if (!solvable) {
        expression_type objective;
        objective.terms().swap(m_model.objective().terms());
        brindle::solvers::NetworkSimplex<long, long> algorithm(
            lemon::NetworkSimplex<lemon::SmartDigraph, long, long>::BLOCK_SEARCH);
        {
            brindle::solvers::DualMinCostFlow<long, long> dual(&m_model);
            solvable = dual.solve(&algorithm) != brindle::solvers::INFEASIBLE;
        }
        m_model.objective().terms().swap(objective.terms());
    }
    for (long& by : shift) by = -by;
    shiftOffsets(shift);
    return solvable;
}

bool LpWindow::spanNetsBeyondArea() {
    if (m_netsBeyondArea) return false;
    auto& props = m_model.variableProperties();
    auto each = [&](auto&& bound) {
        for (std::size_t k = 0; k < m_data.vTouchedNetId.size(); ++k) {
            LpData::variable_pair const& nv = m_data.vNetVariable[m_data.vTouchedNetId[k]];
            NetReach const& reach = m_netReach[k];
            bound(nv.first, reach.lowest, reach.leftHigh);
            bound(nv.second, reach.rightLow, reach.highest);
        }
    };
    bool changed = false;
    each([&](variable_type v, long lb, long ub) {
        auto const& prop = props.at(v.id());
        changed = changed || prop.lowerBound() != lb - offset(v) || prop.upperBound() != ub - offset(v);
    });
    if (!changed) return false;
    each([&](variable_type v, long lb, long ub) {
        auto& prop = props.at(v.id());
        prop.setLowerBound(lb - offset(v));
        prop.setUpperBound(ub - offset(v));
    });
    m_netsBeyondArea = true;
    return true;
}

long LpWindow::placedPinSite(int x, bool left) const {
    if (m_netsBeyondArea) return m_rp.scalePosToSiteNum(x);
    // Drawn to the area's nearer edge, where a net held inside the area can reach it.
    Box<int> const& area = m_rp.algoDB().placeDB().rowBbox();
    return m_rp.scalePosToSiteNum(left ? std::max(area.xl(), x) : std::min(x, area.xh()));
}

std::vector<long> LpWindow::witnessOffsets() const {
    PlaceDB const& db = m_rp.algoDB().placeDB();
    Box<int> const& area = db.rowBbox();
    std::vector<long> at(m_offset);
    std::vector<uint8_t> set(m_offset.size(), 0);
    // Each cell where the cells before it in its row, packed from the area's start, leave it, but not below
    // its lower bound; its displacement pair at the nearer and the farther of that and its initial x.
    for (index_type r = m_rowL; r <= m_rowH; ++r) {
        variable_type last = kNoVariable;
        long lastWidth = 0;
        for (NodeMapElement const& e : m_rp.rowNodes().at(r)) {
            if (e.nodeId >= db.numNodes()) continue;
            variable_type const n = m_data.vNodeVariable.at(e.nodeId);
            if (n == kNoVariable) continue;
            if (!set[n.id()]) {
                long const packed =
                    last != kNoVariable ? at[last.id()] + lastWidth : m_rp.scalePosToSiteNum(area.xl());
                at[n.id()] = std::max(packed, m_model.variableProperties()[n.id()].lowerBound() + offset(n));
                set[n.id()] = 1;
                if (m_displacement) {
                    long const K = m_rp.scalePosToSiteNum(e.initX);
                    LpData::variable_pair const& d = m_data.vDispVariable.at(e.nodeId);
                    at[d.first.id()] = std::min(at[n.id()], K);
                    at[d.second.id()] = std::max(at[n.id()], K);
                }
            }
            last = n;
            lastWidth = m_rp.scaleWidthToSiteNum(long(e.span.high) - e.span.low);
        }
    }
    // Each net's pair at the least and the greatest place of its pins.
    for (uint32_t netId : m_data.vTouchedNetId) {
        LpData::variable_pair const& nv = m_data.vNetVariable[netId];
        long left = std::numeric_limits<long>::max(), right = std::numeric_limits<long>::lowest();
        for (unsigned pinId : db.net(netId).pins()) {
            Pin const& pin = db.pin(pinId);
            variable_type const n = m_data.vNodeVariable.at(pin.nodeId());
            if (n != kNoVariable) {
                long const x = at[n.id()] + m_rp.scaleDistanceToSiteNum(pin.offset().x);
                left = std::min(left, x);
                right = std::max(right, x);
            } else {
                int const x = db.pinPos(pinId).x;
                left = std::min(left, placedPinSite(x, true));
                right = std::max(right, placedPinSite(x, false));
            }
        }
        at[nv.first.id()] = left;
        at[nv.second.id()] = right;
    }
    return at;
}

bool LpWindow::offsetsMeetModel() const {
    for (auto const& prop : m_model.variableProperties())
        if (prop.lowerBound() > 0 || prop.upperBound() < 0) return false;
    for (auto const& constr : m_model.constraints())
        if (constr.sense() == '<' ? constr.rhs() < 0 : constr.rhs() > 0) return false;
    return true;
}

void LpWindow::shiftOffsets(std::vector<long> const& by) {
    auto& props = m_model.variableProperties();
    auto& values = m_model.variableSolutions();
    for (std::size_t k = 0; k < by.size(); ++k) {
        if (by[k] == 0) continue;
        if (props[k].lowerBound() != kNoLowerBound) props[k].setLowerBound(props[k].lowerBound() - by[k]);
        if (props[k].upperBound() != kNoUpperBound) props[k].setUpperBound(props[k].upperBound() - by[k]);
        values[k] -= by[k];
        m_offset[k] += by[k];
    }
    for (auto& constr : m_model.constraints()) {
        long sum = 0;
        for (auto const& term : constr.expression().terms()) sum += term.coef() * by[term.variable().id()];
        constr.setRhs(constr.rhs() - sum);
    }
}

LpWindow::variable_type LpWindow::nodeVariable(uint32_t nodeId) const {
    variable_type const var = m_data.vNodeVariable.at(nodeId);
    vexaAssertMsg(var != kNoVariable, "node %u has no variable in this window", nodeId);
    return var;
}

long LpWindow::lowerBound(uint32_t nodeId) const {
    variable_type const var = nodeVariable(nodeId);
    return m_model.variableProperties().at(var.id()).lowerBound() + offset(var);
}

long LpWindow::upperBound(uint32_t nodeId) const {
    variable_type const var = nodeVariable(nodeId);
    return m_model.variableProperties().at(var.id()).upperBound() + offset(var);
}

long LpWindow::objectiveValue() const {
    long sum = m_model.evaluateObjective();
    for (auto const& term : m_model.objective().terms()) sum += term.coef() * offset(term.variable());
    return sum;
}

void LpWindow::place(PlaceDB& db) const {
    for (uint32_t id : m_data.vTouchedNodeId) {
        Node& node = db.node(id);
        node.moveTo(m_rp.scaleSiteNumToPos(RowPlace::coordinate_type(site(id))), node.yl());
    }
}

uint32_t LpWindow::brokenNode() const {
    auto const& values = m_model.variableSolutions();
    auto const& props = m_model.variableProperties();
    // A cell pushed beyond its bounds names the window best; else a cell of a broken order constraint.
    for (std::size_t k = 0; k < props.size(); ++k)
        if (m_owner[k] != kNoNode && (values[k] < props[k].lowerBound() || values[k] > props[k].upperBound()))
            return m_owner[k];
    for (auto const& constr : m_model.constraints()) {
        long lhs = 0;
        for (auto const& term : constr.expression().terms())
            lhs += term.coef() * values.at(term.variable().id());
        bool const broken = constr.sense() == '<' ? lhs > constr.rhs() : lhs < constr.rhs();
        if (!broken) continue;
        uint32_t owner = kNoNode;
        for (auto const& term : constr.expression().terms()) {
            uint32_t const o = m_owner.at(term.variable().id());
            if (o == kNoNode) continue;
            if (owner == kNoNode || term.coef() > 0) owner = o;
        }
        if (owner != kNoNode) return owner;
    }
    return kNoNode;
}

// Each variable is stored less an offset of its own. The dual solver turns a difference constraint or a bound
// of positive right-hand side into an arc that carries big-M units from the start, which the flow algorithm
// must route back: a row's chain of order constraints made so has network simplex route them along the whole
// row, in time growing with the square of its cells. A cell counted from where the cells before it in its
// row, packed, would leave it makes its order constraint in that row read >= 0 instead. The LP, its optimum
// and the values read back are the same. A missing bound stays missing.
LpWindow::variable_type LpWindow::addVariable(long lb, long ub, long offset, uint32_t owner,
                                              char const* name) {
    m_offset.push_back(offset);
    m_owner.push_back(owner);
    return m_model.addVariable(lb == kNoLowerBound ? lb : lb - offset, ub == kNoUpperBound ? ub : ub - offset,
                               brindle::solvers::CONTINUOUS, name);
}

void LpWindow::tightenLowerBound(variable_type v, long limit) {
    auto& prop = m_model.variableProperties().at(v.id());
    prop.setLowerBound(std::max(prop.lowerBound(), limit - offset(v)));
}

void LpWindow::tightenUpperBound(variable_type v, long limit) {
    auto& prop = m_model.variableProperties().at(v.id());
    prop.setUpperBound(std::min(prop.upperBound(), limit - offset(v)));
}

void LpWindow::addConstraint(terms_type terms, char sense, long rhs) {
    expression_type expr = expression(terms);
    m_model.emplaceConstraint(expr, sense, rhs - offsetSum(terms), std::string());
    // A constraint took the terms over; one that became a bound left them.
    spareTerms(expr.terms());
}

void LpWindow::addRecordConstraint(terms_type terms, char sense, long rhs) {
    m_model.addConstraint(
        brindle::solvers::LinearConstraint<long>(expression(terms), sense, rhs - offsetSum(terms)),
        std::string());
}

LpWindow::expression_type LpWindow::expression(terms_type terms) {
    expression_type expr;
    std::vector<std::vector<model_type::term_type>>& spare = m_data.spare.terms;
    if (!spare.empty()) {
        expr.terms().swap(spare.back());
        spare.pop_back();
    } else {
        expr.terms().reserve(terms.size());
    }
    for (auto const& t : terms) expr.terms().emplace_back(t.first, t.second);
    return expr;
}

void LpWindow::spareTerms(std::vector<model_type::term_type>& terms) {
    if (terms.capacity() == 0) return;
    terms.clear();
    m_data.spare.terms.emplace_back();
    m_data.spare.terms.back().swap(terms);
}

long LpWindow::offsetSum(terms_type terms) const {
    long sum = 0;
    for (auto const& t : terms) sum += t.second * offset(t.first);
    return sum;
}

// ---------------------------------------------------------------- RowPlace

LpData& RowPlace::lpData(RowPlaceSolver const& solver) {
    PlaceDB const& db = algoDB().placeDB();
    unsigned const v = unsigned(solver.value());
    if (!m_lpData) {
        m_lpData = new LpData;
        m_lpData->vNodeVariable.assign(db.numNodes(), kNoVariable);
    }
    // A record made for one kind still serves a call of the other.
    if ((v == 0 || v == 2) && m_lpData->vNetVariable.empty())
        m_lpData->vNetVariable.assign(db.nets().size(), std::make_pair(kNoVariable, kNoVariable));
    if ((v == 1 || v == 3) && m_lpData->vDispVariable.empty())
        m_lpData->vDispVariable.assign(db.numNodes(), std::make_pair(kNoVariable, kNoVariable));
    return *m_lpData;
}

double RowPlace::runLP(index_type rowL, index_type rowH, RowPlaceSolver const& solver) {
    PlaceDB const& db = algoDB().placeDB();
    LpWindow window(*this, lpData(solver), rowL, rowH, solver);
    if (unsigned(solver.value()) <= 1) {
        // No external LP solver is built in; nothing has been moved.
        Box<int> const& area = db.rowBbox();
        vexaPrintAssertMsg(
            "0", __FILE__, __LINE__,
            "double vexa::RowPlace::runLP(vexa::RowPlace::index_type, vexa::RowPlace::index_type, "
            "const vexa::RowPlaceSolver&)",
            "RegionAssign LP is not available without GUROBI for window (%d,%d,%d,%d)", area.xl(),
            db.row(rowL).yl(), area.xh(), db.row(rowH).yh());
        std::abort();
    }
    if (window.solve(m_param.minCostFlowSolver) == brindle::solvers::INFEASIBLE) {
        // The driver stops the run on this window; the line says which window it was.
        vexaPrint(WARN, "no feasible placement for rows (%u, %u): the LP has no solution\n", rowL, rowH);
        return DBL_MAX;
    }
    window.place(algoDB().placeDB());
    return double(window.objectiveValue());
}

void RowPlace::destroyLpData() {
    delete m_lpData;
    m_lpData = nullptr;
}

}  // namespace vexa
