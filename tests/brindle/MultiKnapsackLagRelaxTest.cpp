// The Lagrangian multiple-knapsack solver on small assignment problems worked by hand.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "brindle/solvers/MultiKnapsackLagRelax.h"
#include "tests/brindle/KnapsackModel.h"

namespace brindle {
namespace solvers {
namespace {

using test::KnapsackModel;
typedef MultiKnapsackLagRelax<float, float> Solver;

/// The identity scaler and the default step rule, as region assignment solves.
SolverProperty solveUnscaled(Solver& solver, FeasibleSearcher<float, float>* searcher = nullptr) {
    SubGradientDescent<float> updater(1, 1);
    ProblemScaler<float, float> identity;
    FeasibleSearcher<float, float> none(&solver);
    return solver.solve(&updater, &identity, searcher ? searcher : &none);
}

/// Groups A = (a1, a2), B = (b1, b2), the row a1 + b1 <= 1, costs 0, 2, 0, 1.
struct TwoGroups {
    KnapsackModel k;
    unsigned a1, a2, b1, b2;
    TwoGroups() {
        a1 = k.var(0);
        a2 = k.var(2);
        b1 = k.var(0);
        b2 = k.var(1);
        k.group({a1, a2});
        k.group({b1, b2});
        k.row({{a1, 1}, {b1, 1}}, 1);
        k.finish();
    }
};

TEST(MultiKnapsackLagRelax, WorkedCaseReachesTheOptimumInThreeIterations) {
    TwoGroups t;
    Solver solver(&t.k.model);
    solver.setMaxIterations(50);
    EXPECT_EQ(solveUnscaled(solver), OPTIMAL);
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a1, t.b2}));
    // Iterations 0 and 1 took a1 and b1 and raised the multiplier by 1 and then 0.5.
    EXPECT_EQ(solver.iteration(), 2u);
    EXPECT_FLOAT_EQ(solver.lagMultiplier(0), 1.5f);
    EXPECT_FLOAT_EQ(solver.objCoef(t.a1), 1.5f);
    EXPECT_FLOAT_EQ(solver.objCoef(t.b1), 1.5f);
    EXPECT_FLOAT_EQ(solver.objCoef(t.b2), 1.0f);
    EXPECT_FLOAT_EQ(solver.bestObjective(), 1.0f);
    EXPECT_FLOAT_EQ(solver.slackness(0), 0.0f);
}

TEST(MultiKnapsackLagRelax, IterationsStepByStep) {
    TwoGroups t;
    Solver solver(&t.k.model);
    SubGradientDescent<float> updater(1, 1);
    solver.prepare();
    // The last iteration of a run moves no multiplier.
    EXPECT_EQ(solver.solveSubproblems(&updater, 0, 1), INFEASIBLE);
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a1, t.b1}));
    EXPECT_FLOAT_EQ(solver.slackness(0), -1.0f);
    EXPECT_FLOAT_EQ(solver.lagMultiplier(0), 0.0f);
    EXPECT_EQ(solver.solveSubproblems(&updater, 0, 2), INFEASIBLE);
    // b1 and b2 tie at 1: the first member of the group wins.
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a1, t.b1}));
    EXPECT_FLOAT_EQ(solver.lagMultiplier(0), 1.0f);
    EXPECT_FLOAT_EQ(solver.objCoef(t.b1), 1.0f);
}

TEST(MultiKnapsackLagRelax, WithoutKnapsackRowsTheCheapestMembersAreOptimalAtOnce) {
    KnapsackModel k;
    unsigned a = k.var(3), b = k.var(1), c = k.var(1), d = k.var(0), e = k.var(5);
    k.group({a, b, c});  // b and c tie: b comes first
    k.group({e, d});
    k.finish();
    Solver solver(&k.model);
    EXPECT_EQ(solveUnscaled(solver), OPTIMAL);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{b, d}));
    EXPECT_EQ(solver.iteration(), 0u);
    EXPECT_EQ(solver.numRows(), 0u);
    EXPECT_EQ(solver.numGroups(), 2u);
}

TEST(MultiKnapsackLagRelax, AGreaterRowIsSolvedAsTheNegatedLessRowAndStaysSo) {
    // -b1 - a1 >= -1 is the row of the worked case.
    TwoGroups t;
    KnapsackModel& k = t.k;
    unsigned const a1 = t.a1, b2 = t.b2, b1 = t.b1, r = 2;
    LinearConstraint<float>& row = k.model.constraints()[r];
    row.expression().terms() = {{Variable<float>(b1), -1.0f}, {Variable<float>(a1), -1.0f}};
    row.setRhs(-1);
    row.setSense('>');
    Solver solver(&k.model);
    EXPECT_EQ(solveUnscaled(solver), OPTIMAL);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a1, b2}));
    LinearConstraint<float> const& c = k.model.constraints()[r];
    EXPECT_EQ(c.sense(), '<');
    EXPECT_FLOAT_EQ(c.rhs(), 1.0f);
    // Simplified too: sorted by variable.
    ASSERT_EQ(c.expression().terms().size(), 2u);
    EXPECT_EQ(c.expression().terms()[0].variable().id(), a1);
    EXPECT_FLOAT_EQ(c.expression().terms()[0].coef(), 1.0f);
    EXPECT_EQ(c.expression().terms()[1].variable().id(), b1);
}

