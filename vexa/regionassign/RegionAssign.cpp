#include "vexa/regionassign/RegionAssign.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/MultiKnapsackLagRelax.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

typedef brindle::solvers::LinearModel<float, float> Model;
typedef brindle::solvers::Variable<float> ModelVariable;

int clampToInt(int64_t v) {
    return int(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX));
}

int64_t manhattan(int x0, int y0, int x1, int y1) {
    return std::llabs(int64_t(x0) - x1) + std::llabs(int64_t(y0) - y1);
}

bool covers(Box<int> const& box, Box<int> const& area) {
    return box.xl() <= area.xl() && box.yl() <= area.yl() && box.xh() >= area.xh() && box.yh() >= area.yh();
}

/// The names "br%u", "n%u" and "v%u_%u" of the model, written without a format parser into one buffer and
/// made into a string at once: one per variable.
std::string name(char const* prefix, unsigned a) {
    char text[32];
    std::size_t const n = std::strlen(prefix);
    std::memcpy(text, prefix, n);
    return std::string(text, std::to_chars(text + n, text + sizeof text, a).ptr);
}

/// "v%u_%u" of one node and each of its bin rows: the part before the bin row written once.
class VariableNames {
public:
    explicit VariableNames(unsigned node) {
        m_text[0] = 'v';
        // One place kept for the '_'.
        char* end = std::to_chars(m_text + 1, m_text + sizeof m_text - 1, node).ptr;
        *end++ = '_';
        m_prefix = std::size_t(end - m_text);
    }
    std::string operator()(unsigned binRow) {
        return std::string(m_text, std::to_chars(m_text + m_prefix, m_text + sizeof m_text, binRow).ptr);
    }

private:
    char m_text[32];
    std::size_t m_prefix;
};

bool leaves(Box<int> const& box, Box<int> const& window) {
    return box.xl() < window.xl() || box.xh() > window.xh() || box.yl() < window.yl() ||
           box.yh() > window.yh();
}

}  // namespace

bool CompareByBinRowDistance2Pos::operator()(unsigned a, unsigned b) const {
    int64_t da = distance(a), db = distance(b);
    return da < db || (da == db && a < b);
}

int64_t CompareByBinRowDistance2Pos::distance(unsigned binRow) const {
    Box<int> const& b = m_algoDB->getBinRow(binRow).box;
    int64_t dx = m_pos.x < b.xl()   ? int64_t(b.xl()) - m_pos.x
                 : m_pos.x > b.xh() ? int64_t(m_pos.x) - b.xh()
                                    : 0;
    int64_t dy = m_pos.y < b.yl()   ? int64_t(b.yl()) - m_pos.y
                 : m_pos.y > b.yh() ? int64_t(m_pos.y) - b.yh()
                                    : 0;
    return dx + dy;
}

RegionAssign::RegionAssign(AlgoDB* db, RegionAssignParam const& param) : m_algoDB(db), m_param(param) {}

void RegionAssign::copy(RegionAssign const& other) {
    m_algoDB = other.m_algoDB;
    m_param = other.m_param;
    m_binRowOrder.reset();
    m_binRowPos.clear();
}

BinRowsByDistance& RegionAssign::binRowOrder() {
    if (!m_binRowOrder) m_binRowOrder.reset(new BinRowsByDistance(*m_algoDB));
    return *m_binRowOrder;
}

