// The cell index per sub-row: building, point lookups, insertion and erasure, range and box queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/SubRowNodeMap.h"

namespace vexa {
namespace {

using test::DesignBuilder;
typedef SubRowNodeMap::IntervalHashMapType Index;

/// Four rows (site 10, row 90); a fixed cell at [400, 500) splits row 0, so the sub-rows are
/// 0 = row 0 [0, 400), 1 = row 0 [500, 1000), 2 = row 1, 3 = row 2, 4 = row 3.
struct Fixture {
    DesignBuilder b{10, 90};
    unsigned tall, c1, dummy, c3;
    std::unique_ptr<AlgoDB> algo;
    Fixture() {
        b.rows(4, 100);
        tall = b.cell("tall", 100, 90, 20, 180);  // rows 1 and 2
        c1 = b.cell("c1", 200, 90, 30, 90);
        dummy = b.cell("dummy", 600, 0, 20, 90);
        c3 = b.cell("c3", 0, 270, 40, 90);
        b.fixed("f", 400, 0, 100, 90);
        b.db().node(dummy).setStatus(PlaceStatusEnum::DUMMY_FIXED);
        algo.reset(new AlgoDB(b.finish()));
        algo->set();
    }
    Node& node(unsigned id) { return b.db().node(id); }
    std::vector<unsigned> ids(SubRowNodeMap const& map, unsigned subRow) {
        std::vector<unsigned> v;
        for (NodeMapElement const& e : map.subRowMap(subRow).elements()) v.push_back(e.nodeId);
        return v;
    }
};

// Five sub-rows exist because the fixed cell splits row 0 in two; the remaining three rows each
// stay whole.
TEST(SubRowNodeMap, SetSubRowNodesIndexesEveryRowACellSpans) {
    Fixture f;
    ASSERT_EQ(f.algo->numSubRows(), 5u);
    SubRowNodeMap map(f.algo.get());
    // The bucket width is the integer mean width of the four non-fixed cells, dummy included and
    // the fixed blocker excluded: (20 + 30 + 20 + 40) / 4 = 110 / 4 = 27.
    EXPECT_EQ(map.bucketWidth(), (20 + 30 + 20 + 40) / 4);
    // A freshly constructed map has no buckets in any sub-row until setSubRowNodes lays them out.
    EXPECT_FALSE(map.subRowMap(2).hasBuckets());
    map.setSubRowNodes(false);
    // No cell lies in row 0 left of the blocker, so sub-row 0 stays empty.
    EXPECT_EQ(f.ids(map, 0), std::vector<unsigned>{});
    EXPECT_EQ(f.ids(map, 1), std::vector<unsigned>{f.dummy});
    // Elements are listed in order of left x, so tall (100) comes before c1 (200).
    EXPECT_EQ(f.ids(map, 2), (std::vector<unsigned>{f.tall, f.c1}));
    EXPECT_EQ(f.ids(map, 3), std::vector<unsigned>{f.tall});
    EXPECT_EQ(f.ids(map, 4), std::vector<unsigned>{f.c3});
    // tall spans rows 1 and 2, so it is indexed in sub-rows 2 and 3 but not in sub-row 4.
    EXPECT_TRUE(map.count(3, f.node(f.tall)));
    EXPECT_FALSE(map.count(4, f.node(f.tall)));
    NodeMapElement const& e = map.subRowMap(2).elements()[1];
    EXPECT_EQ(e.initX, 200);
    // The span runs from the left x to the left x plus the width: 200 + 30 = 230, with the high
    // end open.
    EXPECT_EQ(e.span, Interval<int>(200, 230));
    // maxWidth is the widest element in this sub-row: c1 at 30 beats tall at 20.
    EXPECT_EQ(map.subRowMap(2).model().maxWidth, 30);
    EXPECT_EQ(map.subRowMap(2).model().numBuckets, 38u);  // ceil(1000 / 27)

    // Rebuilding with true still indexes the DUMMY_FIXED cell in sub-row 1, but it leaves out the
    // ordinary cells of sub-row 2.
    map.setSubRowNodes(true);
    EXPECT_EQ(f.ids(map, 1), std::vector<unsigned>{f.dummy});
    EXPECT_TRUE(f.ids(map, 2).empty());
    // Sub-rows are numbered 0 to 4, so index 5 throws instead of answering false.
    EXPECT_THROW(map.count(5, f.node(f.c1)), std::out_of_range);
}

TEST(SubRowNodeMap, InsertEraseAndCount) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    Node& c1 = f.node(f.c1);
    // Inserting a key that is already present is rejected and leaves the size unchanged.
    EXPECT_FALSE(map.insert(2, c1));  // already there
    EXPECT_EQ(map.subRowMap(2).size(), 2u);
    // The first erase removes the element; the second finds nothing and returns false.
    EXPECT_TRUE(map.erase(2, c1));
    EXPECT_FALSE(map.erase(2, c1));
    EXPECT_FALSE(map.count(2, c1));
    EXPECT_TRUE(map.insert(2, c1));
    EXPECT_TRUE(map.count(2, c1));

