// The strategies that repair an assignment when the Lagrangian iterations end without a feasible one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/MultiKnapsackLagRelax.h"
#include "tests/brindle/KnapsackModel.h"

namespace brindle {
namespace solvers {
namespace {

using test::FloatModel;
using test::KnapsackModel;
typedef MultiKnapsackLagRelax<float, float> Solver;

SolverProperty solveWith(Solver& solver, FeasibleSearcher<float, float>& searcher) {
    SubGradientDescent<float> updater(1, 1);
    ProblemScaler<float, float> identity;
    return solver.solve(&updater, &identity, &searcher);
}

/// The row a + b + c <= 2 over three groups whose alternatives cost 5, 3 and 4 more.
struct ThreeGroups {
    KnapsackModel k;
    unsigned a, a2, b, b2, c, c2;
    ThreeGroups() {
        a = k.var(0), a2 = k.var(5), b = k.var(0), b2 = k.var(3), c = k.var(0), c2 = k.var(4);
        k.group({a, a2});
        k.group({b, b2});
        k.group({c, c2});
        k.row({{a, 1}, {b, 1}, {c, 1}}, 2);
        k.finish();
    }
};

TEST(SearchByAdjustCoefficient, WithoutAnOverfullRowItReturnsAtOnce) {
    ThreeGroups t;
    t.k.model.constraints()[3].setRhs(3);
    Solver solver(&t.k.model);
    SubGradientDescent<float> updater(1, 1);
    solver.prepare();
    ASSERT_EQ(solver.solveSubproblems(&updater, 0, 1), OPTIMAL);
    SearchByAdjustCoefficient<float, float> adjust(&solver, 0.1f);
    EXPECT_EQ(adjust(&updater), INFEASIBLE);
    EXPECT_EQ(solver.iteration(), 0u);
    std::vector<float> costs;
    for (unsigned v : {t.a, t.a2, t.b, t.b2, t.c, t.c2}) costs.push_back(solver.objCoef(v));
    EXPECT_EQ(costs, (std::vector<float>{0, 5, 0, 3, 0, 4}));
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a, t.b, t.c}));
}

TEST(SearchByAdjustCoefficient, OnlyTheCheapestMovesAreMadeExpensive) {
    ThreeGroups t;
    Solver solver(&t.k.model);
    // Half of 3 iterations is 1: each pass runs no iteration, so the raised costs stay as they were set.
    solver.setMaxIterations(3);
    SubGradientDescent<float> updater(1, 1);
    solver.prepare();
    ASSERT_EQ(solver.solveSubproblems(&updater, 0, 1), INFEASIBLE);
    SearchByAdjustCoefficient<float, float> adjust(&solver, 0.1f);
    EXPECT_EQ(adjust(&updater), INFEASIBLE);
    // Moving b costs 3 per weight 1, less than c (4) and a (5); it alone brings the row to its capacity and
    // becomes as expensive as all positive costs together.
    EXPECT_EQ(solver.objCoef(t.b), 12.0f);
    EXPECT_EQ(solver.objCoef(t.a), 0.0f);
    EXPECT_EQ(solver.objCoef(t.c), 0.0f);
    EXPECT_EQ(solver.objCoef(t.b2), 3.0f);
}

TEST(SearchByAdjustCoefficient, RepairsTheRelaxationWithFurtherIterations) {
    ThreeGroups t;
    Solver solver(&t.k.model);
    // Four iterations raise the multiplier to 1 + 1/2 + 1/3, short of every alternative: a, b and c stay
    // chosen. The search makes b dearer than b2, and the iteration of its first pass is feasible.
    solver.setMaxIterations(4);
    SearchByAdjustCoefficient<float, float> adjust(&solver, 0.1f);
    EXPECT_EQ(solveWith(solver, adjust), OPTIMAL);
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a, t.b2, t.c}));
    EXPECT_EQ(solver.iteration(), 4u);

    // The combined strategy returns that result as it is.
    ThreeGroups u;
    Solver second(&u.k.model);
    second.setMaxIterations(4);
    SearchByCombinedStrategy<float, float> combined(&second, 0.1f);
    EXPECT_EQ(solveWith(second, combined), OPTIMAL);
    EXPECT_EQ(u.k.chosen(), (std::vector<unsigned>{u.a, u.b2, u.c}));
}

