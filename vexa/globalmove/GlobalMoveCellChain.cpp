// The chain engine: generalized ids, sub-row index upkeep, legality, kick-outs and pool, costs, the function
// objects that let the net-box routines see the pool and the clusters, and the clusters themselves.

#include "vexa/globalmove/GlobalMoveCellChain.h"

#include <algorithm>
#include <cstdlib>

#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

// Generalized ids at or above m_numNodes name clusters, so every per-id table starts with one slot
// per node; m_poolCount later gets one more slot per cluster (see addNodeToCluster).
GlobalMoveCellChain::GlobalMoveCellChain(AlgoDB& db, GlobalMoveParam& param)
    : GlobalMoveCell(db, param),
      m_numNodes(db.placeDB().numNodes()),
      m_subRowNodeMap(&db),
      // Sized from the start, so that the engine answers for every node before its first refresh.
      m_nodeMoved(m_numNodes, 0),
      m_nodeClusterId(m_numNodes, s_none),
      m_poolCount(m_numNodes, 0) {}

GlobalMoveCellChain::~GlobalMoveCellChain() {}

// ---------------- refreshes ----------------

void GlobalMoveCellChain::setSubRowNodeMap() {
    rebuildIndex();
}

// The rebuilt index counts as current and exact; only a refused hide or insert in
// updateSubRowNodeMap clears m_indexInStep again.
void GlobalMoveCellChain::rebuildIndex() const {
    m_subRowNodeMap.setSubRowNodes(m_param.moveDummyFixedOnly);
    m_indexStale = false;
    m_indexInStep = true;
}

// Recomputes both bin grids' demand from scratch, so any drift from incremental lifts and
// placements is gone afterwards.
void GlobalMoveCellChain::refreshBinDemand() {
    setBinAndSBinDemand();
    m_demandInStep = true;
}

void GlobalMoveCellChain::resetFailedNodes() {
    m_failedNodes.clear();
}

// The penalty for each earlier move of a kicked cell is the row height times the die's width plus
// height, e.g. rowHeight 10 on a 1000 by 500 die gives 10 * 1500 = 15000. The widths are
// subtracted as unsigned to avoid signed overflow and then read back as int32.
void GlobalMoveCellChain::setChainHelpers() {
    PlaceDB const& db = m_db.placeDB();
    m_nodeMoved.assign(m_numNodes, 0);
    Box<int> const& die = db.dieArea();
    int32_t const dw = int32_t(uint32_t(die.xh()) - uint32_t(die.xl()));
    int32_t const dh = int32_t(uint32_t(die.yh()) - uint32_t(die.yl()));
    movedNodePenalty = int64_t(db.rowHeight()) * (int64_t(dw) + int64_t(dh));
    m_scoreBoard.clear();
    m_scoreBoard.reserve(db.numMovable());
}

// ---------------- generalized ids ----------------

Node const& GlobalMoveCellChain::getNodeGeneralized(unsigned id) const {
    // Ids below m_numNodes are design nodes; the rest index m_clusters by id - m_numNodes, and
    // at() throws for an id past the last cluster.
    if (id < m_numNodes) return m_db.placeDB().node(id);
    return m_clusters.at(id - m_numNodes);
}

Node& GlobalMoveCellChain::getNodeGeneralized(unsigned id) {
    if (id < m_numNodes) return m_db.placeDB().node(id);
    return m_clusters.at(id - m_numNodes);
}

NodeCluster const& GlobalMoveCellChain::getCluster(unsigned id) const {
    return m_clusters.at(id - m_numNodes);
}

uint8_t GlobalMoveCellChain::nodeMovedGeneralized(unsigned id) const {
    if (id < m_numNodes) return m_nodeMoved.at(id);
    // Members only ever move together, and their counts are zeroed before clusters are built.
    return m_nodeMoved.at(getCluster(id).members.at(0).nodeId);
}

// A clustered node answers with its cluster's id, so kick-outs, the pool and the ignore predicates
// all see a cluster as one unit.
unsigned GlobalMoveCellChain::generalizedId(unsigned nodeId) const {
    unsigned const c = m_nodeClusterId.at(nodeId);
    return c != s_none ? c : nodeId;
}

