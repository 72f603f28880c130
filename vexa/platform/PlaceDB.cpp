#include "vexa/platform/PlaceDB.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vexa {

namespace {

bool rotated(int o) {
    return o == OrientEnum::W || o == OrientEnum::E || o == OrientEnum::FW || o == OrientEnum::FE;
}

/// An offset in the unrotated frame (dims w0 x h0) seen in orientation o.
Point<int> fromNorth(Point<int> p, int w0, int h0, int o) {
    switch (o) {
        case OrientEnum::S:
            return {w0 - p.x, h0 - p.y};
        case OrientEnum::FN:
            return {w0 - p.x, p.y};
        case OrientEnum::FS:
            return {p.x, h0 - p.y};
        case OrientEnum::W:
            return {h0 - p.y, p.x};
        case OrientEnum::E:
            return {p.y, w0 - p.x};
        case OrientEnum::FW:
            return {h0 - p.y, w0 - p.x};
        case OrientEnum::FE:
            return {p.y, p.x};
        default:
            return p;
    }
}

/// Inverse of fromNorth.
Point<int> toNorth(Point<int> p, int w0, int h0, int o) {
    switch (o) {
        case OrientEnum::S:
            return {w0 - p.x, h0 - p.y};
        case OrientEnum::FN:
            return {w0 - p.x, p.y};
        case OrientEnum::FS:
            return {p.x, h0 - p.y};
        case OrientEnum::W:
            return {p.y, h0 - p.x};
        case OrientEnum::E:
            return {w0 - p.y, p.x};
        case OrientEnum::FW:
            return {w0 - p.y, h0 - p.x};
        case OrientEnum::FE:
            return {p.y, p.x};
        default:
            return p;
    }
}

}  // namespace

unsigned PlaceDB::addNode(std::string const& name, int x, int y, int width, int height, NodeKind kind,
                          int8_t orient) {
    if (kind != NodeKind::IOPIN && m_numIOPin != 0)
        throw std::invalid_argument("cell or macro '" + name + "' added after an I/O pin");
    unsigned id = unsigned(m_nodes.size());
    if (!m_nodeName2Id.emplace(name, id).second)
        throw std::invalid_argument("node '" + name + "' defined twice");
    m_nodes.emplace_back();
    Node& n = m_nodes.back();
    n.set(x, y, x + width, y + height);
    n.setId(id);
    n.setInitPos(Point<int>(x, y));
    n.setOrient(orient);
    n.setStatus(kind == NodeKind::MOVABLE ? PlaceStatusEnum::PLACED : PlaceStatusEnum::FIXED);
    m_nodeProperties.push_back(NodeProperty{name, 4294967295u});
    m_isMovable.push_back(kind == NodeKind::MOVABLE ? 1 : 0);
    if (kind == NodeKind::IOPIN) ++m_numIOPin;
    return id;
}

unsigned PlaceDB::addNet(std::string const& name) {
    unsigned id = unsigned(m_nets.size());
    m_nets.emplace_back(id);
    m_netNames.push_back(name);
    return id;
}

unsigned PlaceDB::addPin(unsigned nodeId, unsigned netId, Point<int> offset, PinDirection dir) {
    unsigned id = unsigned(m_pins.size());
    m_pins.emplace_back(id, nodeId, netId, offset, dir);
    m_nodes.at(nodeId).pins().push_back(id);
    m_nets.at(netId).pins().push_back(id);
    return id;
}

void PlaceDB::addRow(Box<int> const& box, Orient orient, int stepX, std::string name, std::string siteName) {
    unsigned index = unsigned(m_rows.size());
    m_rows.emplace_back(index, box, orient, stepX, box.height(), std::move(name), std::move(siteName));
}

unsigned PlaceDB::addMacro(Macro macro) {
    m_macros.push_back(std::move(macro));
    return unsigned(m_macros.size() - 1);
}

unsigned PlaceDB::nodeId(std::string const& name) const {
    auto it = m_nodeName2Id.find(name);
    return it == m_nodeName2Id.end() ? 4294967295u : it->second;
}

std::map<std::string, std::vector<Box<int>>> const& PlaceDB::macroObs(Node const& node) const {
    static std::map<std::string, std::vector<Box<int>>> const s_none;
    unsigned m = m_nodeProperties.at(node.id()).macroId;
    return m < m_macros.size() ? m_macros[m].obs : s_none;
}

