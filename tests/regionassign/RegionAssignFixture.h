#ifndef VEXA_TESTS_REGIONASSIGN_REGIONASSIGNFIXTURE_H
#define VEXA_TESTS_REGIONASSIGN_REGIONASSIGNFIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/regionassign/RegionAssign.h"

namespace vexa {
namespace test {

/// A design built in code with its algorithm database; the sbins are `sbinRows` row heights wide (9 when 0).
class RegionDesign {
public:
    RegionDesign(int siteWidth, int rowHeight, int sbinRows = 0)
        : builder(siteWidth, rowHeight), m_sbinRows(sbinRows) {}

    PlaceDB& db() { return builder.db(); }
    AlgoDB& finish() {
        builder.finish();
        if (m_sbinRows > 0) db().params().binSizeRows[kSBin][kX] = m_sbinRows;
        algo.reset(new AlgoDB(db()));
        algo->set();
        return *algo;
    }
    static RegionAssignParam param(std::vector<std::pair<std::string, std::string>> const& opts = {}) {
        RegionAssignParam p;
        for (auto const& o : opts) EXPECT_TRUE(p.set(o.first, o.second)) << o.first;
        return p;
    }
    /// The bin row index whose box is exactly this one, or all ones.
    unsigned binRowWithBox(Box<int> const& box) const {
        for (BinRow const& br : algo->binRowMap().binRows())
            if (br.box == box) return br.index;
        return 4294967295u;
    }

    DesignBuilder builder;
    std::unique_ptr<AlgoDB> algo;

private:
    int m_sbinRows;
};

/// Whether the cell stands on a row, in one sub-row of every row it spans, found by scanning the sub-rows
/// (not through the bin-row lookups region assignment uses).
inline bool inSubRows(AlgoDB const& algo, Node const& n) {
    PlaceDB const& db = algo.placeDB();
    int const rh = db.rowHeight();
    if ((int64_t(n.yl()) - db.rowBbox().yl()) % rh != 0) return false;
    for (int y = n.yl(); y < n.yh(); y += rh) {
        bool found = false;
        for (SubRow const& s : algo.subRowMap().subRows())
            if (s.yl() == y && s.xl() <= n.xl() && n.xh() <= s.xh()) found = true;
        if (!found) return false;
    }
    return true;
}

/// Per bin row: the cell width over it in whole sites (each cell's overlap rounded down, as the capacity rows
/// count it) and its capacity in sites, from the positions alone.
struct BinRowLoad {
    int64_t used = 0;
    int64_t capacity = 0;
};

inline std::vector<BinRowLoad> binRowLoads(AlgoDB const& algo) {
    PlaceDB const& db = algo.placeDB();
    int const sw = db.siteWidth();
    std::vector<BinRow> const& rows = algo.binRowMap().binRows();
    std::vector<BinRowLoad> load(rows.size());
    // Bin rows by (row y, x) for a direct search.
    std::map<int, std::vector<unsigned>> byY;
    for (BinRow const& br : rows) {
        byY[br.yl()].push_back(br.index);
        load[br.index].capacity = (br.xh() - br.xl()) / sw;
    }
    for (unsigned id : db.movableNodeIds()) {
        Node const& n = db.node(id);
        for (int y = n.yl(); y < n.yh(); y += db.rowHeight()) {
            auto it = byY.find(y);
            if (it == byY.end()) continue;
            for (unsigned b : it->second) {
                BinRow const& br = rows[b];
                int64_t ov = int64_t(std::min(n.xh(), br.xh())) - std::max(n.xl(), br.xl());
                if (ov > 0) load[b].used += ov / sw;
            }
        }
    }
    return load;
}

}  // namespace test
}  // namespace vexa

#endif