/// Group (a, b) with costs 0 and 1 and the row 2a <= 1: the multiplier swings the choice between a (overfull)
/// and b (feasible, but with slack and a positive multiplier, so never proven optimal).
struct Swinging {
    KnapsackModel k;
    unsigned a, b;
    Swinging() {
        a = k.var(0);
        b = k.var(1);
        k.group({a, b});
        k.row({{a, 2}}, 1);
        k.finish();
    }
};

TEST(MultiKnapsackLagRelax, AnEarlierFeasibleAssignmentIsReturnedAsSuboptimal) {
    Swinging t;
    Solver solver(&t.k.model);
    // Iterations 0 (a), 1 (b, feasible) and 2 (a again: the run ends infeasible).
    solver.setMaxIterations(3);
    EXPECT_EQ(solveUnscaled(solver), SUBOPTIMAL);
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.b}));
    EXPECT_FLOAT_EQ(solver.bestObjective(), 1.0f);
    EXPECT_FLOAT_EQ(solver.slackness(0), -1.0f);  // of the last iteration, a
    // Ending on a feasible iteration that is not provably optimal gives the same status.
    Swinging u;
    Solver second(&u.k.model);
    second.setMaxIterations(2);
    EXPECT_EQ(solveUnscaled(second), SUBOPTIMAL);
    EXPECT_EQ(u.k.chosen(), (std::vector<unsigned>{u.b}));
}

TEST(MultiKnapsackLagRelax, NoFeasibleAssignmentAnywhereIsInfeasible) {
    KnapsackModel k;
    unsigned a = k.var(1), b = k.var(2);
    k.group({a});
    k.group({b});
    k.row({{a, 1}, {b, 1}}, 1);
    k.finish();
    Solver solver(&k.model);
    solver.setMaxIterations(10);
    EXPECT_EQ(solveUnscaled(solver), INFEASIBLE);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a, b}));
    EXPECT_EQ(solver.bestObjective(), FLT_MAX);
    EXPECT_EQ(solver.iteration(), 9u);
}

TEST(MultiKnapsackLagRelax, AStartSolutionIsTheAssignmentOfIterationZero) {
    TwoGroups t;
    t.k.model.variableSolutions() = {0, 1, 0, 1};  // a2 and b2: feasible, costlier
    Solver solver(&t.k.model);
    solver.setUseStartSolution(true);
    EXPECT_EQ(solveUnscaled(solver), OPTIMAL);
    EXPECT_EQ(t.k.chosen(), (std::vector<unsigned>{t.a2, t.b2}));
    EXPECT_FLOAT_EQ(solver.bestObjective(), 3.0f);
}

TEST(MultiKnapsackLagRelax, AnEmptyRunOfIterationsDoesNoWork) {
    TwoGroups t;
    Solver solver(&t.k.model);
    SubGradientDescent<float> updater(1, 1);
    t.k.model.variableSolutions() = {1, 1, 1, 1};
    EXPECT_EQ(solver.solveSubproblems(&updater, 7, 7), INFEASIBLE);
    EXPECT_EQ(solver.iteration(), 7u);
    EXPECT_EQ(solver.solveSubproblems(&updater, 9, 3), INFEASIBLE);
    EXPECT_EQ(solver.iteration(), 9u);
    EXPECT_EQ(t.k.model.variableSolutions(), (std::vector<float>{1, 1, 1, 1}));
}

TEST(MultiKnapsackLagRelax, FixedVariablesAndVariablesInNoGroup) {
    KnapsackModel k;
    unsigned a = k.var(1), b = k.var(2), loose = k.var(-5);
    unsigned fixed = k.model.addVariable(1, 1, INTEGER, "fixed").id();
    k.group({a, b});
    k.finish();
    Solver solver(&k.model);
    solver.prepare();
    // Equal bounds give the value until the relaxation is first solved.
    EXPECT_EQ(k.value(fixed), 1.0f);
    solver.solveLag();
    EXPECT_EQ(k.value(fixed), 0.0f);
    // A variable in no group is never chosen, however cheap.
    EXPECT_EQ(k.value(loose), 0.0f);
    EXPECT_EQ(k.chosen(), (std::vector<unsigned>{a}));
}

TEST(MultiKnapsackLagRelax, RowsComeBeforeGroupsByATwoEndedPartition) {
    struct {
        std::vector<char> senses;
        std::vector<unsigned> order;
    } const cases[] = {
        {{'=', '<', '=', '<'}, {3, 1, 2, 0}},
        {{'<', '>', '=', '='}, {0, 1, 2, 3}},
        {{'=', '='}, {0, 1}},
        {{'<'}, {0}},
        {{}, {}},
    };
    for (auto const& c : cases) {
        KnapsackModel k;
        unsigned v = k.var(1);
        for (char s : c.senses) k.row({{v, 1}}, 1, s);
        k.finish();
        Solver solver(&k.model);
        solver.prepare();
        EXPECT_EQ(solver.constraintOrder(), c.order);
        EXPECT_EQ(solver.numRows() + solver.numGroups(), c.senses.size());
    }
}

