#ifndef VEXA_GLOBALMOVE_GLOBALMOVECELLCHAIN_H
#define VEXA_GLOBALMOVE_GLOBALMOVECELLCHAIN_H

#include <cstdint>
#include <deque>
#include <vector>

#include "vexa/db/NetBboxFunctions.h"
#include "vexa/db/NodeCluster.h"
#include "vexa/db/NodeMapElement.h"
#include "vexa/db/SubRowNodeMap.h"
#include "vexa/globalmove/GlobalMoveCell.h"

namespace vexa {

class GlobalMoveCellChain;

/// One move of a chain: the moved node or cluster (generalized id) and its lower-left corner before the move.
class NodeMove {
public:
    NodeMove(unsigned id, Point<int> const& pos, int8_t orient = OrientEnum::UNKNOWN)
        : nodeId(id), pos(pos), orient(orient) {}
    NodeMove(NodeMove const& rhs) = default;
    NodeMove& operator=(NodeMove const& rhs) = default;

    unsigned nodeId;
    Point<int> pos;
    /// A node's orientation before the move: undoing the move must turn it back, since a move into a row of
    /// the other orientation flips the cell. A cluster keeps its members' in the entry.
    int8_t orient;
};

/// One chain of moves; open while its HPWL change is INT64_MAX.
class ScoreBoardEntry {
public:
    static constexpr int64_t s_open = INT64_MAX;

    ScoreBoardEntry(int64_t deltaHPWL, unsigned long reserve) : deltaHPWL(deltaHPWL) {
        moves.reserve(reserve);
    }
    bool open() const { return deltaHPWL == s_open; }

    /// HPWL of the chain's nets after the chain minus before it, once closed.
    int64_t deltaHPWL;
    std::vector<NodeMove> moves;
    /// Orientations of the members of every moved cluster before its move, in move order, then member order.
    std::vector<int8_t> memberOrients;
};

/// Scratch of the bin-row search; its lists keep their storage from call to call.
struct ComputeLocationInBinRowHelper {
    ComputeLocationInBinRowHelper() {
        current.reset();
        rowBest.reset();
    }

    std::vector<unsigned> binRows;  ///< bin rows covering the cell's rows at the tried y
    /// Per collected bin row, the cells around the searched bin row by interval low; grows only, so entries
    /// beyond the collected bin rows are left-overs.
    std::vector<std::vector<NodeMapElement>> rowNodes;
    /// Per collected bin row and element of rowNodes, what kicking the cell would mean.
    struct Kick {
        unsigned id;   ///< generalized id: the cell's cluster, or the cell
        bool blocked;  ///< it cannot be kicked: a position over it fails
        bool pooled;   ///< it waits in the pool: overlapped, not kicked again
    };
    std::vector<std::vector<Kick>> rowKicks;
    std::vector<unsigned> rowCursors;
    std::vector<int> locations;           ///< candidate x positions within the maximum displacement
    std::vector<unsigned char> siteUsed;  ///< one flag per site slot of the searched bin row
    std::vector<unsigned> subRows;        ///< the sub-rows of the collected bin rows
    std::vector<unsigned> covered;        ///< the cells under the current position of the moving cell
    std::vector<unsigned> kickNets;       ///< the nets of the cells a position kicks out
    GlobalMoveCandidate current;
    GlobalMoveCandidate rowBest;
};

/// Leaves out the pins of one node or cluster and of everything waiting in the pool.
class IgnoreNodesInPool : public IgnoreFunction {
public:
    IgnoreNodesInPool(GlobalMoveCellChain const& engine, unsigned excludedId)
        : m_engine(engine), m_excludedId(excludedId) {}
    bool operator()(unsigned id) const override;

private:
    GlobalMoveCellChain const& m_engine;
    unsigned m_excludedId;
};

/// A cluster's pins sit at the offsets recorded in the cluster; a node's at their own.
class GeneralizedPinOffset : public PinOffsetFunction {
public:
    explicit GeneralizedPinOffset(GlobalMoveCellChain const& engine) : m_engine(engine) {}
    Point<int> operator()(Pin const& pin, Node const& node, unsigned pinIndex) const override;

private:
    GlobalMoveCellChain const& m_engine;
};

/// The box of a net without the moving node, which also leaves out the pooled cells whenever one of their
/// pins or the node's shapes the cached box.
class RecompNetBboxForPool : public RecomputeNetBbox {
public:
    explicit RecompNetBboxForPool(GlobalMoveCellChain const& engine);
    Box<int> operator()(Node const& node, Net const& net, Pin const& pin, bool cached) const override;
    /// A pin of a pooled cell on the net that lies on the box's border, or 4294967295.
    unsigned getPinOnBoundary(Net const& net, Box<int> const& box) const;
    bool nodeInPoolOnBoundary(Net const& net, Box<int> const& box) const;

private:
    GlobalMoveCellChain const& m_engine;
};

/// Leaves out the nodes (and clusters) that one chain moved.
class IgnoreNodesInScoreBoardEntry : public IgnoreFunction {
public:
    IgnoreNodesInScoreBoardEntry(ScoreBoardEntry const& entry, GlobalMoveCellChain const& engine);
    bool operator()(unsigned id) const override;

private:
    GlobalMoveCellChain const& m_engine;
    std::vector<unsigned> m_moved;  ///< the entry's ids, sorted, for lookups in chains of any length
};

/// The chain engine: a cell may go on top of smaller cells, which are kicked out into a pool and moved next,
/// so a chain of moves grows until the pool is empty. Every move is recorded in the scoreboard with the
/// corner it left, so a chain can be scored by its HPWL change and undone. Ids at or above the node count
/// name clusters of abutting cells that move as one.
class GlobalMoveCellChain : public GlobalMoveCell {
public:
    static constexpr unsigned s_none = 4294967295u;

