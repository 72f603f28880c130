#ifndef VEXA_PLATFORM_PLACEDB_H
#define VEXA_PLATFORM_PLACEDB_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexa/platform/BenchMetrics.h"
#include "vexa/platform/Enums.h"
#include "vexa/platform/Geometry.h"
#include "vexa/platform/Iterators.h"
#include "vexa/platform/Records.h"

namespace vexa {

/// Design parameters; the readers set what the input gives, adjustParams() fills the rest.
struct PlaceDBParams {
    bool checkPowerLine = true;
    int maxDisplace = 0;  ///< database units; <= 0 means unset
    double maxDisplaceUm = 0;
    int dbUnitPerUm = 0;    ///< <= 0 means unset
    double targetUtil = 0;  ///< <= DBL_EPSILON means unset
    double targetPinUtil = 0;
    double targetPPR = 0;
    int binSizeRows[2][2] = {{0, 0},
                             {0, 0}};  ///< [BinType][Direction1DType], in row heights; <= 0 means unset
    double binAreaRatio = -1;          ///< < 0 means unset
    std::vector<std::pair<int, int>> abuGammas;  ///< (percent, weight); empty means unset
    bool drawPlace = false;
    Box<int> drawWindow;
};

class PlaceDB {
public:
    typedef DBIterator<PlaceDB, MovableNodeIteratorTag> MovableNodeIterator;
    typedef DBIterator<PlaceDB const, MovableNodeIteratorTag> MovableNodeConstIterator;
    typedef DBIterator<PlaceDB, FixedNodeIteratorTag> FixedNodeIterator;
    typedef DBIterator<PlaceDB const, FixedNodeIteratorTag> FixedNodeConstIterator;
    typedef DBIterator<PlaceDB const, IOPinNodeIteratorTag> IOPinNodeConstIterator;

    enum class NodeKind { MOVABLE, FIXED, IOPIN };
    /// Bin sizes in row heights that adjustParams() fills in, [BinType][Direction1DType], on rows about as
    /// high as nine to sixteen sites are wide.
    static constexpr int kDefaultBinSizeRows[2][2] = {{9, 9}, {9, 1}};
    /// The default bin size of `binSizeRows`[t][d] for sites `siteWidth` wide on rows `rowHeight` high.
    static int defaultBinSizeRows(int t, int d, int siteWidth, int rowHeight);
    static constexpr int kFewestBinSites = 9;
    static constexpr int kMostSBinSites = 144;

    PlaceDB() = default;
    PlaceDB(PlaceDB const&) = default;
    PlaceDB(PlaceDB&&) = default;
    PlaceDB& operator=(PlaceDB const&) = default;
    PlaceDB& operator=(PlaceDB&&) = default;
    virtual ~PlaceDB() = default;

    // ---- building (readers, generator, tests) ----
    /// Adds a node with its lower-left at (x, y); I/O pins must come after every cell and macro.
    /// Returns the new id; throws std::invalid_argument on a repeated name or an I/O pin out of order.
    unsigned addNode(std::string const& name, int x, int y, int width, int height, NodeKind kind,
                     int8_t orient = OrientEnum::N);
    unsigned addNet(std::string const& name);
    unsigned addPin(unsigned nodeId, unsigned netId, Point<int> offset,
                    PinDirection dir = PinDirection::INPUT);
    /// Rows are indexed in the order they are added.
    void addRow(Box<int> const& box, Orient orient, int stepX, std::string name = std::string(),
                std::string siteName = std::string());
    unsigned addMacro(Macro macro);
    void setNodeMacro(unsigned nodeId, unsigned macroId) { m_nodeProperties.at(nodeId).macroId = macroId; }
    void addPlaceBlockage(Box<int> const& box) { m_placeBlockages.push_back(box); }
    std::set<std::string>& blockingLayers() { return m_blockingLayers; }
    void setSiteWidth(int v) { m_siteWidth = v; }
    void setRowHeight(int v) { m_rowHeight = v; }
    void setDesignName(std::string const& v) { m_designName = v; }
    /// The value of the .aux's MaxDisplacement line as written there, in rows.
    void setMaxDisplaceText(std::string const& v) { m_maxDisplaceText = v; }
    void setUnitDecimals(int k) { m_unitDecimals = k; }
    void setStartsRounded(bool v) { m_startsRounded = v; }
    /// Derives what the lists imply: row and die boxes, id lists, ignored nets, multi-row attributes.
    void finalize();
    PlaceDBParams& params() { return m_params; }
    /// Fills every parameter the input left unset with its default.
    void adjustParams();

