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
        ModelType& m = m_model;
        m.low = low;
        m.high = high;
        // A design without movable cells has no useful bucket width: one bucket then covers the range.
        int64_t range = std::max<int64_t>(int64_t(high) - low, 1);
        m.bucketWidth = bucketWidth > 0 ? bucketWidth : int(std::min<int64_t>(range, 2147483647));
        m.numBuckets = unsigned(std::max<int64_t>((range + m.bucketWidth - 1) / m.bucketWidth, 1));
        m.elements.assign(first, last);
        std::sort(m.elements.begin(), m.elements.end(), compare_type());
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

    ModelType const& model() const { return m_model; }
    std::vector<value_type> const& elements() const { return m_model.elements; }
    std::size_t size() const { return m_model.elements.size(); }
    bool hasBuckets() const { return m_model.numBuckets > 0; }

    unsigned bucket(int64_t x) const {
        ModelType const& m = m_model;
        if (x < m.low) return 0;
        if (x >= m.high) return m.numBuckets - 1;
        return std::min<unsigned>(unsigned((x - m.low) / m.bucketWidth), m.numBuckets - 1);
    }
    unsigned bucketBegin(unsigned k) const { return m_model.bookmarks[k]; }
    unsigned bucketEnd(unsigned k) const {
        return k + 1 < m_model.numBuckets ? m_model.bookmarks[k + 1] : unsigned(m_model.elements.size());
    }

    /// Adds the element unless the element at its sorted place carries the same id.
    bool insert(value_type const& e) {
        ModelType& m = m_model;
        if (!hasBuckets()) {
            // Never built: one bucket over everything keeps the element without a layout to follow.
            m.numBuckets = 1;
            m.bookmarks.assign(1, 0);
        }
        unsigned k = bucket(traits_type::low(e));
        unsigned pos = find(k, e);
        if (pos != bucketEnd(k) && traits_type::id(m.elements[pos]) == traits_type::id(e)) return false;
        m.elements.insert(m.elements.begin() + pos, e);
        for (unsigned j = k + 1; j < m.numBuckets; ++j) ++m.bookmarks[j];
        m.maxWidth = std::max(m.maxWidth, traits_type::high(e) - traits_type::low(e));
        return true;
    }
    /// Removes the element found at the sorted place of (low, id) when it carries that id.
    bool erase(value_type const& e) {
        ModelType& m = m_model;
        if (!hasBuckets()) return false;
        unsigned k = bucket(traits_type::low(e));
        unsigned pos = find(k, e);
        if (pos == bucketEnd(k) || traits_type::id(m.elements[pos]) != traits_type::id(e)) return false;
        m.elements.erase(m.elements.begin() + pos);
        for (unsigned j = k + 1; j < m.numBuckets; ++j) --m.bookmarks[j];
        return true;
    }
    bool count(value_type const& e) const {
        if (!hasBuckets()) return false;
        unsigned k = bucket(traits_type::low(e));
        unsigned pos = find(k, e);
        return pos != bucketEnd(k) && traits_type::id(m_model.elements[pos]) == traits_type::id(e);
    }

    /// Positions [first, last) of the elements that may overlap a..b (open when strict); only leading
    /// elements are filtered. A reversed query gives an empty range.
    std::pair<unsigned, unsigned> queryRange(int a, int b, bool strict) const {
        ModelType const& m = m_model;
        if (!hasBuckets() || m.elements.empty()) return {0, 0};
        unsigned n = unsigned(m.elements.size());
        unsigned first = bucketBegin(bucket(int64_t(a) - m.maxWidth));
        while (first < n && (strict ? traits_type::high(m.elements[first]) <= a
                                    : traits_type::high(m.elements[first]) < a))
            ++first;
        unsigned kb = bucket(b);
        auto begin = m.elements.begin() + bucketBegin(kb), end = m.elements.begin() + bucketEnd(kb);
        auto it = std::partition_point(begin, end, [&](value_type const& e) {
            return strict ? traits_type::low(e) < b : traits_type::low(e) <= b;
        });
        unsigned last = unsigned(it - m.elements.begin());
        if (last < first) last = first;
        return {first, last};
    }

private:
    unsigned find(unsigned k, value_type const& e) const {
        auto it = std::lower_bound(m_model.elements.begin() + bucketBegin(k),
                                   m_model.elements.begin() + bucketEnd(k), e, compare_type());
        return unsigned(it - m_model.elements.begin());
    }

    ModelType m_model;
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
};

}  // namespace vexa

#endif
