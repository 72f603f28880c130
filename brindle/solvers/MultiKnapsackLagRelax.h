#ifndef BRINDLE_SOLVERS_MULTIKNAPSACKLAGRELAX_H
#define BRINDLE_SOLVERS_MULTIKNAPSACKLAGRELAX_H

// 0/1 assignment problems under capacities, solved by Lagrangian relaxation of the knapsack rows: every '='
// constraint of the model is a group of which exactly one variable is chosen, every other constraint a
// knapsack row. When no iteration meets a feasible assignment a search strategy repairs the last one.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "brindle/solvers/Solvers.h"

namespace brindle {
namespace solvers {

/// Compressed sparse rows; column indexes and row starts count from StartingIndex.
template <typename T, typename I, I StartingIndex>
class MatrixCSR {
public:
    static I const s_startingIndex = StartingIndex;

    MatrixCSR()
        : values(nullptr),
          colIndices(nullptr),
          rowStarts(nullptr),
          numRows(0),
          numColumns(0),
          numElements(0) {}
    MatrixCSR(MatrixCSR const&) = delete;
    MatrixCSR& operator=(MatrixCSR const&) = delete;
    ~MatrixCSR() { reset(); }

    /// Frees the arrays and sets the counts to 0.
    void reset() {
        delete[] values;
        delete[] colIndices;
        delete[] rowStarts;
        values = nullptr;
        colIndices = nullptr;
        rowStarts = nullptr;
        numRows = numColumns = numElements = 0;
    }
    /// Array position of the first element of row r.
    I rowBegin(I r) const { return rowStarts[r] - s_startingIndex; }
    I rowEnd(I r) const { return rowStarts[r + 1] - s_startingIndex; }
    /// The variable of the element at array position k.
    I variable(I k) const { return colIndices[k] - s_startingIndex; }

    T* values;
    I* colIndices;
    I* rowStarts;  ///< numRows + 1 entries
    I numRows;
    I numColumns;
    I numElements;
};

template <typename T, typename I, I StartingIndex>
I const MatrixCSR<T, I, StartingIndex>::s_startingIndex;

/// The rule that moves the multipliers from one iteration to the next.
template <typename T>
class LagMultiplierUpdater {
public:
    virtual ~LagMultiplierUpdater() {}
    virtual T operator()(unsigned iteration, T multiplier, T slackness) = 0;
    virtual void operator()(unsigned iteration, unsigned count, T const* slackness, T const* multipliers,
                            T* newMultipliers) = 0;
};

/// Subgradient steps of size beta * (k + 1)^-alpha at iteration k.
template <typename T>
class SubGradientDescent : public LagMultiplierUpdater<T> {
public:
    SubGradientDescent(T alpha = 1, T beta = 1)
        : m_alpha(alpha), m_beta(beta), m_iteration(std::numeric_limits<unsigned>::max()), m_stepSize(1) {}

    T operator()(unsigned iteration, T multiplier, T slackness) override {
        computeStepSize(iteration);
        return next(multiplier, slackness);
    }
    void operator()(unsigned iteration, unsigned count, T const* slackness, T const* multipliers,
                    T* newMultipliers) override {
        computeStepSize(iteration);
        for (unsigned i = 0; i < count; ++i) newMultipliers[i] = next(multipliers[i], slackness[i]);
    }

    T stepSize() const { return m_stepSize; }

private:
    void computeStepSize(unsigned iteration) {
        if (iteration == m_iteration) return;
        m_iteration = iteration;
        m_stepSize = static_cast<T>(
            std::pow(static_cast<double>(static_cast<T>(iteration) + 1), -static_cast<double>(m_alpha)) *
            static_cast<double>(m_beta));
    }
    T next(T multiplier, T slackness) const {
        T v = std::max(multiplier - m_stepSize * slackness, T(0));
        return v != v ? T(0) : v;
    }

    T m_alpha;
    T m_beta;
    unsigned m_iteration;  ///< of the cached step
    T m_stepSize;
};

/// The identity scaler: every factor is 1.
template <typename T, typename V>
class ProblemScaler {
public:
    virtual ~ProblemScaler() {}
    virtual T operator()(LinearExpression<T> const&) const { return 1; }
    virtual T operator()(LinearConstraint<T> const& constraint) const {
        return (*this)(constraint.expression());
    }
};

/// The root mean square of the coefficients.
template <typename T, typename V>
class L2NormScaler : public ProblemScaler<T, V> {
public:
    using ProblemScaler<T, V>::operator();
    /// An expression without terms keeps its scale: a factor of 1.
    T operator()(LinearExpression<T> const& expr) const override {
        if (expr.terms().empty()) return 1;
        T sum = 0;
        for (LinearTerm<T> const& term : expr.terms()) sum += term.coef() * term.coef();
        return std::sqrt(sum / static_cast<T>(expr.terms().size()));
    }
    T operator()(LinearConstraint<T> const& constraint) const override {
        return (*this)(constraint.expression());
    }
};

/// The position of the first least of n > 0 costs: where a scan that takes a cost only when it is below the
/// least so far ends.
template <typename T>
unsigned firstLeast(T const* cost, unsigned n) {
    T least = cost[0];
    unsigned at = 0;
    for (unsigned i = 1; i < n; ++i)
        if (cost[i] < least) at = i, least = cost[i];
    return at;
}

#ifdef __SSE2__
/// The scan never takes a NaN: where the first cost is one it ends there, and otherwise it ends at the first
/// cost equal to the least of the others that are numbers (a zero of either sign for a least zero). Four
/// lanes find that least, each keeping its own where the new cost is a NaN, and then its first position.
inline unsigned firstLeast(float const* cost, unsigned n) {
    if (n < 4 || cost[0] != cost[0]) return firstLeast<float>(cost, n);
    // Whole fours from the start, then the last four, which cover the tail (again, where n is a multiple).
    unsigned const last = n - 4;
    __m128 least = _mm_min_ps(_mm_loadu_ps(cost), _mm_set1_ps(cost[0]));
    for (unsigned i = 4; i < last; i += 4) least = _mm_min_ps(_mm_loadu_ps(cost + i), least);
    least = _mm_min_ps(_mm_loadu_ps(cost + last), least);
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    for (unsigned i = 0; i < last; i += 4) {
        int const equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(cost + i), least));
        if (equal != 0) return i + unsigned(__builtin_ctz(unsigned(equal)));
    }
    // The costs before the last four that it covers again are not equal to the least.
    int const equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(cost + last), least));
    return last + unsigned(__builtin_ctz(unsigned(equal)));
}
#endif

/// cost[variable[e]] += value[e] * delta for the elements e of [begin, end) of one row, whose variables are
/// all different: the additions are independent of each other, four in flight at a time.
template <typename T>
void addToCosts(T* cost, unsigned const* variable, T const* value, int begin, int end, T delta) {
    int e = begin;
    for (; e + 4 <= end; e += 4) {
        T const a0 = value[e] * delta, a1 = value[e + 1] * delta, a2 = value[e + 2] * delta,
                a3 = value[e + 3] * delta;
        cost[variable[e]] += a0;
        cost[variable[e + 1]] += a1;
        cost[variable[e + 2]] += a2;
        cost[variable[e + 3]] += a3;
    }
    for (; e < end; ++e) cost[variable[e]] += value[e] * delta;
}

