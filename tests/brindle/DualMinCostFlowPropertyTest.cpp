// Random small LPs of difference constraints solved by each flow algorithm, against a brute-force answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/solvers/DualMinCostFlow.h"
#include "tests/support/CaseName.h"

namespace brindle {
namespace solvers {
namespace {

typedef LinearModel<long, long> Model;

/// x_u - x_v >= c (sense '>') or <= c (sense '<').
struct Difference {
    unsigned u, v;
    long c;
    char sense;
};

// Lp: lb, ub and objective each hold one entry per variable, so size() reads the count from lb; a
// bound equal to LONG_MIN or LONG_MAX means that side is open.
struct Lp {
    std::vector<long> lb, ub;  // LONG_MIN / LONG_MAX: none
    std::vector<Difference> constraints;
    std::vector<long> objective;  // one coefficient per variable

    std::size_t size() const { return lb.size(); }

    // Checks every bound first and then every difference; any sense other than '>' is read as <=.
    // x must hold at least size() values.
    bool holds(std::vector<long> const& x) const {
        for (std::size_t j = 0; j < size(); ++j)
            if (x[j] < lb[j] || x[j] > ub[j]) return false;
        for (Difference const& d : constraints)
            if (d.sense == '>' ? x[d.u] - x[d.v] < d.c : x[d.u] - x[d.v] > d.c) return false;
        return true;
    }

    // Starting the sum at 0L keeps the accumulation in long; the length of objective sets how many
    // terms are summed.
    long value(std::vector<long> const& x) const {
        return std::inner_product(objective.begin(), objective.end(), x.begin(), 0L);
    }

    // Gives a readable dump for failure messages, for example "x0 in [-inf, 2] coef 1; x0 - x1 >=
    // 3; ".
    std::string text() const {
        std::ostringstream os;
        for (std::size_t j = 0; j < size(); ++j) {
            os << "x" << j << " in [" << (lb[j] == LONG_MIN ? std::string("-inf") : std::to_string(lb[j]))
               << ", " << (ub[j] == LONG_MAX ? std::string("inf") : std::to_string(ub[j])) << "] coef "
               << objective[j] << "; ";
        }
        for (Difference const& d : constraints)
            os << "x" << d.u << " - x" << d.v << " " << d.sense << "= " << d.c << "; ";
        return os.str();
    }
};

// Draws 1 to 4 variables. Each bound is finite with chance one half and lies in [-3, 3], so lb can
// exceed ub. Constraints are drawn only when there are two or more variables, up to five of them,
// each between two distinct variables.
Lp randomLp(std::mt19937& rng) {
    std::uniform_int_distribution<int> numVars(1, 4), numConstraints(0, 5), small(-3, 3), coin(0, 1),
        coef(-2, 2);
    Lp lp;
    unsigned const n = static_cast<unsigned>(numVars(rng));
    for (unsigned j = 0; j < n; ++j) {
        lp.lb.push_back(coin(rng) ? small(rng) : LONG_MIN);
        lp.ub.push_back(coin(rng) ? small(rng) : LONG_MAX);
        lp.objective.push_back(coef(rng));
    }
    if (n > 1) {
        std::uniform_int_distribution<unsigned> var(0, n - 1);
        for (int k = numConstraints(rng); k > 0; --k) {
            unsigned const u = var(rng);
            // Redraws until v differs from u; this always ends because n > 1 here.
            unsigned v = var(rng);
            while (v == u) v = var(rng);
            lp.constraints.push_back({u, v, small(rng), coin(rng) ? '>' : '<'});
        }
    }
    return lp;
}

// optimum means something only when status is OPTIMAL; the other outcomes leave it at 0.
struct Answer {
    SolverProperty status;
    long optimum;
};

/// The integer optimum by enumeration. Difference constraints with bounds form a totally unimodular system,
/// so a feasible LP has an integer vertex (after pinning one variable of each component without any bound,
/// which shifts freely), every coordinate of which is a bound or 0 plus at most n - 1 right-hand sides; an
/// unbounded one has a falling direction in {-1, 0, 1}^n.
Answer bruteForce(Lp const& lp) {
    std::size_t const n = lp.size();
    long reach = 0, step = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (lp.lb[j] != LONG_MIN) reach = std::max(reach, std::labs(lp.lb[j]));
        if (lp.ub[j] != LONG_MAX) reach = std::max(reach, std::labs(lp.ub[j]));
    }
    for (Difference const& d : lp.constraints) step = std::max(step, std::labs(d.c));
    // Bounds the search box: with bounds and right-hand sides up to 3 and n = 4, radius = 3 + 3 *
    // 3 = 12.
    long const radius = reach + static_cast<long>(n - 1) * step;

