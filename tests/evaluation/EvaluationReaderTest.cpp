// The scorer's reader and measures, called in-process on what they build.
#include <gtest/gtest.h>
#include <unistd.h>

#include "EvalFixture.h"

#define ORBIS_EVALUATION_NO_MAIN
#include "evaluation/evaluate.cpp"

using namespace evaltest;

namespace {

// Every reading rule at once: two .pl entries and a token without extension in the .aux, a duplicated name,
// pins with and without offsets, an empty net, a comment between nets, rows of different extents, stacked
// shape rectangles, and terminals that the placement to score cannot move.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write(
            "des.aux",
            "RowBasedPlacement : des.nodes des.nets des.wts first.pl des.pl des.scl des.shapes noext");
        m_dir.write(
            "des.nodes",
            "UCLA nodes 1.0\n\nNumNodes : 7\nNumTerminals : 3\n"
            "a 10 10\nb 4 10\nf 30 20 terminal\np 2 2 terminal_NI\na 99 99\nm 90 30 terminal\nc 6 10\n");
        m_dir.write("des.nets",
                    "UCLA nets 1.0\nNumNets : 3\nNumPins : 4\n\n"
                    "NetDegree : 2 n0\n  a I\n  b O : 1.5 -2\n# a comment between nets\n"
                    "NetDegree : 0 empty\nNetDegree : 2\n  a I : 3 4\n  p O\n");
        m_dir.write("des.pl",
                    "UCLA pl 1.0\n# header\n\na 1 2 : N\nb 3 4 : N\nf 100 0 : N /FIXED\np 5 5 : N /FIXED_NI\n"
                    "a 7 8 : N\nm 0 0 : N /FIXED\nc 9 9 : N\n");
        m_dir.write("des.scl", sclText({{0, 10, 0, 100}, {10, 10, 10, 80}, {20, 10, 0, 100}}));
        m_dir.write("des.shapes",
                    "shapes 1.0\n\nNumNonRectangularNodes : 2\n\n"
                    "m : 3\n  s0 0 0 90 10\n  s1 0 10 90 10\n  s2 0 20 90 10\n"
                    "f : 2\n  s0 100 0 10 10\n  s1 100 10 10 10\n");
        m_dir.write("legal.pl",
                    "a 11 12 : N\nb 13 14 : N\nf 0 0 : N /FIXED\np 0 0 : N /FIXED_NI\na 15 16 : N\n"
                    "m 50 50 : N /FIXED\nc 17 18 : N\n");
    }

    void read() {
        const std::string aux = m_dir.path("des.aux"), legal = m_dir.path("legal.pl");
        std::vector<char*> argv = {const_cast<char*>("orbis_evaluation"), const_cast<char*>(aux.c_str()),
                                   const_cast<char*>(legal.c_str()), const_cast<char*>("1")};
        ::testing::internal::CaptureStdout();
        read_bookshelf(&m_ckt, int(argv.size()), argv.data());
        m_out = ::testing::internal::GetCapturedStdout();
    }

    DesignDir m_dir;
    ckt m_ckt;
    std::string m_out;
};

TEST_F(ReaderTest, NodesAndAreas) {
    read();
    ASSERT_EQ(m_ckt.nodes.size(), 7u);
    EXPECT_EQ(m_ckt.benchmark, "des");
    EXPECT_EQ(m_ckt.nodes[1].name, "b");
    EXPECT_FALSE(m_ckt.nodes[1].terminal);
    EXPECT_TRUE(m_ckt.nodes[2].terminal && !m_ckt.nodes[2].terminal_NI);
    EXPECT_TRUE(m_ckt.nodes[3].terminal && m_ckt.nodes[3].terminal_NI);
    EXPECT_EQ(m_ckt.node_index.at("a"), 0u);
    // movable a, b, the second a and c; p (terminal_NI) counts nowhere, f and m by their shapes only
    EXPECT_DOUBLE_EQ(m_ckt.m_area, 100 + 40 + 9801 + 60);
    EXPECT_DOUBLE_EQ(m_ckt.f_area, 200 + 2700);
    EXPECT_NE(m_out.find("  .pl file       : " + m_dir.path("des.pl") + "\n"), std::string::npos);
    EXPECT_NE(m_out.find("  .shapes file    : " + m_dir.path("des.shapes") + "\n"), std::string::npos);
    // the fixed area exceeds the row area here, so no utilization is printed
    EXPECT_EQ(m_out.find("  design util    : "), std::string::npos);
}

