#ifndef VEXA_DB_NODECLUSTER_H
#define VEXA_DB_NODECLUSTER_H

#include <vector>

#include "vexa/platform/Geometry.h"
#include "vexa/platform/Records.h"

namespace vexa {

/// One member cell of a cluster, with its lower-left offset from the cluster's.
class ClusterNodeInfo {
public:
    ClusterNodeInfo() = default;
    ClusterNodeInfo(ClusterNodeInfo const& rhs) : nodeId(rhs.nodeId) { copy(rhs); }
    ClusterNodeInfo& operator=(ClusterNodeInfo const& rhs) {
        if (this != &rhs) {
            nodeId = rhs.nodeId;
            copy(rhs);
        }
        return *this;
    }
    /// The offsets only; the copy constructor and assignment take the node id themselves.
    void copy(ClusterNodeInfo const& rhs) {
        offsetX = rhs.offsetX;
        offsetY = rhs.offsetY;
    }

    unsigned nodeId = 4294967295u;
    int offsetX = 0;
    int offsetY = 0;
};

/// A few abutting cells that the chain engine moves as one node; its id is at or above the node count.
class NodeCluster : public Node {
public:
    NodeCluster() : Node() { members.reserve(2); }
    NodeCluster(NodeCluster const& rhs) : Node(rhs) { copy(rhs); }
    NodeCluster& operator=(NodeCluster const& rhs) {
        if (this != &rhs) {
            Node::operator=(rhs);
            copy(rhs);
        }
        return *this;
    }
    /// The member and pin-offset lists; not the node part.
    void copy(NodeCluster const& rhs) {
        members = rhs.members;
        pinOffsets = rhs.pinOffsets;
    }

    std::vector<ClusterNodeInfo> members;
    /// One per pin of the node part: the pin's position minus the cluster's lower-left corner.
    std::vector<Point<int>> pinOffsets;
};

}  // namespace vexa

#endif
