/*
 * Holds benchmark statistics as public fields with zero defaults, in two groups each ended by a
 * flag: counts and geometry of the design first, then bin, row and target figures; print is its
 * only member function.
 */
#ifndef VEXA_PLATFORM_BENCHMETRICS_H
#define VEXA_PLATFORM_BENCHMETRICS_H

#include <cstdint>
#include <string>

#include "vexa/platform/Geometry.h"

namespace vexa {

/// Statistics of the benchmark: a database part filled by the placement database, an algorithm part filled
/// once by the algorithm database.
class BenchMetrics {
public:
    BenchMetrics() = default;
    void print() const;

    std::string designName;
    int lefUnit = 0;
    int defUnit = 0;
    uint64_t numMacro = 0;
    uint64_t numNodes = 0;
    uint64_t numMovable = 0;
    uint64_t numFixed = 0;
    uint64_t numIOPin = 0;
    uint64_t numMultiRowMovable = 0;
    uint64_t numNets = 0;
    uint64_t numRows = 0;
    uint64_t numPins = 0;
    uint64_t numPlaceBlockages = 0;
    unsigned siteWidth = 0;
    unsigned rowHeight = 0;
    Box<int> dieArea;
    Box<int> rowBbox;
    double movableUtil = 0;
    uint64_t numIgnoredNet = 0;
    uint64_t numDuplicateNet = 0;
    // Flag for the group above; until it is set, those fields keep their zero defaults.
    bool initPlaceDBStats = false;

    unsigned binDimension[2] = {0, 0};
    int binSize[2] = {0, 0};
    unsigned sbinDimension[2] = {0, 0};
    int sbinSize[2] = {0, 0};
    unsigned numSubRows = 0;
    unsigned numBinRows = 0;
    int maxDisplace = 0;
    double maxDisplaceUm = 0;
    double targetUtil = 0;
    double targetPinUtil = 0;
    double targetPPR = 0;
    // Flag for the algorithm group, which is filled once, after the group above.
    bool initAlgoDBStats = false;
};

}  // namespace vexa

#endif