void PlaceDB::finalize() {
    m_movableNodeIds.clear();
    m_fixedNodeIds.clear();
    unsigned numCells = numNodes() - m_numIOPin;
    for (unsigned i = 0; i < numCells; ++i) (m_isMovable[i] ? m_movableNodeIds : m_fixedNodeIds).push_back(i);

    m_rowBbox = Box<int>();
    for (Row const& r : m_rows) m_rowBbox.encompass(r);
    if (m_dieArea.empty()) {
        m_dieArea = m_rowBbox;
        for (Node const& n : m_nodes) m_dieArea.encompass(n);
    }
    if (m_rowHeight <= 0 && !m_rows.empty()) m_rowHeight = m_rows.front().height();
    if (m_siteWidth <= 0 && !m_rows.empty()) m_siteWidth = m_rows.front().stepX();

    // A net whose pins all sit on one cell contributes nothing the placer can change.
    m_ignoredNet.assign(m_nets.size(), 0);
    m_numIgnoredNet = 0;
    for (Net const& net : m_nets) {
        if (net.pins().empty()) continue;
        unsigned first = m_pins[net.pins().front()].nodeId();
        bool same = std::all_of(net.pins().begin(), net.pins().end(),
                                [&](unsigned p) { return m_pins[p].nodeId() == first; });
        if (same) {
            m_ignoredNet[net.id()] = 1;
            ++m_numIgnoredNet;
        }
    }

    // Duplicate nets: the same set of nodes as an earlier net.
    std::unordered_map<std::string, unsigned> seen;
    m_numDuplicateNet = 0;
    std::vector<unsigned> ids;
    for (Net const& net : m_nets) {
        if (net.pins().size() < 2) continue;
        ids.clear();
        for (unsigned p : net.pins()) ids.push_back(m_pins[p].nodeId());
        std::sort(ids.begin(), ids.end());
        std::string key(reinterpret_cast<char const*>(ids.data()), ids.size() * sizeof(unsigned));
        if (!seen.emplace(std::move(key), net.id()).second) ++m_numDuplicateNet;
    }

    for (Node& n : m_nodes) deriveMultiRowAttr(n);
    m_benchMetrics.initPlaceDBStats = false;
}

void PlaceDB::adjustParams() {
    PlaceDBParams& p = m_params;
    if (p.dbUnitPerUm <= 0) p.dbUnitPerUm = 1;
    if (p.maxDisplace <= 0) {
        // Unlimited: no legal move can go further than across the whole die.
        int64_t d = (int64_t(m_dieArea.xh()) - m_dieArea.xl()) + (int64_t(m_dieArea.yh()) - m_dieArea.yl());
        p.maxDisplace = int(std::min<int64_t>(std::max<int64_t>(d, 1), 2147483647));
    }
    p.maxDisplaceUm = double(p.maxDisplace) / p.dbUnitPerUm;
    for (int t = 0; t < 2; ++t)
        for (int d = 0; d < 2; ++d)
            if (p.binSizeRows[t][d] <= 0)
                p.binSizeRows[t][d] = defaultBinSizeRows(t, d, m_siteWidth, m_rowHeight);
    if (p.binAreaRatio < 0) p.binAreaRatio = 0.2;
    if (p.abuGammas.empty()) p.abuGammas = {{2, 10}, {5, 4}, {10, 2}, {20, 1}};
}

int PlaceDB::defaultBinSizeRows(int t, int d, int siteWidth, int rowHeight) {
    int const rows = kDefaultBinSizeRows[t][d];
    if (d != 0 || siteWidth <= 0 || rowHeight <= 0) return rows;
    // On rows lower than nine sites are wide a bin of nine rows would hold no whole site, and the searches
    // that walk bins and sbins would walk one per fraction of a site: bins are at least nine sites wide.
    int64_t const fewest = (int64_t(kFewestBinSites) * siteWidth + rowHeight - 1) / rowHeight;
    if (rows < fewest) return int(std::min<int64_t>(fewest, 1 << 30));
    // On rows higher than sixteen sites are wide the bin rows of sbins of nine rows hold so many cells that
    // each search of one costs as much as a whole region should: sbins are at most 144 sites wide.
    int64_t const most = std::max<int64_t>(1, int64_t(kMostSBinSites) * siteWidth / rowHeight);
    if (t == 1 && rows > most) return int(most);
    return rows;
}

