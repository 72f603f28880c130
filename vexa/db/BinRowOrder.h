#ifndef VEXA_DB_BINROWORDER_H
#define VEXA_DB_BINROWORDER_H

#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "vexa/platform/Geometry.h"

namespace vexa {

class AlgoDB;

/// The bin rows overlapping a box, one at a time, nearest first to a point (dx + dy to the bin row's box,
/// ties by index): the order of sorting them all, found without sorting, so that taking the first k costs
/// time in proportion to k and to the lines of bin rows passed on the way. The bin rows of one y extent form
/// a line, in x order; lines are taken outward from the point's y, and each line's bin rows outward from its
/// x, merged by a heap. Where lines overlap in y, or the bin rows of one line in x, the bin rows are sorted.
class BinRowsByDistance {
public:
    explicit BinRowsByDistance(AlgoDB const& db);

    void start(Box<int> const& box, Point<int> const& pos);
    /// The next bin row and its distance; false when none is left.
    bool next(unsigned& binRow, int64_t& distance);

    /// Whether the bin rows make lines that need no sort.
    bool byLines() const { return m_byLines; }

private:
    struct Line {
        int yl, yh;
        unsigned begin, end;  ///< of m_xl, m_xh, m_index
    };
    /// (distance, bin row index, stream); a stream walks one line from the point outward.
    typedef std::pair<std::pair<int64_t, unsigned>, unsigned> Entry;
    struct Stream {
        unsigned line;
        unsigned pos;   ///< next position in the line's arrays
        int step;       ///< +1 rightward, -1 leftward
        unsigned stop;  ///< the position where it ends (one past, in its direction)
    };

    int64_t lineDy(Line const& l) const;
    int64_t dx(unsigned pos) const;
    void openLine(unsigned line);
    void push(unsigned stream);
    bool openLinesUpTo(int64_t distance);

    AlgoDB const& m_db;
    bool m_byLines = true;
    std::vector<Line> m_lines;
    std::vector<int> m_xl, m_xh;
    std::vector<unsigned> m_index;

    Box<int> m_box;
    Point<int> m_pos;
    // Lines not yet opened: below (moving down) and above (moving up) the point, within the box's lines.
    int64_t m_down = -1, m_downEnd = -1;
    unsigned m_up = 0, m_upEnd = 0;
    std::vector<Stream> m_streams;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_heap;
    // The sorted bin rows where there are no lines.
    std::vector<std::pair<int64_t, unsigned>> m_sorted;
    std::size_t m_next = 0;
};

}  // namespace vexa

#endif
