/*
 * Converts between database units and the decimal text of the design's files: writing lays out the
 * magnitude's digits and places the point exactly, and reading accepts only a strict, finite
 * decimal.
 */
#include "vexa/platform/Units.h"

#include <charconv>
#include <cmath>

namespace vexa {

char* writeUnits(char* out, int64_t value, int decimals) {
    // No decimals means a plain integer.
    if (decimals <= 0) return std::to_chars(out, out + kUnitsTextMax, value).ptr;
    // Digits of the magnitude, at least decimals + 1 of them, so that the point has a digit before it.
    uint64_t mag = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + mag % 10);
        mag /= 10;
    } while (mag != 0 || n <= decimals);
    int frac = decimals;
    int skip = 0;  // trailing zeros of the fraction
    while (skip < frac && digits[skip] == '0') ++skip;
    if (value < 0) *out++ = '-';
    for (int i = n - 1; i >= frac; --i) *out++ = digits[i];
    if (skip < frac) {
        *out++ = '.';
        for (int i = frac - 1; i >= skip; --i) *out++ = digits[i];
    }
    return out;
}

std::string unitsText(int64_t value, int decimals) {
    char buf[kUnitsTextMax];
    return std::string(buf, writeUnits(buf, value, decimals));
}

bool readDecimal(std::string_view text, double& value) {
    // from_chars does not accept a leading '+', so it is stripped first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    value = 0;
    auto const r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

}  // namespace vexa
