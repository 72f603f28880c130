#ifndef VEXA_PLATFORM_PLACEDRAWER_H
#define VEXA_PLATFORM_PLACEDRAWER_H

#include <string>

namespace vexa {

class AlgoDB;
class PlaceDrawerExt;

/// Layout drawer; drawing is compiled out of this build, so run() draws nothing.
class PlaceDrawer {
public:
    enum FileFormat { PNG = 0, PDF = 1, PS = 2, SVG = 3, GDSII = 4 };
    PlaceDrawer(AlgoDB const& db, PlaceDrawerExt* ext, int layerMap)
        : m_db(db), m_ext(ext), m_layerMap(layerMap) {}
    /// Returns false: nothing is written.
    bool run(std::string const& filename, FileFormat format) const;

private:
    AlgoDB const& m_db;
    PlaceDrawerExt* m_ext;
    int m_layerMap;
};

}  // namespace vexa

#endif