void RegionAssign::run() {
    // The window loop needs a positive step to advance.
    vexaAssertMsg(m_param.width > 0 && m_param.height > 0,
                  "RegionAssign needs windows of positive width and height, not %d x %d", m_param.width,
                  m_param.height);
    AlgoDB& algo = *m_algoDB;
    PlaceDB const& db = algo.placeDB();
    int64_t const siteWidth = std::max(1, db.siteWidth());
    Box<int> const& area = db.rowBbox();

    // Windows of whole sbins: a window that cut an sbin would share its cells and bin rows with the next one,
    // which would assign them again without seeing what the first put there.
    int64_t const sbinW = std::max(1, algo.binSize(kSBin, kX)), sbinH = std::max(1, algo.binSize(kSBin, kY));
    int64_t const stepX = (m_param.width + sbinW - 1) / sbinW * sbinW;
    int64_t const stepY = (m_param.height + sbinH - 1) / sbinH * sbinH;
    auto wholeSbins = [&](box_type const& b) {
        int64_t xl = area.xl() + (int64_t(b.xl()) - area.xl()) / sbinW * sbinW;
        int64_t yl = area.yl() + (int64_t(b.yl()) - area.yl()) / sbinH * sbinH;
        int64_t xh = area.xl() + (int64_t(b.xh()) - area.xl() + sbinW - 1) / sbinW * sbinW;
        int64_t yh = area.yl() + (int64_t(b.yh()) - area.yl() + sbinH - 1) / sbinH * sbinH;
        return box_type(int(xl), int(yl), int(std::min<int64_t>(xh, area.xh())),
                        int(std::min<int64_t>(yh, area.yh())));
    };

    algo.setBinNodes(kSBin);
    std::vector<box_type> failed;
    int64_t maxDisp = 0, totalDisp = 0;
    // 64-bit steps: a window whose far edge reaches the row area's edge ends there and is the last one.
    for (int64_t x = area.xl(); x < area.xh(); x += stepX) {
        int xh = int(std::min<int64_t>(x + stepX, area.xh()));
        for (int64_t y = area.yl(); y < area.yh(); y += stepY) {
            int yh = int(std::min<int64_t>(y + stepY, area.yh()));
            box_type window(int(x), int(y), xh, yh);
            DisplaceMetrics m = runLP(window, m_param.solverType);
            if (m.box == window) {
                totalDisp += m.totalDisp;
                maxDisp = std::max(maxDisp, m.maxDisp);
            } else {
                failed.push_back(wholeSbins(m.box));
            }
        }
    }
    vexaPrint(INFO,
              "Region assignment finished with max/total movement %ld/%ld #sites and %lu failed windows\n",
              long(maxDisp / siteWidth), long(totalDisp / siteWidth), (unsigned long)failed.size());

    // Every enlarged box strictly contains the one it came from and stays inside the row area: the queue
    // ends.
    for (std::size_t i = 0; i < failed.size(); ++i) {
        algo.setBinNodes(kSBin);
        box_type const window = failed[i];
        DisplaceMetrics m = runLP(window, m_param.solverType);
        if (m.box == window)
            vexaPrint(INFO,
                      "Region assignment of fail window %u finished with max/total movement %ld/%ld #sites\n",
                      unsigned(i), long(m.maxDisp / siteWidth), long(m.totalDisp / siteWidth));
        else
            failed.push_back(wholeSbins(m.box));
    }

    algo.clearBinNodes(kSBin, true);
    if (!db.rows().empty()) algo.adjustNodeOrientToRows();
}