template <typename T, typename V>
class FeasibleSearcher;
template <typename T, typename V>
class SearchByAdjustCoefficient;

template <typename T, typename V>
class MultiKnapsackLagRelax {
public:
    typedef LinearModel<T, V> model_type;
    typedef Variable<T> variable_type;
    typedef MatrixCSR<T, int, 1> matrix_type;

    explicit MultiKnapsackLagRelax(model_type* model)
        : m_model(model),
          m_objCoef(nullptr),
          m_constrRhs(nullptr),
          m_groupVariables(nullptr),
          m_groupStart(nullptr),
          m_numGroups(0),
          m_lagMultiplier(nullptr),
          m_newLagMultiplier(nullptr),
          m_slackness(nullptr),
          m_objConstant(0),
          m_lagObjective(0),
          m_evaluateLagObjective(false),
          m_iteration(0),
          m_maxIterations(100),
          m_useStartSolution(false),
          m_bestObjective(FLT_MAX) {}
    MultiKnapsackLagRelax(MultiKnapsackLagRelax const&) = delete;
    MultiKnapsackLagRelax& operator=(MultiKnapsackLagRelax const&) = delete;
    ~MultiKnapsackLagRelax() { destroy(); }

    /// The whole method; a null argument is replaced by the default rule, made and deleted here.
    SolverProperty solve(LagMultiplierUpdater<T>* updater, ProblemScaler<T, V>* scaler,
                         FeasibleSearcher<T, V>* searcher) {
        std::unique_ptr<LagMultiplierUpdater<T>> ownUpdater;
        std::unique_ptr<ProblemScaler<T, V>> ownScaler;
        std::unique_ptr<FeasibleSearcher<T, V>> ownSearcher;
        if (!updater) ownUpdater.reset(updater = new SubGradientDescent<T>(1, 1));
        if (!scaler) ownScaler.reset(scaler = new L2NormScaler<T, V>());
        if (!searcher) ownSearcher.reset(searcher = new SearchByAdjustCoefficient<T, V>(this, T(0.1)));

        destroy();
        scale(scaler);
        prepare();
        SolverProperty status = solveSubproblems(updater, 0, m_maxIterations);
        if (status != OPTIMAL) {
            if (m_bestObjective != FLT_MAX) {
                m_model->variableSolutions() = m_vBestSolution;
                status = SUBOPTIMAL;
            } else {
                status = (*searcher)(updater);
            }
        }
        unscale();

        ownUpdater.reset();
        ownScaler.reset();
        ownSearcher.reset();
        return status;
    }

    /// Frees what prepare() made; the vectors and the best solution stay.
    void destroy() {
        delete[] m_objCoef;
        delete[] m_constrRhs;
        delete[] m_groupVariables;
        delete[] m_groupStart;
        delete[] m_lagMultiplier;
        delete[] m_newLagMultiplier;
        delete[] m_slackness;
        m_objCoef = nullptr;
        m_constrRhs = nullptr;
        m_groupVariables = nullptr;
        m_groupStart = nullptr;
        m_lagMultiplier = nullptr;
        m_newLagMultiplier = nullptr;
        m_slackness = nullptr;
        m_numGroups = 0;
        m_constrMatrix.reset();
    }

