// The placer's check of a flow text: its refusals word for word, and on random texts the verdict against the
// generator's own knowledge of each part, with every accepted text read by the library's flow reader into
// records that the steps run with.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "apps/placer/Failure.h"
#include "apps/placer/FlowText.h"
#include "vexa/db/AlgoActions.h"

namespace {

// Runs the check and returns the Failure's message, or an empty string when no Failure is thrown,
// so an empty result means the text was accepted. Any other exception escapes to the test.
std::string refusal(std::string const& text) {
    try {
        placer::checkFlowText(text);
    } catch (placer::Failure const& f) {
        return f.what();
    }
    return std::string();
}

// Each case pairs a flow text with the exact refusal it must get; streaming c.flow into the
// expectation names the failing input, since several messages differ only in a quoted value.
TEST(FlowText, RefusalsNameTheStepTheOptionAndWhatItTakes) {
    struct {
        char const* flow;
        char const* message;
    } const cases[] = {
        // What the flow reader itself stops at.
        {"Rowplace",
         "flow text: 'Rowplace' is neither a step (RegionAssign, RowPlace or GlobalMove) nor an option "
         "name=value; step names are written exactly: RowPlace"},
        {"RowPlace, GlobalMove",
         "flow text: ' GlobalMove' is neither a step (RegionAssign, RowPlace or GlobalMove) nor an option "
         "name=value; step names are written exactly: GlobalMove"},
        {"RowPlace,numRows",
         "flow text: 'numRows' is neither a step (RegionAssign, RowPlace or GlobalMove) nor an option "
         "name=value; numRows of RowPlace needs a value: numRows=VALUE"},
        {"numRows=1:RowPlace",
         "flow text: option 'numRows=1' comes before any step; options follow the step they are for "
         "(RegionAssign, RowPlace or GlobalMove)"},
        {"GlobalMove,numRows=1",
         "flow step 1 (GlobalMove): unknown option 'numRows' (an option of RowPlace); the options of "
         "GlobalMove "
         "are algoType, numIter, effort, estimatePinDensity and shuffleOrdering"},
        {"RowPlace,numrows=2",
         "flow step 1 (RowPlace): unknown option 'numrows' (option names are written exactly: numRows); the "
         "options of RowPlace are numRows, numThreads, solverType, minCostFlowSolver, considerBinDensity, "
         "considerSBinDensity, densityThresholdRatio, multiRowMovableStrategy, maxDispSites and "
         "ignoreNetSize"},
        {"RegionAssign,=5",
         "flow step 1 (RegionAssign): unknown option ''; the options of RegionAssign are width, height, "
         "solverType and maxNumBinRows"},
        {"GlobalMove,effort=high",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not 'high'"},
        {"GlobalMove,effort=FOO",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not 'FOO'"},
        {"GlobalMove,effort=ULTRA2",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not 'ULTRA2'"},
        {"RowPlace,solverType=FOO",
         "flow step 1 (RowPlace): solverType takes MCF_WL (2), MCF_DISP (3), DP_WL (4), DP_DISP (5), "
         "DP_WL_PRUNED (6) or DP_DISP_PRUNED (7), not 'FOO'"},
        {"RowPlace:RowPlace,minCostFlowSolver=x",
         "flow step 2 (RowPlace): minCostFlowSolver takes NETWORK_SIMPLEX (0), COST_SCALING (1), "
         "CAPACITY_SCALING (2) or CYCLE_CANCELING (3), not 'x'"},
        // Numbers that are no value of their enumeration, which the reader passes on.
        {"GlobalMove,effort=3",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not '3'"},
        {"GlobalMove,algoType=7",
         "flow step 1 (GlobalMove): algoType takes WIRELENGTH (0) or CHAIN (1), not '7'"},
        {"RowPlace,solverType=8",
         "flow step 1 (RowPlace): solverType takes MCF_WL (2), MCF_DISP (3), DP_WL (4), DP_DISP (5), "
         "DP_WL_PRUNED (6) or DP_DISP_PRUNED (7), not '8'"},
        {"RowPlace,solverType=MCF_WL,minCostFlowSolver=9",
         "flow step 1 (RowPlace): minCostFlowSolver takes NETWORK_SIMPLEX (0), COST_SCALING (1), "
         "CAPACITY_SCALING (2) or CYCLE_CANCELING (3), not '9'"},
        {"RegionAssign,solverType=5", "flow step 1 (RegionAssign): solverType takes LAGRANGIAN (0), not '5'"},
        // Solvers this build does not have.
        {"RowPlace,solverType=LP_WL",
         "flow step 1 (RowPlace): solverType=LP_WL needs an external LP solver, which is not built in; "
         "MCF_WL "
         "(2) solves the same objective"},
        {"RowPlace,solverType=1",
         "flow step 1 (RowPlace): solverType=1 (LP_DISP) needs an external LP solver, which is not built in; "
         "MCF_DISP (3) solves the same objective"},
        {"RegionAssign,solverType=EXTERNAL_LP",
         "flow step 1 (RegionAssign): solverType=EXTERNAL_LP needs an external LP solver, which is not built "
         "in; LAGRANGIAN (0), the default, solves the same assignment"},
        // Values that would stop or hang a step, or that the reader would take for another number.
        {"RowPlace,numRows=0",
         "flow step 1 (RowPlace): numRows takes a whole number from 1 to 2147483647 (rows per window), not "
         "'0'"},
        {"RowPlace,numRows=-1",
         "flow step 1 (RowPlace): numRows takes a whole number from 1 to 2147483647 (rows per window), not "
         "'-1'"},
        {"RowPlace,numRows=abc",
         "flow step 1 (RowPlace): numRows takes a whole number from 1 to 2147483647 (rows per window), not "
         "'abc'"},
        {"RowPlace,numRows=3=4",
         "flow step 1 (RowPlace): numRows takes a whole number from 1 to 2147483647 (rows per window), not "
         "'3=4'"},
        {"RowPlace,numRows=4294967298",
         "flow step 1 (RowPlace): numRows takes a whole number from 1 to 2147483647 (rows per window), not "
         "'4294967298'"},
        {"RowPlace,numRows=3",
         "flow step 1 (RowPlace): numRows takes 1 or 2 with solverType DP_WL_PRUNED, not 3; windows of more "
         "rows "
         "need solverType MCF_WL or MCF_DISP"},
        // The values at the end of a step count, whatever their order.
        {"RowPlace,solverType=MCF_DISP,numRows=4:solverType=DP_DISP",
         "flow step 1 (RowPlace): numRows takes 1 or 2 with solverType DP_DISP, not 4; windows of more rows "
         "need solverType MCF_WL or MCF_DISP"},
        {"RowPlace,maxDispSites=-1",
         "flow step 1 (RowPlace): maxDispSites takes a whole number from 0 to 1000 (sites), not '-1'"},
        {"RowPlace,multiRowMovableStrategy=258",
         "flow step 1 (RowPlace): multiRowMovableStrategy takes 0, 1 or 2, not '258'"},
        {"RowPlace,considerBinDensity=1",
         "flow step 1 (RowPlace): considerBinDensity takes true or false (in any case), not '1'"},
        {"RowPlace,densityThresholdRatio=nan",
         "flow step 1 (RowPlace): densityThresholdRatio takes a finite number, not 'nan'"},
        {"RegionAssign,width=0",
         "flow step 1 (RegionAssign): width takes a whole number from 1 to 2147483647 (database units), not "
         "'0'"},
        {"RegionAssign,maxNumBinRows=-1",
         "flow step 1 (RegionAssign): maxNumBinRows takes a whole number from 0 to 4294967295, not '-1'"},
        {"GlobalMove,numIter=4294967295",
         "flow step 1 (GlobalMove): numIter takes a whole number from 0 to 1000, not '4294967295'"},
        {"GlobalMove,shuffleOrdering=4",
         "flow step 1 (GlobalMove): shuffleOrdering takes 0, 1, 2 or 3, not '4'"},
        // A part of one character between colons is passed over by the reader: a lost step.
        {"RowPlace:x",
         "flow text: 'x' between colons is one character, which is neither a step nor an option"},
        // What a message shows of a value is printable and short.
        {"GlobalMove,effort=\x1b[2J0123456789012345678901234567890123456789",
         "flow step 1 (GlobalMove): effort takes LOW (1), MEDIUM (2), HIGH (4) or ULTRA (8), not "
         "'\\x1b[2J012345678901234567890123456789012345...'"},
    };
    // Comparing the whole message pins every part of it: the step number, the step name, the
    // listed options or values, and the quoted value.
    for (auto const& c : cases) EXPECT_EQ(refusal(c.flow), c.message) << c.flow;
}

/// One part of a random flow text, and whether the reader's reading of it runs.
struct Fragment {
    std::string text;
    bool good;
};

/// The values of the options the test tracks across a RowPlace step.
struct RowPlaceState {
    // A RowPlace step starts as if its solverType were a DP solver and numRows were 2, so a bare
    // numRows=3 is unrunnable, as the table's case RowPlace,numRows=3 shows.
    long numRows = 2;
    bool dp = true;
};

/// Value texts per option: runnable ones and ones the placer refuses. The lists are written from the
/// options' documented values and strtol's reading, not from the code under test.
struct OptionValues {
    // The step whose options this entry lists. randomFlow only draws entries whose step matches
    // the step being written.
    char const* step;
    char const* name;
    // An option whose bad list is empty always gets a good value (see randomFlow), so good must
    // never be empty.
    std::vector<char const*> good, bad;
};

// The table is built once, on the first call, and returned by reference, so the pointers
// randomFlow keeps to its entries stay valid.
std::vector<OptionValues> const& optionValues() {
    static std::vector<OptionValues> const all = {
        {"RowPlace",
         "numRows",
         {"1", "2", " 2", "+1", "02", "3", "16"},
         {"0", "-1", "", "x", "2x", "2 ", "1e1"}},
        {"RowPlace", "numThreads", {"1", "0", "-3", "8"}, {"", "one", "99999999999"}},
        {"RowPlace",
         "solverType",
         {"MCF_WL", "MCF_DISP", "DP_WL", "DP_DISP", "DP_WL_PRUNED", "DP_DISP_PRUNED", "2", "3", "7", " 6"},
         {"LP_WL", "LP_DISP", "0", "1", "8", "-1", "mcf_wl", "MCF_WL ", ""}},
        {"RowPlace",
         "minCostFlowSolver",
         {"NETWORK_SIMPLEX", "COST_SCALING", "CAPACITY_SCALING", "CYCLE_CANCELING", "0", "3"},
         {"4", "network_simplex", "-1", ""}},
        {"RowPlace",
         "considerBinDensity",
         {"true", "TRUE", "False", "false"},
         {"1", "0", "yes", " true", ""}},
        {"RowPlace", "considerSBinDensity", {"tRuE", "FALSE"}, {"on", "true "}},
        {"RowPlace",
         "densityThresholdRatio",
         {"1", "0.5", "2e0", " 1.5", "-1", "0x1p-1"},
         {"nan", "inf", "0.5x", ""}},
        {"RowPlace", "multiRowMovableStrategy", {"0", "1", "2"}, {"3", "258", "-1", ""}},
        {"RowPlace", "maxDispSites", {"0", "8", "30", "1000"}, {"1001", "-1", "8.5", ""}},
        {"RowPlace", "ignoreNetSize", {"1000", "2", "0", "-5"}, {"", "big"}},
        {"RegionAssign", "width", {"1", "20000", "2147483647"}, {"0", "-20000", "2147483648", ""}},
        {"RegionAssign", "height", {"90", "2147483647"}, {"0", "1.5"}},
        {"RegionAssign", "solverType", {"LAGRANGIAN", "0"}, {"EXTERNAL_LP", "1", "2", "lagrangian"}},
        {"RegionAssign", "maxNumBinRows", {"0", "8", "4294967295"}, {"-1", "4294967296", "eight"}},
        {"GlobalMove", "algoType", {"WIRELENGTH", "CHAIN", "0", "1"}, {"2", "chain", "WL", ""}},
        {"GlobalMove", "numIter", {"0", "1", "5", "1000"}, {"1001", "-1", "4294967295", ""}},
        {"GlobalMove",
         "effort",
         {"LOW", "MEDIUM", "HIGH", "ULTRA", "1", "2", "4", "8"},
         {"3", "0", "high", ""}},
        {"GlobalMove", "estimatePinDensity", {"true", "false"}, {"1", "no"}},
        {"GlobalMove", "shuffleOrdering", {"0", "1", "2", "3"}, {"4", "-1", ""}},
    };
    return all;
}

/// A random flow text of one to four steps with the generator's verdict: whether every part is runnable.
struct RandomFlow {
    std::string text;
    bool good = true;
};

// Writes one to four steps, each with zero to three items, and keeps the verdict alongside. A
// leading option, a broken item, a bad value, a DP RowPlace step left with more than two rows, or
// a trailing one-character part each clear f.good. Once cleared, f.good never returns to true.
RandomFlow randomFlow(std::mt19937& rng) {
    // pick(n) is uniform over 0..n-1, so n must be at least 1. For example, pick(6) indexes the
    // six separators.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // chance(80) is true when pick(100) falls in 0..79, which is 80 times in 100.
    auto chance = [&](int percent) { return int(pick(100)) < percent; };
    char const* const steps[] = {"RowPlace", "GlobalMove", "RegionAssign"};
    RandomFlow f;
    // Doubled and mixed commas and colons between steps test that each spelling still ends one
    // step and starts the next.
    auto separator = [&]() {
        char const* const seps[] = {",", ":", ",,", "::", ":,:", ",:"};
        return std::string(seps[pick(6)]);
    };
    // An option before any step is refused by the reader ("comes before any step"), so the text is
    // bad from the start.
    if (chance(5)) {
        f.text = "numRows=2,";
        f.good = false;
    }
    RowPlaceState state;
    bool inRowPlace = false;
    // Judges the step just written from its last numRows and solverType. Only a RowPlace step with
    // a DP solver and more than 2 rows is unrunnable; for example, numRows=16 with solverType=7
    // clears f.good.
    auto endStep = [&]() {
        if (inRowPlace && state.dp && state.numRows > 2) f.good = false;
    };
    // n is drawn once, in the loop's initializer, giving 1 to 4 steps.
    for (std::size_t s = 0, n = 1 + pick(4); s < n; ++s) {
        std::string const step = steps[pick(3)];
        // The previous step must be judged before state is reset below, or its values would be
        // lost.
        endStep();
        inRowPlace = step == "RowPlace";
        // Option values belong to one step, so each step starts again from the defaults.
        state = RowPlaceState();
        // The first step gets no separator, so the text never begins with one.
        f.text += (s == 0 ? "" : separator()) + step;
        // pick(4) gives 0 to 3 items, so a step may carry no options at all.
        for (std::size_t k = pick(4); k > 0; --k) {
            std::string item;
            if (chance(4)) {
                // Damage of the kinds the reader stops at.
                char const* const broken[] = {"Rowplace", "numRows", "foo=1", "=3", " RowPlace"};
                item = broken[pick(5)];
                f.good = false;
            } else {
                std::vector<OptionValues const*> own;
                for (OptionValues const& o : optionValues())
                    if (step == o.step) own.push_back(&o);
                // Only the current step's own options are drawn here; options of other steps
                // appear only as the broken "foo=1" kind.
                OptionValues const& o = *own[pick(own.size())];
                bool const good = o.bad.empty() || chance(80);
                std::string const value = good ? o.good[pick(o.good.size())] : o.bad[pick(o.bad.size())];
                item = std::string(o.name) + "=" + value;
                // A single bad part makes the whole text bad.
                f.good = f.good && good;
                // Only good values are tracked, because a bad one already spoils the text. A later
                // numRows overwrites an earlier one, matching the rule that the values at the end
                // of a step count. strtol skips a leading space and reads a '+', so " 2", "+1" and
                // "02" give 2, 1 and 2.
                if (inRowPlace && std::string(o.name) == "numRows" && good)
                    state.numRows = std::strtol(value.c_str(), nullptr, 10);
                if (inRowPlace && std::string(o.name) == "solverType" && good) {
                    // The leading space of " 6" is dropped before the test. The DP solvers are the
                    // names starting with DP_ or the numbers 4 to 7, so "MCF_WL" and "3" give
                    // false and "7" gives true.
                    std::string const v = value[0] == ' ' ? value.substr(1) : value;
                    state.dp = v.rfind("DP_", 0) == 0 || v == "4" || v == "5" || v == "6" || v == "7";
                }
            }
            // Items usually follow a comma, but sometimes a colon. The table's case ending in
            // :solverType=DP_DISP shows that an option after a colon still belongs to the current
            // step.
            f.text += (chance(80) ? "," : separator()) + item;
        }
    }
    // The last step has no following step to trigger its judgment, so it is judged here.
    endStep();
    // A one-character part between colons is passed over by the reader, and the checker refuses
    // it, so the text is bad.
    if (chance(5)) {
        f.text += ":x";
        f.good = false;
    }
    return f;
}

/// Whether the records of a flow hold only values their steps run with.
std::string unrunnable(vexa::AlgoActions const& flow) {
    // Returns a description of the first value a step cannot run with, or an empty string when
    // every record is runnable. The limits here mirror the ranges in the refusal table rather than
    // calling the checker.
    for (vexa::AlgoParam const* p : flow.algoParams()) {
        if (p->algo() == "RowPlace") {
            auto const& r = static_cast<vexa::RowPlaceParam const&>(*p);
            int const solver = int(r.solverType.value());
            // Solvers 0 and 1 are the LP ones this build lacks, and 8 upward are no solver at all.
            if (solver < 2 || solver > 7) return "solverType " + std::to_string(solver);
            // More than 2 rows is allowed only with solvers 2 and 3; solvers 4 to 7, the DP ones,
            // take 1 or 2.
            if (r.numRows < 1 || (solver >= 4 && r.numRows > 2))
                return "numRows " + std::to_string(r.numRows);
            if (int(r.minCostFlowSolver.value()) < 0 || int(r.minCostFlowSolver.value()) > 3)
                return "minCostFlowSolver";
            if (r.multiRowMovableStrategy > 2) return "multiRowMovableStrategy";
            if (r.maxDispSites < 0 || r.maxDispSites > 1000) return "maxDispSites";
            if (!std::isfinite(r.densityThresholdRatio)) return "densityThresholdRatio";
        } else if (p->algo() == "RegionAssign") {
            auto const& r = static_cast<vexa::RegionAssignParam const&>(*p);
            if (r.width < 1 || r.height < 1) return "width or height";
            // LAGRANGIAN is the only RegionAssign solver the table accepts.
            if (r.solverType.value() != vexa::RegionAssignSolverEnum::LAGRANGIAN)
                return "RegionAssign solverType";
        } else {
            auto const& g = static_cast<vexa::GlobalMoveParam const&>(*p);
            int const effort = int(g.effort.value());
            // The effort values are powers of two, so 3 is rejected even though it lies between
            // valid values.
            if (effort != 1 && effort != 2 && effort != 4 && effort != 8) return "effort";
            if (int(g.algoType.value()) != 0 && int(g.algoType.value()) != 1) return "algoType";
            if (g.numIter > 1000 || g.shuffleOrdering > 3) return "numIter or shuffleOrdering";
        }
    }
    return std::string();
}

// Over 4000 random texts, the checker's verdict must match the generator's. Each refusal must be
// one line of at most 400 characters, and each accepted text, once read by the library, must hold
// only runnable values.
TEST(FlowText, AcceptsExactlyTheTextsWhosePartsAllRunAndTheReaderReadsThemSo) {
    // A fixed seed makes every run draw the same texts, so a failure repeats with the same input.
    std::mt19937 rng(20240521);
    unsigned accepted = 0;
    for (unsigned k = 0; k < 4000; ++k) {
        RandomFlow const f = randomFlow(rng);
        std::string const why = refusal(f.text);
        // ASSERT stops at the first disagreement, since the checks below depend on the verdict
        // being right.
        ASSERT_EQ(why.empty(), f.good) << f.text << "\n" << why;
        if (!f.good) {
            // One short printable line.
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
            EXPECT_LE(why.size(), 400u) << why;
            continue;
        }
        ++accepted;
        vexa::AlgoActions flow;
        flow.read(f.text);  // the reader's assertions would end the test here
        // An accepted text whose records still hold an unrunnable value shows that the checker let
        // through something the reader stored.
        EXPECT_EQ(unrunnable(flow), "") << f.text;
    }
    // Both verdicts occur often.
    EXPECT_GT(accepted, 1000u);
    // Together with the check above, this keeps the 5% and 80% odds in randomFlow producing both
    // verdicts often. If either bound fails, the mix of good and bad parts has changed.
    EXPECT_LT(accepted, 3000u);
}

}  // namespace
