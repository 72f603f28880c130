// A wirelength global move over generated designs and ibm01_isu, checked after every iteration against fresh
// recomputations: net boxes, bin demand, site counts, legality site by site, displacement and wirelength.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/globalmove/GlobalMoveFixture.h"
#include "tests/support/CaseName.h"
#include "vexa/globalmove/GlobalMoveWL.h"

namespace vexa {
namespace {

using test::captured;

/// The wirelength driver, checked after each iteration's moves, before the refresh that would hide a stale
/// structure.
class CheckedGlobalMoveWL : public GlobalMoveWL {
public:
    using GlobalMoveWL::GlobalMoveWL;

    void set(bool init) override {
        if (!init) check();
        GlobalMoveWL::set(init);
    }

    std::vector<int64_t> hpwls;  ///< after each iteration, from the pins
    unsigned checks = 0;

private:
    void check() {
        ++checks;
        PlaceDB const& db = m_db.placeDB();
        m_db.checkNetBbox();
        EXPECT_EQ(test::countStaleNetBoxes(db), 0u);
        m_db.checkBinDemand(kBin);
        m_db.checkBinDemand(kSBin);
        GlobalMoveParam param(m_param);
        GlobalMoveCellWL fresh(m_db, param);
        fresh.setSiteCellCount();
        EXPECT_TRUE(fresh.siteCellCount() == m_moveCell.siteCellCount());
        EXPECT_EQ(test::countSiteConflicts(db), 0u);
        // Runs inside the captured run: its report goes with the run's output.
        EXPECT_TRUE(m_db.checkLegalPlacement(true, false, false));
        EXPECT_LE(test::maxDisplacement(db), db.maxDisplace());
        hpwls.push_back(test::plainHpwl(db));
    }
};

using test::DesignCase;

struct InvariantCase {
    DesignCase design;
    char const* effort;
};

void PrintTo(InvariantCase const& c, std::ostream* os) {
    *os << c.design.name << " " << c.effort;
}

/// Generated designs are written once for the suite.
class GlobalMoveInvariants : public ::testing::TestWithParam<InvariantCase> {
protected:
    static void SetUpTestSuite() { s_dir.reset(new test::TempDir); }
    static void TearDownTestSuite() { s_dir.reset(); }
    std::string load(DesignCase const& c, PlaceDB& db) {
        return test::loadDesign(c, GENDESIGN_BIN, s_dir->path(), db);
    }

    static std::unique_ptr<test::TempDir> s_dir;
};

std::unique_ptr<test::TempDir> GlobalMoveInvariants::s_dir;

TEST_P(GlobalMoveInvariants, LegalStaysLegalAndEveryCacheMatchesAFreshOne) {
    InvariantCase const& c = GetParam();
    PlaceDB db;
    if (load(c.design, db).empty()) GTEST_SKIP() << test::missingBenchmark("ibm01_isu/ibm01.aux");
    AlgoDB algo(db);
    test::setUpAlgoDB(algo);
    ASSERT_EQ(test::countSiteConflicts(db), 0u);
    std::vector<unsigned> targets = db.movableNodeIds();
    int64_t const before = test::plainHpwl(db);

    if (std::string(c.effort) == "MEDIUM") {
        // Cells still at their initial places never leave the box around them: move them off it first.
        GlobalMoveParam high;
        high.set("effort", "HIGH");
        high.targetNodes = &targets;
        GlobalMoveWL away(algo, high);
        captured([&] { away.run(); });
    }

    GlobalMoveParam p;
    ASSERT_TRUE(p.set("effort", c.effort));
    ASSERT_TRUE(p.set("numIter", "3"));
    p.targetNodes = &targets;
    CheckedGlobalMoveWL move(algo, p);
    std::string out = captured([&] { move.run(); });
    ASSERT_GE(move.checks, 1u) << out;
    EXPECT_EQ(move.hpwls.size(), move.checks);

    // Each iteration's wirelength, by the placement's own report and from the pins, is not above the one
    // before.
    auto const& history = algo.placeMetrics();
    std::size_t first = history.size() - move.checks - 1;
    for (std::size_t i = first + 1; i < history.size(); ++i)
        EXPECT_LE(history[i].hpwlSlow, history[i - 1].hpwlSlow) << history[i].name;
    int64_t previous = before;
    for (int64_t h : move.hpwls) {
        EXPECT_LE(h, previous);
        previous = h;
    }
    if (std::string(c.effort) == "HIGH" || std::string(c.effort) == "LOW") {
        EXPECT_LT(previous, before);
    }
}

DesignCase const kDesigns[] = {
    {"SingleRowWithMacros", "--cells 3000 --macros 4 --util 0.7 --seed 3", 0},
    {"MultiRowWithMacros", "--cells 3000 --macros 4 --multirow 0.05 --util 0.8 --seed 7", 0},
    {"MultiRowShortMoves", "--cells 2000 --macros 2 --multirow 0.1 --util 0.6 --seed 11", 400},
    {"Ibm01Isu", nullptr, 0},
};

std::vector<InvariantCase> allCases() {
    std::vector<InvariantCase> cases;
    for (DesignCase const& d : kDesigns)
        for (char const* effort : {"LOW", "MEDIUM", "HIGH", "ULTRA"}) cases.push_back({d, effort});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Designs, GlobalMoveInvariants, ::testing::ValuesIn(allCases()),
                         [](testing::TestParamInfo<InvariantCase> const& info) {
                             return test::caseName(std::string(info.param.design.name) + "_" +
                                                   info.param.effort);
                         });

}  // namespace
}  // namespace vexa