// ---------------- sub-row index ----------------

void GlobalMoveCellChain::updateSubRowNodeMap(Node const& node, bool erase) {
    // Without a positive row height the loop below would never advance, so nothing is updated.
    int64_t const rowHeight = m_db.placeDB().rowHeight();
    if (rowHeight <= 0) return;
    SubRowNodeMap& map = index();
    // One probe per row the node spans, one unit above the row's bottom edge: a node with yl 0, yh
    // 20 and rowHeight 10 is probed at y 1 and y 11.
    for (int64_t r = node.yl(); r < node.yh(); r += rowHeight) {
        unsigned const s = m_db.getSubRowIndexSafe(node.xl(), int(r + 1));
        if (s >= m_db.numSubRows()) continue;  // no sub-row in the whole design
        // A missed erasure leaves a stale entry, a refused insertion (two rows of a cell in one sub-row) one
        // entry fewer than a fresh index holds.
        // The entry is hidden rather than erased: the node's next insertion into the same sub-row moves it.
        if (!(erase ? map.hide(s, node) : map.insert(s, node))) m_indexInStep = false;
    }
}

// A cluster is never lifted itself; each member leaves the net boxes, the bin demand and the
// sub-row index on its own.
void GlobalMoveCellChain::liftCell(Node const& node) {
    if (!isCluster(node.id())) {
        GlobalMoveCell::liftCell(node);
        updateSubRowNodeMap(node, true);
        return;
    }
    PlaceDB const& db = m_db.placeDB();
    for (ClusterNodeInfo const& m : getCluster(node.id()).members) {
        Node const& member = db.node(m.nodeId);
        GlobalMoveCell::liftCell(member);
        updateSubRowNodeMap(member, true);
    }
}

// A single node is inserted and settled at once, so its hidden old entry is erased right after the
// move.
void GlobalMoveCellChain::placeCell(Node& node, int x, int y) {
    if (!isCluster(node.id())) {
        GlobalMoveCell::placeCell(node, x, y);
        updateSubRowNodeMap(node, false);
        m_subRowNodeMap.settle();
        return;
    }
    PlaceDB& db = m_db.placeDB();
    for (ClusterNodeInfo const& m : getCluster(node.id()).members) {
        Node& member = db.node(m.nodeId);
        GlobalMoveCell::placeCell(member, x + m.offsetX, y + m.offsetY);
        updateSubRowNodeMap(member, false);
    }
    // Entries that no insertion moved (rows the cells left) are erased now.
    m_subRowNodeMap.settle();
    // The cluster's own box follows its members, so later reads through getNodeGeneralized see the
    // new place.
    node.moveTo(x, y);
}

// ---------------- legality ----------------

bool GlobalMoveCellChain::checkLegalPosition(Node const& node, int x, int y) const {
    // Every row the node would span must lie in one sub-row that holds the whole width. A
    // height-20 node at y 30 with rowHeight 10 checks rows 30 and 40; a node of height zero checks
    // no row and passes.
    PlaceDB const& db = m_db.placeDB();
    int64_t const rowHeight = db.rowHeight();
    // Without a positive row height the loop below would never advance, so no position is legal.
    if (rowHeight <= 0) return false;
    int64_t const top = int64_t(y) + node.height();
    for (int64_t r = y; r < top; r += rowHeight) {
        unsigned const index = m_db.getNearestSubRowIndex(x + 1, int(r + 1));
        if (index >= m_db.numSubRows()) return false;
        SubRow const& s = m_db.getSubRow(index);
        // A fully blocked row, and a y above or below the rows, answer with a sub-row of another row, which
        // must not pass for this one.
        if (r < s.yl() || r >= s.yh()) return false;
        if (x < s.xl() || int64_t(x) + node.width() > s.xh()) return false;
    }
    return true;
}

// The sub-row hint is ignored; the database's own check and the row fit must both pass.
bool GlobalMoveCellChain::checkLegalMove(Node const& node, int x, int y, SubRow const* subRow) const {
    (void)subRow;
    return m_db.checkLegalMove(node, x, y) && checkLegalPosition(node, x, y);
}

