/*
 * Plain records that the placement database keeps in vectors and links by index: a node holds its
 * pins' ids, a pin its node's and net's ids, and a net its pins' ids. A pin's position is its
 * node's lower-left corner plus its offset, so moving the node's box moves its pins. Ids start at
 * 4294967295, the database's value for none, until they are set.
 */
#ifndef VEXA_PLATFORM_RECORDS_H
#define VEXA_PLATFORM_RECORDS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vexa/platform/Enums.h"
#include "vexa/platform/Geometry.h"

namespace vexa {

/// A cell, macro or I/O pin: its box is the current position and size.
class Node : public Box<int> {
public:
    Node() = default;
    Node(Node const&) = default;
    Node(Node&&) = default;
    Node& operator=(Node const&) = default;
    Node& operator=(Node&&) = default;

    unsigned id() const { return m_id; }
    void setId(unsigned v) { m_id = v; }
    // The position the input gave; region assignment ranks bin rows by their distance from it.
    Point<int> const& initPos() const { return m_initPos; }
    void setInitPos(Point<int> const& p) { m_initPos = p; }
    uint8_t status() const { return m_status; }
    void setStatus(uint8_t v) { m_status = v; }
    // Set by the database's deriveMultiRowAttr during finalize.
    uint8_t multiRowAttr() const { return m_multiRowAttr; }
    void setMultiRowAttr(uint8_t v) { m_multiRowAttr = v; }
    int8_t orient() const { return m_orient; }
    void setOrient(int8_t v) { m_orient = v; }
    std::vector<unsigned> const& pins() const { return m_pins; }
    // Ids into the database's pin vector, not pin records.
    std::vector<unsigned>& pins() { return m_pins; }

private:
    // Stays 4294967295 until setId; the database indexes its node vectors with it, as nodeName and
    // isIOPin do.
    unsigned m_id = 4294967295u;
    Point<int> m_initPos;
    // New nodes start placed; status holds a PlaceStatusEnum value as a raw byte.
    uint8_t m_status = PlaceStatusEnum::PLACED;
    uint8_t m_multiRowAttr = 0;
    int8_t m_orient = OrientEnum::N;
    std::vector<unsigned> m_pins;
};

enum class PinDirection : uint8_t { INPUT = 0, OUTPUT = 1 };

class Pin {
public:
    Pin() = default;
    Pin(unsigned id, unsigned nodeId, unsigned netId, Point<int> offset, PinDirection dir)
        : m_id(id), m_nodeId(nodeId), m_netId(netId), m_offset(offset), m_direction(dir) {}

    unsigned id() const { return m_id; }
    unsigned nodeId() const { return m_nodeId; }
    unsigned netId() const { return m_netId; }
    /// From the node's lower-left corner, in the node's current orientation.
    Point<int> const& offset() const { return m_offset; }
    // Writable: pinPos adds this offset to the node's lower-left corner, so rewriting it moves the
    // pin within the node.
    Point<int>& offset() { return m_offset; }
    PinDirection direction() const { return m_direction; }

private:
    unsigned m_id = 4294967295u;
    // Index of the owning node in the database's node vector; pinPos reads that node's box.
    unsigned m_nodeId = 4294967295u;
    unsigned m_netId = 4294967295u;
    Point<int> m_offset;
    PinDirection m_direction = PinDirection::INPUT;
};

class Net {
public:
    Net() = default;
    explicit Net(unsigned id) : m_id(id) {}
    unsigned id() const { return m_id; }
    /// Cached box of the pins; the algorithm database keeps it current.
    Box<int> const& bbox() const { return m_bbox; }
    // Writable so the cached box can be refreshed in place; nothing here recomputes it from the
    // pins.
    Box<int>& bbox() { return m_bbox; }
    std::vector<unsigned> const& pins() const { return m_pins; }
    std::vector<unsigned>& pins() { return m_pins; }

private:
    unsigned m_id = 4294967295u;
    Box<int> m_bbox;
    std::vector<unsigned> m_pins;
};

class Row : public Box<int> {
public:
    Row() = default;
    Row(unsigned index, Box<int> const& box, Orient orient, int stepX, int stepY,
        std::string name = std::string(), std::string siteName = std::string())
        : Box<int>(box),
          m_index(index),
          m_name(std::move(name)),
          m_siteName(std::move(siteName)),
          m_orient(orient),
          m_stepX(stepX),
          m_stepY(stepY) {}

    unsigned index() const { return m_index; }
    void setIndex(unsigned v) { m_index = v; }
    std::string const& name() const { return m_name; }
    std::string const& siteName() const { return m_siteName; }
    Orient const& orient() const { return m_orient; }
    int stepX() const { return m_stepX; }
    int stepY() const { return m_stepY; }

private:
    // The row's place in the database's row list, which follows the order the rows were added.
    unsigned m_index = 0;
    std::string m_name;
    std::string m_siteName;
    Orient m_orient;
    int m_stepX = 0;
    int m_stepY = 0;
};

struct NodeProperty {
    std::string name;
    unsigned macroId = 4294967295u;  ///< none
};

/// A macro: its obstruction boxes per layer, relative to the node's lower-left corner.
struct Macro {
    std::string name;
    std::map<std::string, std::vector<Box<int>>> obs;
};

}  // namespace vexa

#endif