    std::vector<std::size_t> component(n);
    std::iota(component.begin(), component.end(), 0);
    // Union-find over variables joined by constraints; find compresses the path as it returns.
    std::function<std::size_t(std::size_t)> find = [&](std::size_t j) {
        return component[j] == j ? j : component[j] = find(component[j]);
    };
    for (Difference const& d : lp.constraints) component[find(d.u)] = find(d.v);
    std::vector<bool> anchored(n, false);
    // Marks the root of each component in which any variable has a finite bound.
    for (std::size_t j = 0; j < n; ++j)
        if (lp.lb[j] != LONG_MIN || lp.ub[j] != LONG_MAX) anchored[find(j)] = true;
    std::vector<long> low(n), high(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Only the root of an unanchored component is fixed at 0; the rest of that component keeps
        // the box around it, since the whole component can shift freely.
        bool const pinned = find(j) == j && !anchored[j];
        low[j] = pinned ? 0 : std::max(-radius, lp.lb[j]);
        high[j] = pinned ? 0 : std::min(radius, lp.ub[j]);
    }

    bool feasible = false;
    long best = LONG_MAX;
    std::vector<long> x(n);
    // Depth-first enumeration of the box in index order. A constraint is tested when its larger
    // index is assigned, because both ends are set by then, and failing branches are pruned.
    std::function<void(std::size_t)> walk = [&](std::size_t j) {
        if (j == n) {
            if (!lp.holds(x)) return;
            feasible = true;
            best = std::min(best, lp.value(x));
            return;
        }
        for (x[j] = low[j]; x[j] <= high[j]; ++x[j]) {
            bool ok = true;
            for (Difference const& d : lp.constraints) {
                if (std::max(d.u, d.v) != j) continue;
                long const diff = x[d.u] - x[d.v];
                if (d.sense == '>' ? diff < d.c : diff > d.c) ok = false;
            }
            if (ok) walk(j + 1);
        }
    };
    walk(0);
    // No point in the box means no feasible point at all, by the vertex argument above.
    if (!feasible) return {INFEASIBLE, 0};

