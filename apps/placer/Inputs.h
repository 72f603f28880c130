#ifndef VEXA_APPS_PLACER_INPUTS_H
#define VEXA_APPS_PLACER_INPUTS_H

// What the placer reads besides the design's own records: the maximum displacement as a user or the .aux
// writes it, the DEF that --def-out copies, and how far the input placement is from the rows' sites.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vexa/platform/PlaceDB.h"

namespace placer {

/// floor(`text` * 10^`decimals`) for a positive number `text` that vexa::readDecimal takes, exactly,
/// whatever its digits; at most 2147483647.
int64_t decimalToUnits(std::string_view text, int decimals);

/// The shortest decimal number of rows `rowHeight` database units high that the reader converts to
/// `units` database units (the floor of rows * rowHeight).
std::string rowsText(int64_t units, int64_t rowHeight);

/// Throws Failure when the DEF `defPath`, read as the DEF copy reads it (vexa::DefInput), would not give a
/// whole copy (a COMPONENTS section that does not end or ends early, a second one, no END DESIGN: the file
/// and line), or when its COMPONENTS name none of the design's cells and macros: the copy would carry
/// another design's name, units and die with this one's rows and cells. A design without cells takes any
/// whole DEF.
void checkDefOfDesign(vexa::PlaceDB const& db, std::string const& defPath);

/// How many of the movable cells that may move stand off the site grid, outside the rows or between two
/// rows (most of them in a global placement, none in a legal one), and of how many.
struct OffSites {
    std::size_t off = 0, cells = 0;
};
OffSites cellsOffSites(vexa::PlaceDB const& db);

}  // namespace placer

#endif
