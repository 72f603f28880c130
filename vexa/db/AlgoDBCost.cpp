// Net boxes and wirelength costs of the algorithm database.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/db/NetBboxFunctions.h"
#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

/// The box of a net none of whose pins was counted: the die grown by 10, the only box that holds the whole
/// die with margin, so the upkeep can tell it apart.
Box<int> noPinBox(PlaceDB const& db) {
    Box<int> const& die = db.dieArea();
    return Box<int>(die.xl() - 10, die.yl() - 10, die.xh() + 10, die.yh() + 10);
}

/// Width plus height, each difference taken in 32 bits (wrapping, never undefined) and widened.
int64_t halfPerimeter(Box<int> const& b) {
    int32_t w = int32_t(uint32_t(b.xh()) - uint32_t(b.xl()));
    int32_t h = int32_t(uint32_t(b.yh()) - uint32_t(b.yl()));
    return int64_t(w) + int64_t(h);
}

/// computeHPWLBox(box, net, -1) for the passes over every net: no virtual test and no bounds tests, as the
/// pin and node ids come from the database's own lists; a pin without a node is left out as there.
Box<int> wholeNetBox(PlaceDB const& db, Net const& net) {
    Pin const* pins = db.pins().data();
    Node const* nodes = db.nodes().data();
    Box<int> box;
    bool counted = false;
    for (unsigned pinId : net.pins()) {
        Pin const& pin = pins[pinId];
        if (pin.nodeId() == 4294967295u) continue;
        Node const& node = nodes[pin.nodeId()];
        box.encompass(node.xl() + pin.offset().x, node.yl() + pin.offset().y);
        counted = true;
    }
    return counted ? box : noPinBox(db);
}

bool containsDie(Box<int> const& b, Box<int> const& die) {
    return b.xl() <= die.xl() && b.xh() >= die.xh() && b.yl() <= die.yl() && b.yh() >= die.yh();
}

}  // namespace

Box<int> RecomputeNetBbox::operator()(Node const& node, Net const& net, Pin const& pin, bool cached) const {
    Box<int> box;
    if (cached && !onBoxBorder(net.bbox(), m_algoDB->placeDB().pinPos(pin))) return net.bbox();
    m_algoDB->computeHPWLBox(box, net, node.id());
    return box;
}

void AlgoDB::computeHPWLBox(Box<int>& box, Net const& net, IgnoreFunction const& ignore) const {
    PlaceDB const& db = placeDB();
    box = Box<int>();
    bool counted = false;
    for (unsigned pinId : net.pins()) {
        Pin const& pin = db.pin(pinId);
        if (ignore(pin.nodeId())) continue;
        box.encompass(db.pinPos(pin));
        counted = true;
    }
    if (!counted) box = noPinBox(db);
}

void AlgoDB::computeHPWLBox(Box<int>& box, Net const& net, unsigned nodeId) const {
    computeHPWLBox(box, net, IgnoreSingleNode(nodeId));
}

void AlgoDB::computeHPWLBox(Box<int>& box, Net const& net, unsigned nodeId1, unsigned nodeId2) const {
    computeHPWLBox(box, net, IgnoreTwoNodes(nodeId1, nodeId2));
}

int64_t AlgoDB::getHPWLCost(Net const& net, bool cached) const {
    return halfPerimeter(cached ? net.bbox() : wholeNetBox(placeDB(), net));
}

int64_t AlgoDB::getHPWLCost(bool cached) const {
    PlaceDB const& db = placeDB();
    int64_t total = 0;
    for (Net const& net : db.nets()) {
        if (db.isIgnoredNet(net.id())) continue;
        total += getHPWLCost(net, cached);
    }
    return total;
}

int64_t AlgoDB::getHPWLCostForIgnoredNets() const {
    PlaceDB const& db = placeDB();
    if (db.numIgnoredNet() == 0) return 0;
    int64_t total = 0;
    for (Net const& net : db.nets())
        if (db.isIgnoredNet(net.id())) total += getHPWLCost(net, false);
    return total;
}

int64_t AlgoDB::getHPWLCost(Node const& node, int x, int y, bool cached, IgnoreFunction const& ignore,
                            PinOffsetFunction const& pinOffset) const {
    PlaceDB const& db = placeDB();
    int64_t total = 0;
    for (unsigned i = 0; i < node.pins().size(); ++i) {
        Pin const& pin = db.pin(node.pins()[i]);
        Net const& net = db.net(pin.netId());
        if (db.isIgnoredNet(net.id())) continue;
        Box<int> box;
        if (cached)
            box = net.bbox();
        else
            computeHPWLBox(box, net, ignore);
        Point<int> o = pinOffset(pin, node, i);
        box.encompass(x + o.x, y + o.y);
        total += halfPerimeter(box);
    }
    return total;
}

int64_t AlgoDB::getHPWLCost(Node const& node, int x, int y, bool cached) const {
    return getHPWLCost(node, x, y, cached, IgnoreSingleNode(node.id()), PinOffsetFunction());
}

void AlgoDB::setNetBbox() {
    PlaceDB& db = placeDB();
    for (Net& net : db.nets()) net.bbox() = wholeNetBox(db, net);
}

void AlgoDB::addNodeToNetBbox(Node const& node) {
    PlaceDB& db = placeDB();
    Box<int> const& die = db.dieArea();
    for (unsigned pinId : node.pins()) {
        Pin const& pin = db.pin(pinId);
        Net& net = db.net(pin.netId());
        // A box holding the whole die is the no-pin box (or as good as unknown): growing it would keep it
        // wrong.
        if (containsDie(net.bbox(), die))
            computeHPWLBox(net.bbox(), net, 4294967295u);
        else
            net.bbox().encompass(db.pinPos(pin));
    }
}

