/*
 * Holds the data of the density grids. BinType names the two grids and steps through them in
 * loops. HrchyList stores groups of elements in one flat vector with a start per group. Bin keeps
 * one bin's box, capacities, demands, nodes and bin-row groups. BinMap owns one grid of Bins
 * stored row-major, and its set() builds them with index1D equal to the position that getBin(ix,
 * iy) computes. Boxes, capacities and lists stay at their defaults until callers fill them.
 */
#ifndef VEXA_DB_BIN_H
#define VEXA_DB_BIN_H

#include <cstdint>
#include <utility>
#include <vector>

#include "vexa/platform/Geometry.h"
#include "vexa/platform/Msg.h"

namespace vexa {

/// The two density grids: 0 the bins ("bin"), 1 the sbins ("sbin"); 2 ends loops over both.
enum BinType { kBin = 0, kSBin = 1, kBinTypeEnd = 2 };

inline BinType& operator++(BinType& t) {
    // This lets a loop run for t = kBin up to kBinTypeEnd with ++t; stepping past the end calls
    // vexaAssertFail.
    if (t == kBinTypeEnd) vexaAssertFail("overflow for increment BinType");
    t = BinType(int(t) + 1);
    return t;
}

inline char const* binTypeName(BinType t) {
    // Any value other than kBin gives "sbin", kBinTypeEnd included.
    return t == kBin ? "bin" : "sbin";
}

/// A flat list cut into groups; an empty group's start is stored as its position plus s_largeIdx.
template <typename T>
class HrchyList {
public:
    static constexpr unsigned s_largeIdx = 2147483647u;

    std::vector<T>& elements() { return m_elements; }
    std::vector<T> const& elements() const { return m_elements; }
    std::vector<unsigned>& starts() { return m_starts; }
    std::vector<unsigned> const& starts() const { return m_starts; }

    unsigned start(unsigned i) const {
        unsigned v = m_starts[i];
        // A marked start is unmarked again. For example, a stored value of 2147483647+5 gives
        // start 5, so an empty group still reports where it sits.
        return v >= s_largeIdx ? v - s_largeIdx : v;
    }
    std::pair<unsigned, unsigned> rowRange(unsigned i, unsigned j) const {
        // This is the half-open element range covering groups i through j. For example, with
        // starts {0, 3, marked 3, 5} and 8 elements, rowRange(1, 2) is {3, 5}.
        return {start(i), getNextRowBeginIndex(j)};
    }
    unsigned getNextRowBeginIndex(unsigned i) const {
        // The last group runs to the end of the elements.
        return i + 1 < m_starts.size() ? start(i + 1) : unsigned(m_elements.size());
    }
    void clear() {
        m_elements.clear();
        m_starts.clear();
    }

private:
    std::vector<T> m_elements;
    std::vector<unsigned> m_starts;
};

class Bin {
public:
    Bin() = default;
    // BinMap::set supplies index1D as iy*nx+ix.
    Bin(unsigned index1D, unsigned ix, unsigned iy) : m_index1D(index1D), m_ix(ix), m_iy(iy) {}

    Box<int> const& box() const { return m_box; }
    Box<int>& box() { return m_box; }
    unsigned index1D() const { return m_index1D; }
    unsigned ix() const { return m_ix; }
    unsigned iy() const { return m_iy; }
    unsigned index(Direction1DType d) const { return d == kX ? m_ix : m_iy; }
    int64_t capacity() const { return m_capacity; }
    void setCapacity(int64_t v) { m_capacity = v; }
    int64_t pinCapacity() const { return m_pinCapacity; }
    void setPinCapacity(int64_t v) { m_pinCapacity = v; }
    int64_t demand() const { return m_demand; }
    void setDemand(int64_t v) { m_demand = v; }
    unsigned pinDemand() const { return m_pinDemand; }
    void setPinDemand(unsigned v) { m_pinDemand = v; }
    std::vector<unsigned> const& nodes() const { return m_nodes; }
    std::vector<unsigned>& nodes() { return m_nodes; }
    HrchyList<unsigned> const& binRows() const { return m_binRows; }
    HrchyList<unsigned>& binRows() { return m_binRows; }
    // The area comes from the box, so it stays at the default box's value until the box is set.
    int64_t area() const { return m_box.area(); }

private:
    Box<int> m_box;
    unsigned m_index1D = 0;
    unsigned m_ix = 0;
    unsigned m_iy = 0;
    int64_t m_capacity = 0;
    int64_t m_pinCapacity = 0;
    int64_t m_demand = 0;
    unsigned m_pinDemand = 0;
    std::vector<unsigned> m_nodes;
    HrchyList<unsigned> m_binRows;
};

/// A grid of bins stored row by row, x fastest.
class BinMap {
public:
    void set(BinType t, unsigned nx, unsigned ny);
    void resetBinDemand();

    BinType type() const { return m_type; }
    // at() throws std::out_of_range for an index past the grid.
    Bin const& getBin(unsigned index) const { return m_bins.at(index); }
    Bin& getBin(unsigned index) { return m_bins.at(index); }
    // ix must be below dimension(kX). A larger ix lands on a bin of a later row instead of
    // failing.
    Bin const& getBin(unsigned ix, unsigned iy) const { return getBin(iy * m_dim[kX] + ix); }
    Bin& getBin(unsigned ix, unsigned iy) { return getBin(iy * m_dim[kX] + ix); }
    std::vector<Bin> const& bins() const { return m_bins; }
    std::vector<Bin>& bins() { return m_bins; }
    unsigned dimension(Direction1DType d) const { return m_dim[d]; }
    std::size_t size() const { return m_bins.size(); }

private:
    std::vector<Bin> m_bins;
    unsigned m_dim[2] = {0, 0};
    BinType m_type = kBin;
};

}  // namespace vexa

#endif
