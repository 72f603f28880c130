#ifndef VEXA_APPS_PLACER_FLOW_H
#define VEXA_APPS_PLACER_FLOW_H

// A flow as the placer runs it: the steps read from a flow text, each with the text the user wrote for it,
// run one after another under one count of steps for the whole run.

#include <cstddef>
#include <string>
#include <vector>

#include "vexa/db/AlgoActions.h"
#include "vexa/db/AlgoDB.h"

namespace placer {

/// The steps make and drop arrays of the design's size over and over; the C library gives the large ones
/// back to the system when they are freed and faults in fresh pages when they are made again. Kept in the
/// heap they are taken again as they are: called once, first thing, by a program that runs the steps.
void keepFreedMemory();

/// The steps of a flow text and the text of each, as the flow reader splits it.
class Flow {
public:
    /// Reads `text`; the library's flow reader stops the run at a text it cannot read.
    explicit Flow(std::string const& text);
    Flow(Flow const&) = delete;
    Flow& operator=(Flow const&) = delete;

    std::size_t size() const { return m_actions.size(); }
    bool empty() const { return m_actions.empty(); }
    vexa::AlgoActions const& actions() const { return m_actions; }
    vexa::AlgoParam const& step(std::size_t k) const { return *m_actions.algoParams().at(k); }
    std::string const& text(std::size_t k) const { return m_texts.at(k); }

private:
    vexa::AlgoActions m_actions;
    std::vector<std::string> m_texts;
};

/// Runs the steps of a run, printing "step k/N: TEXT" before each.
class StepRunner {
public:
    StepRunner(vexa::AlgoDB& algo, std::size_t total) : m_algo(algo), m_total(total) {}

    /// Counts the next step of the run and prints its line.
    void begin(std::string const& text);
    /// Runs `step`, named `text`, as the step last counted. What would stop it is refused first (check), and
    /// an LP row placement for which some window has no solution: Failure naming the step and the window,
    /// unless `lpChecked` says that the caller has just found every window solvable.
    void execute(vexa::AlgoParam const& step, std::string const& text, bool lpChecked = false);
    /// Runs step k of `flow` as the next step of the run.
    void run(Flow const& flow, std::size_t k) {
        begin(flow.text(k));
        execute(flow.step(k), flow.text(k));
    }
    /// Runs every step of `flow`.
    void runAll(Flow const& flow);

    /// Notes that cells moved other than by a global move, which leaves no overlap: the checks before a
    /// dynamic-program row placement then look for overlaps again.
    void noteMovedCells() { m_overlapsMayHaveGrown = true; }

    vexa::AlgoDB& algo() { return m_algo; }
    /// Steps counted so far.
    std::size_t count() const { return m_count; }
    std::size_t total() const { return m_total; }

private:
    /// Throws Failure, naming the step `text`, for what `step` would stop the program at: a row placement at
    /// a cell already beyond the maximum displacement, or a dynamic program at an overlap that earlier steps
    /// left larger than it takes.
    void check(vexa::AlgoParam const& step, std::string const& text);

    vexa::AlgoDB& m_algo;
    std::size_t m_total;
    std::size_t m_count = 0;
    bool m_overlapsMayHaveGrown = false;  ///< a step other than a global move has run
};

}  // namespace placer

#endif