/// Ten rows x_i <= 0 over the groups (x_i) and, for the first, (x_1, y_1) with y_1 far dearer than the
/// iterations can make x_1: the first pass fixes that row only.
struct TenRows {
    KnapsackModel k;
    std::vector<unsigned> x;
    unsigned y1;
    explicit TenRows(bool withAlternative) {
        for (int i = 0; i < 10; ++i) x.push_back(k.var(0));
        y1 = k.var(100);
        k.group(withAlternative ? std::vector<unsigned>{x[0], y1} : std::vector<unsigned>{x[0]});
        for (int i = 1; i < 10; ++i) k.group({x[i]});
        for (int i = 0; i < 10; ++i) k.row({{x[i], 1}}, 0);
        k.finish();
    }
};

TEST(SearchByAdjustCoefficient, PassesGoOnWhileTheOverfullRowsDropByMoreThanTheRatio) {
    struct {
        char const* what;
        bool alternative;
        float ratio;
        unsigned runs;  // of 24 iterations each, after the 50 of the solve
    } const cases[] = {
        {"10 then 9 rows with ratio 0.1: 10 > 9.9, a third pass", true, 0.1f, 3},
        {"10 then 9 rows with ratio 0.2: 10 <= 10.8, stop", true, 0.2f, 2},
        {"10 then 10 rows: stop", false, 0.1f, 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TenRows t(c.alternative);
        Solver solver(&t.k.model);
        solver.setMaxIterations(50);
        SearchByAdjustCoefficient<float, float> adjust(&solver, c.ratio);
        EXPECT_EQ(solveWith(solver, adjust), INFEASIBLE);
        EXPECT_EQ(solver.iteration(), 49u + 24u * c.runs);
        EXPECT_EQ(t.k.value(t.y1), c.alternative ? 1.0f : 0.0f);
    }
}

/// Prepared solver state with a chosen assignment, as a search strategy finds it.
void setAssignment(Solver& solver, KnapsackModel& k, std::vector<unsigned> const& chosen) {
    solver.prepare();
    for (float& v : k.model.variableSolutions()) v = 0;
    for (unsigned v : chosen) k.model.variableSolutions().at(v) = 1;
    solver.computeSlackness();
}

TEST(SearchByBinSmoothing, ARowWhoseItemsFitNowhereElseIsGivenUp) {
    KnapsackModel k;
    unsigned a = k.var(0), b = k.var(1), c = k.var(0), d = k.var(0), e = k.var(2);
    k.row({{a, 1}}, 0);          // overfull, and b
    k.row({{b, 1}, {c, 1}}, 1);  // is full with c
    k.row({{d, 1}}, 0);          // overfull, but e fits
    k.group({a, b});
    k.group({c});
    k.group({d, e});
    k.finish();
    Solver solver(&k.model);
    setAssignment(solver, k, {a, c, d});
    SearchByBinSmoothing<float, float> smooth(&solver);
    EXPECT_EQ(smooth(nullptr), INFEASIBLE);
    // The first row keeps its item; the later row is still repaired.
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a, c, e}));
    EXPECT_EQ(solver.slackness(0), -1.0f);
    EXPECT_EQ(solver.slackness(1), 0.0f);
    EXPECT_EQ(solver.slackness(2), 0.0f);
}

TEST(SearchByBinSmoothing, TiesGoToTheFirstMemberAndTheFirstTerm) {
    // Equal alternatives: the first in the group's order is taken.
    {
        KnapsackModel k;
        unsigned a = k.var(0), b = k.var(2), c = k.var(2);
        k.row({{a, 1}}, 0);
        k.group({a, c, b});
        k.finish();
        Solver solver(&k.model);
        setAssignment(solver, k, {a});
        SearchByBinSmoothing<float, float> smooth(&solver);
        EXPECT_EQ(smooth(nullptr), SUBOPTIMAL);
        EXPECT_EQ(k.chosen(), (std::vector<unsigned>{c}));
    }
    // Two items of one row with equally cheap moves: the one whose term comes first in the (sorted) row.
    {
        KnapsackModel k;
        unsigned b = k.var(0), b2 = k.var(3), a = k.var(0), a2 = k.var(3);
        k.row({{a, 1}, {b, 1}}, 1);
        k.group({a, a2});
        k.group({b, b2});
        k.finish();
        Solver solver(&k.model);
        setAssignment(solver, k, {a, b});
        SearchByBinSmoothing<float, float> smooth(&solver);
        EXPECT_EQ(smooth(nullptr), SUBOPTIMAL);
        EXPECT_EQ(k.chosen(), (std::vector<unsigned>{b2, a}));
        EXPECT_EQ(solver.slackness(0), 0.0f);
    }
}