// Each member is checked by the database at its offset, then the cluster's bounding box must fit
// the sub-rows like one cell.
bool GlobalMoveCellChain::checkLegalMove(NodeCluster const& cluster, int x, int y,
                                         SubRow const* subRow) const {
    (void)subRow;
    PlaceDB const& db = m_db.placeDB();
    for (ClusterNodeInfo const& m : cluster.members)
        if (!m_db.checkLegalMove(db.node(m.nodeId), x + m.offsetX, y + m.offsetY)) return false;
    return checkLegalPosition(cluster, x, y);
}

bool GlobalMoveCellChain::checkLegalMoveGeneralized(Node const& node, int x, int y,
                                                    SubRow const* subRow) const {
    if (!isCluster(node.id())) return checkLegalMove(node, x, y, subRow);
    return checkLegalMove(getCluster(node.id()), x, y, subRow);
}

// For a cluster, each member is checked against the row at y plus its own vertical offset.
bool GlobalMoveCellChain::checkPowerLineAlignmentGeneralized(Node const& node, int y) const {
    PlaceDB const& db = m_db.placeDB();
    if (!isCluster(node.id())) return m_db.checkPowerLineAlignment(node, db.row(db.getRowIndex(y)));
    for (ClusterNodeInfo const& m : getCluster(node.id()).members)
        if (!m_db.checkPowerLineAlignment(db.node(m.nodeId), db.row(db.getRowIndex(y + m.offsetY))))
            return false;
    return true;
}

// ---------------- kick-outs and pool ----------------

void GlobalMoveCellChain::addKickOutCell(unsigned id, GlobalMoveCandidate& candidate) const {
    // The generalized id is recorded, so kicking any member of a cluster kicks the whole cluster;
    // no duplicate check is made here.
    candidate.kickOutCells.push_back(generalizedId(id));
}

void GlobalMoveCellChain::addKickOutCell(std::vector<unsigned> const& ids,
                                         GlobalMoveCandidate& candidate) const {
    for (unsigned id : ids) addKickOutCell(id, candidate);
    // Ids are added first and sortUnique runs once over the whole list, including ids that were
    // already there.
    sortUnique(candidate.kickOutCells);
}

// m_poolCount[id] equals the number of queue entries of id, so an id kicked by several candidates
// is queued and counted once per kick.
void GlobalMoveCellChain::addNodesToPool(GlobalMoveCandidate const& candidate) {
    for (unsigned id : candidate.kickOutCells) {
        ++m_poolCount.at(id);
        m_pool.push_back(id);
    }
}

bool GlobalMoveCellChain::nodeInPool(unsigned id) const {
    return inPoolGeneralized(generalizedId(id));
}

// The pool is first in, first out; callers must make sure it is not empty.
unsigned GlobalMoveCellChain::popPool() {
    unsigned const id = m_pool.front();
    m_pool.pop_front();
    --m_poolCount.at(id);
    return id;
}

// Only queued ids can have a nonzero count, so zeroing just those restores every count to 0.
void GlobalMoveCellChain::clearPool() {
    for (unsigned id : m_pool) m_poolCount.at(id) = 0;
    m_pool.clear();
}

// buffer holds the text printed before the next id: first "Pool(n): ", then ", ". Three entries
// print as "Pool(3): 4, 7, 9".
void GlobalMoveCellChain::printPool() const {
    char buffer[64];
    vexaSPrint(NONE, buffer, "Pool(%lu): ", (unsigned long)m_pool.size());
    for (unsigned id : m_pool) {
        vexaPrint(NONE, "%s%u", buffer, id);
        vexaSPrint(NONE, buffer, ", ");
    }
    vexaPrint(NONE, "\n");
}

// ---------------- search and costs ----------------

bool GlobalMoveCellChain::computeOptimalRegion(Node const& node, Box<int>& box) const {
    // Pool cells are left out of the net boxes and cluster pins use their cluster offsets. The
    // answer is false whatever the box, so the caller never skips the search on the strength of
    // this check.
    m_db.computeOptimalRegion(node, box, true, RecompNetBboxForPool(*this), GeneralizedPinOffset(*this));
    return false;
}

