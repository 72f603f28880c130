/*
 * Wraps the program's option and state enums in small classes that each hold one value and convert
 * it to and from text. EnumExt stores the value, compares it with raw enum values and prints it,
 * routing all text through the pure virtual enum2Str. The macro below turns each enum into a final
 * wrapper whose two conversions are defined in Enums.cpp.
 */
#ifndef VEXA_PLATFORM_ENUMS_H
#define VEXA_PLATFORM_ENUMS_H

#include <ostream>
#include <string>

namespace vexa {

/// An enumeration value with text conversion. Deliberately without a virtual destructor: the wrappers are
/// held by value and never deleted through the base.
template <typename T>
class EnumExt {
public:
    typedef T enum_type;
    EnumExt() = default;
    explicit EnumExt(T v) : m_value(v) {}
    EnumExt(EnumExt const&) = default;
    EnumExt& operator=(EnumExt const&) = default;

    // Both text paths call enum2Str on the held value, so a wrapper prints exactly what enum2Str
    // gives for it.
    virtual operator std::string() const { return enum2Str(m_value); }
    virtual void print(std::ostream& os) const { os << enum2Str(m_value); }
    // Only the concrete wrappers can convert, using their tables in Enums.cpp; str2Enum throws
    // std::invalid_argument on text it cannot read.
    virtual std::string enum2Str(T const& v) const = 0;
    virtual T str2Enum(std::string const& s) const = 0;

    T value() const { return m_value; }
    void setValue(T v) { m_value = v; }
    // Comparisons take the raw enum, so `o == OrientEnum::N` works without building a second
    // wrapper.
    bool operator==(T v) const { return m_value == v; }
    bool operator!=(T v) const { return m_value != v; }

protected:
    // Being protected, the destructor cannot be called through an EnumExt pointer.
    ~EnumExt() = default;
    T m_value{};
};

template <typename T>
inline std::ostream& operator<<(std::ostream& os, EnumExt<T> const& e) {
    e.print(os);
    return os;
}

// Each wrapper names its values; str2Enum also takes the decimal value, so any number passes through
// unchanged.
#define VEXA_DECLARE_ENUM_WRAPPER(Wrapper, Space, Type)                                          \
    class Wrapper final : public EnumExt<Space::Type> {                                          \
    public:                                                                                      \
        typedef Space::Type enum_type;                                                           \
        Wrapper() : EnumExt<enum_type>(enum_type(0)) {}                                          \
        Wrapper(enum_type v) : EnumExt<enum_type>(v) {}                                          \
        explicit Wrapper(std::string const& s) : EnumExt<enum_type>() { m_value = str2Enum(s); } \
        std::string enum2Str(enum_type const& v) const override;                                 \
        enum_type str2Enum(std::string const& s) const override;                                 \
    }

namespace OrientEnum {
enum OrientType : int { N = 0, S = 1, W = 2, E = 3, FN = 4, FS = 5, FW = 6, FE = 7, UNKNOWN = 8 };
}
namespace PlaceStatusEnum {
enum PlaceStatusType : int { UNPLACED = 0, PLACED = 1, FIXED = 2, DUMMY_FIXED = 3 };
}
namespace RowPlaceSolverEnum {
enum RowPlaceSolverType : int {
    LP_WL = 0,
    LP_DISP = 1,
    MCF_WL = 2,
    MCF_DISP = 3,
    DP_WL = 4,
    DP_DISP = 5,
    DP_WL_PRUNED = 6,
    DP_DISP_PRUNED = 7
};
}
namespace MinCostFlowSolverEnum {
enum MinCostFlowSolverType : int {
    NETWORK_SIMPLEX = 0,
    COST_SCALING = 1,
    CAPACITY_SCALING = 2,
    CYCLE_CANCELING = 3
};
}
namespace RegionAssignSolverEnum {
enum RegionAssignSolverType : int { LAGRANGIAN = 0, EXTERNAL_LP = 1 };
}
namespace GlobalMoveAlgoEnum {
enum GlobalMoveAlgoType : int { WIRELENGTH = 0, CHAIN = 1 };
}
namespace GlobalMoveEffortEnum {
// Efforts are powers of two and none is 0, so a default-constructed GlobalMoveEffort holds 0 and
// prints as "0" rather than as a name.
enum GlobalMoveEffortType : int { LOW = 1, MEDIUM = 2, HIGH = 4, ULTRA = 8 };
}

// Each line defines a final wrapper named by its first argument, for example Orient for
// OrientEnum::OrientType. The default constructor gives value 0, which is N for Orient and
// UNPLACED for PlaceStatus; the string constructor throws on unreadable text.
VEXA_DECLARE_ENUM_WRAPPER(Orient, OrientEnum, OrientType);
VEXA_DECLARE_ENUM_WRAPPER(PlaceStatus, PlaceStatusEnum, PlaceStatusType);
VEXA_DECLARE_ENUM_WRAPPER(RowPlaceSolver, RowPlaceSolverEnum, RowPlaceSolverType);
VEXA_DECLARE_ENUM_WRAPPER(MinCostFlowSolver, MinCostFlowSolverEnum, MinCostFlowSolverType);
VEXA_DECLARE_ENUM_WRAPPER(RegionAssignSolver, RegionAssignSolverEnum, RegionAssignSolverType);
VEXA_DECLARE_ENUM_WRAPPER(GlobalMoveAlgo, GlobalMoveAlgoEnum, GlobalMoveAlgoType);
VEXA_DECLARE_ENUM_WRAPPER(GlobalMoveEffort, GlobalMoveEffortEnum, GlobalMoveEffortType);

#undef VEXA_DECLARE_ENUM_WRAPPER

}  // namespace vexa

#endif