    GlobalMoveCellChain(AlgoDB& db, GlobalMoveParam& param);
    ~GlobalMoveCellChain() override;

    Node const& getNodeGeneralized(unsigned id) const final;
    Node& getNodeGeneralized(unsigned id) final;
    /// Always false: the candidate at the current position decides whether the search runs.
    bool computeOptimalRegion(Node const& node, Box<int>& box) const override;
    bool computeLocationInBinRow(Node const& node, BinRow const& binRow, Box<int> const& optBox,
                                 Box<int> const& searchBox, GlobalMoveCandidate& best) const override;
    void liftCell(Node const& node) override;
    void placeCell(Node& node, int x, int y) override;
    void applyCandidate(GlobalMoveCandidate const& candidate) override;
    bool prepareOrigCandidate(Node const& node, Box<int> const& optBox,
                              GlobalMoveCandidate& orig) const override;

    // ---- refreshes at the start of every iteration ----
    void setSubRowNodeMap();
    /// Fresh bin demand of both grids (GlobalMoveCell::setBinAndSBinDemand), from which on the engine keeps
    /// it in step.
    void refreshBinDemand();
    /// Whether the bin demand, and the sub-row index, still equal a fresh computation from the cells: every
    /// change of place since the last refresh went through a lift and a placement, or through writeBackMove
    /// keeping them, and the index never refused an insertion nor missed an erasure.
    bool demandInStep() const { return m_demandInStep; }
    bool indexInStep() const { return m_indexInStep; }
    /// The index is rebuilt from the cells when it is next used.
    void invalidateSubRowNodeMap() { m_indexStale = true; }
    void resetFailedNodes();
    /// Move counts 0, the move penalty, an empty scoreboard.
    void setChainHelpers();

    // ---- generalized ids ----
    unsigned numNodes() const { return m_numNodes; }
    bool isCluster(unsigned id) const { return id >= m_numNodes; }
    NodeCluster const& getCluster(unsigned id) const;
    uint8_t nodeMovedGeneralized(unsigned id) const;
    /// The cluster that holds the node, else the node itself.
    unsigned generalizedId(unsigned nodeId) const;

    // ---- sub-row index ----
    void updateSubRowNodeMap(Node const& node, bool erase);

    // ---- legality ----
    bool checkLegalPosition(Node const& node, int x, int y) const;
    bool checkLegalMove(Node const& node, int x, int y, SubRow const* subRow) const;
    bool checkLegalMove(NodeCluster const& cluster, int x, int y, SubRow const* subRow) const;
    bool checkLegalMoveGeneralized(Node const& node, int x, int y, SubRow const* subRow) const;
    bool checkPowerLineAlignmentGeneralized(Node const& node, int y) const;

    // ---- kick-outs and pool ----
    void addKickOutCell(unsigned id, GlobalMoveCandidate& candidate) const;
    void addKickOutCell(std::vector<unsigned> const& ids, GlobalMoveCandidate& candidate) const;
    void addNodesToPool(GlobalMoveCandidate const& candidate);
    bool nodeInPool(unsigned id) const;
    /// Whether a generalized id waits in the pool.
    bool inPoolGeneralized(unsigned id) const { return m_poolCount.at(id) != 0; }
    /// Removes and returns the id at the front of the pool.
    unsigned popPool();
    void printPool() const;
    std::deque<unsigned> const& pool() const { return m_pool; }

