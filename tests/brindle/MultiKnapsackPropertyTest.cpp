// Random small assignment problems solved as region assignment solves them, checked against every assignment:
// what the solver reports feasible keeps every knapsack row and chooses one member of every group, and an
// optimum proven by the Lagrangian iterations is the brute-force one. Random models of every shape, run
// through the iterations beside a plain recomputation of each step, give the same numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/solvers/MultiKnapsackLagRelax.h"
#include "tests/brindle/KnapsackModel.h"
#include "tests/support/CaseName.h"

namespace brindle {
namespace solvers {
namespace {

using test::KnapsackModel;

/// Integer data, so that the checks are exact whatever the solver rounds.
struct Problem {
    std::vector<std::vector<unsigned>> groups;                // member variables
    std::vector<std::vector<std::pair<unsigned, int>>> rows;  // (variable, weight)
    std::vector<int> capacity;
    std::vector<int> cost;  // per variable

    bool feasible(std::vector<int> const& x) const {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            long sum = 0;
            for (auto const& t : rows[r]) sum += long(t.second) * x[t.first];
            if (sum > capacity[r]) return false;
        }
        return true;
    }
    long value(std::vector<int> const& x) const {
        long v = 0;
        for (std::size_t j = 0; j < cost.size(); ++j) v += long(cost[j]) * x[j];
        return v;
    }
    /// The least cost over all assignments, or LONG_MAX when none is feasible.
    long bruteForce() const {
        std::vector<std::size_t> pick(groups.size(), 0);
        long best = std::numeric_limits<long>::max();
        while (true) {
            std::vector<int> x(cost.size(), 0);
            for (std::size_t g = 0; g < groups.size(); ++g) x[groups[g][pick[g]]] = 1;
            if (feasible(x) && value(x) < best) best = value(x);
            std::size_t g = 0;
            while (g < groups.size() && ++pick[g] == groups[g].size()) pick[g++] = 0;
            if (g == groups.size()) return best;
        }
    }
    std::string text() const {
        std::ostringstream os;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            os << "group " << g << ":";
            for (unsigned v : groups[g]) os << " x" << v << "(" << cost[v] << ")";
            os << "; ";
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (auto const& t : rows[r]) os << t.second << "*x" << t.first << " ";
            os << "<= " << capacity[r] << "; ";
        }
        return os.str();
    }
};

/// Cells (groups of 1 to 3 candidate bins) and bins (rows): each candidate puts its cell's width in its bin.
Problem randomProblem(uint32_t seed) {
    uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
    auto next = [&](unsigned n) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return unsigned(state % n);
    };
    Problem p;
    unsigned numGroups = 1 + next(6), numRows = 1 + next(4);
    p.rows.resize(numRows);
    for (unsigned g = 0; g < numGroups; ++g) {
        int width = 1 + int(next(4));
        std::vector<unsigned> members;
        unsigned n = 1 + next(3);
        for (unsigned k = 0; k < n; ++k) {
            unsigned v = unsigned(p.cost.size());
            p.cost.push_back(int(next(10)));
            members.push_back(v);
            p.rows[next(numRows)].emplace_back(v, width);
            // Now and then a candidate that also spans a second bin.
            if (next(4) == 0) p.rows[next(numRows)].emplace_back(v, 1);
        }
        p.groups.push_back(members);
    }
    for (unsigned r = 0; r < numRows; ++r) p.capacity.push_back(int(next(9)));
    return p;
}

struct Setup {
    char const* what;
    bool l2Scaling;
};

void PrintTo(Setup const& c, std::ostream* os) {
    *os << c.what;
}

class RandomAssignments : public ::testing::TestWithParam<Setup> {};