// Prices the node where it stands. The cells its box covers become kick-outs, and violations
// counts an illegal move and a misaligned power line, 0 to 2. No search is needed only inside the
// optimal region, at a finite cost, with nothing covered and no violation.
bool GlobalMoveCellChain::prepareOrigCandidate(Node const& node, Box<int> const& optBox,
                                               GlobalMoveCandidate& orig) const {
    int const x = node.xl(), y = node.yl();
    orig.nodeId = node.id();
    orig.x = x;
    orig.y = y;
    // The node was lifted, so it is not among the cells it covers.
    std::vector<unsigned>& covered = m_helper.covered;
    index().queryRange(static_cast<Box<int> const&>(node), covered);
    addKickOutCell(covered, orig);
    orig.cost = getEstHPWLAndKickOutCost(orig);
    orig.violations = uint16_t((checkLegalMoveGeneralized(node, x, y, nullptr) ? 0 : 1) +
                               (checkPowerLineAlignmentGeneralized(node, y) ? 0 : 1));
    return optBox.contain(x, y) && orig.cost != DBL_MAX && orig.kickOutCells.empty() && orig.violations == 0;
}

// Any kicked cell that is dummy-fixed (unless only dummy-fixed cells move), larger in area than
// the mover, or already moved maxNodeMoveCount times makes the candidate unusable (DBL_MAX). An
// empty kick-out list costs 0.
double GlobalMoveCellChain::getKickOutCost(GlobalMoveCandidate const& candidate) const {
    Node const& mover = getNodeGeneralized(candidate.nodeId);
    int64_t const w = mover.width(), h = mover.height();
    int64_t const moverArea = w * h;
    // In this mode only the part of each kicked cell under the mover's new box counts, instead of
    // its whole area.
    bool const overlapOnly = (effort() & 3) != 0;
    int64_t const bxl = candidate.x, byl = candidate.y, bxh = bxl + w, byh = byl + h;
    bool const countPins = m_param.kickOutCountPins != 0;
    double sum = 0;
    uint32_t count = 0;
    std::vector<unsigned>& nets = m_helper.kickNets;
    nets.clear();
    PlaceDB const& db = m_db.placeDB();
    for (unsigned k : candidate.kickOutCells) {
        Node const& kickOutNode = getNodeGeneralized(k);
        if (kickOutNode.status() == PlaceStatusEnum::DUMMY_FIXED) {
            if (!m_param.moveDummyFixedOnly) return DBL_MAX;
            // The bin-row search never offers such a position; only a caller can bring one here.
            vexaAssert(kickOutNode.status() != PlaceStatusEnum::DUMMY_FIXED);
        }
        // A cell of the mover's area can be kicked, a larger one cannot.
        if (kickOutNode.area() > moverArea) return DBL_MAX;
        uint8_t const m = nodeMovedGeneralized(k);
        if (m >= m_param.maxNodeMoveCount) return DBL_MAX;
        // sum runs over all kicked cells: each adds its area term plus its earlier moves times
        // movedNodePenalty.
        double const t = sum + double(int64_t(m) * movedNodePenalty);
        if (countPins) {
            count += uint32_t(kickOutNode.pins().size());
        } else {
            for (unsigned pinId : kickOutNode.pins()) nets.push_back(db.pin(pinId).netId());
        }
        double o;
        if (overlapOnly) {
            int64_t const oh =
                std::min<int64_t>(kickOutNode.yh(), byh) - std::max<int64_t>(kickOutNode.yl(), byl);
            int64_t const ow =
                std::min<int64_t>(kickOutNode.xh(), bxh) - std::max<int64_t>(kickOutNode.xl(), bxl);
            // A cell with no vertical overlap adds nothing, and a negative horizontal overlap is
            // clamped to 0.
            o = oh > 0 ? double(oh * std::max<int64_t>(0, ow)) : 0.0;
        } else {
            o = double(kickOutNode.area());
        }
        sum = o + t;
    }
    // Without pin counting, count is the number of distinct nets touched by the kicked cells.
    if (!countPins) {
        sortUnique(nets);
        count = uint32_t(nets.size());
    }
    // Example: mover 4 by 10 at (0,0), one kicked 4 by 10 cell at (2,0) moved once, penalty 15000,
    // overlap mode, 3 pins, rowHeight 10. The overlap is 10 * 2 = 20, sum = 15020, and the cost is
    // 3 * 15020 / 10 = 4506.
    return double(count) * sum / double(db.rowHeight());
}

