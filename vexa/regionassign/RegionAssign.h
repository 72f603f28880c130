#ifndef VEXA_REGIONASSIGN_REGIONASSIGN_H
#define VEXA_REGIONASSIGN_REGIONASSIGN_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/db/BinRowOrder.h"

namespace vexa {

/// What solving one window did: the largest and the summed displacement of its moved cells, and the window
/// as solved, or the enlarged box to solve again when the window could not be solved (nothing moved then).
struct DisplaceMetrics {
    int64_t maxDisp = 0;
    int64_t totalDisp = 0;
    Box<int> box;
};

/// Orders bin rows by their distance (dx + dy) from a point, then by index.
class CompareByBinRowDistance2Pos {
public:
    CompareByBinRowDistance2Pos(AlgoDB const* db, Point<int> const& pos) : m_algoDB(db), m_pos(pos) {}
    bool operator()(unsigned a, unsigned b) const;
    int64_t distance(unsigned binRow) const;

private:
    AlgoDB const* m_algoDB;
    Point<int> m_pos;
};

/// Moves every movable cell into a bin row near it, so that no bin row holds more cell width than it has
/// sites, window by window of the row area: each window is a 0/1 assignment of its cells to candidate bin
/// rows, solved by Lagrangian relaxation. Cells of one bin row may still overlap one another.
class RegionAssign {
public:
    typedef Box<int> box_type;

    RegionAssign(AlgoDB* db, RegionAssignParam const& param);
    RegionAssign(RegionAssign const& other) : m_algoDB(other.m_algoDB) { copy(other); }
    RegionAssign& operator=(RegionAssign const& other) {
        if (this != &other) copy(other);
        return *this;
    }
    ~RegionAssign() = default;
    /// The database and the parameters; the failed cells stay this object's own.
    void copy(RegionAssign const& other);

    void run();
    DisplaceMetrics runLP(box_type const& window, RegionAssignSolver solver);

    Point<int> computeTargetPos(Node const& node, BinRow const& binRow, Box<int> const& window,
                                bool beyondWindow) const;
    bool checkLegalTargetPos(Node const& node, Point<int> const& pos) const;
    int64_t computeSearchDistance(Node const& node) const;
    Box<int> computeSearchBox(Node const& node, Box<int> const& window) const;

    RegionAssignParam const& param() const { return m_param; }
    /// Cells of overfull bin rows in windows that stayed infeasible, sorted, each once.
    std::vector<unsigned> const& failedNodes() const { return m_failedNodes; }

private:
    static constexpr unsigned kNoPosition = 4294967295u;

    /// Built at the first window: the bin rows do not change after the database's set-up.
    BinRowsByDistance& binRowOrder();
    /// checkLegalTargetPos, listing for a legal position the bin row found under its left edge in each row.
    bool legalTargetPos(Node const& node, Point<int> const& pos, std::vector<unsigned>* underLeftEdge) const;

    AlgoDB* m_algoDB;
    RegionAssignParam m_param;
    std::vector<unsigned> m_failedNodes;
    std::unique_ptr<BinRowsByDistance> m_binRowOrder;
    /// Scratch of runLP: each bin row's position in the window's list, kNoPosition outside the window.
    std::vector<unsigned> m_binRowPos;
};

}  // namespace vexa

#endif
