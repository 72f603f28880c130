#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/db/MetricsWriter.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

double cellDensityOf(Bin const& bin) {
    if (bin.capacity() == 0) return bin.demand() != 0 ? DBL_MAX : 0;
    return double(bin.demand()) / double(bin.capacity());
}

double pinDensityOf(Bin const& bin) {
    if (bin.pinCapacity() == 0) return bin.pinDemand() != 0 ? DBL_MAX : 0;
    return double(bin.pinDemand()) / double(bin.pinCapacity());
}

/// Densities of the bins whose capacity is a large enough share of their area, in bin order.
std::vector<double> passingDensities(BinMap const& map, bool cellDensity, double binAreaRatio) {
    std::vector<double> values;
    values.reserve(map.size());
    for (Bin const& bin : map.bins()) {
        if (double(bin.capacity()) < double(bin.area()) * binAreaRatio) continue;
        values.push_back(cellDensity ? cellDensityOf(bin) : pinDensityOf(bin));
    }
    return values;
}

/// Half the mean of the top 60 % of the passing densities; a grid too small to have a top set adds nothing.
double derivedTarget(BinMap const& map, bool cellDensity, double binAreaRatio) {
    std::vector<double> values = passingDensities(map, cellDensity, binAreaRatio);
    std::size_t k = std::size_t(0.6 * double(values.size()));
    if (k == 0) return 0;
    std::partial_sort(values.begin(), values.begin() + k, values.end(), std::greater<double>());
    double sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += values[i];
    return 0.5 * (sum / double(k));
}

std::size_t topCount(int percent, std::size_t n) {
    std::size_t k = std::size_t(std::ceil(double(int64_t(percent) * int64_t(n)) / 100));
    return std::min(k, n);
}

/// Puts the k largest values first, in descending order, as std::partial_sort does. Selecting them first and
/// sorting only those gives the same leading values whenever the values are ordered; a NaN, which is not,
/// keeps the heap of partial_sort so as to keep its outcome.
void sortLargestFirst(std::vector<double>& values, std::size_t k) {
    if (k == 0) return;
    auto first = values.begin(), middle = values.begin() + std::ptrdiff_t(k), last = values.end();
    if (std::any_of(first, last, [](double v) { return std::isnan(v); })) {
        std::partial_sort(first, middle, last, std::greater<double>());
        return;
    }
    if (middle != last) std::nth_element(first, middle - 1, last, std::greater<double>());
    std::sort(first, middle, std::greater<double>());
}

/// Orders (left edge, id) pairs as CompareHelperByNodeLeftCoord does, as one unsigned key: the left edge with
/// its sign bit flipped above the id.
uint64_t leftEdgeKey(int xl, unsigned id) {
    return (uint64_t(uint32_t(xl) ^ 0x80000000u) << 32) | id;
}

int leftEdge(uint64_t key) {
    return int32_t(uint32_t(key >> 32) ^ 0x80000000u);
}

}  // namespace

double AlgoDB::computeAbuCost(std::vector<std::pair<int, int>> const& gammas, double target,
                              std::vector<double>& perGamma, std::vector<double>& values) const {
    std::size_t n = values.size();
    std::size_t kmax = gammas.empty() ? 0 : topCount(gammas.back().first, n);
    sortLargestFirst(values, kmax);
    perGamma.assign(gammas.size(), 0.0);
    double weights = 0;
    double penalty = 0;
    for (std::size_t i = 0; i < gammas.size(); ++i) {
        std::size_t k = std::min(topCount(gammas[i].first, n), kmax);
        double sum = 0;
        for (std::size_t j = 0; j < k; ++j) sum += values[j];
        double mean = sum / double(k);
        perGamma[i] = mean;
        double over = mean / target - 1;
        weights += gammas[i].second;
        if (over > 0) penalty += gammas[i].second * over;
    }
    return penalty / weights;
}

double AlgoDB::getAbuCellDensity(BinType t, bool cellDensity, std::vector<std::pair<int, int>> const& gammas,
                                 double binAreaRatio, std::vector<double>& perGamma) const {
    std::vector<double> values = passingDensities(binMap(t), cellDensity, binAreaRatio);
    double target = cellDensity ? m_placeDB.params().targetUtil : m_placeDB.params().targetPinUtil;
    return computeAbuCost(gammas, target, perGamma, values);
}

