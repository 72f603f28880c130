#ifndef VEXA_APPS_PLACER_RESULTS_H
#define VEXA_APPS_PLACER_RESULTS_H

// The placer's results, each written whole or not at all: a failure throws Failure naming the file and the
// system's reason, and leaves the old file in place.

#include <string>

#include "vexa/db/AlgoDB.h"

namespace placer {

/// The eight files of the Bookshelf set named after `out` (FILE.pl); none is replaced unless all are written.
/// A `limitRows` that is not empty adds the line "MaxDisplacement : <limitRows>" to the .aux.
void writeBookshelfSet(vexa::PlaceDB const& db, std::string const& out, std::string const& limitRows);
/// DEF: a copy of `defIn` with the new rows and components, or a minimal DEF when `defIn` is empty.
void writeDef(vexa::PlaceDB const& db, std::string const& target, std::string const& defIn);
/// The metrics history as an HTML page.
void writeHtml(vexa::AlgoDB const& algo, std::string const& target);

}  // namespace placer

#endif