TEST_F(ReaderTest, NetsByLine) {
    read();
    ASSERT_EQ(m_ckt.nets.size(), 3u);
    const net& n0 = m_ckt.nets[0];
    EXPECT_EQ(n0.name, "n0");
    EXPECT_EQ(n0.pin_nodes, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(n0.x_offsets, (std::vector<double>{0, 1.5}));
    EXPECT_EQ(n0.y_offsets, (std::vector<double>{0, -2}));
    EXPECT_EQ(m_ckt.nets[1].name, "empty");
    EXPECT_TRUE(m_ckt.nets[1].pin_nodes.empty());
    EXPECT_EQ(m_ckt.nets[2].name, "");
    EXPECT_EQ(m_ckt.nets[2].pin_nodes, (std::vector<unsigned>{0, 3}));
    EXPECT_EQ(m_ckt.nets[2].x_offsets, (std::vector<double>{3, 0}));
}

TEST_F(ReaderTest, PositionsFromBothPlacements) {
    read();
    const std::vector<std::pair<double, double>> expected = {
        {15, 16},   // a: both of its records land on the first node of the name
        {13, 14},   // b moved
        {100, 0},   // f: a terminal keeps the design's position
        {5, 5},     // p likewise
        {0, 0},     // the second a is never placed
        {0, 0},     // m
        {17, 18}};  // c
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_ckt.nodes[i].x, expected[i].first) << i;
        EXPECT_EQ(m_ckt.nodes[i].y, expected[i].second) << i;
    }
}

TEST_F(ReaderTest, RowsLayoutAndBlockages) {
    read();
    ASSERT_EQ(m_ckt.rows.size(), 3u);
    EXPECT_EQ(m_ckt.rows[1].end_x, 90);
    EXPECT_EQ(m_ckt.rows[1].site_orient, "N");
    EXPECT_DOUBLE_EQ(m_ckt.design_area, 2800);
    EXPECT_EQ(m_ckt.lx, 0);
    EXPECT_EQ(m_ckt.rx, 100);
    EXPECT_EQ(m_ckt.ly, 0);
    EXPECT_EQ(m_ckt.hy, 30);
    EXPECT_EQ(m_ckt.row_height, 10);
    ASSERT_EQ(m_ckt.pl_blocks.size(), 2u);
    const node& left = m_ckt.pl_blocks[0];
    const node& right = m_ckt.pl_blocks[1];
    EXPECT_EQ(left.name, "PL_BLK");
    EXPECT_TRUE(left.terminal && !left.terminal_NI);
    EXPECT_EQ(std::vector<double>({left.x, left.y, left.width, left.height}),
              std::vector<double>({0, 10, 10, 10}));
    EXPECT_EQ(std::vector<double>({right.x, right.y, right.width, right.height}),
              std::vector<double>({90, 10, 10, 10}));
}

TEST_F(ReaderTest, StackedShapesMergeButNeverTheLast) {
    read();
    ASSERT_EQ(m_ckt.shape_rects.size(), 4u);
    EXPECT_EQ(m_ckt.nodes[5].shapes, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(m_ckt.nodes[2].shapes, (std::vector<unsigned>{2, 3}));
    EXPECT_EQ(m_ckt.shape_rects[0].height, 20);  // s0 and s1 of m
    EXPECT_EQ(m_ckt.shape_rects[1].y, 20);
    EXPECT_EQ(m_ckt.shape_rects[1].height, 10);
    EXPECT_EQ(m_ckt.shape_rects[3].y, 10);  // the two of f stay apart
    EXPECT_EQ(m_ckt.shape_rects[0].name, "SHAPE");
    EXPECT_TRUE(m_ckt.shape_rects[0].terminal);
}

TEST_F(ReaderTest, WirelengthOfTheScoredPlacement) {
    read();
    ::testing::internal::CaptureStdout();
    const double hpwl = measure_HPWL(&m_ckt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // n0: (20, 21) to (16.5, 17); n2: (23, 25) to (6, 6)
    EXPECT_DOUBLE_EQ(hpwl, 3.5 + 4 + 17 + 19);
    EXPECT_EQ(out, "  HPWL              : 43.5 ( 20.5, 23 ) \n");
}

TEST_F(ReaderTest, LargestDisplacementAgainstAnotherPlacement) {
    read();
    m_dir.write(
        "init.pl",
        "UCLA pl 1.0\na 20 16 : N\nb 13 14 : N\nf 90 10 : N /FIXED\np 5 5 : N /FIXED_NI\na 15 16 : N\n"
        "m 0 0 : N /FIXED\nc 17 18 : N\n");
    ::testing::internal::CaptureStdout();
    const double disp = measure_displacement(&m_ckt, m_dir.path("init.pl").c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(disp, 20);  // the terminal f counts too
}

TEST_F(ReaderTest, DisplacementFailures) {
    read();
    m_dir.write("bad.pl", "a 0 0 : N\nzz 1 1 : N\n");
    const std::string missing = m_dir.path("none.pl");
    const std::string bad = m_dir.path("bad.pl");
    // The messages go to stdout; send it to stderr so the death test sees them.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            measure_displacement(&m_ckt, missing.c_str());
        },
        ::testing::ExitedWithCode(1), "none.pl does not exist. exiting .. \n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            measure_displacement(&m_ckt, bad.c_str());
        },
        ::testing::ExitedWithCode(1), "can't find a node zz. existing ..\n");
}

}  // namespace