double AlgoDB::getAbuPinPairRatio(std::vector<std::pair<int, int>> const& gammas,
                                  std::vector<double>& perGamma) const {
    PlaceDB const& db = m_placeDB;
    std::size_t numRows = db.rows().size();
    Pin const* pins = db.pins().data();
    // A cell in a row: its sort key, and what its pair ratios need, so that the pairs need not look the cells
    // up again in row order.
    struct Entry {
        uint64_t key;
        unsigned pins;  ///< countNodePinInRow at the cell's own position
        int width;
    };
    // The entries in cell order, each beside its row.
    std::vector<Entry> entries;
    std::vector<unsigned> entryRows;
    int rowHeight = db.rowHeight();
    unsigned numCells = db.numMovable() + db.numFixed();
    if (numRows != 0) {
        entries.reserve(numCells);
        entryRows.reserve(numCells);
        for (unsigned id = 0; id < numCells; ++id) {
            Node const& node = db.node(id);
            for (int y = node.yl(); y < node.yh(); y += rowHeight) {
                unsigned r = db.getRowIndex(y + 1);
                Row const& row = db.row(r);
                if (std::max(row.xl(), node.xl()) < std::min(row.xh(), node.xh()) && row.yl() <= y &&
                    y < row.yh()) {
                    unsigned count = 0;
                    for (unsigned pinId : node.pins()) {
                        int py = node.yl() + pins[pinId].offset().y;
                        if (row.yl() <= py && py <= row.yh()) ++count;
                    }
                    entries.push_back({leftEdgeKey(node.xl(), id), count, node.width()});
                    entryRows.push_back(r);
                }
                if (rowHeight <= 0) break;
            }
        }
    }
    // Each row's list, by counting, then ordered by left edge and id; the order is total, so it is the one
    // a sort of each row's list with CompareHelperByNodeLeftCoord gives.
    std::vector<std::size_t> rowStart(numRows + 1, 0);
    for (unsigned r : entryRows) ++rowStart[r + 1];
    for (std::size_t r = 0; r < numRows; ++r) rowStart[r + 1] += rowStart[r];
    // Every entry is written below: a large design's buffer need not be zeroed first.
    std::unique_ptr<Entry[]> rowEntries(new Entry[entries.size()]);
    {
        std::vector<std::size_t> next(rowStart.begin(), rowStart.end() - 1);
        for (std::size_t e = 0; e < entries.size(); ++e) rowEntries[next[entryRows[e]]++] = entries[e];
    }
    std::vector<double> values;
    values.reserve(entries.size());
    for (std::size_t r = 0; r < numRows; ++r) {
        Entry* begin = rowEntries.get() + rowStart[r];
        Entry* end = rowEntries.get() + rowStart[r + 1];
        if (end - begin < 2) continue;
        std::sort(begin, end, [](Entry const& a, Entry const& b) { return a.key < b.key; });
        for (Entry const* it = begin + 1; it != end; ++it) {
            Entry const& left = *(it - 1);
            Entry const& right = *it;
            values.push_back(pinPairRatio(left.pins + right.pins, leftEdge(left.key), left.width,
                                          leftEdge(right.key), right.width));
        }
    }
    return computeAbuCost(gammas, db.params().targetPPR, perGamma, values);
}

void AlgoDB::reportStats() {
    vexaPrint(NONE, "========================= benchmark statistics =========================\n");
    m_placeDB.reportStats();
    reportStatsKernel();
    m_placeDB.benchMetrics().print();
    vexaPrint(NONE, "========================================================================\n");
}