    // Keyed by the current left x: a node that moved before its erasure is not found.
    c1.moveTo(700, 90);
    // After the move the lookup uses low 700, while the stored entry still sits at 200.
    EXPECT_FALSE(map.erase(2, c1));
    EXPECT_EQ(f.ids(map, 2), (std::vector<unsigned>{f.tall, f.c1}));
    EXPECT_TRUE(map.insert(2, c1));
    // The stale entry at 200 and the new one at 700 have different keys, so the same id can appear
    // twice.
    EXPECT_EQ(f.ids(map, 2), (std::vector<unsigned>{f.tall, f.c1, f.c1}));

    // The widest element ever present still bounds where queries start after it is gone.
    Node& c3 = f.node(f.c3);
    // This gives c3 the box x 300 to 900, a width of 600, which is wider than anything already in
    // sub-row 2.
    c3.set(300, 90, 900, 180);
    EXPECT_TRUE(map.insert(2, c3));
    EXPECT_TRUE(map.erase(2, c3));
    // Erasing never lowers maxWidth; it stays at the 600 of the element that is gone.
    EXPECT_EQ(map.subRowMap(2).model().maxWidth, 600);
    std::vector<NodeMapElement> out;
    // With maxWidth 600 the scan begins at bucket(710 - 600). Of the elements found, only c1's new
    // [700, 730) overlaps [710, 720]; the stale [200, 230) and tall's [100, 120) both end before
    // 710.
    map.queryRange(2, 710, 720, true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].span, Interval<int>(700, 730));
}

