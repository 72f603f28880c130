#ifndef VEXA_APPS_PLACER_CROWDING_H
#define VEXA_APPS_PLACER_CROWDING_H

// How crowded a placement is, measured as the legalization needs it: the rows' width against the cells' in
// each sub-row, and the density bins' area against the cells'.

#include <cstddef>
#include <string>

#include "vexa/db/AlgoDB.h"

namespace placer {

/// The cells' width beyond the width of the sub-rows that hold them. A cell counts in each row it covers, in
/// the sub-row of that row nearest the middle of its span.
struct RowOverflow {
    double share = 0;         ///< of all the cells' width
    std::size_t subRows = 0;  ///< sub-rows holding more than their width
    std::size_t numSubRows = 0;
};
RowOverflow rowOverflow(vexa::AlgoDB const& algo);

/// The cell area of the density bins (their demand) against their capacity, refreshed from the cells.
struct BinCrowding {
    std::size_t bins = 0;
    std::size_t over = 0;  ///< bins whose cells take more than their capacity
    double shareOver = 0;  ///< of the cell area, in those bins
    double fullest = 0;    ///< the largest demand over capacity
};
BinCrowding binCrowding(vexa::AlgoDB& algo);

/// "96 % of the cell area lies in 180 of 256 density bins over capacity, the fullest at 4.1 times its
/// capacity".
std::string describe(BinCrowding const& c);

}  // namespace placer

#endif
