// The bin rows of a box nearest first to a point, against all of them queried and sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/BinRowOrder.h"

namespace vexa {
namespace {

using test::DesignBuilder;

int64_t gap(int c, int lo, int hi) {
    // Distance from c to the interval lo to hi, 0 inside it, in 64 bits; gap(3, 5, 9) is 2.
    return c < lo ? int64_t(lo) - c : c > hi ? int64_t(c) - hi : 0;
}

/// (distance, index) of every bin row that overlaps the box, from a scan of all bin rows.
std::vector<std::pair<int64_t, unsigned>> bySorting(AlgoDB const& algo, Box<int> const& box, Point<int> p) {
    // Distances are Manhattan, summed per axis, and sorting the pairs breaks ties of distance by
    // lower index.
    std::vector<std::pair<int64_t, unsigned>> out;
    for (BinRow const& br : algo.binRowMap().binRows())
        if (overlap(br.xl(), br.xh(), box.xl(), box.xh()) && overlap(br.yl(), br.yh(), box.yl(), box.yh()))
            out.emplace_back(gap(p.x, br.xl(), br.xh()) + gap(p.y, br.yl(), br.yh()), br.index);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<int64_t, unsigned>> byEnumeration(BinRowsByDistance& order, Box<int> const& box,
                                                        Point<int> p) {
    std::vector<std::pair<int64_t, unsigned>> out;
    // The enumeration must give the same pairs in the same order, ties included, for the
    // comparison to pass.
    order.start(box, p);
    unsigned b = 0;
    int64_t d = 0;
    while (order.next(b, d)) out.emplace_back(d, b);
    return out;
}

struct Random {
    uint64_t state;
    unsigned operator()(unsigned n) {
        // The xorshift steps 13, 7 and 17; the state must start nonzero, since zero would stay
        // zero.
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return unsigned(state % n);
    }
    // Returns a value in lo to hi, both ends included.
    int in(int lo, int hi) { return lo + int((*this)(unsigned(hi - lo + 1))); }
};

TEST(BinRowsByDistance, EnumeratesAsTheFullSortOnRandomDesigns) {
    Random rnd{0x9e3779b97f4a7c15ULL};
    for (unsigned d = 0; d < 80; ++d) {
        SCOPED_TRACE("design " + std::to_string(d));
        int const sw = rnd.in(1, 10), rh = rnd.in(5, 90);
        int const x0 = rnd.in(-300, 300), y0 = rnd.in(-300, 300);
        unsigned const numRows = unsigned(rnd.in(1, 14)), numSites = unsigned(rnd.in(5, 150));
        DesignBuilder b(sw, rh);
        b.rows(numRows, numSites, x0, y0);
        for (unsigned f = unsigned(rnd.in(0, 12)); f > 0; --f)
            b.fixed("f" + std::to_string(f), x0 + sw * rnd.in(0, int(numSites)),
                    y0 + rh * rnd.in(0, int(numRows) - 1), sw * rnd.in(1, 12), rh * rnd.in(1, 2));
        b.finish();
        // These are changed on the finished database but before AlgoDB is built, so set() uses
        // them.
        b.db().params().binSizeRows[kSBin][kX] = rnd.in(1, 6);
        b.db().params().binSizeRows[kSBin][kY] = rnd.in(1, 4);
        AlgoDB algo(b.db());
        algo.set();
        BinRowsByDistance order(algo);
        ASSERT_TRUE(order.byLines());

        Box<int> const& area = b.db().rowBbox();
        int const w = area.xh() - area.xl(), h = area.yh() - area.yl();
        for (unsigned q = 0; q < 40; ++q) {
            // Boxes reaching past the row area, without extent, or everything; points anywhere.
            int xl = area.xl() + rnd.in(-w / 2, w), yl = area.yl() + rnd.in(-h / 2, h);
            // xh and yh may fall below xl and yl, giving boxes with no extent.
            int xh = xl + rnd.in(-sw, w), yh = yl + rnd.in(-rh, h);
            // The first query covers the whole row area with one unit to spare on each side.
            if (q == 0) xl = area.xl() - 1, yl = area.yl() - 1, xh = area.xh() + 1, yh = area.yh() + 1;
            Box<int> const box(xl, yl, xh, yh);
            // Corners and edges of sites and rows give ties of distance.
            Point<int> const p(area.xl() + sw * rnd.in(-3, int(numSites) + 3) + (q % 3 == 0 ? 1 : 0),
                               area.yl() + rh * rnd.in(-2, int(numRows) + 2) + (q % 4 == 0 ? rh / 2 : 0));
            ASSERT_EQ(byEnumeration(order, box, p), bySorting(algo, box, p))
                << "box " << xl << "," << yl << "," << xh << "," << yh << " point " << p.x << "," << p.y;
        }
    }
}

}  // namespace
}  // namespace vexa
