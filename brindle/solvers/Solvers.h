#ifndef BRINDLE_SOLVERS_SOLVERS_H
#define BRINDLE_SOLVERS_SOLVERS_H

// The LP model of the brindle solvers: variables with bounds, linear constraints and an objective.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "brindle/solvers/Msg.h"

/// The receiving end of an LP-file reader.
namespace LpParser {

/// One term of a read expression: coefficient, then variable name.
struct Term {
    double coef;
    std::string var;
};

class LpDataBase {
public:
    virtual void add_variable(std::string const& name, double lb, double ub) = 0;
    virtual void add_constraint(std::string const& name, std::vector<Term> const& terms, char sense,
                                double rhs) = 0;
    virtual void add_objective(bool minimize, std::vector<Term> const& terms) = 0;
    virtual void set_integer(std::string const& name, bool binary) = 0;

protected:
    // Not virtual: a model is never deleted through its reader interface.
    ~LpDataBase() = default;
};

}  // namespace LpParser

namespace brindle {
namespace solvers {

/// Optimisation sense, numeric type of a variable and solver status in one enumeration.
enum SolverProperty {
    MIN = 0,
    MAX = 1,
    BINARY = 2,
    INTEGER = 3,
    CONTINUOUS = 4,
    OPTIMAL = 5,
    INFEASIBLE = 6,
    SUBOPTIMAL = 7,
    UNBOUNDED = 8
};

template <typename T>
class Variable {
public:
    explicit Variable(uint32_t id = std::numeric_limits<uint32_t>::max()) : m_id(id) {}

    uint32_t id() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    bool operator==(Variable const& rhs) const { return m_id == rhs.m_id; }
    bool operator!=(Variable const& rhs) const { return m_id != rhs.m_id; }

private:
    uint32_t m_id;  ///< index in the model; all ones: no variable
};

template <typename T>
class LinearTerm {
public:
    typedef T coefficient_value_type;
    typedef Variable<T> variable_type;

    LinearTerm() : m_var(), m_coef(0) {}
    LinearTerm(variable_type var, coefficient_value_type coef) : m_var(var), m_coef(coef) {}

    variable_type const& variable() const { return m_var; }
    void setVariable(variable_type var) { m_var = var; }
    coefficient_value_type coef() const { return m_coef; }
    void setCoef(coefficient_value_type coef) { m_coef = coef; }

private:
    variable_type m_var;
    coefficient_value_type m_coef;
};

/// Orders terms by variable id, smaller first.
struct CompareTermByVariable {
    template <typename T>
    bool operator()(LinearTerm<T> const& a, LinearTerm<T> const& b) const {
        return a.variable().id() < b.variable().id();
    }
};

template <typename T>
class LinearExpression {
public:
    typedef T coefficient_value_type;
    typedef LinearTerm<T> term_type;

    LinearExpression() = default;
    LinearExpression(LinearExpression const& rhs) { copy(rhs); }
    LinearExpression(LinearExpression&&) noexcept = default;
    LinearExpression& operator=(LinearExpression const& rhs) {
        copy(rhs);
        return *this;
    }
    LinearExpression& operator=(LinearExpression&&) noexcept = default;
    ~LinearExpression() {}

    void copy(LinearExpression const& rhs) { m_vTerm = rhs.m_vTerm; }

    std::vector<term_type> const& terms() const { return m_vTerm; }
    std::vector<term_type>& terms() { return m_vTerm; }