TEST(SearchByBinSmoothing, TheMostOverfullRowIsRepairedFirst) {
    // Both rows want the one free place: the row short by 2 takes it.
    KnapsackModel k;
    unsigned a = k.var(0), b = k.var(0), free1 = k.var(1), free2 = k.var(1), spot = k.var(1);
    k.row({{a, 1}}, 0);                  // short by 1
    k.row({{b, 2}}, 0);                  // short by 2
    k.row({{free1, 1}, {free2, 1}}, 1);  // room for one
    k.group({a, free1});
    k.group({b, free2, spot});
    k.finish();
    Solver solver(&k.model);
    setAssignment(solver, k, {a, b});
    SearchByBinSmoothing<float, float> smooth(&solver);
    EXPECT_EQ(smooth(nullptr), INFEASIBLE);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a, free2}));
    EXPECT_EQ(solver.slackness(2), 0.0f);

    KnapsackModel none;
    unsigned v = none.var(1);
    none.group({v});
    none.finish();
    Solver empty(&none.model);
    setAssignment(empty, none, {v});
    SearchByBinSmoothing<float, float> noRows(&empty);
    EXPECT_EQ(noRows(nullptr), SUBOPTIMAL);
}

/// The smoothing rule, move by move, recomputing every candidate from the prepared solver's rows and groups:
/// the independent account of what SearchByBinSmoothing must do.
struct SmoothingByTheRule {
    std::vector<std::vector<std::pair<unsigned, float>>> rows;  // (variable, coefficient), in term order
    std::vector<std::vector<unsigned>> groups;                  // members, in the solver's group order
    std::vector<unsigned> groupOf;                              // the last group holding each variable
    std::vector<float> cost;                                    // the last objective term of each variable
    std::vector<float> slack;
    std::vector<float> x;

    SmoothingByTheRule(Solver const& solver, FloatModel const& model) : x(model.variableSolutions()) {
        std::size_t const n = model.variableProperties().size();
        MatrixCSR<float, int, 1> const& m = solver.constrMatrix();
        for (int r = 0; r < m.numRows; ++r) {
            rows.emplace_back();
            for (int e = m.rowBegin(r); e < m.rowEnd(r); ++e)
                rows.back().emplace_back(m.variable(e), m.values[e]);
            slack.push_back(solver.slackness(unsigned(r)));
        }
        groupOf.assign(n, UINT_MAX);
        std::vector<unsigned> const& order = solver.constraintOrder();
        for (std::size_t i = unsigned(m.numRows); i < order.size(); ++i) {
            groups.emplace_back();
            for (auto const& t : model.constraints()[order[i]].expression().terms()) {
                groups.back().push_back(t.variable().id());
                groupOf[t.variable().id()] = unsigned(groups.size() - 1);
            }
        }
        cost.assign(n, 0);
        for (auto const& t : model.objective().terms()) cost[t.variable().id()] = t.coef();
    }
    bool fits(unsigned u) const {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (auto const& t : rows[r])
                if (t.first == u && t.second > slack[r]) return false;
        return true;
    }
    void take(unsigned v, float value, float sign) {
        x[v] = value;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (auto const& t : rows[r])
                if (t.first == v) slack[r] += sign * t.second;
    }
    SolverProperty run() {
        if (rows.empty()) return SUBOPTIMAL;
        std::vector<unsigned> over;
        for (unsigned r = 0; r < rows.size(); ++r)
            if (slack[r] < 0) over.push_back(r);
        std::vector<float> const start = slack;
        std::sort(over.begin(), over.end(), [&](unsigned a, unsigned b) { return start[a] < start[b]; });
        for (unsigned r : over) {
            for (std::size_t moves = rows[r].size(); slack[r] < 0 && moves > 0; --moves) {
                unsigned from = UINT_MAX, to = UINT_MAX;
                float least = FLT_MAX;
                bool any = false;
                for (auto const& t : rows[r]) {
                    unsigned v = t.first;
                    if (x[v] == 0) continue;
                    any = true;
                    if (groupOf[v] == UINT_MAX) continue;
                    for (unsigned u : groups[groupOf[v]])
                        if (u != v && fits(u) && cost[u] < least) from = v, to = u, least = cost[u];
                }
                if (!any || to == UINT_MAX) break;
                take(from, 0, 1);
                take(to, 1, -1);
            }
        }
        for (unsigned r : over)
            if (slack[r] < 0) return INFEASIBLE;
        return SUBOPTIMAL;
    }
};