    // ---- costs ----
    double getKickOutCost(GlobalMoveCandidate const& candidate) const;
    double getEstHPWLAndKickOutCost(GlobalMoveCandidate const& candidate) const;
    void addCandidateLocation(std::vector<int>& locations, std::vector<unsigned char>& siteUsed, int base,
                              int x) const;

    // ---- chains and scoreboard ----
    void discardChainMove();
    void updateScoreBoard(Node const& node);
    void updateScoreBoardDeltaHPWL(ScoreBoardEntry& entry);
    void updateScoreBoardNetBbox(std::vector<unsigned> const& nets, NodeMove const& move, Node const& node,
                                 std::vector<Box<int>>& oldBoxes, std::vector<Box<int>>& newBoxes) const;
    std::vector<ScoreBoardEntry> const& scoreBoard() const { return m_scoreBoard; }
    std::vector<ScoreBoardEntry>& scoreBoard() { return m_scoreBoard; }
    /// Writes the node or cluster of a move back to its recorded corner and orientation (no lift, no
    /// placement) and adds the nets that changed to `nets`. `memberOrients` points at the cluster's members'
    /// entries. With keepMaps the cells' bin demand and sub-row index entries follow them; without, both are
    /// left out of step.
    void writeBackMove(NodeMove const& move, int8_t const* memberOrients, std::vector<unsigned>& nets,
                       bool keepMaps = false);
    /// Recomputes from all their pins the cached boxes of the given nets, once each, in ascending order.
    void recomputeNetBoxes(std::vector<unsigned>& nets);

    // ---- clusters ----
    void setClusterNodes(bool init);
    void clusterNodes();
    unsigned addNodeToCluster(unsigned clusterId, unsigned nodeId);
    std::vector<NodeCluster> const& clusters() const { return m_clusters; }
    std::vector<unsigned> const& nodeClusterIds() const { return m_nodeClusterId; }

    SubRowNodeMap const& subRowNodeMap() const { return index(); }
    std::vector<uint8_t> const& nodeMoved() const { return m_nodeMoved; }

    /// Added to the kick-out cost once per earlier move of a kicked cell.
    int64_t movedNodePenalty = 0;

    /// Ascending without repeats, keeping the storage.
    static void sortUnique(std::vector<unsigned>& ids);

protected:
    /// No position of the bin row costs less than this.
    double costLowerBound(Node const& node, BinRow const& binRow) const;
    /// The x at which the node (every member of a cluster) at y stays within the maximum displacement:
    /// [lo, hi]; false when there is none.
    bool displacementWindow(Node const& node, int y, int64_t& lo, int64_t& hi) const;
    /// Whether every row of a tall cell at (x, y) lies in a sub-row of the bin rows just collected.
    bool inCollectedSubRows(Node const& node, int x, int y) const;
    /// checkLegalPosition and inCollectedSubRows of a node (not a cluster) together.
    bool fitsCollectedSubRows(Node const& node, int x, int y) const;
    /// Undoes the open (or just closed) last chain and empties the pool.
    void undoLastChain();
    /// Turns a node to the orientation it had, with its pins; true when it had turned.
    bool restoreOrient(Node& node, int8_t orient);
    void addNetsOf(Node const& node, std::vector<unsigned>& nets) const;
    void clearPool();
    void countMove(unsigned nodeId);
    /// The sub-row index, rebuilt first when it was invalidated.
    SubRowNodeMap& index() const {
        if (m_indexStale) rebuildIndex();
        return m_subRowNodeMap;
    }
    void rebuildIndex() const;
    /// Bin demand and sub-row index of one cell out of or into its current place.
    void liftFromMaps(Node const& node);
    void placeIntoMaps(Node const& node);

    unsigned m_numNodes;
    mutable SubRowNodeMap m_subRowNodeMap;
    mutable bool m_indexStale = false;
    mutable bool m_indexInStep = false;
    bool m_demandInStep = false;
    std::deque<unsigned> m_pool;
    std::vector<uint8_t> m_nodeMoved;
    std::vector<unsigned> m_nodeClusterId;
    std::vector<NodeCluster> m_clusters;
    mutable ComputeLocationInBinRowHelper m_helper;
    std::vector<ScoreBoardEntry> m_scoreBoard;
    /// How often each generalized id stands in the pool, so that a membership test costs no walk of the pool.
    std::vector<uint32_t> m_poolCount;
};

}  // namespace vexa

#endif
