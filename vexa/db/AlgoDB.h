#ifndef VEXA_DB_ALGODB_H
#define VEXA_DB_ALGODB_H

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vexa/db/Bin.h"
#include "vexa/db/PlaceMetrics.h"
#include "vexa/db/RowMap.h"
#include "vexa/platform/PlaceDB.h"
#include "vexa/platform/PlaceDrawer.h"

namespace vexa {

class IgnoreFunction;
class PinOffsetFunction;
class RecomputeNetBbox;

/// The algorithm database: site indexing, density bins, sub-rows and bin rows, net-box upkeep, costs, cell
/// placement, statistics and legality checks over a placement database it does not own.
class AlgoDB {
public:
    /// One flag per site of each row of the row area; true means the site is used.
    typedef std::vector<std::vector<bool>> SiteGrid;

    explicit AlgoDB(PlaceDB& db);
    virtual ~AlgoDB();

    // ---------------- set-up, sites and bins ----------------
    virtual void reportStats();
    virtual void reportStatsKernel();
    virtual void reportPlaceStats(PlaceMetrics& m, bool recompute, std::string const& name);
    virtual void reportPlaceStatsKernel(PlaceMetrics& m, bool recompute, std::string const& name);

    PlaceDB& placeDB() { return m_placeDB; }
    PlaceDB const& placeDB() const { return m_placeDB; }

    void set();
    void initSiteNum();
    void initBins();
    void initSubRows();
    void initBinRows();

    unsigned siteNum(Direction1DType d) const { return m_siteNum[d]; }
    int binSize(BinType t, Direction1DType d) const { return m_binSize[t][d]; }
    BinMap const& binMap(BinType t) const { return m_binMaps[t]; }
    BinMap& binMap(BinType t) { return m_binMaps[t]; }
    SubRowMap const& subRowMap() const { return m_subRowMap; }
    BinRowMap const& binRowMap() const { return m_binRowMap; }
    PlaceDrawer const& placeDrawer() const { return m_placeDrawer; }

    unsigned getSiteIndex(Direction1DType d, int c) const;
    std::pair<unsigned, unsigned> getSiteIndexRange(Direction1DType d, int a, int b) const;
    /// (x first, x last, y first, y last).
    std::vector<unsigned> getSiteIndexRange(int xl, int yl, int xh, int yh) const;
    int getSitePosByIndex(Direction1DType d, unsigned i) const;
    unsigned getBinIndex2D(BinType t, Direction1DType d, int c) const {
        Box<int> const& rb = m_placeDB.rowBbox();
        int lo = rb.low(d), hi = rb.high(d);
        if (c <= lo) return 0;
        if (c < hi) return unsigned((int64_t(c) - lo) / m_binSize[t][d]);
        return m_binMaps[t].dimension(d) - 1;
    }
    std::pair<unsigned, unsigned> getBinIndexRange(BinType t, Direction1DType d, int a, int b) const {
        return {getBinIndex2D(t, d, a), getBinIndex2D(t, d, b)};
    }
    /// (x first, x last, y first, y last).
    std::vector<unsigned> getBinIndexRange(BinType t, int xl, int yl, int xh, int yh) const;
    Bin const& getBin(BinType t, int x, int y) const;
    Bin& getBin(BinType t, int x, int y);

    long computeSiteAvailInBox(Box<int> const& box, SiteGrid const& grid) const;
    void updateCellSiteUsedInBox(Box<int> const& box, SiteGrid& grid) const;
    void updateCellSiteUsed(Node const& node, SiteGrid& grid) const;

