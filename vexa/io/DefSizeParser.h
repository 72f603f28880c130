#ifndef VEXA_IO_DEFSIZEPARSER_H
#define VEXA_IO_DEFSIZEPARSER_H

#include <string>

#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace DefSizeParser {

/// Applies a cell-size change file: whitespace-separated triples of cell name, width in sites, height in
/// rows.
class DefSizeDriver {
public:
    explicit DefSizeDriver(PlaceDB& db) : m_db(db) {}
    /// False only when the file cannot be opened; reading stops at the first incomplete triple.
    bool parse_file(std::string const& fileName);

protected:
    PlaceDB& m_db;
};

bool read(PlaceDB& db, std::string const& fileName);

/// Whether every entry of the file is complete and gives a width and a height of at least 1 whose sizes fit
/// the database's coordinates at the cell's position, so that read() applies all of it and nothing broken.
/// If not, `error` is one line: "<file>:<line>: <what is wrong>". Cells the design lacks are read()'s to
/// report.
bool check(PlaceDB const& db, std::string const& fileName, std::string& error);

}  // namespace DefSizeParser
}  // namespace vexa

#endif
