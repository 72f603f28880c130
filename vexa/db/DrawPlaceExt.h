#ifndef VEXA_DB_DRAWPLACEEXT_H
#define VEXA_DB_DRAWPLACEEXT_H

#include <vector>

#include "vexa/db/NodeMapElement.h"
#include "vexa/platform/Geometry.h"

// Drawing is compiled out: the cairo context and the GDSII writer are only ever passed by address.
typedef struct _cairo cairo_t;
namespace GdsParser {
class GdsWriter;
}

namespace vexa {

class AlgoDB;
class ScoreBoardEntry;

/// Hook through which the layout drawer adds an algorithm's content to a picture.
class PlaceDrawerExt {
public:
    virtual ~PlaceDrawerExt() {}
    virtual void paintCairo(AlgoDB const& db, cairo_t* c, double width, double height) const;
    virtual void writeGdsii(AlgoDB const& db, GdsParser::GdsWriter& writer) const;
};

/// The row lists of a row-placement window.
class RowDPDrawerExt : public PlaceDrawerExt {
public:
    RowDPDrawerExt(std::vector<std::vector<NodeMapElement>> const* rowNodes, unsigned rowL, unsigned rowH,
                   Box<int> const& window)
        : m_rowNodes(rowNodes), m_rowL(rowL), m_rowH(rowH), m_window(window) {}
    void paintCairo(AlgoDB const& db, cairo_t* c, double width, double height) const override;
    void writeGdsii(AlgoDB const& db, GdsParser::GdsWriter& writer) const override;

private:
    std::vector<std::vector<NodeMapElement>> const* m_rowNodes;
    unsigned m_rowL;
    unsigned m_rowH;
    Box<int> m_window;
};

/// One chain of moves of the chain engine.
class ChainMoveDrawerExt : public PlaceDrawerExt {
public:
    ChainMoveDrawerExt(ScoreBoardEntry const* entry, Box<int> const& window)
        : m_entry(entry), m_window(window) {}
    void paintCairo(AlgoDB const& db, cairo_t* c, double width, double height) const override;
    void writeGdsii(AlgoDB const& db, GdsParser::GdsWriter& writer) const override;

private:
    ScoreBoardEntry const* m_entry;
    Box<int> m_window;
};

}  // namespace vexa

#endif