TEST(MultiKnapsackLagRelax, TheMatrixHoldsTheSimplifiedRowsFromIndexOne) {
    KnapsackModel k;
    unsigned a = k.var(0), b = k.var(0), c = k.var(0);
    k.row({{c, 2}, {a, 1}, {c, 1}}, 4);
    k.row({{b, 0}}, 1);  // simplifies to no terms
    k.row({{b, 5}, {a, 7}}, 9);
    k.group({a, b, c});
    k.finish();
    Solver solver(&k.model);
    solver.prepare();
    MatrixCSR<float, int, 1> const& m = solver.constrMatrix();
    ASSERT_EQ(m.numRows, 3);
    EXPECT_EQ(m.numColumns, 3);
    EXPECT_EQ(m.numElements, 4);
    EXPECT_EQ(std::vector<int>(m.rowStarts, m.rowStarts + 4), (std::vector<int>{1, 3, 3, 5}));
    EXPECT_EQ(std::vector<int>(m.colIndices, m.colIndices + 4), (std::vector<int>{1, 3, 1, 2}));
    EXPECT_EQ(std::vector<float>(m.values, m.values + 4), (std::vector<float>{1, 3, 7, 5}));
}

TEST(MultiKnapsackLagRelax, StepsShrinkWithTheIterationAndMultipliersStayNonNegative) {
    SubGradientDescent<float> rule(1, 1);
    EXPECT_FLOAT_EQ(rule(0, 0.0f, -2.0f), 2.0f);  // step 1
    EXPECT_FLOAT_EQ(rule(3, 1.0f, 2.0f), 0.5f);   // step 1/4
    EXPECT_FLOAT_EQ(rule(3, 0.1f, 2.0f), 0.0f);   // clipped at 0
    EXPECT_FLOAT_EQ(rule(3, NAN, 1.0f), 0.0f);    // not a number becomes 0
    SubGradientDescent<float> half(2, 0.5f);
    EXPECT_FLOAT_EQ(half(1, 0.0f, -1.0f), 0.125f);  // 0.5 * 2^-2
    float slack[] = {-1, 3, 0}, mult[] = {0, 1, 2}, out[3];
    rule(1, 3, slack, mult, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.5f, 0.0f, 2.0f}));
}

/// Multiplies every factor by -2: '<' rows turn into '>' rows while scaled.
struct NegatingScaler : ProblemScaler<float, float> {
    using ProblemScaler<float, float>::operator();
    float operator()(LinearExpression<float> const&) const override { return -2.0f; }
};

TEST(MultiKnapsackLagRelax, ScalingIsUndoneAfterTheSolve) {
    L2NormScaler<float, float> l2;
    LinearExpression<float> e;
    e.terms().emplace_back(Variable<float>(0), 3.0f);
    e.terms().emplace_back(Variable<float>(1), 4.0f);
    EXPECT_FLOAT_EQ(l2(e), std::sqrt(12.5f));
    EXPECT_FLOAT_EQ(l2(LinearConstraint<float>(e, '<', 1)), std::sqrt(12.5f));
    EXPECT_FLOAT_EQ(l2(LinearExpression<float>()), 1.0f);

    TwoGroups t;
    Solver solver(&t.k.model);
    NegatingScaler negating;
    solver.scale(&negating);
    LinearConstraint<float> const& row = t.k.model.constraints()[2];
    EXPECT_EQ(row.sense(), '>');
    EXPECT_FLOAT_EQ(row.rhs(), -0.5f);
    EXPECT_EQ(t.k.model.constraints()[0].sense(), '=');
    EXPECT_FLOAT_EQ(t.k.model.objective().terms()[1].coef(), -1.0f);
    solver.unscale();
    EXPECT_EQ(row.sense(), '<');
    EXPECT_FLOAT_EQ(row.rhs(), 1.0f);
    EXPECT_FLOAT_EQ(t.k.model.objective().terms()[1].coef(), 2.0f);

    // The default scaler, updater and searcher solve the worked case too, and leave the model as it was.
    TwoGroups d;
    Solver byDefault(&d.k.model);
    byDefault.setMaxIterations(50);
    SolverProperty s = byDefault.solve(nullptr, nullptr, nullptr);
    EXPECT_TRUE(s == OPTIMAL || s == SUBOPTIMAL) << s;
    EXPECT_EQ(d.k.chosen(), (std::vector<unsigned>{d.a1, d.b2}));
    EXPECT_FLOAT_EQ(d.k.model.constraints()[2].rhs(), 1.0f);
    EXPECT_FLOAT_EQ(d.k.model.objective().terms()[1].coef(), 2.0f);
}

TEST(MultiKnapsackLagRelax, AVariableBeyondTheModelIsOutOfRange) {
    KnapsackModel k;
    unsigned a = k.var(1);
    k.group({a, 7});
    k.finish();
    Solver solver(&k.model);
    EXPECT_THROW(solveUnscaled(solver), std::out_of_range);
}

}  // namespace
}  // namespace solvers
}  // namespace brindle
