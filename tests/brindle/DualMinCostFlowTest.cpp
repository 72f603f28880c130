/*
 * Unit tests of DualMinCostFlow on small LinearModels. They check the graph it builds from them
 * (nodes, arcs with cost and capacity, supplies, constant and the two big-M values), that
 * constraints which are not of difference form end the process with a message, and, for each of
 * four flow algorithms, that statuses and optima match the LP's. Constraints go in through
 * emplaceConstraint, except for putConstraint, which writes them as given. arcs and supplies take
 * snapshots of the graph in id order so that they can be compared with literal vectors.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/DualMinCostFlow.h"
#include "tests/support/Benchmarks.h"
#include "tests/support/CaseName.h"
#include "tests/support/RowLp.h"
#include "vexa/platform/BookshelfReader.h"

namespace brindle {
namespace solvers {
namespace {

typedef LinearModel<long, long> Model;
typedef DualMinCostFlow<long, long> Dual;
typedef lemon::SmartDigraph Graph;

// These limits mean that a variable has no bound on that side.
long const kNoLower = LONG_MIN;
long const kNoUpper = LONG_MAX;

// Each term pairs a variable index with a coefficient.
void addConstraint(Model& model, std::vector<std::pair<unsigned, long>> const& terms, char sense, long rhs) {
    Model::expression_type expr;
    for (auto const& t : terms) expr.terms().emplace_back(Variable<long>(t.first), t.second);
    model.emplaceConstraint(expr, sense, rhs, "");
}

void setObjective(Model& model, std::vector<std::pair<unsigned, long>> const& terms) {
    Model::expression_type expr;
    for (auto const& t : terms) expr.terms().emplace_back(Variable<long>(t.first), t.second);
    model.emplaceObjective(expr);
}

/// A constraint placed in the model as it stands, past emplaceConstraint's simplification.
void putConstraint(Model& model, std::vector<std::pair<unsigned, long>> const& terms, char sense, long rhs) {
    model.resizeConstraints(static_cast<unsigned>(model.constraints().size() + 1));
    LinearConstraint<long>& c = model.constraints().back();
    for (auto const& t : terms) c.expression().terms().emplace_back(Variable<long>(t.first), t.second);
    c.setSense(sense);
    c.setRhs(rhs);
}

struct ArcInfo {
    int source, target;
    long cost, capacity;
    // Field-wise equality lets EXPECT_EQ compare whole vectors of arcs; operator<< below prints
    // them on a mismatch.
    bool operator==(ArcInfo const& o) const {
        return source == o.source && target == o.target && cost == o.cost && capacity == o.capacity;
    }
};

std::ostream& operator<<(std::ostream& os, ArcInfo const& a) {
    return os << a.source << "->" << a.target << " cost " << a.cost << " cap " << a.capacity;
}

// Visits every id up to maxArcId, so the result is in id order, the order of the expected
// literals.
std::vector<ArcInfo> arcs(Dual const& dual) {
    std::vector<ArcInfo> out;
    Graph const& g = dual.graph();
    for (int id = 0; id <= g.maxArcId(); ++id) {
        Graph::Arc a = g.arcFromId(id);
        out.push_back({g.id(g.source(a)), g.id(g.target(a)), dual.costMap()[a], dual.capacityMap()[a]});
    }
    return out;
}

// Same walk over node ids for the supply of each node.
std::vector<long> supplies(Dual const& dual) {
    std::vector<long> out;
    for (int id = 0; id <= dual.graph().maxNodeId(); ++id)
        out.push_back(dual.supplyMap()[dual.graph().nodeFromId(id)]);
    return out;
}

TEST(DualMinCostFlow, ModelWithoutVariablesIsOptimalAtOnce) {
    Model model;
    Dual dual(&model);
    EXPECT_EQ(dual.solve(), OPTIMAL);  // the default algorithm it makes is released (a leak fails the build)
    EXPECT_EQ(countNodes(dual.graph()), 0);
    EXPECT_EQ(dual.diffBigM(), LONG_MAX);
}

// Setting diffBigM by hand before prepare fixes the capacities, and prepare derives boundBigM as
// twice it. The constant checked at the end is 6, which is 3 times 2.
TEST(DualMinCostFlow, LowerBoundExampleGraph) {
    // x in [3, 10], objective x, with the constraint arcs' capacity set to 1 (the bounds' then is 2).
    Model model;
    model.addVariable(3, 10, CONTINUOUS, "x");
    setObjective(model, {{0, 1}});
    Dual dual(&model);
    dual.setDiffBigM(1);
    dual.prepare();
    EXPECT_EQ(dual.boundBigM(), 2);
    dual.buildGraph();
    EXPECT_EQ(countNodes(dual.graph()), 2);
    EXPECT_EQ(arcs(dual), (std::vector<ArcInfo>{{1, 0, 3, 2}, {1, 0, 10, 2}}));
    EXPECT_EQ(supplies(dual), (std::vector<long>{1 - 2, -1 + 2}));
    EXPECT_EQ(dual.constant(), 6);
}

TEST(DualMinCostFlow, BigMExceedsTheLargestSupplySide) {
    struct Case {
        std::vector<std::pair<unsigned, long>> objective;
        long diffBigM;
    };
    // diffBigM is one more than the larger of the sum of the positive coefficients and the
    // magnitude of the negative sum: {3, -5} gives 5 + 1 = 6, and an empty objective gives 1.
    // boundBigM is twice that in each case.
    Case const cases[] = {{{{0, 1}}, 2}, {{{0, 3}, {1, -5}}, 6}, {{{0, -1}}, 2}, {{}, 1}};
    for (Case const& c : cases) {
        Model model;
        model.addVariable(0, 10, CONTINUOUS, "x");
        model.addVariable(0, 10, CONTINUOUS, "y");
        setObjective(model, c.objective);
        Dual dual(&model);
        dual.prepare();
        EXPECT_EQ(dual.diffBigM(), c.diffBigM);
        EXPECT_EQ(dual.boundBigM(), 2 * c.diffBigM);
        EXPECT_EQ(dual.constant(), 0);
    }
}

TEST(DualMinCostFlow, LessOrEqualConstraintIsRewrittenInTheModel) {
    Model model;
    model.addVariable(kNoLower, kNoUpper, CONTINUOUS, "x");
    model.addVariable(kNoLower, kNoUpper, CONTINUOUS, "y");
    addConstraint(model, {{0, 1}, {1, -1}}, '<', 4);
    addConstraint(model, {{1, -1}, {0, 1}}, '>', 2);  // x - y >= 2 with its terms the other way round
    Dual dual(&model);
    dual.prepare();
    dual.buildGraph();
    LinearConstraint<long> const& c = model.constraints()[0];
    // buildGraph negates the '<' constraint in place: x - y <= 4 becomes -x + y >= -4, as the
    // sense, the right-hand side and the coefficients show.
    EXPECT_EQ(c.sense(), '>');
    EXPECT_EQ(c.rhs(), -4);
    EXPECT_EQ(c.expression().terms()[0].coef(), -1);
    EXPECT_EQ(c.expression().terms()[1].coef(), 1);
    // No finite bound: no bound node. y - x >= -4 is the arc y -> x; x - y >= 2 the reversed arc y -> x.
    EXPECT_EQ(countNodes(dual.graph()), 2);
    EXPECT_EQ(arcs(dual), (std::vector<ArcInfo>{{1, 0, 4, 1}, {1, 0, 2, 1}}));
    EXPECT_EQ(supplies(dual), (std::vector<long>{-1, 1}));
    EXPECT_EQ(dual.constant(), 2);
}

TEST(DualMinCostFlow, WithoutBoundsTheValuesAreThePotentials) {
    Model model;
    model.addVariable(kNoLower, kNoUpper, CONTINUOUS, "x");
    model.addVariable(kNoLower, kNoUpper, CONTINUOUS, "y");
    addConstraint(model, {{0, 1}, {1, -1}}, '>', 3);
    setObjective(model, {{0, 1}, {1, -1}});
    Dual dual(&model);
    NetworkSimplex<long, long> algorithm;
    EXPECT_EQ(dual.solve(&algorithm), OPTIMAL);
    EXPECT_EQ(countNodes(dual.graph()), 2);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(model.variableSolutions()[k], dual.potentialMap()[dual.graph().nodeFromId(k)]);
    // Minimizing x - y under x - y >= 3 gives 3.
    EXPECT_EQ(model.evaluateObjective(), 3);
}

TEST(DualMinCostFlow, OnlyDifferenceConstraintsAreAccepted) {
    struct Case {
        std::vector<std::pair<unsigned, long>> terms;
        char sense;
        char const* report;
    };
    char const* const twoTerms =
        "DualMinCostFlow:[0-9]+: .*mapDiffConstraint2Graph.*Assertion "
        "`constr.expression\\(\\).terms\\(\\).size\\(\\) "
        "== 2' failed: only support differential constraints like xi - xj >= cij\n";
    // Three terms, one term and one variable twice all fail the two-term assertion. A coefficient
    // pair other than 1 and -1, or a sense other than '>' or '<', gets its own message.
    // putConstraint keeps emplaceConstraint from changing these cases first.
    Case const cases[] = {
        {{{0, 1}, {1, -1}, {2, 1}}, '>', twoTerms},
        {{{0, 1}}, '>', twoTerms},
        {{{1, 1}, {1, -1}}, '>', twoTerms},
        {{{0, 2}, {1, -3}},
         '>',
         "only support differential constraints like xi - xj >= cij, not coefficients 2 and -3 "
         "of constraint 0\n"},
        {{{0, 1}, {1, 1}}, '>', "not coefficients 1 and 1 of constraint 0\n"},
        {{{0, 1}, {1, -1}},
         '=',
         "only support differential constraints like xi - xj >= cij, not sense = of "
         "constraint 0\n"},
        {{{0, 1}, {1, -1}}, '?', "not sense \\? of constraint 0\n"},
    };
    for (Case const& c : cases) {
        Model model;
        for (int i = 0; i < 3; ++i) model.addVariable(0, 5, CONTINUOUS, "");
        putConstraint(model, c.terms, c.sense, 2);
        Dual dual(&model);
        EXPECT_DEATH(dual.solve(), c.report) << c.report;
    }
}

TEST(DualMinCostFlow, UnknownFlowStatusStops) {
    struct Probe : NetworkSimplex<long, long> {
        // Hands collect a problem type outside the ones it handles, so solve must stop with
        // "unknown status".
        SolverProperty operator()(dualsolver_type* dualsolver) override {
            algorithm_type alg(dualsolver->graph());
            return collect(alg, static_cast<algorithm_type::ProblemType>(3), dualsolver);
        }
    };
    Model model;
    model.addVariable(0, 1, CONTINUOUS, "x");
    Dual dual(&model);
    Probe probe;
    EXPECT_DEATH(dual.solve(&probe),
                 "DualMinCostFlow:[0-9]+: .*collect.*Assertion `0' failed: unknown status\n");
}

/// The four algorithms as the row placement configures them.
struct AlgorithmCase {
    char const* name;
    std::function<MinCostFlowSolver<long, long>*()> make;
};

void PrintTo(AlgorithmCase const& c, std::ostream* os) {
    *os << c.name;
}

// Each make returns a new solver that the caller owns.
std::vector<AlgorithmCase> const kAlgorithms = {
    {"NetworkSimplex", [] { return new NetworkSimplex<long, long>(); }},
    {"CostScaling", [] { return new CostScaling<long, long>(); }},
    {"CapacityScaling", [] { return new CapacityScaling<long, long>(); }},
    {"CycleCanceling", [] { return new CycleCanceling<long, long>(); }},
};

class Algorithm : public ::testing::TestWithParam<AlgorithmCase> {
protected:
    // Makes a new algorithm and a new dual for each call; the values stay in the model after both
    // are released.
    SolverProperty solve(Model& model) {
        std::unique_ptr<MinCostFlowSolver<long, long>> algorithm(GetParam().make());
        Dual dual(&model);
        return dual.solve(algorithm.get());
    }
};

TEST_P(Algorithm, ABindingConstraintIsKeptAtTheOptimum) {
    // min x, x - y >= 5: breaking the constraint by one unit saves exactly what a capacity equal to the
    // objective's sum would charge for it, so only a larger capacity keeps the optimum x = 5 unique.
    Model model;
    model.addVariable(0, 100, CONTINUOUS, "x");
    model.addVariable(0, 10, CONTINUOUS, "y");
    addConstraint(model, {{0, 1}, {1, -1}}, '>', 5);
    setObjective(model, {{0, 1}});
    EXPECT_EQ(solve(model), OPTIMAL);
    EXPECT_EQ(model.variableSolutions(), (std::vector<long>{5, 0}));
}

TEST_P(Algorithm, NegativeObjectiveReachesItsUpperBound) {
    Model model;
    model.addVariable(0, 10, CONTINUOUS, "x");
    setObjective(model, {{0, -1}});
    EXPECT_EQ(solve(model), OPTIMAL);
    // Minimizing -x drives x to its upper bound of 10.
    EXPECT_EQ(model.variableSolutions()[0], 10);
}

TEST_P(Algorithm, StatusIsTheLPs) {
    {
        Model infeasible;  // x - y >= 1 and y - x >= 1
        infeasible.addVariable(0, 9, CONTINUOUS, "x");
        infeasible.addVariable(0, 9, CONTINUOUS, "y");
        addConstraint(infeasible, {{0, 1}, {1, -1}}, '>', 1);
        // x - y <= -1 together with x - y >= 1 leaves no solution.
        addConstraint(infeasible, {{0, 1}, {1, -1}}, '<', -1);
        setObjective(infeasible, {{0, 1}, {1, 1}});
        EXPECT_EQ(solve(infeasible), INFEASIBLE);
    }
    {
        Model bounds;  // lower bound above the upper one
        bounds.addVariable(4, 3, CONTINUOUS, "x");
        EXPECT_EQ(solve(bounds), INFEASIBLE);
    }
    for (long sign : {1, -1}) {
        // Without any bound, every shift of a solution is one: an objective that does not sum to 0 falls
        // without end. The values are left at a feasible point.
        Model shifted;
        shifted.addVariable(kNoLower, kNoUpper, CONTINUOUS, "x");
        shifted.addVariable(kNoLower, kNoUpper, CONTINUOUS, "y");
        addConstraint(shifted, {{0, 1}, {1, -1}}, '>', 2);
        setObjective(shifted, {{0, sign}, {1, sign}});
        EXPECT_EQ(solve(shifted), UNBOUNDED) << sign;
        EXPECT_GE(shifted.variableSolutions()[0] - shifted.variableSolutions()[1], 2);
    }
    {
        Model open;  // min -x with x >= y >= 0
        open.addVariable(kNoLower, kNoUpper, CONTINUOUS, "x");
        open.addVariable(0, kNoUpper, CONTINUOUS, "y");
        addConstraint(open, {{0, 1}, {1, -1}}, '>', 0);
        setObjective(open, {{0, -1}});
        EXPECT_EQ(solve(open), UNBOUNDED);
        EXPECT_GE(open.variableSolutions()[0], open.variableSolutions()[1]);
        EXPECT_GE(open.variableSolutions()[1], 0);
    }
}

TEST_P(Algorithm, TwoRowWindowOfARealDesign) {
    VEXA_REQUIRE_BENCHMARK(aux, "ibm01_isu/ibm01.aux");
    vexa::PlaceDB db;
    vexa::readBookshelf(aux, db);
    // xh is the row span counted in sites: a width of 1000 with siteWidth 10 gives 100.
    long const xl = 0, xh = (db.rowBbox().xh() - db.rowBbox().xl()) / db.siteWidth(), maxMove = 16;
    auto rows = vexa::test::RowLp::designRows(db, vexa::test::RowLp::busiestRowPair(db), 2);
    // Shifts the cells of the two busiest rows with seed 7; the size check below makes sure the
    // instance is not trivial.
    vexa::test::RowLp::perturb(rows, xl, xh, maxMove, 7);
    vexa::test::RowLp lp(rows, xl, xh, maxMove);
    Model model;
    lp.build(model);
    ASSERT_GT(model.variableProperties().size(), 300u);
    std::unique_ptr<MinCostFlowSolver<long, long>> algorithm(GetParam().make());
    Dual dual(&model);
    ASSERT_EQ(dual.solve(algorithm.get()), OPTIMAL);
    EXPECT_TRUE(lp.legal(model.variableSolutions()));
    // The displacement pairs are tight at the optimum, so the objective is the cells' own displacement; the
    // flow's cost is the dual objective, equal to it at an optimum.
    EXPECT_EQ(model.evaluateObjective(), lp.displacement(model.variableSolutions()));
    EXPECT_EQ(dual.constant() - dual.totalFlowCost(), model.evaluateObjective());
    // The same optimum as network simplex reaches.
    Model reference;
    lp.build(reference);
    Dual referenceDual(&reference);
    NetworkSimplex<long, long> simplex;
    ASSERT_EQ(referenceDual.solve(&simplex), OPTIMAL);
    EXPECT_EQ(model.evaluateObjective(), reference.evaluateObjective());
}

// Runs every Algorithm test once for each entry of kAlgorithms.
INSTANTIATE_TEST_SUITE_P(Lemon, Algorithm, ::testing::ValuesIn(kAlgorithms),
                         [](::testing::TestParamInfo<AlgorithmCase> const& info) {
                             return vexa::test::caseName(info.param.name);
                         });

}  // namespace
}  // namespace solvers
}  // namespace brindle
