#include "vexa/io/DefSizeParser.h"

#include <cstdint>
#include <fstream>

#include "vexa/platform/Msg.h"

namespace vexa {
namespace DefSizeParser {

bool DefSizeDriver::parse_file(std::string const& fileName) {
    std::ifstream in(fileName);
    if (!in) return false;
    int64_t const siteWidth = m_db.siteWidth();
    int64_t const rowHeight = m_db.rowHeight();
    auto const& name2Id = m_db.nodeName2Id();
    unsigned numChanges = 0;
    std::string name;
    int w = 0, h = 0;
    while (in >> name >> w >> h) {
        auto found = name2Id.find(name);
        if (found == name2Id.end()) {
            vexaPrint(WARN, "cell %s of %s is not in the design; entry skipped\n", name.c_str(),
                      fileName.c_str());
            continue;
        }
        Node& node = m_db.node(found->second);
        // 64-bit products, wrapped to the 32-bit coordinates, so that no size can overflow.
        int width = int(int64_t(w) * siteWidth);
        int height = int(int64_t(h) * rowHeight);
        if (width != node.xh() - node.xl() || height != node.yh() - node.yl()) ++numChanges;
        node.set(node.xl(), node.yl(), int(int64_t(node.xl()) + width), int(int64_t(node.yl()) + height));
        m_db.deriveMultiRowAttr(node);
    }
    vexaPrint(INFO, "# changes occur to cell sizes: %u\n", numChanges);
    return true;
}

bool read(PlaceDB& db, std::string const& fileName) {
    DefSizeDriver driver(db);
    return driver.parse_file(fileName);
}

}  // namespace DefSizeParser
}  // namespace vexa
