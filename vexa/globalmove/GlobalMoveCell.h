#ifndef VEXA_GLOBALMOVE_GLOBALMOVECELL_H
#define VEXA_GLOBALMOVE_GLOBALMOVECELL_H

#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"

namespace vexa {

/// One proposed location of one node; a cost of DBL_MAX means there is no location.
class GlobalMoveCandidate {
public:
    void reset();

    unsigned nodeId = 4294967295u;
    int x = INT_MAX;
    int y = INT_MAX;
    double cost = DBL_MAX;
    uint16_t violations = 0;
    std::vector<unsigned> kickOutCells;
};

/// One sbin offered to the search, with its gap to the optimal region and its density.
class RegionCandidate {
public:
    /// Nearer first, then less dense; nothing else breaks a tie.
    struct CompareByDist2OptBox {
        bool operator()(RegionCandidate const& a, RegionCandidate const& b) const {
            return a.dist < b.dist || (a.dist == b.dist && a.density < b.density);
        }
    };

    uint32_t binIndex = 0;
    int64_t dist = 0;
    double density = 0;
};

/// Ties of the target orders: the lower node first, then the smaller one, then the lower id.
template <typename T>
bool compareNodesByValue(std::vector<T> const& values, unsigned a, unsigned b, PlaceDB const& db) {
    T va = values.at(a), vb = values.at(b);
    if (va != vb) return va < vb;
    Node const& na = db.node(a);
    Node const& nb = db.node(b);
    if (na.height() != nb.height()) return na.height() < nb.height();

    int64_t areaA = int64_t(na.height()) * na.width();
    int64_t areaB = int64_t(nb.height()) * nb.width();
    if (areaA != areaB) return areaA < areaB;
    return a < b;
}

/// Orders node ids by their distance to the optimal region (values indexed by node id).
struct CompareHelperByNodeDist2OptBox {
    explicit CompareHelperByNodeDist2OptBox(std::vector<int64_t> const& v) : values(v) {}
    bool operator()(unsigned a, unsigned b, PlaceDB const& db) const {
        return compareNodesByValue(values, a, b, db);
    }
    std::vector<int64_t> const& values;
};

/// Orders node ids by the density of their bins (values indexed by node id).
struct CompareHelperByNodeBinDensity {
    explicit CompareHelperByNodeBinDensity(std::vector<double> const& v) : values(v) {}
    bool operator()(unsigned a, unsigned b, PlaceDB const& db) const {
        return compareNodesByValue(values, a, b, db);
    }
    std::vector<double> const& values;
};

/// Moves one cell of a global move: optimal region, search box, candidate sbins ranked by distance and
/// density, a location searched in their bin rows by the subclass, and the best candidate applied. Also
/// reorders the target list and prices density for the engines built on it.
class GlobalMoveCell {
public:
    GlobalMoveCell(AlgoDB& db, GlobalMoveParam& param);
    GlobalMoveCell(GlobalMoveCell const&) = delete;
    GlobalMoveCell& operator=(GlobalMoveCell const&) = delete;
    virtual ~GlobalMoveCell();

    /// 1 when the cell ended at another place, else 0.
    virtual unsigned run(unsigned id);
    virtual Node const& getNodeGeneralized(unsigned id) const;
    virtual Node& getNodeGeneralized(unsigned id);
    /// Fills the optimal region; true when the node's lower-left corner already lies in it.
    virtual bool computeOptimalRegion(Node const& node, Box<int>& box) const;
    /// Searches one bin row and offers its best location to best; true when best was replaced.
    virtual bool computeLocationInBinRow(Node const& node, BinRow const& binRow, Box<int> const& optBox,
                                         Box<int> const& searchBox, GlobalMoveCandidate& best) const = 0;
    /// Takes the cell out of the net boxes and the bin demand; its position stays.
    virtual void liftCell(Node const& node);
    virtual void placeCell(Node& node, int x, int y);
    virtual void applyCandidate(GlobalMoveCandidate const& candidate);
    /// Fills the candidate at the node's current place; true when no search is needed.
    virtual bool prepareOrigCandidate(Node const& node, Box<int> const& optBox,
                                      GlobalMoveCandidate& orig) const;

    void computeSearchRegion(Node const& node, Box<int> const& optBox, Box<int>& searchBox) const;
    /// Fresh demand of both bin grids; the counters start again.
    void setBinAndSBinDemand();
    void computeLocationInSBin(Node const& node, Bin const& sbin, Box<int> const& optBox,
                               Box<int> const& searchBox, GlobalMoveCandidate& best) const;
    /// Manhattan distance from (x, y) to the box: the wirelength estimate the bin-row searches minimise.
    int64_t getEstHPWLCost(int x, int y, Box<int> const& box) const;
    double getDensityCost(Node const& node, int x, int y, BinType type, bool cellDensity,
                          bool pinDensity) const;
    /// Over the grids that the parameters select.
    double getDensityCost(Node const& node, int x, int y, bool cellDensity, bool pinDensity) const;
    bool updateCandidate(GlobalMoveCandidate& best, GlobalMoveCandidate const& candidate) const;
    void reorderTargetNodes();
    void prepareCandidateRegions(std::vector<RegionCandidate>& regions, Box<int> const& optBox,
                                 Box<int> const& searchBox, Box<int> const& prevSearchBox) const;

    AlgoDB& algoDB() { return m_db; }
    AlgoDB const& algoDB() const { return m_db; }
    GlobalMoveParam const& param() const { return m_param; }
    /// Nodes whose chosen candidate was unusable; the chain engine empties it.
    std::vector<unsigned> const& failedNodes() const { return m_failedNodes; }

protected:
    int effort() const { return int(m_param.effort.value()); }

    AlgoDB& m_db;
    GlobalMoveParam& m_param;
    std::vector<unsigned> m_failedNodes;
    // Scratch of run: the candidate at the cell's place, the best one, the sbins offered to the search.
    GlobalMoveCandidate m_orig, m_best;
    std::vector<RegionCandidate> m_regions;

public:
    /// Since the last setBinAndSBinDemand; read by the chain driver.
    unsigned numSearchBoxExtensions = 0;
    unsigned numRegionsSearched = 0;
};

}  // namespace vexa

#endif
