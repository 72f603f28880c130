/*
 * Gives the drawer extension hooks bodies that draw nothing. The base hooks are empty. The RowDP
 * and chain-move Cairo hooks only print a warning that names their arguments, so those arguments
 * count as used. Every GDSII hook is empty.
 */
#include "vexa/db/DrawPlaceExt.h"

#include "vexa/platform/Msg.h"

namespace vexa {

namespace {
void warnNotDrawn(AlgoDB const& db, cairo_t* c, double width, double height) {
    // Prints the database and Cairo context addresses together with the requested width and
    // height.
    vexaPrint(WARN, "&db = %p, c = %p, width = %g, height = %g are not used, as DRAWPLACE not enabled\n",
              static_cast<void const*>(&db), static_cast<void*>(c), width, height);
}
}  // namespace

// The base extension has nothing to draw, so it stays silent and prints no warning.
void PlaceDrawerExt::paintCairo(AlgoDB const&, cairo_t*, double, double) const {}
void PlaceDrawerExt::writeGdsii(AlgoDB const&, GdsParser::GdsWriter&) const {}

void RowDPDrawerExt::paintCairo(AlgoDB const& db, cairo_t* c, double width, double height) const {
    warnNotDrawn(db, c, width, height);
}
void RowDPDrawerExt::writeGdsii(AlgoDB const&, GdsParser::GdsWriter&) const {}

void ChainMoveDrawerExt::paintCairo(AlgoDB const& db, cairo_t* c, double width, double height) const {
    warnNotDrawn(db, c, width, height);
}
void ChainMoveDrawerExt::writeGdsii(AlgoDB const&, GdsParser::GdsWriter&) const {}

}  // namespace vexa