TEST(SubRowNodeMap, BookmarksFollowInsertionsAndErasures) {
    // Bucket width 10 over [100, 200): elements left of 100 fall in bucket 0, those at or past 200 in the
    // last.
    std::vector<NodeMapElement> elems = {
        NodeMapElement(1, 0, Interval<int>(150, 160)), NodeMapElement(2, 0, Interval<int>(50, 60)),
        NodeMapElement(3, 0, Interval<int>(250, 270)), NodeMapElement(4, 0, Interval<int>(150, 155))};
    // The range [100, 200) with width 10 gives exactly 10 buckets.
    Index index(100, 200, 10, elems.begin(), elems.end());
    ASSERT_EQ(index.model().numBuckets, 10u);
    // Positions left of the range clamp to bucket 0 and positions at or past the high end clamp to
    // the last bucket; 199 falls in bucket (199 - 100) / 10 = 9.
    EXPECT_EQ(index.bucket(50), 0u);
    EXPECT_EQ(index.bucket(250), 9u);
    EXPECT_EQ(index.bucket(199), 9u);
    EXPECT_EQ(index.elements()[0].nodeId, 2u);
    EXPECT_EQ(index.elements()[1].nodeId, 1u);  // equal lows: smaller id first
    // bookmarks[k] is the index of the first element with low at or above 100 + 10k. For k = 1 to
    // 5 only the element at 50 lies below the threshold, giving 1; at k = 6 (threshold 160) the
    // elements at 50, 150 and 150 do, giving 3.
    EXPECT_EQ(index.model().bookmarks, (std::vector<unsigned>{0, 1, 1, 1, 1, 1, 3, 3, 3, 3}));
    // The widest element is id 3, spanning [250, 270), a width of 20.
    EXPECT_EQ(index.model().maxWidth, 20);
    for (NodeMapElement const& e : elems) EXPECT_TRUE(index.count(e)) << e.nodeId;

    // Low 120 lands in bucket 2, so every bookmark from k = 3 onward (threshold 130) moves up by
    // one.
    EXPECT_TRUE(index.insert(NodeMapElement(5, 0, Interval<int>(120, 130))));
    EXPECT_EQ(index.model().bookmarks, (std::vector<unsigned>{0, 1, 1, 2, 2, 2, 4, 4, 4, 4}));
    // Removing [150, 160) pulls the bookmarks from k = 6 onward back down by one.
    EXPECT_TRUE(index.erase(elems[0]));
    EXPECT_EQ(index.model().bookmarks, (std::vector<unsigned>{0, 1, 1, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_TRUE(index.erase(elems[2]));
    EXPECT_TRUE(index.count(elems[3]));
    // Three elements remain: ids 2, 5 and 4.
    EXPECT_EQ(index.size(), 3u);
    // Same low, other id: a different element.
    EXPECT_FALSE(index.count(NodeMapElement(6, 0, Interval<int>(150, 155))));
}

/// The index as the bookmark model defines it, recomputed from scratch for every question: elements sorted by
/// (low, id), bookmarks laid out afresh, lookups bisecting one bucket.
struct ReferenceIndex {
    // These define the bucketing: the covered x range [low, high) and the bucket width.
    int low, high, width;
    // The caller sets this to the ceiling of (high - low) / width.
    unsigned numBuckets;
    int maxWidth = 0;
    // The elements are always kept sorted by less.
    std::vector<NodeMapElement> elements;

    // This orders by left x and breaks ties by id, so (low, id) forms the key.
    static bool less(NodeMapElement const& a, NodeMapElement const& b) {
        return a.span.low < b.span.low || (a.span.low == b.span.low && a.nodeId < b.nodeId);
    }
    // The argument is 64-bit so that a - maxWidth in query cannot overflow int.
    unsigned bucket(int64_t x) const {
        if (x < low) return 0;
        if (x >= high) return numBuckets - 1;
        return std::min<unsigned>(unsigned((x - low) / width), numBuckets - 1);
    }
    // Bookmarks are recomputed on every call. Bucket 0 always starts at 0, so it also holds every
    // element left of low.
    std::vector<unsigned> bookmarks() const {
        std::vector<unsigned> b(numBuckets, 0);
        for (unsigned k = 1; k < numBuckets; ++k)
            while (b[k] < elements.size() && elements[b[k]].span.low < int64_t(low) + int64_t(k) * width)
                ++b[k];
        return b;
    }
    // A bucket ends at the next bucket's bookmark; the last bucket ends at the element count.
    unsigned end(unsigned k) const {
        return k + 1 < numBuckets ? bookmarks()[k + 1] : unsigned(elements.size());
    }
    /// Position of the element with e's key in e's bucket, or the bucket's end when none carries e's id
    /// there.
    unsigned find(NodeMapElement const& e, bool& found) const {
        // The scan starts at e's bucket bookmark and stops at the first element not less than e,
        // or at the bucket end.
        unsigned k = bucket(e.span.low), pos = bookmarks()[k];
        while (pos < end(k) && less(elements[pos], e)) ++pos;
        found = pos < end(k) && elements[pos].nodeId == e.nodeId;
        return pos;
    }
    // A matching key is rejected; otherwise the element goes in at the found position, which keeps
    // the vector sorted.
    bool insert(NodeMapElement const& e) {
        bool found;
        unsigned pos = find(e, found);
        if (found) return false;
        elements.insert(elements.begin() + pos, e);
        maxWidth = std::max(maxWidth, e.span.high - e.span.low);
        return true;
    }
    bool erase(NodeMapElement const& e) {
        bool found;
        unsigned pos = find(e, found);
        if (found) elements.erase(elements.begin() + pos);
        return found;
    }
    // This returns the index range [first, last) of the elements whose span meets [a, b]. In
    // strict mode, spans that merely touch a or b are excluded.
    std::pair<unsigned, unsigned> query(int a, int b, bool strict) const {
        if (elements.empty()) return {0, 0};
        std::vector<unsigned> const marks = bookmarks();
        // Any element that reaches a must start at or after a - maxWidth, so the scan begins at
        // that bucket's bookmark.
        unsigned first = marks[bucket(int64_t(a) - maxWidth)];
        while (first < elements.size() &&
               (strict ? elements[first].span.high <= a : elements[first].span.high < a))
            ++first;
        // The last index is searched only within b's bucket, starting from its bookmark.
        unsigned kb = bucket(b), last = marks[kb];
        while (last < end(kb) && (strict ? elements[last].span.low < b : elements[last].span.low <= b))
            ++last;
        // Taking the max turns a reversed pair such as a = 500, b = 400 into an empty range
        // instead of a negative count.
        return {first, std::max(first, last)};
    }
};

TEST(SubRowNodeMap, RandomInsertionsErasuresMovesAndQueriesMatchTheBookmarkModel) {
    // Hiding is erasing as far as any answer goes: the reference erases where the index hides.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        ReferenceIndex ref;
        ref.low = 100;
        // high ranges over 110 to 500 in steps of 10.
        ref.high = 100 + 10 * int(1 + rng() % 40);
        ref.width = int(1 + rng() % 30);
        // This is the ceiling division, e.g. high 150 with width 20 gives 3 buckets.
        ref.numBuckets = unsigned((ref.high - ref.low + ref.width - 1) / ref.width);
        // Lows from left of the range to right of it; a few ids, so that keys repeat and erasures miss.
        auto randomElement = [&]() {
            // Lows run from 40 left of the range to 39 right of it, which exercises the clamped
            // first and last buckets.
            int lo = ref.low - 40 + int(rng() % unsigned(ref.high - ref.low + 80));
            // Spans can have zero length when the random extent is 0.
            return NodeMapElement(unsigned(rng() % 12), 0, Interval<int>(lo, lo + int(rng() % 50)));
        };
        std::vector<NodeMapElement> start;
        for (unsigned i = rng() % 8; i > 0; --i) start.push_back(randomElement());
        // The index is built from the unsorted start list, while the reference sorts it
        // explicitly.
        Index index(ref.low, ref.high, ref.width, start.begin(), start.end());
        for (NodeMapElement const& e : start) ref.elements.push_back(e);
        std::sort(ref.elements.begin(), ref.elements.end(), ReferenceIndex::less);
        for (NodeMapElement const& e : start) ref.maxWidth = std::max(ref.maxWidth, e.span.high - e.span.low);
        // present is only a pool of candidates and is never pruned, so picks from it may already
        // be gone.
        std::vector<NodeMapElement> present = start;
        for (int op = 0; op < 200; ++op) {
            // Mostly elements present, sometimes a shifted copy or a stranger.
            NodeMapElement e = randomElement();
            if (!present.empty() && rng() % 3 != 0) {
                e = present[rng() % present.size()];
                // Shifting only low makes a key that is most likely absent while high stays the
                // same.
                if (rng() % 5 == 0) e.span.low += 1;
            }
            unsigned const what = rng() % 5;
            if (what == 0) {
                ASSERT_EQ(index.insert(e), ref.insert(e)) << trial << " " << op;
                // The element is added to the pool even when the insert was rejected.
                present.push_back(e);
            } else if (what == 1) {
                ASSERT_EQ(index.erase(e), ref.erase(e)) << trial << " " << op;
            } else if (what == 2) {
                // A move: hidden, then inserted elsewhere under the same id (sometimes not at all).
                ASSERT_EQ(index.hide(e), ref.erase(e)) << trial << " " << op;
                if (rng() % 4 != 0) {
                    int const d = int(rng() % 81) - 40;
                    NodeMapElement moved(e.nodeId, e.initX, Interval<int>(e.span.low + d, e.span.high + d));
                    ASSERT_EQ(index.insert(moved), ref.insert(moved)) << trial << " " << op;
                    present.push_back(moved);
                }
                // settle is interleaved at random points, and every answer afterwards must still
                // match the reference.
                if (rng() % 3 == 0) index.settle();
            } else if (what == 3) {
                ASSERT_EQ(index.hide(e), ref.erase(e)) << trial << " " << op;
            } else {
                bool found;
                ref.find(e, found);
                ASSERT_EQ(index.count(e), found) << trial << " " << op;
            }
            // Hidden elements must not be counted in size.
            ASSERT_EQ(index.size(), ref.elements.size());
            for (int q = 0; q < 3; ++q) {
                // Queries reach 60 beyond each end of the range, and b lies up to 59 past a.
                int a = ref.low - 60 + int(rng() % unsigned(ref.high - ref.low + 120));
                int b = a + int(rng() % 60);
                bool strict = rng() % 2 == 0;
                std::pair<unsigned, unsigned> const r = ref.query(a, b, strict);
                std::vector<NodeMapElement> out;
                index.copyRange(a, b, strict, out);
                ASSERT_EQ(out.size(), r.second - r.first) << trial << " " << op;
                for (std::size_t i = 0; i < out.size(); ++i) {
                    // Both the order and the content of the copied elements must match the
                    // reference slice exactly.
                    ASSERT_EQ(out[i].nodeId, ref.elements[r.first + i].nodeId);
                    ASSERT_EQ(out[i].span, ref.elements[r.first + i].span);
                }
                if (q == 2 && op % 7 == 0) {
                    // The position pair must equal the reference's indices into its sorted vector.
                    ASSERT_EQ(index.queryRange(a, b, strict), r) << trial << " " << op;
                }
            }
            // Every 17th op compares the whole structure: bookmarks, maxWidth and the element
            // vector.
            if (op % 17 == 0) {
                ASSERT_EQ(index.model().bookmarks, ref.bookmarks()) << trial << " " << op;
                ASSERT_EQ(index.model().maxWidth, ref.maxWidth);
                ASSERT_EQ(index.elements().size(), ref.elements.size());
                for (std::size_t i = 0; i < ref.elements.size(); ++i) {
                    ASSERT_EQ(index.elements()[i].nodeId, ref.elements[i].nodeId);
                    ASSERT_EQ(index.elements()[i].span, ref.elements[i].span);
                }
            }
        }
    }
}

TEST(SubRowNodeMap, StrictAndClosedRangeQueries) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    struct Case {
        int a, b;
        bool strict;
        std::vector<unsigned> expected;
    } const cases[] = {
        {120, 200, true, {}},               // touching both ends
        {120, 200, false, {f.tall, f.c1}},  // closed: both touch
        {110, 210, true, {f.tall, f.c1}},
        {0, 99, false, {}},
        {229, 1000, true, {f.c1}},
        {0, 1000, true, {f.tall, f.c1}},
        {500, 400, true, {}},  // reversed: empty
    };
    for (Case const& c : cases) {
        std::vector<NodeMapElement> out;
        map.queryRange(2, c.a, c.b, c.strict, out);
        std::vector<unsigned> got;
        for (NodeMapElement const& e : out) got.push_back(e.nodeId);
        EXPECT_EQ(got, c.expected) << c.a << " " << c.b << " " << c.strict;
    }
    // A bucketless index answers as an empty one.
    SubRowNodeMap empty(f.algo.get());
    EXPECT_EQ(empty.queryRange(2u, 0, 1000, true), std::make_pair(0u, 0u));
    EXPECT_FALSE(empty.count(2, f.node(f.c1)));
}

TEST(SubRowNodeMap, QueryIntoAnotherIndexSkipsElementsItHas) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    std::vector<NodeMapElement> seed = {map.subRowMap(2).elements()[1]};
    // The seed holds c1's element from sub-row 2.
    Index target(0, 1000, 27, seed.begin(), seed.end());
    // Only tall is added; c1 is already in the target, so it is not duplicated.
    map.queryRange(2, 0, 1000, true, target);
    ASSERT_EQ(target.size(), 2u);
    EXPECT_EQ(target.elements()[0].nodeId, f.tall);
    EXPECT_EQ(target.elements()[1].nodeId, f.c1);
}