DisplaceMetrics RegionAssign::runLP(box_type const& window, RegionAssignSolver solver) {
    AlgoDB& algo = *m_algoDB;
    PlaceDB& db = algo.placeDB();
    int const siteWidth = std::max(1, db.siteWidth());
    int const rowHeight = db.rowHeight();
    Box<int> const& area = db.rowBbox();
    DisplaceMetrics result;
    result.box = window;
    Model model;

    // The cells and bin rows of the window's sbins; each bin row's position in the list (its first one) in
    // m_binRowPos, set back when the window is done.
    std::vector<unsigned> cells, binRows;
    if (m_binRowPos.size() != algo.numBinRows()) m_binRowPos.assign(algo.numBinRows(), kNoPosition);
    struct ClearPositions {
        std::vector<unsigned>& pos;
        std::vector<unsigned> const& binRows;
        ~ClearPositions() {
            for (unsigned br : binRows) pos[br] = kNoPosition;
        }
    } const clearPositions{m_binRowPos, binRows};
    BinMap const& sbins = algo.binMap(kSBin);
    if (sbins.size() > 0) {
        std::vector<unsigned> r =
            algo.getBinIndexRange(kSBin, window.xl(), window.yl(), window.xh() - 1, window.yh() - 1);
        for (unsigned ix = r[0]; ix <= r[1]; ++ix) {
            for (unsigned iy = r[2]; iy <= r[3]; ++iy) {
                Bin const& sbin = sbins.getBin(ix, iy);
                cells.insert(cells.end(), sbin.nodes().begin(), sbin.nodes().end());
                for (unsigned br : sbin.binRows().elements()) {
                    unsigned& pos = m_binRowPos.at(br);
                    if (pos == kNoPosition) pos = unsigned(binRows.size());
                    binRows.push_back(br);
                }
            }
        }
    }
    // The capacity row of a bin row; one outside the window has none.
    auto capacityRow = [&](unsigned br) -> brindle::solvers::LinearConstraint<float>& {
        unsigned const pos = br < m_binRowPos.size() ? m_binRowPos[br] : kNoPosition;
        if (pos == kNoPosition) throw std::out_of_range("RegionAssign: a bin row outside the window");
        return model.constraints()[pos];
    };

    unsigned const numBinRows = unsigned(binRows.size()), numCells = unsigned(cells.size());
    model.resizeConstraints(numBinRows + numCells);
    for (unsigned k = 0; k < numBinRows; ++k) {
        BinRow const& br = algo.getBinRow(binRows[k]);
        brindle::solvers::LinearConstraint<float>& c = model.constraints()[k];
        c.setSense('<');
        c.setRhs(float((br.xh() - br.xl()) / siteWidth));
        model.constraintNames()[k] = name("br", br.index);
    }
    for (unsigned i = 0; i < numCells; ++i) {
        brindle::solvers::LinearConstraint<float>& c = model.constraints()[numBinRows + i];
        c.setSense('=');
        c.setRhs(1);
        model.constraintNames()[numBinRows + i] = name("n", cells[i]);
    }

    // Candidates of each cell: (variable, bin row), in the order found, cell after cell; cell i's begin at
    // candidateStart[i].
    std::vector<std::pair<ModelVariable, unsigned>> candidates;
    std::vector<unsigned> candidateStart(numCells + 1, 0);
    std::vector<unsigned> variableNode;
    brindle::solvers::LinearExpression<float> objective;
    // With a small limit the variables are reserved at once; without one their number is unknown.
    if (m_param.maxNumBinRows <= 64) {
        std::size_t n = std::size_t(numCells) * m_param.maxNumBinRows;
        model.variableProperties().reserve(n);
        model.variableSolutions().reserve(n);
        variableNode.reserve(n);
        objective.terms().reserve(n);
        candidates.reserve(n);
    }
    // The bin row under the left edge of each row of a legal target, as checkLegalTargetPos found it.
    std::vector<unsigned> underLeftEdge;
    BinRowsByDistance& order = binRowOrder();
    for (unsigned i = 0; i < numCells; ++i) {
        Node const& node = db.node(cells[i]);
        int const w = node.width(), h = node.height();
        Box<int> box = computeSearchBox(node, window);
        bool beyondWindow = false;
        bool fail = false;
        VariableNames variableName(node.id());
        while (true) {
            // The bin rows of the box in the order of CompareByBinRowDistance2Pos, as far as they are needed.
            order.start(box, node.initPos());
            unsigned count = 0;
            unsigned b = 0;
            int64_t distance = 0;
            while (order.next(b, distance)) {
                BinRow const& br = algo.getBinRow(b);
                Point<int> t = computeTargetPos(node, br, window, beyondWindow);
                if (t.x == INT_MAX) continue;
                if (!beyondWindow && !(t.x >= window.xl() && int64_t(t.x) + w <= window.xh() &&
                                       t.y >= window.yl() && int64_t(t.y) + h <= window.yh()))
                    continue;
                if (!legalTargetPos(node, t, &underLeftEdge)) continue;
                ++count;
                if (beyondWindow) {
                    fail = true;
                    break;
                }
                if (count > m_param.maxNumBinRows) break;

                ModelVariable var = model.addVariable(0, 1, brindle::solvers::INTEGER, variableName(b));
                variableNode.push_back(node.id());
                candidates.emplace_back(var, b);
                objective.terms().emplace_back(var,
                                               float(manhattan(node.xl(), node.yl(), t.x, t.y) / siteWidth));
                std::size_t row = 0;
                for (int64_t y = t.y; y < int64_t(t.y) + h; y += rowHeight, ++row) {
                    for (int64_t x = t.x; x < int64_t(t.x) + w;) {
                        // The first bin row of a row is the one the legality check found at the same point.
                        BinRow const& over = algo.getBinRow(
                            x == t.x ? underLeftEdge[row] : algo.getBinRowIndex(int(x + 1), int(y + 1)));
                        int64_t overlap = std::min<int64_t>(int64_t(t.x) + w, over.xh()) -
                                          std::max<int64_t>(t.x, over.xl());
                        float coef = float(std::max<int64_t>(overlap, 0) / siteWidth);
                        // A zero term would drop out of the row anyway; only such a term can touch a bin row
                        // outside the window.
                        if (coef != 0) capacityRow(over.index).expression().terms().emplace_back(var, coef);
                        x = over.xh();
                    }
                }
                // The next legal candidate would only end the scan: with beyondWindow unset all scan long, it
                // cannot fail the window.
                if (count == m_param.maxNumBinRows) break;
            }
            if (fail) break;
            if (count > 0) {
                // The cell's one-of row: its variables in the order found.
                auto& terms = model.constraints()[numBinRows + i].expression().terms();
                terms.reserve(candidates.size() - candidateStart[i]);
                for (std::size_t k = candidateStart[i]; k < candidates.size(); ++k)
                    terms.emplace_back(candidates[k].first, 1.0f);
                break;
            }
            if (covers(box, area)) {
                fail = beyondWindow;
                break;
            }
            int64_t dx = std::max<int64_t>({(int64_t(box.xh()) - box.xl()) / 2, w, 1});
            int64_t dy = std::max<int64_t>({(int64_t(box.yh()) - box.yl()) / 2, h, 1});
            box.set(clampToInt(box.xl() - dx), clampToInt(box.yl() - dy), clampToInt(box.xh() + dx),
                    clampToInt(box.yh() + dy));
            box = intersection(box, area, true).first;
            beyondWindow = beyondWindow || leaves(box, window);
        }
        if (fail) {
            result.box.encompass(box.xl(), box.yl());
            result.box.encompass(box.xh(), box.yh());
            return result;
        }
        candidateStart[i + 1] = unsigned(candidates.size());
    }

    model.emplaceObjective(objective);
    model.setOptType(brindle::solvers::MIN);

    if (solver.value() == RegionAssignSolverEnum::EXTERNAL_LP)
        vexaAssertFail("RegionAssign LP is not available without GUROBI for window (%d,%d,%d,%d)",
                       window.xl(), window.yl(), window.xh(), window.yh());

    brindle::solvers::MultiKnapsackLagRelax<float, float> lag(&model);
    lag.setMaxIterations(50);
    lag.setUseStartSolution(false);
    lag.setEvaluateLagObjective(false);
    brindle::solvers::SubGradientDescent<float> updater(1, 1);
    brindle::solvers::ProblemScaler<float, float> scaler;
    brindle::solvers::SearchByCombinedStrategy<float, float> searcher(&lag, 0.1f);
    brindle::solvers::SolverProperty status = lag.solve(&updater, &scaler, &searcher);

    std::vector<float> const& values = model.variableSolutions();
    if (status == brindle::solvers::INFEASIBLE) {
        unsigned negative = 0;
        for (unsigned r = 0; r < lag.numRows(); ++r) negative += lag.slackness(r) < 0;
        vexaPrint(
            DEBUG,
            "fail to find feasible solution for region (%d, %d, %d, %d) with %u negative slack constraints\n",
            window.xl(), window.yl(), window.xh(), window.yh(), negative);
        // The cells of each overfull row, in term order, until they would account for the excess.
        for (brindle::solvers::LinearConstraint<float> const& c : model.constraints()) {
            float sum = 0;
            for (auto const& term : c.expression().terms())
                sum += term.coef() * values.at(term.variable().id());
            float s = c.rhs() - sum;
            if (c.sense() == '>') s = -s;
            for (auto const& term : c.expression().terms()) {
                if (!(s < 0)) break;
                m_failedNodes.push_back(variableNode.at(term.variable().id()));
                s += term.coef();
            }
        }
        removeDuplicates(m_failedNodes);
    }

    // Apply: each cell goes to its chosen bin row (box written directly: bins, net boxes and orientations are
    // refreshed by whoever needs them).
    for (unsigned i = 0; i < numCells; ++i) {
        Node& node = db.node(cells[i]);
        for (std::size_t k = candidateStart[i]; k < candidateStart[i + 1]; ++k) {
            auto const& cand = candidates[k];
            double v = values.at(cand.first.id());
            if (!(std::fabs(v - 1.0) < std::ldexp(1.0, -52))) continue;
            Point<int> t = computeTargetPos(node, algo.getBinRow(cand.second), window, false);
            int64_t d = manhattan(node.xl(), node.yl(), t.x, t.y);
            result.totalDisp += d;
            result.maxDisp = std::max(result.maxDisp, d);
            node.moveTo(t.x, t.y);
        }
    }
    return result;
}