    /// Merges the terms of each variable and drops zero coefficients. The terms end up sorted by variable
    /// unless a zero was removed: its place is taken by the last term.
    void simplify() {
        if (m_vTerm.empty()) return;
        if (m_vTerm.size() == 2) {
            // A difference constraint, sorted and merged as below: two terms of one variable stay in their
            // order under the sort, so the first one takes the sum.
            term_type& a = m_vTerm[0];
            term_type& b = m_vTerm[1];
            if (a.variable().id() > b.variable().id()) {
                std::swap(a, b);
            } else if (a.variable() == b.variable()) {
                a.setCoef(a.coef() + b.coef());
                m_vTerm.pop_back();
            }
        } else {
            // Terms already in strictly increasing variable order are their own sorted order.
            auto const notAfter = [](term_type const& a, term_type const& b) {
                return a.variable().id() <= b.variable().id();
            };
            if (!std::is_sorted(m_vTerm.begin(), m_vTerm.end(), notAfter))
                std::sort(m_vTerm.begin(), m_vTerm.end(), CompareTermByVariable());
            std::size_t last = 0;
            for (std::size_t i = 1; i < m_vTerm.size(); ++i) {
                if (m_vTerm[i].variable() == m_vTerm[last].variable())
                    m_vTerm[last].setCoef(m_vTerm[last].coef() + m_vTerm[i].coef());
                else
                    m_vTerm[++last] = m_vTerm[i];
            }
            m_vTerm.resize(last + 1);
        }
        for (std::size_t i = 0; i < m_vTerm.size();) {
            if (m_vTerm[i].coef() == 0) {
                if (i + 1 != m_vTerm.size()) m_vTerm[i] = m_vTerm.back();
                m_vTerm.pop_back();
            } else {
                ++i;
            }
        }
    }

private:
    std::vector<term_type> m_vTerm;
};

template <typename T>
class LinearConstraint {
public:
    typedef T coefficient_value_type;
    typedef LinearExpression<T> expression_type;

    LinearConstraint() : m_id(std::numeric_limits<uint32_t>::max()), m_expr(), m_rhs(0), m_sense('<') {}
    LinearConstraint(expression_type const& expr, char sense, coefficient_value_type rhs,
                     uint32_t id = std::numeric_limits<uint32_t>::max())
        : m_id(id), m_expr(expr), m_rhs(rhs), m_sense(sense) {}
    LinearConstraint(LinearConstraint const& rhs) { copy(rhs); }
    LinearConstraint(LinearConstraint&&) noexcept = default;
    LinearConstraint& operator=(LinearConstraint const& rhs) {
        copy(rhs);
        return *this;
    }
    LinearConstraint& operator=(LinearConstraint&&) noexcept = default;

    void copy(LinearConstraint const& rhs) {
        m_id = rhs.m_id;
        m_expr = rhs.m_expr;
        m_rhs = rhs.m_rhs;
        m_sense = rhs.m_sense;
    }

    uint32_t id() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    expression_type const& expression() const { return m_expr; }
    expression_type& expression() { return m_expr; }
    coefficient_value_type rhs() const { return m_rhs; }
    void setRhs(coefficient_value_type rhs) { m_rhs = rhs; }
    /// '<': expression <= rhs, '>': expression >= rhs, '=': equality.
    char sense() const { return m_sense; }
    void setSense(char sense) { m_sense = sense; }

private:
    uint32_t m_id;  ///< index in the model; all ones while not in one
    expression_type m_expr;
    coefficient_value_type m_rhs;
    char m_sense;
};

template <typename V>
class VariableProperty {
public:
    typedef V value_type;

    VariableProperty(value_type lb, value_type ub, SolverProperty numericType, std::string name)
        : m_lowerBound(lb), m_upperBound(ub), m_numericType(numericType), m_name(std::move(name)) {}
    VariableProperty(value_type lb, value_type ub, SolverProperty numericType, char const* name)
        : m_lowerBound(lb), m_upperBound(ub), m_numericType(numericType), m_name(name) {}

