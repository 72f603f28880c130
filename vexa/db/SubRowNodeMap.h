#ifndef VEXA_DB_SUBROWNODEMAP_H
#define VEXA_DB_SUBROWNODEMAP_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "vexa/db/NodeMapElement.h"
#include "vexa/platform/Geometry.h"
#include "vexa/platform/Records.h"

namespace vexa {

class AlgoDB;

template <typename T>
struct IntervalHashMapTraits;

template <>
struct IntervalHashMapTraits<NodeMapElement> {
    static int low(NodeMapElement const& e) { return e.span.low; }
    static int high(NodeMapElement const& e) { return e.span.high; }
    static unsigned id(NodeMapElement const& e) { return e.nodeId; }
    /// Interval low ascending, ties by node id, so a (low, id) key names one element.
    struct CompareByLow {
        bool operator()(NodeMapElement const& a, NodeMapElement const& b) const {
            return a.span.low < b.span.low || (a.span.low == b.span.low && a.nodeId < b.nodeId);
        }
    };
};

/// Elements sorted by their left end and cut into buckets of a fixed width; bookmarks[k] is the position of
/// the first element whose low is at least low + k * bucketWidth.
template <typename T>
struct BookmarkModel {
    typedef T value_type;
    int low = 0;
    int high = 0;
    int bucketWidth = 2147483647;
    unsigned numBuckets = 0;
    int maxWidth = 0;
    std::vector<T> elements;
    std::vector<unsigned> bookmarks;
};

/// Interval index over one model: point lookups bisect one bucket; a range query starts at the bucket of
/// a - maxWidth, the leftmost place an element reaching a can start.
///
/// An element can also be hidden instead of erased: it keeps its place in the list, every lookup and query
/// passes over it as if it were gone, and the next insertion of the same id moves it to its new sorted place,
/// shifting only the elements in between, where an erasure and an insertion would each shift everything after
/// them. settle() erases the hidden elements that no insertion took; every view of the list or the bookmarks
/// settles first, so that it shows the index as erasures would have left it.
template <typename ModelType>
class IntervalHashMap {
public:
    typedef typename ModelType::value_type value_type;
    typedef IntervalHashMapTraits<value_type> traits_type;
    typedef typename traits_type::CompareByLow compare_type;

    IntervalHashMap() = default;
    template <typename Iterator>
    IntervalHashMap(int low, int high, int bucketWidth, Iterator first, Iterator last) {
        build(low, high, bucketWidth, first, last);
    }

    template <typename Iterator>
    void build(int low, int high, int bucketWidth, Iterator first, Iterator last) {
        build(low, high, bucketWidth, std::vector<value_type>(first, last));
    }
    /// The same over a list that the index takes over, already in CompareByLow order when sorted is set.
    void build(int low, int high, int bucketWidth, std::vector<value_type>&& elements, bool sorted = false) {
        ModelType& m = m_model;
        m.low = low;
        m.high = high;
        // A design without movable cells has no useful bucket width: one bucket then covers the range.
        int64_t range = std::max<int64_t>(int64_t(high) - low, 1);
        m.bucketWidth = bucketWidth > 0 ? bucketWidth : int(std::min<int64_t>(range, 2147483647));
        m.numBuckets = unsigned(std::max<int64_t>((range + m.bucketWidth - 1) / m.bucketWidth, 1));
        m.elements.swap(elements);
        m_hidden.clear();
        if (!sorted) std::sort(m.elements.begin(), m.elements.end(), compare_type());
        m.maxWidth = 0;
        for (value_type const& e : m.elements)
            m.maxWidth = std::max(m.maxWidth, traits_type::high(e) - traits_type::low(e));
        m.bookmarks.assign(m.numBuckets, 0);
        unsigned pos = 0, n = unsigned(m.elements.size());
        for (unsigned k = 0; k < m.numBuckets; ++k) {
            int64_t start = int64_t(m.low) + int64_t(k) * m.bucketWidth;
            while (pos < n && traits_type::low(m.elements[pos]) < start) ++pos;
            m.bookmarks[k] = pos;
        }
        m.bookmarks[0] = 0;
    }