    // ---- records ----
    std::vector<Node> const& nodes() const { return m_nodes; }
    std::vector<Node>& nodes() { return m_nodes; }
    Node const& node(unsigned id) const { return m_nodes.at(id); }
    Node& node(unsigned id) { return m_nodes.at(id); }
    std::vector<NodeProperty> const& nodeProperties() const { return m_nodeProperties; }
    NodeProperty const& nodeProperty(unsigned id) const { return m_nodeProperties.at(id); }
    std::string const& nodeName(Node const& node) const { return m_nodeProperties.at(node.id()).name; }
    std::string const& nodeName(unsigned id) const { return m_nodeProperties.at(id).name; }
    /// Node id of a name, or 4294967295 when there is none.
    unsigned nodeId(std::string const& name) const;
    std::unordered_map<std::string, unsigned> const& nodeName2Id() const { return m_nodeName2Id; }
    std::vector<Macro> const& macros() const { return m_macros; }
    Macro const& macro(unsigned id) const { return m_macros.at(id); }
    /// The node's macro obstructions per layer (empty when the node has no macro).
    std::map<std::string, std::vector<Box<int>>> const& macroObs(Node const& node) const;
    std::vector<Net> const& nets() const { return m_nets; }
    std::vector<Net>& nets() { return m_nets; }
    Net const& net(unsigned id) const { return m_nets.at(id); }
    Net& net(unsigned id) { return m_nets.at(id); }
    std::string const& netName(unsigned id) const { return m_netNames.at(id); }
    std::string const& netName(Net const& net) const { return m_netNames.at(net.id()); }
    std::vector<Pin> const& pins() const { return m_pins; }
    std::vector<Pin>& pins() { return m_pins; }
    Pin const& pin(unsigned id) const { return m_pins.at(id); }
    Pin& pin(unsigned id) { return m_pins.at(id); }
    std::vector<Row> const& rows() const { return m_rows; }
    Row const& row(unsigned i) const { return m_rows.at(i); }
    std::vector<Box<int>> const& placeBlockages() const { return m_placeBlockages; }
    std::set<std::string> const& blockingLayers() const { return m_blockingLayers; }

    std::vector<unsigned> const& movableNodeIds() const { return m_movableNodeIds; }
    std::vector<unsigned> const& fixedNodeIds() const { return m_fixedNodeIds; }
    unsigned numMovable() const { return unsigned(m_movableNodeIds.size()); }
    unsigned numFixed() const { return unsigned(m_fixedNodeIds.size()); }
    unsigned numIOPin() const { return m_numIOPin; }
    unsigned numNodes() const { return unsigned(m_nodes.size()); }
    bool isIOPin(Node const& node) const { return node.id() >= m_nodes.size() - m_numIOPin; }
    bool isMovable(unsigned id) const { return m_isMovable.at(id) != 0; }

    MovableNodeIterator movableNodeBegin() { return MovableNodeIterator(0, 0, numMovable(), this); }
    MovableNodeConstIterator movableNodeBegin() const {
        return MovableNodeConstIterator(0, 0, numMovable(), this);
    }
    FixedNodeIterator fixedNodeBegin() { return FixedNodeIterator(0, 0, numFixed(), this); }
    FixedNodeConstIterator fixedNodeBegin() const { return FixedNodeConstIterator(0, 0, numFixed(), this); }
    IOPinNodeConstIterator iopinNodeBegin() const {
        unsigned b = numNodes() - m_numIOPin;
        return IOPinNodeConstIterator(b, b, numNodes(), this);
    }

    // ---- geometry ----
    int siteWidth() const { return m_siteWidth; }
    int rowHeight() const { return m_rowHeight; }
    Box<int> const& dieArea() const { return m_dieArea; }
    Box<int> const& rowBbox() const { return m_rowBbox; }
    void setDieArea(Box<int> const& b) { m_dieArea = b; }
    std::string const& designName() const { return m_designName; }
    /// "" when the input gave no maximum displacement.
    std::string const& maxDisplaceText() const { return m_maxDisplaceText; }

