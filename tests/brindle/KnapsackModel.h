#ifndef VEXA_TESTS_BRINDLE_KNAPSACKMODEL_H
#define VEXA_TESTS_BRINDLE_KNAPSACKMODEL_H

// Small assignment models for the Lagrangian solver's tests: 0/1 variables with objective coefficients,
// one-of groups ('=' rows) and knapsack rows, added in the order the test gives them.

#include <string>
#include <utility>
#include <vector>

#include "brindle/solvers/MultiKnapsackLagRelax.h"

namespace brindle {
namespace solvers {
namespace test {

typedef LinearModel<float, float> FloatModel;

class KnapsackModel {
public:
    /// A 0/1 variable with its objective coefficient (no objective term when 0 and `term` is false).
    unsigned var(float objective, bool term = true) {
        unsigned id =
            model.addVariable(0, 1, INTEGER, "x" + std::to_string(model.variableProperties().size())).id();
        if (term) m_objective.terms().emplace_back(Variable<float>(id), objective);
        return id;
    }
    /// Exactly one of the variables, in this order.
    unsigned group(std::vector<unsigned> const& members) {
        std::vector<std::pair<unsigned, float>> terms;
        for (unsigned v : members) terms.emplace_back(v, 1.0f);
        return row(terms, 1, '=');
    }
    /// sum coef * x (sense) rhs, the terms in this order.
    unsigned row(std::vector<std::pair<unsigned, float>> const& terms, float rhs, char sense = '<') {
        unsigned i = unsigned(model.constraints().size());
        model.resizeConstraints(i + 1);
        LinearConstraint<float>& c = model.constraints()[i];
        for (auto const& t : terms) c.expression().terms().emplace_back(Variable<float>(t.first), t.second);
        c.setRhs(rhs);
        c.setSense(sense);
        return i;
    }
    /// Places the objective into the model; call once, before solving.
    FloatModel& finish() {
        model.emplaceObjective(m_objective);
        return model;
    }
    float value(unsigned v) const { return model.variableSolutions().at(v); }
    std::vector<unsigned> chosen() const {
        std::vector<unsigned> out;
        for (std::size_t v = 0; v < model.variableSolutions().size(); ++v)
            if (model.variableSolutions()[v] != 0) out.push_back(unsigned(v));
        return out;
    }

    FloatModel model;

private:
    LinearExpression<float> m_objective;
};

}  // namespace test
}  // namespace solvers
}  // namespace brindle

#endif