    // Walks every direction in {-1, 0, 1}^n as a base-3 counter starting at all -1, which gives
    // 3^n directions and at most 81.
    std::vector<int> dir(n, -1);
    for (;;) {
        bool ray = true;
        long slope = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // A ray may not move down from a finite lower bound or up from a finite upper one, and
            // it must keep every difference constraint's direction.
            if ((lp.lb[j] != LONG_MIN && dir[j] < 0) || (lp.ub[j] != LONG_MAX && dir[j] > 0)) ray = false;
            slope += lp.objective[j] * dir[j];
        }
        for (Difference const& d : lp.constraints) {
            int const diff = dir[d.u] - dir[d.v];
            if (d.sense == '>' ? diff < 0 : diff > 0) ray = false;
        }
        // The ray test runs only once a feasible point exists, so a strictly falling ray means
        // UNBOUNDED rather than INFEASIBLE.
        if (ray && slope < 0) return {UNBOUNDED, 0};
        std::size_t j = 0;
        while (j < n && dir[j] == 1) dir[j++] = -1;
        if (j == n) break;
        ++dir[j];
    }
    return {OPTIMAL, best};
}

void buildModel(Lp const& lp, Model& model) {
    // Variables are added in order, so Variable<long>(j) is the LP's variable j.
    for (std::size_t j = 0; j < lp.size(); ++j) model.addVariable(lp.lb[j], lp.ub[j], CONTINUOUS, "");
    for (std::size_t k = 0; k < lp.constraints.size(); ++k) {
        Difference const& d = lp.constraints[k];
        Model::expression_type expr;
        // Either term first: the solver must find the positive one.
        expr.terms().emplace_back(Variable<long>(k % 2 ? d.v : d.u), k % 2 ? -1 : 1);
        expr.terms().emplace_back(Variable<long>(k % 2 ? d.u : d.v), k % 2 ? 1 : -1);
        model.emplaceConstraint(expr, d.sense, d.c, "");
    }
    Model::expression_type objective;
    for (std::size_t j = 0; j < lp.size(); ++j)
        objective.terms().emplace_back(Variable<long>(j), lp.objective[j]);
    model.emplaceObjective(objective);
}

/// Capacities, conservation against the supplies and the total cost, recomputed from the flow.
::testing::AssertionResult flowIsConsistent(DualMinCostFlow<long, long> const& dual) {
    lemon::SmartDigraph const& g = dual.graph();
    // Sized by the largest node id because the ids index it; each entry ends as outflow minus
    // inflow and is compared with that node's supply.
    std::vector<long> balance(static_cast<std::size_t>(g.maxNodeId() + 1), 0);
    long cost = 0;
    for (lemon::SmartDigraph::ArcIt a(g); a != lemon::INVALID; ++a) {
        long const f = dual.flowMap()[a];
        if (f < 0 || f > dual.capacityMap()[a])
            return ::testing::AssertionFailure() << "flow beyond capacity";
        balance[g.id(g.source(a))] += f;
        balance[g.id(g.target(a))] -= f;
        cost += f * dual.costMap()[a];
    }
    for (lemon::SmartDigraph::NodeIt v(g); v != lemon::INVALID; ++v)
        if (balance[g.id(v)] != dual.supplyMap()[v])
            return ::testing::AssertionFailure() << "flow not conserved";
    if (cost != dual.totalFlowCost())
        return ::testing::AssertionFailure() << "total cost " << dual.totalFlowCost();
    return ::testing::AssertionSuccess();
}

// make returns a new solver that the caller owns; the test wraps it in a unique_ptr.
struct AlgorithmCase {
    char const* name;
    std::function<MinCostFlowSolver<long, long>*()> make;
};

// Lets gtest print a parameter by its name.
void PrintTo(AlgorithmCase const& c, std::ostream* os) {
    *os << c.name;
}

class RandomLps : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(RandomLps, MatchBruteForce) {
    std::unique_ptr<MinCostFlowSolver<long, long>> algorithm(GetParam().make());
    // The fixed seed makes all 400 trials the same on each run; one algorithm object is reused
    // across trials, while the model and the dual are new for each.
    std::mt19937 rng(20240613);
    int seen[9] = {};
    for (int trial = 0; trial < 400; ++trial) {
        Lp const lp = randomLp(rng);
        Answer const expected = bruteForce(lp);
        // seen is indexed by the status value itself.
        ++seen[expected.status];
        Model model;
        buildModel(lp, model);
        DualMinCostFlow<long, long> dual(&model);
        SolverProperty const status = dual.solve(algorithm.get());
        ASSERT_EQ(status, expected.status) << "trial " << trial << ": " << lp.text();
        std::vector<long> const& x = model.variableSolutions();
        if (status == OPTIMAL) {
            ASSERT_TRUE(lp.holds(x)) << "trial " << trial << ": " << lp.text();
            ASSERT_EQ(lp.value(x), expected.optimum) << "trial " << trial << ": " << lp.text();
            ASSERT_EQ(model.evaluateObjective(), expected.optimum);
            ASSERT_TRUE(flowIsConsistent(dual)) << "trial " << trial << ": " << lp.text();
            // The flow's cost is the dual objective, equal to the LP optimum.
            ASSERT_EQ(dual.constant() - dual.totalFlowCost(), expected.optimum) << "trial " << trial;
        } else if (status == UNBOUNDED) {
            // For an unbounded LP the solver must still leave the values at a feasible point.
            ASSERT_TRUE(lp.holds(x)) << "feasible point, trial " << trial << ": " << lp.text();
        }
    }
    // The mix covers every answer.
    EXPECT_GT(seen[OPTIMAL], 100);
    EXPECT_GT(seen[INFEASIBLE], 20);
    EXPECT_GT(seen[UNBOUNDED], 20);
}

// One suite per algorithm; caseName turns the algorithm's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Lemon, RandomLps,
    ::testing::Values(AlgorithmCase{"NetworkSimplex", [] { return new NetworkSimplex<long, long>(); }},
                      AlgorithmCase{"CostScaling", [] { return new CostScaling<long, long>(); }},
                      AlgorithmCase{"CapacityScaling", [] { return new CapacityScaling<long, long>(); }},
                      AlgorithmCase{"CycleCanceling", [] { return new CycleCanceling<long, long>(); }}),
    [](::testing::TestParamInfo<AlgorithmCase> const& info) {
        return vexa::test::caseName(info.param.name);
    });

}  // namespace
}  // namespace solvers
}  // namespace brindle
