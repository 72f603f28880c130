#include "vexa/globalmove/GlobalMoveChain.h"

#include <cstdint>
#include <vector>

#include "vexa/platform/Msg.h"

namespace vexa {

GlobalMoveChain::GlobalMoveChain(AlgoDB& db, GlobalMoveParam const& param)
    : GlobalMove(db, param), m_moveCell(db, m_param) {}

GlobalMoveChain::~GlobalMoveChain() {}

void GlobalMoveChain::printInfo(unsigned id, bool moved) const {
    if (!m_moveCell.isCluster(id)) {
        GlobalMove::printInfo(id, moved);
        return;
    }
    NodeCluster const& cluster = m_moveCell.getCluster(id);
    vexaPrint(DEBUG, "cluster %u @ ( %d , %d ) %s initPos (%d, %d)\n", cluster.id(), cluster.xl(),
              cluster.yl(), moved ? "moved" : "", cluster.initPos().x, cluster.initPos().y);
}

void GlobalMoveChain::set(bool init) {
    if (init) m_db.setNetBbox();
    // After an iteration the demand and the index are rebuilt only when the undo did not keep them: a
    // rebuild would find them as they are. The index waits until it is used again, which the last iteration
    // never does.
    if (init || !m_moveCell.demandInStep()) {
        m_moveCell.refreshBinDemand();
    } else {
        m_moveCell.numSearchBoxExtensions = 0;
        m_moveCell.numRegionsSearched = 0;
    }
    if (init)
        m_moveCell.setSubRowNodeMap();
    else if (!m_moveCell.indexInStep())
        m_moveCell.invalidateSubRowNodeMap();
    m_moveCell.setChainHelpers();
    // After an iteration, failed cells, clusters and order are renewed only when another one follows.
    if (!init && uint64_t(m_param.curIter) + 1 >= m_param.numIter) return;
    m_moveCell.resetFailedNodes();
    m_moveCell.setClusterNodes(init);
    if ((int(m_param.effort.value()) & 12) != 0) m_moveCell.reorderTargetNodes();
}

unsigned GlobalMoveChain::runKernel() {
    PlaceDB const& db = m_db.placeDB();
    std::vector<unsigned> const& targets = *m_param.targetNodes;
    // A chain is complete before the next target starts one: the pool is always emptied first.
    for (std::size_t t = 0;;) {
        if (!m_moveCell.pool().empty()) {
            m_moveCell.run(m_moveCell.popPool());
            continue;
        }
        // The list's end is read anew in every round.
        if (t >= targets.size()) break;
        unsigned const id = targets[t++];
        unsigned const cluster = m_moveCell.nodeClusterIds().at(id);
        if (cluster != GlobalMoveCellChain::s_none) {
            if (m_moveCell.nodeMovedGeneralized(cluster) == 0) m_moveCell.run(cluster);
            continue;
        }
        // A target that an earlier chain moved is not run again.
        if (m_moveCell.nodeMovedGeneralized(id) != 0) continue;
        if (movesTarget(db.node(id))) m_moveCell.run(id);
    }

    vexaPrint(INFO, "number of search box extensions: %u\n", m_moveCell.numSearchBoxExtensions);
    vexaPrint(INFO, "number of regions searched: %u\n", m_moveCell.numRegionsSearched);
    unsigned const moved = findBestHPWLAndApply();

    std::vector<unsigned> const& failed = m_moveCell.failedNodes();
    if (!failed.empty()) {
        vexaPrint(WARN, "iteration finishes with %lu failed cells: ", (unsigned long)failed.size());
        char const* separator = "";
        for (unsigned id : failed) {
            Node const& g = m_moveCell.getNodeGeneralized(id);
            vexaPrint(NONE, "%snode %u@(%d,%d)", separator, id, g.xl(), g.yl());
            separator = ", ";
        }
        vexaPrint(NONE, "\n");
    }
    return moved;
}

std::size_t GlobalMoveChain::computeKeptPrefix() const {
    std::vector<ScoreBoardEntry> const& board = m_moveCell.scoreBoard();
    int const effort = int(m_param.effort.value());
    if (effort == GlobalMoveEffortEnum::LOW || effort == GlobalMoveEffortEnum::MEDIUM) return board.size();
    if (board.empty()) return 0;
    // Effort 8 keeps any prefix whose running sum stays below half a percent of the wirelength reported
    // before this iteration, even when an earlier prefix was better.
    auto const& history = m_db.placeMetrics();
    double const tolerance = history.empty() ? 0.0 : 0.005 * double(history.back().hpwlFast);
    int64_t sum = 0, best = 0;
    std::size_t last = 0;
    for (std::size_t e = 0; e < board.size(); ++e) {
        sum += board[e].deltaHPWL;
        if (sum < best || (effort == GlobalMoveEffortEnum::ULTRA && tolerance > double(sum))) {
            best = sum;
            last = e;
        }
    }
    return last + 1;
}

unsigned GlobalMoveChain::findBestHPWLAndApply() {
    std::vector<ScoreBoardEntry> const& board = m_moveCell.scoreBoard();
    std::size_t const entries = board.size();
    std::size_t const kept = computeKeptPrefix();
    vexaPrint(INFO, "apply %lu/%lu entries\n", (unsigned long)kept, (unsigned long)entries);

    // Undo from the last move backwards: every cell ends as it stood after the last kept chain. Boxes are
    // written directly; the next set(false) rebuilds bin demand and the sub-row index.
    // A few undone moves carry the bin demand and the sub-row index along; many are cheaper to rebuild
    // them for (set(false)).
    std::size_t undone = 0;
    for (std::size_t e = kept; e < entries; ++e) {
        for (NodeMove const& move : board[e].moves)
            undone +=
                m_moveCell.isCluster(move.nodeId) ? m_moveCell.getCluster(move.nodeId).members.size() : 1;
    }
    bool const keepMaps = 4 * undone <= m_db.placeDB().numMovable();
    std::vector<unsigned> nets;
    for (std::size_t e = entries; e-- > kept;) {
        ScoreBoardEntry const& entry = board[e];
        std::size_t orients = entry.memberOrients.size();
        for (auto it = entry.moves.rbegin(); it != entry.moves.rend(); ++it) {
            if (m_moveCell.isCluster(it->nodeId)) orients -= m_moveCell.getCluster(it->nodeId).members.size();
            m_moveCell.writeBackMove(*it, entry.memberOrients.data() + orients, nets, keepMaps);
        }
    }

    unsigned moved = 0;
    for (std::size_t e = 0; e < kept && e < entries; ++e) {
        for (NodeMove const& move : board[e].moves) {
            Node const& g = m_moveCell.getNodeGeneralized(move.nodeId);
            if (g.xl() != move.pos.x || g.yl() != move.pos.y) ++moved;
        }
    }
    m_moveCell.recomputeNetBoxes(nets);
    return moved;
}

}  // namespace vexa
