/*
 * Lists the bin rows that overlap a box in order of distance from a point. The constructor sorts
 * the bin rows by yl, yh, xl, index and groups equal y extents into lines. It switches off line
 * mode if any bin row has no extent or if lines or bin rows overlap. start() resets the search.
 * Out of line mode it sorts the query result at once; in line mode it finds the lines inside the
 * box on each side of the point. next() opens lines lazily in order of dy, as long as they are no
 * farther than the heap's nearest entry. openLine pushes the bin rows that hold the point's x,
 * then a left stream and a right stream that each feed the heap one bin row at a time.
 */
#include "vexa/db/BinRowOrder.h"

#include <algorithm>
#include <numeric>

#include "vexa/db/AlgoDB.h"

namespace vexa {

namespace {

// Marks heap entries that belong to no stream: the bin rows that hold the point's x.
unsigned const kNoStream = 4294967295u;

int64_t gap(int c, int lo, int hi) {
    // This is the distance from c to the closed range [lo, hi], and 0 inside it. For example, c 3
    // against [5, 9] gives 2 and c 12 gives 3. int64_t keeps the difference from overflowing int.
    return c < lo ? int64_t(lo) - c : c > hi ? int64_t(c) - hi : 0;
}

}  // namespace

BinRowsByDistance::BinRowsByDistance(AlgoDB const& db) : m_db(db) {
    unsigned const n = db.numBinRows();
    std::vector<unsigned> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting by yl, then yh, makes each line contiguous, and sorting by xl puts each line in x
    // order.
    std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        Box<int> const &p = db.getBinRow(a).box, &q = db.getBinRow(b).box;
        if (p.yl() != q.yl()) return p.yl() < q.yl();
        if (p.yh() != q.yh()) return p.yh() < q.yh();
        if (p.xl() != q.xl()) return p.xl() < q.xl();
        return a < b;
    });
    m_xl.reserve(n), m_xh.reserve(n), m_index.reserve(n);
    for (unsigned k = 0; k < n; ++k) {
        Box<int> const& b = db.getBinRow(order[k]).box;
        // Distances along a line grow strictly only over bin rows of positive extent that do not overlap.
        if (b.xl() >= b.xh() || b.yl() >= b.yh()) m_byLines = false;
        if (m_lines.empty() || m_lines.back().yl != b.yl() || m_lines.back().yh != b.yh()) {
            // The lines arrive sorted by yl, so a new line that starts below the previous line's
            // top overlaps it in y.
            if (!m_lines.empty() && b.yl() < m_lines.back().yh) m_byLines = false;
            m_lines.push_back(Line{b.yl(), b.yh(), k, k});
        } else if (b.xl() < m_xh.back()) {
            m_byLines = false;
        }
        m_xl.push_back(b.xl());
        m_xh.push_back(b.xh());
        m_index.push_back(order[k]);
        // The line's end moves past every bin row that joins it.
        m_lines.back().end = k + 1;
    }
}

int64_t BinRowsByDistance::lineDy(Line const& l) const {
    return gap(m_pos.y, l.yl, l.yh);
}

int64_t BinRowsByDistance::dx(unsigned pos) const {
    return gap(m_pos.x, m_xl[pos], m_xh[pos]);
}

void BinRowsByDistance::start(Box<int> const& box, Point<int> const& pos) {
    m_box = box;
    m_pos = pos;
    m_streams.clear();
    // std::priority_queue has no clear(), so it is replaced with an empty one.
    m_heap = decltype(m_heap)();
    m_sorted.clear();
    m_next = 0;
    m_down = m_downEnd = -1;
    m_up = m_upEnd = 0;
    if (!m_byLines) {
        // Sorting (distance, index) pairs gives ties in index order, the same order the heap
        // yields.
        for (unsigned b : m_db.queryBinRows(box)) {
            Box<int> const& r = m_db.getBinRow(b).box;
            m_sorted.emplace_back(gap(pos.x, r.xl(), r.xh()) + gap(pos.y, r.yl(), r.yh()), b);
        }
        std::sort(m_sorted.begin(), m_sorted.end());
        return;
    }
    // A box without extent overlaps no bin row.
    if (box.xl() >= box.xh() || box.yl() >= box.yh()) return;
    // The lines overlapping the box in y, and the first of them above the point.
    auto const first =
        std::partition_point(m_lines.begin(), m_lines.end(), [&](Line const& l) { return l.yh <= box.yl(); });
    auto const last =
        std::partition_point(first, m_lines.end(), [&](Line const& l) { return l.yl < box.yh(); });
    // Lines before above have yl <= pos.y, so a line holding the point's y falls on the down side
    // with dy 0.
    auto const above = std::partition_point(first, last, [&](Line const& l) { return l.yl <= pos.y; });
    m_up = unsigned(above - m_lines.begin());
    m_upEnd = unsigned(last - m_lines.begin());
    // m_down walks downward from the line just below above, and stops before m_downEnd, the line
    // below first.
    m_down = int64_t(m_up) - 1;
    m_downEnd = int64_t(first - m_lines.begin()) - 1;
}

