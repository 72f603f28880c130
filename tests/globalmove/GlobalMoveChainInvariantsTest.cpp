// The chain global move over generated designs and ibm01_isu, checked against fresh recomputations when the
// chains of an iteration are complete and again after the undo: net boxes, bin demand, sub-row index,
// legality site by site, displacement; and the kept chains' scores against the real change of wirelength.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveChain.h"

namespace vexa {
namespace {

using test::captured;
using test::DesignCase;

/// The chain driver, checked before the undo of each iteration and after it; with keepNone every chain is
/// undone.
class CheckedGlobalMoveChain : public GlobalMoveChain {
public:
    using GlobalMoveChain::GlobalMoveChain;

    std::size_t computeKeptPrefix() const override {
        std::size_t const kept = keepNone ? 0 : GlobalMoveChain::computeKeptPrefix();
        const_cast<CheckedGlobalMoveChain*>(this)->beforeUndo(kept);
        return kept;
    }
    void set(bool init) override {
        if (!init) afterUndo();
        GlobalMoveChain::set(init);
        start = test::plainHpwl(m_db.placeDB());
    }

    bool keepNone = false;
    unsigned checks = 0;
    unsigned inStepChecks = 0;  ///< iterations whose demand the undo kept in step
    int64_t start = 0;
    std::vector<int64_t> keptScores, realChanges;  ///< per iteration
    std::size_t entries = 0, keptEntries = 0;

private:
    void beforeUndo(std::size_t kept) {
        PlaceDB const& db = m_db.placeDB();
        // Every chain is closed and left no overlap; every structure follows the cells.
        EXPECT_TRUE(m_moveCell.pool().empty());
        for (ScoreBoardEntry const& e : m_moveCell.scoreBoard()) EXPECT_FALSE(e.open());
        EXPECT_EQ(test::countStaleNetBoxes(db), 0u);
        EXPECT_EQ(test::countStaleBinDemand(m_db), 0u);
        EXPECT_EQ(test::countStaleSubRowIndexes(m_moveCell.subRowNodeMap(), m_db), 0u);
        EXPECT_EQ(test::countSiteConflicts(db), 0u);
        // The rule of the effort, recomputed from the scores.
        std::vector<ScoreBoardEntry> const& board = m_moveCell.scoreBoard();
        int64_t sum = 0;
        for (std::size_t e = 0; e < kept; ++e) sum += board[e].deltaHPWL;
        int const effort = int(m_param.effort.value());
        if (!keepNone) {
            if (effort == 1 || effort == 2) {
                EXPECT_EQ(kept, board.size());
            } else if (kept > 1) {
                double const tolerance =
                    effort == 8 ? 0.005 * double(m_db.placeMetrics().back().hpwlFast) : 0.0;
                EXPECT_TRUE(sum < 0 || double(sum) < tolerance) << sum;
            }
        }
        keptScores.push_back(sum);
        entries += board.size();
        keptEntries += kept;
    }
    void afterUndo() {
        ++checks;
        PlaceDB const& db = m_db.placeDB();
        EXPECT_EQ(test::countStaleNetBoxes(db), 0u);
        // Demand and index that the undo kept in step are not rebuilt: they must be fresh already.
        if (m_moveCell.demandInStep()) {
            ++inStepChecks;
            EXPECT_EQ(test::countStaleBinDemand(m_db), 0u);
        }
        if (m_moveCell.indexInStep()) {
            EXPECT_EQ(test::countStaleSubRowIndexes(m_moveCell.subRowNodeMap(), m_db), 0u);
        }
        EXPECT_EQ(test::countSiteConflicts(db), 0u);
        EXPECT_TRUE(m_db.checkLegalPlacement(true, false, false));
        EXPECT_LE(test::maxDisplacement(db), db.maxDisplace());
        realChanges.push_back(test::plainHpwl(db) - start);
    }
};

struct ChainCase {
    DesignCase design;
    char const* effort;
    char const* variant;  ///< "", "Clusters" or "KeepNone"
};

void PrintTo(ChainCase const& c, std::ostream* os) {
    *os << c.design.name << " " << c.effort << " " << c.variant;
}

class ChainInvariants : public ::testing::TestWithParam<ChainCase> {
protected:
    static void SetUpTestSuite() { s_dir.reset(new test::TempDir); }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<test::TempDir> s_dir;
};

std::unique_ptr<test::TempDir> ChainInvariants::s_dir;

TEST_P(ChainInvariants, LegalStaysLegalAndEveryCacheMatchesAFreshOne) {
    ChainCase const& c = GetParam();
    std::string const variant = c.variant;
    PlaceDB db;
    if (test::loadDesign(c.design, GENDESIGN_BIN, s_dir->path(), db).empty())
        GTEST_SKIP() << test::missingBenchmark("ibm01_isu/ibm01.aux");
    AlgoDB algo(db);
    test::setUpAlgoDB(algo);
    ASSERT_EQ(test::countSiteConflicts(db), 0u);
    std::vector<unsigned> targets = db.movableNodeIds();
    test::PlacementSnapshot const before(db);

    GlobalMoveParam p;
    ASSERT_TRUE(p.set("effort", c.effort));
    ASSERT_TRUE(p.set("numIter", variant == "Clusters" ? "3" : "2"));
    p.enableClustering = variant == "Clusters" ? 1 : 0;
    p.targetNodes = &targets;
    CheckedGlobalMoveChain move(algo, p);
    move.keepNone = variant == "KeepNone";
    std::string out = captured([&] { move.run(); });
    ASSERT_GE(move.checks, 1u) << out;
    if (std::string(c.effort) == "LOW" || std::string(c.effort) == "MEDIUM") {
        EXPECT_EQ(move.inStepChecks, move.checks) << "nothing is undone, so nothing is rebuilt";
    }
    ASSERT_EQ(move.realChanges.size(), move.keptScores.size());

    if (move.keepNone) {
        EXPECT_EQ(before.countChanged(db), 0u) << "every chain undone leaves every node as it was";
        EXPECT_EQ(move.checks, 1u) << "nothing moved, so the first iteration is the last";
        return;
    }
    if (variant == "Clusters") {
        EXPECT_NE(out.find("(I) create "), std::string::npos) << out;
        for (unsigned i = 0; i < db.numNodes(); ++i) EXPECT_EQ(db.node(i).id(), i);
        for (Pin const& pin : db.pins()) EXPECT_LT(pin.nodeId(), db.numNodes());
        std::vector<unsigned> sorted = targets;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(sorted == db.movableNodeIds()) << "the targets are reordered, never replaced";
    }
    // How far the kept chains' scores lie from the real change, per iteration.
    for (std::size_t i = 0; i < move.keptScores.size(); ++i)
        RecordProperty(
            "iteration" + std::to_string(i + 1),
            std::to_string(move.keptScores[i]) + " scored, " + std::to_string(move.realChanges[i]) + " real");
    RecordProperty("chains",
                   std::to_string(move.keptEntries) + " of " + std::to_string(move.entries) + " kept");
}

DesignCase const kDesigns[] = {
    {"SingleRowWithMacros", "--cells 1500 --macros 4 --util 0.7 --seed 3", 0},
    {"MultiRowWithMacros", "--cells 1500 --macros 4 --multirow 0.05 --util 0.8 --seed 7", 0},
    {"MultiRowShortMoves", "--cells 1000 --macros 2 --multirow 0.1 --util 0.6 --seed 11", 400},
    {"Ibm01Isu", nullptr, 0},
};

std::vector<ChainCase> allCases() {
    std::vector<ChainCase> cases;
    for (DesignCase const& d : kDesigns) {
        for (char const* effort : {"LOW", "MEDIUM", "HIGH", "ULTRA"}) cases.push_back({d, effort, ""});
        cases.push_back({d, "HIGH", "KeepNone"});
        if (d.gendesign) cases.push_back({d, "HIGH", "Clusters"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Designs, ChainInvariants, ::testing::ValuesIn(allCases()),
                         [](testing::TestParamInfo<ChainCase> const& info) {
                             return test::caseName(std::string(info.param.design.name) + "_" +
                                                   info.param.effort + info.param.variant);
                         });

}  // namespace
}  // namespace vexa
