#ifndef VEXA_DB_ALGOACTIONS_H
#define VEXA_DB_ALGOACTIONS_H

#include <string>
#include <vector>

#include "vexa/db/AlgoParam.h"

namespace vexa {

/// The steps of a run, read from a flow text such as "RowPlace,numRows=3:GlobalMove,numIter=5"; one owned
/// parameter record per step, in text order. Runs nothing itself.
class AlgoActions {
public:
    AlgoActions() = default;
    AlgoActions(AlgoActions const& rhs) { copy(rhs); }
    AlgoActions& operator=(AlgoActions const& rhs) {
        copy(rhs);
        return *this;
    }
    ~AlgoActions();

    /// Appends the steps of the text; an unusable option stops the program with an assertion report.
    void read(std::string const& text);
    /// Deep copy of the other flow; copying the flow onto itself leaves it unchanged.
    void copy(AlgoActions const& rhs);
    /// The step names, each followed by ":".
    operator std::string() const;
    void destroy();

    std::vector<AlgoParam*> const& algoParams() const { return m_algoParams; }
    std::size_t size() const { return m_algoParams.size(); }
    bool empty() const { return m_algoParams.empty(); }

private:
    std::vector<AlgoParam*> m_algoParams;
};

}  // namespace vexa

#endif
