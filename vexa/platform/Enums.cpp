/*
 * Gives each enum wrapper declared in Enums.h its text conversion. One macro use per wrapper
 * builds a table of value and name pairs, and both conversions walk that table through the two
 * shared templates below. Writing a value gives its name, or its decimal number when it has none.
 * Reading takes an exact name or a decimal number, so any value written can be read back.
 */
#include "vexa/platform/Enums.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vexa {

namespace {

// Returns the name of the first pair that holds v. A value in no pair comes out as a number:
// GlobalMoveEffort 3, which falls between MEDIUM = 2 and HIGH = 4, gives "3".
template <typename T, std::size_t N>
std::string toText(std::pair<T, char const*> const (&names)[N], T v) {
    for (auto const& p : names)
        if (p.first == v) return p.second;
    return std::to_string(int(v));
}

// Names are tried before numbers, so "FS" gives Orient FS. Failing that, a decimal such as "5" is
// cast to the enum as it stands, whether it is named or not.
template <typename T, std::size_t N>
T fromText(std::pair<T, char const*> const (&names)[N], std::string const& s, char const* what) {
    for (auto const& p : names)
        if (s == p.second) return p.first;
    // An empty string skips the number test and is refused. strtol accepts leading blanks and a
    // sign, so " +3" reads as 3. Trailing text such as "3x" leaves end off the terminator and is
    // refused, and so is a value outside the 32-bit int range.
    if (!s.empty()) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(s.c_str(), &end, 10);
        if (errno == 0 && *end == '\0' && v >= -2147483647L - 1 && v <= 2147483647L) return T(v);
    }
    // The message names the wrapper through the macro's stringized name, for example "unknown
    // Orient 'up'".
    throw std::invalid_argument(std::string("unknown ") + what + " '" + s + "'");
}

}  // namespace

// Each use puts a table named after the wrapper in an unnamed namespace, which keeps it private to
// this file. It then defines the two overrides declared by the header's macro in terms of that
// table.
#define VEXA_DEFINE_ENUM_WRAPPER(Wrapper, Space, Type, ...)                        \
    namespace {                                                                    \
    std::pair<Space::Type, char const*> const k##Wrapper##Names[] = {__VA_ARGS__}; \
    }                                                                              \
    std::string Wrapper::enum2Str(enum_type const& v) const {                      \
        return toText(k##Wrapper##Names, v);                                       \
    }                                                                              \
    Wrapper::enum_type Wrapper::str2Enum(std::string const& s) const {             \
        return fromText(k##Wrapper##Names, s, #Wrapper);                           \
    }

using namespace OrientEnum;
// The using directive above lets the Orient table use the bare names; the other tables spell out
// their enum's namespace.
VEXA_DEFINE_ENUM_WRAPPER(Orient, OrientEnum, OrientType, {N, "N"}, {S, "S"}, {W, "W"}, {E, "E"}, {FN, "FN"},
                         {FS, "FS"}, {FW, "FW"}, {FE, "FE"}, {UNKNOWN, "UNKNOWN"})
VEXA_DEFINE_ENUM_WRAPPER(PlaceStatus, PlaceStatusEnum, PlaceStatusType,
                         {PlaceStatusEnum::UNPLACED, "UNPLACED"}, {PlaceStatusEnum::PLACED, "PLACED"},
                         {PlaceStatusEnum::FIXED, "FIXED"}, {PlaceStatusEnum::DUMMY_FIXED, "DUMMY_FIXED"})
VEXA_DEFINE_ENUM_WRAPPER(RowPlaceSolver, RowPlaceSolverEnum, RowPlaceSolverType,
                         {RowPlaceSolverEnum::LP_WL, "LP_WL"}, {RowPlaceSolverEnum::LP_DISP, "LP_DISP"},
                         {RowPlaceSolverEnum::MCF_WL, "MCF_WL"}, {RowPlaceSolverEnum::MCF_DISP, "MCF_DISP"},
                         {RowPlaceSolverEnum::DP_WL, "DP_WL"}, {RowPlaceSolverEnum::DP_DISP, "DP_DISP"},
                         {RowPlaceSolverEnum::DP_WL_PRUNED, "DP_WL_PRUNED"},
                         {RowPlaceSolverEnum::DP_DISP_PRUNED, "DP_DISP_PRUNED"})
VEXA_DEFINE_ENUM_WRAPPER(MinCostFlowSolver, MinCostFlowSolverEnum, MinCostFlowSolverType,
                         {MinCostFlowSolverEnum::NETWORK_SIMPLEX, "NETWORK_SIMPLEX"},
                         {MinCostFlowSolverEnum::COST_SCALING, "COST_SCALING"},
                         {MinCostFlowSolverEnum::CAPACITY_SCALING, "CAPACITY_SCALING"},
                         {MinCostFlowSolverEnum::CYCLE_CANCELING, "CYCLE_CANCELING"})
VEXA_DEFINE_ENUM_WRAPPER(RegionAssignSolver, RegionAssignSolverEnum, RegionAssignSolverType,
                         {RegionAssignSolverEnum::LAGRANGIAN, "LAGRANGIAN"},
                         {RegionAssignSolverEnum::EXTERNAL_LP, "EXTERNAL_LP"})
VEXA_DEFINE_ENUM_WRAPPER(GlobalMoveAlgo, GlobalMoveAlgoEnum, GlobalMoveAlgoType,
                         {GlobalMoveAlgoEnum::WIRELENGTH, "WIRELENGTH"}, {GlobalMoveAlgoEnum::CHAIN, "CHAIN"})
VEXA_DEFINE_ENUM_WRAPPER(GlobalMoveEffort, GlobalMoveEffortEnum, GlobalMoveEffortType,
                         {GlobalMoveEffortEnum::LOW, "LOW"}, {GlobalMoveEffortEnum::MEDIUM, "MEDIUM"},
                         {GlobalMoveEffortEnum::HIGH, "HIGH"}, {GlobalMoveEffortEnum::ULTRA, "ULTRA"})

}  // namespace vexa