TEST_P(RandomAssignments, FeasibleResultsHoldAndOptimaAreOptimal) {
    unsigned reported = 0, optimal = 0, infeasible = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Problem p = randomProblem(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + p.text());
        KnapsackModel k;
        for (int c : p.cost) k.var(float(c));
        for (auto const& row : p.rows) {
            std::vector<std::pair<unsigned, float>> terms;
            for (auto const& t : row) terms.emplace_back(t.first, float(t.second));
            k.row(terms, float(p.capacity[&row - &p.rows[0]]));
        }
        for (auto const& g : p.groups) k.group(g);
        k.finish();

        MultiKnapsackLagRelax<float, float> solver(&k.model);
        solver.setMaxIterations(50);
        SubGradientDescent<float> updater(1, 1);
        ProblemScaler<float, float> identity;
        L2NormScaler<float, float> l2;
        SearchByCombinedStrategy<float, float> searcher(&solver, 0.1f);
        SolverProperty status = solver.solve(
            &updater, GetParam().l2Scaling ? &l2 : static_cast<ProblemScaler<float, float>*>(&identity),
            &searcher);
        ASSERT_TRUE(status == OPTIMAL || status == SUBOPTIMAL || status == INFEASIBLE) << status;

        std::vector<int> x;
        for (float v : k.model.variableSolutions()) {
            ASSERT_TRUE(v == 0 || v == 1) << v;
            x.push_back(int(v));
        }
        // Every assignment, repaired or not, takes one member of each group.
        for (auto const& g : p.groups) {
            int n = 0;
            for (unsigned v : g) n += x[v];
            ASSERT_EQ(n, 1);
        }
        long best = p.bruteForce();
        if (status == INFEASIBLE) {
            ++infeasible;
            continue;
        }
        ++reported;
        ASSERT_TRUE(p.feasible(x));
        ASSERT_GE(p.value(x), best);
        // An optimum of the relaxation's own iterations is proven; one met during the search was found under
        // the costs the search raised, and is only feasible.
        if (status == OPTIMAL && solver.iteration() < solver.maxIterations()) {
            ++optimal;
            ASSERT_EQ(p.value(x), best);
        }
    }
    // The sample holds all three outcomes.
    EXPECT_GT(optimal, 20u);
    EXPECT_GT(reported, optimal);
    EXPECT_GT(infeasible, 20u);
}

/// A search strategy that only reaches into the solver's costs, as the adjusting strategy does between runs.
class CostSetter : public FeasibleSearcher<float, float> {
public:
    explicit CostSetter(MultiKnapsackLagRelax<float, float>* solver) : FeasibleSearcher(solver) {}
    void set(unsigned j, float cost) { m_objCoef[j] = cost; }
};

/// The iterations as plainly as they can be written: every cost summed row by row, every group scanned, every
/// product of every row taken, on copies of what the solver prepared.
struct PlainIterations {
    std::vector<std::vector<unsigned>> groups;
    std::vector<std::vector<std::pair<unsigned, float>>> rows;
    std::vector<float> rhs, cost, multiplier, slack;
    LinearModel<float, float>* model;
    float bestObjective = FLT_MAX;
    bool useStart = false;
    SubGradientDescent<float> updater{1, 1};

    PlainIterations(MultiKnapsackLagRelax<float, float> const& solver, LinearModel<float, float>& m)
        : model(&m) {
        auto const& order = solver.constraintOrder();
        auto const& a = solver.constrMatrix();
        for (unsigned r = 0; r < solver.numRows(); ++r) {
            rows.emplace_back();
            for (int e = a.rowBegin(int(r)); e < a.rowEnd(int(r)); ++e)
                rows.back().emplace_back(unsigned(a.variable(e)), a.values[e]);
            rhs.push_back(m.constraints()[order[r]].rhs());
        }
        for (std::size_t i = solver.numRows(); i < order.size(); ++i) {
            groups.emplace_back();
            for (auto const& term : m.constraints()[order[i]].expression().terms())
                groups.back().push_back(term.variable().id());
        }
        for (unsigned j = 0; j < m.variableProperties().size(); ++j) cost.push_back(solver.objCoef(j));
        multiplier.assign(rows.size(), 0);
        slack.assign(rows.size(), 0);
    }
    SolverProperty run(unsigned begin, unsigned end) {
        if (begin >= end) return INFEASIBLE;
        std::vector<float>& x = model->variableSolutions();
        SolverProperty status = INFEASIBLE;
        for (unsigned k = begin;; ++k) {
            if (!(useStart && k == 0)) {
                std::fill(x.begin(), x.begin() + long(cost.size()), 0.0f);
                for (auto const& g : groups) {
                    if (g.empty()) continue;
                    unsigned best = g[0];
                    for (unsigned v : g)
                        if (cost[v] < cost[best]) best = v;
                    x[best] = 1;
                }
            }
            bool feasible = true;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                float s = rhs[r];
                for (auto const& t : rows[r]) s -= t.second * x[t.first];
                slack[r] = s;
                feasible = feasible && !(s < 0);
            }
            if (feasible) {
                float objective = model->evaluateObjective();
                if (objective < bestObjective) bestObjective = objective;
                bool complementary = true;
                for (std::size_t r = 0; r < rows.size(); ++r) complementary &= slack[r] * multiplier[r] == 0;
                if (complementary) return OPTIMAL;
                status = SUBOPTIMAL;
            } else {
                status = INFEASIBLE;
            }
            if (k + 1 == end) return status;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                float delta = updater(k, multiplier[r], slack[r]) - multiplier[r];
                for (auto const& t : rows[r]) cost[t.first] += t.second * delta;
                multiplier[r] += delta;
            }
        }
    }
};

bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

TEST(MultiKnapsackLagRelax, IterationsAsAPlainRecomputationOnRandomModels) {
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&](unsigned n) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return unsigned(state % n);
    };
    for (unsigned c = 0; c < 3000; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        KnapsackModel k;
        unsigned const n = 1 + next(30);
        for (unsigned j = 0; j < n; ++j) k.var(float(next(6)) - 1, next(8) != 0);
        // Groups of consecutive variables as region assignment makes them, or of any members: shared,
        // repeated, out of order or none; some variables are in no group.
        bool const runs = next(2) == 0;
        for (unsigned v = 0, g = 0; v < n && g < 12; ++g) {
            std::vector<unsigned> members;
            unsigned const size = next(10);
            for (unsigned m = 0; m < size; ++m) members.push_back(runs ? std::min(v + m, n - 1) : next(n));
            if (runs) v += size + next(2);
            k.group(members);
        }
        // Whole coefficients, with negative and fractional ones in some models; rows in any order.
        bool const odd = next(4) == 0;
        for (unsigned r = 1 + next(5); r > 0; --r) {
            std::vector<std::pair<unsigned, float>> terms;
            for (unsigned t = next(12); t > 0; --t) {
                float coef = float(next(4));
                if (odd && next(6) == 0) coef = next(2) ? -1.0f : 0.75f;
                terms.emplace_back(next(n), coef);
            }
            k.row(terms, float(next(8)), next(8) == 0 ? '>' : '<');
        }
        k.finish();
        MultiKnapsackLagRelax<float, float> solver(&k.model);
        SubGradientDescent<float> updater(1, 1);
        bool const start = next(6) == 0;
        solver.setUseStartSolution(start);
        if (start)
            for (float& v : k.model.variableSolutions()) v = float(next(2));
        solver.prepare();
        PlainIterations plain(solver, k.model);
        plain.useStart = start;
        // Each run on the same values: the solver's, then the plain one's from where the solver began.
        auto runBoth = [&](unsigned begin, unsigned end) {
            std::vector<float> const before = k.model.variableSolutions();
            SolverProperty const got = solver.solveSubproblems(&updater, begin, end);
            std::vector<float> const values = k.model.variableSolutions();
            k.model.variableSolutions() = before;
            ASSERT_EQ(got, plain.run(begin, end));
            ASSERT_EQ(values, k.model.variableSolutions());
        };
        // A first run, costs raised as the adjusting strategy raises them, a second run after it.
        runBoth(0, 1 + next(20));
        CostSetter setter(&solver);
        for (unsigned j = 0; j < n; ++j)
            if (next(4) == 0) {
                float const raised = float(next(40));
                setter.set(j, raised);
                plain.cost[j] = raised;
            }
        unsigned const at = solver.iteration() + 1;
        runBoth(at, at + 1 + next(20));
        for (unsigned j = 0; j < n; ++j) ASSERT_TRUE(same(solver.objCoef(j), plain.cost[j])) << "cost " << j;
        for (unsigned r = 0; r < solver.numRows(); ++r) {
            ASSERT_TRUE(same(solver.lagMultiplier(r), plain.multiplier[r])) << "multiplier " << r;
            ASSERT_TRUE(same(solver.slackness(r), plain.slack[r])) << "slackness " << r;
        }
        ASSERT_TRUE(same(solver.bestObjective(), plain.bestObjective));
    }
}

TEST(MultiKnapsackLagRelax, FirstLeastAsTheScanOfTheRelaxation) {
    uint64_t state = 0x2545f4914f6cdd1dULL;
    auto next = [&](unsigned n) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return unsigned(state % n);
    };
    // Few distinct values, so that ties are common; zeros of both signs, infinities and NaNs now and then.
    float const values[] = {2, 1, 1, 0.5f, 0, -0.0f, -3, INFINITY, -INFINITY, NAN, 1e-42f, -1e-42f};
    for (unsigned c = 0; c < 20000; ++c) {
        unsigned const n = 1 + next(40), kinds = 1 + next(12);
        std::vector<float> cost(n);
        for (float& v : cost) v = values[next(kinds)];
        unsigned want = 0;
        for (unsigned i = 1; i < n; ++i)
            if (cost[i] < cost[want]) want = i;
        ASSERT_EQ(firstLeast(cost.data(), n), want) << "case " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Scalers, RandomAssignments,
                         ::testing::Values(Setup{"identity", false}, Setup{"L2 norm", true}),
                         [](::testing::TestParamInfo<Setup> const& info) {
                             return vexa::test::caseName(info.param.what);
                         });

}  // namespace
}  // namespace solvers
}  // namespace brindle
