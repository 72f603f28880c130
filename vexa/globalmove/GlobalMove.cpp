/*
 * Drives the iterations of a global-move step. Subclasses supply the mode, the per-iteration
 * preparation and the kernel. run() wraps the whole step and each iteration in CPU and wall
 * timers, and reports one metrics record before the first iteration and one after each. It stops
 * after numIter iterations, or earlier once an iteration moves under one percent of the target
 * list. movesTarget() filters target nodes by their status, and printInfo() writes one debug line
 * per node.
 */
#include "vexa/globalmove/GlobalMove.h"

#include <boost/timer/timer.hpp>

#include "vexa/platform/Msg.h"

namespace vexa {

GlobalMove::GlobalMove(AlgoDB& db, GlobalMoveParam const& param) : m_db(db), m_param(param) {
    // run() divides by the size of this list, so it must exist before any iteration starts.
    vexaAssertMsg(m_param.targetNodes != nullptr,
                  "a global move needs its target list: set targetNodes before building the driver");
}

GlobalMove::~GlobalMove() {}

void GlobalMove::run() {
    std::string const modeName = mode();
    std::string const effortName = m_param.effort;
    // The doubled percent signs survive vexaSPrint as %t and %w, which boost's auto_cpu_timer
    // fills in with CPU and wall time when it is destroyed.
    char format[512];
    vexaSPrint(INFO, format, "GlobalMove %s mode takes %%t seconds CPU, %%w seconds real\n",
               modeName.c_str());
    boost::timer::auto_cpu_timer timer(format);

    set(true);
    char label[512];
    vexaSPrint(NONE, label, "GlobalMove %s mode %s effort initial", modeName.c_str(), effortName.c_str());
    m_db.reportPlaceStats(m_db.lastPlaceMetrics(true), false, label);

    double const numMovable = m_db.placeDB().numMovable();
    // curIter lives in m_param, so subclasses read the current iteration through param(); after an
    // early stop it stays at the iteration that stopped.
    for (m_param.curIter = 0; m_param.curIter < m_param.numIter;) {
        bool stop;
        {
            vexaSPrint(INFO, format,
                       "GlobalMove %s mode iteration %u takes %%t seconds CPU, %%w seconds real\n",
                       modeName.c_str(), m_param.curIter + 1);
            // Scoped to the block, so this iteration's time is printed before the loop decides
            // whether to break.
            boost::timer::auto_cpu_timer iterationTimer(format);
            vexaSPrint(NONE, label, "GlobalMove %s mode %s effort iteration %u", modeName.c_str(),
                       effortName.c_str(), m_param.curIter + 1);
            vexaPrint(INFO, "%s\n", label);
            unsigned const moved = runKernel();
            // No guard: without movable cells or targets the shares are not numbers and no iteration stops
            // early.
            double const p1 = double(moved) / numMovable * 100;
            double const p2 = double(moved) / double(m_param.targetNodes->size()) * 100;
            vexaPrint(INFO, "moved %u cells (%g%%, %g%%)\n", moved, p1, p2);
            set(false);
            PlaceMetrics& record = m_db.lastPlaceMetrics(true);
            // The last record gets this iteration's elapsed times before it is reported.
            record.cpuTimes = iterationTimer.elapsed();
            m_db.reportPlaceStats(record, false, label);
            // For example, 5 moved out of 1000 targets gives 0.5 percent, which ends the run after
            // this iteration.
            stop = p2 < 1.0;
        }
        if (stop) break;
        ++m_param.curIter;
    }
}

bool GlobalMove::movesTarget(Node const& node) const {
    bool const dummyFixed = node.status() == PlaceStatusEnum::DUMMY_FIXED;
    if (m_param.moveDummyFixedOnly) return dummyFixed;
    if (dummyFixed) return false;
    // A FIXED node passes here even when it spans several rows.
    return m_param.moveMultiRowNodes || node.status() == PlaceStatusEnum::FIXED || node.multiRowAttr() == 0;
}

void GlobalMove::printInfo(unsigned id, bool moved) const {
    // at() throws on an id outside the node list.
    Node const& node = m_db.placeDB().nodes().at(id);
    char const* status = "";
    if (node.status() == PlaceStatusEnum::DUMMY_FIXED)
        status = "dummy fixed";
    else if (node.status() != PlaceStatusEnum::FIXED && node.multiRowAttr() != 0)
        status = "multi-row";
    vexaPrint(DEBUG, "node %u @ ( %d , %d ) %s %s initPos (%d, %d)\n", id, node.xl(), node.yl(), status,
              moved ? "moved" : "", node.initPos().x, node.initPos().y);
}

}  // namespace vexa
