/*
 * Keeps, for every sub-row, an interval hash map of the cells placed in it, keyed by their x
 * spans. set binds the AlgoDB and sizes the maps, then setSubRowNodes fills them from the movable
 * nodes. insert, erase and hide each edit a single map afterwards. hide records the sub-row in
 * m_unsettled, and settle runs each recorded map's settle and then empties the list. Box queries
 * use the sbin grid and its bin rows to find candidate sub-rows before scanning their maps.
 */
#include "vexa/db/SubRowNodeMap.h"

#include <algorithm>

#include "vexa/db/AlgoDB.h"
#include "vexa/db/AlgoHelpers.h"
#include "vexa/platform/Msg.h"

namespace vexa {

SubRowNodeMap::SubRowNodeMap(AlgoDB const* db) {
    // A null db leaves the map unbound, so set must run before any call that reads m_db.
    if (db) set(db);
}

SubRowNodeMap::SubRowNodeMap(SubRowNodeMap const& other) {
    copy(other);
}

SubRowNodeMap& SubRowNodeMap::operator=(SubRowNodeMap const& other) {
    if (this != &other) copy(other);
    return *this;
}

SubRowNodeMap::~SubRowNodeMap() {
    m_subRowMaps.clear();
}

void SubRowNodeMap::copy(SubRowNodeMap const& other) {
    m_db = other.m_db;
    m_subRowMaps = other.m_subRowMaps;
    m_bucketWidth = other.m_bucketWidth;
    m_unsettled = other.m_unsettled;
}

void SubRowNodeMap::set(AlgoDB const* db) {
    m_db = db;
    m_subRowMaps.assign(db->numSubRows(), IntervalHashMapType());
    // The average movable node width becomes the bucket width of every map built later.
    m_bucketWidth = db->placeDB().avgMovableNodeWidth();
    // The maps are replaced, so sub-rows recorded by earlier hides are discarded with them.
    m_unsettled.clear();
}

void SubRowNodeMap::setSubRowNodes(bool status3Only) {
    PlaceDB const& db = m_db->placeDB();
    // Each sub-row's cells are sorted as (low, id) keys packed into one integer, the low with its sign bit
    // flipped so that unsigned order is signed order; the entries are then made in that order.
    std::vector<std::vector<uint64_t>> keys(m_db->numSubRows());
    int const rowHeight = db.rowHeight();
    if (rowHeight > 0) {
        for (auto it = db.movableNodeBegin(); it.inRange(); ++it) {
            Node const& node = it.deref();
            if (status3Only && node.status() != PlaceStatusEnum::DUMMY_FIXED) continue;
            // For x = -5 the high word is 0x7FFFFFFB and for x = 3 it is 0x80000003, so -5 sorts
            // first; cells with equal x fall back to ordering by the id in the low word.
            uint64_t const key = uint64_t(uint32_t(node.xl()) ^ 0x80000000u) << 32 | node.id();
            // A cell taller than one row is entered in the sub-row of each row it spans, probed at
            // its left edge one unit above each row's bottom.
            for (int64_t y = node.yl(); y < node.yh(); y += rowHeight) {
                unsigned s = m_db->getSubRowIndexSafe(node.xl(), int(y + 1));
                if (s >= keys.size()) continue;  // no sub-row in the whole design
                keys[s].push_back(key);
            }
        }
    }
    m_subRowMaps.resize(keys.size());
    // Every map is rebuilt below, so any sub-row still waiting for settle is dropped.
    m_unsettled.clear();
    std::vector<NodeMapElement> elements;
    for (unsigned j = 0; j < keys.size(); ++j) {
        std::sort(keys[j].begin(), keys[j].end());
        elements.clear();
        elements.reserve(keys[j].size());
        for (uint64_t key : keys[j]) elements.push_back(element(db.node(unsigned(key & 0xffffffffu))));
        SubRow const& sr = m_db->getSubRow(j);
        // Each map spans its sub-row's x extent and takes the sorted elements by move.
        m_subRowMaps[j].build(sr.xl(), sr.xh(), m_bucketWidth, std::move(elements), true);
    }
}

bool SubRowNodeMap::insert(unsigned subRow, Node const& node) {
    return m_subRowMaps.at(subRow).insert(element(node));
}

bool SubRowNodeMap::erase(unsigned subRow, Node const& node) {
    return m_subRowMaps.at(subRow).erase(element(node));
}

bool SubRowNodeMap::hide(unsigned subRow, Node const& node) {
    if (!m_subRowMaps.at(subRow).hide(element(node))) return false;
    // A sub-row hidden from several times is listed once per call.
    m_unsettled.push_back(subRow);
    return true;
}

void SubRowNodeMap::settle() {
    for (unsigned j : m_unsettled) m_subRowMaps[j].settle();
    m_unsettled.clear();
}

bool SubRowNodeMap::count(unsigned subRow, Node const& node) const {
    return m_subRowMaps.at(subRow).count(element(node));
}

std::pair<unsigned, unsigned> SubRowNodeMap::queryRange(unsigned subRow, int a, int b, bool strict) const {
    return m_subRowMaps.at(subRow).queryRange(a, b, strict);
}

void SubRowNodeMap::queryRange(unsigned subRow, int a, int b, bool strict,
                               std::vector<NodeMapElement>& out) const {
    m_subRowMaps.at(subRow).copyRange(a, b, strict, out);
}

void SubRowNodeMap::queryRange(unsigned subRow, int a, int b, bool strict,
                               IntervalHashMapType& target) const {
    IntervalHashMapType const& map = m_subRowMaps.at(subRow);
    std::pair<unsigned, unsigned> r = map.queryRange(a, b, strict);
    for (unsigned i = r.first; i < r.second; ++i) target.insert(map.elements()[i]);
}

std::vector<unsigned> SubRowNodeMap::queryRange(Box<int> const& box) const {
    std::vector<unsigned> result;
    queryRange(box, result);
    return result;
}

void SubRowNodeMap::queryRange(Box<int> const& box, std::vector<unsigned>& out) const {
    out.clear();
    BinMap const& sbins = m_db->binMap(kSBin);
    if (sbins.size() == 0) return;
    std::pair<unsigned, unsigned> const rx = m_db->getBinIndexRange(kSBin, kX, box.xl(), box.xh());
    std::pair<unsigned, unsigned> const ry = m_db->getBinIndexRange(kSBin, kY, box.yl(), box.yh());
    // A member scratch list is reused so repeated queries do not reallocate.
    std::vector<unsigned>& subRows = m_subRowScratch;
    subRows.clear();
    for (unsigned iy = ry.first; iy <= ry.second; ++iy) {
        for (unsigned ix = rx.first; ix <= rx.second; ++ix) {
            // Sbins are indexed row-major: the y index times the x dimension, plus the x index.
            Bin const& sbin = sbins.getBin(iy * sbins.dimension(kX) + ix);
            for (unsigned br : sbin.binRows().elements()) subRows.push_back(m_db->getBinRow(br).subRowIndex);
        }
    }
    std::sort(subRows.begin(), subRows.end());
    // A sub-row crossing several sbins is collected once per sbin; sorting and unique leave it
    // once.
    subRows.erase(std::unique(subRows.begin(), subRows.end()), subRows.end());
    for (unsigned j : subRows) {
        SubRow const& sr = m_db->getSubRow(j);
        if (!overlap(sr.xl(), sr.xh(), box.xl(), box.xh()) || !overlap(sr.yl(), sr.yh(), box.yl(), box.yh()))
            continue;
        m_subRowMaps.at(j).forEachInRange(box.xl(), box.xh(), true, [&](NodeMapElement const& e) {
            // Drops cells whose span ends exactly at the box's left edge. A cell in several
            // sub-rows is pushed once for each, so ids can repeat.
            if (e.span.high > box.xl()) out.push_back(e.nodeId);
        });
    }
}

std::vector<unsigned> SubRowNodeMap::queryRange(int xl, int yl, int xh, int yh) const {
    return queryRange(Box<int>(xl, yl, xh, yh));
}

void SubRowNodeMap::printRange(unsigned subRow, int a, int b) const {
    IntervalHashMapType const& map = m_subRowMaps.at(subRow);
    char prefix[64];
    // The first entry is prefixed with the sub-row label, and after it the prefix becomes a comma
    // separator.
    vexaSPrint(NONE, prefix, "r%u: ", subRow);
    std::pair<unsigned, unsigned> r = map.queryRange(a, b, false);
    for (unsigned i = r.first; i < r.second; ++i) {
        NodeMapElement const& e = map.elements()[i];
        vexaPrint(NONE, "%s%u@%d", prefix, e.nodeId, e.span.low);
        vexaSPrint(NONE, prefix, ", ");
    }
    vexaPrint(NONE, "\n");
}

void SubRowNodeMap::print(unsigned subRow) const {
    PlaceDB const& db = m_db->placeDB();
    // Queries across the row bounding box, or the die when there are no rows, so the whole sub-row
    // is printed.
    Box<int> const& area = db.rows().empty() ? db.dieArea() : db.rowBbox();
    printRange(subRow, area.xl(), area.xh());
}

}  // namespace vexa
