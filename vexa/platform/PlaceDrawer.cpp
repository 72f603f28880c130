/*
 * Writes nothing: run() only marks its members used and returns false.
 */
#include "vexa/platform/PlaceDrawer.h"

namespace vexa {

bool PlaceDrawer::run(std::string const&, FileFormat) const {
    (void)m_db;
    (void)m_ext;
    (void)m_layerMap;
    return false;
}

}  // namespace vexa
