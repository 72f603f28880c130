#ifndef VEXA_TESTS_SUPPORT_DESIGNBUILDER_H
#define VEXA_TESTS_SUPPORT_DESIGNBUILDER_H

#include <string>
#include <vector>

#include "vexa/platform/PlaceDB.h"

namespace vexa {
namespace test {

/// A cell or fixed node of a table of cases.
struct NodeAt {
    char const* name;
    bool fixed;
    int x, y, w, h;
};

/// Builds a small design in code: rows first, then cells, then I/O pins and nets, then finish().
class DesignBuilder {
public:
    DesignBuilder(int siteWidth, int rowHeight) {
        m_db.setSiteWidth(siteWidth);
        m_db.setRowHeight(rowHeight);
    }
    /// numRows rows of numSites sites from (x0, y0); orientations alternate N, FS from the bottom.
    DesignBuilder& rows(unsigned numRows, unsigned numSites, int x0 = 0, int y0 = 0) {
        for (unsigned i = 0; i < numRows; ++i) {
            int y = y0 + int(i) * m_db.rowHeight();
            Orient o(i % 2 == 0 ? OrientEnum::N : OrientEnum::FS);
            m_db.addRow(Box<int>(x0, y, x0 + int(numSites) * m_db.siteWidth(), y + m_db.rowHeight()), o,
                        m_db.siteWidth(), "row" + std::to_string(i), "core");
        }
        return *this;
    }
    unsigned cell(std::string const& name, int x, int y, int w, int h) {
        return m_db.addNode(name, x, y, w, h, PlaceDB::NodeKind::MOVABLE);
    }
    unsigned fixed(std::string const& name, int x, int y, int w, int h) {
        return m_db.addNode(name, x, y, w, h, PlaceDB::NodeKind::FIXED);
    }
    DesignBuilder& nodes(std::vector<NodeAt> const& list) {
        for (NodeAt const& n : list)
            n.fixed ? fixed(n.name, n.x, n.y, n.w, n.h) : cell(n.name, n.x, n.y, n.w, n.h);
        return *this;
    }
    unsigned iopin(std::string const& name, int x, int y) {
        return m_db.addNode(name, x, y, 0, 0, PlaceDB::NodeKind::IOPIN);
    }
    /// A net over (node id, offset x, offset y) triples.
    unsigned net(std::string const& name, std::vector<std::vector<int>> const& pins) {
        unsigned id = m_db.addNet(name);
        for (auto const& p : pins) m_db.addPin(unsigned(p.at(0)), id, Point<int>(p.at(1), p.at(2)));
        return id;
    }
    PlaceDB& db() { return m_db; }
    PlaceDB& finish() {
        m_db.finalize();
        return m_db;
    }

private:
    PlaceDB m_db;
};

}  // namespace test
}  // namespace vexa

#endif
