#ifndef VEXA_PLATFORM_UNITS_H
#define VEXA_PLATFORM_UNITS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

/// Bytes that writeUnits may write for any 64-bit value.
constexpr int kUnitsTextMax = 32;

/// `value` database units as a number in the unit of the design's files, where a database unit is
/// 10^-decimals of that unit (0 to 18 decimals): exact and without trailing zeros ("20.46", "-0.05", "8");
/// with 0 decimals the integer as %d prints it. Writes no NUL; returns the end.
char* writeUnits(char* out, int64_t value, int decimals);

std::string unitsText(int64_t value, int decimals);

/// Whether `text` is a decimal number as the design's files and the placer's options write one: a leading
/// '+' and an exponent allowed, nothing around it, finite; the number in `value`.
bool readDecimal(std::string_view text, double& value);

}  // namespace vexa

#endif