    // ---------------- sub-rows and bin rows ----------------
    SubRow const& getSubRow(unsigned i) const { return m_subRowMap.subRow(i); }
    unsigned numSubRows() const { return unsigned(m_subRowMap.subRows().size()); }
    BinRow const& getBinRow(unsigned i) const { return m_binRowMap.binRow(i); }
    unsigned numBinRows() const { return unsigned(m_binRowMap.binRows().size()); }
    unsigned getNearestSubRowIndexInRow(int x, unsigned row) const;
    unsigned getNearestSubRowIndex(int x, int y) const;
    unsigned getBinRowIndexInSBin(Bin const& sbin, int x, int y) const;
    unsigned getBinRowIndex(int x, int y) const;
    unsigned getSubRowIndex(int x, int y) const;
    unsigned getSubRowIndexSafe(int x, int y) const;
    std::pair<unsigned, unsigned> getBinRowIndexRangeInSBin(Bin const& sbin, int yl, int yh) const;
    void collectBinRows(Bin const& sbin, Box<int> const& box, std::vector<unsigned>& out) const;
    std::vector<unsigned> queryBinRows(Box<int> const& box) const;

    // ---------------- bin demand and bin cell lists ----------------
    void updateBinDemand(BinType t, Node const& node, bool remove);
    void setBinDemand(BinType t);
    void setBinDemand();
    void checkBinDemand(BinType t) const;
    void subtractAreaFromBin(Box<int> const& box, BinType t, BinMap& map);
    void clearBinNodes(BinType t, bool release);
    void setBinNodes(BinType t);

    // ---------------- net boxes and wirelength costs ----------------
    void computeHPWLBox(Box<int>& box, Net const& net, IgnoreFunction const& ignore) const;
    void computeHPWLBox(Box<int>& box, Net const& net, unsigned nodeId) const;
    void computeHPWLBox(Box<int>& box, Net const& net, unsigned nodeId1, unsigned nodeId2) const;
    int64_t getHPWLCost(Net const& net, bool cached) const;
    int64_t getHPWLCost(bool cached) const;
    int64_t getHPWLCostForIgnoredNets() const;
    int64_t getHPWLCost(Node const& node, int x, int y, bool cached, IgnoreFunction const& ignore,
                        PinOffsetFunction const& pinOffset) const;
    int64_t getHPWLCost(Node const& node, int x, int y, bool cached) const;
    void setNetBbox();
    void addNodeToNetBbox(Node const& node);
    void removeNodeFromNetBbox(Node const& node);
    void checkNetBbox() const;
    void computeOptimalRegion(Node const& node, Box<int>& region, bool cached,
                              RecomputeNetBbox const& recompute, PinOffsetFunction const& pinOffset) const;
    void computeOptimalRegion(Node const& node, Box<int>& region, bool cached) const;
    unsigned pinConnectToNet(Node const& node, Net const& net) const;
    bool connectToNet(Node const& node, Net const& net) const;
    unsigned countConnection(Node const& a, Node const& b) const;
    unsigned countNodePinInRow(Node const& node, int y, Row const& row) const;
    double getPinPairRatio(Node const& a, int xa, int ya, Node const& b, int xb, int yb,
                           Row const& row) const;
    double getPinPairRatio(Node const& a, Node const& b, Row const& row) const;

    // ---------------- cell placement, orientation and site alignment ----------------
    void placeCell(Node& node, int x, int y);
    void adjustNodeOrientToRows();
    unsigned long alignNodeToNearestSites(bool powerLine);
    int alignPosToSite(int x, bool down) const;
    bool checkLegalMove(Node const& node, int x, int y) const {
        return getDispCost(node, x, y, true) <= int64_t(m_placeDB.maxDisplace());
    }
    int64_t getDispCost(Node const& node, int x, int y, bool fromInitial) const {
        int64_t rx = fromInitial ? node.initPos().x : node.xl();
        int64_t ry = fromInitial ? node.initPos().y : node.yl();
        return std::llabs(int64_t(x) - rx) + std::llabs(int64_t(y) - ry);
    }
    std::pair<int64_t, int64_t> getDispCost() const;
    bool checkPowerLineAlignment(Node const& node, Row const& row) const;