    value_type lowerBound() const { return m_lowerBound; }
    void setLowerBound(value_type v) { m_lowerBound = v; }
    value_type upperBound() const { return m_upperBound; }
    void setUpperBound(value_type v) { m_upperBound = v; }
    SolverProperty numericType() const { return m_numericType; }
    void setNumericType(SolverProperty v) { m_numericType = v; }
    std::string const& name() const { return m_name; }
    void setName(std::string const& v) { m_name = v; }

private:
    value_type m_lowerBound;
    value_type m_upperBound;
    SolverProperty m_numericType;  ///< BINARY, INTEGER or CONTINUOUS
    std::string m_name;
};

namespace detail {

/// How the reader's doubles become model numbers, and how a one-term constraint divides.
template <typename N, bool = std::is_integral<N>::value>
struct NumberRules;

/// Integers truncate toward zero; a double that has no such value (NaN or out of range) is refused.
template <typename N>
struct NumberRules<N, true> {
    /// 2^(bits-1): the magnitude of the smallest value, exact as a double.
    static double limit() { return -static_cast<double>(std::numeric_limits<N>::lowest()); }
    static bool valueFits(double d) { return d >= -limit() && d < limit(); }
    static N value(double d) { return static_cast<N>(d); }
    static bool lowerBoundFits(double d) { return d < limit(); }
    static N lowerBound(double d) {
        return d <= -limit() ? std::numeric_limits<N>::lowest() : static_cast<N>(d);
    }
    static bool upperBoundFits(double d) { return d > -limit(); }
    static N upperBound(double d) { return d >= limit() ? std::numeric_limits<N>::max() : static_cast<N>(d); }
    /// Truncating division; the one quotient beyond the type (smallest / -1) saturates.
    static N divide(N a, N b) {
        if (b == -1 && a == std::numeric_limits<N>::lowest()) return std::numeric_limits<N>::max();
        return a / b;
    }
};

/// Floating point rounds to the nearest value; bounds beyond the type become its extremes.
template <typename N>
struct NumberRules<N, false> {
    static bool valueFits(double) { return true; }
    static N value(double d) { return static_cast<N>(d); }
    static bool lowerBoundFits(double) { return true; }
    static N lowerBound(double d) {
        return d <= -static_cast<double>(std::numeric_limits<N>::max()) ? std::numeric_limits<N>::lowest()
                                                                        : static_cast<N>(d);
    }
    static bool upperBoundFits(double) { return true; }
    static N upperBound(double d) {
        return d >= static_cast<double>(std::numeric_limits<N>::max()) ? std::numeric_limits<N>::max()
                                                                       : static_cast<N>(d);
    }
    static N divide(N a, N b) { return a / b; }
};

}  // namespace detail

/// One linear program. A missing bound is the value type's lowest (lower) or largest (upper) value.
template <typename T, typename V>
class LinearModel : public LpParser::LpDataBase {
public:
    typedef T coefficient_value_type;
    typedef V variable_value_type;
    typedef Variable<T> variable_type;
    typedef LinearTerm<T> term_type;
    typedef LinearExpression<T> expression_type;
    typedef LinearConstraint<T> constraint_type;
    typedef VariableProperty<V> property_type;

    LinearModel() : m_optType(MIN) {}
    ~LinearModel() {}

    std::vector<constraint_type> const& constraints() const { return m_vConstraint; }
    std::vector<constraint_type>& constraints() { return m_vConstraint; }
    expression_type const& objective() const { return m_objective; }
    expression_type& objective() { return m_objective; }
    std::vector<property_type> const& variableProperties() const { return m_vVariableProperty; }
    std::vector<property_type>& variableProperties() { return m_vVariableProperty; }
    SolverProperty optType() const { return m_optType; }
    void setOptType(SolverProperty optType) { m_optType = optType; }
    std::vector<std::string> const& constraintNames() const { return m_vConstraintName; }
    std::vector<std::string>& constraintNames() { return m_vConstraintName; }
    std::vector<variable_value_type> const& variableSolutions() const { return m_vVariableSolution; }
    std::vector<variable_value_type>& variableSolutions() { return m_vVariableSolution; }
    std::map<std::string, variable_type> const& name2Variable() const { return m_mName2Variable; }

