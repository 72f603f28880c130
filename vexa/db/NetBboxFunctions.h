#ifndef VEXA_DB_NETBBOXFUNCTIONS_H
#define VEXA_DB_NETBBOXFUNCTIONS_H

#include "vexa/platform/Geometry.h"
#include "vexa/platform/Records.h"

namespace vexa {

class AlgoDB;

/// Which nodes a net box leaves out. Passed by reference and never deleted through the base, so no virtual
/// destructor.
class IgnoreFunction {
public:
    /// True when the pins of that node are to be left out.
    virtual bool operator()(unsigned nodeId) const = 0;
};

/// Leaves out one node; the all-ones id matches no node.
class IgnoreSingleNode : public IgnoreFunction {
public:
    explicit IgnoreSingleNode(unsigned nodeId = 4294967295u) : m_nodeId(nodeId) {}
    bool operator()(unsigned nodeId) const override { return nodeId == m_nodeId; }
    unsigned nodeId() const { return m_nodeId; }

private:
    unsigned m_nodeId;
};

/// Leaves out two nodes.
class IgnoreTwoNodes : public IgnoreFunction {
public:
    IgnoreTwoNodes(unsigned nodeId1, unsigned nodeId2) : m_nodeId1(nodeId1), m_nodeId2(nodeId2) {}
    bool operator()(unsigned nodeId) const override { return nodeId == m_nodeId1 || nodeId == m_nodeId2; }
    unsigned nodeId1() const { return m_nodeId1; }
    unsigned nodeId2() const { return m_nodeId2; }

private:
    unsigned m_nodeId1;
    unsigned m_nodeId2;
};

/// Where a pin lies relative to its node's lower-left corner; subclasses may place a node's pins elsewhere
/// (for example inside a cluster), using the node and the pin's position in the node's pin list.
class PinOffsetFunction {
public:
    virtual Point<int> operator()(Pin const& pin, Node const& node, unsigned pinIndex) const {
        (void)node;
        (void)pinIndex;
        return pin.offset();
    }
};

/// How the box of a net without a node's pins is obtained.
class RecomputeNetBbox {
public:
    explicit RecomputeNetBbox(AlgoDB const& algoDB) : m_algoDB(&algoDB) {}
    /// With cached false the box is computed afresh; with cached true the cached box is kept unless the pin
    /// lies on its border.
    virtual Box<int> operator()(Node const& node, Net const& net, Pin const& pin, bool cached) const;
    AlgoDB const& algoDB() const { return *m_algoDB; }

protected:
    AlgoDB const* m_algoDB;
};

/// True when p lies on the border of the box.
template <typename T>
inline bool onBoundary(Box<T> const& box, Point<T> const& p) {
    return ((p.x == box.xl() || p.x == box.xh()) && box.yl() <= p.y && p.y <= box.yh()) ||
           ((p.y == box.yl() || p.y == box.yh()) && box.xl() <= p.x && p.x <= box.xh());
}

inline bool onBoxBorder(Box<int> const& box, Point<int> const& p) {
    return onBoundary(box, p);
}

}  // namespace vexa

#endif
