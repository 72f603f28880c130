// The chain engine's application of a candidate: the scoreboard, the pool, the HPWL change of a closed chain
// and the undoing of a chain.

#include <algorithm>

#include "vexa/db/DrawPlaceExt.h"
#include "vexa/globalmove/GlobalMoveCellChain.h"
#include "vexa/platform/Msg.h"
#include "vexa/platform/PlaceDrawer.h"

namespace vexa {

namespace {

int64_t halfPerimeter(Box<int> const& b) {
    return (int64_t(b.xh()) - b.xl()) + (int64_t(b.yh()) - b.yl());
}

bool containsDie(Box<int> const& b, Box<int> const& die) {
    return b.xl() <= die.xl() && b.xh() >= die.xh() && b.yl() <= die.yl() && b.yh() >= die.yh();
}

}  // namespace

// Saturates at 255 so that the uint8_t count cannot wrap back to 0; the search blocks a kick of
// any cell whose count reaches maxNodeMoveCount.
void GlobalMoveCellChain::countMove(unsigned nodeId) {
    uint8_t& count = m_nodeMoved.at(nodeId);
    if (count < 255) ++count;
}

bool GlobalMoveCellChain::restoreOrient(Node& node, int8_t orient) {
    // No orientation recorded, or none to restore: a node without orientation never turns.
    if (orient == OrientEnum::UNKNOWN || orient == node.orient()) return false;
    // The pin offsets are turned from the present orientation to the recorded one before the
    // orientation is set, since the conversion reads the node's current orientation as its source.
    m_db.placeDB().updateNodePinOffset(node, Orient(OrientEnum::OrientType(node.orient())),
                                       Orient(OrientEnum::OrientType(orient)));
    node.setOrient(orient);
    return true;
}

// Appends the net of each pin, repeats included; recomputeNetBoxes and updateScoreBoardDeltaHPWL
// sort and dedupe the list afterwards.
void GlobalMoveCellChain::addNetsOf(Node const& node, std::vector<unsigned>& nets) const {
    PlaceDB const& db = m_db.placeDB();
    for (unsigned pinId : node.pins()) nets.push_back(db.pin(pinId).netId());
}

void GlobalMoveCellChain::recomputeNetBoxes(std::vector<unsigned>& nets) {
    // Each net is recomputed once, in ascending order, and s_none excludes no node, so every pin
    // counts.
    sortUnique(nets);
    PlaceDB& db = m_db.placeDB();
    for (unsigned id : nets) {
        Net& net = db.net(id);
        m_db.computeHPWLBox(net.bbox(), net, s_none);
    }
}

void GlobalMoveCellChain::updateScoreBoard(Node const& node) {
    // A new entry opens only when there is none or the last one is closed; otherwise the move
    // joins the open chain.
    if (m_scoreBoard.empty() || !m_scoreBoard.back().open())
        m_scoreBoard.emplace_back(ScoreBoardEntry::s_open, 5);
    ScoreBoardEntry& entry = m_scoreBoard.back();
    // The corner and orientation recorded here are those before the move, so this must run before
    // the placement, as applyCandidate does.
    entry.moves.emplace_back(node.id(), Point<int>(node.xl(), node.yl()), node.orient());
    if (!isCluster(node.id())) return;
    PlaceDB const& db = m_db.placeDB();
    // Member orientations are appended in member order; undoLastChain reads them back by
    // subtracting each cluster's member count from the end.
    for (ClusterNodeInfo const& m : getCluster(node.id()).members)
        entry.memberOrients.push_back(db.node(m.nodeId).orient());
}

void GlobalMoveCellChain::applyCandidate(GlobalMoveCandidate const& candidate) {
    Node& node = getNodeGeneralized(candidate.nodeId);
    // Taken before the placement: afterwards the node stands at the candidate's corner.
    bool const moved = node.xl() != candidate.x || node.yl() != candidate.y;
    updateScoreBoard(node);
    bool const cluster = isCluster(node.id());
    if (!cluster) {
        GlobalMoveCell::applyCandidate(candidate);
        countMove(node.id());
    } else {
        // A cluster goes through placeCell instead, and each member's move count rises, because
        // the search checks counts per node.
        placeCell(node, candidate.x, candidate.y);
        for (ClusterNodeInfo const& m : getCluster(node.id()).members) countMove(m.nodeId);
    }

    if (candidate.cost == DBL_MAX) {
        // Only a cluster is added to the failed list here.
        if (cluster) m_failedNodes.push_back(node.id());
        // The cell stays on cells it could not kick out: kept, the chain would leave them overlapping. It is
        // undone at once, and the cell is still reported as failed.
        undoLastChain();
        return;
    }
    // The kicked cells wait in the pool; the chain stays open until the pool is empty.
    addNodesToPool(candidate);

    ScoreBoardEntry& entry = m_scoreBoard.back();
    if (m_pool.empty()) {
        // A single move that left the cell where it was changes no net, so it scores 0 without
        // recomputing any box.
        if (moved || entry.moves.size() > 1)
            updateScoreBoardDeltaHPWL(entry);
        else
            entry.deltaHPWL = 0;

        PlaceDB const& db = m_db.placeDB();
        // Drawing happens only when the low two effort bits are 0, on the first iteration, and
        // when drawPlace is set. The chain is drawn only if it has at least two moves and every
        // moved cell lies fully inside the window.
        if ((effort() & 3) == 0 && m_param.curIter == 0 && db.params().drawPlace) {
            char name[64];
            vexaSPrint(NONE, name, "ChainMove%lu.png", (unsigned long)m_scoreBoard.size());
            Box<int> const& window = db.params().drawWindow;
            bool inside = entry.moves.size() >= 2;
            for (NodeMove const& move : entry.moves) {
                Node const& g = getNodeGeneralized(move.nodeId);
                inside = inside && g.xl() >= window.xl() && g.xh() <= window.xh() && g.yl() >= window.yl() &&
                         g.yh() <= window.yh();
            }
            if (inside) {
                ChainMoveDrawerExt extension(&entry, window);
                PlaceDrawer drawer(m_db, &extension, 0);
                drawer.run(name, PlaceDrawer::FileFormat(3));
            }
        }
    }

    // Counts recorded moves plus pooled cells. For example, 3 moves and 2 pooled cells against a
    // maxChainLength of 4 gives 5, so the chain is discarded, even if it has just been closed and
    // scored.
    uint64_t const length = uint64_t(m_pool.size()) + m_scoreBoard.back().moves.size();
    if (length > uint64_t(m_param.maxChainLength)) discardChainMove();
}

void GlobalMoveCellChain::discardChainMove() {
    vexaAssert(!m_scoreBoard.empty());
    vexaPrint(
        WARN,
        "Length of chain exceeds upper bound %u for entry %lu, discard %lu movements in scoreboard and %lu "
        "cells in the pool\n",
        m_param.maxChainLength, (unsigned long)(m_scoreBoard.size() - 1),
        (unsigned long)m_scoreBoard.back().moves.size(), (unsigned long)m_pool.size());
    undoLastChain();
}

// Moves are undone newest first, so a cell moved twice in one chain ends at the corner it held
// before its first move.
void GlobalMoveCellChain::undoLastChain() {
    PlaceDB& db = m_db.placeDB();
    ScoreBoardEntry& entry = m_scoreBoard.back();
    std::vector<unsigned> nets;
    // Starts past the last member orientation and steps back one cluster at a time, matching the
    // reverse walk.
    std::size_t orients = entry.memberOrients.size();
    for (auto it = entry.moves.rbegin(); it != entry.moves.rend(); ++it) {
        NodeMove const& move = *it;
        Node& g = getNodeGeneralized(move.nodeId);
        // The nets are taken before the lift, and only if the cell has left its recorded corner.
        if (g.xl() != move.pos.x || g.yl() != move.pos.y) addNetsOf(g, nets);
        liftCell(g);
        if (!isCluster(g.id())) {
            // The node goes back through the same placement path as a forward move.
            GlobalMoveCandidate back;
            back.reset();
            back.nodeId = move.nodeId;
            back.x = move.pos.x;
            back.y = move.pos.y;
            back.cost = 0;
            GlobalMoveCell::applyCandidate(back);
            // The placement turns a cell to its row; the cell must be back as it was. Its pins moved with the
            // turn, so its nets are recomputed.
            if (restoreOrient(g, move.orient)) addNetsOf(g, nets);
            continue;
        }
        placeCell(g, move.pos.x, move.pos.y);
        std::vector<ClusterNodeInfo> const& members = getCluster(g.id()).members;
        orients -= members.size();
        for (std::size_t k = 0; k < members.size(); ++k) {
            Node& member = db.node(members[k].nodeId);
            if (restoreOrient(member, entry.memberOrients.at(orients + k))) addNetsOf(member, nets);
        }
    }
    // The entry is popped only after all its moves are undone, then the pool is emptied, then the
    // collected nets get their boxes from all pins.
    m_scoreBoard.pop_back();
    clearPool();
    recomputeNetBoxes(nets);
}

void GlobalMoveCellChain::liftFromMaps(Node const& node) {
    m_db.updateBinDemand(kBin, node, true);
    m_db.updateBinDemand(kSBin, node, true);
    updateSubRowNodeMap(node, true);
}

void GlobalMoveCellChain::placeIntoMaps(Node const& node) {
    m_db.updateBinDemand(kBin, node, false);
    m_db.updateBinDemand(kSBin, node, false);
    updateSubRowNodeMap(node, false);
    m_subRowNodeMap.settle();
}

void GlobalMoveCellChain::writeBackMove(NodeMove const& move, int8_t const* memberOrients,
                                        std::vector<unsigned>& nets, bool keepMaps) {
    // moveTo bypasses the bin demand and the sub-row index, so without keepMaps both are marked
    // out of step.
    if (!keepMaps) m_demandInStep = m_indexInStep = false;
    Node& g = getNodeGeneralized(move.nodeId);
    // The nets are taken at the present place, before the corner is written back.
    if (g.xl() != move.pos.x || g.yl() != move.pos.y) addNetsOf(g, nets);
    if (isCluster(g.id())) {
        PlaceDB& db = m_db.placeDB();
        std::vector<ClusterNodeInfo> const& members = getCluster(g.id()).members;
        for (std::size_t k = 0; k < members.size(); ++k) {
            Node& member = db.node(members[k].nodeId);
            if (keepMaps) liftFromMaps(member);
            // Each member goes to the recorded cluster corner plus its offset, with
            // memberOrients[k] as its own entry.
            member.moveTo(move.pos.x + members[k].offsetX, move.pos.y + members[k].offsetY);
            if (restoreOrient(member, memberOrients[k])) addNetsOf(member, nets);
            if (keepMaps) placeIntoMaps(member);
        }
        g.moveTo(move.pos.x, move.pos.y);
        return;
    }
    // The lift comes before the turn and the move, so the maps remove the cell from the place it
    // occupies; the placement into the maps comes after both.
    if (keepMaps) liftFromMaps(g);
    if (restoreOrient(g, move.orient)) addNetsOf(g, nets);
    g.moveTo(move.pos.x, move.pos.y);
    if (keepMaps) placeIntoMaps(g);
}

void GlobalMoveCellChain::updateScoreBoardNetBbox(std::vector<unsigned> const& nets, NodeMove const& move,
                                                  Node const& node, std::vector<Box<int>>& oldBoxes,
                                                  std::vector<Box<int>>& newBoxes) const {
    PlaceDB const& db = m_db.placeDB();
    // The pins stood where the node's orientation before the move put them, not where its present one does.
    bool const turned = move.orient != OrientEnum::UNKNOWN && move.orient != node.orient();
    Orient const now(OrientEnum::OrientType(node.orient())), before(OrientEnum::OrientType(move.orient));
    for (unsigned pinId : node.pins()) {
        Pin const& pin = db.pin(pinId);
        // The nets must be sorted; pins on nets outside the list are skipped.
        auto it = std::lower_bound(nets.begin(), nets.end(), pin.netId());
        if (it == nets.end() || *it != pin.netId()) continue;
        std::size_t const i = std::size_t(it - nets.begin());
        Point<int> const o = pin.offset();
        // The present offset is turned back to the recorded orientation. Only this old offset goes
        // at the recorded corner, while the new box uses the present offset at the present corner.
        Point<int> const oldOffset = turned ? db.getNodePinOffset(pin, now, before) : o;
        oldBoxes[i].encompass(move.pos.x + oldOffset.x, move.pos.y + oldOffset.y);
        newBoxes[i].encompass(node.xl() + o.x, node.yl() + o.y);
    }
}

void GlobalMoveCellChain::updateScoreBoardDeltaHPWL(ScoreBoardEntry& entry) {
    PlaceDB& db = m_db.placeDB();
    std::vector<unsigned> nets;
    for (NodeMove const& move : entry.moves) addNetsOf(getNodeGeneralized(move.nodeId), nets);
    sortUnique(nets);

    // Each net's box without the chain's cells; a box over the whole die (no pin left, or pins that span it)
    // scores the net over the chain's pins alone.
    IgnoreNodesInScoreBoardEntry const ignore(entry, *this);
    Box<int> const& die = db.dieArea();
    std::vector<Box<int>> oldBoxes(nets.size());
    std::vector<std::pair<std::size_t, Box<int>>> spanning;  ///< nets whose remaining pins span the die
    for (std::size_t i = 0; i < nets.size(); ++i) {
        Net const& net = db.net(nets[i]);
        Box<int> box;
        m_db.computeHPWLBox(box, net, ignore);
        // If the pins that remain span the die, that box is kept for the cache, and the net is
        // scored over the chain's pins alone.
        if (containsDie(box, die)) {
            bool const pinsLeft = std::any_of(net.pins().begin(), net.pins().end(),
                                              [&](unsigned p) { return !ignore(db.pin(p).nodeId()); });
            if (pinsLeft) spanning.emplace_back(i, box);
            box = Box<int>();
        }
        oldBoxes[i] = box;
    }
    // Both boxes start from the same base, so the difference counts only the chain's pins.
    std::vector<Box<int>> newBoxes(oldBoxes);

    // Walks forward through the member orientations, in the order updateScoreBoard appended them.
    std::size_t orients = 0;
    for (NodeMove const& move : entry.moves) {
        if (!isCluster(move.nodeId)) {
            updateScoreBoardNetBbox(nets, move, getNodeGeneralized(move.nodeId), oldBoxes, newBoxes);
            continue;
        }
        std::vector<ClusterNodeInfo> const& members = getCluster(move.nodeId).members;
        for (std::size_t k = 0; k < members.size(); ++k) {
            ClusterNodeInfo const& m = members[k];
            // A member's old corner is the cluster's recorded corner plus its offset.
            NodeMove const shifted(m.nodeId, Point<int>(move.pos.x + m.offsetX, move.pos.y + m.offsetY),
                                   entry.memberOrients.at(orients + k));
            updateScoreBoardNetBbox(nets, shifted, db.node(m.nodeId), oldBoxes, newBoxes);
        }
        orients += members.size();
    }

    // Sums, per net, the new half-perimeter minus the old. For example, a net going from 30 to 24
    // adds -6.
    int64_t delta = 0;
    for (std::size_t i = 0; i < nets.size(); ++i)
        delta += halfPerimeter(newBoxes[i]) - halfPerimeter(oldBoxes[i]);
    entry.deltaHPWL = delta;

    // The cached boxes become the new ones; a net whose other pins span the die keeps them in its box.
    for (auto& s : spanning) s.second.encompass(newBoxes[s.first]);
    for (std::size_t i = 0; i < nets.size(); ++i) db.net(nets[i]).bbox() = newBoxes[i];
    // This runs after the plain write, so the spanning boxes replace the chain-only boxes just
    // stored for those nets.
    for (auto const& s : spanning) db.net(nets[s.first]).bbox() = s.second;
}

}  // namespace vexa
