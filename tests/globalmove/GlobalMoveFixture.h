#ifndef VEXA_TESTS_GLOBALMOVE_GLOBALMOVEFIXTURE_H
#define VEXA_TESTS_GLOBALMOVE_GLOBALMOVEFIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "tests/support/DesignBuilder.h"
#include "tests/support/Wirelength.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/db/SubRowNodeMap.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace test {

/// Runs f with the standard output captured and returns what it printed.
template <typename F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

/// Occurrences of a text.
inline std::size_t countOf(std::string const& text, std::string const& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

/// Positions of the texts in order; fails at the first that does not follow the one before.
inline void expectInOrder(std::string const& out, std::vector<std::string> const& texts) {
    std::size_t at = 0;
    for (std::string const& t : texts) {
        std::size_t p = out.find(t, at);
        ASSERT_NE(p, std::string::npos) << "missing after position " << at << ": " << t << "\n" << out;
        at = p + t.size();
    }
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

/// A design of the invariants suites: generated with the given options, or ibm01_isu when there are none.
struct DesignCase {
    char const* name;
    char const* gendesign;  ///< options of the generator, or null for ibm01_isu
    int maxDisplace;        ///< 0 keeps the design's
};

/// Reads the design as the placer does, generating it into dir/name first when it is not there yet; "" when
/// ibm01_isu is absent.
inline std::string loadDesign(DesignCase const& c, std::string const& generator, std::string const& dir,
                              PlaceDB& db) {
    std::string aux;
    if (c.gendesign) {
        aux = dir + "/" + c.name + "/d.aux";
        struct stat st;
        if (stat(aux.c_str(), &st) != 0) {
            std::string cmd =
                generator + " --out " + dir + "/" + c.name + " --name d " + c.gendesign + " >/dev/null";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    } else {
        aux = benchmarkFile("ibm01_isu/ibm01.aux");
        if (aux.empty()) return aux;
    }
    readBookshelf(aux, db);
    if (c.maxDisplace > 0) db.params().maxDisplace = c.maxDisplace;
    return aux;
}

/// The algorithm database over a read design, with its statistics and initial record, as the placer makes it.
inline void setUpAlgoDB(AlgoDB& algo) {
    algo.set();
    captured([&] {
        algo.reportStats();
        algo.reportPlaceStats(algo.lastPlaceMetrics(true), true, "initial");
    });
}

/// A fresh temporary folder for a suite's generated designs, removed with the object.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vexa_globalmove_XXXXXX";
        char* dir = mkdtemp(tmpl);
        EXPECT_NE(dir, nullptr);
        if (dir) m_path = dir;
    }
    ~TempDir() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

/// The largest displacement of a movable cell from its initial place.
inline int64_t maxDisplacement(PlaceDB const& db) {
    int64_t maxDisp = 0;
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        maxDisp = std::max<int64_t>(maxDisp, std::llabs(int64_t(n.xl()) - n.initPos().x) +
                                                 std::llabs(int64_t(n.yl()) - n.initPos().y));
    }
    return maxDisp;
}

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
