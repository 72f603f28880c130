#ifndef VEXA_TESTS_SUPPORT_ROWLP_H
#define VEXA_TESTS_SUPPORT_ROWLP_H

// Displacement LPs shaped like the row-placement window LP, in sites, for the dual min-cost-flow tests and
// bench: random rows of near-legal cells, or the rows of a real design.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "brindle/solvers/Solvers.h"
#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace test {

/// Cells of a window of rows, kept in their list order without overlap, each moved at most maxMove sites; the
/// objective is the total displacement, through dl <= min(n, K) and dr >= max(n, K) per cell (K its initial
/// x).
class RowLp {
public:
    typedef brindle::solvers::LinearModel<long, long> model_type;

    struct Cell {
        long x;      ///< initial x in sites
        long width;  ///< in sites
        bool fixed;
    };

    RowLp(std::vector<std::vector<Cell>> rows, long xl, long xh, long maxMove)
        : m_rows(std::move(rows)), m_xl(xl), m_xh(xh), m_maxMove(maxMove) {}

    /// Builds the LP into an empty model.
    void build(model_type& model) {
        typedef brindle::solvers::Variable<long> Var;
        model_type::expression_type objective;
        m_vars.assign(m_rows.size(), {});
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            std::vector<Cell> const& row = m_rows[r];
            std::vector<long> lb(row.size()), ub(row.size());
            for (std::size_t k = 0; k < row.size(); ++k) {
                lb[k] = std::max(m_xl, row[k].x - m_maxMove);
                ub[k] = std::min(m_xh - row[k].width, row[k].x + m_maxMove);
            }
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (!row[k].fixed) continue;
                if (k > 0 && !row[k - 1].fixed) ub[k - 1] = std::min(ub[k - 1], row[k].x - row[k - 1].width);
                if (k + 1 < row.size() && !row[k + 1].fixed)
                    lb[k + 1] = std::max(lb[k + 1], row[k].x + row[k].width);
            }
            std::vector<Var>& vars = m_vars[r];
            vars.assign(row.size(), Var());
            std::size_t prev = row.size();
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (row[k].fixed) continue;
                Var const n = model.addVariable(lb[k], ub[k], brindle::solvers::CONTINUOUS, "");
                Var const dl = model.addVariable(m_xl, ub[k], brindle::solvers::CONTINUOUS, "");
                Var const dr = model.addVariable(lb[k], m_xh, brindle::solvers::CONTINUOUS, "");
                vars[k] = n;
                objective.terms().emplace_back(dr, 1);
                objective.terms().emplace_back(dl, -1);
                add(model, {{dr, 1}, {n, -1}}, '>', 0);
                add(model, {{dr, 1}}, '>', row[k].x);
                add(model, {{dl, 1}, {n, -1}}, '<', 0);
                add(model, {{dl, 1}}, '<', row[k].x);
                if (prev != row.size()) add(model, {{n, 1}, {vars[prev], -1}}, '>', row[prev].width);
                prev = k;
            }
        }
        model.emplaceObjective(objective);
    }

    /// Checked on its own: every row in order without overlap, every movable cell inside its move bound and
    /// the row.
    bool legal(std::vector<long> const& values) const {
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            long end = std::numeric_limits<long>::min();
            bool afterMovable = false;
            for (std::size_t k = 0; k < m_rows[r].size(); ++k) {
                Cell const& c = m_rows[r][k];
                long const x = position(values, r, k);
                if (!c.fixed && (x < m_xl || x + c.width > m_xh || std::labs(x - c.x) > m_maxMove))
                    return false;
                if ((!c.fixed || afterMovable) && x < end) return false;
                end = std::max(end, x + c.width);
                afterMovable = !c.fixed;
            }
        }
        return true;
    }

    long displacement(std::vector<long> const& values) const {
        long sum = 0;
        for (std::size_t r = 0; r < m_rows.size(); ++r)
            for (std::size_t k = 0; k < m_rows[r].size(); ++k)
                sum += std::labs(position(values, r, k) - m_rows[r][k].x);
        return sum;
    }

    std::vector<std::vector<Cell>> const& rows() const { return m_rows; }

    /// A row of near-legal cells: legal positions with small gaps, then initial x shifted by up to maxMove /
    /// 2; about one cell in a hundred is fixed. Returns the row's right end in sites.
    static long randomRow(std::size_t numCells, long maxMove, unsigned seed, std::vector<Cell>& row) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<long> width(1, 8), gap(0, 3), shift(-maxMove / 2, maxMove / 2);
        std::uniform_int_distribution<int> percent(0, 99);
        long x = maxMove;
        row.clear();
        for (std::size_t i = 0; i < numCells; ++i) {
            x += gap(rng);
            long const w = width(rng);
            bool const fixed = percent(rng) == 0;
            row.push_back(Cell{fixed ? x : x + shift(rng), w, fixed});
            x += w;
        }
        return x + maxMove;
    }

    /// The movable and fixed cells over rows [first, first + count) of a design, in sites, sorted by x.
    static std::vector<std::vector<Cell>> designRows(PlaceDB const& db, unsigned first, unsigned count) {
        std::vector<std::vector<Cell>> rows;
        int const site = db.siteWidth() > 0 ? db.siteWidth() : 1;
        int const x0 = db.rowBbox().xl();
        for (unsigned r = first; r < first + count && r < db.rows().size(); ++r) {
            Row const& row = db.row(r);
            std::vector<Cell> cells;
            for (Node const& node : db.nodes()) {
                if (db.isIOPin(node) || node.yh() <= row.yl() || node.yl() >= row.yh() ||
                    node.xh() <= row.xl() || node.xl() >= row.xh())
                    continue;
                bool const movable = db.isMovable(node.id()) && node.yl() == row.yl();
                if (db.isMovable(node.id()) && !movable) continue;  // a movable cell of another row
                cells.push_back(
                    Cell{(node.xl() - x0) / site, (node.xh() - node.xl() + site - 1) / site, !movable});
            }
            std::stable_sort(cells.begin(), cells.end(),
                             [](Cell const& a, Cell const& b) { return a.x < b.x; });
            rows.push_back(cells);
        }
        return rows;
    }

    /// The first of the two adjacent rows holding the most movable cells.
    static unsigned busiestRowPair(PlaceDB const& db) {
        std::vector<unsigned> count(db.rows().size(), 0);
        for (unsigned id : db.movableNodeIds())
            for (unsigned r = 0; r < db.rows().size(); ++r)
                if (db.node(id).yl() == db.row(r).yl()) ++count[r];
        unsigned best = 0;
        for (unsigned r = 0; r + 1 < count.size(); ++r)
            if (count[r] + count[r + 1] > count[best] + count[best + 1]) best = r;
        return best;
    }

    /// Shifts each movable cell's initial x by up to maxMove / 2 within [xl, xh - width], so that a legal
    /// design leaves work to do.
    static void perturb(std::vector<std::vector<Cell>>& rows, long xl, long xh, long maxMove, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<long> shift(-maxMove / 2, maxMove / 2);
        for (auto& row : rows)
            for (Cell& c : row)
                if (!c.fixed) c.x = std::min(std::max(c.x + shift(rng), xl), xh - c.width);
    }

private:
    typedef brindle::solvers::Variable<long> Var;

    void add(model_type& model, std::vector<std::pair<Var, long>> const& terms, char sense, long rhs) {
        model_type::expression_type expr;
        for (auto const& t : terms) expr.terms().emplace_back(t.first, t.second);
        model.emplaceConstraint(expr, sense, rhs, "");
    }

    long position(std::vector<long> const& values, std::size_t r, std::size_t k) const {
        Cell const& c = m_rows[r][k];
        return c.fixed ? c.x : values.at(m_vars[r][k].id());
    }

    std::vector<std::vector<Cell>> m_rows;
    long m_xl, m_xh, m_maxMove;
    std::vector<std::vector<Var>> m_vars;
};

}  // namespace test
}  // namespace vexa

#endif