// An unusable kick-out set stays DBL_MAX. Otherwise the wirelength (ignoring the pool and the
// mover), density and displacement from the initial position are weighted by effort. With hpwl
// 100, d 0.2 and k 50, the default case gives 100 * 1.3 + 25 = 155.
double GlobalMoveCellChain::getEstHPWLAndKickOutCost(GlobalMoveCandidate const& candidate) const {
    Node const& node = getNodeGeneralized(candidate.nodeId);
    double const k = getKickOutCost(candidate);
    if (k == DBL_MAX) return DBL_MAX;
    int const x = candidate.x, y = candidate.y;
    double const hpwl = double(
        m_db.getHPWLCost(node, x, y, true, IgnoreNodesInPool(*this, node.id()), GeneralizedPinOffset(*this)));
    // Pin density joins the density cost only when the effort has a bit in 12 and the parameter
    // asks for it.
    bool const pinDensity = (effort() & 12) != 0 && m_param.chainPinDensity != 0;
    double const d = getDensityCost(node, x, y, true, pinDensity);
    double const disp =
        double(std::llabs(int64_t(node.initPos().x) - x) + std::llabs(int64_t(node.initPos().y) - y));
    switch (effort()) {
        case GlobalMoveEffortEnum::LOW:
            return (0.3 * k + hpwl * (d + 1)) + disp;
        case GlobalMoveEffortEnum::MEDIUM:
            return 0.3 * k + disp * (d + 1);
        case GlobalMoveEffortEnum::ULTRA:
            return hpwl * (10 * d + 1) + (k + k);
        default:
            return hpwl * (1.5 * d + 1) + 0.5 * k;
    }
}

// ---------------- function objects ----------------

bool IgnoreNodesInPool::operator()(unsigned id) const {
    // The comparison is by generalized id, so every member of the excluded cluster and of any
    // pooled cluster is ignored.
    unsigned const g = m_engine.generalizedId(id);
    return g == m_excludedId || m_engine.inPoolGeneralized(g);
}

// For a cluster, pinIndex must be the pin's position in the cluster's pin list, whose offsets are
// measured from the cluster's lower-left corner.
Point<int> GeneralizedPinOffset::operator()(Pin const& pin, Node const& node, unsigned pinIndex) const {
    if (!m_engine.isCluster(node.id())) return pin.offset();
    return m_engine.getCluster(node.id()).pinOffsets.at(pinIndex);
}

RecompNetBboxForPool::RecompNetBboxForPool(GlobalMoveCellChain const& engine)
    : RecomputeNetBbox(engine.algoDB()), m_engine(engine) {}

// Dropping a pin that lies strictly inside a box cannot shrink it. So the cached box is kept
// unless this pin, or a pin of a pooled cell, lies on its boundary; otherwise the box is rebuilt
// without the pool and the node.
Box<int> RecompNetBboxForPool::operator()(Node const& node, Net const& net, Pin const& pin,
                                          bool cached) const {
    if (cached && !onBoundary(net.bbox(), m_algoDB->placeDB().pinPos(pin)) &&
        !nodeInPoolOnBoundary(net, net.bbox()))
        return net.bbox();
    Box<int> box;
    m_algoDB->computeHPWLBox(box, net, IgnoreNodesInPool(m_engine, node.id()));
    return box;
}

