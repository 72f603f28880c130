// Set-up of the algorithm database on the published designs, checked against counts made another way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/Benchmarks.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/platform/BookshelfReader.h"

namespace vexa {
namespace {

/// Free-site runs per row from a site bitmap: a site is taken when a fixed node or blockage covers any of it.
struct IndependentCounts {
    // Number of maximal runs of free sites, over all rows.
    unsigned subRows = 0;
    // Each run counts once for every sbin column it touches.
    unsigned binRows = 0;
    int64_t freeSites = 0;
};

IndependentCounts countIndependently(PlaceDB const& db, int sbinWidth) {
    IndependentCounts c;
    Box<int> const& rb = db.rowBbox();
    int const sw = db.siteWidth();
    // Blockages and fixed node boxes are treated alike, as boxes that take sites.
    std::vector<Box<int>> blockers(db.placeBlockages());
    for (unsigned id : db.fixedNodeIds()) blockers.push_back(db.node(id));
    for (Row const& row : db.rows()) {
        // Sites are numbered from the row box's left edge, so a row that starts further right
        // begins at a later index.
        int64_t first = (int64_t(row.xl()) - rb.xl()) / sw;
        int64_t n = (int64_t(row.xh()) - row.xl()) / sw;
        std::vector<char> used(size_t(n), 0);
        for (Box<int> const& b : blockers) {
            // A box that only touches a row, or lies beside it, takes none of its sites.
            if (b.yl() >= row.yh() || b.yh() <= row.yl() || b.xl() >= row.xh() || b.xh() <= row.xl())
                continue;
            for (int64_t s = 0; s < n; ++s) {
                int64_t sx = rb.xl() + (first + s) * sw;
                // A site is taken only when its span and the box overlap by a positive length.
                if (sx < b.xh() && sx + sw > b.xl()) used[size_t(s)] = 1;
            }
        }
        for (int64_t s = 0; s < n;) {
            if (used[size_t(s)]) {
                ++s;
                continue;
            }
            int64_t e = s;
            while (e < n && !used[size_t(e)]) ++e;
            ++c.subRows;
            c.freeSites += e - s;
            int64_t xl = rb.xl() + (first + s) * sw, xh = rb.xl() + (first + e) * sw;
            // lastColumn is the column of the last x inside the row box, so a run ending on the
            // box's right edge is kept out of a column past the grid. With the box at 0 to 1000
            // and a width of 810 it is 999 / 810 = 1, so a run over all 1000 counts columns 0 and
            // 1, giving 2 bin rows.
            int64_t lastColumn = (int64_t(rb.xh()) - rb.xl() - 1) / sbinWidth;
            c.binRows += unsigned(std::min((xh - 1 - rb.xl()) / sbinWidth, lastColumn) -
                                  (xl - rb.xl()) / sbinWidth + 1);
            s = e;
        }
    }
    return c;
}

class AlgoDBRealDesign : public testing::TestWithParam<char const*> {};

TEST_P(AlgoDBRealDesign, SetUpMatchesIndependentCounts) {
    VEXA_REQUIRE_BENCHMARK(aux, GetParam());
    PlaceDB db;
    readBookshelf(aux, db);
    std::string why;
    // If the rows are not stacked, the reason lands in why and is printed with the failure.
    ASSERT_TRUE(checkRowsStacked(db, why)) << why;
    AlgoDB algo(db);
    algo.set();

    // There is one y site for each row.
    EXPECT_EQ(algo.siteNum(kY), db.rows().size());
    // Bin rows are counted with the sbin width that set() chose for this design.
    IndependentCounts c = countIndependently(db, algo.binSize(kSBin, kX));
    EXPECT_EQ(algo.numSubRows(), c.subRows);
    EXPECT_EQ(algo.numBinRows(), c.binRows);
    int64_t subRowSites = 0;
    for (SubRow const& s : algo.subRowMap().subRows()) {
        subRowSites += (s.xh() - s.xl()) / db.siteWidth();
        // A point inside a sub-row finds it through its bin row.
        ASSERT_EQ(algo.getSubRowIndex((s.xl() + s.xh()) / 2, s.yl() + 1), s.index);
    }
    EXPECT_EQ(subRowSites, c.freeSites);

    for (BinType t = kBin; t < kBinTypeEnd; ++t) {
        int64_t pinCapacity = 0;
        for (Bin const& bin : algo.binMap(t).bins()) {
            // Free area never exceeds a bin's area.
            ASSERT_LE(bin.capacity(), bin.area());
            pinCapacity += bin.pinCapacity();
        }
        // Sites straddling a bin edge count in both bins' pin capacities.
        EXPECT_GE(pinCapacity, c.freeSites);
    }
    std::vector<unsigned> all = algo.queryBinRows(db.rowBbox());
    // A query over the whole row box must return as many bin rows as exist.
    EXPECT_EQ(all.size(), algo.numBinRows());

    algo.setBinDemand();
    // Demand counted from the placement as read must pass its own recount for both kinds.
    algo.checkBinDemand(kBin);
    algo.checkBinDemand(kSBin);
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, AlgoDBRealDesign,
                         testing::Values("ibm01_isu/ibm01.aux", "lg_ibm01_cu85/ibm01-cu85.aux",
                                         "small/b01/b01.aux", "small/s27/s27.aux"));

}  // namespace
}  // namespace vexa
