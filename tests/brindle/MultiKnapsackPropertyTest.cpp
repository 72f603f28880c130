// Random small assignment problems solved as region assignment solves them, checked against every assignment:
// what the solver reports feasible keeps every knapsack row and chooses one member of every group, and an
// optimum proven by the Lagrangian iterations is the brute-force one.

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Scalers, RandomAssignments,
                         ::testing::Values(Setup{"identity", false}, Setup{"L2 norm", true}),
                         [](::testing::TestParamInfo<Setup> const& info) {
                             return vexa::test::caseName(info.param.what);
                         });

}  // namespace
}  // namespace solvers
}  // namespace brindle