    // ---------------- legality check ----------------
    typedef std::vector<std::vector<std::pair<unsigned, Box<int>>>> LegalityRowLists;
    /// Violations of each kind that checkLegalPlacement looks for.
    struct LegalityCounts {
        unsigned long displacement = 0;  ///< cells beyond the maximum displacement
        unsigned long siteAlignment = 0;
        unsigned long outsideRows = 0;  ///< cells not wholly inside the rows
        unsigned long betweenRows = 0;  ///< cells inside the rows whose bottom edge is on no row's
        unsigned long powerLine = 0;
        /// Entries of the rows' lists that overlap an earlier one of the row (by left edge): three cells
        /// piled on one another are two pairs.
        unsigned long overlaps = 0;
        bool legal() const {
            return displacement == 0 && siteAlignment == 0 && outsideRows == 0 && betweenRows == 0 &&
                   powerLine == 0 && overlaps == 0;
        }
    };
    bool checkLegalPlacement(bool summarize, bool printAll, bool dummyFixedOnly) const;
    /// Every violation of the whole placement, counted as checkLegalPlacement(true, false, false) finds them
    /// but without printing and without stopping at the first displacement or misalignment.
    LegalityCounts countLegalityViolations() const;
    void checkLegalPlacementConstructNodeMap(LegalityRowLists& rowLists, unsigned nodeId,
                                             Box<int> const& box) const;
    /// An entry of a row's list that overlaps entries before it in the row's order (left edge, then node
    /// id), not both fixed. `named` is the one it is reported against: its left neighbour when they overlap,
    /// else the one reaching farthest right. `partners` holds, for each y span of the entries before it, the
    /// node reaching farthest right of those it overlaps, so that every node that overlaps another is the
    /// `node`, the `named` or among the `partners` of some overlap.
    struct RowOverlap {
        unsigned row;
        unsigned node;
        unsigned named;
        std::vector<unsigned> const& partners;
    };
    /// Calls `found` for each overlap of the placement, row by row, as the legality check counts them, until
    /// it returns false.
    void forEachOverlap(std::function<bool(RowOverlap const&)> const& found) const;

    // ---------------- density measures, statistics and metrics ----------------
    double computeAbuCost(std::vector<std::pair<int, int>> const& gammas, double target,
                          std::vector<double>& perGamma, std::vector<double>& values) const;
    double getAbuCellDensity(BinType t, bool cellDensity, std::vector<std::pair<int, int>> const& gammas,
                             double binAreaRatio, std::vector<double>& perGamma) const;
    double getAbuPinPairRatio(std::vector<std::pair<int, int>> const& gammas,
                              std::vector<double>& perGamma) const;
    PlaceMetrics& lastPlaceMetrics(bool append);
    std::vector<PlaceMetrics> const& placeMetrics() const { return m_placeMetrics; }
    void printHtml(std::string const& fileName) const;

private:
    /// Enters a cell or fixed node with each box it blocks (its obstructions on blocking layers, else its
    /// own box) in the rows the box stands in: a cell's from the row above its lower edge to the row below
    /// its upper edge, a fixed box's every row it overlaps by any height. A box of no area is entered
    /// nowhere.
    void enterLegalityRows(LegalityRowLists& rowLists, unsigned nodeId) const;
    /// Sorts each row's list and calls `found` once for each entry that overlaps an earlier one, row by row,
    /// until it returns false; returns false when it was stopped so.
    bool sweepOverlaps(LegalityRowLists& rowLists, std::function<bool(RowOverlap const&)> const& found) const;
    /// The check behind both entry points; with `counts` it counts silently and goes on to the end.
    bool scanLegality(bool summarize, bool printAll, bool dummyFixedOnly, LegalityCounts* counts) const;
    /// The pin-pair ratio of two cells at x positions xa and xb, given their widths and pins in the row.
    double pinPairRatio(unsigned pins, int xa, int widthA, int xb, int widthB) const;

    PlaceDB& m_placeDB;
    int m_binSize[2][2];
    BinMap m_binMaps[2];
    SubRowMap m_subRowMap;
    BinRowMap m_binRowMap;
    unsigned m_siteNum[2];
    std::vector<PlaceMetrics> m_placeMetrics;
    PlaceDrawer m_placeDrawer;
};

}  // namespace vexa

#endif
