#include "apps/placer/FlowText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "apps/placer/Failure.h"
#include "brindle/solvers/Utils.h"
#include "vexa/db/AlgoParam.h"
#include "vexa/platform/Enums.h"
#include "vexa/platform/Text.h"

namespace placer {

namespace {

/// A text as a message shows it: as every name is shown, and short.
std::string shown(std::string const& text) {
    return vexa::shownText(text, 40);
}

/// "a, b or c" (or "a, b and c").
std::string listed(std::vector<std::string> const& items, char const* last = " or ") {
    std::string s;
    for (std::size_t k = 0; k < items.size(); ++k)
        s += (k == 0 ? "" : k + 1 == items.size() ? last : ", ") + items[k];
    return s;
}

template <typename Wrapper>
bool readEnum(std::string const& text, int& value) {
    try {
        value = int(Wrapper().str2Enum(text));
    } catch (std::invalid_argument const&) {
        return false;
    }
    return true;
}

template <typename Wrapper>
std::string enumName(int value) {
    return Wrapper().enum2Str(typename Wrapper::enum_type(value));
}

/// An option key of a step and the values the placer runs it with.
struct Option {
    enum Kind { kWhole, kNumber, kBool, kEnum };
    Option(char const* n, Kind k) : name(n), kind(k) {}

    char const* name;
    Kind kind;
    long lo = 0, hi = 0;  ///< kWhole: the range
    char const* unit = nullptr;
    std::vector<int> values;  ///< kEnum: the values that run
    bool (*read)(std::string const&, int&) = nullptr;
    std::string (*nameOf)(int) = nullptr;
    /// kEnum: values that ask for an external LP solver, with what solves the same problem here.
    std::vector<std::pair<int, char const*>> external;

    static Option whole(char const* name, long lo, long hi, char const* unit = nullptr) {
        Option o(name, kWhole);
        o.lo = lo, o.hi = hi, o.unit = unit;
        return o;
    }
    static Option simple(char const* name, Kind kind) { return Option(name, kind); }
    template <typename Wrapper>
    static Option enumeration(char const* name, std::vector<int> values,
                              std::vector<std::pair<int, char const*>> external = {}) {
        Option o(name, kEnum);
        o.values = std::move(values);
        o.read = &readEnum<Wrapper>;
        o.nameOf = &enumName<Wrapper>;
        o.external = std::move(external);
        return o;
    }

    /// The values it takes, as a message names them.
    std::string takes() const {
        switch (kind) {
            case kWhole: {
                if (hi - lo <= 3) {
                    std::vector<std::string> all;
                    for (long v = lo; v <= hi; ++v) all.push_back(std::to_string(v));
                    return listed(all);
                }
                std::string s = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return unit ? s + " (" + unit + ")" : s;
            }
            case kNumber:
                return "a finite number";
            case kBool:
                return "true or false (in any case)";
            case kEnum: {
                std::vector<std::string> all;
                for (int v : values) all.push_back(nameOf(v) + " (" + std::to_string(v) + ")");
                return listed(all);
            }
        }
        return std::string();
    }
};

/// Whether strtol reads the whole text as a number in [lo, hi]: the reader takes the digits it finds and
/// keeps the low bits of the field, so anything else would run with another value than the one written.
bool wholeIn(std::string const& text, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long const v = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && v >= lo && v <= hi;
}

bool finiteNumber(std::string const& text) {
    char* end = nullptr;
    double const v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(v);
}

struct StepKind {
    char const* name;
    std::vector<Option> options;  ///< in the order of the record's keys

