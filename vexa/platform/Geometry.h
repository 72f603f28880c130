#ifndef VEXA_PLATFORM_GEOMETRY_H
#define VEXA_PLATFORM_GEOMETRY_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace vexa {

/// 0 horizontal (x), 1 vertical (y): indexes the x or y half of a box, grid counts and steps.
enum Direction1DType { kX = 0, kY = 1 };

template <typename T>
struct Point {
    T x = 0;
    T y = 0;
    Point() = default;
    Point(T xx, T yy) : x(xx), y(yy) {}
    T operator[](Direction1DType d) const { return d == kX ? x : y; }
    T& operator[](Direction1DType d) { return d == kX ? x : y; }
    bool operator==(Point const& o) const { return x == o.x && y == o.y; }
    bool operator!=(Point const& o) const { return !(*this == o); }
};

/// Empty by default (low above high); the first value encompassed makes it [v, v].
template <typename T>
struct Interval {
    T low = std::numeric_limits<T>::max();
    T high = std::numeric_limits<T>::lowest();
    Interval() = default;
    Interval(T l, T h) : low(l), high(h) {}
    void encompass(T v) {
        if (v < low) low = v;
        if (v > high) high = v;
    }
    bool empty() const { return low > high; }
    bool operator==(Interval const& o) const { return low == o.low && high == o.high; }
    bool operator!=(Interval const& o) const { return !(*this == o); }
};

/// An x interval followed by a y interval.
template <typename T>
class Box {
public:
    Box() = default;
    Box(T xl, T yl, T xh, T yh) : m_intervals{Interval<T>(xl, xh), Interval<T>(yl, yh)} {}

    T xl() const { return m_intervals[kX].low; }
    T xh() const { return m_intervals[kX].high; }
    T yl() const { return m_intervals[kY].low; }
    T yh() const { return m_intervals[kY].high; }
    T low(Direction1DType d) const { return m_intervals[d].low; }
    T high(Direction1DType d) const { return m_intervals[d].high; }
    Interval<T> const& get(Direction1DType d) const { return m_intervals[d]; }
    Interval<T>& get(Direction1DType d) { return m_intervals[d]; }

    void set(T xl, T yl, T xh, T yh) {
        m_intervals[kX] = Interval<T>(xl, xh);
        m_intervals[kY] = Interval<T>(yl, yh);
    }
    void setXL(T v) { m_intervals[kX].low = v; }
    void setXH(T v) { m_intervals[kX].high = v; }
    void setYL(T v) { m_intervals[kY].low = v; }
    void setYH(T v) { m_intervals[kY].high = v; }
    /// Moves the lower-left corner, keeping the size.
    void moveTo(T x, T y) {
        T w = width(), h = height();
        set(x, y, x + w, y + h);
    }

    T width() const { return xh() - xl(); }
    T height() const { return yh() - yl(); }
    T size(Direction1DType d) const { return high(d) - low(d); }
    int64_t area() const { return int64_t(width()) * int64_t(height()); }

    void encompass(T x, T y) {
        m_intervals[kX].encompass(x);
        m_intervals[kY].encompass(y);
    }
    void encompass(Point<T> const& p) { encompass(p.x, p.y); }
    void encompass(Box const& b) {
        encompass(b.xl(), b.yl());
        encompass(b.xh(), b.yh());
    }
    /// Closed containment.
    bool contain(T x, T y) const { return xl() <= x && x <= xh() && yl() <= y && y <= yh(); }
    bool empty() const { return m_intervals[kX].empty() || m_intervals[kY].empty(); }

    bool operator==(Box const& o) const {
        return m_intervals[0] == o.m_intervals[0] && m_intervals[1] == o.m_intervals[1];
    }
    bool operator!=(Box const& o) const { return !(*this == o); }

private:
    Interval<T> m_intervals[2];
};

template <typename T>
inline Point<T> ll(Box<T> const& b) {
    return Point<T>(b.xl(), b.yl());
}

/// The overlap box (computed even when invalid) and whether it is valid; closed accepts zero width or height.
template <typename T>
inline std::pair<Box<T>, bool> intersection(Box<T> const& a, Box<T> const& b, bool closed) {
    Box<T> r(std::max(a.xl(), b.xl()), std::max(a.yl(), b.yl()), std::min(a.xh(), b.xh()),
             std::min(a.yh(), b.yh()));
    bool valid = closed ? (r.xl() <= r.xh() && r.yl() <= r.yh()) : (r.xl() < r.xh() && r.yl() < r.yh());
    return {r, valid};
}

/// Strict overlap: touching intervals do not overlap.
template <typename T>
inline bool overlap(T alow, T ahigh, T blow, T bhigh) {
    return std::max(alow, blow) < std::min(ahigh, bhigh);
}

}  // namespace vexa

#endif
