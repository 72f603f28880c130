#ifndef VEXA_GLOBALMOVE_GLOBALMOVE_H
#define VEXA_GLOBALMOVE_GLOBALMOVE_H

#include <string>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"

namespace vexa {

/// A global-move step: iterations over the target cells under timers, with a metrics record before the first
/// iteration and after each one; stops early when an iteration moved fewer than one percent of the targets.
/// Subclasses give the mode, the per-iteration preparation and the kernel.
class GlobalMove {
public:
    /// The target list of param must be set; the driver copies the parameters, not the list.
    GlobalMove(AlgoDB& db, GlobalMoveParam const& param);
    GlobalMove(GlobalMove const&) = delete;
    GlobalMove& operator=(GlobalMove const&) = delete;
    virtual ~GlobalMove();

    virtual void run();
    /// Debug line of one node.
    virtual void printInfo(unsigned id, bool moved) const;
    virtual std::string mode() const = 0;
    /// Prepares the first iteration (init) or refreshes after one.
    virtual void set(bool init) = 0;
    /// One iteration over the targets; the number of cells moved.
    virtual unsigned runKernel() = 0;

    GlobalMoveParam const& param() const { return m_param; }

protected:
    /// Whether a target node is moved at all: dummy-fixed nodes only with moveDummyFixedOnly, and multi-row
    /// nodes (unless fixed) only with moveMultiRowNodes.
    bool movesTarget(Node const& node) const;

    AlgoDB& m_db;
    GlobalMoveParam m_param;
};

}  // namespace vexa

#endif