    // ---- units of the design's files ----
    /// A database unit is 10^-k of the unit of the design's files: 0 but for a design whose sizes, fixed
    /// positions, rows or shapes have decimals, which are then held exactly. The writers write their numbers
    /// back in the files' unit.
    int unitDecimals() const { return m_unitDecimals; }
    /// Whether the input placed some movable cell between two database units, so that its initial position
    /// is the file's rounded to the nearest unit.
    bool startsRounded() const { return m_startsRounded; }
    /// The least whole limit in the unit of the design's files that holds `dbUnits` database units, with
    /// the unit the reader takes off a limit when the starts were rounded.
    int64_t displacementInFileUnits(int64_t dbUnits) const;

    /// Row of a y: 0 at or below the area's bottom, the last row at or above its top.
    unsigned getRowIndex(int y) const {
        Box<int> const& area = m_rows.empty() ? m_dieArea : m_rowBbox;
        if (y <= area.yl()) return 0;
        if (y >= area.yh()) return m_rows.empty() ? 0 : unsigned(m_rows.size() - 1);
        return unsigned((y - area.yl()) / m_rowHeight);
    }
    std::pair<unsigned, unsigned> getRowIndexRange(int yl, int yh) const {
        return {getRowIndex(yl + 1), getRowIndex(yh - 1)};
    }

    // ---- pins ----
    Point<int> pinPos(unsigned pinId) const { return pinPos(m_pins.at(pinId)); }
    Point<int> pinPos(Pin const& pin) const {
        Node const& n = m_nodes.at(pin.nodeId());
        return Point<int>(n.xl() + pin.offset().x, n.yl() + pin.offset().y);
    }
    int pinPos(Pin const& pin, Direction1DType d) const { return pinPos(pin)[d]; }
    /// The pin's offset as it would be after the node changes orientation from `from` to `to`, mirrored or
    /// rotated within the node's box.
    Point<int> getNodePinOffset(Pin const& pin, Orient const& from, Orient const& to) const;
    void updateNodePinOffset(Node const& node, Orient const& from, Orient const& to);

    // ---- parameters and statistics ----
    PlaceDBParams const& params() const { return m_params; }
    int maxDisplace() const { return m_params.maxDisplace; }
    int avgMovableNodeWidth() const;
    void deriveMultiRowAttr(Node& node) const;
    bool isIgnoredNet(unsigned netId) const { return m_ignoredNet.at(netId) != 0; }
    unsigned numIgnoredNet() const { return m_numIgnoredNet; }
    BenchMetrics const& benchMetrics() const { return m_benchMetrics; }
    BenchMetrics& benchMetrics() { return m_benchMetrics; }
    /// Fills the database part of the benchmark record (once).
    virtual void reportStats();

private:
    std::vector<Node> m_nodes;
    std::vector<NodeProperty> m_nodeProperties;
    std::vector<uint8_t> m_isMovable;
    std::unordered_map<std::string, unsigned> m_nodeName2Id;
    std::vector<Macro> m_macros;
    std::vector<Net> m_nets;
    std::vector<std::string> m_netNames;
    std::vector<Pin> m_pins;
    std::vector<Row> m_rows;
    std::vector<Box<int>> m_placeBlockages;
    std::set<std::string> m_blockingLayers;
    std::vector<unsigned> m_movableNodeIds;
    std::vector<unsigned> m_fixedNodeIds;
    unsigned m_numIOPin = 0;
    int m_siteWidth = 0;
    int m_rowHeight = 0;
    Box<int> m_dieArea;
    Box<int> m_rowBbox;
    std::string m_designName;
    std::string m_maxDisplaceText;
    int m_unitDecimals = 0;
    bool m_startsRounded = false;
    PlaceDBParams m_params;
    std::vector<uint8_t> m_ignoredNet;
    unsigned m_numIgnoredNet = 0;
    uint64_t m_numDuplicateNet = 0;
    BenchMetrics m_benchMetrics;
};

}  // namespace vexa

#endif