    void scale(ProblemScaler<T, V>* scaler) {
        std::vector<LinearConstraint<T>>& constraints = m_model->constraints();
        m_vScalingFactor.resize(constraints.size() + 1, T(0));
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            LinearConstraint<T>& constr = constraints[i];
            T factor = (*scaler)(constr);
            m_vScalingFactor[i] = factor;
            T c = T(1) / factor;
            if (c < 0) flipSense(constr);
            for (LinearTerm<T>& term : constr.expression().terms()) term.setCoef(term.coef() * c);
            constr.setRhs(constr.rhs() * c);
        }
        T factor = (*scaler)(m_model->objective());
        m_vScalingFactor.back() = factor;
        T c = T(1) / factor;
        for (LinearTerm<T>& term : m_model->objective().terms()) term.setCoef(term.coef() * c);
    }

    void unscale() {
        std::vector<LinearConstraint<T>>& constraints = m_model->constraints();
        if (m_vScalingFactor.size() != constraints.size() + 1) return;
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            LinearConstraint<T>& constr = constraints[i];
            T factor = m_vScalingFactor[i];
            if (factor < 0) flipSense(constr);
            for (LinearTerm<T>& term : constr.expression().terms()) term.setCoef(term.coef() * factor);
            constr.setRhs(constr.rhs() * factor);
        }
        T factor = m_vScalingFactor.back();
        for (LinearTerm<T>& term : m_model->objective().terms()) term.setCoef(term.coef() * factor);
    }

    /// The arrays of the (scaled) model: objective coefficients, knapsack rows, groups, multipliers.
    void prepare() {
        std::vector<LinearConstraint<T>>& constraints = m_model->constraints();
        std::vector<V>& solutions = m_model->variableSolutions();
        unsigned const n = numVariables();
        std::size_t const m = constraints.size();
        // Ids are checked here once, so that the iterations index without a test.
        if (solutions.size() < n)
            throw std::out_of_range("MultiKnapsackLagRelax: fewer solution values than variables");
        auto checkId = [n](variable_type const& v) {
            if (v.id() >= n)
                throw std::out_of_range("MultiKnapsackLagRelax: variable id beyond the model's variables");
        };

        m_objCoef = new T[n]();
        for (LinearTerm<T> const& term : m_model->objective().terms()) {
            checkId(term.variable());
            m_objCoef[term.variable().id()] += term.coef();
        }
        std::vector<VariableProperty<V>> const& props = m_model->variableProperties();
        for (unsigned j = 0; j < n; ++j)
            if (props[j].lowerBound() == props[j].upperBound()) solutions[j] = props[j].lowerBound();

        // Knapsack rows first, groups behind, by the two-ended partition.
        m_vConstraintOrder.resize(m);
        for (std::size_t i = 0; i < m; ++i) m_vConstraintOrder[i] = unsigned(i);
        if (m > 0) {
            std::size_t front = 0, back = m - 1;
            while (true) {
                while (front < back && constraints[m_vConstraintOrder[front]].sense() != '=') ++front;
                while (front < back && constraints[m_vConstraintOrder[back]].sense() == '=') --back;
                if (front >= back) break;
                std::swap(m_vConstraintOrder[front], m_vConstraintOrder[back]);
            }
        }
        unsigned numRows = 0;
        for (LinearConstraint<T> const& constr : constraints) numRows += constr.sense() != '=';

        m_lagMultiplier = new T[numRows]();
        m_newLagMultiplier = new T[numRows]();
        m_slackness = new T[numRows]();

        std::size_t numElements = 0;
        for (unsigned r = 0; r < numRows; ++r) {
            LinearConstraint<T>& constr = constraints[m_vConstraintOrder[r]];
            constr.expression().simplify();
            if (constr.sense() == '>') {
                for (LinearTerm<T>& term : constr.expression().terms()) term.setCoef(-term.coef());
                constr.setRhs(-constr.rhs());
                constr.setSense('<');
            }
            for (LinearTerm<T> const& term : constr.expression().terms()) checkId(term.variable());
            numElements += constr.expression().terms().size();
        }
        if (numElements >= std::size_t(INT_MAX))
            throw std::length_error("MultiKnapsackLagRelax: too many elements");

        m_constrMatrix.numRows = int(numRows);
        m_constrMatrix.numColumns = int(n);
        m_constrMatrix.numElements = int(numElements);
        m_constrMatrix.rowStarts = new int[numRows + 1];
        m_constrMatrix.values = new T[numElements];
        m_constrMatrix.colIndices = new int[numElements];
        m_constrRhs = new T[numRows];
        int const base = matrix_type::s_startingIndex;
        int k = 0;
        m_constrMatrix.rowStarts[0] = base;
        for (unsigned r = 0; r < numRows; ++r) {
            LinearConstraint<T> const& constr = constraints[m_vConstraintOrder[r]];
            for (LinearTerm<T> const& term : constr.expression().terms()) {
                m_constrMatrix.values[k] = term.coef();
                m_constrMatrix.colIndices[k] = int(term.variable().id()) + base;
                ++k;
            }
            m_constrMatrix.rowStarts[r + 1] = k + base;
            m_constrRhs[r] = constr.rhs();
        }

        // The map by columns is made when a second iteration needs it.
        m_columns = kColumnsUnknown;
        m_vColumnStart.clear();
        m_vColumnRow.clear();
        m_vColumnElement.clear();
        m_vElementVariable.clear();

        m_numGroups = unsigned(m - numRows);
        std::size_t numMembers = 0;
        for (std::size_t i = numRows; i < m; ++i)
            numMembers += constraints[m_vConstraintOrder[i]].expression().terms().size();
        m_groupVariables = new variable_type[numMembers];
        m_groupStart = new unsigned[m_numGroups + 1];
        unsigned g = 0, pos = 0;
        for (std::size_t i = numRows; i < m; ++i, ++g) {
            m_groupStart[g] = pos;
            for (LinearTerm<T> const& term : constraints[m_vConstraintOrder[i]].expression().terms()) {
                checkId(term.variable());
                m_groupVariables[pos++] = term.variable();
            }
        }
        m_groupStart[m_numGroups] = pos;
        m_groupsInRuns = true;
        for (unsigned h = 0; h < m_numGroups && m_groupsInRuns; ++h)
            for (unsigned i = m_groupStart[h] + 1; i < m_groupStart[h + 1]; ++i)
                if (m_groupVariables[i].id() != m_groupVariables[i - 1].id() + 1) {
                    m_groupsInRuns = false;
                    break;
                }
    }

    /// Iterations beginIter to endIter - 1; the status is that of the last iteration run.
    SolverProperty solveSubproblems(LagMultiplierUpdater<T>* updater, unsigned beginIter, unsigned endIter) {
        m_iteration = beginIter;
        if (beginIter >= endIter) return INFEASIBLE;
        int const numRows = m_constrMatrix.numRows;
        SolverProperty status = INFEASIBLE;
        // Whether m_vChosen holds every variable whose value is not 0: from the second relaxation of this
        // call on, nothing else has set a value.
        bool listed = false;
        while (true) {
            unsigned const k = m_iteration;
            // The first iteration of a run takes the rows as they are: a run that ends there needs no map.
            bool const columns = k > beginIter && byColumns();
            bool summed = false;
            if (!(m_useStartSolution && k == 0)) {
                // From the second iteration of a run on, the relaxation can take the row sums as it chooses.
                summed = solveLag(listed, columns);
                listed = true;
            }
            if (!summed) {
                if (columns && listed)
                    computeSlacknessOfChosen();
                else if (columns)
                    computeSlacknessByColumns();
                else
                    computeSlackness();
            }
            bool feasible = true;
            for (int r = 0; r < numRows; ++r)
                if (m_slackness[r] < 0) {
                    feasible = false;
                    break;
                }
            if (feasible) {
                T objective = m_model->evaluateObjective();
                if (objective < m_bestObjective) {
                    m_vBestSolution = m_model->variableSolutions();
                    m_bestObjective = objective;
                }
                bool complementary = true;
                for (int r = 0; r < numRows; ++r)
                    if (m_slackness[r] * m_lagMultiplier[r] != 0) {
                        complementary = false;
                        break;
                    }
                if (complementary) return OPTIMAL;
                status = SUBOPTIMAL;
            } else {
                status = INFEASIBLE;
            }
            if (k + 1 == endIter) return status;

            (*updater)(k, unsigned(numRows), m_slackness, m_lagMultiplier, m_newLagMultiplier);
            bool const skipStanding = byColumns();
            if (skipStanding) {
                // A row whose multiplier stands adds a zero to every cost (see byColumns).
                unsigned const* variable = m_vElementVariable.data();
                T const* value = m_constrMatrix.values;
                T* cost = m_objCoef;
                for (int r = 0; r < numRows; ++r) {
                    T const delta = m_newLagMultiplier[r] - m_lagMultiplier[r];
                    m_newLagMultiplier[r] = delta;
                    if (delta != 0)
                        addToCosts(cost, variable, value, m_constrMatrix.rowBegin(r),
                                   m_constrMatrix.rowEnd(r), delta);
                    m_lagMultiplier[r] += delta;
                }
            } else {
                for (int r = 0; r < numRows; ++r) {
                    T delta = m_newLagMultiplier[r] - m_lagMultiplier[r];
                    m_newLagMultiplier[r] = delta;
                    for (int e = m_constrMatrix.rowBegin(r), end = m_constrMatrix.rowEnd(r); e < end; ++e)
                        m_objCoef[m_constrMatrix.variable(e)] += m_constrMatrix.values[e] * delta;
                    m_lagMultiplier[r] += delta;
                }
            }
            if (m_evaluateLagObjective) {
                T sum = 0;
                for (int r = 0; r < numRows; ++r) sum += m_constrRhs[r] * m_lagMultiplier[r];
                m_objConstant = -sum;
            }
            m_iteration = k + 1;
        }
    }

    /// The cheapest member of each group by its Lagrangian cost; the first of equal members wins.
    void solveLag() { solveLag(false); }

    T evaluateLagObjective() const {
        V const* solutions = m_model->variableSolutions().data();
        T sum = m_objConstant;
        for (unsigned j = 0, n = numVariables(); j < n; ++j)
            sum += m_objCoef[j] * static_cast<T>(solutions[j]);
        return sum;
    }

    /// Right-hand side minus the row sum of the current assignment, for every knapsack row.
    void computeSlackness() {
        V const* solutions = m_model->variableSolutions().data();
        for (int r = 0; r < m_constrMatrix.numRows; ++r) {
            T s = m_constrRhs[r];
            for (int e = m_constrMatrix.rowBegin(r), end = m_constrMatrix.rowEnd(r); e < end; ++e)
                s -= m_constrMatrix.values[e] * static_cast<T>(solutions[m_constrMatrix.variable(e)]);
            m_slackness[r] = s;
        }
    }

    /// The elements of each variable, row after row: start (one per variable and one past), and for each
    /// entry its row and its element's position in the matrix.
    static void mapColumns(matrix_type const& a, unsigned n, std::vector<unsigned>& start,
                           std::vector<unsigned>& row, std::vector<int>& element) {
        start.assign(n + 1, 0);
        for (int e = 0; e < a.numElements; ++e) ++start[a.variable(e) + 1];
        for (unsigned j = 0; j < n; ++j) start[j + 1] += start[j];
        row.resize(std::size_t(a.numElements));
        element.resize(std::size_t(a.numElements));
        // Filled with start[j] as the cursor of j, which ends where j + 1 begins; then shifted back.
        for (int r = 0; r < a.numRows; ++r)
            for (int e = a.rowBegin(r), end = a.rowEnd(r); e < end; ++e) {
                unsigned const k = start[a.variable(e)]++;
                row[k] = unsigned(r);
                element[k] = e;
            }
        for (unsigned j = n; j > 0; --j) start[j] = start[j - 1];
        start[0] = 0;
    }

    // ---- settings and results ----
    void setMaxIterations(unsigned v) { m_maxIterations = v; }
    unsigned maxIterations() const { return m_maxIterations; }
    void setUseStartSolution(bool v) { m_useStartSolution = v; }
    void setEvaluateLagObjective(bool v) { m_evaluateLagObjective = v; }
    unsigned iteration() const { return m_iteration; }
    /// Knapsack rows of the last preparation.
    unsigned numRows() const { return unsigned(m_constrMatrix.numRows); }
    unsigned numGroups() const { return m_numGroups; }
    /// Row r's slackness, multiplier and model constraint; valid until the next solve or destroy.
    T slackness(unsigned r) const { return m_slackness[r]; }
    T lagMultiplier(unsigned r) const { return m_lagMultiplier[r]; }
    T objCoef(unsigned j) const { return m_objCoef[j]; }
    std::vector<unsigned> const& constraintOrder() const { return m_vConstraintOrder; }
    T bestObjective() const { return m_bestObjective; }
    T lagObjective() const { return m_lagObjective; }
    T objConstant() const { return m_objConstant; }
    std::vector<V> const& bestSolution() const { return m_vBestSolution; }
    std::vector<T> const& scalingFactors() const { return m_vScalingFactor; }
    matrix_type const& constrMatrix() const { return m_constrMatrix; }