Point<int> PlaceDB::getNodePinOffset(Pin const& pin, Orient const& from, Orient const& to) const {
    Node const& n = m_nodes.at(pin.nodeId());
    int f = from.value(), t = to.value();
    if (f == t) return pin.offset();
    // Dimensions in the unrotated frame.
    int w0 = rotated(f) ? n.height() : n.width();
    int h0 = rotated(f) ? n.width() : n.height();
    return fromNorth(toNorth(pin.offset(), w0, h0, f), w0, h0, t);
}

void PlaceDB::updateNodePinOffset(Node const& node, Orient const& from, Orient const& to) {
    if (from.value() == to.value()) return;
    for (unsigned p : node.pins()) {
        Pin& pin = m_pins.at(p);
        pin.offset() = getNodePinOffset(pin, from, to);
    }
}

int64_t PlaceDB::displacementInFileUnits(int64_t dbUnits) const {
    int64_t unit = 1;
    for (int k = 0; k < m_unitDecimals; ++k) unit *= 10;
    int64_t const need = std::max<int64_t>(dbUnits, 0) + (m_startsRounded ? 1 : 0);
    return std::max<int64_t>(1, (need + unit - 1) / unit);
}

int PlaceDB::avgMovableNodeWidth() const {
    if (m_movableNodeIds.empty()) return 0;
    int64_t sum = 0;
    for (unsigned id : m_movableNodeIds) sum += m_nodes[id].width();
    return int(sum / int64_t(m_movableNodeIds.size()));
}

void PlaceDB::deriveMultiRowAttr(Node& node) const {
    if (m_rowHeight <= 0 || node.height() <= m_rowHeight) {
        node.setMultiRowAttr(0);
        return;
    }
    // A cell of an even number of rows has the same rail at its bottom and top, so it must start on a row of
    // orientation N/FN (2); an odd one fits either rail (1). Fixed macros bring their own power structure.
    int64_t rowsHigh = (int64_t(node.height()) + m_rowHeight - 1) / m_rowHeight;
    bool movable = node.id() < m_isMovable.size() && m_isMovable[node.id()] != 0;
    node.setMultiRowAttr(movable && rowsHigh % 2 == 0 ? 2 : 1);
}

void PlaceDB::reportStats() {
    BenchMetrics& b = m_benchMetrics;
    if (b.initPlaceDBStats) return;
    b.designName = m_designName;
    b.lefUnit = m_params.dbUnitPerUm;
    b.defUnit = m_params.dbUnitPerUm;
    b.numMacro = m_macros.size();
    b.numNodes = m_nodes.size();
    b.numMovable = numMovable();
    b.numFixed = numFixed();
    b.numIOPin = m_numIOPin;
    b.numMultiRowMovable = 0;
    int64_t movableArea = 0;
    for (unsigned id : m_movableNodeIds) {
        Node const& n = m_nodes[id];
        if (n.multiRowAttr() != 0) ++b.numMultiRowMovable;
        movableArea += n.area();
    }
    b.numNets = m_nets.size();
    b.numRows = m_rows.size();
    b.numPins = m_pins.size();
    b.numPlaceBlockages = m_placeBlockages.size();
    b.siteWidth = unsigned(m_siteWidth);
    b.rowHeight = unsigned(m_rowHeight);
    b.dieArea = m_dieArea;
    b.rowBbox = m_rowBbox;
    // Utilization: movable area over the row area that fixed cells leave free.
    int64_t rowArea = 0;
    for (Row const& r : m_rows) rowArea += r.area();
    int64_t fixedArea = 0;
    for (unsigned id : m_fixedNodeIds) {
        auto ov = intersection<int>(m_nodes[id], m_rowBbox, false);
        if (ov.second) fixedArea += ov.first.area();
    }
    int64_t freeArea = std::max<int64_t>(rowArea - fixedArea, 0);
    b.movableUtil = freeArea > 0 ? double(movableArea) / double(freeArea) : 0.0;
    b.numIgnoredNet = m_numIgnoredNet;
    b.numDuplicateNet = m_numDuplicateNet;
    b.initPlaceDBStats = true;
}

}  // namespace vexa