// Returns the first pin of a pooled cell, or of a pooled cluster's member, that connects to the
// net and lies on the box's boundary, or s_none when there is none.
unsigned RecompNetBboxForPool::getPinOnBoundary(Net const& net, Box<int> const& box) const {
    PlaceDB const& db = m_algoDB->placeDB();
    auto onBorder = [&](Node const& node) {
        unsigned const p = m_algoDB->pinConnectToNet(node, net);
        return p != GlobalMoveCellChain::s_none && onBoundary(box, db.pinPos(p))
                   ? p
                   : GlobalMoveCellChain::s_none;
    };
    for (unsigned id : m_engine.pool()) {
        if (!m_engine.isCluster(id)) {
            unsigned const p = onBorder(db.node(id));
            if (p != GlobalMoveCellChain::s_none) return p;
            continue;
        }
        for (ClusterNodeInfo const& m : m_engine.getCluster(id).members) {
            unsigned const p = onBorder(db.node(m.nodeId));
            if (p != GlobalMoveCellChain::s_none) return p;
        }
    }
    return GlobalMoveCellChain::s_none;
}

bool RecompNetBboxForPool::nodeInPoolOnBoundary(Net const& net, Box<int> const& box) const {
    return getPinOnBoundary(net, box) != GlobalMoveCellChain::s_none;
}

// The moved ids are sorted once so that each query below is a binary search.
IgnoreNodesInScoreBoardEntry::IgnoreNodesInScoreBoardEntry(ScoreBoardEntry const& entry,
                                                           GlobalMoveCellChain const& engine)
    : m_engine(engine) {
    m_moved.reserve(entry.moves.size());
    for (NodeMove const& move : entry.moves) m_moved.push_back(move.nodeId);
    std::sort(m_moved.begin(), m_moved.end());
}

// The queried id is mapped to its cluster first, so it matches only when the entry's moves list
// that generalized id.
bool IgnoreNodesInScoreBoardEntry::operator()(unsigned id) const {
    return std::binary_search(m_moved.begin(), m_moved.end(), m_engine.generalizedId(id));
}

// ---------------- clusters ----------------

void GlobalMoveCellChain::setClusterNodes(bool init) {
    // The pool is emptied while m_poolCount still has its cluster slots, because clearPool indexes
    // it by pooled ids that may be cluster ids. The assign below shrinks it back to m_numNodes.
    clearPool();
    m_nodeClusterId.assign(m_numNodes, s_none);
    m_clusters.clear();
    m_poolCount.assign(m_numNodes, 0);
    // Clusters are built only at high effort with clustering enabled, outside the initial pass and
    // on even iterations; otherwise every node stands alone.
    if (effort() == GlobalMoveEffortEnum::HIGH && m_param.enableClustering != 0 && !init &&
        m_param.curIter % 2 == 0)
        clusterNodes();
}