Point<int> RegionAssign::computeTargetPos(Node const& node, BinRow const& binRow, Box<int> const& window,
                                          bool beyondWindow) const {
    PlaceDB const& db = m_algoDB->placeDB();
    SubRow const& sub = m_algoDB->getSubRow(binRow.subRowIndex);
    int64_t const w = node.width();
    int64_t const s = std::max(1, db.siteWidth());
    if (w > int64_t(sub.xh()) - sub.xl()) return Point<int>(INT_MAX, binRow.yl());
    // The offset of the cell's centre, rounded down to whole sites.
    int64_t const g = s * ((w / 2) / s);
    int64_t x = node.xl();
    bool const leftEnd = binRow.xl() == sub.xl(), rightEnd = binRow.xh() == sub.xh();
    if (leftEnd && rightEnd) {
        if (x < sub.xl())
            x = sub.xl();
        else if (x + w > sub.xh())
            x = sub.xh() - w;
    } else if (leftEnd) {
        if (x < sub.xl())
            x = sub.xl();
        else if (x + g > binRow.xh())
            x = binRow.xh() - g - s;
    } else if (rightEnd) {
        if (x + g < binRow.xl())
            x = binRow.xl() - g + s;
        else if (x + w > sub.xh())
            x = sub.xh() - w;
    } else {
        if (x + g < binRow.xl())
            x = binRow.xl() - g + s;
        else if (x + g > binRow.xh())
            x = binRow.xh() - g - s;
    }
    if (!beyondWindow) {
        if (x < window.xl())
            x = window.xl();
        else if (x + w > window.xh())
            x = window.xh() - w;
    }
    return Point<int>(clampToInt(x), binRow.yl());
}

