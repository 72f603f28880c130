/*
 * Tests for the two global-move drivers, GlobalMoveWL and GlobalMoveChain. They cover the printed
 * lines of each iteration and their order, the stop after an iteration that moves under one
 * percent of the targets, the metrics records and their times, target reordering by effort, an
 * empty or absent target list, and target filtering by status and height. Each test builds a small
 * design through GlobalMoveDesign and takes its parameters from d.param, which points targetNodes
 * at d.targets. It then constructs a driver, runs it with standard output captured, and checks the
 * output, the cell positions, curIter and placeMetrics.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "vexa/globalmove/GlobalMoveChain.h"
#include "vexa/globalmove/GlobalMoveWL.h"

namespace vexa {
namespace {

using test::captured;
using test::countOf;
using test::expectInOrder;
using test::GlobalMoveDesign;

/// The wirelength driver with a kernel that claims to move every target.
class EveryTargetMoves : public GlobalMoveWL {
public:
    using GlobalMoveWL::GlobalMoveWL;
    // Reports every target as moved, so a run with a non-empty target list never falls under one
    // percent moved and goes through all numIter iterations; kernelRuns then counts the iterations
    // run.
    unsigned runKernel() override {
        ++kernelRuns;
        return unsigned(m_param.targetNodes->size());
    }
    int kernelRuns = 0;
};

/// Two rows of 50 sites: "a" far from its net's pin, which has free sites beside it; "b" without nets.
class DriverDesign : public ::testing::Test {
protected:
    void SetUp() override {
        d.builder.rows(2, 50);
        a = d.builder.cell("a", 0, 0, 20, 100);
        b = d.builder.cell("b", 100, 100, 20, 100);
        // Pins half a row up keep their place when a cell turns to the orientation of another row.
        unsigned pin = d.builder.iopin("pin", 480, 150);
        // The cell's pin sits at offset (0, 50), half a row up, so moving "a" into row 2 (y 100)
        // puts that pin at y 150, the height of the io pin.
        d.builder.net("n", {{int(a), 0, 50}, {int(pin), 0, 0}});
        d.finish();
    }
    // Copies curIter out before the driver goes out of scope, because the tests read it after the
    // run.
    std::string runDriver(std::vector<std::pair<std::string, std::string>> const& opts) {
        GlobalMoveParam p = d.param(opts);
        GlobalMoveWL move(*d.algo, p);
        std::string out = captured([&] { move.run(); });
        curIter = move.param().curIter;
        return out;
    }

    GlobalMoveDesign d;
    unsigned a = 0, b = 0;
    unsigned curIter = 0;
};

// Iteration 1 moves "a", 1 of the 2 targets; iteration 2 moves nothing and ends the loop, so the
// printed sort lines come only before iterations 1 and 2.
TEST_F(DriverDesign, IterationPrintsItsLinesInOrder) {
    std::string out = runDriver({{"algoType", "WIRELENGTH"}, {"numIter", "2"}, {"shuffleOrdering", "1"}});
    std::string const sort = "(I) sort cells by their distance to optimal regions\n";
    expectInOrder(out, {sort, "placement statistics (GlobalMove WL mode HIGH effort initial)",
                        "(I) GlobalMove WL mode HIGH effort iteration 1\n", "(I) moved 1 cells (50%, 50%)\n",
                        sort, "placement statistics (GlobalMove WL mode HIGH effort iteration 1)",
                        "(I) GlobalMove WL mode iteration 1 takes ", " seconds CPU, ", " seconds real\n",
                        "(I) GlobalMove WL mode HIGH effort iteration 2\n", "(I) moved 0 cells (0%, 0%)\n",
                        "placement statistics (GlobalMove WL mode HIGH effort iteration 2)",
                        "(I) GlobalMove WL mode iteration 2 takes ", "(I) GlobalMove WL mode takes "});
    // No reorder after the last iteration.
    EXPECT_EQ(countOf(out, sort), 2u);
    // "a" lands on the io pin's x in the upper row, which puts its pin on the io pin.
    EXPECT_EQ(d.db().node(a).xl(), 480);
    EXPECT_EQ(d.db().node(a).yl(), 100);
    // curIter is expected to stay at 1 although two iterations ran: the iteration that moved under
    // one percent is not counted, whereas a full run leaves curIter at numIter.
    EXPECT_EQ(curIter, 1u);
}

TEST_F(DriverDesign, IterationMovingFewerThanOnePercentIsTheLast) {
    GlobalMoveParam p = d.param({{"numIter", "5"}});
    // Assigned after d.param, which points targetNodes at this vector, so the driver sees only
    // "b"; "b" has no net, so iteration 1 moves 0 of 1 targets and the loop stops at once.
    d.targets = {b};
    GlobalMoveWL move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    EXPECT_NE(out.find("(I) moved 0 cells (0%, 0%)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("iteration 2"), std::string::npos) << out;
    EXPECT_EQ(move.param().curIter, 0u);
    // The placer's initial record, the move's initial record and that of iteration 1.
    ASSERT_EQ(d.algo->placeMetrics().size(), 3u);
    EXPECT_EQ(d.algo->placeMetrics().back().name, "GlobalMove WL mode HIGH effort iteration 1");
}

TEST_F(DriverDesign, NoIterationOnlyReportsTheInitialRecord) {
    GlobalMoveParam p = d.param({{"numIter", "0"}});
    EveryTargetMoves move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    // With numIter 0 the kernel never runs, and only the placer's initial record and the move's
    // initial record remain.
    EXPECT_EQ(move.kernelRuns, 0);
    EXPECT_EQ(out.find("effort iteration"), std::string::npos) << out;
    EXPECT_NE(out.find("placement statistics (GlobalMove WL mode HIGH effort initial)"), std::string::npos);
    EXPECT_NE(out.find("(I) GlobalMove WL mode takes "), std::string::npos) << out;
    ASSERT_EQ(d.algo->placeMetrics().size(), 2u);
}

TEST_F(DriverDesign, RecordsCarryTheirIterationTimes) {
    GlobalMoveParam p = d.param({{"numIter", "3"}, {"effort", "LOW"}});
    EveryTargetMoves move(*d.algo, p);
    captured([&] { move.run(); });
    EXPECT_EQ(move.kernelRuns, 3);
    EXPECT_EQ(move.param().curIter, 3u);
    auto const& history = d.algo->placeMetrics();
    // The placer's initial record, the move's initial record and one record for each of the 3
    // iterations make 5.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history[1].name, "GlobalMove WL mode LOW effort initial");
    // The initial record carries zero times, while each iteration record must carry a positive
    // wall time.
    EXPECT_EQ(history[1].cpuTimes.wall, 0);
    EXPECT_EQ(history[1].cpuTimes.user, 0);
    EXPECT_EQ(history[1].cpuTimes.system, 0);
    for (unsigned i = 1; i <= 3; ++i) {
        EXPECT_EQ(history[1 + i].name, "GlobalMove WL mode LOW effort iteration " + std::to_string(i));
        EXPECT_GT(history[1 + i].cpuTimes.wall, 0);
    }
}

// An effort name and the number of "sort cells by" lines expected over 3 iterations that all move.
struct ReorderCase {
    char const* effort;
    std::size_t reorders;
};

// Prints a case by its effort name in test output.
void PrintTo(ReorderCase const& c, std::ostream* os) {
    *os << c.effort;
}

class ReorderByEffort : public DriverDesign, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderByEffort, TargetsAreReorderedBeforeEveryIterationAtHighEfforts) {
    GlobalMoveParam p = d.param({{"numIter", "3"}, {"shuffleOrdering", "1"}, {"effort", GetParam().effort}});
    EveryTargetMoves move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    EXPECT_EQ(move.kernelRuns, 3);
    // HIGH and ULTRA sort once before each of the 3 iterations, while LOW and MEDIUM never sort,
    // even with shuffleOrdering set.
    EXPECT_EQ(countOf(out, "sort cells by"), GetParam().reorders) << out;
}

// The name lambda turns each effort string into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Efforts, ReorderByEffort,
                         ::testing::Values(ReorderCase{"LOW", 0}, ReorderCase{"MEDIUM", 0},
                                           ReorderCase{"HIGH", 3}, ReorderCase{"ULTRA", 3}),
                         [](testing::TestParamInfo<ReorderCase> const& info) { return info.param.effort; });

TEST(GlobalMoveDriver, EmptyTargetListRunsEveryIteration) {
    GlobalMoveDesign d;
    d.builder.rows(2, 50);
    d.builder.cell("a", 0, 0, 20, 100);
    d.finish();
    GlobalMoveParam p = d.param({{"numIter", "3"}});
    // Cleared after d.param, so the driver holds a pointer to an empty list; with no targets the
    // under-one-percent stop does not end the run, and all 3 iterations go through.
    d.targets.clear();
    GlobalMoveWL move(*d.algo, p);
    std::string out = captured([&] { move.run(); });
    EXPECT_NE(out.find("iteration 3\n"), std::string::npos) << out;
    EXPECT_EQ(move.param().curIter, 3u);
}

TEST(GlobalMoveDriverDeathTest, DriverWithoutATargetListStops) {
    GlobalMoveDesign d;
    d.builder.rows(2, 50);
    d.finish();
    // A default GlobalMoveParam leaves targetNodes null, and the driver's constructor asserts on
    // it; the regex matches the assertion text after the "GlobalMove:" prefix and a line number.
    GlobalMoveParam p;
    EXPECT_DEATH(
        { GlobalMoveWL move(*d.algo, p); },
        "GlobalMove:[0-9]+: .*Assertion `m_param.targetNodes != nullptr' failed: a global move needs its "
        "target list: set targetNodes before building the driver");
}

/// Four rows N, FS, N, FS, each cell far from its net's pin with free sites beside the pin: "single", "dummy"
/// (status dummy fixed), "tall" (two rows) and "tallStatus2" (two rows, status fixed though movable). Both
/// drivers filter their targets alike.
template <typename Driver>
class TargetFilter : public ::testing::Test {
protected:
    void SetUp() override {
        d.builder.rows(4, 100);
        single = d.builder.cell("single", 0, 100, 20, 100);
        dummy = d.builder.cell("dummy", 0, 300, 20, 100);
        tall = d.builder.cell("tall", 100, 0, 20, 200);
        tallStatus2 = d.builder.cell("tallStatus2", 100, 200, 20, 200);
        for (unsigned id : {single, dummy, tall, tallStatus2}) {
            int y = d.db().node(id).yl();
            // Each cell gets its own io pin at x 900, one pin height above the cell's bottom, so a
            // cell that moves shifts its x toward 900.
            unsigned pin = d.builder.iopin("pin" + std::to_string(id), 900, y + 50);
            d.builder.net("n" + std::to_string(id), {{int(id), 0, 50}, {int(pin), 0, 0}});
        }
        d.finish();
        // The statuses are set after finish, so the design and the AlgoDB are built with all four
        // cells movable.
        d.db().node(dummy).setStatus(PlaceStatusEnum::DUMMY_FIXED);
        d.db().node(tallStatus2).setStatus(PlaceStatusEnum::FIXED);
    }
    /// The cells that moved.
    std::vector<unsigned> moved(bool dummyFixedOnly, bool multiRow) {
        GlobalMoveParam p = d.param();
        p.moveDummyFixedOnly = dummyFixedOnly;
        p.moveMultiRowNodes = multiRow;
        Driver move(*d.algo, p);
        captured([&] { move.run(); });
        std::vector<unsigned> ids;
        for (unsigned id : {single, dummy, tall, tallStatus2})
            if (d.db().node(id).xl() != d.db().node(id).initPos().x) ids.push_back(id);
        return ids;
    }

    GlobalMoveDesign d;
    unsigned single = 0, dummy = 0, tall = 0, tallStatus2 = 0;
};

// Every typed test below runs once for each driver.
typedef ::testing::Types<GlobalMoveWL, GlobalMoveChain> Drivers;
TYPED_TEST_SUITE(TargetFilter, Drivers);

TYPED_TEST(TargetFilter, DummyFixedCellsAreSkipped) {
    EXPECT_EQ(this->moved(false, true), (std::vector<unsigned>{this->single, this->tall, this->tallStatus2}));
}

// Without multi-row moves, "tall" stays put, but "tallStatus2" still moves because its status is
// fixed.
TYPED_TEST(TargetFilter, WithoutMultiRowMovesOnlyStatusFixedOnesOfThemMove) {
    EXPECT_EQ(this->moved(false, false), (std::vector<unsigned>{this->single, this->tallStatus2}));
}

TYPED_TEST(TargetFilter, DummyFixedOnlyMovesNothingElse) {
    EXPECT_EQ(this->moved(true, true), std::vector<unsigned>{this->dummy});
}

// The second argument adds "moved"; "dummy fixed" or "multi-row" names the reason a cell is
// skipped, and an id past the last node throws std::out_of_range.
TYPED_TEST(TargetFilter, PrintInfoNamesTheStatus) {
    GlobalMoveParam p = this->d.param();
    TypeParam move(*this->d.algo, p);
    EXPECT_EQ(captured([&] { move.printInfo(this->single, true); }),
              "(D) node 0 @ ( 0 , 100 )  moved initPos (0, 100)\n");
    EXPECT_EQ(captured([&] { move.printInfo(this->dummy, false); }),
              "(D) node 1 @ ( 0 , 300 ) dummy fixed  initPos (0, 300)\n");
    EXPECT_EQ(captured([&] { move.printInfo(this->tall, false); }),
              "(D) node 2 @ ( 100 , 0 ) multi-row  initPos (100, 0)\n");
    EXPECT_EQ(captured([&] { move.printInfo(this->tallStatus2, true); }),
              "(D) node 3 @ ( 100 , 200 )  moved initPos (100, 200)\n");
    EXPECT_THROW(move.printInfo(99, false), std::out_of_range);
}

}  // namespace
}  // namespace vexa