TEST(SubRowNodeMap, BoxQueryListsAMultiRowCellOncePerSubRow) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    // x 90 to 130 covers tall, and y 100 to 200 meets rows 1 and 2, so tall is reported once per
    // sub-row.
    EXPECT_EQ(map.queryRange(Box<int>(90, 100, 130, 200)), (std::vector<unsigned>{f.tall, f.tall}));
    EXPECT_EQ(map.queryRange(90, 100, 250, 150), (std::vector<unsigned>{f.tall, f.c1}));
    // Results come out in sub-row order: sub-row 1, then 2, 3 and 4.
    EXPECT_EQ(map.queryRange(0, 0, 1000, 360), (std::vector<unsigned>{f.dummy, f.tall, f.c1, f.tall, f.c3}));
    // In x, touching edges at 120 (tall's end) and 200 (c1's start) do not count.
    EXPECT_TRUE(map.queryRange(120, 90, 200, 180).empty());  // the gap between two cells
}

TEST(SubRowNodeMap, CopiesAreDeep) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    SubRowNodeMap copy(map);
    // Erasing from the copy leaves the original's sub-row 2 untouched.
    EXPECT_TRUE(copy.erase(2, f.node(f.c1)));
    EXPECT_TRUE(map.count(2, f.node(f.c1)));
    SubRowNodeMap assigned;
    assigned = map;
    // Self-assignment must keep the content intact.
    assigned = assigned;
    // The copy refers to the same AlgoDB pointer.
    EXPECT_EQ(assigned.db(), f.algo.get());
    EXPECT_EQ(assigned.subRowMap(2).size(), 2u);
    EXPECT_EQ(assigned.bucketWidth(), map.bucketWidth());
}

TEST(SubRowNodeMap, PrintRange) {
    Fixture f;
    SubRowNodeMap map(f.algo.get());
    map.setSubRowNodes(false);
    testing::internal::CaptureStdout();
    // Each range prints one line of "r<sub-row>: id@left x" entries; [500, 600] holds no element
    // in sub-row 2, so it prints an empty line.
    map.printRange(2, 0, 300);
    map.printRange(2, 500, 600);
    map.print(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "r2: " + std::to_string(f.tall) + "@100, " +
                                                          std::to_string(f.c1) +
                                                          "@200\n\nr4: " + std::to_string(f.c3) + "@0\n");
}

}  // namespace
}  // namespace vexa