    Option const* option(std::string const& key) const {
        for (Option const& o : options)
            if (key == o.name) return &o;
        return nullptr;
    }
    std::unique_ptr<vexa::AlgoParam> record() const {
        std::string const n = name;
        if (n == "RowPlace") return std::unique_ptr<vexa::AlgoParam>(new vexa::RowPlaceParam());
        if (n == "GlobalMove") return std::unique_ptr<vexa::AlgoParam>(new vexa::GlobalMoveParam());
        return std::unique_ptr<vexa::AlgoParam>(new vexa::RegionAssignParam());
    }
};

std::vector<StepKind> const& stepKinds() {
    using Ra = vexa::RegionAssignSolverEnum::RegionAssignSolverType;
    static std::vector<StepKind> const kinds = {
        {"RegionAssign",
         {
             Option::whole("width", 1, INT_MAX, "database units"),
             Option::whole("height", 1, INT_MAX, "database units"),
             Option::enumeration<vexa::RegionAssignSolver>(
                 "solverType", {Ra::LAGRANGIAN},
                 {{Ra::EXTERNAL_LP, "LAGRANGIAN (0), the default, solves the same assignment"}}),
             Option::whole("maxNumBinRows", 0, UINT32_MAX),
         }},
        {"RowPlace",
         {
             Option::whole("numRows", 1, INT_MAX, "rows per window"),
             Option::whole("numThreads", INT_MIN, INT_MAX),
             Option::enumeration<vexa::RowPlaceSolver>("solverType", {2, 3, 4, 5, 6, 7},
                                                       {{0, "MCF_WL (2) solves the same objective"},
                                                        {1, "MCF_DISP (3) solves the same objective"}}),
             Option::enumeration<vexa::MinCostFlowSolver>("minCostFlowSolver", {0, 1, 2, 3}),
             Option::simple("considerBinDensity", Option::kBool),
             Option::simple("considerSBinDensity", Option::kBool),
             Option::simple("densityThresholdRatio", Option::kNumber),
             Option::whole("multiRowMovableStrategy", 0, 2),
             // The candidate window of the dynamic program costs time with its square and memory with its
             // width in every stage of a window.
             Option::whole("maxDispSites", 0, 1000, "sites"),
             Option::whole("ignoreNetSize", INT_MIN, INT_MAX),
         }},
        {"GlobalMove",
         {
             Option::enumeration<vexa::GlobalMoveAlgo>("algoType", {0, 1}),
             // A move without target cells never stops early, so every iteration asked for runs.
             Option::whole("numIter", 0, 1000),
             Option::enumeration<vexa::GlobalMoveEffort>("effort", {1, 2, 4, 8}),
             Option::simple("estimatePinDensity", Option::kBool),
             Option::whole("shuffleOrdering", 0, 3),
         }},
    };
    return kinds;
}

StepKind const* stepNamed(std::string const& item) {
    for (StepKind const& k : stepKinds())
        if (item == k.name) return &k;
    return nullptr;
}

/// Whether `text` is `name` but for case and blanks around it.
bool nearly(std::string const& text, std::string const& name) {
    std::size_t const b = text.find_first_not_of(" \t");
    std::size_t const e = text.find_last_not_of(" \t");
    return b != std::string::npos && brindle::iequals(text.substr(b, e - b + 1), name);
}

/// Why `item`, which has no equals sign, is no part of the text; `current` is the step named last.
std::string noStepNoOption(std::string const& item, StepKind const* current) {
    std::string why = "flow text: '" + shown(item) +
                      "' is neither a step (RegionAssign, RowPlace or GlobalMove) nor an option name=value";
    if (current && current->option(item))
        return why + "; " + item + " of " + current->name + " needs a value: " + item + "=VALUE";
    for (StepKind const& k : stepKinds())
        if (nearly(item, k.name)) return why + "; step names are written exactly: " + k.name;
    return why;
}

std::string unknownOption(std::string const& name, StepKind const& kind, std::string const& prefix) {
    std::string hint;
    for (StepKind const& k : stepKinds())
        if (&k != &kind && k.option(name)) hint = " (an option of " + std::string(k.name) + ")";
    for (Option const& o : kind.options)
        if (nearly(name, o.name)) hint = " (option names are written exactly: " + std::string(o.name) + ")";
    std::vector<std::string> names;
    for (Option const& o : kind.options) names.push_back(o.name);
    return prefix + "unknown option '" + shown(name) + "'" + hint + "; the options of " + kind.name +
           " are " + listed(names, " and ");
}

void checkValue(Option const& o, std::string const& value, std::string const& prefix) {
    bool ok = false;
    switch (o.kind) {
        case Option::kWhole:
            ok = wholeIn(value, o.lo, o.hi);
            break;
        case Option::kNumber:
            ok = finiteNumber(value);
            break;
        case Option::kBool:
            ok = brindle::iequals(value, "true") || brindle::iequals(value, "false");
            break;
        case Option::kEnum: {
            int v = 0;
            if (!o.read(value, v)) break;
            for (auto const& ext : o.external)
                if (v == ext.first) {
                    std::string const name = o.nameOf(v);
                    throw Failure(prefix + o.name + "=" + shown(value) +
                                  (value == name ? "" : " (" + name + ")") +
                                  " needs an external LP solver, which is not built in; " + ext.second);
                }
            for (int accepted : o.values) ok = ok || v == accepted;
            break;
        }
    }
    if (!ok) throw Failure(prefix + o.name + " takes " + o.takes() + ", not '" + shown(value) + "'");
}

/// What the options of one step allow only together, on the values the step's record holds at its end.
void checkStep(StepKind const& kind, vexa::AlgoParam const& record, std::string const& prefix) {
    if (std::string(kind.name) != "RowPlace") return;
    auto const& step = static_cast<vexa::RowPlaceParam const&>(record);
    int const solver = int(step.solverType.value());
    // The dynamic program solves windows of two rows; one row is left as it is.
    if (solver >= vexa::RowPlaceSolverEnum::DP_WL && step.numRows > 2)
        throw Failure(prefix + "numRows takes 1 or 2 with solverType " + std::string(step.solverType) +
                      ", not " + std::to_string(step.numRows) +
                      "; windows of more rows need solverType MCF_WL or MCF_DISP");
}

}  // namespace

void checkFlowText(std::string const& text) {
    // Split as the flow reader splits: parts at colons, items at commas, options to the step named last.
    StepKind const* kind = nullptr;
    std::unique_ptr<vexa::AlgoParam> record;
    std::string prefix;
    unsigned steps = 0;
    auto item = [&](std::string const& item) {
        if (StepKind const* k = stepNamed(item)) {
            if (record) checkStep(*kind, *record, prefix);
            kind = k, record = k->record();
            prefix = "flow step " + std::to_string(++steps) + " (" + k->name + "): ";
            return;
        }
        std::size_t const eq = item.find('=');
        if (eq == std::string::npos) throw Failure(noStepNoOption(item, kind));
        if (!record)
            throw Failure("flow text: option '" + shown(item) +
                          "' comes before any step; options follow the step they are for (RegionAssign, "
                          "RowPlace or GlobalMove)");
        std::string const name = item.substr(0, eq), value = item.substr(eq + 1);
        Option const* o = kind->option(name);
        if (!o) throw Failure(unknownOption(name, *kind, prefix));
        checkValue(*o, value, prefix);
        record->set(name, value);
    };
    std::size_t p = 0;
    while (true) {
        std::size_t const e = std::min(text.find(':', p), text.size());
        if (e - p == 1) {
            // The reader passes over a part of one character: harmless for a comma, a lost word otherwise.
            if (text[p] != ',')
                throw Failure("flow text: '" + shown(text.substr(p, 1)) +
                              "' between colons is one character, which is neither a step nor an option");
        } else {
            for (std::size_t s = p;;) {
                std::size_t const c = std::min(text.find(',', s), e);
                if (c > s) item(text.substr(s, c - s));
                if (c >= e) break;
                s = c + 1;
            }
        }
        if (e >= text.size()) break;
        p = e + 1;
    }
    if (record) checkStep(*kind, *record, prefix);
}

}  // namespace placer