private:
    friend class FeasibleSearcher<T, V>;

    /// computeSlackness with the products of each row taken in the same order but only those of the variables
    /// whose value is not +0, by columns: those products are +0 and leave the sum as it is.
    void computeSlacknessByColumns() {
        V const* solutions = m_model->variableSolutions().data();
        std::copy(m_constrRhs, m_constrRhs + m_constrMatrix.numRows, m_slackness);
        for (std::size_t j = 0, n = m_vColumnStart.size() - 1; j < n; ++j) {
            V const x = solutions[j];
            if (x == V(0) && !std::signbit(x)) continue;
            for (unsigned k = m_vColumnStart[j]; k < m_vColumnStart[j + 1]; ++k)
                m_slackness[m_vColumnRow[k]] -=
                    m_constrMatrix.values[m_vColumnElement[k]] * static_cast<T>(x);
        }
    }

    /// The products of the chosen variables alone, each of value 1: computeSlacknessByColumns where
    /// m_vChosen lists every variable whose value is not 0.
    void computeSlacknessOfChosen() {
        std::copy(m_constrRhs, m_constrRhs + m_constrMatrix.numRows, m_slackness);
        std::vector<unsigned> const* chosen = &m_vChosen;
        // Each row's products in its order, that is by increasing variable, each variable once.
        if (!std::is_sorted(m_vChosen.begin(), m_vChosen.end(), std::less_equal<unsigned>())) {
            m_vChosenSorted = m_vChosen;
            std::sort(m_vChosenSorted.begin(), m_vChosenSorted.end());
            m_vChosenSorted.erase(std::unique(m_vChosenSorted.begin(), m_vChosenSorted.end()),
                                  m_vChosenSorted.end());
            chosen = &m_vChosenSorted;
        }
        for (unsigned j : *chosen)
            for (unsigned k = m_vColumnStart[j]; k < m_vColumnStart[j + 1]; ++k)
                m_slackness[m_vColumnRow[k]] -=
                    m_constrMatrix.values[m_vColumnElement[k]] * static_cast<T>(V(1));
    }

    /// solveLag, listing the chosen variables in m_vChosen; with `listed`, every value but those listed is
    /// 0 already, and only those are set back to 0.
    /// With `sum` (the map by columns made), the row sums of computeSlacknessOfChosen are taken as each group
    /// chooses, while the choices come in increasing variable order as that sum takes them; returns whether
    /// they were (otherwise the slackness is left to the caller).
    bool solveLag(bool listed, bool sum = false) {
        V* const solutions = m_model->variableSolutions().data();
        unsigned const n = numVariables();
        if (listed)
            for (unsigned j : m_vChosen) solutions[j] = V(0);
        else
            std::fill(solutions, solutions + n, V(0));
        if (sum) std::copy(m_constrRhs, m_constrRhs + m_constrMatrix.numRows, m_slackness);
        // In locals: the stores of values and sums cannot then make the loop read the arrays' places again.
        unsigned const numGroups = m_numGroups;
        unsigned const* const groupStart = m_groupStart;
        variable_type const* const members = m_groupVariables;
        T const* const cost = m_objCoef;
        T* const slackness = m_slackness;
        T const* const values = m_constrMatrix.values;
        unsigned const* const columnStart = m_vColumnStart.data();
        unsigned const* const columnRow = m_vColumnRow.data();
        int const* const columnElement = m_vColumnElement.data();
        bool const runs = m_groupsInRuns;
        m_vChosen.resize(numGroups);
        unsigned* const chosen = m_vChosen.data();
        unsigned count = 0;
        uint32_t previous = 0;
        for (unsigned g = 0; g < numGroups; ++g) {
            unsigned const begin = groupStart[g], end = groupStart[g + 1];
            if (begin == end) continue;
            uint32_t best = members[begin].id();
            if (runs) {
                best += firstLeast(cost + best, end - begin);
            } else {
                T least = cost[best];
                for (unsigned i = begin + 1; i < end; ++i) {
                    uint32_t v = members[i].id();
                    if (cost[v] < least) best = v, least = cost[v];
                }
            }
            solutions[best] = V(1);
            if (sum) {
                if (count > 0 && best <= previous)
                    sum = false;
                else
                    for (unsigned k = columnStart[best]; k < columnStart[best + 1]; ++k)
                        slackness[columnRow[k]] -= values[columnElement[k]] * static_cast<T>(V(1));
                previous = best;
            }
            chosen[count++] = best;
        }
        m_vChosen.resize(count);
        if (m_evaluateLagObjective) m_lagObjective = evaluateLagObjective();
        return sum;
    }

    /// With finite, non-negative coefficients and every row in increasing variable order, a product with a
    /// zero value or a zero multiplier change is +0, which changes no sum: the row sums can be taken by
    /// columns over the chosen variables alone, each row's products still in its order, and a row whose
    /// multiplier stands can leave the costs alone.
    bool byColumns() {
        if (m_columns != kColumnsUnknown) return m_columns == kColumnsMapped;
        matrix_type const& a = m_constrMatrix;
        m_columns = kColumnsMapped;
        for (int r = 0; r < a.numRows && m_columns == kColumnsMapped; ++r)
            for (int e = a.rowBegin(r), end = a.rowEnd(r); e < end; ++e)
                if (!(std::isfinite(a.values[e]) && a.values[e] >= 0) ||
                    (e > a.rowBegin(r) && a.variable(e) <= a.variable(e - 1))) {
                    m_columns = kColumnsUnfit;
                    break;
                }
        if (m_columns == kColumnsMapped) {
            mapColumns(a, numVariables(), m_vColumnStart, m_vColumnRow, m_vColumnElement);
            m_vElementVariable.resize(std::size_t(a.numElements));
            for (int e = 0; e < a.numElements; ++e) m_vElementVariable[e] = unsigned(a.variable(e));
        }
        return m_columns == kColumnsMapped;
    }

    unsigned numVariables() const { return unsigned(m_model->variableProperties().size()); }
    static void flipSense(LinearConstraint<T>& constr) {
        if (constr.sense() == '<')
            constr.setSense('>');
        else if (constr.sense() == '>')
            constr.setSense('<');
    }

    model_type* m_model;
    T* m_objCoef;  ///< Lagrangian cost of each variable
    matrix_type m_constrMatrix;
    T* m_constrRhs;
    variable_type* m_groupVariables;  ///< group after group
    unsigned* m_groupStart;           ///< numGroups + 1 entries
    unsigned m_numGroups;
    std::vector<unsigned> m_vConstraintOrder;  ///< knapsack rows, then groups
    T* m_lagMultiplier;
    T* m_newLagMultiplier;  ///< the updater's output, then the change of each multiplier
    T* m_slackness;
    std::vector<T> m_vScalingFactor;  ///< per model constraint, then the objective
    T m_objConstant;
    T m_lagObjective;
    bool m_evaluateLagObjective;
    unsigned m_iteration;
    unsigned m_maxIterations;
    bool m_useStartSolution;
    std::vector<V> m_vBestSolution;
    T m_bestObjective;  ///< FLT_MAX: no feasible assignment met yet
    // The knapsack rows by columns, where byColumns finds them fit for it.
    enum { kColumnsUnknown, kColumnsUnfit, kColumnsMapped } m_columns = kColumnsUnknown;
    std::vector<unsigned> m_vColumnStart;
    std::vector<unsigned> m_vColumnRow;
    std::vector<int> m_vColumnElement;
    std::vector<unsigned> m_vElementVariable;  ///< the variable of each element, from 0
    /// Whether each group's members are consecutive variables in increasing order, as region assignment
    /// makes them: the relaxation then reads their costs as one run.
    bool m_groupsInRuns = false;
    // The variables the last relaxation chose, one per group (sorted, each once, where they are not so).
    std::vector<unsigned> m_vChosen;
    std::vector<unsigned> m_vChosenSorted;
};