    /// Appends a variable whose value starts at lb. The name is a label only: it is not entered in the map.
    variable_type addVariable(variable_value_type lb, variable_value_type ub, SolverProperty numericType,
                              std::string name) {
        m_vVariableProperty.emplace_back(lb, ub, numericType, std::move(name));
        m_vVariableSolution.push_back(lb);
        return variable_type(static_cast<uint32_t>(m_vVariableProperty.size() - 1));
    }
    /// addVariable with the name copied once, straight into its place.
    variable_type addVariable(variable_value_type lb, variable_value_type ub, SolverProperty numericType,
                              char const* name) {
        m_vVariableProperty.emplace_back(lb, ub, numericType, name);
        m_vVariableSolution.push_back(lb);
        return variable_type(static_cast<uint32_t>(m_vVariableProperty.size() - 1));
    }

    /// Sets the number of constraints; new ones are empty "<= 0" constraints with empty names.
    void resizeConstraints(unsigned n) {
        m_vConstraint.resize(n);
        m_vConstraintName.resize(n);
        for (unsigned i = 0; i < n; ++i) m_vConstraint[i].setId(i);
    }

    /// Adds expr (sense) rhs, taking over the terms of expr. A constraint on one variable becomes a bound of
    /// it; one without variables is dropped. Returns whether the model changed.
    bool emplaceConstraint(expression_type& expr, char sense, coefficient_value_type rhs, std::string name) {
        typedef detail::NumberRules<T> rules;
        expr.simplify();
        if (expr.terms().empty()) return false;
        if (expr.terms().size() == 1) {
            term_type const& term = expr.terms().front();
            coefficient_value_type const a = term.coef();
            property_type& prop = m_vVariableProperty.at(term.variable().id());
            if (sense == '=') {
                if (a == 0) return false;
                coefficient_value_type const q = rules::divide(rhs, a);
                prop.setLowerBound(std::max<variable_value_type>(prop.lowerBound(), q));
                prop.setUpperBound(std::min<variable_value_type>(prop.upperBound(), q));
                return true;
            } else if (sense == '>') {
                if (a > 0)
                    prop.setLowerBound(
                        std::max<variable_value_type>(prop.lowerBound(), rules::divide(rhs, a)));
                else if (a < 0)
                    prop.setUpperBound(
                        std::min<variable_value_type>(prop.upperBound(), rules::divide(rhs, a)));
                else
                    return false;
                return true;
            } else if (sense == '<') {
                if (a > 0)
                    prop.setUpperBound(
                        std::min<variable_value_type>(prop.upperBound(), rules::divide(rhs, a)));
                else if (a < 0)
                    prop.setLowerBound(
                        std::max<variable_value_type>(prop.lowerBound(), rules::divide(rhs, a)));
                else
                    return false;
                return true;
            }
            brindleAssertMsg(0, "Unknown sense %c", sense);
        }
        m_vConstraint.emplace_back();
        constraint_type& constr = m_vConstraint.back();
        constr.setId(static_cast<uint32_t>(m_vConstraint.size() - 1));
        constr.expression().terms().swap(expr.terms());
        constr.setRhs(rhs);
        constr.setSense(sense);
        m_vConstraintName.push_back(std::move(name));
        return true;
    }

    /// emplaceConstraint on a copy of the constraint's expression; the argument stays as it is.
    bool addConstraint(constraint_type const& constraint, std::string name) {
        expression_type expr(constraint.expression());
        return emplaceConstraint(expr, constraint.sense(), constraint.rhs(), std::move(name));
    }

    /// Exchanges the terms of expr with the objective's, then simplifies the objective.
    void emplaceObjective(expression_type& expr) {
        m_objective.terms().swap(expr.terms());
        m_objective.simplify();
    }

    coefficient_value_type evaluateObjective() const {
        coefficient_value_type sum = 0;
        for (term_type const& term : m_objective.terms())
            sum += term.coef() *
                   static_cast<coefficient_value_type>(m_vVariableSolution.at(term.variable().id()));
        return sum;
    }

    // ---- LP-file callbacks ----

