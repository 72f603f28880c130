/*
 * Checks by example how the linear model simplifies expressions, turns one-term constraints into
 * variable bounds, stores constraints with more terms, and keeps and evaluates its objective. It
 * also checks the name-based callbacks that bring double bounds and coefficients into the model's
 * value types, and the assertion message each refused input dies with. The helpers build
 * expressions from plain (id, coefficient) pairs and turn them back into pairs, so each
 * expectation compares a whole term list, order included. The parameterized suites print and name
 * each case by its description.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/Solvers.h"
#include "tests/support/CaseName.h"

namespace brindle {
namespace solvers {
namespace {

// The long model shows integer truncation and saturation; the float model shows exact division and
// clamping to the float range.
typedef LinearModel<long, long> IntModel;
typedef LinearModel<float, float> FloatModel;
typedef std::vector<std::pair<unsigned, long>> TermList;

// Terms are appended in the given order with no merging, so each case controls exactly what
// simplify or emplaceConstraint receives.
LinearExpression<long> expression(TermList const& terms) {
    LinearExpression<long> expr;
    for (auto const& t : terms) expr.terms().emplace_back(Variable<long>(t.first), t.second);
    return expr;
}

// Flattens an expression back to (id, coefficient) pairs, so a single EXPECT_EQ checks the terms,
// their count and their order.
TermList termList(LinearExpression<long> const& expr) {
    TermList out;
    for (auto const& t : expr.terms()) out.emplace_back(t.variable().id(), t.coef());
    return out;
}

// An input term list and the exact list expected after simplify, with order significant.
struct SimplifyCase {
    char const* what;
    TermList in;
    TermList out;
};

// Makes gtest show the case description instead of the struct's raw bytes.
void PrintTo(SimplifyCase const& c, std::ostream* os) {
    *os << c.what;
}

class Simplify : public ::testing::TestWithParam<SimplifyCase> {};

TEST_P(Simplify, MergesVariablesAndDropsZeros) {
    LinearExpression<long> expr = expression(GetParam().in);
    expr.simplify();
    EXPECT_EQ(termList(expr), GetParam().out);
}

// Output order is part of what these cases check. Two-term inputs come out sorted by id. When a
// zero is the only term to remove, the last term takes its slot, so {1,0},{2,5},{3,7} becomes
// {3,7},{2,5} rather than a sorted list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Simplify,
    ::testing::Values(
        SimplifyCase{"merged terms cancel and zeros go", {{3, 2}, {1, 1}, {3, -2}, {2, 0}}, {{1, 1}}},
        SimplifyCase{"a zero is replaced by the last term", {{1, 0}, {2, 5}, {3, 7}}, {{3, 7}, {2, 5}}},
        SimplifyCase{"terms of one variable add up", {{2, 1}, {0, 3}, {2, 4}}, {{0, 3}, {2, 5}}},
        SimplifyCase{"all zero", {{4, 0}, {4, 0}, {1, 0}}, {}}, SimplifyCase{"empty", {}, {}},
        SimplifyCase{"two terms in order stay", {{1, -1}, {3, 1}}, {{1, -1}, {3, 1}}},
        SimplifyCase{"two terms out of order are sorted", {{3, 1}, {1, -1}}, {{1, -1}, {3, 1}}},
        SimplifyCase{"two terms of one variable add up", {{2, 1}, {2, 4}}, {{2, 5}}},
        SimplifyCase{"two terms of one variable cancel", {{2, 1}, {2, -1}}, {}},
        SimplifyCase{"the zero of two sorted terms goes", {{3, 5}, {1, 0}}, {{3, 5}}},
        SimplifyCase{"two zero terms go", {{1, 0}, {2, 0}}, {}}),
    [](::testing::TestParamInfo<SimplifyCase> const& info) { return vexa::test::caseName(info.param.what); });

// Ids follow the order of addition, and each start value is the variable's lower bound (-3 and 4).
// The name goes only into the property; the name map stays empty, and only the callback calls
// further down fill it.
TEST(LinearModel, AddVariableAppendsPropertyAndStartValueButNoName) {
    IntModel model;
    EXPECT_EQ(model.optType(), MIN);
    Variable<long> const a = model.addVariable(-3, 8, CONTINUOUS, "a");
    Variable<long> const b = model.addVariable(4, 4, INTEGER, "b");
    EXPECT_EQ(a.id(), 0u);
    EXPECT_EQ(b.id(), 1u);
    EXPECT_EQ(model.variableSolutions(), (std::vector<long>{-3, 4}));
    EXPECT_EQ(model.variableProperties()[1].numericType(), INTEGER);
    EXPECT_EQ(model.variableProperties()[1].name(), "b");
    EXPECT_TRUE(model.name2Variable().empty());
}

// One case of a constraint on variable 0, with the value emplaceConstraint is expected to return.
struct BoundCase {
    char const* what;
    TermList terms;
    char sense;
    long rhs;
    bool changed;
    long lb, ub;  // expected bounds of variable 0, which starts at [-10, 10]
};

void PrintTo(BoundCase const& c, std::ostream* os) {
    *os << c.what;
}

class IntegerOneTermConstraint : public ::testing::TestWithParam<BoundCase> {};

// A constraint that reduces to one term is never stored. Its quotient narrows variable 0's bounds,
// and the return value says whether it was taken. For "2x >= -7", -7 / 2 = -3.5 truncates to -3,
// which is above -10 and so becomes the new lower bound.
TEST_P(IntegerOneTermConstraint, BecomesATruncatedBound) {
    BoundCase const& c = GetParam();
    IntModel model;
    model.addVariable(-10, 10, CONTINUOUS, "x");
    model.addVariable(LONG_MIN, LONG_MAX, CONTINUOUS, "y");
    LinearExpression<long> expr = expression(c.terms);
    EXPECT_EQ(model.emplaceConstraint(expr, c.sense, c.rhs, "c"), c.changed);
    EXPECT_TRUE(model.constraints().empty());
    EXPECT_TRUE(model.constraintNames().empty());
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), c.lb);
    EXPECT_EQ(model.variableProperties()[0].upperBound(), c.ub);
}

// A negative coefficient flips the sense: -2x >= 3 gives 3 / -2 = -1.5, truncated to an upper
// bound of -1. The looser-bound case still returns true and leaves [-10, 10] unchanged. Terms that
// cancel, or no terms at all, return false.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerOneTermConstraint,
    ::testing::Values(BoundCase{"2x >= 3", {{0, 2}}, '>', 3, true, 1, 10},
                      BoundCase{"-2x >= 3", {{0, -2}}, '>', 3, true, -10, -1},
                      BoundCase{"2x >= -7 truncates toward zero", {{0, 2}}, '>', -7, true, -3, 10},
                      BoundCase{"3x = 7", {{0, 3}}, '=', 7, true, 2, 2},
                      BoundCase{"2x <= 7", {{0, 2}}, '<', 7, true, -10, 3},
                      BoundCase{"-2x <= 7", {{0, -2}}, '<', 7, true, -3, 10},
                      BoundCase{"a looser bound keeps the tighter one", {{0, 1}}, '>', -20, true, -10, 10},
                      BoundCase{
                          "x + x - x >= 4 on one variable", {{0, 1}, {0, 1}, {0, -1}}, '>', 4, true, 4, 10},
                      BoundCase{"x - x >= 4 is dropped", {{0, 1}, {0, -1}}, '>', 4, false, -10, 10},
                      BoundCase{"no terms is dropped", {}, '<', -4, false, -10, 10}),
    [](::testing::TestParamInfo<BoundCase> const& info) { return vexa::test::caseName(info.param.what); });

TEST(LinearModel, OneTermQuotientBeyondTheTypeSaturates) {
    // LONG_MIN / -1 has no 64-bit value: -x <= LONG_MIN means x >= 2^63, the largest value stands in for it.
    IntModel model;
    model.addVariable(LONG_MIN, LONG_MAX, CONTINUOUS, "x");
    LinearExpression<long> expr = expression({{0, -1}});
    // The call counts as taken even though the bound saturates instead of wrapping.
    EXPECT_TRUE(model.emplaceConstraint(expr, '<', LONG_MIN, ""));
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), LONG_MAX);
}

// With float values there is no truncation: 3 / 2 gives exactly 1.5. The equality then sets both
// bounds to 7/3, replacing the lower bound of 1.5.
TEST(LinearModel, FloatOneTermConstraintDividesExactly) {
    FloatModel model;
    model.addVariable(-FLT_MAX, FLT_MAX, CONTINUOUS, "x");
    LinearExpression<float> ge;
    ge.terms().emplace_back(Variable<float>(0), 2.0f);
    EXPECT_TRUE(model.emplaceConstraint(ge, '>', 3.0f, ""));
    EXPECT_FLOAT_EQ(model.variableProperties()[0].lowerBound(), 1.5f);
    LinearExpression<float> eq;
    eq.terms().emplace_back(Variable<float>(0), 3.0f);
    EXPECT_TRUE(model.emplaceConstraint(eq, '=', 7.0f, ""));
    EXPECT_FLOAT_EQ(model.variableProperties()[0].lowerBound(), 7.0f / 3.0f);
    EXPECT_FLOAT_EQ(model.variableProperties()[0].upperBound(), 7.0f / 3.0f);
}

// The sense is checked only on the one-term path, which asserts. A two-term constraint is stored
// with '?' as its sense, unchecked.
TEST(LinearModel, UnknownSenseStopsOnOneTermAndIsStoredOnTwo) {
    IntModel model;
    model.addVariable(0, 5, CONTINUOUS, "x");
    model.addVariable(0, 5, CONTINUOUS, "y");
    LinearExpression<long> one = expression({{0, 1}});
    EXPECT_DEATH(model.emplaceConstraint(one, '?', 1, ""),
                 "\\(A\\) Solvers:[0-9]+: .*emplaceConstraint.*\\[with T = long int; V = long int.*\\]: "
                 "Assertion `0' failed: Unknown sense \\?\n");
    LinearExpression<long> two = expression({{0, 1}, {1, -1}});
    EXPECT_TRUE(model.emplaceConstraint(two, '?', 1, ""));
    ASSERT_EQ(model.constraints().size(), 1u);
    EXPECT_EQ(model.constraints()[0].sense(), '?');
}

// emplaceConstraint moves the terms out of its argument, leaving it empty, and stores them sorted
// as -x0 + x2. addConstraint leaves its argument untouched and stores a merged copy, where 4x1 -
// x1 becomes 3x1. Names sit in a vector parallel to the constraints, with "" for an unnamed one.
TEST(LinearModel, TwoTermConstraintTakesOverTheTermsAndTheName) {
    IntModel model;
    for (int i = 0; i < 3; ++i) model.addVariable(0, 9, CONTINUOUS, "");
    LinearExpression<long> first = expression({{2, 1}, {0, -1}});
    EXPECT_TRUE(model.emplaceConstraint(first, '>', 3, ""));
    EXPECT_TRUE(first.terms().empty());
    LinearConstraint<long> const given(expression({{1, 4}, {2, -1}, {1, -1}}), '<', -2);
    EXPECT_TRUE(model.addConstraint(given, "second"));
    EXPECT_EQ(termList(given.expression()), (TermList{{1, 4}, {2, -1}, {1, -1}}));
    ASSERT_EQ(model.constraints().size(), 2u);
    EXPECT_EQ(model.constraintNames(), (std::vector<std::string>{"", "second"}));
    EXPECT_EQ(model.constraints()[0].id(), 0u);
    EXPECT_EQ(model.constraints()[1].id(), 1u);
    EXPECT_EQ(termList(model.constraints()[0].expression()), (TermList{{0, -1}, {2, 1}}));
    EXPECT_EQ(termList(model.constraints()[1].expression()), (TermList{{1, 3}, {2, -1}}));
    EXPECT_EQ(model.constraints()[1].sense(), '<');
    EXPECT_EQ(model.constraints()[1].rhs(), -2);
}

TEST(LinearModel, ResizeConstraintsNumbersThemAndAddsEmptyOnes) {
    FloatModel model;
    model.addVariable(0, 1, INTEGER, "v");
    LinearExpression<float> expr;
    expr.terms().emplace_back(Variable<float>(0), 1.0f);
    expr.terms().emplace_back(Variable<float>(0), 1.0f);
    expr.terms().emplace_back(Variable<float>(1), 1.0f);  // ids are not checked for constraints
    // Merging gives 2v0 + v1, two terms, so this equality is stored and does not become a bound.
    ASSERT_TRUE(model.emplaceConstraint(expr, '=', 1.0f, "n0"));
    // Growing appends default constraints, each with its index as id, sense '<', right-hand side
    // 0, no terms and an empty name. Shrinking cuts the name vector to the same length.
    model.resizeConstraints(3);
    ASSERT_EQ(model.constraints().size(), 3u);
    EXPECT_EQ(model.constraintNames(), (std::vector<std::string>{"n0", "", ""}));
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(model.constraints()[i].id(), i);
    EXPECT_EQ(model.constraints()[2].sense(), '<');
    EXPECT_EQ(model.constraints()[2].rhs(), 0.0f);
    EXPECT_TRUE(model.constraints()[2].expression().terms().empty());
    EXPECT_EQ(model.constraints()[0].sense(), '=');
    model.resizeConstraints(1);
    EXPECT_EQ(model.constraints().size(), 1u);
    EXPECT_EQ(model.constraintNames().size(), 1u);
}

// The objective is simplified on the way in: 3b + a - b becomes a + 2b. It is evaluated on the
// current values, which here are the lower bounds 2 and -4, giving 2*1 + -4*2 = -6.
TEST(LinearModel, ObjectiveIsSwappedInSimplifiedAndEvaluated) {
    IntModel model;
    model.addVariable(2, 9, CONTINUOUS, "a");
    model.addVariable(-4, 9, CONTINUOUS, "b");
    LinearExpression<long> first = expression({{1, 3}, {0, 1}, {1, -1}});
    model.emplaceObjective(first);
    EXPECT_TRUE(first.terms().empty());
    EXPECT_EQ(termList(model.objective()), (TermList{{0, 1}, {1, 2}}));
    EXPECT_EQ(model.evaluateObjective(), 2 * 1 + -4 * 2);
    LinearExpression<long> second = expression({{0, 5}});
    model.emplaceObjective(second);
    EXPECT_EQ(termList(second), (TermList{{0, 1}, {1, 2}}));  // the caller receives the former objective
    // A term on variable 2, which does not exist, makes evaluation throw out_of_range.
    model.objective().terms().emplace_back(Variable<long>(2), 1);
    EXPECT_THROW(model.evaluateObjective(), std::out_of_range);
}

// A repeated name intersects the new bounds with the known ones: [0,10] and [5,20] give [5,10].
// The start value of 0 stays. An empty intersection, [11,12] against 10, dies, and so does a new
// variable whose lower bound is above its upper one.
TEST(LpCallbacks, AddVariableNarrowsTheBoundsOfAKnownName) {
    IntModel model;
    model.add_variable("x", 0, 10);
    model.add_variable("x", 5, 20);
    ASSERT_EQ(model.variableProperties().size(), 1u);
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), 5);
    EXPECT_EQ(model.variableProperties()[0].upperBound(), 10);
    EXPECT_EQ(model.variableSolutions()[0], 0);  // the value stays as first set
    EXPECT_EQ(model.name2Variable().at("x").id(), 0u);
    EXPECT_DEATH(
        model.add_variable("x", 11, 12),
        "Solvers:[0-9]+: .*add_variable.*Assertion `m_vVariableProperty.at\\(found->second.id\\(\\)\\)."
        "lowerBound\\(\\) <= m_vVariableProperty.at\\(found->second.id\\(\\)\\).upperBound\\(\\)' failed: "
        "failed to set bound 11 <= x <= 10\n");
    EXPECT_DEATH(model.add_variable("z", 3.5, 2.5),
                 "Assertion `lb <= ub' failed: failed to add bound 3.5 <= z <= 2.5\n");
}

// Doubles become long bounds truncated toward zero (2.7 to 2, -2.7 to -2). Values beyond the type
// saturate: -2^63 fits exactly as LONG_MIN, while +2^63 and 1e300 become LONG_MAX. The start value
// is the lower bound, and the type stays continuous.
TEST(LpCallbacks, IntegerBoundsAreTruncatedOrBecomeMissing) {
    IntModel model;
    model.add_variable("y", -1e300, 2.7);
    model.add_variable("w", -9223372036854775808.0, 9223372036854775808.0);
    model.add_variable("v", -2.7, 1e300);
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), LONG_MIN);
    EXPECT_EQ(model.variableProperties()[0].upperBound(), 2);
    EXPECT_EQ(model.variableSolutions()[0], LONG_MIN);
    EXPECT_EQ(model.variableProperties()[1].lowerBound(), LONG_MIN);
    EXPECT_EQ(model.variableProperties()[1].upperBound(), LONG_MAX);
    EXPECT_EQ(model.variableProperties()[2].lowerBound(), -2);
    EXPECT_EQ(model.variableProperties()[2].upperBound(), LONG_MAX);
    EXPECT_EQ(model.variableProperties()[2].numericType(), CONTINUOUS);
}

// A bound with no long value to stand for it dies. This covers NaN on either side, a lower bound
// at or above +2^63, and an upper bound below the long range, whereas the overflowing upper bound
// in the test above saturates.
TEST(LpCallbacks, IntegerBoundWithoutAnIntegerValueIsRefused) {
    struct Case {
        double lb, ub;
        char const* shown;
    };
    Case const cases[] = {{NAN, 1, "nan <= y <= 1"},
                          {9223372036854775808.0, 1e300, "9\\.22337e\\+18 <= y <= 1e\\+300"},
                          {0, NAN, "0 <= y <= nan"},
                          {-1e300, -9223372036854775808.0, "-1e\\+300 <= y <= -9\\.22337e\\+18"}};
    for (Case const& c : cases) {
        IntModel model;
        EXPECT_DEATH(model.add_variable("y", c.lb, c.ub),
                     std::string("Solvers:[0-9]+: .*add_variable.*failed: failed to convert bound ") +
                         c.shown + " to the value type\n")
            << c.shown;
    }
}

// Doubles beyond the float range clamp to ±FLT_MAX, and the others round to the nearest float. A
// NaN lower bound fails the lb <= ub assertion.
TEST(LpCallbacks, FloatBoundsAreRoundedAndClampedAndNaNIsRefused) {
    FloatModel model;
    model.add_variable("f", -1e300, 1e300);
    model.add_variable("g", -2.7, 3.4e38);
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), -FLT_MAX);
    EXPECT_EQ(model.variableProperties()[0].upperBound(), FLT_MAX);
    EXPECT_EQ(model.variableProperties()[1].lowerBound(), -2.7f);
    EXPECT_EQ(model.variableProperties()[1].upperBound(), 3.4e38f);
    EXPECT_DEATH(model.add_variable("h", NAN, 1),
                 "Assertion `lb <= ub' failed: failed to add bound nan <= h <= 1\n");
}

// With true, the variable becomes binary and its bounds are reset to [0,1]. With false, it becomes
// integer and keeps [3,9]. An unknown name creates a new integer variable whose lower bound is
// LONG_MIN.
TEST(LpCallbacks, SetIntegerMakesBinaryOrInteger) {
    IntModel model;
    model.add_variable("b", 3, 9);
    model.add_variable("i", 3, 9);
    model.set_integer("b", true);
    model.set_integer("i", false);
    model.set_integer("new", false);
    auto const& props = model.variableProperties();
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].numericType(), BINARY);
    EXPECT_EQ(props[0].lowerBound(), 0);
    EXPECT_EQ(props[0].upperBound(), 1);
    EXPECT_EQ(props[1].numericType(), INTEGER);
    EXPECT_EQ(props[1].lowerBound(), 3);
    EXPECT_EQ(props[1].upperBound(), 9);
    EXPECT_EQ(props[2].numericType(), INTEGER);
    EXPECT_EQ(props[2].lowerBound(), LONG_MIN);
}

TEST(LpCallbacks, AddConstraintCreatesUnknownVariablesInTermOrder) {
    IntModel model;
    model.add_variable("b", -5, 5);
    model.add_constraint("c0", {{1.9, "c"}, {-2.9, "b"}, {1, "a"}}, '<', 7.8);
    model.add_constraint("c1", {{-2, "a"}}, '>', 5);  // one term: a bound of a
    ASSERT_EQ(model.variableProperties().size(), 3u);
    EXPECT_EQ(model.name2Variable().at("c").id(), 1u);
    EXPECT_EQ(model.name2Variable().at("a").id(), 2u);
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), -5);  // a known name keeps its bounds
    EXPECT_EQ(model.variableProperties()[1].lowerBound(), LONG_MIN);
    EXPECT_EQ(model.variableProperties()[1].upperBound(), LONG_MAX);
    EXPECT_EQ(model.variableSolutions()[1], LONG_MIN);
    EXPECT_EQ(model.variableProperties()[2].upperBound(), -2);
    ASSERT_EQ(model.constraints().size(), 1u);
    EXPECT_EQ(model.constraintNames()[0], "c0");
    EXPECT_EQ(termList(model.constraints()[0].expression()), (TermList{{0, -2}, {1, 1}, {2, 1}}));
    EXPECT_EQ(model.constraints()[0].rhs(), 7);
    EXPECT_EQ(model.constraints()[0].sense(), '<');
}

// 1e19 and -1e19 lie outside the long range, and NaN has no value at all. Each dies naming the
// coefficient or right-hand side, together with its variable or constraint.
TEST(LpCallbacks, IntegerCoefficientOrRightHandSideWithoutAValueIsRefused) {
    IntModel model;
    EXPECT_DEATH(
        model.add_constraint("c", {{1, "a"}, {1e19, "b"}}, '>', 0),
        "Solvers:[0-9]+: .*failed: failed to convert coefficient 1e\\+19 of b to the coefficient type\n");
    EXPECT_DEATH(model.add_objective(true, {{NAN, "a"}}),
                 "failed to convert coefficient nan of a to the coefficient type\n");
    EXPECT_DEATH(model.add_constraint("c", {{1, "a"}, {-1, "b"}}, '>', -1e19),
                 "failed to convert right-hand side -1e\\+19 of constraint c to the coefficient type\n");
}

// The flag true gives MIN and false gives MAX, and each call replaces the objective. 2.5v + u +
// 0.25v merges to u + 2.75v, with u keeping id 0 from the first call. A variable first seen in the
// objective gets -FLT_MAX as its lower bound. In the integer model, 2.9 and -2.9 truncate to 2 and
// -2.
TEST(LpCallbacks, AddObjectiveSetsTheSenseAndReplacesTheObjective) {
    FloatModel model;
    model.add_objective(true, {{4, "u"}});
    model.add_objective(false, {{2.5, "v"}, {1, "u"}, {0.25, "v"}});
    EXPECT_EQ(model.optType(), MAX);
    auto const& terms = model.objective().terms();
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].variable().id(), 0u);
    EXPECT_FLOAT_EQ(terms[0].coef(), 1.0f);
    EXPECT_EQ(terms[1].variable().id(), 1u);
    EXPECT_FLOAT_EQ(terms[1].coef(), 2.75f);
    EXPECT_EQ(model.variableProperties()[0].lowerBound(), -FLT_MAX);
    IntModel integer;
    integer.add_objective(true, {{2.9, "a"}, {-2.9, "b"}});
    EXPECT_EQ(integer.optType(), MIN);
    EXPECT_EQ(termList(integer.objective()), (TermList{{0, 2}, {1, -2}}));
}

}  // namespace
}  // namespace solvers
}  // namespace brindle