/// Base of the strategies that take over when the iterations meet no feasible assignment. It works on the
/// solver's own arrays; it finds nothing itself.
template <typename T, typename V>
class FeasibleSearcher {
public:
    typedef MultiKnapsackLagRelax<T, V> solver_type;

    explicit FeasibleSearcher(solver_type* solver)
        : m_solver(solver),
          m_model(solver->m_model),
          m_objCoef(solver->m_objCoef),
          m_constrMatrix(solver->m_constrMatrix),
          m_constrRhs(solver->m_constrRhs),
          m_groupVariables(solver->m_groupVariables),
          m_groupStart(solver->m_groupStart),
          m_numGroups(solver->m_numGroups),
          m_vConstraintOrder(solver->m_vConstraintOrder),
          m_lagMultiplier(solver->m_lagMultiplier),
          m_slackness(solver->m_slackness),
          m_vScalingFactor(solver->m_vScalingFactor),
          m_objConstant(solver->m_objConstant),
          m_lagObjective(solver->m_lagObjective),
          m_iteration(solver->m_iteration),
          m_maxIterations(solver->m_maxIterations),
          m_useStartSolution(solver->m_useStartSolution),
          m_vBestSolution(solver->m_vBestSolution),
          m_bestObjective(solver->m_bestObjective) {}
    FeasibleSearcher(FeasibleSearcher const&) = delete;
    FeasibleSearcher& operator=(FeasibleSearcher const&) = delete;
    virtual ~FeasibleSearcher() {}

    virtual SolverProperty operator()(LagMultiplierUpdater<T>* /*updater*/) { return INFEASIBLE; }

protected:
    unsigned numVariables() const { return unsigned(m_model->variableProperties().size()); }
    bool chosen(unsigned v) const { return m_model->variableSolutions()[v] != V(0); }
    /// The solver's map of the variables' elements (MultiKnapsackLagRelax::mapColumns), where it made one.
    bool hasColumns() const { return m_solver->byColumns(); }
    std::vector<unsigned> const& columnStart() const { return m_solver->m_vColumnStart; }
    std::vector<unsigned> const& columnRow() const { return m_solver->m_vColumnRow; }
    std::vector<int> const& columnElement() const { return m_solver->m_vColumnElement; }

    solver_type* m_solver;
    LinearModel<T, V>*& m_model;
    T*& m_objCoef;
    MatrixCSR<T, int, 1>& m_constrMatrix;
    T*& m_constrRhs;
    Variable<T>*& m_groupVariables;
    unsigned*& m_groupStart;
    unsigned& m_numGroups;
    std::vector<unsigned>& m_vConstraintOrder;
    T*& m_lagMultiplier;
    T*& m_slackness;
    std::vector<T>& m_vScalingFactor;
    T& m_objConstant;
    T& m_lagObjective;
    unsigned& m_iteration;
    unsigned& m_maxIterations;
    bool& m_useStartSolution;
    std::vector<V>& m_vBestSolution;
    T& m_bestObjective;
};

/// Makes the chosen items of overfull rows as expensive as all positive costs together and runs further
/// iterations, while each pass cuts the number of overfull rows by more than the ratio.
template <typename T, typename V>
class SearchByAdjustCoefficient : public FeasibleSearcher<T, V> {
public:
    typedef FeasibleSearcher<T, V> base_type;