    /// A new name becomes a continuous variable; a known one has its bounds narrowed to the given ones.
    void add_variable(std::string const& vname, double lower, double upper) override {
        typedef detail::NumberRules<V> rules;
        brindleAssertMsg(rules::lowerBoundFits(lower) && rules::upperBoundFits(upper),
                         "failed to convert bound %g <= %s <= %g to the value type", lower, vname.c_str(),
                         upper);
        variable_value_type const lb = rules::lowerBound(lower);
        variable_value_type const ub = rules::upperBound(upper);
        brindleAssertMsg(lb <= ub, "failed to add bound %g <= %s <= %g", lower, vname.c_str(), upper);
        auto found = m_mName2Variable.find(vname);
        if (found != m_mName2Variable.end()) {
            property_type& prop = m_vVariableProperty.at(found->second.id());
            prop.setLowerBound(std::max(prop.lowerBound(), lb));
            prop.setUpperBound(std::min(prop.upperBound(), ub));
            brindleAssertMsg(m_vVariableProperty.at(found->second.id()).lowerBound() <=
                                 m_vVariableProperty.at(found->second.id()).upperBound(),
                             "failed to set bound %g <= %s <= %g", static_cast<double>(prop.lowerBound()),
                             vname.c_str(), static_cast<double>(prop.upperBound()));
        } else {
            brindleAssertMsg(
                m_mName2Variable.insert(std::make_pair(vname, addVariable(lb, ub, CONTINUOUS, vname))).second,
                "failed to insert variable %s to hash table", vname.c_str());
        }
    }

    void add_constraint(std::string const& cname, std::vector<LpParser::Term> const& terms, char sense,
                        double rhs) override {
        typedef detail::NumberRules<T> rules;
        expression_type expr = readExpression(terms);
        brindleAssertMsg(rules::valueFits(rhs),
                         "failed to convert right-hand side %g of constraint %s to the coefficient type", rhs,
                         cname.c_str());
        constraint_type constraint(expr, sense, rules::value(rhs));
        addConstraint(constraint, cname);
    }

    void add_objective(bool minimize, std::vector<LpParser::Term> const& terms) override {
        m_optType = minimize ? MIN : MAX;
        expression_type expr = readExpression(terms);
        m_objective.terms().swap(expr.terms());
        m_objective.simplify();
    }

    void set_integer(std::string const& vname, bool binary) override {
        add_variable(vname, -DBL_MAX, DBL_MAX);
        property_type& prop = m_vVariableProperty.at(m_mName2Variable.at(vname).id());
        if (binary) {
            prop.setNumericType(BINARY);
            prop.setLowerBound(0);
            prop.setUpperBound(1);
        } else {
            prop.setNumericType(INTEGER);
        }
    }

private:
    /// The read terms as an expression; unknown names become variables first, in term order.
    expression_type readExpression(std::vector<LpParser::Term> const& terms) {
        typedef detail::NumberRules<T> rules;
        expression_type expr;
        expr.terms().reserve(terms.size());
        for (LpParser::Term const& term : terms) {
            add_variable(term.var, -DBL_MAX, DBL_MAX);
            variable_type const var = m_mName2Variable.at(term.var);
            brindleAssertMsg(rules::valueFits(term.coef),
                             "failed to convert coefficient %g of %s to the coefficient type", term.coef,
                             term.var.c_str());
            expr.terms().emplace_back(var, rules::value(term.coef));
        }
        return expr;
    }

    std::vector<constraint_type> m_vConstraint;  ///< entry k has id k
    expression_type m_objective;
    std::vector<property_type> m_vVariableProperty;         ///< indexed by variable id
    SolverProperty m_optType;                               ///< MIN or MAX
    std::vector<std::string> m_vConstraintName;             ///< parallel to m_vConstraint
    std::vector<variable_value_type> m_vVariableSolution;   ///< start values, then the solver's result
    std::map<std::string, variable_type> m_mName2Variable;  ///< filled by the LP-file callbacks only
};

}  // namespace solvers
}  // namespace brindle

#endif
