#ifndef VEXA_DB_ROWMAP_H
#define VEXA_DB_ROWMAP_H

#include <vector>

#include "vexa/platform/Geometry.h"

namespace vexa {

class AlgoDB;
class PlaceDB;

/// A maximal stretch of one row free of fixed cells, obstructions and placement blockages.
class SubRow {
public:
    Box<int> box;
    unsigned index = 4294967295u;
    unsigned rowIndex = 4294967295u;
    unsigned indexInRow = 4294967295u;
    std::vector<unsigned> ids;

    int xl() const { return box.xl(); }
    int xh() const { return box.xh(); }
    int yl() const { return box.yl(); }
    int yh() const { return box.yh(); }
};

class SubRowMap {
public:
    void set(PlaceDB const& db);
    /// Adds the site-aligned x interval of a blocking box to the list of every row it overlaps.
    void collectBlockageIntervals(PlaceDB const& db, Box<int> const& box,
                                  std::vector<std::vector<Interval<int>>>& intervals) const;

    std::vector<SubRow> const& subRows() const { return m_subRows; }
    SubRow const& subRow(unsigned i) const { return m_subRows.at(i); }
    /// Sub-row indexes of each placement row, in x order.
    std::vector<std::vector<unsigned>> const& rowSubRows() const { return m_rowSubRows; }
    std::vector<unsigned> const& subRowsOfRow(unsigned row) const { return m_rowSubRows.at(row); }

private:
    std::vector<SubRow> m_subRows;
    std::vector<std::vector<unsigned>> m_rowSubRows;
};

/// The part of a sub-row inside one sbin.
class BinRow {
public:
    Box<int> box;
    unsigned index = 4294967295u;
    unsigned binIndex = 4294967295u;
    unsigned subRowIndex = 4294967295u;

    int xl() const { return box.xl(); }
    int xh() const { return box.xh(); }
    int yl() const { return box.yl(); }
    int yh() const { return box.yh(); }
};

class BinRowMap {
public:
    void set(AlgoDB& db);

    std::vector<BinRow> const& binRows() const { return m_binRows; }
    BinRow const& binRow(unsigned i) const { return m_binRows.at(i); }
    std::vector<std::vector<unsigned>> const& rowBinRows() const { return m_rowBinRows; }
    std::vector<unsigned> const& binRowsOfRow(unsigned row) const { return m_rowBinRows.at(row); }

private:
    std::vector<BinRow> m_binRows;
    std::vector<std::vector<unsigned>> m_rowBinRows;
};

}  // namespace vexa

#endif