void AlgoDB::reportStatsKernel() {
    BenchMetrics& bench = m_placeDB.benchMetrics();
    if (bench.initAlgoDBStats) return;
    for (Direction1DType d : {kX, kY}) {
        bench.binDimension[d] = m_binMaps[kBin].dimension(d);
        bench.binSize[d] = m_binSize[kBin][d];
        bench.sbinDimension[d] = m_binMaps[kSBin].dimension(d);
        bench.sbinSize[d] = m_binSize[kSBin][d];
    }
    bench.numSubRows = numSubRows();
    bench.numBinRows = numBinRows();
    PlaceDBParams& params = m_placeDB.params();
    bench.maxDisplace = params.maxDisplace;
    bench.maxDisplaceUm = params.maxDisplaceUm;

    bool utilGiven = params.targetUtil > DBL_EPSILON;
    bool pinUtilGiven = params.targetPinUtil > DBL_EPSILON;
    bool pprGiven = params.targetPPR > DBL_EPSILON;
    double targetUtil = utilGiven ? params.targetUtil : 0;
    double targetPinUtil = pinUtilGiven ? params.targetPinUtil : 0;
    double targetPPR = pprGiven ? params.targetPPR : 0.5;
    if (!utilGiven || !pinUtilGiven) {
        setBinDemand();
        for (BinType t = kBin; t < kBinTypeEnd; ++t) {
            if (!utilGiven) targetUtil += derivedTarget(m_binMaps[t], true, params.binAreaRatio);
            if (!pinUtilGiven) targetPinUtil += derivedTarget(m_binMaps[t], false, params.binAreaRatio);
        }
    }
    bench.targetUtil = targetUtil;
    bench.targetPinUtil = targetPinUtil;
    bench.targetPPR = targetPPR;
    if (!utilGiven) params.targetUtil = targetUtil;
    if (!pinUtilGiven) params.targetPinUtil = targetPinUtil;
    if (!pprGiven) params.targetPPR = targetPPR;
    bench.initAlgoDBStats = true;
}

void AlgoDB::reportPlaceStats(PlaceMetrics& m, bool recompute, std::string const& name) {
    std::vector<char> banner(name.size() + 128);
    if (name.empty())
        vexaSPrint(NONE, banner.data(),
                   "========================= placement statistics =========================");
    else
        vexaSPrint(
            NONE, banner.data(),
            "========================= placement statistics (%s) =========================", name.c_str());
    vexaPrint(NONE, "%s\n", banner.data());
    reportPlaceStatsKernel(m, recompute, name);
    vexaPrint(NONE, "%s\n", std::string(std::strlen(banner.data()), '=').c_str());
}

void AlgoDB::reportPlaceStatsKernel(PlaceMetrics& m, bool recompute, std::string const& name) {
    if (recompute) {
        setNetBbox();
        setBinDemand();
    }
    m.name = name;
    std::pair<int64_t, int64_t> disp = getDispCost();
    m.maxDisp = disp.first;
    m.totalDisp = disp.second;
    m.ignoredNetsHpwl = getHPWLCostForIgnoredNets();
    m.hpwlFast = getHPWLCost(true) + m.ignoredNetsHpwl;
    // With the boxes just set afresh, the fresh boxes are the cached ones and the slow sum is the fast one.
    m.hpwlSlow = recompute ? m.hpwlFast : getHPWLCost(false) + m.ignoredNetsHpwl;
    PlaceDBParams const& params = m_placeDB.params();
    m.abu[kBin] = getAbuCellDensity(kBin, true, params.abuGammas, params.binAreaRatio, m.abuPerGamma[kBin]);
    m.apu[kBin] = getAbuCellDensity(kBin, false, params.abuGammas, params.binAreaRatio, m.apuPerGamma[kBin]);
    m.abu[kSBin] =
        getAbuCellDensity(kSBin, true, params.abuGammas, params.binAreaRatio, m.abuPerGamma[kSBin]);
    m.apu[kSBin] =
        getAbuCellDensity(kSBin, false, params.abuGammas, params.binAreaRatio, m.apuPerGamma[kSBin]);
    m.ppr = getAbuPinPairRatio(params.abuGammas, m.pprPerGamma);
    double dbu = params.dbUnitPerUm;
    m.shpwlFast = double(m.hpwlFast) / dbu * (1 + m.abu[kBin]);
    m.shpwlSlow = double(m.hpwlSlow) / dbu * (1 + m.abu[kBin]);
    m.print(*this);
}

PlaceMetrics& AlgoDB::lastPlaceMetrics(bool append) {
    if (append) m_placeMetrics.emplace_back();
    vexaAssertMsg(!m_placeMetrics.empty(), "no metrics record yet");
    return m_placeMetrics.back();
}

void AlgoDB::printHtml(std::string const& fileName) const {
    vexaPrint(INFO, "writing placement evaluation to %s\n", fileName.c_str());
    MetricsWriter().printHtml(fileName, m_placeDB.benchMetrics(), m_placeMetrics);
}

}  // namespace vexa