bool RegionAssign::checkLegalTargetPos(Node const& node, Point<int> const& pos) const {
    return legalTargetPos(node, pos, nullptr);
}

bool RegionAssign::legalTargetPos(Node const& node, Point<int> const& pos,
                                  std::vector<unsigned>* underLeftEdge) const {
    PlaceDB const& db = m_algoDB->placeDB();
    Row const& row = db.row(db.getRowIndex(pos.y + 1));
    if (!m_algoDB->checkPowerLineAlignment(node, row)) return false;
    int64_t const w = node.width(), h = node.height();
    int const rowHeight = db.rowHeight();
    if (underLeftEdge) underLeftEdge->clear();
    for (int64_t y = pos.y; y < pos.y + h; y += rowHeight) {
        unsigned b = m_algoDB->getBinRowIndex(pos.x + 1, int(y + 1));
        if (b == 4294967295u) return false;
        if (underLeftEdge) underLeftEdge->push_back(b);
        SubRow const& sub = m_algoDB->getSubRow(m_algoDB->getBinRow(b).subRowIndex);
        if (!(sub.xl() <= pos.x && pos.x + w <= sub.xh())) return false;
    }
    return true;
}

int64_t RegionAssign::computeSearchDistance(Node const& node) const {
    return std::max<int64_t>(
        {m_algoDB->binSize(kSBin, kX), m_algoDB->binSize(kSBin, kY), (3 * int64_t(node.width())) / 2});
}

Box<int> RegionAssign::computeSearchBox(Node const& node, Box<int> const& window) const {
    int64_t const d = computeSearchDistance(node);
    int64_t const cx = (int64_t(node.xl()) + node.xh()) >> 1;
    int64_t const cy = (int64_t(node.yl()) + node.yh()) >> 1;
    int64_t xl = cx - d, xh = cx + d, yl = cy - d, yh = cy + d;
    // Shifted, not cut: a box larger than the window ends at its low edge.
    int64_t sx = xl < window.xl() ? window.xl() - xl : xh > window.xh() ? window.xh() - xh : 0;
    int64_t sy = yl < window.yl() ? window.yl() - yl : yh > window.yh() ? window.yh() - yh : 0;
    return Box<int>(clampToInt(xl + sx), clampToInt(yl + sy), clampToInt(xh + sx), clampToInt(yh + sy));
}

}  // namespace vexa
