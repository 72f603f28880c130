#ifndef VEXA_DB_NODEMAPELEMENT_H
#define VEXA_DB_NODEMAPELEMENT_H

#include "vexa/platform/Geometry.h"

namespace vexa {

/// One entry of a row or sub-row cell list: the node, its initial x and the x interval it occupies there.
class NodeMapElement {
public:
    NodeMapElement() = default;
    NodeMapElement(unsigned id, int initX, Interval<int> const& span)
        : nodeId(id), initX(initX), span(span) {}
    NodeMapElement(NodeMapElement const& rhs) {
        span = Interval<int>();
        copy(rhs);
    }
    NodeMapElement& operator=(NodeMapElement const& rhs) {
        if (this != &rhs) copy(rhs);
        return *this;
    }
    void copy(NodeMapElement const& rhs) {
        nodeId = rhs.nodeId;
        initX = rhs.initX;
        span = rhs.span;
    }
    void print() const;

    unsigned nodeId = 4294967295u;
    int initX = 0;
    Interval<int> span;
};

}  // namespace vexa

#endif