    ModelType const& model() const {
        settle();
        return m_model;
    }
    std::vector<value_type> const& elements() const {
        settle();
        return m_model.elements;
    }
    std::size_t size() const { return m_model.elements.size() - m_hidden.size(); }
    bool hasBuckets() const { return m_model.numBuckets > 0; }

    unsigned bucket(int64_t x) const {
        ModelType const& m = m_model;
        if (x < m.low) return 0;
        if (x >= m.high) return m.numBuckets - 1;
        return std::min<unsigned>(unsigned((x - m.low) / m.bucketWidth), m.numBuckets - 1);
    }
    unsigned bucketBegin(unsigned k) const {
        settle();
        return begin(k);
    }
    unsigned bucketEnd(unsigned k) const {
        settle();
        return end(k);
    }

    /// Adds the element unless the element at its sorted place carries the same id. A hidden element of the
    /// same id becomes the new one, moved to its place.
    bool insert(value_type const& e) {
        ModelType& m = m_model;
        if (!hasBuckets()) {
            // Never built: one bucket over everything keeps the element without a layout to follow.
            m.numBuckets = 1;
            m.bookmarks.assign(1, 0);
        }
        unsigned const k = bucket(traits_type::low(e));
        unsigned const pos = lowerBound(k, e);
        unsigned const at = visibleFrom(pos, k);
        if (at != end(k) && traits_type::id(m.elements[at]) == traits_type::id(e)) return false;
        m.maxWidth = std::max(m.maxWidth, traits_type::high(e) - traits_type::low(e));
        std::size_t h = 0;
        while (h < m_hidden.size() && traits_type::id(m.elements[m_hidden[h]]) != traits_type::id(e)) ++h;
        if (h == m_hidden.size()) {
            m.elements.insert(m.elements.begin() + pos, e);
            for (unsigned& p : m_hidden)
                if (p >= pos) ++p;
            shiftBookmarks(k + 1, m.numBuckets, 1);
            return true;
        }
        // The hidden element leaves its bucket for k: the elements between the two places move by one.
        unsigned const from = m_hidden[h];
        m_hidden.erase(m_hidden.begin() + std::ptrdiff_t(h));
        unsigned const kFrom = bucket(traits_type::low(m.elements[from]));
        unsigned const to = pos > from ? pos - 1 : pos;
        if (to < from) {
            std::copy_backward(m.elements.begin() + to, m.elements.begin() + from,
                               m.elements.begin() + from + 1);
            for (unsigned& p : m_hidden)
                if (p >= to && p < from) ++p;
        } else if (to > from) {
            std::copy(m.elements.begin() + from + 1, m.elements.begin() + to + 1, m.elements.begin() + from);
            for (unsigned& p : m_hidden)
                if (p > from && p <= to) --p;
        }
        m.elements[to] = e;
        if (kFrom < k) shiftBookmarks(kFrom + 1, k + 1, -1);
        if (k < kFrom) shiftBookmarks(k + 1, kFrom + 1, 1);
        return true;
    }
    /// Removes the element found at the sorted place of (low, id) when it carries that id.
    bool erase(value_type const& e) {
        if (!hasBuckets()) return false;
        unsigned const k = bucket(traits_type::low(e));
        unsigned const at = find(k, e);
        if (at == end(k)) return false;
        eraseAt(at, k);
        return true;
    }
    /// As erase, but the element stays hidden in its place (see the class).
    bool hide(value_type const& e) {
        if (!hasBuckets()) return false;
        unsigned const k = bucket(traits_type::low(e));
        unsigned const at = find(k, e);
        if (at == end(k)) return false;
        m_hidden.push_back(at);
        return true;
    }
    bool count(value_type const& e) const {
        if (!hasBuckets()) return false;
        unsigned const k = bucket(traits_type::low(e));
        return find(k, e) != end(k);
    }
    /// Erases the hidden elements.
    void settle() const {
        while (!m_hidden.empty()) {
            unsigned const at = *std::max_element(m_hidden.begin(), m_hidden.end());
            m_hidden.erase(std::find(m_hidden.begin(), m_hidden.end(), at));
            eraseAt(at, bucket(traits_type::low(m_model.elements[at])));
        }
    }

