#include "vexa/globalmove/GlobalMoveWL.h"

#include <cstdint>

namespace vexa {

GlobalMoveWL::GlobalMoveWL(AlgoDB& db, GlobalMoveParam const& param)
    : GlobalMove(db, param), m_moveCell(db, m_param) {}

GlobalMoveWL::~GlobalMoveWL() {}

void GlobalMoveWL::set(bool init) {
    bool const reorder = (int(m_param.effort.value()) & 12) != 0;
    if (init) m_db.setNetBbox();
    m_moveCell.setBinAndSBinDemand();
    m_moveCell.setSiteCellCount();
    // After an iteration the order matters only when another one follows.
    if (reorder && (init || uint64_t(m_param.curIter) + 1 < m_param.numIter)) m_moveCell.reorderTargetNodes();
}

unsigned GlobalMoveWL::runKernel() {
    PlaceDB const& db = m_db.placeDB();
    std::vector<unsigned> const& targets = *m_param.targetNodes;
    unsigned moved = 0;
    // The engine may reorder the list, so its end is read anew after every cell.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        unsigned const id = targets[i];
        if (movesTarget(db.node(id)) && m_moveCell.run(id) != 0) ++moved;
    }
    return moved;
}

}  // namespace vexa