void AlgoDB::removeNodeFromNetBbox(Node const& node) {
    PlaceDB& db = placeDB();
    for (unsigned pinId : node.pins()) {
        Pin const& pin = db.pin(pinId);
        Net& net = db.net(pin.netId());
        // A pin strictly inside the box does not shape it; only a border pin forces a recomputation.
        if (onBoxBorder(net.bbox(), db.pinPos(pin))) computeHPWLBox(net.bbox(), net, node.id());
    }
}

void AlgoDB::checkNetBbox() const {
    for (Net const& net : placeDB().nets()) {
        int64_t wl1 = getHPWLCost(net, true);
        int64_t wl2 = getHPWLCost(net, false);
        vexaAssert(wl1 == wl2);
    }
}

void AlgoDB::computeOptimalRegion(Node const& node, Box<int>& region, bool cached,
                                  RecomputeNetBbox const& recompute,
                                  PinOffsetFunction const& pinOffset) const {
    PlaceDB const& db = placeDB();
    std::size_t n = node.pins().size();
    if (n == 0) {
        region = db.dieArea();
        return;
    }
    // The box ends of a cell with few pins stay on the stack: this runs for every candidate cell of a move.
    constexpr std::size_t kFewPins = 16;
    int fewXs[2 * kFewPins], fewYs[2 * kFewPins];
    std::vector<int> manyXs, manyYs;
    int* xs = fewXs;
    int* ys = fewYs;
    if (n > kFewPins) {
        manyXs.resize(2 * n);
        manyYs.resize(2 * n);
        xs = manyXs.data();
        ys = manyYs.data();
    }
    for (unsigned i = 0; i < n; ++i) {
        Pin const& pin = db.pin(node.pins()[i]);
        Net const& net = db.net(pin.netId());
        Box<int> b = recompute(node, net, pin, cached);
        Point<int> o = pinOffset(pin, node, i);
        xs[2 * i] = b.xl() - o.x;
        xs[2 * i + 1] = b.xh() - o.x;
        ys[2 * i] = b.yl() - o.y;
        ys[2 * i + 1] = b.yh() - o.y;
    }
    // The median interval: the n-th and (n+1)-th smallest of the 2n box ends, which any selection finds
    // alike; a few are sorted outright.
    if (n <= kFewPins) {
        std::sort(xs, xs + 2 * n);
        std::sort(ys, ys + 2 * n);
        region.set(xs[n - 1], ys[n - 1], xs[n], ys[n]);
        return;
    }
    std::nth_element(xs, xs + n, xs + 2 * n);
    std::nth_element(ys, ys + n, ys + 2 * n);
    int xl = *std::max_element(xs, xs + n);
    int yl = *std::max_element(ys, ys + n);
    region.set(xl, yl, xs[n], ys[n]);
}

void AlgoDB::computeOptimalRegion(Node const& node, Box<int>& region, bool cached) const {
    computeOptimalRegion(node, region, cached, RecomputeNetBbox(*this), PinOffsetFunction());
}

unsigned AlgoDB::pinConnectToNet(Node const& node, Net const& net) const {
    PlaceDB const& db = placeDB();
    if (net.pins().size() < node.pins().size()) {
        for (unsigned pinId : net.pins())
            if (db.pin(pinId).nodeId() == node.id()) return pinId;
    } else {
        for (unsigned pinId : node.pins())
            if (db.pin(pinId).netId() == net.id()) return pinId;
    }
    return 4294967295u;
}

bool AlgoDB::connectToNet(Node const& node, Net const& net) const {
    return pinConnectToNet(node, net) != 4294967295u;
}

unsigned AlgoDB::countConnection(Node const& a, Node const& b) const {
    PlaceDB const& db = placeDB();
    std::vector<unsigned> netIds;
    netIds.reserve(a.pins().size() + b.pins().size());
    for (unsigned pinId : a.pins()) netIds.push_back(db.pin(pinId).netId());
    for (unsigned pinId : b.pins()) netIds.push_back(db.pin(pinId).netId());
    std::size_t all = netIds.size();
    removeDuplicates(netIds);
    return unsigned(all - netIds.size());
}

unsigned AlgoDB::countNodePinInRow(Node const& node, int y, Row const& row) const {
    PlaceDB const& db = placeDB();
    unsigned count = 0;
    for (unsigned pinId : node.pins()) {
        int py = y + db.pin(pinId).offset().y;
        if (row.yl() <= py && py <= row.yh()) ++count;
    }
    return count;
}

double AlgoDB::getPinPairRatio(Node const& a, int xa, int ya, Node const& b, int xb, int yb,
                               Row const& row) const {
    unsigned pins = countNodePinInRow(a, ya, row) + countNodePinInRow(b, yb, row);
    return pinPairRatio(pins, xa, a.width(), xb, b.width());
}

double AlgoDB::pinPairRatio(unsigned pins, int xa, int widthA, int xb, int widthB) const {
    int span = std::max(xa + widthA, xb + widthB) - std::min(xa, xb);
    int sites = span / placeDB().siteWidth();
    return double(pins) / double(sites);
}

double AlgoDB::getPinPairRatio(Node const& a, Node const& b, Row const& row) const {
    return getPinPairRatio(a, a.xl(), a.yl(), b, b.xl(), b.yl(), row);
}

}  // namespace vexa
