#ifndef VEXA_GLOBALMOVE_GLOBALMOVECELLWL_H
#define VEXA_GLOBALMOVE_GLOBALMOVECELLWL_H

#include <cstdint>
#include <utility>
#include <vector>

#include "vexa/globalmove/GlobalMoveCell.h"

namespace vexa {

/// The wirelength engine: moves a cell only into free sites, found by scanning per-site cell counts, and
/// scores the one location per bin row nearest to the optimal region by wirelength and density.
class GlobalMoveCellWL : public GlobalMoveCell {
public:
    /// Count of a site that lies in no placement row.
    static constexpr int8_t s_noRow = 127;

    GlobalMoveCellWL(AlgoDB& db, GlobalMoveParam& param);
    ~GlobalMoveCellWL() override;

    bool computeLocationInBinRow(Node const& node, BinRow const& binRow, Box<int> const& optBox,
                                 Box<int> const& searchBox, GlobalMoveCandidate& best) const override;
    void liftCell(Node const& node) override;
    void placeCell(Node& node, int x, int y) override;

    void initSiteCellCount();
    /// Rebuilds the counts from every cell and macro at its current place.
    void setSiteCellCount();
    void updateCellSiteCount(Node const& node, bool remove);
    void updateCellSiteCountInBox(Box<int> const& box, bool remove);
    /// The next free gap of a row from site start on: (gap start, gap end), the end exclusive; advance is how
    /// far the scan moves on, at least one site.
    std::pair<unsigned, unsigned> getSpaceInRow(std::vector<int8_t> const& counts, unsigned start,
                                                unsigned last, unsigned& advance, unsigned width) const;

    std::vector<std::vector<int8_t>> const& siteCellCount() const { return m_siteCellCount; }

protected:
    /// Whole sites the node covers when it starts on a site.
    unsigned widthInSites(Node const& node) const;
    /// A cell taller than one row also needs the sites above free and a row that suits its power rail.
    bool fitsAboveRow(Node const& node, unsigned row, unsigned site, unsigned width) const;

    std::vector<std::vector<int8_t>> m_siteCellCount;
};

}  // namespace vexa

#endif