    struct VariableMoveCost {
        unsigned variable;
        T moveCost;  ///< cheapest change of cost to another member of its group
        T weight;    ///< its coefficient in the row
    };
    struct CompareVariableMoveCost {
        bool operator()(VariableMoveCost const& a, VariableMoveCost const& b) const {
            return a.moveCost / (a.weight + 1) < b.moveCost / (b.weight + 1);
        }
    };

    SearchByAdjustCoefficient(typename base_type::solver_type* solver, T ratio)
        : base_type(solver), m_convergeRatio(ratio) {}

    SolverProperty operator()(LagMultiplierUpdater<T>* updater) override {
        mapVariable2Group();
        unsigned const n = this->numVariables();
        std::vector<uint8_t> marks(n, 0);
        T big = 0;
        for (unsigned j = 0; j < n; ++j)
            if (this->m_objCoef[j] > 0) big += this->m_objCoef[j];

        unsigned prevCount = UINT_MAX;
        SolverProperty status = INFEASIBLE;
        std::vector<VariableMoveCost> candidates;
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        while (true) {
            std::fill(marks.begin(), marks.end(), uint8_t(0));
            unsigned count = 0;
            for (int r = 0; r < matrix.numRows; ++r) {
                if (!(this->m_slackness[r] < 0)) continue;
                ++count;
                candidates.clear();
                for (int e = matrix.rowBegin(r), end = matrix.rowEnd(r); e < end; ++e) {
                    unsigned v = unsigned(matrix.variable(e));
                    if (!this->chosen(v) || marks[v]) continue;
                    candidates.push_back(VariableMoveCost{v, moveCost(v), matrix.values[e]});
                }
                std::sort(candidates.begin(), candidates.end(), CompareVariableMoveCost());
                T s = this->m_slackness[r];
                for (VariableMoveCost const& c : candidates) {
                    this->m_objCoef[c.variable] = big;
                    marks[c.variable] = 1;
                    s += c.weight;
                    if (!(s < 0)) break;
                }
            }
            if (count == 0) return status;
            unsigned it = this->m_iteration;
            status = this->m_solver->solveSubproblems(updater, it + 1, it + this->m_maxIterations / 2);
            if (static_cast<T>(prevCount) > static_cast<T>(count) * (1 + m_convergeRatio))
                prevCount = count;
            else
                return status;
        }
    }

protected:
    /// Each variable's group, UINT_MAX for none.
    void mapVariable2Group() {
        m_vVariable2Group.assign(this->numVariables(), UINT_MAX);
        for (unsigned g = 0; g < this->m_numGroups; ++g)
            for (unsigned i = this->m_groupStart[g]; i < this->m_groupStart[g + 1]; ++i)
                m_vVariable2Group[this->m_groupVariables[i].id()] = g;
    }

    std::vector<unsigned> m_vVariable2Group;
    T m_convergeRatio;

private:
    T moveCost(unsigned v) const {
        unsigned g = m_vVariable2Group[v];
        T best = FLT_MAX;
        if (g == UINT_MAX) return best;
        bool other = false;
        for (unsigned i = this->m_groupStart[g]; i < this->m_groupStart[g + 1]; ++i) {
            unsigned u = this->m_groupVariables[i].id();
            if (u == v) continue;
            T c = this->m_objCoef[u] - this->m_objCoef[v];
            if (!other || c < best) best = c;
            other = true;
        }
        return other ? best : T(FLT_MAX);
    }
};

/// Repairs the assignment greedily: a chosen item of an overfull row moves to the cheapest other member of
/// its group that fits every row it lies in.
template <typename T, typename V>
class SearchByBinSmoothing : public SearchByAdjustCoefficient<T, V> {
public:
    typedef SearchByAdjustCoefficient<T, V> base_type;

    struct VariableMoveCost {
        unsigned variable;
        unsigned targetVariable;  ///< UINT_MAX for none
        T moveCost;
    };
    struct CompareConstraintSlack {
        T const* slackness;
        explicit CompareConstraintSlack(T const* s) : slackness(s) {}
        bool operator()(unsigned a, unsigned b) const { return slackness[a] < slackness[b]; }
    };

    explicit SearchByBinSmoothing(typename base_type::base_type::solver_type* solver)
        : base_type(solver, T(0.1)) {}

    /// The rows and term positions of each variable, and its objective coefficient.
    void mapVariable2Constraint() {
        unsigned const n = this->numVariables();
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        m_vVariable2Constraint.assign(n, std::vector<std::pair<unsigned, unsigned>>());
        for (int r = 0; r < matrix.numRows; ++r)
            for (int e = matrix.rowBegin(r), end = matrix.rowEnd(r); e < end; ++e)
                m_vVariable2Constraint[matrix.variable(e)].emplace_back(unsigned(r),
                                                                        unsigned(e - matrix.rowBegin(r)));
        mapObjCoef();
    }

    SolverProperty operator()(LagMultiplierUpdater<T>* /*updater*/) override {
        this->mapVariable2Group();
        // The tracked repair keeps its own flat map of the variables' rows.
        bool const tracked = trackable();
        if (tracked)
            mapObjCoef();
        else
            mapVariable2Constraint();
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        if (matrix.numRows == 0) return SUBOPTIMAL;
        T* slackness = this->m_slackness;

        std::vector<unsigned> rows;
        for (int r = 0; r < matrix.numRows; ++r)
            if (slackness[r] < 0) rows.push_back(unsigned(r));
        std::sort(rows.begin(), rows.end(), CompareConstraintSlack(slackness));

        if (!rows.empty()) {
            if (tracked)
                repairTracked(rows);
            else
                repairByScan(rows);
        }
        for (unsigned r : rows)
            if (slackness[r] < 0) return INFEASIBLE;
        return SUBOPTIMAL;
    }

protected:
    std::vector<std::vector<std::pair<unsigned, unsigned>>> m_vVariable2Constraint;
    std::vector<T> m_vObjCoef;

private:
    void mapObjCoef() {
        m_vObjCoef.assign(this->numVariables(), T(0));
        for (LinearTerm<T> const& term : this->m_model->objective().terms())
            m_vObjCoef.at(term.variable().id()) = term.coef();
    }
    T coef(std::pair<unsigned, unsigned> const& lp) const {
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        return matrix.values[matrix.rowBegin(int(lp.first)) + int(lp.second)];
    }

