#ifndef VEXA_ROWPLACE_ROWPLACE_H
#define VEXA_ROWPLACE_ROWPLACE_H

#include <cstdint>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/db/NodeMapElement.h"

namespace vexa {

class LpData;
struct LpRunCheck;
class McfData;
class DpData;
class NodeInfo;
class DpElement;

/// Smallest integer not below a / b, for b > 0: the whole sites that cover a distance, exact where a float
/// quotient would round.
inline int64_t ceilDiv(int64_t a, int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

/// Orders row elements by their centre (left edge for fixed cells), then initial x, then id.
struct CompareByNodeInitPosX {
    bool operator()(NodeMapElement const& a, NodeMapElement const& b, PlaceDB const& db) const;
};

/// Moves cells along their rows, window by window of rows, keeping each row's order.
class RowPlace {
public:
    typedef uint32_t index_type;
    typedef int32_t coordinate_type;
    typedef std::vector<std::vector<DpElement>> DpTable;

    RowPlace(AlgoDB* db, RowPlaceParam const& param);
    RowPlace(RowPlace const& other);
    RowPlace& operator=(RowPlace const& other);
    ~RowPlace();
    void copy(RowPlace const& other);

    AlgoDB& algoDB() { return *m_algoDB; }
    AlgoDB const& algoDB() const { return *m_algoDB; }
    RowPlaceParam const& param() const { return m_param; }
    std::vector<std::vector<NodeMapElement>>& rowNodes() { return m_rowNodes; }
    std::vector<std::vector<NodeMapElement>> const& rowNodes() const { return m_rowNodes; }
    std::vector<unsigned>& failedNodes() { return m_failedNodes; }
    std::vector<unsigned> const& failedNodes() const { return m_failedNodes; }
    std::vector<int> const& binRowUsedWidth() const { return m_binRowUsedWidth; }

    void run();

    // ---- row lists ----
    void setRowNodes();
    void constructRowNodeMap(Node const& node, Box<int> const& box);
    void sortRowNodes(index_type rowL, index_type rowH);
    void sortRowNodes();
    void updateRowNodes(index_type rowL, index_type rowH);

    // ---- move bounds and scaling ----
    Interval<int> computeMoveBound(NodeMapElement const& elem, Row const& row,
                                   RowPlaceSolver const& solver) const;
    Interval<int> computeScaledMoveBound(NodeMapElement const& elem, Row const& row,
                                         RowPlaceSolver const& solver) const;
    coordinate_type scalePosToSiteNum(coordinate_type x) const;
    coordinate_type scaleDistanceToSiteNum(long d) const;
    /// The sites that a width covers, rounded up (a cell of 1.5 sites takes two), where the conversion
    /// above would count it a site too narrow.
    coordinate_type scaleWidthToSiteNum(long w) const;
    coordinate_type scaleSiteNumToPos(coordinate_type s) const;
    coordinate_type scaleSiteNumToDistance(coordinate_type s) const;
    bool firstVisited(Node const& node, index_type row, index_type firstRow) const;

    // ---- checks ----
    bool checkLegality(index_type rowL, index_type rowH, int flags);
    uint64_t collectFailNodes(index_type rowL, index_type rowH, unsigned char flags, double threshold);

    // ---- window solvers ----
    double runLP(index_type rowL, index_type rowH, RowPlaceSolver const& solver);
    double runDP(index_type rowIdxL, index_type rowIdxH, RowPlaceSolver const& solver);
    double runMcf(index_type rowL, index_type rowH, RowPlaceSolver const& solver);
    void destroyLpData();
    /// Where run() with an LP solver kind (MCF_WL or MCF_DISP) would stop, found by walking the windows as
    /// run() does with each window's own LP; every cell it moves is put back.
    LpRunCheck checkLPRun();

    // ---- min-cost-flow window ----
    void prepareMcfProblem(index_type rowL, index_type rowH, McfData& data);
    void constructMcfGraph(index_type rowL, index_type rowH, McfData& data);

    // ---- two-row dynamic program ----
    void prepareDpProblem(index_type rowL, index_type rowH, DpData& data);
    void prepareNodeNetBbox(DpData& data) const;
    void prepareNodeNetBbox(DpData const& data, NodeInfo& info, index_type nodeId) const;
    int solveDpDisp(DpData& data);
    void initDpTable(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag);
    void initDpTableSingleRow(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, NodeInfo const& left,
                              int leftPos, NodeInfo const& right, int rightPos, char callFlag);
    int solveDpMultiRowKernel(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag);
    int solveDpSingleRowKernel(DpData& data, std::vector<NodeInfo>& stages, DpTable& t, char callFlag);
    int backtraceAndApply(std::vector<NodeInfo>& stages, DpTable& t, char callFlag) const;
    void computeDpVerticalSpanCost(DpData const& data, NodeInfo const& info, int pos, char callFlag,
                                   int& cost) const;
    void computeDpDispCellCost(DpData const& data, NodeInfo const& infoi1, int pi1, NodeInfo const& infoi,
                               int pi, char callFlag, int& cost) const;
    int computeDpDispCellCost(NodeInfo const& infoi, int pi) const;
    void computeDpWLCellCost(DpData const& data, NodeInfo const& infoi1, int pi1, NodeInfo const& infoi,
                             int pi, char callFlag, int& cost) const;
    void computeDpWLCellCost(NodeInfo const& infoi, int pi, int& cost) const;

private:
    bool isFixedOrDummy(Node const& node) const {
        return node.status() == PlaceStatusEnum::FIXED || node.status() == PlaceStatusEnum::DUMMY_FIXED;
    }
    bool isDisabled(NodeMapElement const& e) const { return e.nodeId >= algoDB().placeDB().numNodes(); }
    coordinate_type siteOrigin() const;
    /// The LP window solver's index, made at its first window for the given kind.
    LpData& lpData(RowPlaceSolver const& solver);

    AlgoDB* m_algoDB;
    RowPlaceParam m_param;
    std::vector<std::vector<NodeMapElement>> m_rowNodes;
    std::vector<unsigned> m_failedNodes;
    std::vector<int> m_binRowUsedWidth;
    LpData* m_lpData;
};

}  // namespace vexa

#endif
