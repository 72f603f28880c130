/*
 * Fills a bin grid row by row with indexed bins, and clears the demand of each bin.
 */
#include "vexa/db/Bin.h"

namespace vexa {

void BinMap::set(BinType t, unsigned nx, unsigned ny) {
    m_type = t;
    m_dim[kX] = nx;
    m_dim[kY] = ny;
    m_bins.clear();
    // Bin (ix, iy) gets index iy*nx+ix, the order that getBin(ix, iy) reads back. For example,
    // with nx 4, bin (1, 2) is index 9.
    m_bins.reserve(std::size_t(nx) * ny);
    for (unsigned iy = 0; iy < ny; ++iy)
        for (unsigned ix = 0; ix < nx; ++ix) m_bins.emplace_back(iy * nx + ix, ix, iy);
}

void BinMap::resetBinDemand() {
    for (Bin& b : m_bins) {
        b.setDemand(0);
        b.setPinDemand(0);
    }
}

}  // namespace vexa