    /// Each listed row in turn: while it is overfull, the chosen item of the row whose cheapest fitting
    /// alternative costs least moves there (the first such item in the row, the first such member in its
    /// group). Every candidate is recomputed for every move.
    void repairByScan(std::vector<unsigned> const& rows) {
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        T* slackness = this->m_slackness;
        std::vector<V>& solutions = this->m_model->variableSolutions();
        std::vector<VariableMoveCost> candidates;
        for (unsigned r : rows) {
            // With non-negative coefficients every move takes a chosen item out of the row, so a row has at
            // most as many moves as terms; the bound only stops models with negative ones from cycling.
            int moves = matrix.rowEnd(int(r)) - matrix.rowBegin(int(r));
            while (slackness[r] < 0 && moves-- > 0) {
                candidates.clear();
                for (int e = matrix.rowBegin(int(r)), end = matrix.rowEnd(int(r)); e < end; ++e) {
                    unsigned v = unsigned(matrix.variable(e));
                    if (!this->chosen(v)) continue;
                    VariableMoveCost c{v, UINT_MAX, T(FLT_MAX)};
                    unsigned g = this->m_vVariable2Group[v];
                    if (g != UINT_MAX) {
                        for (unsigned i = this->m_groupStart[g]; i < this->m_groupStart[g + 1]; ++i) {
                            unsigned u = this->m_groupVariables[i].id();
                            if (u == v || !fits(u)) continue;
                            if (m_vObjCoef[u] < c.moveCost) {
                                c.targetVariable = u;
                                c.moveCost = m_vObjCoef[u];
                            }
                        }
                    }
                    candidates.push_back(c);
                }
                if (candidates.empty()) break;
                std::size_t best = 0;
                for (std::size_t i = 1; i < candidates.size(); ++i)
                    if (candidates[i].moveCost < candidates[best].moveCost) best = i;
                VariableMoveCost const& c = candidates[best];
                if (c.moveCost == T(FLT_MAX)) break;
                solutions[c.variable] = V(0);
                for (auto const& lp : m_vVariable2Constraint[c.variable]) slackness[lp.first] += coef(lp);
                solutions[c.targetVariable] = V(1);
                for (auto const& lp : m_vVariable2Constraint[c.targetVariable])
                    slackness[lp.first] -= coef(lp);
            }
        }
    }

    /// Whether the moves of repairByScan can be followed incrementally: with finite coefficients and no
    /// slackness that is not a number, whether a term fits its row is an order between its coefficient and
    /// the row's slackness, so a change of slackness flips exactly the terms whose coefficients lie between
    /// the old and the new value.
    bool trackable() const {
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        for (int e = 0; e < matrix.numElements; ++e)
            if (!std::isfinite(matrix.values[e])) return false;
        for (int r = 0; r < matrix.numRows; ++r)
            if (std::isnan(this->m_slackness[r])) return false;
        return true;
    }

