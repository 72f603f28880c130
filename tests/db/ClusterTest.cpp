/*
 * Checks cluster member records and clusters. The default member id is the all-ones unsigned
 * value. copy() carries only the offsets, or only the member and pin-offset lists of a cluster,
 * while copy construction and assignment also carry the id and node fields. The drawing extensions
 * print nothing from the base class, while the row and chain subclasses print a warning with their
 * arguments on every call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/DesignBuilder.h"
#include "vexa/db/AlgoDB.h"
#include "vexa/db/DrawPlaceExt.h"
#include "vexa/db/NodeCluster.h"

namespace vexa {
namespace {

TEST(ClusterTest, MemberInfoDefaultsAndCopies) {
    ClusterNodeInfo info;
    // A fresh member's id is the largest unsigned value, so the checks on partial copies can tell
    // that the id was left alone.
    EXPECT_EQ(info.nodeId, 4294967295u);
    EXPECT_EQ(info.offsetX, 0);
    EXPECT_EQ(info.offsetY, 0);

    info.nodeId = 7;
    info.offsetX = 3;
    info.offsetY = -2;
    ClusterNodeInfo copied(info);
    EXPECT_EQ(copied.nodeId, 7u);
    EXPECT_EQ(copied.offsetX, 3);
    EXPECT_EQ(copied.offsetY, -2);
    ClusterNodeInfo assigned;
    assigned = info;
    EXPECT_EQ(assigned.nodeId, 7u);
    EXPECT_EQ(assigned.offsetY, -2);
    // copy() alone takes the offsets only.
    ClusterNodeInfo partial;
    // Only the offsets arrive, and the id keeps that default, as the next two checks show.
    partial.copy(info);
    EXPECT_EQ(partial.nodeId, 4294967295u);
    EXPECT_EQ(partial.offsetX, 3);
}

NodeCluster makeCluster() {
    NodeCluster c;
    c.setId(100);
    c.setStatus(1);
    c.setOrient(OrientEnum::UNKNOWN);
    c.set(10, 0, 30, 10);
    c.setInitPos(Point<int>(10, 0));
    c.pins() = {4, 5};
    ClusterNodeInfo a;
    a.nodeId = 1;
    ClusterNodeInfo b;
    b.nodeId = 2;
    b.offsetX = 12;
    c.members = {a, b};
    c.pinOffsets = {Point<int>(1, 2), Point<int>(15, 3)};
    return c;
}

TEST(ClusterTest, ClusterCopiesNodePartAndLists) {
    NodeCluster empty;
    EXPECT_TRUE(empty.members.empty());
    // A fresh cluster already has room for two members, though it holds none.
    EXPECT_GE(empty.members.capacity(), 2u);
    EXPECT_TRUE(empty.pinOffsets.empty());
    EXPECT_TRUE(empty.pins().empty());

    NodeCluster c = makeCluster();
    NodeCluster copied(c);
    EXPECT_EQ(copied.id(), 100u);
    EXPECT_EQ(copied.xh(), 30);
    EXPECT_EQ(copied.pins(), (std::vector<unsigned>{4, 5}));
    ASSERT_EQ(copied.members.size(), 2u);
    EXPECT_EQ(copied.members[1].nodeId, 2u);
    EXPECT_EQ(copied.members[1].offsetX, 12);
    EXPECT_EQ(copied.pinOffsets[1].x, 15);

    NodeCluster assigned;
    assigned = c;
    EXPECT_EQ(assigned.id(), 100u);
    EXPECT_EQ(assigned.members.size(), 2u);
    EXPECT_EQ(assigned.pinOffsets.size(), 2u);

    NodeCluster& self = assigned;
    // Self-assignment through a reference must keep the id and both lists intact.
    assigned = self;
    EXPECT_EQ(assigned.id(), 100u);
    EXPECT_EQ(assigned.members.size(), 2u);
    EXPECT_EQ(assigned.pinOffsets[0].y, 2);

    // copy() leaves the node part alone.
    NodeCluster listsOnly;
    listsOnly.copy(c);
    EXPECT_EQ(listsOnly.members.size(), 2u);
    // The id stays at the all-ones default, because copy() leaves the node fields untouched.
    EXPECT_EQ(listsOnly.id(), 4294967295u);
}

TEST(DrawExtTest, ExtensionsDrawNothingAndTheSubclassesWarn) {
    test::DesignBuilder builder(1, 10);
    builder.rows(1, 10);
    AlgoDB algo(builder.finish());
    std::vector<std::vector<NodeMapElement>> rows(1);
    // The context pointer is only passed on and appears in the warning text as printed by %p.
    cairo_t* context = reinterpret_cast<cairo_t*>(0x1234);

    PlaceDrawerExt base;
    testing::internal::CaptureStdout();
    base.paintCairo(algo, context, 10, 20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    char expected[256];
    // The expected warning is built with the same %p format and the same pointers, so it matches
    // whatever form the platform prints pointers in; the height 480.5 appears as given.
    std::snprintf(
        expected, sizeof(expected),
        "(W) &db = %p, c = %p, width = 640, height = 480.5 are not used, as DRAWPLACE not enabled\n",
        static_cast<void const*>(&algo), static_cast<void*>(context));
    RowDPDrawerExt rowExt(&rows, 0, 0, Box<int>(0, 0, 10, 10));
    ChainMoveDrawerExt chainExt(nullptr, Box<int>(0, 0, 10, 10));
    for (PlaceDrawerExt const* ext :
         {static_cast<PlaceDrawerExt const*>(&rowExt), static_cast<PlaceDrawerExt const*>(&chainExt)}) {
        testing::internal::CaptureStdout();
        ext->paintCairo(algo, context, 640, 480.5);
        // Calling twice must print the warning twice, once for each call.
        ext->paintCairo(algo, context, 640, 480.5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(expected) + expected);
    }
}

}  // namespace
}  // namespace vexa