    /// Positions [first, last) of the elements that may overlap a..b (open when strict); only leading
    /// elements are filtered. A reversed query gives an empty range.
    std::pair<unsigned, unsigned> queryRange(int a, int b, bool strict) const {
        settle();
        return range(a, b, strict);
    }
    /// The elements of that range, hidden ones passed over, to f in order.
    template <typename F>
    void forEachInRange(int a, int b, bool strict, F&& f) const {
        std::pair<unsigned, unsigned> const r = range(a, b, strict);
        std::vector<value_type> const& el = m_model.elements;
        if (m_hidden.empty()) {
            for (unsigned i = r.first; i < r.second; ++i) f(el[i]);
            return;
        }
        for (unsigned i = r.first; i < r.second; ++i)
            if (!hidden(i)) f(el[i]);
    }

    /// The elements of that range, hidden ones passed over, into out.
    void copyRange(int a, int b, bool strict, std::vector<value_type>& out) const {
        std::pair<unsigned, unsigned> const r = range(a, b, strict);
        out.assign(m_model.elements.begin() + r.first, m_model.elements.begin() + r.second);
        if (m_hidden.empty()) return;
        // Hidden ones out, from the last: the positions before it stay valid.
        std::vector<unsigned>& inside = m_scratch;
        inside.clear();
        for (unsigned p : m_hidden)
            if (p >= r.first && p < r.second) inside.push_back(p);
        std::sort(inside.begin(), inside.end());
        for (std::size_t k = inside.size(); k-- > 0;) out.erase(out.begin() + (inside[k] - r.first));
    }

private:
    unsigned begin(unsigned k) const { return m_model.bookmarks[k]; }
    unsigned end(unsigned k) const {
        return k + 1 < m_model.numBuckets ? m_model.bookmarks[k + 1] : unsigned(m_model.elements.size());
    }
    bool hidden(unsigned i) const { return std::find(m_hidden.begin(), m_hidden.end(), i) != m_hidden.end(); }
    unsigned lowerBound(unsigned k, value_type const& e) const {
        auto it = std::lower_bound(m_model.elements.begin() + begin(k), m_model.elements.begin() + end(k), e,
                                   compare_type());
        return unsigned(it - m_model.elements.begin());
    }
    /// The first element at or after pos in bucket k that is not hidden, or the bucket's end.
    unsigned visibleFrom(unsigned pos, unsigned k) const {
        unsigned const e = end(k);
        while (pos < e && !m_hidden.empty() && hidden(pos)) ++pos;
        return pos;
    }
    /// The element that carries e's id at e's sorted place, or the end of bucket k.
    unsigned find(unsigned k, value_type const& e) const {
        unsigned const at = visibleFrom(lowerBound(k, e), k);
        return at != end(k) && traits_type::id(m_model.elements[at]) == traits_type::id(e) ? at : end(k);
    }
    void eraseAt(unsigned at, unsigned k) const {
        m_model.elements.erase(m_model.elements.begin() + at);
        for (unsigned& p : m_hidden)
            if (p > at) --p;
        shiftBookmarks(k + 1, m_model.numBuckets, -1);
    }
    /// Adds delta to the bookmarks of buckets [from, to), eight at a time where it can.
    void shiftBookmarks(unsigned from, unsigned to, int delta) const {
        if (from >= to) return;
        unsigned* p = m_model.bookmarks.data() + from;
        unsigned* const e = m_model.bookmarks.data() + to;
        unsigned const d = unsigned(delta);
        for (; e - p >= 8; p += 8)
            for (int i = 0; i < 8; ++i) p[i] += d;
        for (; p < e; ++p) *p += d;
    }
    std::pair<unsigned, unsigned> range(int a, int b, bool strict) const {
        ModelType const& m = m_model;
        if (!hasBuckets() || m.elements.empty()) return {0, 0};
        unsigned n = unsigned(m.elements.size());
        unsigned first = begin(bucket(int64_t(a) - m.maxWidth));
        while (first < n && ((strict ? traits_type::high(m.elements[first]) <= a
                                     : traits_type::high(m.elements[first]) < a) ||
                             (!m_hidden.empty() && hidden(first))))
            ++first;
        unsigned kb = bucket(b);
        auto it = std::partition_point(
            m.elements.begin() + begin(kb), m.elements.begin() + end(kb),
            [&](value_type const& e) { return strict ? traits_type::low(e) < b : traits_type::low(e) <= b; });
        unsigned last = unsigned(it - m.elements.begin());
        if (last < first) last = first;
        return {first, last};
    }