    /// The moves of repairByScan, each found without recomputing every candidate: a count per variable of
    /// its terms that do not fit their rows, the cheapest fitting member of each group kept until a member's
    /// fit changes, and the row's candidates in a tournament tree by (cost, term position), so that a move
    /// costs time in proportion to the terms whose fit it changes.
    void repairTracked(std::vector<unsigned> const& rows) {
        MatrixCSR<T, int, 1> const& matrix = this->m_constrMatrix;
        T* slackness = this->m_slackness;
        std::vector<V>& solutions = this->m_model->variableSolutions();
        unsigned const n = this->numVariables();
        unsigned const numGroups = this->m_numGroups;
        unsigned const* groupStart = this->m_groupStart;
        Variable<T> const* members = this->m_groupVariables;
        std::vector<unsigned> const& variableGroup = this->m_vVariable2Group;

        // The elements of each variable, row after row: what mapVariable2Constraint lists, in flat arrays
        // (the solver's own where it has them).
        std::vector<unsigned> ownStart, ownRow;
        std::vector<int> ownElement;
        if (!this->hasColumns())
            MultiKnapsackLagRelax<T, V>::mapColumns(matrix, n, ownStart, ownRow, ownElement);
        std::vector<unsigned> const& varStart = this->hasColumns() ? this->columnStart() : ownStart;
        std::vector<unsigned> const& varRow = this->hasColumns() ? this->columnRow() : ownRow;
        std::vector<int> const& varElement = this->hasColumns() ? this->columnElement() : ownElement;

        std::vector<unsigned> unfit(n, 0);
        for (int r = 0; r < matrix.numRows; ++r)
            for (int e = matrix.rowBegin(r), end = matrix.rowEnd(r); e < end; ++e)
                if (matrix.values[e] > slackness[r]) ++unfit[matrix.variable(e)];

        // The groups each variable is a member of, each once; where no variable is in two, its group.
        bool oneGroup = true;
        for (unsigned g = 0; g < numGroups && oneGroup; ++g)
            for (unsigned i = groupStart[g]; i < groupStart[g + 1]; ++i)
                if (variableGroup[members[i].id()] != g) oneGroup = false;
        std::vector<unsigned> memberStart, memberGroups;
        if (!oneGroup) {
            memberStart.assign(n + 1, 0);
            std::vector<unsigned> last(n, UINT_MAX);
            for (unsigned g = 0; g < numGroups; ++g)
                for (unsigned i = groupStart[g]; i < groupStart[g + 1]; ++i) {
                    unsigned u = members[i].id();
                    if (last[u] != g) last[u] = g, ++memberStart[u + 1];
                }
            for (unsigned u = 0; u < n; ++u) memberStart[u + 1] += memberStart[u];
            memberGroups.resize(memberStart[n]);
            std::vector<unsigned> fill(memberStart.begin(), memberStart.end() - 1);
            std::fill(last.begin(), last.end(), UINT_MAX);
            for (unsigned g = 0; g < numGroups; ++g)
                for (unsigned i = groupStart[g]; i < groupStart[g + 1]; ++i) {
                    unsigned u = members[i].id();
                    if (last[u] != g) last[u] = g, memberGroups[fill[u]++] = g;
                }
        }

        // The cheapest fitting member of each group, the first of equal ones; UINT_MAX for none.
        std::vector<unsigned> groupBest(numGroups, UINT_MAX);
        std::vector<uint8_t> groupKnown(numGroups, 0);
        auto cheapest = [&](unsigned g, unsigned except) {
            unsigned best = UINT_MAX;
            T cost = T(FLT_MAX);
            for (unsigned i = groupStart[g]; i < groupStart[g + 1]; ++i) {
                unsigned u = members[i].id();
                if (u == except || unfit[u] != 0) continue;
                if (m_vObjCoef[u] < cost) best = u, cost = m_vObjCoef[u];
            }
            return best;
        };
        // The target of a chosen item: the group's cheapest fitting member unless that is the item itself.
        auto targetOf = [&](unsigned v) {
            unsigned g = variableGroup[v];
            if (g == UINT_MAX) return UINT_MAX;
            if (!groupKnown[g]) groupBest[g] = cheapest(g, UINT_MAX), groupKnown[g] = 1;
            return groupBest[g] != v ? groupBest[g] : cheapest(g, v);
        };

        // Each row's elements as (coefficient, variable) by coefficient, sorted when its slackness first
        // changes. Which of equal coefficients comes first does not matter: the terms whose fit changes are
        // the same, and the counts and groups they change come to the same whatever their order.
        std::vector<std::pair<T, unsigned>> byCoef;
        std::vector<uint8_t> rowSorted(std::size_t(matrix.numRows), 0);
        auto sortRow = [&](unsigned L) {
            byCoef.resize(std::size_t(matrix.numElements));
            int const b = matrix.rowBegin(int(L)), e = matrix.rowEnd(int(L));
            for (int k = b; k < e; ++k) byCoef[k] = {matrix.values[k], unsigned(matrix.variable(k))};
            std::sort(byCoef.begin() + b, byCoef.begin() + e,
                      [](std::pair<T, unsigned> const& x, std::pair<T, unsigned> const& y) {
                          return x.first < y.first;
                      });
            rowSorted[L] = 1;
        };

        // The present row: one leaf per term, holding its position while its variable is chosen.
        std::vector<T> cost;
        std::vector<unsigned> target;
        std::vector<int> tree;
        std::vector<int> groupHead(numGroups, -1), nextInGroup;
        std::vector<unsigned> changedGroups;
        std::vector<uint8_t> groupChanged(numGroups, 0);
        std::vector<std::pair<unsigned, T>> touched;
        unsigned rb = 0, size = 0;

        auto better = [&](int a, int b) {
            if (a < 0) return b;
            if (b < 0) return a;
            if (cost[a] < cost[b]) return a;
            if (cost[b] < cost[a]) return b;
            return std::min(a, b);
        };
        auto leafOf = [&](unsigned pos) {
            unsigned v = unsigned(matrix.variable(int(rb + pos)));
            if (solutions[v] == V(0)) return -1;
            target[pos] = targetOf(v);
            cost[pos] = target[pos] == UINT_MAX ? T(FLT_MAX) : m_vObjCoef[target[pos]];
            return int(pos);
        };
        // Up from the leaf while the nodes change: a node that keeps its winner, other than this leaf, leaves
        // every node above it as it was.
        auto setLeaf = [&](unsigned pos) {
            unsigned i = pos + size;
            tree[i] = leafOf(pos);
            for (i >>= 1; i >= 1; i >>= 1) {
                int const winner = better(tree[2 * i], tree[2 * i + 1]);
                if (winner == tree[i] && winner != int(pos)) break;
                tree[i] = winner;
            }
        };
        auto changed = [&](unsigned g) {
            groupKnown[g] = 0;
            if (!groupChanged[g]) groupChanged[g] = 1, changedGroups.push_back(g);
        };
        auto flip = [&](unsigned u) {
            if (oneGroup) {
                if (variableGroup[u] != UINT_MAX) changed(variableGroup[u]);
                return;
            }
            for (unsigned k = memberStart[u]; k < memberStart[u + 1]; ++k) changed(memberGroups[k]);
        };
        auto touch = [&](unsigned L) {
            for (auto const& t : touched)
                if (t.first == L) return;
            touched.emplace_back(L, slackness[L]);
        };
        // The terms of row L whose fit changed with its slackness from `before` to now.
        auto refit = [&](unsigned L, T before) {
            T const now = slackness[L];
            if (now == before) return;
            if (!rowSorted[L]) sortRow(L);
            auto const first = byCoef.begin() + matrix.rowBegin(int(L));
            auto const last = byCoef.begin() + matrix.rowEnd(int(L));
            auto above = [&](T s) {
                return std::upper_bound(first, last, s,
                                        [](T x, std::pair<T, unsigned> const& k) { return x < k.first; });
            };
            bool const looser = now > before;
            for (auto it = above(looser ? before : now), end = above(looser ? now : before); it != end;
                 ++it) {
                unsigned u = it->second;
                if (looser) {
                    if (--unfit[u] == 0) flip(u);
                } else {
                    if (unfit[u]++ == 0) flip(u);
                }
            }
        };

        for (unsigned r : rows) {
            rb = unsigned(matrix.rowBegin(int(r)));
            size = unsigned(matrix.rowEnd(int(r))) - rb;
            int moves = int(size);
            if (!(slackness[r] < 0 && moves > 0)) continue;
            cost.assign(size, T(FLT_MAX));
            target.assign(size, UINT_MAX);
            tree.assign(2 * std::size_t(size), -1);
            nextInGroup.assign(size, -1);
            for (unsigned pos = 0; pos < size; ++pos) {
                unsigned g = variableGroup[matrix.variable(int(rb + pos))];
                if (g == UINT_MAX) continue;
                nextInGroup[pos] = groupHead[g];
                groupHead[g] = int(pos);
            }
            // Every leaf, then every node from the bottom up: what setting the leaves one by one leaves.
            for (unsigned pos = 0; pos < size; ++pos) tree[pos + size] = leafOf(pos);
            for (unsigned i = size - 1; i >= 1; --i) tree[i] = better(tree[2 * i], tree[2 * i + 1]);

            // Node 1 is the root; in a one-term row it is the leaf itself.
            while (slackness[r] < 0 && moves-- > 0) {
                int const best = tree[1];
                if (best < 0) break;
                if (cost[best] == T(FLT_MAX)) break;
                unsigned const v = unsigned(matrix.variable(int(rb) + best)), u = target[best];
                touched.clear();
                solutions[v] = V(0);
                for (unsigned k = varStart[v]; k < varStart[v + 1]; ++k)
                    touch(varRow[k]), slackness[varRow[k]] += matrix.values[varElement[k]];
                solutions[u] = V(1);
                for (unsigned k = varStart[u]; k < varStart[u + 1]; ++k)
                    touch(varRow[k]), slackness[varRow[k]] -= matrix.values[varElement[k]];
                for (auto const& t : touched) refit(t.first, t.second);

                for (unsigned g : changedGroups) {
                    groupChanged[g] = 0;
                    for (int pos = groupHead[g]; pos >= 0; pos = nextInGroup[pos]) setLeaf(unsigned(pos));
                }
                changedGroups.clear();
                for (unsigned w : {v, u})
                    for (unsigned k = varStart[w]; k < varStart[w + 1]; ++k)
                        if (varRow[k] == r) setLeaf(unsigned(varElement[k]) - rb);
            }
            for (unsigned pos = 0; pos < size; ++pos) {
                unsigned g = variableGroup[matrix.variable(int(rb + pos))];
                if (g != UINT_MAX) groupHead[g] = -1;
            }
            for (unsigned g : changedGroups) groupChanged[g] = 0;
            changedGroups.clear();
        }
    }
    /// Whether choosing u keeps every row it lies in within its right-hand side.
    bool fits(unsigned u) const {
        for (auto const& lp : m_vVariable2Constraint[u])
            if (coef(lp) > this->m_slackness[lp.first]) return false;
        return true;
    }
};

/// Adjusting first; smoothing of what it left when it fails.
template <typename T, typename V>
class SearchByCombinedStrategy : public FeasibleSearcher<T, V> {
public:
    typedef FeasibleSearcher<T, V> base_type;

    SearchByCombinedStrategy(typename base_type::solver_type* solver, T ratio)
        : base_type(solver), m_searchByAdjustCoefficient(solver, ratio), m_searchByBinSmoothing(solver) {}

    SolverProperty operator()(LagMultiplierUpdater<T>* updater) override {
        SolverProperty status = m_searchByAdjustCoefficient(updater);
        if (status == INFEASIBLE) return m_searchByBinSmoothing(updater);
        return status;
    }

protected:
    SearchByAdjustCoefficient<T, V> m_searchByAdjustCoefficient;
    SearchByBinSmoothing<T, V> m_searchByBinSmoothing;
};

}  // namespace solvers
}  // namespace brindle

#endif
