/*
 * Turns option texts into the fields of each step's parameter record, and copies records field by
 * field. Each set() compares the key with the names it knows and converts the text into the
 * matching field. It then records the key through markSet, so optionSet() reports it later. A key
 * it does not know returns false and leaves both the fields and the option map unchanged. Each
 * copy() first copies the base record's option map, then assigns every field of its own kind.
 */
#include "vexa/db/AlgoParam.h"

#include <cstdlib>
#include <stdexcept>

#include "brindle/solvers/Utils.h"

namespace vexa {

namespace {

// Value texts are never rejected: strtol/strtod read what they can and give 0 for the rest; the fields keep
// the low bits of the result.
int toInt(std::string const& v) {
    // For example, "12abc" reads 12 and "abc" reads 0.
    return int(uint32_t(std::strtol(v.c_str(), nullptr, 10)));
}
unsigned toUnsigned(std::string const& v) {
    // A negative text wraps: "-1" becomes the largest unsigned value.
    return unsigned(std::strtol(v.c_str(), nullptr, 10));
}
uint8_t toByte(std::string const& v) {
    // Only the low byte is kept: "300" gives 300 mod 256 = 44.
    return uint8_t(std::strtol(v.c_str(), nullptr, 10));
}
double toDouble(std::string const& v) {
    // "1.5x" reads 1.5; a text with no number reads 0.0.
    return std::strtod(v.c_str(), nullptr);
}
bool toBool(std::string const& v) {
    // Any text that brindle::iequals does not match with "true" gives false, so "1" or "yes" give
    // false.
    return brindle::iequals(v, "true");
}

/// A text naming no value of the enumeration leaves the field alone and refuses the option.
template <typename Wrapper>
bool toEnum(std::string const& v, Wrapper& field) {
    try {
        // The default wrapper is built only to reach str2Enum. The field is assigned only after
        // str2Enum returns, so a throw leaves the old value in place. Only std::invalid_argument
        // is caught; any other exception reaches the caller.
        field = Wrapper(Wrapper().str2Enum(v));
    } catch (std::invalid_argument const&) {
        return false;
    }
    return true;
}

}  // namespace

// A key that is stored with false counts as unset, the same as an absent key. markSet only ever
// stores true.
bool AlgoParam::optionSet(std::string const& name) const {
    auto it = m_optionSet.find(name);
    return it != m_optionSet.end() && it->second;
}

bool RowPlaceParam::set(std::string const& name, std::string const& value) {
    if (name == "numRows")
        numRows = toInt(value);
    else if (name == "numThreads")
        numThreads = toInt(value);
    else if (name == "solverType") {
        // An enum text that is refused returns before markSet, so the option is neither stored nor
        // marked.
        if (!toEnum(value, solverType)) return false;
    } else if (name == "minCostFlowSolver") {
        if (!toEnum(value, minCostFlowSolver)) return false;
    } else if (name == "considerBinDensity")
        considerBinDensity = toBool(value);
    else if (name == "considerSBinDensity")
        considerSBinDensity = toBool(value);
    else if (name == "densityThresholdRatio")
        densityThresholdRatio = toDouble(value);
    else if (name == "multiRowMovableStrategy")
        multiRowMovableStrategy = toByte(value);
    else if (name == "maxDispSites")
        maxDispSites = toInt(value);
    else if (name == "ignoreNetSize")
        ignoreNetSize = toInt(value);
    else
        return false;
    // Reached only for a known key whose value was accepted.
    markSet(name);
    return true;
}

void RowPlaceParam::copy(RowPlaceParam const& rhs) {
    // The base copy replaces the option map first, so the copied record reports the same keys as
    // set.
    AlgoParam::copy(rhs);
    numRows = rhs.numRows;
    numThreads = rhs.numThreads;
    solverType = rhs.solverType;
    minCostFlowSolver = rhs.minCostFlowSolver;
    considerBinDensity = rhs.considerBinDensity;
    considerSBinDensity = rhs.considerSBinDensity;
    densityThresholdRatio = rhs.densityThresholdRatio;
    multiRowMovableStrategy = rhs.multiRowMovableStrategy;
    maxDispSites = rhs.maxDispSites;
    ignoreNetSize = rhs.ignoreNetSize;
}

bool RegionAssignParam::set(std::string const& name, std::string const& value) {
    // Both sizes pass through toInt, so "4294967295" wraps through uint32_t.
    if (name == "width")
        width = toInt(value);
    else if (name == "height")
        height = toInt(value);
    else if (name == "solverType") {
        if (!toEnum(value, solverType)) return false;
    } else if (name == "maxNumBinRows")
        maxNumBinRows = toUnsigned(value);
    else
        return false;
    // Same rule as RowPlaceParam::set: only accepted keys are marked.
    markSet(name);
    return true;
}

void RegionAssignParam::copy(RegionAssignParam const& rhs) {
    AlgoParam::copy(rhs);
    width = rhs.width;
    height = rhs.height;
    solverType = rhs.solverType;
    maxNumBinRows = rhs.maxNumBinRows;
}

bool GlobalMoveParam::set(std::string const& name, std::string const& value) {
    if (name == "algoType") {
        if (!toEnum(value, algoType)) return false;
    } else if (name == "numIter")
        numIter = toUnsigned(value);
    else if (name == "effort") {
        if (!toEnum(value, effort)) return false;
    } else if (name == "estimatePinDensity")
        estimatePinDensity = toBool(value);
    else if (name == "shuffleOrdering")
        shuffleOrdering = toByte(value);
    else
        return false;
    markSet(name);
    return true;
}

// This copies more than set() can write: curIter, the move limits and the flags are copied too, so
// a copy carries state from the run as well as the options.
void GlobalMoveParam::copy(GlobalMoveParam const& rhs) {
    AlgoParam::copy(rhs);
    algoType = rhs.algoType;
    numIter = rhs.numIter;
    curIter = rhs.curIter;
    // Only the pointer is copied. Both records then refer to the driver's one vector, and a
    // reorder through either record is seen by both.
    targetNodes = rhs.targetNodes;
    moveDummyFixedOnly = rhs.moveDummyFixedOnly;
    moveMultiRowNodes = rhs.moveMultiRowNodes;
    effort = rhs.effort;
    maxChainLength = rhs.maxChainLength;
    maxNodeMoveCount = rhs.maxNodeMoveCount;
    chainPinDensity = rhs.chainPinDensity;
    maxRegionCandidates = rhs.maxRegionCandidates;
    kickOutCountPins = rhs.kickOutCountPins;
    maxRowCandidateUpdates = rhs.maxRowCandidateUpdates;
    estimatePinDensity = rhs.estimatePinDensity;
    useBinDensity = rhs.useBinDensity;
    useSBinDensity = rhs.useSBinDensity;
    enableClustering = rhs.enableClustering;
    shuffleOrdering = rhs.shuffleOrdering;
    multiRowInOneBin = rhs.multiRowInOneBin;
}

}  // namespace vexa
