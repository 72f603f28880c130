/*
 * Tests the flow parser, which reads a text into one parameter record per step: RowPlace,
 * RegionAssign or GlobalMove. Step names and name=value options are split by ':' or ','. Each
 * option goes to the record of the most recent step name, and the flow's string form lists the
 * step names, each followed by ':'. The cases pin down record defaults, how each value text
 * converts, which fields count as set, how copies behave, and which malformed items stop the
 * program through an assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brindle/solvers/Utils.h"
#include "tests/support/CaseName.h"
#include "vexa/db/AlgoActions.h"

namespace vexa {
namespace {

RowPlaceParam const& rowPlace(AlgoActions const& flow, std::size_t i) {
    // dynamic_cast to a reference throws std::bad_cast when the record at i is of another kind,
    // and at() throws for a missing index, so a wrong step order fails the test instead of reading
    // the wrong fields; the two helpers below work the same way.
    return dynamic_cast<RowPlaceParam const&>(*flow.algoParams().at(i));
}
GlobalMoveParam const& globalMove(AlgoActions const& flow, std::size_t i) {
    return dynamic_cast<GlobalMoveParam const&>(*flow.algoParams().at(i));
}
RegionAssignParam const& regionAssign(AlgoActions const& flow, std::size_t i) {
    return dynamic_cast<RegionAssignParam const&>(*flow.algoParams().at(i));
}

TEST(FlowTest, DefaultsOfTheThreeRecords) {
    // The fresh records below give every default the parsing tests rely on, such as 2 for numRows
    // when no option names it.
    RowPlaceParam rp;
    EXPECT_EQ(rp.algo(), "RowPlace");
    EXPECT_EQ(rp.numRows, 2);
    EXPECT_EQ(rp.numThreads, 1);
    EXPECT_EQ(rp.solverType.value(), 6);
    EXPECT_EQ(rp.minCostFlowSolver.value(), 0);
    EXPECT_FALSE(rp.considerBinDensity);
    EXPECT_FALSE(rp.considerSBinDensity);
    EXPECT_EQ(rp.densityThresholdRatio, 1.0);
    EXPECT_EQ(rp.multiRowMovableStrategy, 0);
    EXPECT_EQ(rp.maxDispSites, 8);
    EXPECT_EQ(rp.ignoreNetSize, 1000);

    RegionAssignParam ra;
    EXPECT_EQ(ra.algo(), "RegionAssign");
    EXPECT_EQ(ra.width, 2147483647);
    EXPECT_EQ(ra.height, 2147483647);
    EXPECT_EQ(ra.solverType.value(), 0);
    EXPECT_EQ(ra.maxNumBinRows, 4294967295u);

    GlobalMoveParam gm;
    EXPECT_EQ(gm.algo(), "GlobalMove");
    EXPECT_EQ(gm.algoType.value(), 1);
    EXPECT_EQ(gm.numIter, 1u);
    EXPECT_EQ(gm.curIter, 0u);
    EXPECT_EQ(gm.targetNodes, nullptr);
    EXPECT_FALSE(gm.moveDummyFixedOnly);
    EXPECT_TRUE(gm.moveMultiRowNodes);
    EXPECT_EQ(gm.effort.value(), 4);
    EXPECT_EQ(gm.maxChainLength, 2000u);
    EXPECT_EQ(gm.maxNodeMoveCount, 2);
    EXPECT_EQ(gm.chainPinDensity, 1);
    EXPECT_EQ(gm.maxRegionCandidates, 255);
    EXPECT_EQ(gm.kickOutCountPins, 1);
    EXPECT_EQ(gm.maxRowCandidateUpdates, 255);
    EXPECT_TRUE(gm.estimatePinDensity);
    EXPECT_EQ(gm.useBinDensity, 1);
    EXPECT_EQ(gm.useSBinDensity, 1);
    EXPECT_EQ(gm.enableClustering, 0);
    EXPECT_EQ(gm.shuffleOrdering, 0);
    EXPECT_EQ(gm.multiRowInOneBin, 0);
}

// Flow texts and the steps they read into: the step names in order (the flow's text form).
struct StepsCase {
    // The text handed to read() and the expected string form of the flow.
    char const* text;
    char const* steps;
};

// Google Test uses PrintTo to show a parameter in failure messages, so a failing case shows its
// flow text.
void PrintTo(StepsCase const& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class FlowStepsTest : public ::testing::TestWithParam<StepsCase> {};

TEST_P(FlowStepsTest, ReadsTheSteps) {
    AlgoActions flow;
    flow.read(GetParam().text);
    EXPECT_EQ(std::string(flow), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FlowStepsTest,
    ::testing::Values(StepsCase{"", ""}, StepsCase{":,:,,::", ""}, StepsCase{",", ""},
                      StepsCase{"RowPlace", "RowPlace:"}, StepsCase{"RowPlace::", "RowPlace:"},
                      StepsCase{"RowPlace:x", "RowPlace:"},
                      StepsCase{"RowPlace:x:GlobalMove", "RowPlace:GlobalMove:"},
                      StepsCase{"RegionAssign,RowPlace,GlobalMove", "RegionAssign:RowPlace:GlobalMove:"},
                      StepsCase{"RowPlace,numRows=3:GlobalMove,numIter=5", "RowPlace:GlobalMove:"}),
    [](::testing::TestParamInfo<StepsCase> const& info) {
        return test::caseName(info.index, info.param.text);
    });

TEST(FlowTest, OptionsGoToTheRecordNamedLast) {
    AlgoActions flow;
    // Options follow the step they belong to and fill only that record.
    flow.read("RowPlace,numRows=3,considerBinDensity=TRUE:GlobalMove,numIter=5");
    ASSERT_EQ(flow.size(), 2u);
    EXPECT_EQ(rowPlace(flow, 0).numRows, 3);
    EXPECT_TRUE(rowPlace(flow, 0).considerBinDensity);
    // optionSet is true only for names actually given, not for fields still holding their
    // defaults.
    EXPECT_TRUE(rowPlace(flow, 0).optionSet("numRows"));
    EXPECT_FALSE(rowPlace(flow, 0).optionSet("numThreads"));
    EXPECT_EQ(globalMove(flow, 1).numIter, 5u);
    EXPECT_FALSE(globalMove(flow, 1).optionSet("numRows"));

    AlgoActions acrossColon;
    // An option after ':' still belongs to the step named before it.
    acrossColon.read("RowPlace:numRows=3");
    EXPECT_EQ(rowPlace(acrossColon, 0).numRows, 3);

    AlgoActions emptyItems;
    // Empty items between commas are skipped, and only one record is made.
    emptyItems.read("RowPlace,,numRows=3,");
    ASSERT_EQ(emptyItems.size(), 1u);
    EXPECT_EQ(rowPlace(emptyItems, 0).numRows, 3);

    AlgoActions defaults;
    defaults.read("RowPlace");
    EXPECT_FALSE(rowPlace(defaults, 0).optionSet("numRows"));
    EXPECT_EQ(rowPlace(defaults, 0).numRows, 2);
}

// One option on a fresh record of its kind, and what the field holds afterwards.
struct ValueCase {
    char const* text;
    char const* field;
    double expected;
};

// Returns every field as a double, so one expected column serves ints, bools and enumerations; an
// unknown field records a failure and returns a value no case expects.
double fieldValue(AlgoActions const& flow, std::string const& field) {
    AlgoParam const& p = *flow.algoParams().at(0);
    if (p.algo() == "RowPlace") {
        RowPlaceParam const& r = dynamic_cast<RowPlaceParam const&>(p);
        if (field == "numRows") return r.numRows;
        if (field == "numThreads") return r.numThreads;
        if (field == "solverType") return r.solverType.value();
        if (field == "minCostFlowSolver") return r.minCostFlowSolver.value();
        if (field == "considerBinDensity") return r.considerBinDensity;
        if (field == "considerSBinDensity") return r.considerSBinDensity;
        if (field == "densityThresholdRatio") return r.densityThresholdRatio;
        if (field == "multiRowMovableStrategy") return r.multiRowMovableStrategy;
        if (field == "maxDispSites") return r.maxDispSites;
        if (field == "ignoreNetSize") return r.ignoreNetSize;
    } else if (p.algo() == "RegionAssign") {
        RegionAssignParam const& r = dynamic_cast<RegionAssignParam const&>(p);
        if (field == "width") return r.width;
        if (field == "height") return r.height;
        if (field == "solverType") return r.solverType.value();
        if (field == "maxNumBinRows") return r.maxNumBinRows;
    } else {
        GlobalMoveParam const& g = dynamic_cast<GlobalMoveParam const&>(p);
        if (field == "algoType") return g.algoType.value();
        if (field == "numIter") return g.numIter;
        if (field == "effort") return g.effort.value();
        if (field == "estimatePinDensity") return g.estimatePinDensity;
        if (field == "shuffleOrdering") return g.shuffleOrdering;
    }
    ADD_FAILURE() << "no field " << field;
    return -12345;
}

void PrintTo(ValueCase const& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class FlowValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FlowValueTest, ConvertsTheValueText) {
    AlgoActions flow;
    flow.read(GetParam().text);
    EXPECT_EQ(fieldValue(flow, GetParam().field), GetParam().expected) << GetParam().text;
    // The field counts as set even when its text converted to 0, as with abc or an empty value.
    EXPECT_TRUE(flow.algoParams().at(0)->optionSet(GetParam().field));
}

INSTANTIATE_TEST_SUITE_P(
    Values, FlowValueTest,
    ::testing::Values(
        ValueCase{"RowPlace,numRows=3=4", "numRows", 3}, ValueCase{"RowPlace,numRows=abc", "numRows", 0},
        ValueCase{"RowPlace,numRows=", "numRows", 0}, ValueCase{"RowPlace,numRows= -7", "numRows", -7},
        ValueCase{"RowPlace,numThreads=4", "numThreads", 4},
        ValueCase{"RowPlace,considerBinDensity=1", "considerBinDensity", 0},
        ValueCase{"RowPlace,considerBinDensity=tRuE", "considerBinDensity", 1},
        ValueCase{"RowPlace,considerSBinDensity= true", "considerSBinDensity", 0},
        ValueCase{"RowPlace,considerSBinDensity=true", "considerSBinDensity", 1},
        ValueCase{"RowPlace,densityThresholdRatio=0.5x", "densityThresholdRatio", 0.5},
        ValueCase{"RowPlace,densityThresholdRatio=abc", "densityThresholdRatio", 0},
        ValueCase{"RowPlace,multiRowMovableStrategy=258", "multiRowMovableStrategy", 2},
        ValueCase{"RowPlace,maxDispSites=12", "maxDispSites", 12},
        ValueCase{"RowPlace,ignoreNetSize=50", "ignoreNetSize", 50},
        ValueCase{"RowPlace,solverType=4", "solverType", 4},
        ValueCase{"RowPlace,solverType=MCF_WL", "solverType", 2},
        ValueCase{"RowPlace,minCostFlowSolver=CYCLE_CANCELING", "minCostFlowSolver", 3},
        ValueCase{"RegionAssign,width=-1", "width", -1},
        ValueCase{"RegionAssign,height=4000", "height", 4000},
        ValueCase{"RegionAssign,maxNumBinRows=-1", "maxNumBinRows", 4294967295.0},
        ValueCase{"RegionAssign,solverType=EXTERNAL_LP", "solverType", 1},
        ValueCase{"GlobalMove,algoType=WIRELENGTH", "algoType", 0},
        ValueCase{"GlobalMove,numIter=7", "numIter", 7}, ValueCase{"GlobalMove,effort=8", "effort", 8},
        ValueCase{"GlobalMove,effort=LOW", "effort", 1},
        ValueCase{"GlobalMove,estimatePinDensity=false", "estimatePinDensity", 0},
        ValueCase{"GlobalMove,shuffleOrdering=3", "shuffleOrdering", 3}),
    [](::testing::TestParamInfo<ValueCase> const& info) {
        return test::caseName(info.index, info.param.text);
    });

TEST(FlowTest, SetRefusesUnknownKeysAndEnumerationTextsNamingNoValue) {
    GlobalMoveParam gm;
    // Fields that are not options cannot be set by name.
    EXPECT_FALSE(gm.set("maxChainLength", "5"));
    EXPECT_FALSE(gm.set("NUMITER", "5"));
    EXPECT_EQ(gm.maxChainLength, 2000u);
    EXPECT_FALSE(gm.optionSet("maxChainLength"));

    RowPlaceParam rp;
    // An enumeration text that names no value is refused, and both the value and its set flag stay
    // as they were.
    EXPECT_FALSE(rp.set("solverType", "FASTEST"));
    EXPECT_EQ(rp.solverType.value(), 6);
    EXPECT_FALSE(rp.optionSet("solverType"));
    EXPECT_TRUE(rp.set("solverType", "DP_WL"));
    EXPECT_TRUE(rp.optionSet("solverType"));
}

TEST(FlowTest, ReadAppendsToTheFlow) {
    AlgoActions flow;
    flow.read("RowPlace");
    // A second read appends its steps after those already read.
    flow.read("GlobalMove");
    EXPECT_EQ(std::string(flow), "RowPlace:GlobalMove:");
    // destroy() drops every record, so the flow is empty and prints as an empty string.
    flow.destroy();
    EXPECT_TRUE(flow.empty());
    EXPECT_EQ(std::string(flow), "");
}

TEST(FlowTest, CopyIsDeepAndSharesTheTargetList) {
    std::vector<unsigned> targets = {4, 2};
    AlgoActions flow;
    flow.read("RegionAssign,width=100:RowPlace,numRows=4:GlobalMove,numIter=3");
    // The record is reached through a const helper, so the cast gives write access to point it at
    // the local list.
    const_cast<GlobalMoveParam&>(globalMove(flow, 2)).targetNodes = &targets;

    AlgoActions other;
    other.read("RowPlace");
    // copy replaces the earlier RowPlace record, as the three-step string shows.
    other.copy(flow);
    ASSERT_EQ(std::string(other), "RegionAssign:RowPlace:GlobalMove:");
    // Each record is a new object, not a pointer shared with the source.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(other.algoParams()[i], flow.algoParams()[i]);
    EXPECT_EQ(regionAssign(other, 0).width, 100);
    EXPECT_EQ(rowPlace(other, 1).numRows, 4);
    EXPECT_TRUE(rowPlace(other, 1).optionSet("numRows"));
    EXPECT_EQ(globalMove(other, 2).numIter, 3u);
    // The target list pointer itself is copied, so both flows point at the same vector.
    EXPECT_EQ(globalMove(other, 2).targetNodes, &targets);
    // The set flags travel with the values, so the copy reports the same options as given.
    EXPECT_EQ(globalMove(other, 2).m_optionSet, globalMove(flow, 2).m_optionSet);

    // The copy stands on its own once the source is gone.
    flow.destroy();
    EXPECT_EQ(rowPlace(other, 1).numRows, 4);

    // Copying a flow onto itself must keep its steps.
    other.copy(other);
    EXPECT_EQ(std::string(other), "RegionAssign:RowPlace:GlobalMove:");

    AlgoActions assigned;
    assigned = other;
    EXPECT_EQ(std::string(assigned), "RegionAssign:RowPlace:GlobalMove:");
}

TEST(FlowTest, IequalsComparesCaseBlind) {
    // iequals ignores letter case only: a trailing space or a shorter text makes the comparison
    // false.
    EXPECT_TRUE(brindle::iequals("true", "TRUE"));
    EXPECT_TRUE(brindle::iequals("TrUe", "tRuE"));
    EXPECT_TRUE(brindle::iequals("", ""));
    EXPECT_FALSE(brindle::iequals("true ", "true"));
    EXPECT_FALSE(brindle::iequals("tru", "true"));
}

TEST(FlowDeathTest, MalformedItemsStopTheProgram) {
    AlgoActions flow;
    // An item that is neither a step name nor name=value fails the split assertion; step names are
    // matched in letter case, so rowplace is not one.
    EXPECT_DEATH(
        flow.read("rowplace"),
        "Assertion `splitPos != std::string::npos' failed: must be in a format of name=value: rowplace");
    // A leading space also keeps a text from matching a step name.
    EXPECT_DEATH(flow.read(" RowPlace"), "must be in a format of name=value:  RowPlace");
    // Unknown option names and empty names fail in the record's set(), and the item is printed as
    // name = value.
    EXPECT_DEATH(flow.read("RowPlace,foo=1"), "Assertion `flag' failed: fail to set options foo = 1");
    EXPECT_DEATH(flow.read("RowPlace,=3"), "Assertion `flag' failed: fail to set options  = 3");
    EXPECT_DEATH(flow.read("RowPlace,solverType=FASTEST"), "fail to set options solverType = FASTEST");
    // An option before the first step name has no record to go to.
    EXPECT_DEATH(flow.read("numRows=3,RowPlace"), "Assertion `flag' failed: fail to set options numRows = 3");
    // The current record starts afresh at each call.
    flow.read("RowPlace");
    EXPECT_DEATH(flow.read("numRows=3"), "fail to set options numRows = 3");
}

}  // namespace
}  // namespace vexa