void BinRowsByDistance::push(unsigned s) {
    Stream const& st = m_streams[s];
    // The key is the line's dy plus the dx at the stream's current position, with ties broken by
    // bin row index.
    m_heap.push(Entry{{lineDy(m_lines[st.line]) + dx(st.pos), m_index[st.pos]}, s});
}

void BinRowsByDistance::openLine(unsigned line) {
    Line const& l = m_lines[line];
    auto const xl0 = m_xl.begin() + l.begin, xl1 = m_xl.begin() + l.end;
    auto const xh0 = m_xh.begin() + l.begin, xh1 = m_xh.begin() + l.end;
    // The bin rows overlapping the box in x: [p0, p1).
    unsigned const p0 = unsigned(std::upper_bound(xh0, xh1, m_box.xl()) - m_xh.begin());
    unsigned const p1 = unsigned(std::lower_bound(xl0, xl1, m_box.xh()) - m_xl.begin());
    if (p0 >= p1) return;
    int64_t const dy = lineDy(l);
    // Those that hold the point's x, then a stream to each side.
    unsigned k = unsigned(std::lower_bound(m_xh.begin() + p0, m_xh.begin() + p1, m_pos.x) - m_xh.begin());
    unsigned const left = k;
    for (; k < p1 && m_xl[k] <= m_pos.x; ++k) m_heap.push(Entry{{dy, m_index[k]}, kNoStream});
    if (k < p1) {
        // The right stream runs from k up to p1.
        m_streams.push_back(Stream{line, k, 1, p1});
        push(unsigned(m_streams.size() - 1));
    }
    if (left > p0) {
        // When p0 is 0 the stop wraps to the largest unsigned. That is also where pos lands when
        // it steps left from 0, so the left stream still ends.
        m_streams.push_back(Stream{line, left - 1, -1, p0 - 1});
        push(unsigned(m_streams.size() - 1));
    }
}

bool BinRowsByDistance::next(unsigned& binRow, int64_t& distance) {
    if (!m_byLines) {
        if (m_next >= m_sorted.size()) return false;
        distance = m_sorted[m_next].first;
        binRow = m_sorted[m_next++].second;
        return true;
    }
    // Every line not yet opened is at least its dy away: open those no farther than the nearest entry.
    while (true) {
        // -1 means no line is left on that side, since a dy is never negative.
        int64_t const down = m_down > m_downEnd ? lineDy(m_lines[std::size_t(m_down)]) : -1;
        int64_t const up = m_up < m_upEnd ? lineDy(m_lines[m_up]) : -1;
        if (down < 0 && up < 0) break;
        // On equal dy the lower line opens first.
        bool const takeDown = up < 0 || (down >= 0 && down <= up);
        int64_t const dy = takeDown ? down : up;
        // Every entry of an unopened line is at least that line's dy away. Once that dy exceeds
        // the heap's top, the top is the true nearest, and the lines stay closed.
        if (!m_heap.empty() && dy > m_heap.top().first.first) break;
        if (takeDown)
            openLine(unsigned(m_down--));
        else
            openLine(m_up++);
    }
    if (m_heap.empty()) return false;
    Entry const e = m_heap.top();
    m_heap.pop();
    distance = e.first.first;
    binRow = e.first.second;
    if (e.second != kNoStream) {
        Stream& s = m_streams[e.second];
        // dx does not fall along a stream, so the heap needs only each stream's next bin row to
        // stay ordered.
        s.pos = unsigned(int64_t(s.pos) + s.step);
        if (s.pos != s.stop) push(e.second);
    }
    return true;
}

}  // namespace vexa
