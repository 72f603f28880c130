#ifndef VEXA_APPS_PLACER_SUMMARY_H
#define VEXA_APPS_PLACER_SUMMARY_H

// The block that ends a run that moved cells: what a user wants to know of the result without reading the
// statistics of every step.

#include <chrono>
#include <string>
#include <vector>

#include "vexa/db/AlgoDB.h"

namespace placer {

/// Wall seconds of the parts of a run, each measured where it runs.
class RunTimes {
public:
    using Clock = std::chrono::steady_clock;

    RunTimes() : m_start(Clock::now()) {}
    /// Adds the time since `from` to the legalization's or the improvement's.
    void addLegalization(Clock::time_point from) { m_legalization += since(from); }
    void addImprovement(Clock::time_point from) { m_improvement += since(from); }

    double legalization() const { return m_legalization; }
    double improvement() const { return m_improvement; }
    double whole() const { return since(m_start); }

private:
    static double since(Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    }
    Clock::time_point const m_start;
    double m_legalization = 0;
    double m_improvement = 0;
};

/// What the summary reports beside the placement itself.
struct SummaryInputs {
    vexa::AlgoDB::LegalityCounts legality;
    std::string limitRows;  ///< the maximum displacement in rows, empty for none
    /// Where no limit is set, the rows that the default improvement kept each cell within of where it found
    /// it; empty where it kept none.
    std::string reachRows;
    bool legalized = false;            ///< the legalization ran
    bool improved = false;             ///< an improvement flow ran
    std::vector<std::string> written;  ///< the outputs written, as the user named them
};

/// "legal", or "not legal: 3 overlapping pairs of cells, ..." (what the verdict line says after "placement
/// is ").
std::string legalityText(vexa::AlgoDB::LegalityCounts const& c);

/// Prints the summary block: legality, HPWL of the input and of the result, displacement from the input,
/// the times and the files written.
void printSummary(vexa::AlgoDB const& algo, SummaryInputs const& in, RunTimes const& times);

}  // namespace placer

#endif