void GlobalMoveCellChain::clusterNodes() {
    PlaceDB const& db = m_db.placeDB();
    int64_t const rowHeight = db.rowHeight();
    // Movable nodes are bucketed by the sub-row of each row they span. A single-row node enters
    // one list, and multi-row nodes are skipped when pairs are formed.
    std::vector<std::vector<unsigned>> lists(m_db.numSubRows());
    if (rowHeight > 0) {
        for (auto it = db.movableNodeBegin(); it.inRange(); ++it) {
            Node const& node = it.deref();
            for (int64_t r = node.yl(); r < node.yh(); r += rowHeight) {
                unsigned const s = m_db.getSubRowIndexSafe(node.xl(), int(r + 1));
                if (s < lists.size()) lists[s].push_back(node.id());
            }
        }
    }
    CompareNodeWraper<CompareHelperByNodeLeftCoord> const byLeft(db);
    for (std::vector<unsigned>& list : lists) {
        std::sort(list.begin(), list.end(), byLeft);
        // Neighbours in left-coordinate order pair up when both are single-row, share the same
        // rows, touch or overlap, and share a net of fewer than 100 pins with either pin on that
        // net's box boundary.
        for (std::size_t i = 1; i < list.size(); ++i) {
            Node const& left = db.node(list[i - 1]);
            Node const& right = db.node(list[i]);
            if (left.multiRowAttr() != 0 || right.multiRowAttr() != 0) continue;
            if (left.yl() != right.yl() || left.yh() != right.yh()) continue;
            if (left.xh() < right.xl()) continue;  // any gap keeps them apart
            bool shared = false;
            for (unsigned p : left.pins()) {
                Net const& net = db.net(db.pin(p).netId());
                if (net.pins().size() >= 100) continue;
                bool const on = onBoundary(net.bbox(), db.pinPos(p));
                unsigned const q = m_db.pinConnectToNet(right, net);
                if (q != s_none && (on || onBoundary(net.bbox(), db.pinPos(q)))) {
                    shared = true;
                    break;
                }
            }
            if (!shared) continue;
            // A chain A, B, C of such pairs gives {A, B} and then adds C through B. The size test
            // runs before adding, so a cluster stops at 6 members, and a right node that is
            // already clustered stays where it is.
            unsigned c = m_nodeClusterId.at(left.id());
            if (c == s_none) {
                c = addNodeToCluster(s_none, left.id());
                addNodeToCluster(c, right.id());
            } else if (getCluster(c).members.size() < 6) {
                addNodeToCluster(c, right.id());
            }
        }
    }

    unsigned largest = 0, total = 0;
    for (NodeCluster const& c : m_clusters) {
        largest = std::max(largest, unsigned(c.members.size()));
        total += unsigned(c.members.size());
    }
    vexaPrint(INFO, "create %lu cell clusters, max cluster size %u, total cluster size %u\n",
              (unsigned long)m_clusters.size(), largest, total);
}

// A node that is already clustered returns its own cluster, whatever clusterId was asked for.
unsigned GlobalMoveCellChain::addNodeToCluster(unsigned clusterId, unsigned nodeId) {
    unsigned const current = m_nodeClusterId.at(nodeId);
    if (current != s_none) return current;
    PlaceDB const& db = m_db.placeDB();
    Node const& node = db.node(nodeId);
    if (clusterId == s_none) {
        // A new cluster's id is m_numNodes plus its index, and a pool-count slot is appended so
        // the pool can be indexed by that id.
        m_clusters.emplace_back();
        NodeCluster& fresh = m_clusters.back();
        fresh.setStatus(PlaceStatusEnum::PLACED);
        fresh.setMultiRowAttr(0);
        fresh.setOrient(OrientEnum::UNKNOWN);
        fresh.setId(m_numNodes + unsigned(m_clusters.size() - 1));
        m_poolCount.push_back(0);
        clusterId = fresh.id();
    }
    NodeCluster& cluster = m_clusters.at(clusterId - m_numNodes);
    cluster.encompass(node.xl(), node.yl());
    cluster.encompass(node.xh(), node.yh());
    m_nodeClusterId.at(nodeId) = cluster.id();
    // Each addition grows the box by the node's corners and resets the initial position to the new
    // lower-left.
    cluster.setInitPos(ll(cluster));
    ClusterNodeInfo info;
    info.nodeId = nodeId;
    cluster.members.push_back(info);
    // The cluster keeps at most one pin per net: a pin whose net is already represented is
    // skipped.
    for (unsigned p : node.pins()) {
        unsigned const net = db.pin(p).netId();
        bool const known = std::any_of(cluster.pins().begin(), cluster.pins().end(),
                                       [&](unsigned q) { return db.pin(q).netId() == net; });
        if (known) continue;
        cluster.pins().push_back(p);
        cluster.pinOffsets.push_back(Point<int>(0, 0));
    }
    // A new member may move the lower-left corner, so every member offset and pin offset is
    // recomputed from the current positions.
    for (ClusterNodeInfo& m : cluster.members) {
        Node const& member = db.node(m.nodeId);
        m.offsetX = member.xl() - cluster.xl();
        m.offsetY = member.yl() - cluster.yl();
    }
    for (std::size_t k = 0; k < cluster.pins().size(); ++k) {
        Point<int> const pos = db.pinPos(cluster.pins()[k]);
        cluster.pinOffsets[k] = Point<int>(pos.x - cluster.xl(), pos.y - cluster.yl());
    }
    return cluster.id();
}

}  // namespace vexa