TEST(SearchByBinSmoothing, MovesAsTheRuleOnRandomAssignments) {
    struct {
        char const* what;
        unsigned cases, variables, groups, rows, terms;
        bool oddCoefficients;  // negative, fractional and infinite ones now and then
        unsigned costs;        // distinct objective coefficients
        float room;            // right-hand side added per term: near what the chosen items need
    } const sizes[] = {
        {"small, whole coefficients", 3000, 8, 4, 3, 6, false, 4, 0},
        {"small, odd coefficients", 3000, 8, 4, 3, 6, true, 4, 0},
        {"large, long rows", 60, 400, 120, 8, 300, false, 4, 0},
        {"large, odd coefficients", 60, 400, 120, 8, 300, true, 4, 0},
        // Many moves per row, whose targets change cost while their items stay the cheapest to move.
        {"large, rows near their load", 200, 400, 120, 8, 300, false, 1000, 0.9f},
    };
    uint64_t state = 0x2545f4914f6cdd1dULL;
    auto next = [&](unsigned n) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return unsigned(state % n);
    };
    for (auto const& size : sizes) {
        for (unsigned c = 0; c < size.cases; ++c) {
            SCOPED_TRACE(std::string(size.what) + ", case " + std::to_string(c));
            KnapsackModel k;
            unsigned const n = 1 + next(size.variables);
            std::vector<unsigned> vars;
            // Few distinct costs, so that ties are common; some variables have no objective term.
            for (unsigned j = 0; j < n; ++j) vars.push_back(k.var(float(next(size.costs)), next(6) != 0));
            unsigned const numRows = 1 + next(size.rows);
            bool const infinite = next(5) == 0;
            for (unsigned r = 0; r < numRows; ++r) {
                std::vector<std::pair<unsigned, float>> terms;
                for (unsigned t = next(size.terms + 1); t > 0; --t) {
                    float coef = float(1 + next(3));
                    if (size.oddCoefficients) {
                        unsigned odd = next(12);
                        if (odd <= 3) coef = -1;
                        if (odd == 4) coef = 0.5f;
                        if (odd == 5 && infinite) coef = INFINITY;
                    }
                    terms.emplace_back(vars[next(n)], coef);
                }
                k.row(terms, float(next(6)) - 1 + size.room * float(terms.size()));
            }
            // Groups may share members and repeat one; some variables are in none.
            for (unsigned g = 1 + next(size.groups); g > 0; --g) {
                std::vector<unsigned> members;
                for (unsigned m = 1 + next(6); m > 0; --m) members.push_back(vars[next(n)]);
                k.group(members);
            }
            k.finish();
            Solver solver(&k.model);
            solver.prepare();
            for (float& v : k.model.variableSolutions()) v = float(next(2));
            solver.computeSlackness();

            SmoothingByTheRule rule(solver, k.model);
            SolverProperty const expected = rule.run();
            SearchByBinSmoothing<float, float> smooth(&solver);
            ASSERT_EQ(smooth(nullptr), expected);
            ASSERT_EQ(k.model.variableSolutions(), rule.x);
            for (unsigned r = 0; r < solver.numRows(); ++r) {
                float const got = solver.slackness(r), want = rule.slack[r];
                ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
                    << r << ": " << got << " " << want;
            }
        }
    }
}

TEST(SearchByCombinedStrategy, SmoothsWhatTheAdjustingLeftInfeasible) {
    KnapsackModel k;
    unsigned a = k.var(0), a2 = k.var(10);
    k.row({{a, 1}}, 0);
    k.group({a, a2});
    k.finish();
    Solver solver(&k.model);
    // Two iterations keep a; the two adjusting passes run none (iterations 2 to 1 and 3 to 2); smoothing
    // moves a to a2.
    solver.setMaxIterations(2);
    SearchByCombinedStrategy<float, float> combined(&solver, 0.1f);
    EXPECT_EQ(solveWith(solver, combined), SUBOPTIMAL);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a2}));
    EXPECT_EQ(solver.iteration(), 3u);

    // Rows nothing can repair stay infeasible under both strategies.
    TenRows t(false);
    Solver stuck(&t.k.model);
    stuck.setMaxIterations(50);
    SearchByCombinedStrategy<float, float> both(&stuck, 0.1f);
    EXPECT_EQ(solveWith(stuck, both), INFEASIBLE);
    EXPECT_EQ(t.k.chosen(), t.x);
}

}  // namespace
}  // namespace solvers
}  // namespace brindle