    mutable ModelType m_model;
    /// Positions of the hidden elements; a few at most, between the lift of a cell and its placement.
    mutable std::vector<unsigned> m_hidden;
    mutable std::vector<unsigned> m_scratch;
};

/// The movable cells of each sub-row by the x intervals they occupy, for overlap queries during chain moves.
/// A node is keyed by its current left x: erase it from its sub-rows before it moves and insert it after.
class SubRowNodeMap {
public:
    typedef IntervalHashMap<BookmarkModel<NodeMapElement>> IntervalHashMapType;

    explicit SubRowNodeMap(AlgoDB const* db = nullptr);
    SubRowNodeMap(SubRowNodeMap const& other);
    SubRowNodeMap& operator=(SubRowNodeMap const& other);
    ~SubRowNodeMap();
    void copy(SubRowNodeMap const& other);

    void set(AlgoDB const* db);
    void setSubRowNodes(bool status3Only);

    bool insert(unsigned subRow, Node const& node);
    bool erase(unsigned subRow, Node const& node);
    /// As erase, but the next insert of the node into the sub-row moves its entry instead of adding one,
    /// which costs only the shift of the entries between the two places; settle() ends what no insert took.
    bool hide(unsigned subRow, Node const& node);
    void settle();
    bool count(unsigned subRow, Node const& node) const;

    std::pair<unsigned, unsigned> queryRange(unsigned subRow, int a, int b, bool strict) const;
    void queryRange(unsigned subRow, int a, int b, bool strict, std::vector<NodeMapElement>& out) const;
    void queryRange(unsigned subRow, int a, int b, bool strict, IntervalHashMapType& target) const;
    std::vector<unsigned> queryRange(Box<int> const& box) const;
    /// The same into out, whose storage is kept.
    void queryRange(Box<int> const& box, std::vector<unsigned>& out) const;
    std::vector<unsigned> queryRange(int xl, int yl, int xh, int yh) const;

    void printRange(unsigned subRow, int a, int b) const;
    void print(unsigned subRow) const;

    AlgoDB const* db() const { return m_db; }
    std::vector<IntervalHashMapType> const& subRowMaps() const { return m_subRowMaps; }
    IntervalHashMapType const& subRowMap(unsigned subRow) const { return m_subRowMaps.at(subRow); }
    int bucketWidth() const { return m_bucketWidth; }

private:
    static NodeMapElement element(Node const& node) {
        return NodeMapElement(node.id(), node.initPos().x, Interval<int>(node.xl(), node.xh()));
    }

    AlgoDB const* m_db = nullptr;
    std::vector<IntervalHashMapType> m_subRowMaps;
    int m_bucketWidth = 0;
    mutable std::vector<unsigned> m_subRowScratch;  ///< the sub-rows of a box query
    std::vector<unsigned> m_unsettled;              ///< sub-rows that may hold hidden entries
};

}  // namespace vexa

#endif
