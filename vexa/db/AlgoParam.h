#ifndef VEXA_DB_ALGOPARAM_H
#define VEXA_DB_ALGOPARAM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vexa/platform/Enums.h"

namespace vexa {

/// Options of one flow step. Records are plain option holders: the algorithm of a kind reads the fields.
class AlgoParam {
public:
    AlgoParam() = default;
    AlgoParam(AlgoParam const& rhs) { copy(rhs); }
    AlgoParam& operator=(AlgoParam const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    virtual ~AlgoParam() = default;

    virtual std::string algo() const = 0;
    /// Stores an option by its key; false for a key this record does not know (or a value naming no
    /// enumeration value).
    virtual bool set(std::string const& name, std::string const& value) = 0;
    /// Whether set() has accepted the key on this record or on the one it was copied from.
    virtual bool optionSet(std::string const& name) const;

    void copy(AlgoParam const& rhs) { m_optionSet = rhs.m_optionSet; }

    std::map<std::string, bool> m_optionSet;

protected:
    void markSet(std::string const& name) { m_optionSet[name] = true; }
};

class RowPlaceParam : public AlgoParam {
public:
    RowPlaceParam() = default;
    RowPlaceParam(RowPlaceParam const& rhs) : AlgoParam() { copy(rhs); }
    RowPlaceParam& operator=(RowPlaceParam const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    std::string algo() const override { return "RowPlace"; }
    bool set(std::string const& name, std::string const& value) override;
    /// Every field, the option map included.
    void copy(RowPlaceParam const& rhs);

    int numRows = 2;
    int numThreads = 1;
    RowPlaceSolver solverType{RowPlaceSolverEnum::DP_WL_PRUNED};
    MinCostFlowSolver minCostFlowSolver{MinCostFlowSolverEnum::NETWORK_SIMPLEX};
    bool considerBinDensity = false;
    bool considerSBinDensity = false;
    double densityThresholdRatio = 1.0;
    uint8_t multiRowMovableStrategy = 0;
    int maxDispSites = 8;
    int ignoreNetSize = 1000;
};

class RegionAssignParam : public AlgoParam {
public:
    RegionAssignParam() = default;
    RegionAssignParam(RegionAssignParam const& rhs) : AlgoParam() { copy(rhs); }
    RegionAssignParam& operator=(RegionAssignParam const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    std::string algo() const override { return "RegionAssign"; }
    bool set(std::string const& name, std::string const& value) override;
    /// Every field, the option map included.
    void copy(RegionAssignParam const& rhs);

    int width = 2147483647;
    int height = 2147483647;
    RegionAssignSolver solverType{RegionAssignSolverEnum::LAGRANGIAN};
    unsigned maxNumBinRows = 4294967295u;
};

class GlobalMoveParam : public AlgoParam {
public:
    GlobalMoveParam() = default;
    GlobalMoveParam(GlobalMoveParam const& rhs) : AlgoParam() { copy(rhs); }
    GlobalMoveParam& operator=(GlobalMoveParam const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    std::string algo() const override { return "GlobalMove"; }
    bool set(std::string const& name, std::string const& value) override;
    /// Every field, the option map included; the target list is shared, not copied.
    void copy(GlobalMoveParam const& rhs);

    GlobalMoveAlgo algoType{GlobalMoveAlgoEnum::CHAIN};
    unsigned numIter = 1;
    unsigned curIter = 0;
    /// Belongs to the driver; the move may reorder it in place.
    std::vector<unsigned>* targetNodes = nullptr;
    bool moveDummyFixedOnly = false;
    bool moveMultiRowNodes = true;
    GlobalMoveEffort effort{GlobalMoveEffortEnum::HIGH};
    unsigned maxChainLength = 2000;
    uint8_t maxNodeMoveCount = 2;
    uint8_t chainPinDensity = 1;
    uint8_t maxRegionCandidates = 255;
    uint8_t kickOutCountPins = 1;
    uint8_t maxRowCandidateUpdates = 255;
    bool estimatePinDensity = true;
    uint8_t useBinDensity = 1;
    uint8_t useSBinDensity = 1;
    uint8_t enableClustering = 0;
    uint8_t shuffleOrdering = 0;
    uint8_t multiRowInOneBin = 0;
};

}  // namespace vexa

#endif
