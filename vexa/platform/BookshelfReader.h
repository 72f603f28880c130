#ifndef VEXA_PLATFORM_BOOKSHELFREADER_H
#define VEXA_PLATFORM_BOOKSHELFREADER_H

#include <stdexcept>
#include <string>

#include "vexa/platform/PlaceDB.h"

namespace vexa {

/// Bad Bookshelf input: what() is one line, "<file>:<line>: <what is wrong>" (or "<file>: ..." when no line
/// applies, e.g. a file that cannot be opened).
class BookshelfError : public std::runtime_error {
public:
    explicit BookshelfError(std::string const& msg) : std::runtime_error(msg) {}
};

/// Fills an empty database from a Bookshelf .aux: the .nodes, .pl and .scl it lists, the .nets and .shapes
/// when listed (.wts and .route are ignored). Every file is parsed before the database is touched, so a
/// failure leaves `db` as it was. Throws BookshelfError on bad input.
///
/// Conventions of the files met in practice: '#' starts a comment; keywords are case-insensitive; a node
/// listed as `terminal` is a fixed cell or macro, `terminal_NI` an I/O pin, and /FIXED or /FIXED_NI in the
/// .pl fixes a node; pin offsets are from the node centre for orientation N; a numeric Siteorient means 0 =
/// N, 1 = FS (rows alternate N, FS in those designs), and "-" means N; rows are indexed bottom-up (sorted by
/// y, then x); an .aux line "MaxDisplacement : d" gives the maximum displacement in rows. The design name is
/// the .aux file's stem.
///
/// Fractions: a database unit is 10^-k of the files' unit, k the most decimals of any size, fixed node's
/// position, row number (Coordinate, Height, Sitewidth, Sitespacing, SubrowOrigin) or shape, so that these
/// are held exactly (PlaceDB::unitDecimals); a design that cannot be held so within the coordinate range is
/// refused, naming the number. Movable cells' positions and pin offsets round to the nearest unit; a
/// fractional NumSites counts the whole sites; the maximum displacement is the whole units within it, one
/// less when a movable cell's position was rounded. A file of 0 bytes, and a .nets or .shapes without
/// header, counts or records, is an error.
void readBookshelf(std::string const& auxPath, PlaceDB& db);

/// The same, reporting a failure as false with the message in `error`.
bool readBookshelf(std::string const& auxPath, PlaceDB& db, std::string& error);

/// Whether the rows are all one row height and stacked one row height apart from the bottom of the row box,
/// one row per level, as the placement library indexes them; if not, `why` says which row breaks it.
bool checkRowsStacked(PlaceDB const& db, std::string& why);

}  // namespace vexa

#endif
