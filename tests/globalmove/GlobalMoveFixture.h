#ifndef VEXA_TESTS_GLOBALMOVE_GLOBALMOVEFIXTURE_H
#define VEXA_TESTS_GLOBALMOVE_GLOBALMOVEFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "tests/support/Wirelength.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/db/SubRowNodeMap.h"

namespace vexa {
namespace test {

/// Runs f with the standard output captured and returns what it printed.
template <typename F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

/// A design built in code with its algorithm database, statistics and the initial metrics record (the base of
/// the density thresholds); site width 10 and row height 100 unless given, so bins are 900 square and sbins
/// 900 wide and 100 high.
class GlobalMoveDesign {
public:
    explicit GlobalMoveDesign(int siteWidth = 10, int rowHeight = 100) : builder(siteWidth, rowHeight) {}

    PlaceDB& db() { return builder.db(); }
    AlgoDB& finish(int maxDisplace = 0) {
        builder.finish();
        if (maxDisplace > 0) db().params().maxDisplace = maxDisplace;
        // Targets set here, so that tiny designs do not derive targets of 0.
        db().params().targetUtil = 1.0;
        db().params().targetPinUtil = 1.0;
        db().params().targetPPR = 0.5;
        algo.reset(new AlgoDB(db()));
        algo->set();
        captured([&] {
            algo->reportStats();
            algo->reportPlaceStats(algo->lastPlaceMetrics(true), true, "initial");
        });
        return *algo;
    }
    /// Parameters over every movable cell in id order (the list lives in this object).
    GlobalMoveParam param(std::vector<std::pair<std::string, std::string>> const& opts = {}) {
        targets = db().movableNodeIds();
        GlobalMoveParam p;
        for (auto const& o : opts) EXPECT_TRUE(p.set(o.first, o.second)) << o.first;
        p.targetNodes = &targets;
        return p;
    }

    DesignBuilder builder;
    std::unique_ptr<AlgoDB> algo;
    std::vector<unsigned> targets;
};

/// Nets whose cached box differs from the box of their pins.
inline unsigned countStaleNetBoxes(PlaceDB const& db) {
    unsigned stale = 0;
    for (Net const& net : db.nets()) {
        if (net.pins().empty()) continue;
        Box<int> b;
        for (unsigned p : net.pins()) b.encompass(db.pinPos(p));
        if (b != net.bbox()) ++stale;
    }
    return stale;
}

/// Legality counted site by site, by cell boxes: every movable cell must start on a site of a row and cover
/// only row sites that no fixed cell and no other movable cell covers. Returns the number of offending cells.
inline unsigned countSiteConflicts(PlaceDB const& db) {
    Box<int> const& area = db.rowBbox();
    int64_t const sw = db.siteWidth(), rh = db.rowHeight();
    int64_t const nx = (int64_t(area.xh()) - area.xl()) / sw, ny = (int64_t(area.yh()) - area.yl()) / rh;
    enum : uint8_t { kFree = 0, kNoRow = 1, kTaken = 2 };
    std::vector<uint8_t> site(std::size_t(nx * ny), kNoRow);
    auto cover = [&](Box<int> const& b, int64_t& x0, int64_t& x1, int64_t& y0, int64_t& y1) {
        x0 = std::max<int64_t>(0, (int64_t(b.xl()) - area.xl()) / sw);
        x1 = std::min<int64_t>(nx, (int64_t(b.xh()) - area.xl() + sw - 1) / sw);
        y0 = std::max<int64_t>(0, (int64_t(b.yl()) - area.yl()) / rh);
        y1 = std::min<int64_t>(ny, (int64_t(b.yh()) - area.yl() + rh - 1) / rh);
    };
    int64_t x0, x1, y0, y1;
    for (Row const& row : db.rows()) {
        cover(row, x0, x1, y0, y1);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) site[std::size_t(y * nx + x)] = kFree;
    }
    for (unsigned id : db.fixedNodeIds()) {
        Node const& n = db.node(id);
        if (n.xh() <= area.xl() || n.xl() >= area.xh() || n.yh() <= area.yl() || n.yl() >= area.yh())
            continue;
        cover(n, x0, x1, y0, y1);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) site[std::size_t(y * nx + x)] = kTaken;
    }
    unsigned bad = 0;
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        if (n.xl() < area.xl() || n.xh() > area.xh() || n.yl() < area.yl() || n.yh() > area.yh() ||
            (int64_t(n.xl()) - area.xl()) % sw != 0 || (int64_t(n.yl()) - area.yl()) % rh != 0) {
            ++bad;
            continue;
        }
        cover(n, x0, x1, y0, y1);
        bool clash = false;
        for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) {
                uint8_t& s = site[std::size_t(y * nx + x)];
                if (s != kFree) clash = true;
                s = kTaken;
            }
        }
        if (clash) ++bad;
    }
    return bad;
}

/// Bins whose demand or pin demand differs from a fresh setBinDemand (which then stands).
inline unsigned countStaleBinDemand(AlgoDB& algo) {
    std::vector<std::pair<int64_t, unsigned>> before[2];
    for (int t = 0; t < 2; ++t)
        for (Bin const& bin : algo.binMap(BinType(t)).bins())
            before[t].push_back({bin.demand(), bin.pinDemand()});
    algo.setBinDemand();
    unsigned stale = 0;
    for (int t = 0; t < 2; ++t) {
        std::vector<Bin> const& bins = algo.binMap(BinType(t)).bins();
        for (std::size_t i = 0; i < bins.size(); ++i)
            if (before[t][i] != std::make_pair(bins[i].demand(), bins[i].pinDemand())) ++stale;
    }
    return stale;
}

/// Sub-rows whose cell index differs from one built afresh from the placement.
inline unsigned countStaleSubRowIndexes(SubRowNodeMap const& index, AlgoDB const& algo,
                                        bool status3Only = false) {
    SubRowNodeMap fresh(&algo);
    fresh.setSubRowNodes(status3Only);
    unsigned stale = 0;
    for (unsigned j = 0; j < algo.numSubRows(); ++j) {
        std::vector<NodeMapElement> const& a = index.subRowMap(j).elements();
        std::vector<NodeMapElement> const& b = fresh.subRowMap(j).elements();
        bool same = a.size() == b.size();
        for (std::size_t i = 0; same && i < a.size(); ++i)
            same = a[i].nodeId == b[i].nodeId && a[i].initX == b[i].initX && a[i].span == b[i].span;
        if (!same) ++stale;
    }
    return stale;
}

/// Every field of every node and every pin offset, to tell whether a run left the placement as it found it.
struct PlacementSnapshot {
    explicit PlacementSnapshot(PlaceDB const& db) : nodes(db.nodes()) {
        for (Pin const& pin : db.pins()) offsets.push_back(pin.offset());
    }
    /// Nodes that differ from db in any field, their pins' offsets included.
    unsigned countChanged(PlaceDB const& db) const {
        unsigned changed = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            Node const& a = nodes[i];
            Node const& b = db.nodes().at(i);
            bool same = static_cast<Box<int> const&>(a) == static_cast<Box<int> const&>(b) &&
                        a.id() == b.id() && a.initPos() == b.initPos() && a.status() == b.status() &&
                        a.multiRowAttr() == b.multiRowAttr() && a.orient() == b.orient() &&
                        a.pins() == b.pins();
            for (unsigned p : a.pins()) same = same && db.pin(p).offset() == offsets.at(p);
            if (!same) ++changed;
        }
        return changed;
    }
    std::vector<Node> nodes;
    std::vector<Point<int>> offsets;
};

}  // namespace test
}  // namespace vexa

#endif
