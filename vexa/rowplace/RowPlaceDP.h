#ifndef VEXA_ROWPLACE_ROWPLACEDP_H
#define VEXA_ROWPLACE_ROWPLACEDP_H

#include <climits>
#include <cstdint>
#include <vector>

#include "vexa/rowplace/RowPlace.h"

namespace vexa {

/// One stage of the dynamic program: a cell, a fixed cell or a boundary, positions in sites.
class NodeInfo {
public:
    enum Kind { kSingleRow = 0, kMultiRow = 1, kFixed = 2, kBoundary = 3 };

    NodeInfo() : rowsBelow(0), rowsAbove(0), kind(0) {}
    NodeInfo(NodeInfo const& rhs) : rowsBelow(0), rowsAbove(0), kind(0) { copy(rhs); }
    NodeInfo& operator=(NodeInfo const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    void copy(NodeInfo const& rhs) {
        costPosX = rhs.costPosX;
        pivot = rhs.pivot;
        range = rhs.range;
        width = rhs.width;
        offset = rhs.offset;
        pinsL = rhs.pinsL;
        pinsH = rhs.pinsH;
        rowsBelow = rhs.rowsBelow;
        rowsAbove = rhs.rowsAbove;
        kind = rhs.kind;
        vNetInterval = rhs.vNetInterval;
    }

    int32_t costPosX = 0;
    int32_t pivot = 0;
    uint16_t range = 0;
    uint16_t width = 0;
    int16_t offset = -1;
    uint8_t pinsL = 0;
    uint8_t pinsH = 0;
    uint8_t rowsBelow : 3;
    uint8_t rowsAbove : 3;
    uint8_t kind : 2;
    std::vector<Interval<int>> vNetInterval;
};

/// One candidate of a stage, packed into two words.
class DpElement {
public:
    DpElement() : cost(INT_MAX), m_offset(0), m_prev(-1), m_dominated(0) {}

    int offset() const { return m_offset; }
    void setOffset(int v) { m_offset = v; }
    int prev() const { return m_prev; }
    void setPrev(int v) { m_prev = v; }
    bool dominated() const { return m_dominated != 0; }
    void setDominated(bool v) { m_dominated = v ? 1u : 0u; }

    int32_t cost;

private:
    int32_t m_offset : 15;
    int32_t m_prev : 16;
    uint32_t m_dominated : 1;
};

static_assert(sizeof(DpElement) == 8, "a candidate must stay two words");

/// The problem of one two-row window. Carries the window's solver kind so it can be passed as the solver.
class DpData {
public:
    DpData() { reset(); }

    /// Back to the state of a fresh record: all lists empty.
    void reset();
    operator RowPlaceSolver const&() const { return solver; }
    int solverValue() const { return int(solver.value()); }
    bool wirelengthMode() const { return solverValue() == 4 || solverValue() == 6; }

    void printDpTable(bool outer) const;
    void printUsedSite() const;

    RowPlaceSolver solver;
    uint32_t rowIdxL;
    uint32_t rowIdxH;
    uint32_t rowSpanL;
    uint32_t rowSpanH;
    int maxDisp;
    int8_t step;
    uint32_t numMultiRowNodes;
    std::vector<uint32_t> vMultiRowNodeId;
    std::vector<NodeInfo> vMultiRowNodeInfo;
    RowPlace::DpTable vDpTable;
    std::vector<std::vector<std::vector<uint32_t>>> vSegmentNodeId;
    std::vector<std::vector<std::vector<NodeInfo>>> vSegmentNodeInfo;
    RowPlace::DpTable vSingleRowDpTable;
    std::vector<uint8_t> vUsedSiteBelow;
    std::vector<uint8_t> vUsedSiteAbove;
    bool prune;
};

/// Walks the elements of a range of rows and hands each to the visitor V (which derives from this walker).
template <typename V, typename D = DpData>
class ForEachRowNode {
public:
    typedef RowPlace::index_type index_type;

    ForEachRowNode(RowPlace& rp, D& data) : rowPlace(rp), data(data) {}

    void operator()(index_type rowFrom, index_type rowTo) {
        if (rowTo < rowFrom) return;
        rowL = rowFrom;
        rowH = rowTo;
        V& v = static_cast<V&>(*this);
        for (index_type r = rowFrom; r <= rowTo; ++r) {
            rowIdx = r;
            row = &rowPlace.algoDB().placeDB().row(r);
            vRowNode = &rowPlace.rowNodes().at(r);
            v.cbkL1Before(rowPlace);
            for (std::size_t k = 0; k < vRowNode->size(); ++k) {
                elemIdx = k;
                elem = &(*vRowNode)[k];
                v.cbkL2(rowPlace);
            }
        }
    }
    /// Per-row hook, before the row's elements.
    void cbkL1Before(RowPlace&) {}

    RowPlace& rowPlace;
    index_type rowIdx = 4294967295u;
    index_type rowL = 4294967295u;
    index_type rowH = 4294967295u;
    Row const* row = nullptr;
    std::vector<NodeMapElement>* vRowNode = nullptr;
    NodeMapElement* elem = nullptr;
    std::size_t elemIdx = 0;
    D& data;
};

/// Rows reached by the window's movable multi-row cells.
class VisitorRowSpan : public ForEachRowNode<VisitorRowSpan> {
public:
    using ForEachRowNode::ForEachRowNode;
    void cbkL2(RowPlace& rp);
};

/// Marks the sites used in the rows beyond the window (below or above).
class VisitorUsedSite : public ForEachRowNode<VisitorUsedSite> {
public:
    VisitorUsedSite(RowPlace& rp, DpData& d, bool below) : ForEachRowNode(rp, d), below(below) {}
    void cbkL2(RowPlace& rp);
    bool below;
};

/// Sorts the window rows, counts the spanning cells and widens the candidate window to the worst overlap.
class VisitorPrepareDp : public ForEachRowNode<VisitorPrepareDp> {
public:
    using ForEachRowNode::ForEachRowNode;
    void cbkL1Before(RowPlace& rp);
    void cbkL2(RowPlace& rp);
};

/// Builds the outer stages and the segment stages.
class VisitorConstructDp : public ForEachRowNode<VisitorConstructDp> {
public:
    using ForEachRowNode::ForEachRowNode;
    void cbkL1Before(RowPlace&) { segment = 1; }
    void cbkL2(RowPlace& rp);
    void setNodePivot(RowPlace const& rp, NodeMapElement const& elem, NodeInfo& info);
    index_type segment = 1;
};

}  // namespace vexa

#endif
